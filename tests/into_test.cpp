// DOCIN, CALCIN and CALCDB: today's documents and sheets into AppleWorks.
// The inputs are made here: a flat ODT written by hand, turned into ODT and
// DOCX by LibreOffice; a DOCX and an XLSX by python3-docx and openpyxl, the
// sheet recomputed into XLSX and ODS by LibreOffice. Tests that need a tool
// the machine lacks skip and say so. The results are read back with the
// tests' own record readers and with PLAINOUT.
#ifdef KELVARO_OFFICE

#include <gtest/gtest.h>
#include <librevenge-generators/librevenge-generators.h>
#include <librevenge-stream/librevenge-stream.h>
#include <libwpd/libwpd.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "framework/platform.hpp"
#include "office/into/awp_writer.hpp"
#include "office/into/calcin.hpp"
#include "office/into/docin.hpp"
#include "office/into/input.hpp"
#include "office/into/readers.hpp"
#include "office/into/recognise.hpp"
#include "office/into/sheet_model.hpp"
#include "office/into/xml.hpp"
#include "office/into/zip.hpp"
#include "office/baseods.hpp"
#include "office/sheetods.hpp"
#include "office/wordsodt.hpp"
#include "sheet/awsheet.hpp"
#include "sheet/sheetin.hpp"
#include "tests/awdump.hpp"
#include "tests/awpkit.hpp"
#include "tests/awprecords.hpp"
#include "tests/dbdump.hpp"
#include "tests/testkit.hpp"
#include "tests/zipkit.hpp"
#include "words/awp.hpp"
#include "words/plainout.hpp"
#include "words/wordsin.hpp"
#include "words/wordsout.hpp"


namespace kelvaro {
namespace {

namespace fs = std::filesystem;
namespace awp = words::awp;
namespace aw = sheet::aw;
using testkit::Scratch;
using testkit::stored_zip;

// ---- Tools, started without a shell -------------------------------------------

// Runs argv (looked up on the PATH) in `cwd`, its output to `out` (else
// nowhere); the exit code, or -1. Ten minutes at most, so a tool that hangs
// fails the test instead of the run.
int tool(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& out = "/dev/null") {
  testkit::Command c{argv, cwd};
  c.err = testkit::Command::Err::DISCARD;
  if (out != "/dev/null") c.out_file = out;
  c.seconds = 600;
  return testkit::exec(c).code;
}

bool have(const char* name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (testkit::file_exists(fs::path(dir) / name)) return true;
  return false;
}

// LibreOffice converting files into `to` under `dir`/lo, with a profile of
// its own so that parallel tests do not share one.
bool soffice(const Scratch& s, const std::string& to, const std::vector<std::string>& files) {
  std::vector<std::string> argv{"soffice", "-env:UserInstallation=" + testkit::file_url(s.path("profile")), "--headless",
                                "--convert-to", to, "--outdir", s.path("lo")};
  argv.insert(argv.end(), files.begin(), files.end());
  return tool(argv, s.dir()) == 0;
}

const char* PYTHON = "/usr/bin/python3";

bool have_python_modules() {
  return testkit::file_exists(PYTHON) && tool({PYTHON, "-c", "import docx, openpyxl"}, fs::current_path()) == 0;
}

// What LibreOffice's ODT holds, counted by Python's own XML reader: words,
// paragraphs, bold and underlined spans, aligned paragraphs, distinct tab
// stops. One line per file: its path, then names and counts.
const char* ODT_CENSUS = R"PY(import sys, zipfile, re
import xml.etree.ElementTree as ET
NS = {'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0',
      'style': 'urn:oasis:names:tc:opendocument:xmlns:style:1.0',
      'fo': 'urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0',
      'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0'}
def q(p, n): return '{%s}%s' % (NS[p], n)
for path in sys.argv[1:]:
    z = zipfile.ZipFile(path)
    root = ET.fromstring(z.read('content.xml'))
    styles = {}
    for st in root.iter(q('style', 'style')):
        props = {}
        for child in st:
            props.update({k.split('}')[1]: v for k, v in child.attrib.items()})
            for ts in child.iter(q('style', 'tab-stop')): props.setdefault('tabs', []).append(ts.get(q('style', 'position')))
        styles[st.get(q('style', 'name'))] = props
    body = root.find('.//' + q('office', 'text'))
    c = dict(words=0, paragraphs=0, bold=0, underline=0, centred=0, right=0, justified=0, stops=0)
    stops = set()
    for p in body.iter():
        if p.tag in (q('text', 'p'), q('text', 'h')):
            c['paragraphs'] += 1
            s = styles.get(p.get(q('text', 'style-name')), {})
            a = s.get('text-align')
            c['centred'] += a == 'center'; c['right'] += a in ('end', 'right'); c['justified'] += a == 'justify'
            stops.update((s.get('margin-left', '0in'), t) for t in s.get('tabs', []))
        if p.tag == q('text', 'span'):
            s = styles.get(p.get(q('text', 'style-name')), {})
            c['bold'] += s.get('font-weight') == 'bold'
            c['underline'] += s.get('text-underline-style', 'none') != 'none'
    c['stops'] = len(stops)
    text = ' '.join(body.itertext())
    c['words'] = len(re.findall(r'[A-Za-z0-9]+', text))
    print(path, ' '.join('%s %d' % kv for kv in c.items()))
)PY";

struct LoCensus {
  std::map<std::string, std::size_t> n;
};

// The census of each ODT (paths relative to `dir`), or none without Python.
std::map<std::string, LoCensus> lo_census(const Scratch& s, const std::vector<std::string>& odts) {
  std::map<std::string, LoCensus> out;
  if (!testkit::file_exists(PYTHON)) return out;
  testkit::write_file(s.path("census.py"), ODT_CENSUS);
  std::vector<std::string> argv{PYTHON, "census.py"};
  argv.insert(argv.end(), odts.begin(), odts.end());
  if (tool(argv, s.dir(), s.path("census.txt")) != 0) return out;
  std::istringstream lines(testkit::read_file(s.dir() / "census.txt"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string path, name;
    w >> path;
    LoCensus c;
    for (std::size_t v = 0; w >> name >> v;) c.n[name] = v;
    out[path] = c;
  }
  return out;
}

std::string lo_line(const char* what, const LoCensus& c) {
  std::ostringstream o;
  o << what << ":";
  for (const char* k : {"words", "paragraphs", "bold", "underline", "centred", "right", "justified", "stops"})
    o << " " << k << " " << (c.n.count(k) ? c.n.at(k) : 0);
  return o.str();
}

std::span<const std::uint8_t> as_bytes(const std::string& s);

// ---- Reading results -------------------------------------------------------------

std::string plain_text(const std::string& awp_file) {
  return testkit::convert(plainout::PROGRAM, awp_file).out;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> w;
  std::string cur;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      cur += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!cur.empty()) {
      w.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) w.push_back(cur);
  return w;
}

// Where two word lists part, with a few words of each from there; empty
// when they are equal.
std::string first_difference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  if (at == got.size() && at == want.size()) return "";
  const auto some = [at](const std::vector<std::string>& w) {
    std::string o;
    for (std::size_t k = at; k < w.size() && k < at + 8; ++k) o += w[k] + " ";
    return o;
  };
  return "word " + std::to_string(at) + ": got [" + some(got) + "] want [" + some(want) + "]";
}

// What an AppleWorks document holds, counted from its records.
struct Census {
  std::size_t words = 0, paragraphs = 0, bold = 0, underline = 0, super = 0, sub = 0;
  std::size_t centred = 0, right = 0, justified = 0, stops = 0, pages = 0, headers = 0, footers = 0;
  std::size_t page_numbers = 0;
};

Census census(const std::string& f) {
  Census c;
  const testkit::AwpRecords r = testkit::awp_records(f);
  for (const testkit::AwpRecord& rec : r.records) {
    if (rec.command) {
      c.paragraphs += rec.code == awp::CMD_CR;
      c.centred += rec.code == awp::CMD_CENTRED;
      c.right += rec.code == awp::CMD_RIGHT_ALIGNED;
      c.justified += rec.code == awp::CMD_JUSTIFIED;
      c.pages += rec.code == awp::CMD_NEW_PAGE;
      c.headers += rec.code == awp::CMD_HEADER;
      c.footers += rec.code == awp::CMD_FOOTER;
      continue;
    }
    c.paragraphs += rec.cr;
    for (const char ch : rec.text) {
      c.bold += ch == awp::SC_BOLD_BEGIN;
      c.underline += ch == awp::SC_UNDERLINE_BEGIN;
      c.super += ch == awp::SC_SUPER_BEGIN;
      c.sub += ch == awp::SC_SUB_BEGIN;
      c.page_numbers += ch == awp::SC_PAGE_NUMBER;
    }
  }
  for (std::size_t i = 0; i < awp::RULER_WRITTEN && awp::HDR_RULER + i < f.size(); ++i)
    c.stops += awp::is_ruler_stop(static_cast<std::uint8_t>(f[awp::HDR_RULER + i]));
  c.words = words_of(plain_text(f)).size();
  return c;
}

std::string census_line(const char* what, const Census& c) {
  std::ostringstream o;
  o << what << ": words " << c.words << ", paragraphs " << c.paragraphs << ", bold " << c.bold << ", underline "
    << c.underline << ", super " << c.super << ", sub " << c.sub << ", centred " << c.centred << ", right " << c.right
    << ", justified " << c.justified << ", stops " << c.stops << ", page breaks " << c.pages << ", headers "
    << c.headers << ", footers " << c.footers;
  return o.str();
}

// The text records of a document, with the command records before each.
std::string text_lines(const std::string& f) {
  std::string out;
  for (const testkit::AwpRecord& rec : testkit::awp_records(f).records) {
    if (rec.command) out += "<" + std::to_string(rec.code) + ":" + std::to_string(rec.param) + ">";
    else out += rec.text + (rec.cr ? "|\n" : "\n");
  }
  return out;
}

// The command that last stood before the line holding `text`, of those in `codes`.
int command_before(const std::string& f, const std::string& text, std::initializer_list<int> codes) {
  int last = -1;
  for (const testkit::AwpRecord& rec : testkit::awp_records(f).records) {
    if (rec.command && std::find(codes.begin(), codes.end(), rec.code) != codes.end()) last = rec.code;
    if (!rec.command && rec.text.find(text) != std::string::npos) return last;
  }
  return -2;
}

int param_before(const std::string& f, const std::string& text, int code) {
  int last = -1;
  for (const testkit::AwpRecord& rec : testkit::awp_records(f).records) {
    if (rec.command && rec.code == code) last = rec.param;
    if (!rec.command && rec.text.find(text) != std::string::npos) return last;
  }
  return -2;
}

// ---- The document every reader is held to -----------------------------------------

const char* FEATURES_FODT = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="8.5in" fo:page-height="11in"
  fo:margin-left="1.5in" fo:margin-right="1in" fo:margin-top="1in" fo:margin-bottom="1in"/></style:page-layout>
 <style:style style:name="C" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/></style:style>
 <style:style style:name="R" style:family="paragraph"><style:paragraph-properties fo:text-align="end"/></style:style>
 <style:style style:name="J" style:family="paragraph"><style:paragraph-properties fo:text-align="justify"/></style:style>
 <style:style style:name="H" style:family="paragraph"><style:paragraph-properties fo:margin-left="1in" fo:text-indent="-0.5in"/></style:style>
 <style:style style:name="D" style:family="paragraph"><style:paragraph-properties fo:line-height="200%"/></style:style>
 <style:style style:name="T" style:family="paragraph"><style:paragraph-properties><style:tab-stops>
  <style:tab-stop style:position="1.5in"/><style:tab-stop style:position="3in"/></style:tab-stops></style:paragraph-properties></style:style>
 <style:style style:name="B" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
 <style:style style:name="b" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="u" style:family="text"><style:text-properties style:text-underline-style="solid"
  style:text-underline-width="auto" style:text-underline-color="font-color"/></style:style>
 <style:style style:name="sup" style:family="text"><style:text-properties style:text-position="super 58%"/></style:style>
 <style:style style:name="sub" style:family="text"><style:text-properties style:text-position="sub 58%"/></style:style>
 <text:list-style style:name="L1"><text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."/></text:list-style>
 <text:list-style style:name="L2"><text:list-level-style-bullet text:level="1" text:bullet-char="*"/></text:list-style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
 <style:header><text:p>Report page <text:page-number text:select-page="current">1</text:page-number></text:p></style:header>
 <style:footer><text:p>Footer words</text:p></style:footer></style:master-page></office:master-styles>
