// Kind detection and the names between the two sides: every real sample by
// its content alone, the small files that show where one kind ends and the
// next begins, and the AppleWorks case flags both ways.
#include <gtest/gtest.h>

#include <string>

#include "host/detect.hpp"
#include "host/names.hpp"
#include "tests/testkit.hpp"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using host::detect::Kind;
namespace detect = host::detect;
namespace names = host::names;

// Hands over the whole content, so the head and the file size given to detect agree. With the
// default hint neither a type nor an extension can help.
detect::Finding of(std::string_view bytes, detect::Hint hint = {}) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return detect::detect({p, bytes.size()}, bytes.size(), hint);
}

// Kinds are compared by name so that a failed check prints readable words instead of raw enum
// values.
std::string name_of(Kind k) { return std::string(detect::kind_name(k)); }

// Every sample of a folder is found to be its kind by content alone, no
// suffix or extension helping.
TEST(DetectSamples, EveryRealFileByItsContent) {
  struct Folder {
    const char* dir;
    Kind kind;
  };
  const Folder folders[] = {
      {"appleworks-wp", Kind::AWP}, {"appleworks-db", Kind::ADB},       {"appleworks-ss", Kind::ASP},
      {"lotus", Kind::LOTUS},       {"dos-text", Kind::DOS_TEXT},       {"apple-text", Kind::APPLE_TEXT},
      {"dbase", Kind::DBASE},       {"wordperfect", Kind::WORDPERFECT},
  };
  bool any = false;
  for (const Folder& f : folders) {
    const auto dir = testkit::samples_dir(f.dir);
    if (!dir) continue;
    any = true;
    for (const auto& p : testkit::sample_files(*dir)) {
      const std::string name = p.filename().string();
      SCOPED_TRACE(name);
      const std::string bytes = testkit::read_file(p);
      const std::string_view head(bytes.data(), std::min(bytes.size(), detect::HEAD_BYTES));
      const auto* b = reinterpret_cast<const std::uint8_t*>(head.data());
      const detect::Finding got = detect::detect({b, head.size()}, bytes.size(), {});
      Kind want = f.kind;
      if (name.find(".DBT") != std::string::npos || name.find(".dbt") != std::string::npos) want = Kind::NONE;
      if (name.rfind("WP5", 0) == 0) want = Kind::WORDPERFECT_NEW;
      if (name.rfind("RANDOM.TXT", 0) == 0) want = Kind::NONE;  // nearly all NULs: needs its type
      EXPECT_EQ(name_of(got.kind), name_of(want)) << got.reason;
      if (want == Kind::NONE) {
        EXPECT_FALSE(got.reason.empty());
      }
    }
  }
  if (!any) GTEST_SKIP() << "../shared/samples is absent";
}

TEST(DetectSamples, TypeDecidesWhereContentCannot) {
  const auto wp = testkit::samples_dir("appleworks-wp/damaged");
  const auto text = testkit::samples_dir("apple-text");
  if (!wp || !text) GTEST_SKIP() << "../shared/samples is absent";
  // Bit 7 stripped: the header stands, the line records do not.
  const std::string damaged = testkit::read_file(*wp / "GBBS.INTRO.BIT7STRIPPED#1a0000");
  EXPECT_NE(of(damaged).kind, Kind::AWP);
  EXPECT_EQ(of(damaged, {names::TYPE_AWP, {}}).kind, Kind::AWP);
  EXPECT_EQ(of(testkit::read_file(*text / "RANDOM.TXT#040800"), {names::TYPE_TXT, {}}).kind,
            Kind::APPLE_TEXT);
  const auto wp5 = testkit::samples_dir("wordperfect");
  if (wp5) {
    std::string doc = testkit::read_file(*wp5 / "WP51-testWordPerfect_5_1.wp");
    EXPECT_EQ(of(doc).kind, Kind::WORDPERFECT_NEW);
    doc[9] = 1;  // the same header as a macro's: no document
    const auto f = of(doc);
    EXPECT_EQ(f.kind, Kind::NONE);
    EXPECT_NE(f.reason.find("not a document"), std::string::npos) << f.reason;
  }
}

