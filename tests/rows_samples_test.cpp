// Real data bases through ROWSOUT, held against a plain dump of the file and
// against Python's csv module, and back through ROWSIN, as ROWSOUT wrote them
// and as Python writes them again. The AppleWorks samples are taken as they
// are, the dBase samples as BASEIN makes them.
#include "base/basein.hpp"
#include "base/rowsin.hpp"
#include "base/rowsout.hpp"
#include "tests/dbdump.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using std::string;
using Kind = tk::DbEntry::Kind;

std::vector<string> lines(const string& text) {
  std::vector<string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == string::npos) {
      out.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// The fields of one line in the standard CSV form.
std::vector<string> fields(const string& line) {
  std::vector<string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// What the delimited text holds for a category of the dump.
string expected_field(const std::optional<tk::DbEntry>& e) {
  if (!e) return "";
  string s = tk::shown(*e);
  if (e->kind == Kind::TIME) return s.erase(2, 1);
  if (e->kind == Kind::TEXT) {
    for (char& c : s)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    s = s.substr(0, 76);
  }
  return s;
}

struct Converted {
  string path;  // of the sample
  tk::DbDump dump;
  string csv;
  string msgs;
};

// The AppleWorks samples, and the dBase samples through BASEIN.
std::vector<Converted> convert_all(const tk::Scratch& s) {
  std::vector<std::pair<string, string>> bases;  // sample, data base
  if (const auto dir = tk::samples_dir("appleworks-db"))
    for (const auto& p : tk::sample_files(*dir)) bases.emplace_back(p.string(), tk::stage(s, p));
  if (const auto dir = tk::samples_dir("dbase"))
    for (const auto& p : tk::sample_files(*dir)) {
      if (p.extension() != ".dbf" && p.extension() != ".DBF") continue;
      const string adb = s.path("in" + std::to_string(bases.size()) + ".adb");
      const auto run = tk::run(kelvaro::basein::PROGRAM, {tk::stage(s, p), adb, "/$1:1"});
      // What AppleWorks cannot hold is told (dbf_samples_test holds it to dbfread).
      EXPECT_EQ(tk::messages(run).find("unsuccessful"), string::npos) << p;
      bases.emplace_back(p.string(), adb);
    }
  std::vector<Converted> out;
  for (const auto& [sample, adb] : bases) {
    const string csv = s.path("out" + std::to_string(out.size()) + ".csv");
    const auto run = tk::run(kelvaro::rowsout::PROGRAM, {adb, csv, "/$1:1"});
    out.push_back({sample, tk::db_dump(tk::read_file(adb)), tk::read_file(csv), tk::messages(run)});
  }
  return out;
}

TEST(RowsSamples, RowsOutAgreesWithThePlainDumpRecordByRecord) {
  tk::Scratch s;
  const auto all = convert_all(s);
  if (all.empty()) GTEST_SKIP() << "no ../shared/samples/appleworks-db: real-world data bases not checked";
  for (const Converted& c : all) {
    ASSERT_TRUE(c.dump.complete) << c.path << ": the dump could not read every record";
    EXPECT_EQ(c.msgs, "") << c.path;
    const auto ls = lines(c.csv);
    ASSERT_EQ(ls.size(), c.dump.n_recs) << c.path;
    for (std::size_t r = 0; r < ls.size(); ++r) {
      const tk::DbRecord& rec = c.dump.records[r];
      if (rec.null) {
        EXPECT_EQ(ls[r], "") << c.path << " record " << r + 1;
        continue;
      }
      std::vector<string> expect;
      for (const auto& e : rec.cats) expect.push_back(expected_field(e));
      EXPECT_EQ(fields(ls[r]), expect) << c.path << " record " << r + 1 << ": " << ls[r];
    }
  }
}

const string PYTHON = tk::file_exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
// Python's answer to a script of `code` on `file`: its exit code and output.
tk::Ran python(const string& code, const string& file = {}) {
  std::vector<string> argv{PYTHON, "-c", code};
  if (!file.empty()) argv.push_back(file);
  return tk::exec({argv, {}, {}, {}, tk::Command::Err::DISCARD});
}

bool have_python_csv() { return python("import csv").code == 0; }

TEST(RowsSamples, PythonCsvReadsEveryLineWithAllFields) {
  if (!have_python_csv()) GTEST_SKIP() << "no python3 with its csv module: the outside reading not checked";
  tk::Scratch s;
  const auto all = convert_all(s);
  if (all.empty()) GTEST_SKIP() << "no ../shared/samples/appleworks-db: real-world data bases not checked";
  for (std::size_t i = 0; i < all.size(); ++i) {
    const string csv = s.path("out" + std::to_string(i) + ".csv");
    const tk::Ran r = python(
        "import csv,sys; print(sorted({len(r) for r in csv.reader(open(sys.argv[1], newline=\"\")) if r}))", csv);
    ASSERT_EQ(r.code, 0) << all[i].path;
    const string& counts = r.out;
    // A data base without records gives an empty file.
    const string want = all[i].dump.n_recs > 0 ? "[" + std::to_string(all[i].dump.n_cat) + "]" : "[]";
    EXPECT_EQ(counts, want + "\n") << all[i].path;
  }
}

// The delimited text as another program writes it again: Python's csv module
// with LF line ends, quoting only what needs it (so O'Brien and 01730 go
// bare), an empty record as a line of separators.
string written_by_python(const tk::Scratch& s, const string& csv) {
  const tk::Ran r = python(
      "import csv,sys; w = csv.writer(sys.stdout, lineterminator=\"\\n\"); "
      "w.writerows(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"latin-1\")))",
      csv);
  EXPECT_EQ(r.code, 0);
  tk::write_file(s.path("python.csv"), r.out);
  return s.path("python.csv");
}

TEST(RowsSamples, RowsInOfRowsOutGivesTheRecordsAgain) {
  tk::Scratch s;
  const auto all = convert_all(s);
  if (all.empty()) GTEST_SKIP() << "no ../shared/samples/appleworks-db or dbase: real-world data bases not checked";
  struct Writer {
    const char* name;
    bool (*available)();
    string (*rewrite)(const tk::Scratch&, const string&);
  };
  const Writer writers[] = {
      {"as rowsout writes it", [] { return true; }, [](const tk::Scratch&, const string& csv) { return csv; }},
      {"as Python writes it again", have_python_csv, written_by_python},
  };
  string unchecked;
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    if (!w.available()) {
      unchecked += string(" ") + w.name;
      continue;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
      const Converted& c = all[i];
      const string csv = w.rewrite(s, s.path("out" + std::to_string(i) + ".csv"));
      const string back = s.path("back" + std::to_string(i) + ".adb");
      const auto run = tk::run(kelvaro::rowsin::PROGRAM, {csv, back, "/$1:1"});
      EXPECT_EQ(tk::messages(run), "") << c.path;
      const tk::DbDump b = tk::db_dump(tk::read_file(back));
      ASSERT_TRUE(b.complete) << c.path;
      // Without records there are no columns to count.
      EXPECT_EQ(b.n_cat, c.dump.n_recs > 0 ? c.dump.n_cat : 0) << c.path;
      ASSERT_EQ(b.records.size(), c.dump.records.size()) << c.path;
      for (std::size_t r = 0; r < b.records.size(); ++r) {
        const tk::DbRecord& want = c.dump.records[r];
        // A record of empty entries is a line of separators, which reads
        // back as the null record it looks like.
        const bool blank = std::ranges::none_of(want.cats, [](const auto& e) { return e.has_value(); });
        if (!blank) {
          EXPECT_EQ(b.records[r].null, want.null) << c.path << " record " << r + 1;
        }
        for (std::size_t k = 0; k < c.dump.n_cat; ++k) {
          const auto& got = b.records[r].cats[k];
          EXPECT_EQ(got ? tk::shown(*got) : "", expected_field(want.cats[k]))
              << c.path << " record " << r + 1 << " category " << k + 1;
        }
      }
    }
  }
  if (!unchecked.empty()) GTEST_SKIP() << "no python3 with its csv module: not checked" << unchecked;
}

// The dBase samples as Python writes them from what dbfread reads, memo
// texts and their line breaks included, comma- and tab-separated: ROWSIN
// gives one record per row Python's csv module reads back, each field as
// Python reads it with its line breaks and tabs as spaces (fields of plain
// ASCII compared; characters above 127 are folded).
constexpr const char* WRITE_AND_READ = R"(
import csv, sys, dbfread
src, out, delim = sys.argv[1], sys.argv[2], sys.argv[3]
t = dbfread.DBF(src, encoding='latin-1', char_decode_errors='replace', ignore_missing_memofile=True)
with open(out, 'w', newline='', encoding='latin-1', errors='replace') as f:
    csv.writer(f, delimiter=delim).writerows([['' if v is None else str(v) for v in r.values()] for r in t])
for row in csv.reader(open(out, newline='', encoding='latin-1'), delimiter=delim):
    print('R', *[(v.encode('latin-1').hex() or '-') for v in row[:30]])
)";

