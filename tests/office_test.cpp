// The OpenDocument writers: the package and its XML, and what each
// AppleWorks feature becomes (wordsodt, sheetods, baseods), read back from
// the package the converter wrote.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <librevenge/librevenge.h>

#include "office/baseods.hpp"
#include "office/odf_xml.hpp"
#include "office/odf_zip.hpp"
#include "office/sheetods.hpp"
#include "office/wordsodt.hpp"
#include "tests/awpkit.hpp"
#include "tests/odfkit.hpp"
#include "tests/testkit.hpp"

namespace {

namespace tk = kelvaro::testkit;
namespace office = kelvaro::office;
using std::string;

// ---- The package -------------------------------------------------------------------

TEST(OdfZip, StoredEntriesReadBackWithTheirCrcs) {
  EXPECT_EQ(office::crc32("123456789"), 0xCBF43926u);  // the check value of CRC-32
  const std::array<office::ZipEntry, 2> entries{{{"mimetype", "application/x-test"}, {"a/b.xml", "<a/>"}}};
  const auto zip = office::stored_zip(entries);
  ASSERT_TRUE(zip);
  string first;
  const auto back = tk::unzip_stored(*zip, &first);
  ASSERT_TRUE(back);
  EXPECT_EQ(first, "mimetype");
  EXPECT_EQ(back->at("mimetype"), "application/x-test");
  EXPECT_EQ(back->at("a/b.xml"), "<a/>");
  // An independent reader: Python's zipfile checks every CRC.
  if (!tk::have_tool("python3")) GTEST_SKIP() << "python3 not installed";
  tk::Scratch s;
  tk::write_file(s.path("t.zip"), *zip);
  string out;
  EXPECT_EQ(tk::run_tool({"python3", "-c",
                          "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); print(z.testzip(), z.namelist())",
                          s.path("t.zip")},
                         &out),
            0);
  EXPECT_EQ(out, "None ['mimetype', 'a/b.xml']\n");
}

string serialized(const char* attribute_value, const char* text, const char* key = "a") {
  office::XmlText x;
  x.startDocument();
  librevenge::RVNGPropertyList p;
  p.insert(key, attribute_value);
  x.startElement("e", p);
  if (*text) x.characters(librevenge::RVNGString(text));
  x.endElement("e");
  x.endDocument();
  const string& t = x.text();
  return t.substr(t.find('<', 1));
}

TEST(OdfXml, EscapesWhatLibodfgenLeavesAndKeepsWhatItEscaped) {
  struct Case {
    const char* value;
    const char* text;
    const char* key;
    const char* xml;
  };
  const std::vector<Case> cases{
      {"x", "a<b>&c", "a", "<e a=\"x\">a&lt;b&gt;&amp;c</e>"},
      // An attribute libodfgen escaped stays as it is; a bare & is escaped.
      {"Tom &amp; Jerry & co", "", "a", "<e a=\"Tom &amp; Jerry &amp; co\"/>"},
      {"say \"<hi>\"", "", "a", "<e a=\"say &quot;&lt;hi&gt;&quot;\"/>"},
      // Text is the document's own: an entity in it is text.
      {"x", "&amp;", "a", "<e a=\"x\">&amp;amp;</e>"},
      // Characters XML cannot hold never reach it.
      {"a\x01z", "b\x1f\tc", "a", "<e a=\"az\">b\tc</e>"},
      // Bytes that are no UTF-8 become U+FFFD; characters that are stay.
      {"x", "\x8f\xc3(\xe2\x9c\x93\xed\xa0\x80\xf0\x9f\xae\xb0", "a",
       "<e a=\"x\">\ufffd\ufffd(\u2713\ufffd\ufffd\ufffd\U0001FBB0</e>"},
      // A formula, escaped twice by libodfgen, comes out escaped once.
      {"of:=IF([.A1]&lt;1;&quot;it&amp;apos;s &amp;amp; &amp;lt;&quot;;0)", "", "table:formula",
       "<e table:formula=\"of:=IF([.A1]&lt;1;&quot;it's &amp; &lt;&quot;;0)\"/>"},
  };
  for (const Case& c : cases) {
    const string xml = serialized(c.value, c.text, c.key);
    EXPECT_EQ(xml, c.xml) << c.value;
    EXPECT_EQ(tk::xml_fault(xml), "") << xml;
  }
}

// ---- Running a writer --------------------------------------------------------------------

struct Package {
  tk::Conversion run;
  std::map<string, string> entries;
  string first;
  bool ok = false;
};

Package convert(const kelvaro::fw::Program& prog, std::string_view input, std::string_view mimetype) {
  Package p{tk::convert(prog, input, true), {}, {}, false};
  const auto entries = tk::unzip_stored(p.run.out, &p.first);
  if (!entries) {
    ADD_FAILURE() << "no package";
    return p;
  }
  p.entries = *entries;
  EXPECT_EQ(p.first, "mimetype");
  EXPECT_EQ(p.entries["mimetype"], mimetype);
  for (const char* name : {"content.xml", "styles.xml", "meta.xml", "META-INF/manifest.xml"}) {
    EXPECT_TRUE(p.entries.count(name)) << name;
    EXPECT_EQ(tk::xml_fault(p.entries[name]), "") << name;
  }
  p.ok = true;
  return p;
}

constexpr std::string_view ODT = "application/vnd.oasis.opendocument.text";
constexpr std::string_view ODS = "application/vnd.oasis.opendocument.spreadsheet";

// ---- Word processor ------------------------------------------------------------------------

string ruler_with_stops() {
  string r(80, '=');
  r[15] = '|';
  r[30] = '<';
  return r;
}

TEST(Wordsodt, EveryFormattingKindBecomesItsOdfProperty) {
  string doc = tk::awp_header(ruler_with_stops(), 0, 30) + string(2, '\0');
  doc += tk::awp_cmd(0xD8, 85);   // platen 8.5 inches
  doc += tk::awp_cmd(0xE2, 140);  // paper 14 inches
  doc += tk::awp_cmd(0xE3, 5);    // top margin
  doc += tk::awp_cmd(0xEC);       // header: page number
  doc += tk::awp_line("Page \x09");
  doc += tk::awp_cmd(0xE1) + tk::awp_line("Centred") + tk::awp_cmd(0xD7) + tk::awp_line("Flush right");
  doc += tk::awp_cmd(0xDF) + tk::awp_line("Justified") + tk::awp_cmd(0xE0);
  doc += tk::awp_line("\x01" "bold\x02 \x07under\x08 \x03up\x04 \x05" "down\x06 x\x0by  two");
  doc += tk::awp_line("Date \x0e time \x0f tab\x16\x17\x17" "end");
  doc += tk::awp_line("inv \x89\x8e\xf6 mouse \xc4\xc0 <&>");
  doc += tk::awp_cmd(0xD9, 20) + tk::awp_cmd(0xDE, 5) + tk::awp_line("Hanging ", false) + tk::awp_line("on.");
  doc += tk::awp_cmd(0xD9, 10) + tk::awp_cmd(0xDE, 0);
  doc += tk::awp_cmd(0xE7) + tk::awp_line("Double") + tk::awp_cmd(0xE6);
  doc += tk::awp_cmd(0xDB, 12) + tk::awp_line("Twelve") + tk::awp_cmd(0xDC) + tk::awp_line("Prop");
  doc += tk::awp_cmd(0xDB, 10) + tk::awp_cmd(0xEE, 2) + tk::awp_cmd(0xE9) + tk::awp_line("New page");
  doc += tk::awp_cmd(0xFF, 0xFF);
  const Package p = convert(kelvaro::wordsodt::PROGRAM, doc, ODT);
  ASSERT_TRUE(p.ok);
  const string& content = p.entries.at("content.xml");
  const string& styles = p.entries.at("styles.xml");
  struct Want {
    const char* kind;
    const string& where;
    string needle;
  };
  const std::vector<Want> wants{
      {"page width = platen", styles, "fo:page-width=\"8.5000in\""},
      {"page height = paper length", styles, "fo:page-height=\"14.0000in\""},
      {"top margin", styles, "fo:margin-top=\"0.5000in\""},
      {"header with a page number", styles, "<text:page-number"},
      {"centred", content, "fo:text-align=\"center\""},
      {"flush right", content, "fo:text-align=\"end\""},
      {"justified", content, "fo:text-align=\"justify\""},
      {"bold", content, "fo:font-weight=\"bold\""},
      {"underline", content, "style:text-underline-style=\"solid\""},
      {"superscript", content, "style:text-position=\"super 58%\""},
      {"subscript", content, "style:text-position=\"sub 58%\""},
      {"sticky space", content, "x\u00A0y"},
      {"two spaces kept", content, "<text:s/>two"},
      {"date field", content, "<text:date"},
      {"time field", content, "<text:time"},
      {"tab", content, "<text:tab/>"},
      {"ruler stops", content, "<style:tab-stop style:position=\"0.5000in\""},
      {"3.0 '<' stop", content, "<style:tab-stop style:position=\"2.0000in\""},
      {"inverse as white on black", content, "fo:background-color=\"#000000\""},
      {"inverse letters", content, ">INv<"},
      {"MouseText check mark, closed Apple kept as @", content, "\u2713@"},
      {"markup characters escaped", content, "&lt;&amp;&gt;"},
      {"left margin moves the paragraph", content, "fo:margin-left=\"1.5000in\""},
      {"hanging indent", content, "fo:text-indent=\"-0.5000in\""},
      {"wrapped line runs on", content, "Hanging on."},
      {"double spacing", content, "fo:line-height=\"200.0000%\""},
      {"12 cpi as 10 points", content, "fo:font-size=\"10.0000pt\""},
      {"proportional as Times", content, "style:font-name=\"Times New Roman\""},
      {"page break", content, "fo:break-before=\"page\""},
  };
  for (const Want& w : wants) EXPECT_NE(w.where.find(w.needle), string::npos) << w.kind << ": " << w.needle;
  // The header's text is the header's only: it is not in the body.
  EXPECT_EQ(content.find(">Page"), string::npos);
  // Two skipped lines: two empty paragraphs before the new page.
  const std::size_t empty = content.find("\"/><text:p text:style-name=\"");
  ASSERT_NE(empty, string::npos);
  EXPECT_EQ(content.substr(content.find('>', empty + 3) - 1, 2), "/>");
}

// The values of one attribute, in the order the elements come.
std::vector<string> attribute_values(const string& xml, const string& start) {
  std::vector<string> out;
  for (std::size_t at = xml.find(start); at != string::npos; at = xml.find(start, at + 1)) {
    const std::size_t from = at + start.size();
    out.push_back(xml.substr(from, xml.find('"', from) - from));
  }
  return out;
}

TEST(Wordsodt, ParagraphsAndSpansThatReadTheSameShareOneStyle) {
  string doc = tk::awp_header();
  doc += tk::awp_line("One") + tk::awp_line("Two");
  // Platen and right margin a tenth wider each: the same line end, so the
  // same paragraph properties.
  doc += tk::awp_cmd(0xD8, 81) + tk::awp_cmd(0xDA, 11) + tk::awp_line("Three");
  doc += tk::awp_line("\x01" "Four\x02");
  doc += tk::awp_cmd(0xE1) + tk::awp_line("Five");
  doc += tk::awp_cmd(0xFF, 0xFF);
  const Package p = convert(kelvaro::wordsodt::PROGRAM, doc, ODT);
  ASSERT_TRUE(p.ok);
  const string& content = p.entries.at("content.xml");
  const std::vector<string> paras = attribute_values(content, "<text:p text:style-name=\"");
  const std::vector<string> spans = attribute_values(content, "<text:span text:style-name=\"");
  ASSERT_EQ(paras.size(), 5u) << content;
  ASSERT_EQ(spans.size(), 5u) << content;
  // The first carries the page style, and so a style of its own.
  EXPECT_NE(paras[0], paras[1]);
  EXPECT_EQ(paras[1], paras[2]);
  EXPECT_EQ(paras[1], paras[3]);
  EXPECT_NE(paras[3], paras[4]);  // centred
  EXPECT_EQ(spans[0], spans[1]);
  EXPECT_EQ(spans[0], spans[2]);
  EXPECT_NE(spans[2], spans[3]);  // bold
  EXPECT_EQ(spans[0], spans[4]);
  // As many paragraph and span styles as there are different ones.
  EXPECT_EQ(attribute_values(content, "style:family=\"paragraph\" style:master-page-name=\"").size() +
                attribute_values(content, "style:family=\"paragraph\" style:name=\"").size(),
            3u)
      << content;
  EXPECT_EQ(attribute_values(content, "style:family=\"text\" style:name=\"").size(), 2u) << content;
}

TEST(Wordsodt, APageTooSmallForItsMarginsKeepsRoomForText) {
  const string doc = tk::awp_header() + tk::awp_cmd(0xD8, 10) + tk::awp_cmd(0xD9, 40) + tk::awp_cmd(0xDA, 40) +
                     tk::awp_cmd(0xE2, 5) + tk::awp_cmd(0xE3, 30) + tk::awp_line("Squeezed") + tk::awp_cmd(0xFF, 0xFF);
  const Package p = convert(kelvaro::wordsodt::PROGRAM, doc, ODT);
  ASSERT_TRUE(p.ok);
  const string& styles = p.entries.at("styles.xml");
  EXPECT_NE(styles.find("fo:page-width=\"1.0000in\""), string::npos);
  // 0.5 inch of the inch wide page is left between the margins.
  EXPECT_NE(styles.find("fo:margin-left=\"0.2500in\""), string::npos) << styles;
  EXPECT_NE(styles.find("fo:margin-top=\"0.3000in\""), string::npos);
}

TEST(Wordsodt, AFileCutShortGivesTheDocumentUpToTheCut) {
  string doc = tk::awp_header() + tk::awp_line("Whole line.") + tk::awp_line("Cut in the mid");
  doc.resize(doc.size() - 3);
  const Package p = convert(kelvaro::wordsodt::PROGRAM, doc, ODT);
  ASSERT_TRUE(p.ok);
  EXPECT_NE(p.entries.at("content.xml").find("Whole line."), string::npos);
  EXPECT_NE(p.entries.at("content.xml").find("Cut in the"), string::npos);
}

// 500 skip commands of 255 lines each would be 127,500 paragraphs from a
// file of 1.3 KB: the skipped lines stop at their bound, and say so.
TEST(Wordsodt, SkippedLinesAreBounded) {
  string doc = tk::awp_header();
  for (int i = 0; i < 500; ++i) doc += tk::awp_cmd(0xEE, 255);
  doc += tk::awp_line("After the gap.") + tk::awp_cmd(0xFF, 0xFF);
  const Package p = convert(kelvaro::wordsodt::PROGRAM, doc, ODT);
  ASSERT_TRUE(p.ok);
  const string& content = p.entries.at("content.xml");
  std::size_t paragraphs = 0;
  for (std::size_t at = 0; (at = content.find("<text:p", at)) != string::npos; ++at) ++paragraphs;
  EXPECT_GE(paragraphs, 8192u);
  EXPECT_LE(paragraphs, 8200u);
  EXPECT_NE(content.find("After the gap."), string::npos);
  EXPECT_NE(p.run.run.screen.find("Skipped lines past 8192 left out."), string::npos) << p.run.run.screen;
}

TEST(Wordsodt, AFileWithoutTheSignatureIsRefused) {
  const tk::Conversion c = tk::convert(kelvaro::wordsodt::PROGRAM, string(400, '\0'));
  EXPECT_NE(c.msgs.find("not a valid AppleWorks Word Processor file"), string::npos) << c.msgs;
  EXPECT_NE(c.msgs.find("Conversion terminated (unsuccessful)."), string::npos);
}

// ---- Spreadsheet ----------------------------------------------------------------------------

// A spreadsheet: header (widths 9, protection on), then the rows given.
string sheet(const std::vector<string>& rows, bool v3 = false) {
  string h(300, '\0');
  for (int i = 0; i < 127; ++i) h[4 + i] = 9;
  h[4] = 12;
  h[131] = 'C';  // by columns, automatic
  h[132] = 'A';
  h[138] = 2;  // labels left
  h[139] = 6;  // appropriate
  h[213] = 1;
  if (v3) h[242] = 30;
  string s = h + (v3 ? string(2, '\0') : "");
  for (const string& r : rows) s += r;
  return s + "\xff\xff";
}

string row(int number, const string& entries) {
  const string body = string{static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)} + entries + "\xff";
  return string{static_cast<char>(body.size() & 0xFF), static_cast<char>(body.size() >> 8)} + body;
}