// An AppleWorks word-processor file: header, one text line, one command, the
// end marker.
std::string awp(std::string_view text) {
  // The line record starts at offset 300. Its count byte covers the two bytes before the text as
  // well as the text, and the byte at 303 holds the text length with bit 7 set. "Dear Ann," has 9
  // characters, giving 11 at 300 and 0x89 at 303. The text must stay below 128 characters, or its
  // length would run into bit 7.
  std::string f(300, '\0');
  f[4] = 0x4F;
  f += static_cast<char>(text.size() + 2);
  f += '\0';
  f += '\0';
  f += static_cast<char>(0x80 | text.size());
  f += text;
  // The s suffix keeps the leading NUL; as a plain C string this literal would append nothing.
  f += "\x00\xD0\xFF\xFF"s;
  return f;
}

// Wraps the cells between an opening and an end record. Each record is a two-byte code, a two-byte
// length with the low byte first, and the body, so cells must consist of whole records for the
// file to be well formed.
std::string lotus(std::string_view cells) {
  std::string f = "\x00\x00\x02\x00\x06\x04"s;
  f += cells;
  return f + "\x01\x00\x00\x00"s;
}

// Width and record size are separate parameters so that a test can make them disagree. They fit
// when record is width plus one for the deletion flag: 10 goes with 11, and 12 is a mismatch.
std::string dbase(char version, std::uint8_t width, std::uint8_t record) {
  std::string f(32, '\0');
  f[0] = version, f[1] = 89, f[2] = 1, f[3] = 5;
  // The header length 65 is the 32-byte header, one 32-byte field descriptor and the 0x0D that
  // ends the descriptors.
  f[8] = 65, f[10] = static_cast<char>(record);
  std::string field(32, '\0');
  field.replace(0, 4, "NAME");
  field[11] = 'C';
  field[16] = static_cast<char>(width);
  return f + field + "\x0D" + " Ann      " + "\x1A";
}

