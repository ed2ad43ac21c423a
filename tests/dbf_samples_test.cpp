// Real data bases both ways through dBase III. AppleWorks samples go through
// BASEOUT and are read back by python3-dbfread and by Gnumeric; the fields
// are held against a plain dump of the AppleWorks file. dBase samples go
// through BASEIN and then ROWSOUT, and the rows are held against what
// dbfread finds in the dBase file.
#include "base/basein.hpp"
#include "base/baseout.hpp"
#include "base/rowsout.hpp"
#include "tests/dbdump.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using std::string;
using Kind = tk::DbEntry::Kind;

const string PYTHON = "/usr/bin/python3";  // the system Python, where dbfread lives

// Prints what the peers read, every value in hex, one item a line:
//   dbf FILE:  "F name type length decimals", "N count", "L flags" (the
//              deletion flag of every record the file holds whole), then
//              "R v1 v2 ..." per record dbfread yields, each followed by
//              "A v1 v2 ...", the same values in plain ASCII: decoded as
//              UTF-8 when the records are, else as code page 437, and each
//              character above 127 taken as the letter of its compatibility
//              decomposition, or "?" when it has no single one
//   csv FILE:  "R v1 v2 ..." per row Python's csv module reads
constexpr const char* PEER_SCRIPT = R"(
import csv, sys, unicodedata
def hx(b): return b.hex() if b else '-'
def plain(ch):
    if ord(ch) < 128: return ch
    d = ''.join(c for c in unicodedata.normalize('NFKD', ch) if ord(c) < 128)
    return d if len(d) == 1 else '?'
mode, path = sys.argv[1], sys.argv[2]
if mode == 'dbf':
    import dbfread
    t = dbfread.DBF(path, raw=True, encoding='latin-1', ignore_missing_memofile=True, char_decode_errors='replace',
                      recfactory=list)  # pairs: a name may stand twice
    for f in t.fields:
        print('F', hx(f.name.encode('latin-1')), f.type, f.length, f.decimal_count)
    h = t.header
    data = open(path, 'rb').read()
    n = 0
    flags = b''
    while n < h.numrecords and h.headerlen + (n + 1) * h.recordlen <= len(data):
        flags += data[h.headerlen + n * h.recordlen:][:1]
        n += 1
    print('N', h.numrecords)
    print('L', hx(flags))
    try:
        data[h.headerlen:].decode('utf-8')
        charset = 'utf-8'
    except UnicodeDecodeError:
        charset = 'cp437'
    # What BASEIN cannot keep: values past the 30th field, dates outside
    # 1900-1999, memo texts longer than an entry (line breaks as spaces).
    extra = dates = memos = cut = 0
    widths = [f.length for f in t.fields]
    for i in range(n):  # every record held whole not flagged "*", as BASEIN takes them
        rec = data[h.headerlen + i * h.recordlen:][:h.recordlen]
        if rec[:1] == b'*':
            continue
        at = 1
        for k, f in enumerate(t.fields):
            v = rec[at:at + f.length]
            at += f.length
            if k >= 30:
                extra += v.strip(b' \0') != b''
            elif f.type == 'D' and len(v) >= 8 and v[3:4].isdigit() and v[:2] != b'19':
                dates += 1
            elif f.type == 'M' and v.strip(b' \0').isdigit() and int(v) > 0:
                memos += 1
    # Memo texts as BASEIN makes them: line breaks as spaces, other control
    # bytes dropped, then plain ASCII.
    def memo_text(v):
        b = v.encode('latin-1').split(b'\x1a')[0].replace(b'\r\n', b' ').replace(b'\x8d\n', b' ')
        b = bytes(32 if c in b'\r\n\x8d\t' else c for c in b if c >= 32 or c in b'\r\n\t')
        try:
            text = b.decode('utf-8')
        except UnicodeDecodeError:
            text = b.decode('cp437')
        return ''.join(plain(c) for c in text)
    memo_rows = []
    if any(f.type == 'M' for f in t.fields[:30]):
        for r in dbfread.DBF(path, encoding='latin-1', ignore_missing_memofile=True, recfactory=list):
            memo_rows.append([memo_text(v) if t.fields[k].type == 'M' and v else None for k, (_, v) in enumerate(r)])
            cut += sum(len(m.rstrip(' ')) > 76 for m in memo_rows[-1][:30] if m is not None)
    print('X', max(len(t.fields) - 30, 0), extra, dates, memos, cut)
    for i, r in enumerate(t):
        print('R', *[hx(v) for _, v in r])
        a = [''.join(plain(c) for c in v.decode(charset, 'replace')) for _, v in r]
        if memo_rows:
            a = [m if m is not None else v for v, m in zip(a, memo_rows[i])]
        print('A', *[hx(v.encode('ascii')) for v in a])