string cell(const string& content) { return string(1, static_cast<char>(content.size())) + content; }

string dbl(double v) {
  string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}

string ref(int dc, int dr) {
  return string{'\xfe', static_cast<char>(dc), static_cast<char>(dr & 0xFF), static_cast<char>((dr >> 8) & 0xFF)};
}

TEST(Sheetods, ValuesLabelsFormatsAndFormulas) {
  const string rows =
      row(1, cell("\x1b" "Right") + cell("\x04" "Mid") + cell(string("\xa2\x02") + dbl(1234.5)) +
                 cell(string("\xa3\x02") + dbl(0.1 + 0.2)) + cell(string("\xa4\x00", 2) + dbl(1e6)) +
                 cell(string("\xa5\x01") + dbl(0.125))) +
      // A2 = A... B2: 2 + 3 * 4 worked left to right is 20; C2: @SUM(C1...D1);
      // D2: a reference left of column A keeps only the value.
      row(2, cell(string("\xa0\x00", 2) + dbl(2)) + cell(string("\x80\x80") + dbl(20) + "\xfd" + dbl(2) + "\xf6\xfd" +
                                                        dbl(3) + "\xf8\xfd" + dbl(4)) +
                 cell(string("\x80\x80") + dbl(1234.8) + "\xdc\xf9" + ref(0, -1) + "\xfc" + ref(1, -1) + "\xf4") +
                 cell(string("\x80\x80") + dbl(7) + ref(-9, 0))) +
      // Row 5, after a gap: a repeated label and a skip entry.
      row(5, cell("\x20-") + "\x82" + cell(string("\xa6\x00", 2) + dbl(1.0 / 3)));
  const Package p = convert(kelvaro::sheetods::PROGRAM, sheet({rows}), ODS);
  ASSERT_TRUE(p.ok);
  const string& content = p.entries.at("content.xml");
  struct Want {
    const char* kind;
    string needle;
  };
  const std::vector<Want> wants{
      {"right label", "fo:text-align=\"end\""},
      {"centred label", "fo:text-align=\"center\""},
      {"label text", ">Right<"},
      {"exact value", "office:value=\"0.30000000000000004\""},
      {"fixed 2", "<number:number-style"},
      {"dollars", "<number:currency-symbol"},
      {"dollar value", "office:value-type=\"currency\""},
      {"commas", "number:grouping=\"true\""},
      {"percent", "office:value-type=\"percentage\""},
      {"left to right", "table:formula=\"of:=(2+3)*4\""},
      {"cached value", "office:value=\"20\""},
      {"relative range", "table:formula=\"of:=SUM([.C1:.D1])\""},
      {"repeated label", ">------------<"},
      {"column width", "style:column-width=\"1.2000in\""},
      {"protected cells", "style:cell-protect=\"protected\""},
      {"protected sheet", "table:protected=\"true\""},
      {"third, every digit", "office:value=\"0.3333333333333333\""},
      {"a whole number as it is", "office:value=\"1000000\""},
  };
  for (const Want& w : wants) EXPECT_NE(content.find(w.needle), string::npos) << w.kind << ": " << w.needle;
  // The reference outside the sheet: the value, no formula.
  EXPECT_NE(content.find("office:value=\"7\""), string::npos);
  EXPECT_EQ(content.find("of:=[."), string::npos);
  EXPECT_NE(p.run.run.screen.find("not translated (reference outside the sheet)"), string::npos);
}