<office:body><office:text>
<text:p text:style-name="C">Centred title</text:p>
<text:p>Plain <text:span text:style-name="b">bold words</text:span> and <text:span text:style-name="u">underlined words</text:span>, mc<text:span text:style-name="sup">2</text:span> and H<text:span text:style-name="sub">2</text:span>O.</text:p>
<text:p text:style-name="R">Flush right</text:p>
<text:p text:style-name="J">Justified text that runs on for long enough to fill more than one line of the page, so that justification shows.</text:p>
<text:p text:style-name="H">Hanging indent paragraph whose later lines stand further in than its first one does, as a list of terms would have it.</text:p>
<text:p text:style-name="D">Double spaced.</text:p>
<text:p text:style-name="T">Name<text:tab/>Town<text:tab/>Phone</text:p>
<text:p>Note here<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>The footnote text.</text:p></text:note-body></text:note> ends.</text:p>
<table:table table:name="T1"><table:table-column table:number-columns-repeated="2"/><table:table-row>
 <table:table-cell office:value-type="string"><text:p>Cell A</text:p></table:table-cell>
 <table:table-cell office:value-type="string"><text:p>Cell B</text:p></table:table-cell></table:table-row></table:table>
<text:list text:style-name="L1"><text:list-item><text:p>First item</text:p></text:list-item><text:list-item><text:p>Second item</text:p></text:list-item></text:list>
<text:list text:style-name="L2"><text:list-item><text:p>Dotted item</text:p></text:list-item></text:list>
<text:p text:style-name="B">After the break.</text:p>
</office:text></office:body></office:document>
)";

