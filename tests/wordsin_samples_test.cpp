// Real documents through WORDSIN: the WordPerfect 4 samples give the words
// libwpd (wpd2text) reads in them, WordPerfect 5 and later stop cleanly, and
// the AppleWorks samples come back from WORDSOUT and WORDSIN with their
// words, bold and underline codes and centring.
#include "words/plainout.hpp"
#include "words/wordsin.hpp"
#include "words/wordsout.hpp"
#include "tests/awpkit.hpp"
#include "tests/awprecords.hpp"
#include "tests/testkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace tk = kelvaro::testkit;
using std::string;
using Words = std::vector<string>;

bool is_wpc(const string& doc) { return doc.compare(0, 4, "\xFFWPC") == 0; }

// Hyphens out: libwpd drops the hard hyphen that WORDSIN keeps as '-'.
Words words(string text) {
  std::erase(text, '-');
  Words w;
  std::istringstream in(text);
  for (string word; in >> word;) w.push_back(word);
  return w;
}

// Whether `ours` is `theirs` with some words split up: libwpd reads a soft
// page break as nothing where it stands for the space of a wrap, and a hard
// space as nothing.
string split_difference(const Words& ours, const Words& theirs) {
  std::size_t i = 0, j = 0;
  for (; i < ours.size() && j < theirs.size(); ++i, ++j) {
    string joined = ours[i];
    std::size_t k = i;
    while (joined.size() < theirs[j].size() && theirs[j].starts_with(joined) && k + 1 < ours.size())
      joined += ours[++k];
    if (joined != theirs[j]) break;
    i = k;
  }
  if (i == ours.size() && j == theirs.size()) return "";
  return "word " + std::to_string(i) + ": '" + (i < ours.size() ? ours[i] : "(end)") + "' against '" +
         (j < theirs.size() ? theirs[j] : "(end)") + "'";
}

// The notes WORDSIN keeps in brackets where they stand, "[Footnote 1: ...]"
// and "[Endnote 1: ...]" (libwpd shows no note), taken out of `text`; their
// words, without the opening, go to `notes`.
struct Notes {
  int count = 0;
  Words words;
};
string without_notes(const string& text, Notes& notes) {
  string rest;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t open = std::min(text.find("[Footnote ", i), text.find("[Endnote ", i));
    if (open == string::npos) {
      rest += text.substr(i);
      break;
    }
    rest += text.substr(i, open - i);
    std::size_t k = text.find(": ", open);
    int depth = 1;
    std::size_t end = k == string::npos ? text.size() : k + 2;
    for (; end < text.size() && depth > 0; ++end) depth += text[end] == '[' ? 1 : text[end] == ']' ? -1 : 0;
    if (k != string::npos) {
      const Words w = words(text.substr(k + 2, end - 1 - (k + 2)));
      notes.words.insert(notes.words.end(), w.begin(), w.end());
    }
    ++notes.count;
    i = end;
  }
  return rest;
}

// The paragraphs of an AppleWorks file, read from its records: text lines
// run on to the one that ends the paragraph, a carriage-return line ends
// one (an empty one when nothing is open), special codes show nothing but
// the sticky space. The
// paragraph after a header or footer command is left out: libwpd shows
// neither.
std::vector<Words> paragraphs(const string& awp, Notes& notes) {
  std::vector<Words> out;
  string text;
  bool header = false;
  const auto end = [&] {
    if (!header) out.push_back(words(without_notes(text, notes)));
    header = false;
    text.clear();
  };
  for (const tk::AwpRecord& rec : tk::awp_records(awp).records) {
    if (rec.command) {
      if (rec.code == 0xD0) end();
      if (rec.code == 0xEC || rec.code == 0xED) header = true;
      continue;
    }
    for (const char raw : rec.text) {
      const char ch = tk::awp_char(raw);
      if (ch >= 0x20) text += ch;
      if (ch == 0x0B) text += ' ';  // a sticky space, which libwpd drops where WordPerfect has a hard one
    }
    if (rec.cr) end();
  }
  if (!text.empty()) end();
  return out;
}

// The paragraphs libwpd reads: one a line.
std::vector<Words> lines_of(const string& read) {
  std::vector<Words> out;
  std::istringstream in(read);
  for (string line; std::getline(in, line);) out.push_back(words(line));
  return out;
}

tk::Conversion wordsin(const string& doc) { return tk::convert(kelvaro::wordsin::PROGRAM, doc); }
string plain(const string& awp) { return tk::convert(kelvaro::plainout::PROGRAM, awp).out; }