TEST(Detect, SmallFilesOfEachKindAndTheirNearMisses) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string_view ext;
    Kind kind;
  };
  std::string broken = awp("Dear Ann,");
  broken[303] = 0x20;  // the text length no longer matches its count byte
  std::string cut_lotus = lotus("\x0F\x00\x08\x00\xFF\x00\x00\x00\x00'A\0"s);
  cut_lotus.resize(cut_lotus.size() - 9);
  const std::string box = "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\r\n| Total |\r\n\xC4\xC4\xC4\xC4\xC4\r\n";
  const Case cases[] = {
      {"AppleWorks word processor", awp("Dear Ann,"), "", Kind::AWP},
      {"signature byte without line records", broken, "", Kind::NONE},
      {"Lotus WK1 with a label cell", lotus("\x0F\x00\x08\x00\xFF\x00\x00\x00\x00'A\0"s), "", Kind::LOTUS},
      {"Lotus cut inside a record", cut_lotus, "", Kind::NONE},
      {"dBase III", dbase(0x03, 10, 11), "", Kind::DBASE},
      {"dBase III with memo", dbase('\x83', 10, 11), "", Kind::DBASE},
      {"dBase widths not the record size", dbase(0x03, 10, 12), "", Kind::NONE},
      {"dBase IV", dbase('\x8B', 10, 11), "", Kind::NONE},
      {"WordPerfect 4 codes",
       "\x82\x9D"
       "Bold\x9C text\n\xC1\x02\x04\xC1More\n"s,
       "", Kind::WORDPERFECT},
      {"WordPerfect command not closed: text", "Text \xC1\x41\x42\x43 more text\n"s, "", Kind::DOS_TEXT},
      {"DOS text in code page 437 lines", box, ".txt", Kind::DOS_TEXT},
      {"CR line ends", "one\rtwo\r", "", Kind::APPLE_TEXT},
      {"high-bit text", "\xC8\xC9\x8D\xC1\xC2\x8D", "", Kind::APPLE_TEXT},
      {"CR LF line ends", "one\r\ntwo\r\n", "", Kind::DOS_TEXT},
      {"LF line ends", "one\ntwo\n", "", Kind::DOS_TEXT},
      {"CR LF named .csv", "a,b\r\n1,2\r\n", ".csv", Kind::CSV},
      {"control bytes", "\x01\x02\x03\x04\x05\x06\x07\x08\x10\x11"s, "", Kind::NONE},
      {"mostly NULs", std::string(200, '\0') + "text\r\n", "", Kind::NONE},
      // Every text the folding reads is DOS text.
      {"code page 437 accents", "Caf\x82 au lait\r\nMore text\r\n", "", Kind::DOS_TEXT},
      {"code page 437 letters 80..9F", "G\x81nter M\x81ller, Z\x81rich; \x80\x82\x83\x84\x85\x86\x87\x88\x89\x8B\x8C\r\n", "",
       Kind::DOS_TEXT},
      {"UTF-8 combining mark", "Zu\xCC\x88rich", "", Kind::DOS_TEXT},
      {"short UTF-8", "\xE2\x82\xACuro", "", Kind::DOS_TEXT},
      {"UTF-8 Greek, most bytes high", "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4", "", Kind::DOS_TEXT},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFna\xC3\xAFve\n", "", Kind::DOS_TEXT},
      {"Latin-1", "Caf\xE9 cr\xE8me br\xFBl\xE9\x65\r\n", "", Kind::DOS_TEXT},
      {"WordStar's marks", "jumpe\xE4 ove\xF2 the lazy do\xE7.\x8D\x0A", "", Kind::DOS_TEXT},
      {"high-bit text with a control code", "\xC1\xC2\x81\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xA0\xC1", "", Kind::NONE},
      {"empty", "", "", Kind::NONE},
  };
  for (const Case& c : cases) {
    const detect::Finding f = of(c.bytes, {std::nullopt, c.ext});
    EXPECT_EQ(name_of(f.kind), name_of(c.kind)) << c.what << ": " << f.reason;
    if (c.kind == Kind::NONE) {
      EXPECT_FALSE(f.reason.empty()) << c.what;
    }
  }
  EXPECT_NE(of(dbase('\x8B', 10, 11)).reason.find("another version ($8B"), std::string::npos);
}

// A file typed as text that holds binary data is copied unchanged, with the
// reason; padded records and control codes among much text are text.
TEST(Detect, BinaryDataTypedAsText) {
  struct Case {
    const char* what;
    std::string bytes;
    bool binary;
  };
  std::string basic;  // a compiled program's lines: links, numbers, tokens
  for (int k = 0; k < 40; ++k) basic += "\x0B\x08"s + static_cast<char>(k) + "\x00\xBA\x22HI\x22\x00"s;
  std::string records = "0\r"s + std::string(2046, '\0') + "1\r"s + std::string(2046, '\0');
  const Case cases[] = {
      {"a run of NULs", std::string(15259, '\0'), true},
      {"a compiled program", basic, true},
      {"random-access records padded with NULs", records, false},
      {"text with a few control codes", "one\rtwo\x07\rthree\x01\r"s + std::string(40, 'x'), false},
      {"high-bit text", "\xC8\xC9\x8D\xC1\xC2\x8D", false},
  };
  for (const Case& c : cases) {
    const detect::Finding f = of(c.bytes, {names::TYPE_TXT, {}});
    EXPECT_EQ(f.kind, Kind::APPLE_TEXT) << c.what;
    EXPECT_EQ(f.binary, c.binary) << c.what;
  }
  const std::string zeros(15259, '\0');
  const names::FileNaming n = names::naming_of("ZEROS#040000");
  const detect::Choice c = detect::choose(std::span(reinterpret_cast<const std::uint8_t*>(zeros.data()), zeros.size()),
                                          zeros.size(), n, std::nullopt, detect::Target::DEFAULT);
  EXPECT_EQ(c.as_is, detect::AsIs::BINARY_DATA);
  ASSERT_TRUE(c.route);
  EXPECT_TRUE(c.route->copy);
  EXPECT_NE(detect::as_is_text(c.as_is).find("binary data"), std::string_view::npos);
}