TEST(Sheetods, TextConstantsAndDeepFormulasOfVersionThree) {
  // A text formula of 3.0: its last result, then the tokens "a""b".
  const string text_formula = string("\x80\x88\x03" "a\"b") + "\xff\x03" "a\"b";
  // Six hundred signs before a number: too deep to follow, so the value.
  const string deep = string("\x80\x80") + dbl(5) + string(100, '\xfa') + "\xfd" + dbl(5);
  const string rows = row(1, cell(text_formula) + cell(deep));
  const Package p = convert(kelvaro::sheetods::PROGRAM, sheet({rows}, true), ODS);
  ASSERT_TRUE(p.ok);
  const string& content = p.entries.at("content.xml");
  EXPECT_NE(content.find("table:formula=\"of:=&quot;a&quot;&quot;b&quot;\""), string::npos) << content;
  EXPECT_NE(content.find(">a&quot;b<"), string::npos);
  EXPECT_NE(p.run.run.screen.find("not translated (nested too deep)"), string::npos);
  EXPECT_NE(content.find("office:value=\"5\""), string::npos);
}

TEST(Sheetods, ASheetCutShortGivesTheRowsRead) {
  string s = sheet({row(1, cell("\x02" "First")), row(2, cell("\x02" "Second") + cell("\x02" "Lost"))});
  s.resize(s.size() - 6);  // into the third cell
  const Package p = convert(kelvaro::sheetods::PROGRAM, s, ODS);
  ASSERT_TRUE(p.ok);
  EXPECT_NE(p.entries.at("content.xml").find(">First<"), string::npos);
  EXPECT_NE(p.entries.at("content.xml").find(">Second<"), string::npos);
  EXPECT_EQ(p.entries.at("content.xml").find(">Lo"), string::npos);
  EXPECT_NE(p.run.msgs.find("Input file ended early"), string::npos);
}