// What DOCIN must make of it, whichever package carries it.
void expect_features(const std::string& f, const std::string& what) {
  SCOPED_TRACE(what);
  const testkit::AwpRecords r = testkit::awp_records(f);
  ASSERT_TRUE(r.ended) << r.fault;
  EXPECT_EQ(r.fault, "");
  const std::string lines = text_lines(f);
  const std::string text = plain_text(f);
  for (const char* words : {"Centred title", "Flush right", "Double spaced.", "Cell A", "Cell B", "After the break.",
                            "Footer words", "Report page", "[The footnote text.]"})
    EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
  // Styles as AppleWorks codes around the words they mark.
  EXPECT_NE(lines.find("\x01" "bold words\x02"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\x07" "underlined words\x08"), std::string::npos) << lines;
  EXPECT_NE(lines.find("mc\x03" "2\x04"), std::string::npos) << lines;
  EXPECT_NE(lines.find("H\x05" "2\x06"), std::string::npos) << lines;
  // Alignments.
  const std::initializer_list<int> aligns{awp::CMD_CENTRED, awp::CMD_RIGHT_ALIGNED, awp::CMD_JUSTIFIED,
                                          awp::CMD_UNJUSTIFIED};
  EXPECT_EQ(command_before(f, "Centred title", aligns), awp::CMD_CENTRED);
  EXPECT_EQ(command_before(f, "Flush right", aligns), awp::CMD_RIGHT_ALIGNED);
  EXPECT_EQ(command_before(f, "Justified text", aligns), awp::CMD_JUSTIFIED);
  EXPECT_EQ(command_before(f, "Double spaced", aligns), awp::CMD_UNJUSTIFIED);
  // Margins: the page's 1.5 inches, the hanging paragraph 1 inch further
  // in with its first line half an inch out.
  EXPECT_EQ(param_before(f, "Centred title", awp::CMD_LEFT_MARGIN), 15);
  EXPECT_EQ(param_before(f, "Centred title", awp::CMD_RIGHT_MARGIN), 10);
  EXPECT_EQ(param_before(f, "Hanging indent", awp::CMD_LEFT_MARGIN), 20);
  EXPECT_EQ(param_before(f, "Hanging indent", awp::CMD_INDENT), 5);
  EXPECT_EQ(param_before(f, "Double spaced", awp::CMD_LEFT_MARGIN), 15);
  EXPECT_EQ(command_before(f, "Double spaced", {awp::CMD_SINGLE, awp::CMD_DOUBLE}), awp::CMD_DOUBLE);
  EXPECT_EQ(command_before(f, "Name", {awp::CMD_SINGLE, awp::CMD_DOUBLE}), awp::CMD_SINGLE);
  // The ruler's stops at 1.5 and 3 inches from the margin: columns 30 and
  // 45 from the paper's edge, counted from the smallest margin (15).
  const int min_margin = static_cast<std::uint8_t>(f[awp::HDR_MIN_MARGIN]);
  EXPECT_EQ(min_margin, 15);
  EXPECT_EQ(static_cast<std::uint8_t>(f[awp::HDR_RULER + 30 - min_margin]), awp::RULER_STOP);
  EXPECT_EQ(static_cast<std::uint8_t>(f[awp::HDR_RULER + 45 - min_margin]), awp::RULER_STOP);
  // A tab moves to the stop: "Town" starts 15 columns after "Name" did.
  const std::size_t name = lines.find("Name"), town = lines.find("Town");
  ASSERT_NE(name, std::string::npos);
  ASSERT_NE(town, std::string::npos);
  EXPECT_EQ(town - name, 15u) << lines;
  // The page break before its paragraph; the header with its page number.
  EXPECT_EQ(command_before(f, "After the break", {awp::CMD_NEW_PAGE}), awp::CMD_NEW_PAGE);
  EXPECT_EQ(command_before(f, "Report page", {awp::CMD_HEADER, awp::CMD_FOOTER}), awp::CMD_HEADER);
  EXPECT_EQ(command_before(f, "Footer words", {awp::CMD_HEADER, awp::CMD_FOOTER}), awp::CMD_FOOTER);
  EXPECT_NE(lines.find("Report page \x09"), std::string::npos) << lines;
  // Lists: their numbers and bullets.
  EXPECT_NE(lines.find("1. First item|"), std::string::npos) << lines;
  EXPECT_NE(lines.find("2. Second item|"), std::string::npos) << lines;
  EXPECT_NE(lines.find("* Dotted item|"), std::string::npos) << lines;
  // The table's row: its cells apart by a tab.
  EXPECT_NE(lines.find("Cell A "), std::string::npos) << lines;
}

TEST(DocIn, EveryKindOfFormattingFromOdtAndDocx) {
  if (!have("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  Scratch s;
  testkit::write_file(s.path("features.fodt"), FEATURES_FODT);
  ASSERT_TRUE(soffice(s, "odt", {"features.fodt"}));
  ASSERT_TRUE(soffice(s, "docx", {"features.fodt"}));
  const auto lo = lo_census(s, {"lo/features.odt"});
  if (lo.count("lo/features.odt")) std::printf("%s\n", lo_line("features, LibreOffice's ODT", lo.at("lo/features.odt")).c_str());
  for (const char* name : {"features.odt", "features.docx"}) {
    const std::string in = testkit::read_file(s.dir() / "lo" / name);
    ASSERT_FALSE(in.empty()) << name;
    const testkit::Conversion c = testkit::convert(docin::PROGRAM, in, true);
    ASSERT_EQ(c.msgs, "") << c.run.screen;
    expect_features(c.out, name);
    std::printf("%s\n", census_line(name, census(c.out)).c_str());
    // Each loss is told once.
    EXPECT_NE(c.run.screen.find("Tables written as one tab-separated line per row."), std::string::npos);
    EXPECT_NE(c.run.screen.find("Footnotes and endnotes written as bracketed text"), std::string::npos);
  }
}

// ---- python3-docx and openpyxl -----------------------------------------------------

const char* MAKE_INPUTS = R"PY(import sys, datetime
import docx, openpyxl
from docx.shared import Inches
from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_BREAK
d = docx.Document()
sec = d.sections[0]
sec.left_margin = Inches(1.5)
sec.right_margin = Inches(1)
sec.header.paragraphs[0].text = "Python header"
p = d.add_paragraph()
p.add_run("Plain ")
r = p.add_run("bold"); r.bold = True
p.add_run(" and ")
r = p.add_run("under"); r.underline = True
p.add_run(" x")
r = p.add_run("2"); r.font.superscript = True
p.add_run(" y")
r = p.add_run("3"); r.font.subscript = True
p = d.add_paragraph("Centred"); p.alignment = WD_ALIGN_PARAGRAPH.CENTER
p = d.add_paragraph("Right"); p.alignment = WD_ALIGN_PARAGRAPH.RIGHT
p = d.add_paragraph("Justified"); p.alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
p = d.add_paragraph("Indented")
p.paragraph_format.left_indent = Inches(1)
p.paragraph_format.first_line_indent = Inches(-0.5)
p = d.add_paragraph("A\tB")
p.paragraph_format.tab_stops.add_tab_stop(Inches(2))
p = d.add_paragraph("Before")
p.add_run().add_break(WD_BREAK.PAGE)
p.add_run("After")
t = d.add_table(rows=1, cols=2)
t.cell(0, 0).text = "Left cell"
t.cell(0, 1).text = "Right cell"
d.save(sys.argv[1])
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Budget"
ws["A1"] = "Name"; ws["B1"] = "Amount"; ws["C1"] = "Date"; ws["D1"] = "Share"
rows = [("Ann", 12.5, datetime.date(1989, 4, 1), 0.25), ("Bob", 7.25, datetime.date(1990, 12, 31), 0.5)]
for i, (n, a, dt, s) in enumerate(rows, start=2):
    ws.cell(i, 1, n)
    ws.cell(i, 2, a).number_format = "0.00"
    ws.cell(i, 3, dt).number_format = "mm/dd/yy"
    ws.cell(i, 4, s).number_format = "0%"
ws["A4"] = "Sum"; ws["B4"] = "=SUM(B2:B3)"
ws["A5"] = "Mixed"; ws["B5"] = "=B2+B3*2"
ws["A6"] = "Grouped"; ws["B6"] = "=(B2+B3)*2"
ws["A7"] = "Test"; ws["B7"] = "=IF(B2>10,1,0)"
ws["A8"] = "Power"; ws["B8"] = "=2^3-B3/4"
ws["A9"] = "Lookup"; ws["B9"] = "=VLOOKUP(\"Bob\",A2:B3,2,0)"
ws["A10"] = "Text"; ws["B10"] = "=A2&\"!\""
ws.column_dimensions["A"].width = 20
wb.create_sheet("Second")["A1"] = "dropped"
wb.save(sys.argv[2])
)PY";

struct Made {
  Scratch s;
  bool ok = false;
};

// The python inputs, and the sheet recomputed by LibreOffice into XLSX and ODS.
const Made& python_inputs() {
  static Made made;
  static const bool done = [] {
    if (!have_python_modules() || !have("soffice")) return true;
    testkit::write_file(made.s.path("make.py"), MAKE_INPUTS);
    fs::create_directories(made.s.dir() / "py");
    if (tool({PYTHON, "make.py", "py/made.docx", "py/made.xlsx"}, made.s.dir()) != 0) return true;
    made.ok = soffice(made.s, "ods", {"py/made.xlsx"}) && soffice(made.s, "xlsx", {"py/made.xlsx"});
    return true;
  }();
  (void)done;
  return made;
}

TEST(DocIn, PythonDocxKeepsItsFormatting) {
  const Made& m = python_inputs();
  if (!m.ok) GTEST_SKIP() << "python3-docx, python3-openpyxl or LibreOffice is missing";
  const testkit::Conversion c = testkit::convert(docin::PROGRAM, testkit::read_file(m.s.dir() / "py/made.docx"));
  ASSERT_EQ(c.msgs, "");
  const std::string lines = text_lines(c.out);
  EXPECT_NE(lines.find("Plain \x01" "bold\x02 and \x07under\x08 x\x03" "2\x04 y\x05" "3\x06"), std::string::npos) << lines;
  const std::initializer_list<int> aligns{awp::CMD_CENTRED, awp::CMD_RIGHT_ALIGNED, awp::CMD_JUSTIFIED,
                                          awp::CMD_UNJUSTIFIED};
  EXPECT_EQ(command_before(c.out, "Centred", aligns), awp::CMD_CENTRED);
  EXPECT_EQ(command_before(c.out, "Right", aligns), awp::CMD_RIGHT_ALIGNED);
  EXPECT_EQ(command_before(c.out, "Justified", aligns), awp::CMD_JUSTIFIED);
  // The section's margins: 1.5 inches left, 1 inch right.
  EXPECT_EQ(param_before(c.out, "Centred", awp::CMD_LEFT_MARGIN), 15);
  EXPECT_EQ(param_before(c.out, "Centred", awp::CMD_RIGHT_MARGIN), 10);
  EXPECT_EQ(param_before(c.out, "Indented", awp::CMD_LEFT_MARGIN), 20);
  EXPECT_EQ(param_before(c.out, "Indented", awp::CMD_INDENT), 5);
  EXPECT_EQ(command_before(c.out, "After", {awp::CMD_NEW_PAGE}), awp::CMD_NEW_PAGE);
  EXPECT_EQ(command_before(c.out, "Python header", {awp::CMD_HEADER}), awp::CMD_HEADER);
  const std::size_t a = lines.find("A "), b = lines.find("B|");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_EQ(b - a, 20u) << lines;  // the stop 2 inches from the margin
  EXPECT_NE(lines.find("Left cell "), std::string::npos);
}

// ---- Sheets --------------------------------------------------------------------------

// The content of every cell entry of an AppleWorks spreadsheet (flag byte
// first), by (row, column), 1-based.
std::map<std::pair<unsigned, unsigned>, std::string> cell_entries(const std::string& f) {
  std::map<std::pair<unsigned, unsigned>, std::string> out;
  std::size_t pos = aw::HDR_SIZE;
  while (pos + 2 <= f.size()) {
    const unsigned len = testkit::word_at(f, pos);
    if (len == aw::END_MARKER) break;
    const unsigned row = testkit::word_at(f, pos + 2);
    std::size_t at = pos + aw::ROW_HEAD, end = pos + 2 + len;
    unsigned col = 0;
    while (at < end && testkit::byte_at(f, at) != aw::END_OF_ROW) {
      const unsigned b = testkit::byte_at(f, at);
      if (b > aw::SKIP_BASE) {
        col += b - aw::SKIP_BASE;
        ++at;
        continue;
      }
      ++col;
      const std::string c = f.substr(at + 1, b);
      out[{row, col}] = c;
      at += 1 + b;
    }
    pos = end;
  }
  return out;
}

// The tokens of each formula cell.
std::map<std::pair<unsigned, unsigned>, std::string> formula_cells(const std::string& f) {
  std::map<std::pair<unsigned, unsigned>, std::string> out;
  for (const auto& [at, c] : cell_entries(f))
    if (!c.empty() && (c[0] & 0xA0) == 0x80) out[at] = c.substr(aw::VAL_TOKENS);
  return out;
}

// AppleWorks's own reading of a formula: left to right, brackets grouping.
class Eval {
 public:
  Eval(const testkit::AwDump& d, unsigned row, unsigned col, const std::string& t) : t_(t), row_(row), col_(col) {
    for (const testkit::AwCell& c : d.cells) values_[{c.row, c.col}] = c.value;
  }
  double run() {
    const double v = expr();
    ok_ = ok_ && at_ == t_.size();
    return v;
  }
  bool ok() const { return ok_; }

 private:
  std::uint8_t peek() const { return at_ < t_.size() ? static_cast<std::uint8_t>(t_[at_]) : 0; }
  std::pair<unsigned, unsigned> ref() {
    const auto dc = static_cast<std::int8_t>(t_[at_]);
    const auto dr = static_cast<std::int16_t>(static_cast<std::uint8_t>(t_[at_ + 1]) | static_cast<std::uint8_t>(t_[at_ + 2]) << 8);
    at_ += 3;
    return {row_ + dr, col_ + dc};
  }
  std::vector<double> arg() {
    if (peek() == aw::TOK_REF) {
      const std::size_t mark = at_;
      ++at_;
      const auto a = ref();
      if (peek() == aw::TOK_RANGE) {
        ++at_;
        ++at_;
        const auto b = ref();
        std::vector<double> v;
        for (unsigned r = a.first; r <= b.first; ++r)
          for (unsigned c = a.second; c <= b.second; ++c) v.push_back(values_[{r, c}]);
        return v;
      }
      at_ = mark;
    }
    return {expr()};
  }
  double operand() {
    const std::uint8_t t = peek();
    ++at_;
    if (t == aw::TOK_CONST) {
      const double v = aw::get_double(std::span(reinterpret_cast<const std::uint8_t*>(t_.data()), t_.size()), at_);
      at_ += 8;
      return v;
    }
    if (t == aw::TOK_REF) return values_[ref()];
    if (t == aw::TOK_OPEN) {
      const double v = expr();
      if (peek() != aw::TOK_CLOSE) ok_ = false;
      ++at_;
      return v;
    }
    if (t == aw::TOK_NEG) return -operand();
    if (aw::is_function(t)) {
      if (peek() != aw::TOK_OPEN) ok_ = false;
      ++at_;
      std::vector<std::vector<double>> args;
      for (;;) {
        args.push_back(arg());
        if (peek() == aw::TOK_SEP) {
          ++at_;
          continue;
        }
        break;
      }
      if (peek() != aw::TOK_CLOSE) ok_ = false;
      ++at_;
      if (t == aw::TOK_SUM) {
        double s = 0;
        for (const auto& a : args)
          for (double v : a) s += v;
        return s;
      }
      if (t == aw::TOK_IF && args.size() == 3) return args[0][0] != 0 ? args[1][0] : args[2][0];
    }
    ok_ = false;
    return 0;
  }
  double expr() {
    double v = operand();
    while (ok_ && at_ < t_.size() && aw::is_operator(peek()) && !aw::is_unary(peek())) {
      const std::uint8_t op = peek();
      ++at_;
      const double w = operand();
      switch (op) {
        case aw::TOK_ADD: v += w; break;
        case aw::TOK_SUB: v -= w; break;
        case aw::TOK_MUL: v *= w; break;
        case aw::TOK_DIV: v /= w; break;
        case aw::TOK_POW: v = std::pow(v, w); break;
        case aw::TOK_GT: v = v > w; break;
        case aw::TOK_LT: v = v < w; break;
        case aw::TOK_EQ: v = v == w; break;
        default: ok_ = false;
      }
    }
    return v;
  }
  const std::string& t_;
  std::size_t at_ = 0;
  unsigned row_, col_;
  std::map<std::pair<unsigned, unsigned>, double> values_;
  bool ok_ = true;
};

const testkit::AwCell* cell_at(const testkit::AwDump& d, unsigned row, unsigned col) {
  for (const testkit::AwCell& c : d.cells)
    if (c.row == row && c.col == col) return &c;
  return nullptr;
}

TEST(CalcIn, XlsxAndOdsValuesFormatsAndFormulas) {
  const Made& m = python_inputs();
  if (!m.ok) GTEST_SKIP() << "python3-docx, python3-openpyxl or LibreOffice is missing";
  for (const char* name : {"lo/made.xlsx", "lo/made.ods"}) {
    SCOPED_TRACE(name);
    const testkit::Conversion c = testkit::convert(calcin::PROGRAM, testkit::read_file(m.s.dir() / name), true);
    ASSERT_EQ(c.msgs, "") << c.run.screen;
    const testkit::AwDump d = testkit::aw_dump(c.out);
    ASSERT_TRUE(d.complete);
    struct Want {
      unsigned row, col;
      double value;
      bool formula;  // AppleWorks holds it
    };
    // Dates stay their day numbers (1989-04-01 is day 32599 of 1900's count).
    const Want wants[] = {{2, 2, 12.5, false}, {3, 2, 7.25, false}, {2, 3, 32599, false}, {3, 3, 33238, false},
                          {2, 4, 0.25, false}, {4, 2, 19.75, true},  {5, 2, 27, true},      {6, 2, 39.5, true},
                          {7, 2, 1, true},     {8, 2, 6.1875, true}, {9, 2, 7.25, false}};
    const auto formulas = formula_cells(c.out);
    for (const Want& w : wants) {
      SCOPED_TRACE(std::to_string(w.row) + "," + std::to_string(w.col));
      const testkit::AwCell* cell = cell_at(d, w.row, w.col);
      ASSERT_NE(cell, nullptr);
      EXPECT_DOUBLE_EQ(cell->value, w.value);
      const auto f = formulas.find({w.row, w.col});
      EXPECT_EQ(f != formulas.end() && !f->second.empty(), w.formula);
      if (f != formulas.end() && !f->second.empty()) {
        // The formula read as AppleWorks reads it gives the same value.
        Eval e(d, w.row, w.col, f->second);
        EXPECT_DOUBLE_EQ(e.run(), w.value);
        EXPECT_TRUE(e.ok());
      }
    }
    const testkit::AwCell* text = cell_at(d, 10, 2);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "Ann!");
    EXPECT_EQ(cell_at(d, 1, 1)->text, "Name");
    // Formats: two places fixed, percent.
    const auto entries = cell_entries(c.out);
    const std::string amount = entries.at({2, 2}), share = entries.at({2, 4});
    EXPECT_EQ(amount[0] & aw::FLAG_CODE, aw::FMT_FIXED);
    EXPECT_EQ(amount[aw::VAL_DECIMALS] & aw::DEC_PLACES, 2);
    EXPECT_EQ(share[0] & aw::FLAG_CODE, aw::FMT_PERCENT);
    EXPECT_NEAR(static_cast<std::uint8_t>(c.out[aw::HDR_WIDTHS]), 20, 1) << "column A's width";
    EXPECT_NEAR(static_cast<std::uint8_t>(c.out[aw::HDR_WIDTHS + 1]), 9, 1) << "column B's width, the usual";
    EXPECT_NE(c.run.screen.find("Sheets after the first dropped"), std::string::npos);
    EXPECT_NE(c.run.screen.find("Formulas AppleWorks cannot hold written as their last values."), std::string::npos);
  }
}

TEST(CalcDb, FirstRowNamesTheCategoriesAndDatesAreAppleWorksDates) {
  const Made& m = python_inputs();
  if (!m.ok) GTEST_SKIP() << "python3-docx, python3-openpyxl or LibreOffice is missing";
  for (const char* name : {"lo/made.xlsx", "lo/made.ods"}) {
    SCOPED_TRACE(name);
    const testkit::Conversion c = testkit::convert(calcdb::PROGRAM, testkit::read_file(m.s.dir() / name));
    ASSERT_EQ(c.msgs, "");
    const testkit::DbDump d = testkit::db_dump(c.out);
    ASSERT_TRUE(d.complete);
    ASSERT_EQ(d.n_cat, 4u);
    EXPECT_EQ(d.names, (std::vector<std::string>{"Name", "Amount", "Date", "Share"}));
    ASSERT_GE(d.records.size(), 2u);
    const auto& first = d.records[0].cats;
    ASSERT_TRUE(first[0] && first[2]);
    EXPECT_EQ(first[0]->bytes, "Ann");
    EXPECT_EQ(first[2]->kind, testkit::DbEntry::Kind::DATE);
    EXPECT_EQ(testkit::shown(*first[2]), "04/01/89");
    EXPECT_EQ(testkit::shown(*d.records[1].cats[2]), "12/31/90");
  }
}

// openpyxl stores formulas without the values they give: AppleWorks
// computes those it holds, and one it cannot hold is @NA, not a 0.
TEST(CalcIn, AFormulaWithoutItsValueThatAppleWorksCannotHoldIsNotAvailable) {
  const Made& m = python_inputs();
  if (!m.ok) GTEST_SKIP() << "python3-docx, python3-openpyxl or LibreOffice is missing";
  const testkit::Conversion c = testkit::convert(calcin::PROGRAM, testkit::read_file(m.s.dir() / "py/made.xlsx"));
  ASSERT_EQ(c.msgs, "");
  const auto formulas = formula_cells(c.out);
  const std::string vlookup = formulas.at({9, 2});
  ASSERT_EQ(vlookup.size(), 4u);
  EXPECT_EQ(static_cast<std::uint8_t>(vlookup[0]), aw::TOK_NA);
  EXPECT_EQ(static_cast<std::uint8_t>(cell_entries(c.out).at({9, 2})[aw::VAL_DECIMALS]), aw::DEC_NA_SUBSTITUTE);
  const testkit::AwDump d = testkit::aw_dump(c.out);
  Eval sum(d, 4, 2, formulas.at({4, 2}));
  EXPECT_DOUBLE_EQ(sum.run(), 19.75);
}

// Lotus: CALCIN through libwps beside SHEETIN, which reads WKS and WK1 itself.
TEST(CalcIn, LotusSamplesGiveSheetinsValues) {
  const auto dir = testkit::samples_dir("lotus");
  if (!dir) GTEST_SKIP() << "../shared/samples is absent";
  std::size_t values = 0, same = 0, na = 0;
  for (const fs::path& p : testkit::sample_files(*dir)) {
    SCOPED_TRACE(p.filename().string());
    const std::string in = testkit::read_file(p);
    const testkit::Conversion ours = testkit::convert(calcin::PROGRAM, in), theirs = testkit::convert(sheetin::PROGRAM, in);
    ASSERT_EQ(ours.msgs, "");
    const testkit::AwDump a = testkit::aw_dump(ours.out), b = testkit::aw_dump(theirs.out);
    ASSERT_TRUE(a.complete);
    std::map<std::pair<unsigned, unsigned>, const testkit::AwCell*> mine;
    for (const testkit::AwCell& c : a.cells) mine[{c.row, c.col}] = &c;
    for (const testkit::AwCell& c : b.cells) {
      if (c.kind != testkit::AwCell::Kind::CONSTANT && c.kind != testkit::AwCell::Kind::FORMULA) continue;
      ++values;
      const auto it = mine.find({c.row, c.col});
      ASSERT_NE(it, mine.end()) << testkit::describe(c);
      // libwps gives Lotus's @NA and @ERR markers, and the results of string
      // formulas (SHEETIN's @NA), as not-a-number.
      if (std::isnan(it->second->value) && (std::isinf(c.value) || c.kind == testkit::AwCell::Kind::FORMULA)) {
        ++na;
        continue;
      }
      EXPECT_EQ(it->second->value, c.value) << testkit::describe(c);
      same += it->second->value == c.value;
    }
  }
  std::printf("Lotus samples: %zu values, %zu equal, %zu @NA/@ERR as NaN\n", values, same, na);
  EXPECT_EQ(same + na, values);
}

// ---- WordPerfect -------------------------------------------------------------------

// The words libwpd finds, through librevenge's own plain-text generator.
std::vector<std::string> libwpd_words(const std::string& doc) {
  librevenge::RVNGString all_text;
  librevenge::RVNGTextTextGenerator g(all_text, false);
  librevenge::RVNGStringStream in(reinterpret_cast<const unsigned char*>(doc.data()), static_cast<unsigned>(doc.size()));
  if (libwpd::WPDocument::parse(&in, &g, nullptr) != libwpd::WPD_OK) return {};
  std::string all = all_text.cstr();
  // libwpd hands some apostrophes over as U+0313, which docin writes as one.
  for (std::size_t at; (at = all.find("\xCC\x93")) != std::string::npos;) all.replace(at, 2, "'");
  std::string folded;
  bool f = false;
  folded = office::ascii_of(all, f);
  return words_of(folded);
}

TEST(DocIn, WordPerfectSamplesKeepEveryWordLibwpdReads) {
  const auto dir = testkit::samples_dir("wordperfect");
  if (!dir) GTEST_SKIP() << "../shared/samples is absent";
  std::size_t wp5 = 0;
  for (const fs::path& p : testkit::sample_files(*dir)) {
    const std::string name = p.filename().string();
    SCOPED_TRACE(name);
    const std::string in = testkit::read_file(p);
    const testkit::Conversion c = testkit::convert(docin::PROGRAM, in);
    ASSERT_EQ(c.msgs, "");
    const std::vector<std::string> ours = words_of(plain_text(c.out)), libwpd = libwpd_words(in);
    EXPECT_EQ(ours, libwpd);
    if (name.rfind("WP5", 0) == 0) ++wp5;
    if (name.rfind("WP42", 0) == 0) {
      const Census mine = census(c.out), wordsin = census(testkit::convert(wordsin::PROGRAM, in).out);
      std::printf("%s\n  %s\n  %s\n", name.c_str(), census_line("docin  ", mine).c_str(),
                  census_line("wordsin", wordsin).c_str());
    } else {
      std::printf("%s\n  %s\n", name.c_str(), census_line("docin", census(c.out)).c_str());
    }
  }
  EXPECT_EQ(wp5, 2u);
  // The WordPerfect 5 samples as LibreOffice reads them (through libwpd
  // too), beside what docin makes of them.
  if (!have("soffice")) return;
  Scratch s;
  std::vector<std::string> names, odts;
  for (const fs::path& p : testkit::sample_files(*dir))
    if (p.filename().string().rfind("WP5", 0) == 0) {
      names.push_back(p.filename().string());
      testkit::write_file(s.dir() / names.back(), testkit::read_file(p));
      odts.push_back("lo/" + p.stem().string() + ".odt");
    }
  ASSERT_TRUE(soffice(s, "odt", names));
  const auto lo = lo_census(s, odts);
  for (std::size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    const Census ours = census(testkit::convert(docin::PROGRAM, testkit::read_file(s.dir() / names[k])).out);
    if (!lo.count(odts[k])) continue;
    const LoCensus& theirs = lo.at(odts[k]);
    std::printf("%s\n  %s\n  %s\n", names[k].c_str(), lo_line("LibreOffice", theirs).c_str(), census_line("docin      ", ours).c_str());
    EXPECT_EQ(ours.words, theirs.n.at("words"));
    EXPECT_EQ(ours.centred, theirs.n.at("centred"));
    EXPECT_EQ(ours.right, theirs.n.at("right"));
    EXPECT_EQ(ours.justified, theirs.n.at("justified"));
    EXPECT_EQ(ours.bold > 0, theirs.n.at("bold") > 0);
    EXPECT_EQ(ours.underline > 0, theirs.n.at("underline") > 0);
  }
}

// libwps takes the XYWrite documents among the DOS text samples: its text
// path, with every word of the file once XYWrite's commands (between the
// guillemets of code page 437, AEh and AFh) are left out.
TEST(DocIn, LibwpsReadsDosTextSamplesWordForWord) {
  const auto dir = testkit::samples_dir("dos-text");
  if (!dir) GTEST_SKIP() << "../shared/samples is absent";
  std::size_t taken = 0;
  for (const fs::path& p : testkit::sample_files(*dir)) {
    SCOPED_TRACE(p.filename().string());
    const std::string in = testkit::read_file(p);
    if (office::recognise_document(as_bytes(in)) != office::Source::WORKS) continue;
    ++taken;
    const testkit::Conversion c = testkit::convert(docin::PROGRAM, in);
    ASSERT_EQ(c.msgs, "");
    std::string plain;
    bool command = false;
    for (const char ch : in) {
      const auto b = static_cast<unsigned char>(ch);
      if (b == 0xAE) command = true;
      else if (b == 0xAF) command = false;
      else if (!command) plain += b < 0x80 ? ch : ' ';
    }
    const std::vector<std::string> want = words_of(plain), got = words_of(plain_text(c.out));
    EXPECT_EQ(first_difference(got, want), "");
  }
  std::printf("XYWrite documents among the DOS text samples: %zu\n", taken);
  EXPECT_GT(taken, 0u);
}

// ---- Round trips ---------------------------------------------------------------------

// AppleWorks -> WordPerfect (wordsout) -> ODT (LibreOffice) -> AppleWorks,
// and on from that ODT to DOCX (LibreOffice) -> AppleWorks: every word, bold
// and underline come back. Centred and flush-right lines do not reach the
// ODT: libwpd reads WordPerfect 4.2's centring as a plain line, and wordsout
// writes flush-right lines at the left margin; the census shows it.
TEST(DocIn, AppleWorksRoundTripsThroughOdtAndDocx) {
  const auto dir = testkit::samples_dir("appleworks-wp");
  if (!dir) GTEST_SKIP() << "../shared/samples is absent";
  if (!have("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  Scratch s;
  std::vector<std::string> names;
  std::map<std::string, std::string> original;
  int k = 0;
  for (const fs::path& p : testkit::sample_files(*dir)) {
    const std::string aw_file = testkit::read_file(p);
    const testkit::Conversion wp = testkit::convert(wordsout::PROGRAM, aw_file);
    if (!wp.msgs.empty()) continue;
    const std::string name = "s" + std::to_string(k++);
    testkit::write_file(s.path(name + ".wpd"), wp.out);
    names.push_back(name);
    original[name] = aw_file;
  }
  std::vector<std::string> wpds, odts;
  for (const std::string& n : names) wpds.push_back(n + ".wpd"), odts.push_back("lo/" + n + ".odt");
  ASSERT_TRUE(soffice(s, "odt", wpds));
  ASSERT_TRUE(soffice(s, "docx", odts));
  // The source as LibreOffice reads it: the text of each ODT.
  fs::create_directories(s.dir() / "txt");
  {
    std::vector<std::string> argv{"soffice", "-env:UserInstallation=" + testkit::file_url(s.path("profile")), "--headless",
                                  "--convert-to", "txt:Text (encoded):UTF8", "--outdir", s.path("txt")};
    argv.insert(argv.end(), odts.begin(), odts.end());
    ASSERT_EQ(tool(argv, s.dir()), 0);
  }
  const auto lo = lo_census(s, odts);
  LoCensus total_lo;
  for (const auto& [path, c] : lo)
    for (const auto& [k, v] : c.n) total_lo.n[k] += v;
  Census total_src, total_odt, total_docx;
  const auto add = [](Census& t, const Census& c) {
    t.words += c.words, t.paragraphs += c.paragraphs, t.bold += c.bold, t.underline += c.underline;
    t.centred += c.centred, t.right += c.right, t.justified += c.justified, t.stops += c.stops;
  };
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const Census src = census(original[n]);
    add(total_src, src);
    for (const char* ext : {".odt", ".docx"}) {
      const std::string in = testkit::read_file(s.dir() / "lo" / (n + ext));
      ASSERT_FALSE(in.empty()) << ext;
      const testkit::Conversion c = testkit::convert(docin::PROGRAM, in);
      ASSERT_EQ(c.msgs, "") << ext;
      bool folded = false;
      const std::string lo_text = office::ascii_of(testkit::read_file(s.dir() / "txt" / (n + ".txt")), folded);
      EXPECT_EQ(words_of(plain_text(c.out)), words_of(lo_text)) << ext;
      const Census got = census(c.out);
      add(std::string(ext) == ".odt" ? total_odt : total_docx, got);
      // Bold and underline survive wherever the source had them.
      EXPECT_EQ(got.bold > 0, src.bold > 0) << ext;
      EXPECT_EQ(got.underline > 0, src.underline > 0) << ext;
    }
  }
  std::printf("%s\n", lo_line("the ODTs, as LibreOffice wrote them", total_lo).c_str());
  std::printf("%s\n%s\n%s\n", census_line("AppleWorks samples", total_src).c_str(),
              census_line("back from ODT     ", total_odt).c_str(), census_line("back from DOCX    ", total_docx).c_str());
}

// ---- Round trips through our own ODT ------------------------------------------------

// What an AppleWorks document holds, paragraph by paragraph: each body
// paragraph counted under the alignment, margins, indent, spacing and pitch
// in force where it starts, so that two files saying the same in other
// commands count alike.
struct Holdings {
  Census c;
  std::size_t margins = 0, indented = 0, spaced = 0, pitched = 0;
  std::set<int> lefts, rights, cpis, spacings;
  std::size_t header_lines = 0, footer_lines = 0;
  std::size_t inverse = 0, mousetext = 0, dates = 0, times = 0;  // characters and codes
  std::vector<std::size_t> stops;  // ruler positions holding a stop
  std::size_t tabs = 0;            // 3.0's tab codes
  bool v3_feature_in_old_file = false;
};

Holdings holdings(const std::string& f) {
  Holdings h;
  h.c = census(f);
  for (std::size_t i = 0; i < awp::RULER_WRITTEN && awp::HDR_RULER + i < f.size(); ++i)
    if (awp::is_ruler_stop(static_cast<std::uint8_t>(f[awp::HDR_RULER + i]))) h.stops.push_back(i);
  const bool v3 = f.size() > awp::HDR_MIN_VERSION && f[awp::HDR_MIN_VERSION] != 0;
  int left = 10, right = 10, cpi = awp::DEF_CPI, indent = 0, spacing = 1;
  enum class Next { BODY, HEADER, FOOTER } next = Next::BODY;
  bool starts = true;  // the next line starts a paragraph
  const auto paragraph = [&] {
    if (next != Next::BODY) {
      (next == Next::HEADER ? h.header_lines : h.footer_lines) += 1;
      return;
    }
    h.margins += left != 10 || right != 10;
    h.indented += indent != 0;
    h.spaced += spacing != 1;
    h.pitched += cpi != awp::DEF_CPI;
    h.lefts.insert(left), h.rights.insert(right), h.cpis.insert(cpi), h.spacings.insert(spacing);
  };
  for (const testkit::AwpRecord& rec : testkit::awp_records(f).records) {
    if (rec.command) {
      switch (rec.code) {
        case awp::CMD_LEFT_MARGIN: left = rec.param; break;
        case awp::CMD_RIGHT_MARGIN: right = rec.param; break;
        case awp::CMD_CPI: cpi = rec.param; break;
        case awp::CMD_INDENT: indent = rec.param; break;
        case awp::CMD_SINGLE: spacing = 1; break;
        case awp::CMD_DOUBLE: spacing = 2; break;
        case awp::CMD_TRIPLE: spacing = 3; break;
        case awp::CMD_HEADER: next = Next::HEADER; break;
        case awp::CMD_FOOTER: next = Next::FOOTER; break;
        case awp::CMD_RIGHT_ALIGNED: h.v3_feature_in_old_file |= !v3; break;
        case awp::CMD_CR:
          paragraph();
          next = Next::BODY;
          indent = 0;
          break;
        default: break;
      }
      continue;
    }
    if (starts) paragraph();
    starts = rec.cr;
    if (rec.cr) indent = 0;  // an indent holds to its paragraph's end
    for (const char ch : rec.text) {
      const auto b = static_cast<std::uint8_t>(ch);
      h.mousetext += b >= 0xC0 && b < 0xE0;
      h.inverse += b >= 0x80 && !(b >= 0xC0 && b < 0xE0);
      h.dates += b == awp::SC_DATE;
      h.tabs += b == awp::SC_TAB;
      h.times += b == awp::SC_TIME;
    }
    if (rec.cr) next = Next::BODY;
  }
  return h;
}

std::string holdings_line(const char* what, const Holdings& h) {
  const auto set = [](const std::set<int>& s) {
    std::string o;
    for (const int v : s) o += (o.empty() ? "" : "/") + std::to_string(v);
    return o;
  };
  std::ostringstream o;
  o << census_line(what, h.c) << ", page numbers " << h.c.page_numbers << "\n    margins " << h.margins << " ("
    << set(h.lefts) << " | " << set(h.rights) << "), indented " << h.indented << ", spaced " << h.spaced << " ("
    << set(h.spacings) << "), pitched " << h.pitched << " (cpi " << set(h.cpis) << "), header lines "
    << h.header_lines << ", footer lines " << h.footer_lines << "\n    inverse " << h.inverse << ", MouseText "
    << h.mousetext << ", dates " << h.dates << ", times " << h.times << ", tab codes " << h.tabs
    << (h.v3_feature_in_old_file ? ", D7 in a pre-3.0 file" : "");
  return o.str();
}

void add(Holdings& t, const Holdings& h) {
  Census& a = t.c;
  const Census& b = h.c;
  a.words += b.words, a.paragraphs += b.paragraphs, a.bold += b.bold, a.underline += b.underline, a.super += b.super;
  a.sub += b.sub, a.centred += b.centred, a.right += b.right, a.justified += b.justified, a.stops += b.stops;
  a.pages += b.pages, a.headers += b.headers, a.footers += b.footers, a.page_numbers += b.page_numbers;
  t.margins += h.margins, t.indented += h.indented, t.spaced += h.spaced, t.pitched += h.pitched;
  t.lefts.insert(h.lefts.begin(), h.lefts.end()), t.rights.insert(h.rights.begin(), h.rights.end());
  t.cpis.insert(h.cpis.begin(), h.cpis.end()), t.spacings.insert(h.spacings.begin(), h.spacings.end());
  t.header_lines += h.header_lines, t.footer_lines += h.footer_lines;
  t.inverse += h.inverse, t.mousetext += h.mousetext, t.dates += h.dates, t.times += h.times, t.tabs += h.tabs;
  t.v3_feature_in_old_file |= h.v3_feature_in_old_file;
}

// AppleWorks -> ODT (wordsodt) -> AppleWorks, and that ODT -> DOCX
// (LibreOffice, one call for the batch) -> AppleWorks: every word and
// every kind of formatting the sample holds comes back.
TEST(DocIn, AppleWorksRoundTripsThroughWordsodt) {
  const auto dir = testkit::samples_dir("appleworks-wp");
  if (!dir) GTEST_SKIP() << "../shared/samples is absent";
  if (!have("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  Scratch s;
  std::vector<std::string> names, odts;
  std::map<std::string, std::string> original, sample_of;
  for (const fs::path& p : testkit::sample_files(*dir)) {
    const std::string aw_file = testkit::read_file(p);
    const testkit::Conversion odt = testkit::convert(wordsodt::PROGRAM, aw_file);
    if (odt.msgs.find("unsuccessful") != std::string::npos || odt.out.empty()) continue;  // the damaged ones
    const std::string name = "s" + std::to_string(names.size());
    testkit::write_file(s.path(name + ".odt"), odt.out);
    names.push_back(name), odts.push_back(name + ".odt");
    original[name] = aw_file, sample_of[name] = p.filename().string();
  }
  ASSERT_FALSE(names.empty());
  ASSERT_TRUE(soffice(s, "docx", odts));
  Holdings total_src, total_odt, total_docx;
  for (const std::string& n : names) {
    SCOPED_TRACE(sample_of[n]);
    const Holdings src = holdings(original[n]);
    add(total_src, src);
    std::printf("%s\n  %s\n", sample_of[n].c_str(), holdings_line("source   ", src).c_str());
    const std::vector<std::string> src_words = words_of(plain_text(original[n]));
    for (const fs::path& in_path : {s.dir() / (n + ".odt"), s.dir() / "lo" / (n + ".docx")}) {
      const std::string ext = in_path.extension().string();
      const std::string in = testkit::read_file(in_path);
      ASSERT_FALSE(in.empty()) << ext;
      const testkit::Conversion c = testkit::convert(docin::PROGRAM, in);
      ASSERT_EQ(c.msgs, "") << ext;
      EXPECT_EQ(testkit::awp_records(c.out).fault, "") << ext;
      const Holdings got = holdings(c.out);
      add(ext == ".odt" ? total_odt : total_docx, got);
      std::printf("  %s\n", holdings_line(ext == ".odt" ? "from ODT " : "from DOCX", got).c_str());
      EXPECT_EQ(first_difference(words_of(plain_text(c.out)), src_words), "") << ext;
      // Every kind, paragraph for paragraph; the ruler is told apart below.
      // Not held to: the two Apple logos (no Unicode character, so the letter
      // AppleWorks stores) and 3.0's tab codes (blanks up to the same stop).
      const auto kinds = [](const Holdings& h) {
        const Census& k = h.c;
        return std::vector<std::size_t>{k.paragraphs, k.bold, k.underline, k.super, k.sub, k.centred, k.right,
                                        k.justified, k.pages, k.headers, k.footers, k.page_numbers, h.margins,
                                        h.indented, h.spaced, h.pitched, h.header_lines, h.footer_lines, h.inverse,
                                        h.dates, h.times};
      };
      EXPECT_EQ(kinds(got), kinds(src)) << ext;
      EXPECT_EQ(got.lefts, src.lefts) << ext;
      EXPECT_EQ(got.rights, src.rights) << ext;
      EXPECT_EQ(got.cpis, src.cpis) << ext;
      EXPECT_EQ(got.stops, src.stops) << ext;
      EXPECT_FALSE(got.v3_feature_in_old_file) << ext;
    }
  }
  std::printf("All samples\n  %s\n  %s\n  %s\n", holdings_line("source   ", total_src).c_str(),
              holdings_line("from ODT ", total_odt).c_str(), holdings_line("from DOCX", total_docx).c_str());
}

// What the round trip through our own ODT needs, each in a small document:
// the master page the body starts on, flush right in a 3.0 file, Courier's
// size as the pitch, the date and time codes, inverse and MouseText.
TEST(DocIn, WhatAppleWorksHoldsComesBackFromOdtAndDocx) {
  const auto odt = [](const std::string& styles, const std::string& content) {
    return stored_zip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                       {"styles.xml", "<office:document-styles>" + styles + "</office:document-styles>"},
                       {"content.xml", "<office:document-content>" + content + "</office:document-content>"}});
  };
  const auto body = [](const std::string& autos, const std::string& text) {
    return "<office:automatic-styles>" + autos + "</office:automatic-styles><office:body><office:text>" + text +
           "</office:text></office:body>";
  };
  const auto docx = [](const std::string& paras) {
    return stored_zip({{"word/document.xml", "<w:document><w:body>" + paras + "</w:body></w:document>"}});
  };
  const auto text_style = [](const char* name, const std::string& props) {
    return std::string("<style:style style:name=\"") + name + "\" style:family=\"text\"><style:text-properties " +
           props + "/></style:style>";
  };
  // Two master pages ahead of the one the body names, as libodfgen writes them.
  const std::string masters =
      "<office:automatic-styles><style:page-layout style:name=\"PL0\"><style:page-layout-properties "
      "fo:margin-left=\"1in\"/></style:page-layout><style:page-layout style:name=\"PL2\"><style:page-layout-properties "
      "fo:margin-left=\"2in\"/></style:page-layout></office:automatic-styles><office:master-styles>"
      "<style:master-page style:name=\"Standard\" style:page-layout-name=\"PL0\"/>"
      "<style:master-page style:name=\"EndNote\" style:page-layout-name=\"PL0\"/>"
      "<style:master-page style:name=\"PM2\" style:page-layout-name=\"PL2\"><style:header><text:p>Running head"
      "</text:p></style:header></style:master-page></office:master-styles>";
  const std::string on_pm2 =
      body("<style:style style:name=\"P0\" style:family=\"paragraph\" style:master-page-name=\"PM2\"/>",
           "<text:p text:style-name=\"P0\">Body</text:p>");
  const std::string right =
      body("<style:style style:name=\"R\" style:family=\"paragraph\"><style:paragraph-properties "
           "fo:text-align=\"end\"/></style:style>",
           "<text:p>Left</text:p><text:p text:style-name=\"R\">Flush</text:p>");
  const std::string pitches =
      body(text_style("c8", "style:font-name=\"Courier New\" fo:font-size=\"8pt\"") +
               text_style("c10", "style:font-name=\"Courier New\" fo:font-size=\"10pt\"") +
               text_style("t8", "style:font-name=\"Times New Roman\" fo:font-size=\"8pt\""),
           "<text:p><text:span text:style-name=\"c8\">Fifteen</text:span></text:p><text:p><text:span "
           "text:style-name=\"t8\">Times</text:span></text:p><text:p><text:span text:style-name=\"c10\">Twelve"
           "</text:span></text:p>");
  const std::string fields = body("", "<text:p>On <text:date>1/5/27</text:date> at <text:time>04:00</text:time></text:p>");
  // U+2713 (a check mark) is MouseText only beside MouseText's own symbols.
  const std::string inverse =
      body(text_style("inv", "fo:background-color=\"#000000\" fo:color=\"#ffffff\""),
           "<text:p><text:span text:style-name=\"inv\">Az1</text:span> \xE2\x9C\x93\xF0\x9F\xAE\xB0</text:p>");
  const std::string check = body("", "<text:p>Done \xE2\x9C\x93</text:p>");
  const std::string docx_pitch_fields_inverse =
      "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Courier New\"/><w:sz w:val=\"16\"/></w:rPr><w:t>Fifteen</w:t></w:r>"
      "</w:p><w:p><w:r><w:rPr><w:shd w:val=\"clear\" w:fill=\"000000\"/></w:rPr><w:t>Az1</w:t></w:r>"
      "<w:fldSimple w:instr=\" DATE \\@ &quot;M/d/yy&quot; \"><w:r><w:t>1/5/27</w:t></w:r></w:fldSimple>"
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TIME </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>04:00</w:t></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
  const auto text_of = [](const std::string& f) { return testkit::awp_text(testkit::awp_records(f)); };
  const auto inverse_bytes = [](const std::string& t) { return t.find("\x81\xFA\xB1") != std::string::npos; };
  struct Case {
    const char* what;
    std::string in;
    std::function<void(const std::string&)> check;
  };
  const std::vector<Case> cases = {
      {"the master page the body names", odt(masters, on_pm2),
       [&](const std::string& f) {
         EXPECT_EQ(census(f).headers, 1u);
         EXPECT_NE(text_of(f).find("Running head"), std::string::npos);
         EXPECT_EQ(param_before(f, "Body", awp::CMD_LEFT_MARGIN), 20);
       }},
      {"flush right, in a 3.0 file", odt("", right),
       [&](const std::string& f) {
         ASSERT_GT(f.size(), awp::HDR_SIZE);
         EXPECT_EQ(static_cast<std::uint8_t>(f[awp::HDR_MIN_VERSION]), awp::V3_MIN_VERSION);
         EXPECT_EQ(testkit::awp_records(f).fault, "");
         EXPECT_EQ(command_before(f, "Flush", {awp::CMD_RIGHT_ALIGNED}), awp::CMD_RIGHT_ALIGNED);
         EXPECT_EQ(text_of(f), "LeftFlush");
       }},
      {"no flush right, no 3.0", odt("", body("", "<text:p>Left</text:p>")),
       [&](const std::string& f) {
         ASSERT_GT(f.size(), awp::HDR_SIZE);
         EXPECT_EQ(f[awp::HDR_MIN_VERSION], 0);
       }},
      {"Courier's size as the pitch", odt("", pitches),
       [&](const std::string& f) {
         EXPECT_EQ(param_before(f, "Fifteen", awp::CMD_CPI), 15);
         EXPECT_EQ(param_before(f, "Times", awp::CMD_CPI), 15);  // other type leaves the pitch
         EXPECT_EQ(param_before(f, "Twelve", awp::CMD_CPI), 12);
       }},
      {"date and time codes", odt("", fields),
       [&](const std::string& f) {
         EXPECT_EQ(text_of(f), std::string("On \x0E at \x0F"));
       }},
      {"inverse and MouseText", odt("", inverse),
       [&](const std::string& f) {
         const std::string t = text_of(f);
         EXPECT_TRUE(inverse_bytes(t)) << t;
         EXPECT_NE(t.find("\xC4\xC2"), std::string::npos) << t;  // the check mark and its neighbour
       }},
      {"a check mark alone stays text", odt("", check),
       [&](const std::string& f) {
         const std::string t = text_of(f);
         EXPECT_EQ(t.find('\xC4'), std::string::npos) << t;
         EXPECT_EQ(t.substr(0, 5), "Done ");
       }},
      {"DOCX: pitch, inverse, date and time", docx(docx_pitch_fields_inverse),
       [&](const std::string& f) {
         const std::string t = text_of(f);
         EXPECT_EQ(param_before(f, "Fifteen", awp::CMD_CPI), 15);
         EXPECT_TRUE(inverse_bytes(t)) << t;
         EXPECT_NE(t.find('\x0E'), std::string::npos) << t;
         EXPECT_NE(t.find('\x0F'), std::string::npos) << t;
         EXPECT_EQ(t.find("1/5/27"), std::string::npos) << t;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testkit::Conversion r = testkit::convert(docin::PROGRAM, c.in);
    ASSERT_EQ(r.msgs, "");
    c.check(r.out);
  }
}

// Ruler stops at 15 characters to the inch stay where they were.
TEST(DocIn, RulerStopsKeepTheirColumnsAtTheirPitch) {
  using testkit::awp_cmd;
  using testkit::awp_line;
  std::string ruler(awp::RULER_WRITTEN, '=');
  for (std::size_t i = 4; i < ruler.size(); i += 7) ruler[i] = '|';
  const std::string aw = testkit::awp_header(ruler) + awp_cmd(awp::CMD_CPI, 15) + awp_line("A\x16tab") +
                         awp_cmd(testkit::AWP_END, 0xFF);
  const testkit::Conversion odt = testkit::convert(wordsodt::PROGRAM, aw);
  ASSERT_EQ(odt.msgs.find("unsuccessful"), std::string::npos) << odt.msgs;
  const testkit::Conversion back = testkit::convert(docin::PROGRAM, odt.out);
  ASSERT_EQ(back.msgs, "");
  EXPECT_EQ(holdings(back.out).stops, holdings(aw).stops);
  EXPECT_EQ(param_before(back.out, "tab", awp::CMD_CPI), 15);
}

// An AppleWorks right margin of 0 sets the text past the page's margin: the
// ODT says so with a margin below 0, and it comes back.
TEST(DocIn, ARightMarginOfNothingComesBackThroughOdt) {
  using testkit::awp_cmd;
  using testkit::awp_line;
  const std::string aw = testkit::awp_header() + awp_line("Wide") + awp_cmd(awp::CMD_RIGHT_MARGIN, 0) +
                         awp_cmd(awp::CMD_LEFT_MARGIN, 0) + awp_line("Widest") + awp_cmd(testkit::AWP_END, 0xFF);
  const testkit::Conversion odt = testkit::convert(wordsodt::PROGRAM, aw);
  ASSERT_EQ(odt.msgs.find("unsuccessful"), std::string::npos) << odt.msgs;
  const testkit::Conversion back = testkit::convert(docin::PROGRAM, odt.out);
  ASSERT_EQ(back.msgs, "");
  EXPECT_EQ(param_before(back.out, "Widest", awp::CMD_RIGHT_MARGIN), 0);
  EXPECT_EQ(param_before(back.out, "Widest", awp::CMD_LEFT_MARGIN), 0);
}

// An AppleWorks file to ODS by `to` and back by `back`; empty when a run fails.
std::string through_ods(const fw::Program& to, const fw::Program& back, const std::string& aw_file) {
  const testkit::Conversion ods = testkit::convert(to, aw_file);
  EXPECT_EQ(ods.msgs.find("unsuccessful"), std::string::npos) << ods.msgs;
  const testkit::Conversion b = testkit::convert(back, ods.out);
  EXPECT_EQ(b.msgs, "");
  return b.msgs.empty() ? b.out : std::string();
}

// AppleWorks spreadsheet -> ODS (sheetods) -> AppleWorks (calcin): every
// cell comes back with its value, and every formula with its tokens; and
// data base -> ODS (baseods) -> data base (calcdb): every entry.
TEST(CalcIn, AppleWorksSheetsAndDataBasesRoundTripThroughOds) {
  const auto ss = testkit::samples_dir("appleworks-ss"), db = testkit::samples_dir("appleworks-db");
  if (!ss && !db) GTEST_SKIP() << "../shared/samples is absent";
  std::size_t cells = 0, same = 0, formulas = 0, same_formulas = 0, entries = 0, same_entries = 0;
  std::size_t empty_labels = 0, text_results = 0;
  for (const fs::path& p : ss ? testkit::sample_files(*ss) : std::vector<fs::path>{}) {
    SCOPED_TRACE(p.filename().string());
    const std::string aw_file = testkit::read_file(p);
    const testkit::AwDump src = testkit::aw_dump(aw_file),
                          got = testkit::aw_dump(through_ods(sheetods::PROGRAM, calcin::PROGRAM, aw_file));
    ASSERT_TRUE(src.complete && got.complete);
    std::map<std::pair<unsigned, unsigned>, const testkit::AwCell*> mine;
    for (const testkit::AwCell& c : got.cells) mine[{c.row, c.col}] = &c;
    for (const testkit::AwCell& c : src.cells) {
      ++cells;
      const auto it = mine.find({c.row, c.col});
      if (it == mine.end()) {
        // A label of no characters holds only its format.
        if (c.kind == testkit::AwCell::Kind::LABEL && c.text.empty()) ++empty_labels;
        else if (c.kind == testkit::AwCell::Kind::TEXT_FORMULA && c.text.empty()) ++text_results;
        else ADD_FAILURE() << "lost: " << testkit::describe(c);
        continue;
      }
      const testkit::AwCell& g = *it->second;
      using Kind = testkit::AwCell::Kind;
      // A formula whose last result was not a number is recomputed by
      // AppleWorks: its tokens are what it holds.
      const bool recomputed = c.kind == Kind::FORMULA && std::isnan(c.value) && g.kind == Kind::FORMULA;
      const bool equal = g.kind == c.kind && g.text == c.text && (g.value == c.value || recomputed);
      if (c.kind == Kind::TEXT_FORMULA && g.kind == Kind::LABEL && g.text == c.text) {
        ++text_results;  // a formula the ODS could not say, kept as its text
        continue;
      }
      EXPECT_TRUE(equal) << testkit::describe(c) << " came back as " << testkit::describe(g);
      same += equal;
      if (c.kind != Kind::FORMULA && c.kind != Kind::TEXT_FORMULA) continue;
      ++formulas;
      // The tokens after the flags and the last result.
      const std::size_t head = 10;
      const bool tokens = g.bytes.size() >= head && c.bytes.size() >= head && g.bytes.substr(head) == c.bytes.substr(head);
      const auto hex = [](const std::string& b) {
        std::string o;
        char two[4];
        for (const char ch : b) std::snprintf(two, sizeof two, "%02X ", static_cast<unsigned char>(ch)), o += two;
        return o;
      };
      EXPECT_TRUE(tokens) << testkit::describe(c) << "\n  was  " << hex(c.bytes) << "\n  back " << hex(g.bytes);
      same_formulas += tokens;
    }
  }
  for (const fs::path& p : db ? testkit::sample_files(*db) : std::vector<fs::path>{}) {
    SCOPED_TRACE(p.filename().string());
    const std::string aw_file = testkit::read_file(p);
    const testkit::DbDump src = testkit::db_dump(aw_file),
                          got = testkit::db_dump(through_ods(baseods::PROGRAM, calcdb::PROGRAM, aw_file));
    ASSERT_TRUE(src.complete && got.complete);
    EXPECT_EQ(got.names, src.names);
    std::size_t r = 0;
    for (const testkit::DbRecord& rec : src.records) {
      if (rec.null) continue;  // the record of standard values
      while (r < got.records.size() && got.records[r].null) ++r;
      ASSERT_LT(r, got.records.size()) << "records lost";
      const testkit::DbRecord& g = got.records[r++];
      for (std::size_t k = 0; k < rec.cats.size(); ++k) {
        if (!rec.cats[k]) continue;
        ++entries;
        const std::string want = testkit::shown(*rec.cats[k]);
        const std::string have = k < g.cats.size() && g.cats[k] ? testkit::shown(*g.cats[k]) : "";
        EXPECT_EQ(have, want) << "record " << r << " category " << k + 1;
        same_entries += have == want;
      }
    }
  }
  std::printf("sheets: %zu cells, %zu equal; %zu formulas, %zu with their tokens; %zu empty labels not kept, "
              "%zu text formulas as their text\n"
              "data bases: %zu entries, %zu equal\n",
              cells, same, formulas, same_formulas, empty_labels, text_results, entries, same_entries);
}

// What the sheet round trip needs, in small ODS files: string constants and
// text results in a 3.0 sheet, a formula kept without a result, a time of
// day as a data-base time.
TEST(CalcIn, StringConstantsTextResultsAndTimesFromOds) {
  const auto ods = [](const std::string& rows) {
    return stored_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                       {"content.xml", "<office:document-content><office:body><office:spreadsheet><table:table>" + rows +
                                           "</table:table></office:spreadsheet></office:body></office:document-content>"}});
  };
  const std::string text_if =
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
      "<table:table-cell office:value-type=\"string\" table:formula=\"of:=IF([.A1]=1;&quot;yes&quot;;&quot;no&quot;)\">"
      "<text:p>yes</text:p></table:table-cell><table:table-cell table:formula=\"of:=NA()\"/></table:table-row>";
  const testkit::Conversion s = testkit::convert(calcin::PROGRAM, ods(text_if));
  ASSERT_EQ(s.msgs, "");
  ASSERT_GT(s.out.size(), aw::HDR_MIN_VERSION);
  EXPECT_EQ(static_cast<std::uint8_t>(s.out[aw::HDR_MIN_VERSION]), aw::V3_MIN_VERSION);
  const testkit::AwDump d = testkit::aw_dump(s.out);
  ASSERT_TRUE(d.complete);
  ASSERT_EQ(d.cells.size(), 3u);
  EXPECT_EQ(d.cells[1].kind, testkit::AwCell::Kind::TEXT_FORMULA) << testkit::describe(d.cells[1]);
  EXPECT_EQ(d.cells[1].text, "yes");
  const std::string yes = std::string(1, static_cast<char>(aw::TOK_STRING)) + "\x03yes";
  EXPECT_NE(d.cells[1].bytes.find(yes), std::string::npos);
  EXPECT_EQ(d.cells[2].kind, testkit::AwCell::Kind::FORMULA) << testkit::describe(d.cells[2]);
  // Without string constants the sheet stays one every version reads.
  const testkit::Conversion plain = testkit::convert(
      calcin::PROGRAM, ods("<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"2\" "
                           "table:formula=\"of:=1+1\"/></table:table-row>"));
  ASSERT_GT(plain.out.size(), aw::HDR_MIN_VERSION);
  EXPECT_EQ(plain.out[aw::HDR_MIN_VERSION], 0);
  const testkit::Conversion db = testkit::convert(
      calcdb::PROGRAM, ods("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>When</text:p>"
                           "</table:table-cell></table:table-row><table:table-row><table:table-cell "
                           "office:value-type=\"time\" office:time-value=\"PT11H59M00S\"/></table:table-row>"));
  ASSERT_EQ(db.msgs, "");
  const testkit::DbDump dd = testkit::db_dump(db.out);
  ASSERT_TRUE(dd.complete);
  ASSERT_GE(dd.records.size(), 1u);
  const testkit::DbRecord& r = dd.records.back();
  ASSERT_FALSE(r.cats.empty());
  ASSERT_TRUE(r.cats[0].has_value());
  EXPECT_EQ(r.cats[0]->kind, testkit::DbEntry::Kind::TIME);
  EXPECT_EQ(testkit::shown(*r.cats[0]), "11:59");
}

// A label of one character that fills its column exactly is AppleWorks's
// repeating label; one short of it, or of two characters, stays a label.
TEST(CalcIn, ALabelFillingItsColumnWithOneCharacterRepeats) {
  const auto cell = [](const std::string& t) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + t + "</text:p></table:table-cell>";
  };
  const std::string content = "<office:document-content><office:body><office:spreadsheet><table:table><table:table-row>" +
                              cell("=========") + cell("--------") + cell("=-=-=-=-=") +
                              "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
  const testkit::Conversion c = testkit::convert(
      calcin::PROGRAM, stored_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}}));
  ASSERT_EQ(c.msgs, "");
  const testkit::AwDump d = testkit::aw_dump(c.out);
  ASSERT_EQ(d.cells.size(), 3u);
  EXPECT_EQ(d.cells[0].kind, testkit::AwCell::Kind::REPEAT);
  EXPECT_EQ(d.cells[0].text, "=");
  EXPECT_EQ(d.cells[1].kind, testkit::AwCell::Kind::LABEL);
  EXPECT_EQ(d.cells[1].text, "--------");
  EXPECT_EQ(d.cells[2].kind, testkit::AwCell::Kind::LABEL);
}