TEST(WordsInSamples, WordPerfect4DocumentsGiveTheParagraphsLibwpdReads) {
  const auto dir = tk::samples_dir("wordperfect");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/wordperfect: real-world documents not checked";
  const bool wpd = tk::have_tool("wpd2text");
  int seen = 0;
  for (const auto& file : tk::sample_files(*dir)) {
    const string doc = tk::read_file(file);
    if (is_wpc(doc)) continue;
    SCOPED_TRACE(file.filename().string());
    ++seen;
    const tk::Conversion c = wordsin(doc);
    EXPECT_EQ(c.run.exit_code, 0);
    ASSERT_EQ(c.msgs, "");
    const tk::AwpRecords r = tk::awp_records(c.out);
    EXPECT_EQ(r.fault, "");
    EXPECT_TRUE(r.ended);
    if (!wpd) continue;
    const tk::Ran peer = tk::exec({{"wpd2text", file.string()}, {}, {}, {}, tk::Command::Err::DISCARD});
    ASSERT_EQ(peer.code, 0);
    const string& read = peer.out;
    Notes notes;
    const std::vector<Words> theirs = lines_of(read), ours = paragraphs(c.out, notes);
    ASSERT_FALSE(theirs.empty());
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
      ASSERT_EQ(split_difference(ours[i], theirs[i]), "") << "paragraph " << i;
    EXPECT_EQ(ours.size(), theirs.size()) << "paragraphs";
    // Three footnotes and an endnote, of 40 words, the last ending the note
    // of 24 words ("The initial draft ... 13 June 1988. ... "footnotes."").
    if (file.filename() == "WP42-PCSIG1664-EZSAMPLE.WP") {
      EXPECT_EQ(notes.count, 4);
      EXPECT_EQ(notes.words.size(), 40u);
      const string all = std::accumulate(notes.words.begin(), notes.words.end(), string(),
                                         [](const string& a, const string& b) { return a + " " + b; });
      EXPECT_NE(all.find("Registered Trademark, WordPerfect Software [tm] Trademark"), string::npos) << all;
      EXPECT_NE(all.find("The initial draft of this document was created 13 June 1988. This is"), string::npos)
          << all;
    } else {
      EXPECT_EQ(notes.count, 0);
    }
  }
  EXPECT_GT(seen, 0);
  if (!wpd) GTEST_SKIP() << "wpd2text (Debian package libwpd-tools) absent: libwpd's reading not checked";
}

TEST(WordsInSamples, WordPerfect5DocumentsStopWithAMessage) {
  const auto dir = tk::samples_dir("wordperfect");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/wordperfect: real-world documents not checked";
  int seen = 0;
  for (const auto& file : tk::sample_files(*dir)) {
    const string doc = tk::read_file(file);
    if (!is_wpc(doc)) continue;
    SCOPED_TRACE(file.filename().string());
    ++seen;
    const tk::Conversion c = wordsin(doc);
    EXPECT_EQ(c.run.exit_code, 0);
    EXPECT_EQ(c.out, "");
    EXPECT_NE(c.msgs.find("only WordPerfect 4 documents"), string::npos) << c.msgs;
  }
  if (seen == 0) GTEST_SKIP() << "no WordPerfect 5 sample among the documents";
}

// What the round trip must keep, read from the records.
struct Marks {
  string codes;    // the bold and underline codes, in order
  string centred;  // the characters of centred lines, without blanks
};

Marks marks(const string& awp) {
  Marks m;
  bool centring = false;
  for (const tk::AwpRecord& rec : tk::awp_records(awp).records) {
    if (rec.command) {
      if (rec.code == 0xE1) centring = true;
      if (rec.code == 0xDF || rec.code == 0xE0 || rec.code == 0xD7) centring = false;
      continue;
    }
    for (char raw : rec.text) {
      const char ch = tk::awp_char(raw);
      if (ch == 1 || ch == 2 || ch == 7 || ch == 8) m.codes += static_cast<char>('0' + ch);
      if (centring && ch > 0x20) m.centred += ch;
    }
  }
  return m;
}

TEST(WordsInSamples, AppleWorksDocumentsComeBackThroughWordPerfect) {
  const auto dir = tk::samples_dir("appleworks-wp");
  if (!dir) GTEST_SKIP() << "no ../shared/samples/appleworks-wp: real-world documents not checked";
  const auto files = tk::sample_files(*dir);
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const string original = tk::read_file(file);
    const tk::Conversion wp = tk::convert(kelvaro::wordsout::PROGRAM, original);
    ASSERT_EQ(wp.msgs, "");
    const tk::Conversion back = wordsin(wp.out);
    ASSERT_EQ(back.msgs, "");
    const tk::AwpRecords r = tk::awp_records(back.out);
    EXPECT_EQ(r.fault, "");
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(words(plain(back.out)), words(plain(original)));
    const Marks before = marks(original), after = marks(back.out);
    EXPECT_EQ(after.codes, before.codes);
    EXPECT_EQ(after.centred, before.centred);
  }
}

}  // namespace