TEST(Sheetods, AFileShorterThanItsHeaderIsRefusedBeforeAnythingIsWritten) {
  const tk::Conversion c = tk::convert(kelvaro::sheetods::PROGRAM, string(299, '\x09'));
  EXPECT_NE(c.msgs.find("E-O-F encountered prior to end of $012C byte header."), string::npos) << c.msgs;
  EXPECT_EQ(c.out, "");
}

// ---- Data base ---------------------------------------------------------------------------------

// A data base of the given categories (name, width) and records, each a
// list of entries (raw bytes; empty: a skipped category).
string data_base(const std::vector<std::pair<string, int>>& cats, const std::vector<std::vector<string>>& recs) {
  const std::size_t n = cats.size();
  string h(357 + 22 * n, '\0');
  const std::size_t size = h.size() - 2;
  h[0] = static_cast<char>(size & 0xFF);
  h[1] = static_cast<char>(size >> 8);
  h[35] = static_cast<char>(n);
  h[36] = static_cast<char>(recs.size());
  for (std::size_t i = 0; i < n; ++i) {
    h[42 + i] = static_cast<char>(cats[i].second);
    h[357 + 22 * i] = static_cast<char>(cats[i].first.size());
    h.replace(358 + 22 * i, cats[i].first.size(), cats[i].first);
  }
  string s = h + string("\x01\x00\xff", 3);
  for (const auto& r : recs) {
    string body;
    for (const string& e : r) body += e.empty() ? string("\x81") : string(1, static_cast<char>(e.size())) + e;
    body += "\xff";
    s += string{static_cast<char>(body.size() & 0xFF), static_cast<char>(body.size() >> 8)} + body;
  }
  return s + "\xff\xff";
}