else:
    with open(path, newline='', encoding='latin-1') as f:
        for row in csv.reader(f):
            print('R', *[hx(v.encode('latin-1')) for v in row])
)";

string unhex(const string& h) {
  if (h == "-") return "";
  string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

std::vector<string> words(const string& line) {
  std::vector<string> w;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) w.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return w;
}

struct PeerField {
  string name;
  char type = 0;
  unsigned length = 0, decimals = 0;
};

struct PeerRead {
  bool ok = false;
  std::vector<PeerField> fields;
  unsigned long announced = 0;
  string flags;
  std::vector<std::vector<string>> rows;
  std::vector<std::vector<string>> plain_rows;  // dbf: the rows in plain ASCII
  // dbf: fields past the 30th, the values they hold, dates outside
  // 1900-1999, memo texts, memo texts longer than 76 characters.
  std::vector<unsigned long> losses;
};

PeerRead peer(const tk::Scratch& s, const string& mode, const string& path) {
  tk::write_file(s.path("peer.py"), PEER_SCRIPT);
  PeerRead p;
  const tk::Ran r = tk::exec({{PYTHON, s.path("peer.py"), mode, path}, {}, {}, {}, tk::Command::Err::DISCARD});
  if (r.code != 0) return p;
  const string& out = r.out;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    const std::vector<string> w = words(out.substr(at, end - at));
    at = end + 1;
    if (w.empty()) continue;
    if (w[0] == "F" && w.size() == 5)
      p.fields.push_back({unhex(w[1]), w[2][0], static_cast<unsigned>(std::stoul(w[3])),
                          static_cast<unsigned>(std::stoul(w[4]))});
    else if (w[0] == "N" && w.size() == 2) p.announced = std::stoul(w[1]);
    else if (w[0] == "L" && w.size() == 2) p.flags = unhex(w[1]);
    else if (w[0] == "X") for (std::size_t k = 1; k < w.size(); ++k) p.losses.push_back(std::stoul(w[k]));
    else if (w[0] == "R") p.rows.emplace_back(w.begin() + 1, w.end());
    else if (w[0] == "A") p.plain_rows.emplace_back(w.begin() + 1, w.end());
  }
  for (auto* rows : {&p.rows, &p.plain_rows})
    for (auto& row : *rows)
      for (string& v : row) v = unhex(v);
  p.ok = true;
  return p;
}

// What BASEIN tells the host of a file dbfread read so: what AppleWorks
// cannot hold (the memo file beside every sample that has memo texts).
string basein_losses(const PeerRead& d) {
  if (d.losses.size() != 5) return "(dbfread gave no counts)";
  const auto n = [&](std::size_t k) { return std::to_string(d.losses[k]); };
  string m;
  if (d.losses[0] != 0) m += "\r\nLeft out: " + n(0) + " fields after the 30th, " + n(1) + " values.";
  if (d.losses[4] != 0) m += "\r\nCut to 76 characters: " + n(4) + " of " + n(3) + " memo texts.";
  if (d.losses[2] != 0) m += "\r\nDates outside 1900-1999, kept with two year digits: " + n(2) + ".";
  return m;
}

bool have_dbfread() {
  return tk::exec({{PYTHON, "-c", "import dbfread"}, {}, {}, {}, tk::Command::Err::DISCARD}).code == 0;
}