TEST(Detect, ProdosTypesLeadAndAreChecked) {
  const Kind text = of("plain", {names::TYPE_TXT, {}}).kind;
  EXPECT_EQ(text, Kind::APPLE_TEXT);
  EXPECT_EQ(of(awp("x"), {names::TYPE_AWP, {}}).kind, Kind::AWP);
  // The text ends in CR and could pass for Apple text, but a stated type that the content
  // contradicts gives NONE, with the type named in the reason, rather than a fallback to another
  // kind.
  const auto wrong = of("not a document at all, just text\r", {names::TYPE_AWP, {}});
  EXPECT_EQ(wrong.kind, Kind::NONE);
  EXPECT_NE(wrong.reason.find("$1A"), std::string::npos) << wrong.reason;
  // The content is a valid word-processor file, yet type $FC overrules it.
  const auto basic = of(awp("x"), {0xFC, {}});
  EXPECT_EQ(basic.kind, Kind::NONE);
  EXPECT_NE(basic.reason.find("$FC BAS"), std::string::npos) << basic.reason;
  // A type without a name is given by its number alone.
  EXPECT_EQ(detect::type_not_converted(0x09), "ProDOS type $09 is not a kind kelvaro converts");
  // Type $00 says nothing: the content decides.
  EXPECT_EQ(of(awp("x"), {names::TYPE_NON, {}}).kind, Kind::AWP);
}

TEST(Detect, ConvertersAndOutputsOfEachKind) {
  using P = fw::ProgramId;
  using T = detect::Target;
  struct Case {
    Kind kind;
    T to;
    P program;
    std::string_view ext;
    std::uint8_t type;
  };
  const Case cases[] = {
      {Kind::AWP, T::DEFAULT, P::WORDSOUT, ".wpd", 0},
      {Kind::AWP, T::TXT, P::PLAINOUT, ".txt", 0},
      {Kind::ADB, T::DEFAULT, P::BASEOUT, ".dbf", 0},
      {Kind::ADB, T::CSV, P::ROWSOUT, ".csv", 0},
      {Kind::ASP, T::DEFAULT, P::SHEETOUT, ".wk1", 0},
      {Kind::APPLE_TEXT, T::DEFAULT, P::TEXTOUT, ".txt", 0},
      {Kind::WORDPERFECT, T::DEFAULT, P::WORDSIN, "", 0x1A},
      {Kind::DBASE, T::DEFAULT, P::BASEIN, "", 0x19},
      {Kind::LOTUS, T::DEFAULT, P::SHEETIN, "", 0x1B},
      {Kind::CSV, T::DEFAULT, P::ROWSIN, "", 0x19},
      {Kind::DOS_TEXT, T::DEFAULT, P::TEXTIN, "", 0x04},
      {Kind::AWP, T::ODT, P::WORDSODT, ".odt", 0},
      {Kind::AWP, T::ODF, P::WORDSODT, ".odt", 0},
      {Kind::AWP, T::ODS, P::WORDSOUT, ".wpd", 0},
      {Kind::ASP, T::ODS, P::SHEETODS, ".ods", 0},
      {Kind::ASP, T::ODF, P::SHEETODS, ".ods", 0},
      {Kind::ADB, T::ODS, P::BASEODS, ".ods", 0},
      {Kind::ADB, T::ODF, P::BASEODS, ".ods", 0},
      {Kind::ADB, T::ODT, P::BASEOUT, ".dbf", 0},
      {Kind::LOTUS, T::ODF, P::SHEETIN, "", 0x1B},
  };
  for (const Case& c : cases) {
    const auto r = detect::route(c.kind, c.to);
    ASSERT_TRUE(r) << name_of(c.kind);
    EXPECT_EQ(r->program, c.program) << name_of(c.kind);
    EXPECT_EQ(r->extension, c.ext) << name_of(c.kind);
    EXPECT_EQ(r->to_apple, c.type != 0) << name_of(c.kind);
    if (r->to_apple) {
      EXPECT_EQ(r->prodos_type, c.type) << name_of(c.kind);
    }
  }
  EXPECT_FALSE(detect::route(Kind::NONE, T::DEFAULT));
  for (const Case& c : cases) EXPECT_EQ(detect::kind_from_name(detect::kind_name(c.kind)), c.kind);
  EXPECT_FALSE(detect::kind_from_name("-"));
}