TEST(Baseods, TypedColumnsUnderAFrozenHeaderRow) {
  const string db = data_base(
      {{"Name", 20}, {"Born", 9}, {"At", 6}, {"Count", 7}, {"Zip", 6}, {"Odd date", 9}},
      {{"Ada & Co", "\xc0" "15L10", "\xd4" "J05", "12.5", "02134", "\xc0" "57L 0"},
       {"Bob", "\xc0" "89A 5", "\xd4" "X59", "-3", "10001", "\xc0" "89A 5"},
       {"Cy", "", "", "", "", ""}});
  const Package p = convert(kelvaro::baseods::PROGRAM, db, ODS);
  ASSERT_TRUE(p.ok);
  const string& content = p.entries.at("content.xml");
  struct Want {
    const char* kind;
    string needle;
  };
  const std::vector<Want> wants{
      {"category name", ">Odd date<"},
      {"text", ">Ada &amp; Co<"},
      {"date", "office:date-value=\"1915-12-10\""},
      {"date, a blank day", "office:date-value=\"1989-01-05\""},
      {"time", "office:time-value=\"PT23H59M00S\""},
      {"number", "office:value=\"12.5\""},
      {"negative number", "office:value=\"-3\""},
      {"leading zero stays text", ">02134<"},
      {"no day of the calendar: text", ">12/00/57<"},
      {"a date among text: MM/DD/YY", ">01/05/89<"},
      {"width from the layout", "style:column-width=\"2.0000in\""},
  };
  for (const Want& w : wants) EXPECT_NE(content.find(w.needle), string::npos) << w.kind << ": " << w.needle;
  EXPECT_EQ(content.find("office:value=\"2134\""), string::npos);
  const string& settings = p.entries.at("settings.xml");
  EXPECT_NE(settings.find("VerticalSplitPosition\" config:type=\"int\">1<"), string::npos);
  EXPECT_EQ(tk::xml_fault(settings), "");
}