string rstrip(string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
string strip(string s) {
  s = rstrip(s);
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

// ---- AppleWorks to dBase ------------------------------------------------------------

// The field name a category name gives before any clash: upper case, the
// breaks as "_", other characters dropped, ten at most.
string base_name(const string& cat, std::size_t i, std::size_t most = 10) {
  string n;
  for (char c : cat) {
    if (n.size() == most) break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') n += c;
    else if (string(" ./:;-&+()[]$#@!").find(c) != string::npos) n += '_';
  }
  return n.empty() ? "FIELD_" + std::to_string(i) : n;
}

// A number as an entry writes it: signs, "$", ",", "%" and spaces aside; a
// minus before the digits, or one ending a number without a point, is its sign.
bool number_of(const string& text, double* v) {
  string digits;
  bool negative = false, digit = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c, digit = true;
    else if (c == '.') digits += c;
    else if (c == '-') negative = negative || !digit;
    else if (string(" +$,%").find(c) == string::npos) return false;
  }
  if (!text.empty() && text.back() == '-' && text.find('.') == string::npos) negative = true;
  *v = digits.empty() || digits == "." ? 0 : std::strtod(digits.c_str(), nullptr);
  if (negative) *v = -*v;
  return true;
}

// Whether a date shown MM/DD/YY is a day of the calendar in 19YY.
bool calendar_day(const string& mdy) {
  const auto num = [&](std::size_t at) { return static_cast<unsigned>(std::stoi(mdy.substr(at, 2))); };
  return std::chrono::year_month_day{std::chrono::year(1900 + static_cast<int>(num(6))), std::chrono::month(num(0)),
                                     std::chrono::day(num(3))}
      .ok();
}

// What a field of this type shows for the entry, trailing spaces aside.
string field_text(const std::optional<tk::DbEntry>& e, const PeerField& f) {
  if (!e) return "";
  string s = tk::shown(*e);
  if (e->kind == Kind::DATE && f.type == 'D') return "19" + s.substr(6, 2) + s.substr(0, 2) + s.substr(3, 2);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return rstrip(s.substr(0, f.length));
}

// The digits of a number before its point, "0" for none: what a number
// field must show of the text it came from.
string whole_digits(const string& text) {
  string d;
  for (const char c : text.substr(0, text.find('.')))
    if (c >= '0' && c <= '9') d += c;
  return d.empty() ? "0" : d;
}

// BASEIN on what BASEOUT wrote gives the records again: every category, the
// names of the fields that say neither DATE nor TIME (BASEIN breaks those
// words where a field is not a date), dates as dates, numbers of the same
// value and digits without padding, texts without the blanks dBase pads them
// with. AppleWorks times come back as the text they were written as.
void check_back(const string& dbf_file, const tk::DbDump& aw, const std::vector<const tk::DbRecord*>& kept,
                const std::vector<PeerField>& fields) {
  tk::Scratch s;
  const string back_file = s.path("back.adb");
  ASSERT_EQ(tk::messages(tk::run(kelvaro::basein::PROGRAM, {dbf_file, back_file, "/$1:1"})), "");
  const tk::DbDump back = tk::db_dump(tk::read_file(back_file));
  ASSERT_TRUE(back.complete);
  ASSERT_EQ(back.n_cat, aw.n_cat);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name.find("DATE") == string::npos && fields[i].name.find("TIME") == string::npos) {
      EXPECT_EQ(back.names[i], fields[i].name);
    }
  }
  ASSERT_EQ(back.records.size(), kept.size());
  for (std::size_t r = 0; r < kept.size(); ++r) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto& e = kept[r]->cats[i];
      const auto& g = back.records[r].cats[i];
      const string got = g ? tk::shown(*g) : "";
      SCOPED_TRACE(fields[i].name + " record " + std::to_string(r + 1) + ": " + got);
      if (fields[i].type == 'N') {
        double want = 0, value = 0;
        ASSERT_TRUE(!e || number_of(tk::shown(*e), &want));
        ASSERT_EQ(g.has_value(), e.has_value());
        if (!e) continue;
        EXPECT_EQ(strip(got), got);
        ASSERT_TRUE(number_of(got, &value));
        EXPECT_NEAR(value, want, 1e-9);
        EXPECT_EQ(whole_digits(got), whole_digits(tk::shown(*e)));
      } else {
        EXPECT_EQ(got, field_text(e, {fields[i].name, 'C', fields[i].length, 0}));
        if (e && e->kind == Kind::DATE && fields[i].type == 'D') {
          EXPECT_TRUE(g && g->kind == Kind::DATE);
        }
      }
    }
  }
}

