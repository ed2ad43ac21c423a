// Real AppleWorks data bases through ROWSOUT, held against a plain dump of
// the file and against Python's csv module, and back through ROWSIN.
#include "base/rowsin.hpp"
#include "base/rowsout.hpp"
#include "tests/dbdump.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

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

std::vector<Converted> convert_all(const tk::Scratch& s) {
  std::vector<Converted> out;
  const auto dir = tk::samples_dir("appleworks-db");
  if (!dir) return out;
  for (const auto& p : tk::sample_files(*dir)) {
    const string csv = s.path("out" + std::to_string(out.size()) + ".csv");
    const auto run = tk::run(kelvaro::rowsout::PROGRAM, {p.string(), csv, "/$1:1"});
    out.push_back({p.string(), tk::db_dump(tk::read_file(p)), tk::read_file(csv), tk::messages(run)});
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

TEST(RowsSamples, PythonCsvReadsEveryLineWithAllFields) {
  const string python = tk::file_exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (tk::shell(python + " -c 'import csv' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no python3 with its csv module: the outside reading not checked";
  tk::Scratch s;
  const auto all = convert_all(s);
  if (all.empty()) GTEST_SKIP() << "no ../shared/samples/appleworks-db: real-world data bases not checked";
  for (std::size_t i = 0; i < all.size(); ++i) {
    const string csv = s.path("out" + std::to_string(i) + ".csv");
    string counts;
    const string cmd = python +
                       " -c 'import csv,sys; print(sorted({len(r) for r in "
                       "csv.reader(open(sys.argv[1], newline=\"\")) if r}))' '" +
                       csv + "'";
    ASSERT_EQ(tk::shell(cmd, &counts), 0) << all[i].path;
    EXPECT_EQ(counts, "[" + std::to_string(all[i].dump.n_cat) + "]\n") << all[i].path;
  }
}

TEST(RowsSamples, RowsInOfRowsOutGivesTheRecordsAgain) {
  tk::Scratch s;
  const auto all = convert_all(s);
  if (all.empty()) GTEST_SKIP() << "no ../shared/samples/appleworks-db: real-world data bases not checked";
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Converted& c = all[i];
    const string csv = s.path("out" + std::to_string(i) + ".csv");
    const string back = s.path("back" + std::to_string(i) + ".adb");
    const auto run = tk::run(kelvaro::rowsin::PROGRAM, {csv, back, "/$1:1"});
    EXPECT_EQ(tk::messages(run), "") << c.path;
    const tk::DbDump b = tk::db_dump(tk::read_file(back));
    ASSERT_TRUE(b.complete) << c.path;
    EXPECT_EQ(b.n_cat, c.dump.n_cat) << c.path;
    ASSERT_EQ(b.records.size(), c.dump.records.size()) << c.path;
    for (std::size_t r = 0; r < b.records.size(); ++r) {
      EXPECT_EQ(b.records[r].null, c.dump.records[r].null) << c.path << " record " << r + 1;
      for (std::size_t k = 0; k < c.dump.n_cat; ++k) {
        const auto& got = b.records[r].cats[k];
        EXPECT_EQ(got ? tk::shown(*got) : "", expected_field(c.dump.records[r].cats[k]))
            << c.path << " record " << r + 1 << " category " << k + 1;
      }
    }
  }
}

}  // namespace