TEST(Baseods, ARecordCutShortGivesTheSheetOfWhatWasReadAndFails) {
  string db = data_base({{"Name", 10}, {"Town", 10}}, {{"Ann", "Oslo"}, {"Ben", "Rome"}});
  db.resize(db.size() - 5);  // into Ben's town
  const Package p = convert(kelvaro::baseods::PROGRAM, db, ODS);
  ASSERT_TRUE(p.ok);
  EXPECT_NE(p.entries.at("content.xml").find(">Oslo<"), string::npos);
  EXPECT_NE(p.entries.at("content.xml").find(">Ben<"), string::npos);
  EXPECT_NE(p.run.msgs.find("E-O-F before all records read."), string::npos);
  EXPECT_NE(p.run.msgs.find("Conversion terminated (unsuccessful)."), string::npos);
}

}  // namespace

namespace {

// ---- kelvaro convert --to odt, ods, odf -------------------------------------------------------

TEST(ConvertToOdf, EachAppleWorksKindGoesToItsOpenDocumentAndTheRestAsBefore) {
  tk::Scratch s;
  tk::write_file(s.path("LETTER#1a0000"), tk::awp_header() + tk::awp_line("Dear reader,") + tk::awp_cmd(0xFF, 0xFF));
  tk::write_file(s.path("BUDGET#1b0000"), sheet({row(1, cell("\x02" "Rent") + cell(string("\xa2\x02") + dbl(310)))}));
  tk::write_file(s.path("PEOPLE#190000"), data_base({{"Name", 10}}, {{"Ann"}}));
  tk::write_file(s.path("NOTE#040000"), "text\r");
  const string kelvaro = (tk::bin_dir() / "kelvaro").string();
  struct Case {
    const char* to;
    std::vector<string> outputs;
  };
  const std::vector<Case> cases{
      {"odf", {"LETTER.odt", "BUDGET.ods", "PEOPLE.ods", "NOTE.txt"}},
      {"odt", {"LETTER.odt", "BUDGET.wk1", "PEOPLE.dbf", "NOTE.txt"}},
      {"ods", {"LETTER.wpd", "BUDGET.ods", "PEOPLE.ods", "NOTE.txt"}},
  };
  for (const Case& c : cases) {
    const string out = s.path(string("out-") + c.to);
    string said;
    EXPECT_EQ(tk::run_tool({kelvaro, "convert", "--to", c.to, "-o", out, s.path("LETTER#1a0000"),
                            s.path("BUDGET#1b0000"), s.path("PEOPLE#190000"), s.path("NOTE#040000")},
                           &said),
              0)
        << said;
    for (const string& o : c.outputs) {
      const auto path = tk::fs::path(out) / o;
      ASSERT_TRUE(tk::file_exists(path)) << c.to << ": " << o << "\n" << said;
      if (o.ends_with(".odt") || o.ends_with(".ods")) {
        string first;
        EXPECT_TRUE(tk::unzip_stored(tk::read_file(path), &first)) << o;
        EXPECT_EQ(first, "mimetype");
      }
    }
  }
  string said;
  EXPECT_EQ(tk::run_tool({kelvaro, "convert", "--to", "pdf", s.path("NOTE#040000")}, &said), 2);
  EXPECT_NE(said.find("odt, ods, odf"), string::npos) << said;
}

}  // namespace