// ---- The host ---------------------------------------------------------------------

// kelvaro convert finds the new kinds and sends them towards the Apple, into
// a folder and onto a disk; one that its reader refuses is a failed row.
TEST(IntoHost, ConvertSendsTodaysKindsTowardsTheApple) {
  Scratch s;
  fs::create_directories(s.dir() / "in");
  const std::string odt = stored_zip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                      {"content.xml", "<office:document-content><office:body><office:text><text:p>"
                                                      "From ODT</text:p></office:text></office:body></office:document-content>"}});
  const std::string docx = stored_zip({{"word/document.xml", "<w:document><w:body><w:p><w:r><w:t>From DOCX</w:t></w:r>"
                                                             "</w:p></w:body></w:document>"}});
  const std::string ods = stored_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                      {"content.xml", "<office:document-content><office:body><office:spreadsheet>"
                                                      "<table:table><table:table-row><table:table-cell office:value-type=\"float\" "
                                                      "office:value=\"42\"/></table:table-row></table:table></office:spreadsheet>"
                                                      "</office:body></office:document-content>"}});
  testkit::write_file(s.dir() / "in/letter.odt", odt);
  testkit::write_file(s.dir() / "in/memo.docx", docx);
  testkit::write_file(s.dir() / "in/sums.ods", ods);
  testkit::write_file(s.dir() / "in/broken.docx", stored_zip({{"word/document.xml", "<w:document>"}}));
  const std::string kelvaro_bin = (testkit::bin_dir() / "kelvaro").string();
  EXPECT_EQ(tool({kelvaro_bin, "convert", "--json", "-o", "out", "in"}, s.dir(), s.path("report.json")), 1);
  const std::string report = testkit::read_file(s.dir() / "report.json");
  for (const char* row : {R"("input":"in/letter.odt","kind":"odt","converter":"docin","output":"out/LETTER#1a)",
                          R"("input":"in/memo.docx","kind":"docx","converter":"docin","output":"out/MEMO#1a)",
                          R"("input":"in/sums.ods","kind":"ods","converter":"calcin","output":"out/SUMS#1b)",
                          R"("input":"in/broken.docx","kind":"docx","converter":"docin")"})
    EXPECT_NE(report.find(row), std::string::npos) << row << "\n" << report;
  EXPECT_NE(report.find("XML error"), std::string::npos) << report;
  std::string letter;
  for (const auto& e : fs::directory_iterator(s.dir() / "out"))
    if (e.path().filename().string().rfind("LETTER#1a", 0) == 0) letter = testkit::read_file(e.path());
  EXPECT_NE(plain_text(letter).find("From ODT"), std::string::npos);
  // --to adb makes the sheet a data base; onto a new disk image too.
  fs::remove(s.dir() / "in/broken.docx");
  EXPECT_EQ(tool({kelvaro_bin, "convert", "--json", "--to", "adb", "-o", "disk.po", "in"}, s.dir(), s.path("disk.json")), 0);
  const std::string disk = testkit::read_file(s.dir() / "disk.json");
  EXPECT_NE(disk.find(R"("kind":"ods","converter":"calcdb")"), std::string::npos) << disk;
  EXPECT_NE(disk.find(R"("kind":"odt","converter":"docin")"), std::string::npos) << disk;
  EXPECT_TRUE(testkit::file_exists(s.dir() / "disk.po"));
}