string unhex_field(const string& h) {
  string out;
  if (h == "-") return out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

TEST(RowsSamples, RowsInReadsWhatPythonWritesOfTheDbaseSamples) {
  if (!tk::file_exists("/usr/bin/python3") ||
      tk::exec({{"/usr/bin/python3", "-c", "import csv, dbfread"}, {}, {}, {}, tk::Command::Err::DISCARD}).code != 0)
    GTEST_SKIP() << "no /usr/bin/python3 with dbfread (python3-dbfread): not checked";
  const auto dir = tk::samples_dir("dbase");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/dbase: not checked";
  tk::Scratch s;
  tk::write_file(s.path("write.py"), WRITE_AND_READ);
  std::size_t memo_breaks = 0;
  for (const auto& file : tk::sample_files(*dir)) {
    if (file.extension() != ".dbf" && file.extension() != ".DBF") continue;
    for (const string delim : {",", "\t"}) {
      SCOPED_TRACE(file.filename().string() + (delim == "," ? " as CSV" : " as TSV"));
      const string csv = s.path("py.csv"), adb = s.path("py.adb");
      const tk::Ran py = tk::exec(tk::Command{{"/usr/bin/python3", s.path("write.py"), file.string(), csv, delim}});
      ASSERT_EQ(py.code, 0);
      const string& rows = py.out;
      EXPECT_EQ(tk::messages(tk::run(kelvaro::rowsin::PROGRAM, {csv, adb, "/$1:1"})), "");
      const tk::DbDump d = tk::db_dump(tk::read_file(adb));
      ASSERT_TRUE(d.complete);
      std::vector<std::vector<string>> want;
      for (std::size_t at = 0; at < rows.size();) {
        const std::size_t end = std::min(rows.find('\n', at), rows.size());
        std::vector<string> w;
        for (std::size_t k = at + 2; k < end;) {
          const std::size_t e = std::min(rows.find(' ', k), end);
          w.push_back(unhex_field(rows.substr(k, e - k)));
          k = e + 1;
        }
        if (end > at) want.push_back(w);
        at = end + 1;
      }
      ASSERT_EQ(d.records.size(), want.size());
      for (std::size_t r = 0; r < want.size(); ++r) {
        for (std::size_t k = 0; k < want[r].size(); ++k) {
          string v = want[r][k];
          if (std::ranges::any_of(v, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) continue;
          memo_breaks += v.find('\n') != string::npos;
          for (std::size_t at; (at = v.find("\r\n")) != string::npos;) v.replace(at, 2, " ");
          for (char& c : v)
            if (c == '\r' || c == '\n' || c == '\t') c = ' ';
          v = v.substr(0, 76);
          const auto& got = k < d.records[r].cats.size() ? d.records[r].cats[k] : std::nullopt;
          EXPECT_EQ(got ? got->bytes : "", v) << "record " << r + 1 << " field " << k + 1;
        }
      }
    }
  }
  EXPECT_GT(memo_breaks, 0u) << "no sample field held a line break";
}

}  // namespace