// BASEOUT on an AppleWorks data base, the result read by dbfread and held
// against a plain dump of the data base.
void check_baseout(const std::filesystem::path& file) {
  tk::Scratch s;
  const string out = s.path("out.dbf");
  const auto run = tk::run(kelvaro::baseout::PROGRAM, {tk::stage(s, file), out, "/$1:1"});
  ASSERT_EQ(tk::messages(run), "");
  const tk::DbDump aw = tk::db_dump(tk::read_file(file));
  ASSERT_TRUE(aw.complete);
  const PeerRead d = peer(s, "dbf", out);
  ASSERT_TRUE(d.ok) << "dbfread could not read the output";
  ASSERT_EQ(d.fields.size(), aw.n_cat);
  // Names: from the category names; long names the cut makes equal keep
  // their last word, the words before it cut; a clash changes only the last
  // character of the earlier name, and no two fields share one.
  std::set<string> seen;
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    const string want = base_name(aw.names[i], i), got = d.fields[i].name;
    const string whole = base_name(aw.names[i], i, 20);
    EXPECT_TRUE(seen.insert(got).second) << got;
    bool clash = false, told_apart = false;
    for (std::size_t j = 0; j < aw.n_cat; ++j) {
      if (j == i || base_name(aw.names[j], j) != want) continue;
      clash = clash || j > i;
      told_apart = told_apart || (whole.size() > 10 && base_name(aw.names[j], j, 20).size() > 10 &&
                                  base_name(aw.names[j], j, 20) != whole);
    }
    if (told_apart && whole.find('_') != string::npos) {
      const string last = whole.substr(whole.rfind('_'));
      EXPECT_EQ(got.substr(got.size() - std::min(got.size(), last.size())), last) << i;
      EXPECT_EQ(got[0], whole[0]) << i;
    } else if (clash) {
      EXPECT_EQ(got.substr(0, got.size() - 1), want.substr(0, want.size() - 1)) << i;
    } else {
      EXPECT_EQ(got, want) << i;
    }
  }

  std::vector<const tk::DbRecord*> kept;
  for (const tk::DbRecord& r : aw.records)
    if (!r.null) kept.push_back(&r);
  ASSERT_EQ(d.rows.size(), kept.size());
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    const PeerField& f = d.fields[i];
    bool all_dates = true, all_times = true, any = false, all_days = true;
    for (std::size_t r = 0; r < kept.size(); ++r) {
      const auto& e = kept[r]->cats[i];
      const string got = d.rows[r][i];
      ASSERT_EQ(got.size(), f.length);
      if (e) any = true, all_dates = all_dates && e->kind == Kind::DATE, all_times = all_times && e->kind == Kind::TIME;
      if (e && e->kind == Kind::DATE) all_days = all_days && calendar_day(tk::shown(*e));
      if (f.type == 'N') {
        double want = 0;
        ASSERT_TRUE(!e || (e->kind == Kind::TEXT && number_of(tk::shown(*e), &want))) << f.name << " record " << r;
        EXPECT_NEAR(std::strtod(got.c_str(), nullptr), want, 1e-9) << f.name << " record " << r;
        if (e) {
          EXPECT_EQ(whole_digits(got), whole_digits(tk::shown(*e))) << f.name << " record " << r;
        }
      } else {
        EXPECT_EQ(rstrip(got), field_text(e, f)) << f.name << " record " << r;
      }
    }
    // Types: dates alone make D, unless one names no day of the calendar;
    // times alone a C field of 5, nothing a C field of 8.
    if (!any) EXPECT_TRUE(f.type == 'C' && f.length == 8) << f.name;
    else if (all_dates && all_days) EXPECT_EQ(f.type, 'D') << f.name;
    else if (all_times) EXPECT_TRUE(f.type == 'C' && f.length == 5) << f.name;
    else EXPECT_NE(f.type, 'D') << f.name;
  }

  // Read as dBase data too, dates and numbers parsed: nothing is refused.
  EXPECT_EQ(tk::exec({{PYTHON, "-c", "import dbfread, sys; list(dbfread.DBF(sys.argv[1], encoding=\"latin-1\"))", out},
                      {},
                      {},
                      {},
                      tk::Command::Err::DISCARD})
                .code,
            0);

  check_back(out, aw, kept, d.fields);

  // PRESIDENTS: a date without its day keeps it, as text; two long names
  // that the cut at ten characters makes equal keep what tells them apart.
  if (file.filename().string().rfind("PRESIDENTS", 0) == 0) {
    ASSERT_EQ(d.fields.size(), 13u);
    EXPECT_EQ(d.fields[0].name + d.fields[0].type + std::to_string(d.fields[0].length), "NAMEC26");
    EXPECT_EQ(d.fields[6].name, "INAUG_DATE");
    EXPECT_EQ(d.fields[7].name, "INAUG_AGE");
    EXPECT_EQ(d.fields[4].type, 'C');
    EXPECT_EQ(rstrip(d.rows[2][4]), "12/00/57");
    EXPECT_EQ(rstrip(d.rows[2][0]), "Thomas \",\" Jefferson");
  }
}

