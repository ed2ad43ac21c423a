// Real AppleWorks word-processor files, and those WORDSIN makes of real
// WordPerfect documents, through PLAINOUT and WORDSOUT: both convert every
// one, and the words libwpd (wpd2text) reads in the WordPerfect result are
// the words of the plain text.
#include "words/plainout.hpp"
#include "words/wordsin.hpp"
#include "words/wordsout.hpp"
#include "tests/awpkit.hpp"
#include "tests/awprecords.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using std::string;
using Words = std::vector<string>;

Words words(const string& text) {
  Words w;
  std::istringstream in(text);
  for (string word; in >> word;) w.push_back(word);
  return w;
}

// The text of every line that comes straight after a page header or footer
// command, read from the file's records: WordPerfect keeps that line apart
// from the text (wpd2text leaves it out).
std::vector<string> header_lines(const string& f) {
  std::vector<string> lines;
  bool after_hf = false;
  for (const tk::AwpRecord& rec : tk::awp_records(f).records) {
    if (rec.command) {
      after_hf = rec.code == 0xEC || rec.code == 0xED;
      continue;
    }
    // A line of no text is no line to a reader: the one after it is meant.
    if (rec.text.empty() || !after_hf) continue;
    string t;
    for (const char raw : rec.text) {
      const char ch = tk::awp_char(raw);
      t += ch >= 0x20 ? ch : ' ';
    }
    lines.push_back(t);
    after_hf = false;
  }
  return lines;
}

// `all` with the first run equal to `part` taken out.
Words without(Words all, const Words& part) {
  if (part.empty()) return all;
  const auto at = std::search(all.begin(), all.end(), part.begin(), part.end());
  if (at != all.end()) all.erase(at, at + static_cast<std::ptrdiff_t>(part.size()));
  return all;
}

string first_difference(const Words& a, const Words& b) {
  const auto d = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  std::ostringstream s;
  s << "word " << (d.first - a.begin()) << ": '" << (d.first != a.end() ? *d.first : "(end)") << "' against '"
    << (d.second != b.end() ? *d.second : "(end)") << "'";
  return s.str();
}

struct Document {
  string name;
  string awp;
};

// The AppleWorks samples, and the WordPerfect 4 samples as WORDSIN makes them,
// so that these go all the way round.
std::vector<Document> documents() {
  std::vector<Document> docs;
  if (const auto dir = tk::samples_dir("appleworks-wp"))
    for (const auto& file : tk::sample_files(*dir)) docs.push_back({file.filename().string(), tk::read_file(file)});
  if (const auto dir = tk::samples_dir("wordperfect"))
    for (const auto& file : tk::sample_files(*dir)) {
      const string doc = tk::read_file(file);
      if (doc.compare(0, 4, "\xFFWPC") == 0) continue;  // WordPerfect 5 and later
      const tk::Conversion c = tk::convert(kelvaro::wordsin::PROGRAM, doc);
      EXPECT_EQ(c.msgs, "") << file;
      docs.push_back({file.filename().string() + " through wordsin", c.out});
    }
  return docs;
}

TEST(WordsSamples, AppleWorksDocumentsConvertAndLibwpdReadsTheSameWords) {
  const std::vector<Document> docs = documents();
  if (docs.empty()) GTEST_SKIP() << "no ../shared/samples/appleworks-wp or wordperfect: real-world documents not checked";
  const bool wpd = tk::have_tool("wpd2text");
  for (const auto& [name, in] : docs) {
    SCOPED_TRACE(name);
    const tk::Conversion plain = tk::convert(kelvaro::plainout::PROGRAM, in);
    const tk::Conversion wp = tk::convert(kelvaro::wordsout::PROGRAM, in, true);
    EXPECT_EQ(plain.run.exit_code, 0);
    EXPECT_EQ(plain.msgs, "");
    EXPECT_EQ(wp.run.exit_code, 0);
    EXPECT_EQ(wp.msgs, "");
    ASSERT_FALSE(plain.out.empty());
    // Plain text holds only characters and CR LF line ends.
    for (std::size_t k = 0; k < plain.out.size(); ++k) {
      const auto ch = static_cast<unsigned char>(plain.out[k]);
      ASSERT_TRUE((ch >= 0x20 && ch <= 0x7F) || (ch == 13 && plain.out[k + 1] == 10) ||
                  (ch == 10 && plain.out[k - 1] == 13))
          << "byte " << k << " is " << int(ch);
    }
    if (!wpd) continue;
    tk::Scratch s;
    tk::write_file(s.path("out.wp"), wp.out);
    const tk::Ran peer = tk::exec({{"wpd2text", s.path("out.wp")}, {}, {}, {}, tk::Command::Err::DISCARD});
    ASSERT_EQ(peer.code, 0);
    const string& read = peer.out;
    // The page number plainout shows as [Page] is WordPerfect's own code in
    // wordsout's file, which libwpd shows as nothing.
    string shown = plain.out;
    for (std::size_t at; (at = shown.find("[Page]")) != string::npos;) shown.erase(at, 6);
    Words expect = words(shown);
    for (const string& line : header_lines(in)) expect = without(expect, words(line));
    const Words got = words(read);
    EXPECT_TRUE(got == expect) << first_difference(got, expect);
  }
  if (!wpd) GTEST_SKIP() << "wpd2text (Debian package libwpd-tools) absent: libwpd's reading not checked";
}

TEST(WordsSamples, AppleWorks3FilesKeepWhatTheyShow) {
  const auto dir = tk::samples_dir("appleworks-wp");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/appleworks-wp: real-world documents not checked";
  const auto plain = [&](const char* name) {
    return tk::convert(kelvaro::plainout::PROGRAM, tk::read_file(*dir / name)).out;
  };
  // The two bytes after the header would otherwise take the start of the
  // first paragraph.
  EXPECT_EQ(plain("APPLEWORKS.TEST#1aee7b").substr(0, 47), "This is an AppleWorks v3.0 word processor file.");
  // Tab and tab fill keep the words of a menu apart in their columns.
  EXPECT_NE(plain("PRIME3.HELP.0.AWP#1a0070").find("Brd Menu      <C> Continue"), string::npos);
  // A flush-right line after a centred one ends at the right margin column.
  EXPECT_NE(plain("APPLEWORKS.TEST#1aee7b").find("\r\n" + string(39, ' ') + "Right justified text.\r\n"), string::npos);
  // Inverse capitals and signs keep their letters.
  const string aw51 = plain("AW51.TEST#1a800b");
  EXPECT_NE(aw51.find("\r\n@ABCDEFGHIJKLMNO PQRSTUVWXYZ[\\]^_\r\n"), string::npos);
  EXPECT_NE(aw51.find("a test of Inverse Text, mixed with other like bold"), string::npos);
}

TEST(WordsSamples, DamagedDocumentConvertsWithoutHarm) {
  const auto dir = tk::samples_dir("appleworks-wp/damaged");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/appleworks-wp/damaged: damaged input not checked";
  for (const auto& file : tk::sample_files(*dir)) {
    SCOPED_TRACE(file.filename().string());
    const string in = tk::read_file(file);
    for (const kelvaro::fw::Program* prog : {&kelvaro::plainout::PROGRAM, &kelvaro::wordsout::PROGRAM}) {
      const tk::Conversion c = tk::convert(*prog, in, true);
      EXPECT_EQ(c.run.exit_code, 0);
      EXPECT_EQ(c.msgs, "");
      EXPECT_FALSE(c.out.empty());
    }
  }
}

}  // namespace