TEST(Names, AppleWorksCaseFlagsBothWays) {
  EXPECT_EQ(names::appleworks_name("APPLEWORKS.TEST", 0xEE7B), "AppleWorks Test");
  const names::AppleName letter = names::apple_name("my letter");
  EXPECT_EQ(letter.name, "MY.LETTER");
  EXPECT_EQ(letter.name + names::suffix(names::TYPE_AWP, letter.flags), "MY.LETTER#1a80ff");
  // Whatever a DOS name of letters, digits and spaces holds comes back.
  for (const char* dos : {"Budget 1989", "a", "Quarterly Sales", "X2 y3 Z4"}) {
    const names::AppleName a = names::apple_name(dos);
    EXPECT_TRUE(names::is_prodos_name(a.name)) << a.name;
    EXPECT_EQ(names::appleworks_name(a.name, a.flags), dos);
  }
  struct Case {
    const char* dos;
    const char* prodos;
  };
  const Case cases[] = {
      {"2024 plan", "A2024.PLAN"},
      {"the longest name ever written", "THE.LONGEST.NAM"},
      // Accents go as the converters fold text, before the ProDOS rules.
      {"caf\xC3\xA9-bar_1", "CAFE.BAR.1"},
      {"caf\xC3\xA9 menu", "CAFE.MENU"},
      {"\xC3\xB1" "and\xC3\xBA", "NANDU"},
      {"caf\xE9" " latin", "CAFE.LATIN"},  // Latin-1
      {"", "A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names::apple_name(c.dos).name, c.prodos) << c.dos;
    EXPECT_TRUE(names::is_prodos_name(names::apple_name(c.dos).name)) << c.dos;
  }
}

TEST(Names, SuffixesAndProdosNames) {
  const auto s = names::split_suffix("APPLEWORKS.TEST#1aee7b");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->base, "APPLEWORKS.TEST");
  EXPECT_EQ(s->type, 0x1A);
  EXPECT_EQ(s->aux, 0xEE7B);
  EXPECT_TRUE(names::split_suffix("NEW.DISK#000640i")->disk);
  EXPECT_EQ(names::split_suffix("NEW.DISK#000640i")->aux, 0x0640);
  EXPECT_TRUE(names::split_suffix("Charset.Map#505445r")->resource);
  // In turn: five digits, seven digits, no base name, a character that is not hex, and an unknown
  // closing letter.
  for (const char* no : {"NAME", "NAME#1aee7", "NAME#1aee7bb", "#1aee7b", "NAME#1aeg7b", "A#1aee7bx"})
    EXPECT_FALSE(names::split_suffix(no)) << no;
  // Fifteen characters is the longest name accepted; the list of refusals below has the same run
  // with a sixteenth.
  for (const char* yes : {"A", "LETTER", "A.1.B", "ABCDEFGHIJKLMNO", "Mixed.Case"})
    EXPECT_TRUE(names::is_prodos_name(yes)) << yes;
  for (const char* no : {"", "1ABC", ".A", "ABCDEFGHIJKLMNOP", "A B", "A/B", "A-B"})
    EXPECT_FALSE(names::is_prodos_name(no)) << no;
  EXPECT_EQ(names::type_name(0x04), "TXT");
  EXPECT_EQ(names::type_name(0x42), "$42");
}

}  // namespace
}  // namespace kelvaro