TEST(DbfSamples, AppleWorksDataBasesReadInDbfread) {
  const auto dir = tk::samples_dir("appleworks-db");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/appleworks-db: real-world data bases not checked";
  if (!have_dbfread()) GTEST_SKIP() << PYTHON << " without dbfread (Debian package python3-dbfread): not checked";
  for (const auto& file : tk::sample_files(*dir)) {
    SCOPED_TRACE(file.filename().string());
    check_baseout(file);
  }
}

// dBase files through BASEIN and back through BASEOUT: codes such as ZIP
// codes keep their leading zeros, every file opens in dbfread.
TEST(DbfSamples, DbaseFilesComeBackThroughBaseinAndBaseout) {
  const auto dir = tk::samples_dir("dbase");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/dbase: real-world dBase files not checked";
  if (!have_dbfread()) GTEST_SKIP() << PYTHON << " without dbfread (Debian package python3-dbfread): not checked";
  for (const auto& file : tk::sample_files(*dir)) {
    const string ext = file.extension().string();
    if (ext != ".dbf" && ext != ".DBF") continue;
    SCOPED_TRACE(file.filename().string());
    tk::Scratch s;
    const string adb = s.path("in.adb");
    ASSERT_EQ(tk::messages(tk::run(kelvaro::basein::PROGRAM, {tk::stage(s, file), adb, "/$1:1"})),
              basein_losses(peer(s, "dbf", file.string())));
    check_baseout(adb);
  }
}

TEST(DbfSamples, AppleWorksDataBasesReadInGnumeric) {
  const auto dir = tk::samples_dir("appleworks-db");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/appleworks-db: real-world data bases not checked";
  if (!have_dbfread()) GTEST_SKIP() << PYTHON << " without dbfread (Debian package python3-dbfread): not checked";
  if (!tk::have_tool("ssconvert")) GTEST_SKIP() << "ssconvert (Debian package gnumeric) absent: Gnumeric's reading not checked";
  for (const auto& file : tk::sample_files(*dir)) {
    SCOPED_TRACE(file.filename().string());
    tk::Scratch s;
    const string out = s.path("out.dbf"), csv = s.path("out.csv");
    ASSERT_EQ(tk::messages(tk::run(kelvaro::baseout::PROGRAM, {tk::stage(s, file), out, "/$1:1"})), "");
    ASSERT_EQ(tk::exec({{"ssconvert", "-T", "Gnumeric_stf:stf_csv", out, csv}, {}, {}, {}, tk::Command::Err::DISCARD})
                  .code,
              0);
    const PeerRead d = peer(s, "dbf", out);
    const PeerRead g = peer(s, "csv", csv);
    ASSERT_TRUE(d.ok && g.ok);
    ASSERT_EQ(g.rows.size(), d.rows.size() + 1);
    for (std::size_t i = 0; i < d.fields.size(); ++i) EXPECT_EQ(g.rows[0].at(i), d.fields[i].name);
    for (std::size_t r = 0; r < d.rows.size(); ++r) {
      for (std::size_t i = 0; i < d.fields.size(); ++i) {
        const string v = d.rows[r][i];
        const string cell = i < g.rows[r + 1].size() ? g.rows[r + 1][i] : "";
        const char type = d.fields[i].type;
        if (type == 'N') {
          EXPECT_DOUBLE_EQ(std::strtod(cell.c_str(), nullptr), std::strtod(v.c_str(), nullptr)) << r << "," << i;
        } else if (type == 'D' && !strip(v).empty() && v.substr(6, 2) != "00" && v.substr(4, 2) != "00") {
          EXPECT_EQ(cell, v.substr(0, 4) + "/" + v.substr(4, 2) + "/" + v.substr(6, 2)) << r << "," << i;
        } else {
          // An empty date is blank; one without its day shows as the number it spells.
          EXPECT_EQ(strip(cell), strip(v)) << r << "," << i;
        }
      }
    }
  }
}