// ---- Bad input ---------------------------------------------------------------------

TEST(DocIn, WhatNoReaderTakesOrOneRefusesFailsWithTheReason) {
  struct Case {
    const char* what;
    std::string input;
    const char* message;
  };
  const std::string fodt_content = "<office:document-content><office:body><office:text><text:p>Hi</text:p></office:text></office:body></office:document-content>";
  const Case cases[] = {
      {"random bytes", std::string(300, '\x5A'), "No reader takes this file"},
      {"an ODT whose content is not XML",
       stored_zip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<a><b></a>"}}), "XML error"},
      {"an ODT whose checksum is wrong",
       stored_zip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", fodt_content}}, true), "checksum"},
      {"a DOCX without its document", stored_zip({{"word/document.xml", "<w:document/>"}}), "has no body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testkit::Conversion r = testkit::convert(docin::PROGRAM, c.input);
    EXPECT_NE(r.msgs.find(c.message), std::string::npos) << r.msgs;
    EXPECT_NE(r.msgs.find("Conversion terminated (unsuccessful)."), std::string::npos) << r.msgs;
    EXPECT_EQ(r.out, "");
  }
  // A real WordPerfect 5.1 document cut short: libwpd's own reason.
  if (const auto dir = testkit::samples_dir("wordperfect")) {
    const std::string cut = testkit::read_file(*dir / "WP51-testWordPerfect_5_1.wp").substr(0, 3000);
    const testkit::Conversion r = testkit::convert(docin::PROGRAM, cut);
    EXPECT_NE(r.msgs.find("The document cannot be read: libwpd:"), std::string::npos) << r.msgs;
    EXPECT_EQ(r.out, "");
  }
  // The well-formed one of them converts.
  const testkit::Conversion ok = testkit::convert(
      docin::PROGRAM, stored_zip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", fodt_content}}));
  EXPECT_EQ(ok.msgs, "");
  EXPECT_NE(plain_text(ok.out).find("Hi"), std::string::npos);
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The zip reader's guards, each with the package that needs it.
TEST(IntoZip, DamagedPackagesAreRefusedWithTheirReason) {
  const std::string good = stored_zip({{"content.xml", "<a/>"}});
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
    const char* why;  // of open, else of extract
  };
  std::string outside = good;
  outside[outside.size() - 6] = '\x7F';  // the directory's offset far past the end
  std::string cut = good.substr(0, good.size() - 10);
  std::string huge = good;
  // The central size of content.xml claims 1 GB.
  const std::size_t central = huge.find("PK\x01\x02");
  huge[central + 24 + 3] = '\x40';
  std::string local_gone = good;
  local_gone[0] = 'X';
  local_gone.replace(0, 4, "PK\x03\x04");  // keeps the signature for open
  local_gone[central + 42] = '\x10';  // the local header's offset moved
  const Case cases[] = {
      {"no zip", "plain text", false, "not a zip"},
      {"its directory outside the file", outside, false, "outside the file"},
      {"cut before its end record", cut, false, "no directory"},
      {"an entry that unpacks past the bound", huge, true, "more than 64 MB"},
      {"an entry whose local header is elsewhere", local_gone, true, "local header"},
      {"a checksum that does not match", stored_zip({{"content.xml", "<a/>"}}, true), true, "checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    office::Zip z;
    std::string why, data;
    const bool opened = z.open(as_bytes(c.bytes), why);
    ASSERT_EQ(opened, c.opens) << why;
    if (opened) {
      ASSERT_FALSE(z.entries().empty());
      EXPECT_FALSE(z.extract(z.entries()[0], data, why));
    }
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  office::Zip z;
  std::string why, data;
  ASSERT_TRUE(z.open(as_bytes(good), why));
  ASSERT_TRUE(z.extract("content.xml", data, why)) << why;
  EXPECT_EQ(data, "<a/>");
}

TEST(IntoXml, NestingAndStylesThatLoopAreBounded) {
  office::XNode root;
  std::string why;
  std::string deep;
  for (unsigned i = 0; i <= office::MAX_XML_DEPTH; ++i) deep += "<a>";
  for (unsigned i = 0; i <= office::MAX_XML_DEPTH; ++i) deep += "</a>";
  EXPECT_FALSE(office::parse_xml(deep, root, why));
  EXPECT_NE(why.find("too deep"), std::string::npos) << why;
  // A paragraph style based on itself, in both packages: read, not followed forever.
  const std::string odt_styles =
      "<office:document-content><office:automatic-styles><style:style style:name=\"P\" style:family=\"paragraph\" "
      "style:parent-style-name=\"P\"><style:paragraph-properties fo:text-align=\"center\"/></style:style>"
      "</office:automatic-styles><office:body><office:text><text:p text:style-name=\"P\">Loop</text:p></office:text>"
      "</office:body></office:document-content>";
  const testkit::Conversion o = testkit::convert(
      docin::PROGRAM, stored_zip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", odt_styles}}));
  EXPECT_EQ(o.msgs, "");
  EXPECT_EQ(command_before(o.out, "Loop", {awp::CMD_CENTRED}), awp::CMD_CENTRED);
  const std::string docx_styles =
      "<w:styles><w:style w:type=\"paragraph\" w:styleId=\"S\"><w:basedOn w:val=\"S\"/><w:pPr><w:jc w:val=\"center\"/>"
      "</w:pPr></w:style></w:styles>";
  const std::string docx_doc =
      "<w:document><w:body><w:p><w:pPr><w:pStyle w:val=\"S\"/></w:pPr><w:r><w:t>Loop</w:t></w:r></w:p></w:body></w:document>";
  const testkit::Conversion d =
      testkit::convert(docin::PROGRAM, stored_zip({{"word/document.xml", docx_doc}, {"word/styles.xml", docx_styles}}));
  EXPECT_EQ(d.msgs, "");
  EXPECT_EQ(command_before(d.out, "Loop", {awp::CMD_CENTRED}), awp::CMD_CENTRED);
}

// Formulas: what AppleWorks can hold, and the brackets that keep their order.
TEST(IntoFormula, TranslationKeepsTheOrderOfEvaluation) {
  struct Case {
    const char* formula;
    bool holds;
    std::vector<std::uint8_t> tokens;  // for a few, the exact bytes
  };
  const auto ref = [](int dc, int dr) {
    const auto b = aw::ref_bytes(static_cast<std::int8_t>(dc), static_cast<std::int16_t>(dr));
    return std::vector<std::uint8_t>{aw::TOK_REF, b[0], b[1], b[2]};
  };
  const auto cat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  // The cell is C3 (column 2, row 2, 0-based).
  const Case cases[] = {
      {"A1+B2*C1", true, cat({ref(-2, -2), {aw::TOK_ADD, aw::TOK_OPEN}, ref(-1, -1), {aw::TOK_MUL}, ref(0, -2), {aw::TOK_CLOSE}})},
      // Brackets as written stay, as AppleWorks keeps them.
      {"(A1+B2)*C1", true, cat({{aw::TOK_OPEN}, ref(-2, -2), {aw::TOK_ADD}, ref(-1, -1), {aw::TOK_CLOSE, aw::TOK_MUL}, ref(0, -2)})},
      {"((A1))*C1", true, cat({{aw::TOK_OPEN, aw::TOK_OPEN}, ref(-2, -2), {aw::TOK_CLOSE, aw::TOK_CLOSE, aw::TOK_MUL}, ref(0, -2)})},
      {"A1*(B2+C1)", true, cat({ref(-2, -2), {aw::TOK_MUL, aw::TOK_OPEN}, ref(-1, -1), {aw::TOK_ADD}, ref(0, -2), {aw::TOK_CLOSE}})},
      {"of:=SUM([.A1:.B2])", true, cat({{aw::TOK_SUM, aw::TOK_OPEN}, ref(-2, -2), {aw::TOK_RANGE}, ref(-1, -1), {aw::TOK_CLOSE}})},
      {"$A$1-A2", true, cat({ref(-2, -2), {aw::TOK_SUB}, ref(-2, -1)})},
      {"IF(A1>1,A2,A3)", true, {}},
      {"ROUND(A1,2)", true, {}},
      {"VLOOKUP(1,A1:B2,2)", false, {}},
      {"A1&\"x\"", false, {}},
      {"Sheet2!A1", false, {}},
      {"of:=[$Other.A1]*2", false, {}},
      {"SUM(A1:A2", false, {}},
      {"A1+", false, {}},
      {"SUM(A1,A2,A3,A4,A5,A6,A7,A8,A9,A10,A11,A12,A13,A14,A15,A16,A17,A18,A19,A20,A21,A22,A23,A24,A25,A26,A27,A28,A29,A30)", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(office::translate(office::tokens_of(c.formula), 2, 2, 117, out), c.holds);
    if (!c.tokens.empty()) {
      EXPECT_EQ(out, c.tokens);
    }
  }
  // Nesting past the parser's depth is refused, not followed down the stack.
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "(";
  deep += "1";
  for (int i = 0; i < 2000; ++i) deep += ")";
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(office::translate(office::tokens_of(deep), 0, 0, 1 << 20, out));
  std::string negs(4000, '-');
  EXPECT_FALSE(office::translate(office::tokens_of(negs + "1"), 0, 0, 1 << 20, out));
}

// What the host recognises, beside the readers.
TEST(IntoRecognise, SignaturesOfTodaysFormats) {
  struct Case {
    const char* what;
    std::string head;
    const char* ext;
    office::Format want;
  };
  std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0');
  std::string works = ole;
  const std::string name16 = std::string("M\0a\0t\0O\0S\0T\0", 12);
  works.replace(520, name16.size(), name16);
  const Case cases[] = {
      {"WordPerfect 5 document", std::string("\xFFWPC\x10\x00\x00\x00\x01\x0A", 10), "", office::Format::WORDPERFECT},
      {"WordPerfect 5 macro", std::string("\xFFWPC\x10\x00\x00\x00\x01\x01", 10), "", office::Format::NONE},
      {"Works 4 text", works, ".wps", office::Format::WORKS},
      {"another OLE file", ole, ".doc", office::Format::NONE},
      {"ClarisWorks", std::string("\x01\x02\x03\x04" "BOBO", 8) + std::string(100, '\0'), "", office::Format::MAC},
      {"ODT", stored_zip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<a/>"}}), "", office::Format::ODT},
      {"ODS", stored_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}), "", office::Format::ODS},
      {"DOCX", stored_zip({{"word/document.xml", "<a/>"}}), "", office::Format::DOCX},
      {"XLSX", stored_zip({{"xl/workbook.xml", "<a/>"}}), "", office::Format::XLSX},
      {"another zip", stored_zip({{"readme.txt", "hi"}}), ".zip", office::Format::NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(office::recognise(as_bytes(c.head), true, c.ext), c.want);
  }
  // A package larger than the bytes looked at goes by its extension.
  const std::string start = "PK\x03\x04" + std::string(100, '\0');
  EXPECT_EQ(office::recognise(as_bytes(start), false, ".docx"), office::Format::DOCX);
  EXPECT_EQ(office::recognise(as_bytes(start), false, ".zip"), office::Format::NONE);
}

// The bounds a converter process of these readers runs under.
TEST(IntoBounds, AReaderThatSpinsIsStoppedByItsProcessorTime) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    platform::bound_resources(1, 1ull << 40);
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL);
}

// The memory a document may take: the input's size, and the text gathered.
TEST(IntoBounds, InputAndTextAreBounded) {
  const testkit::Conversion big = testkit::convert(docin::PROGRAM, std::string(office::MAX_INPUT_BYTES + 1, 'x'));
  EXPECT_NE(big.msgs.find("larger than 64 MB"), std::string::npos) << big.msgs;
  EXPECT_EQ(big.out, "");
  office::Collector c;
  const std::string chunk(1 << 20, 'a');
  for (int i = 0; i < 10; ++i) {
    c.openParagraph(librevenge::RVNGPropertyList());
    c.insertText(chunk.c_str());
    c.closeParagraph();
  }
  std::size_t total = 0;
  for (const office::Paragraph& p : c.doc.body) total += p.text.size();
  EXPECT_EQ(total, office::MAX_TEXT_BYTES);
  EXPECT_TRUE(c.doc.dropped[static_cast<std::size_t>(office::Drop::TOO_LONG)]);
}

// The collector's losses, each kind once, and the text they leave.
TEST(IntoCollector, WhatAppleWorksCannotHoldIsToldOnce) {
  office::Collector c;
  librevenge::RVNGPropertyList none;
  c.startDocument(none);
  c.openPageSpan(none);
  for (int i = 0; i < 3; ++i) {
    c.openParagraph(none);
    c.insertText("Picture:");
    c.insertBinaryObject(none);
    c.openComment(none);
    c.openParagraph(none);
    c.insertText("secret");
    c.closeParagraph();
    c.closeComment();
    c.insertText(" caf\xC3\xA9");
    c.closeParagraph();
  }
  c.openHeader(none);
  c.openParagraph(none);
  c.insertText("First header");
  c.closeParagraph();
  c.closeHeader();
  c.openHeader(none);
  c.openParagraph(none);
  c.insertText("Second header");
  c.closeParagraph();
  c.closeHeader();
  c.closePageSpan();
  c.endDocument();
  ASSERT_EQ(c.doc.body.size(), 3u);
  EXPECT_EQ(c.doc.body[0].text, "Picture: cafe");
  ASSERT_EQ(c.doc.paragraphs.size(), 1u);
  EXPECT_EQ(c.doc.paragraphs[0].text, "First header");
  using D = office::Drop;
  for (D d : {D::IMAGES, D::COMMENTS, D::CHARACTERS, D::EXTRA_HEADERS})
    EXPECT_TRUE(c.doc.dropped[static_cast<std::size_t>(d)]);
  EXPECT_FALSE(c.doc.dropped[static_cast<std::size_t>(D::TABLES)]);
}

}  // namespace
}  // namespace kelvaro

#endif  // KELVARO_OFFICE