// ---- dBase to AppleWorks --------------------------------------------------------------

// What ROWSOUT writes for a dBase field that BASEIN made a category of.
string row_text(const string& raw, const string& plain, const PeerField& f) {
  if (f.type == 'M') return rstrip(plain.substr(0, 76));
  if (f.type == 'D') {
    if (raw.size() < 8 || raw[3] < '0' || raw[3] > '9') return "";
    return raw.substr(4, 2) + "/" + (raw[6] == ' ' ? '0' : raw[6]) + raw[7] + "/" + raw.substr(2, 2);
  }
  string s = plain.substr(0, 76);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  // A number's blanks on the left are padding too.
  if (f.type == 'N') s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
  return rstrip(s);
}

TEST(DbfSamples, DbaseFilesComeBackThroughBaseinAndRowsout) {
  const auto dir = tk::samples_dir("dbase");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/dbase: real-world dBase files not checked";
  if (!have_dbfread()) GTEST_SKIP() << PYTHON << " without dbfread (Debian package python3-dbfread): not checked";
  std::size_t files = 0;
  for (const auto& file : tk::sample_files(*dir)) {
    const string ext = file.extension().string();
    if (ext != ".dbf" && ext != ".DBF") continue;
    ++files;
    SCOPED_TRACE(file.filename().string());
    tk::Scratch s;
    const string adb = s.path("out.adb"), rows = s.path("out.csv");
    const PeerRead d = peer(s, "dbf", file.string());
    ASSERT_EQ(tk::messages(tk::run(kelvaro::basein::PROGRAM, {tk::stage(s, file), adb, "/$1:1"})), basein_losses(d));
    ASSERT_EQ(tk::messages(tk::run(kelvaro::rowsout::PROGRAM, {adb, rows, "/$1:1"})), "");
    const PeerRead c = peer(s, "csv", rows);
    ASSERT_TRUE(d.ok && c.ok);
    const std::size_t n_fields = std::min<std::size_t>(d.fields.size(), 30);

    const tk::DbDump aw = tk::db_dump(tk::read_file(adb));
    ASSERT_TRUE(aw.complete);
    ASSERT_EQ(aw.n_cat, n_fields);

    // Every record not flagged "*" is a row; dbfread yields those flagged
    // with a space, in the same order.
    std::size_t live = 0;
    for (const char flag : d.flags) live += flag != '*';
    ASSERT_EQ(c.rows.size(), live);
    std::size_t next = 0;
    for (std::size_t r = 0, row = 0; r < d.flags.size(); ++r) {
      if (d.flags[r] == '*') continue;
      const std::vector<string>& line = c.rows[row++];
      if (d.flags[r] != ' ') continue;
      ASSERT_LT(next, d.rows.size());
      const std::vector<string>& want = d.rows[next];
      const std::vector<string>& want_plain = d.plain_rows.at(next++);
      ASSERT_EQ(line.size(), n_fields) << "row " << row;
      for (std::size_t i = 0; i < n_fields; ++i)
        EXPECT_EQ(rstrip(line[i]), row_text(want[i], want_plain.at(i), d.fields[i])) << "row " << row << " field " << d.fields[i].name;
    }
    EXPECT_EQ(next, d.rows.size());
  }
  if (files == 0) GTEST_SKIP() << "no .dbf files in ../shared/samples/dbase";
}

}  // namespace
