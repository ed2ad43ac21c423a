// Our DOCX reader: word/document.xml and the parts it leans on (styles,
// footnotes, endnotes, the default header and footer), told to a Collector
// as librevenge calls. OOXML measures in twips.
#include <librevenge/librevenge.h>

#include <cstdlib>
#include <map>

#include "office/into/readers.hpp"
#include "office/into/xml.hpp"
#include "office/into/zip.hpp"

namespace kelvaro::office {
namespace {

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;

constexpr unsigned MAX_STYLE_CHAIN = 16;

double twips(std::string_view v) { return std::atof(std::string(v).c_str()) / 1440.0; }

// "on" unless the value says off.
bool on(const XNode& n) {
  const std::string_view v = n.get("w:val");
  return !(v == "0" || v == "false" || v == "off" || v == "none");
}

struct ParaProps {
  std::string align;
  bool has_left = false, has_right = false, has_first = false;
  double left = 0, right = 0, first = 0;
  double line = 0;  // fraction of single spacing; 0 unset
  bool page_break = false;
  std::vector<double> tabs;
  bool has_tabs = false;
};

struct RunProps {
  int bold = -1, underline = -1, position = -2;  // -1 / -2 unset; position -1 sub, 0 none, 1 super
  int inverse = -1;                              // w:shd or w:highlight black
  double half_points = 0;                        // w:sz; 0 unset
  std::string font;                              // w:rFonts w:ascii; empty unset
};

void merge_ppr(const XNode& ppr, ParaProps& p) {
  for (const XNode& k : ppr.kids) {
    if (k.name == "w:jc") {
      p.align = std::string(k.get("w:val"));
    } else if (k.name == "w:ind") {
      for (const char* a : {"w:left", "w:start"})
        if (k.attr(a)) p.left = twips(k.get(a)), p.has_left = true;
      for (const char* a : {"w:right", "w:end"})
        if (k.attr(a)) p.right = twips(k.get(a)), p.has_right = true;
      if (k.attr("w:firstLine")) p.first = twips(k.get("w:firstLine")), p.has_first = true;
      if (k.attr("w:hanging")) p.first = -twips(k.get("w:hanging")), p.has_first = true;
    } else if (k.name == "w:spacing") {
      const std::string_view rule = k.get("w:lineRule");
      if (k.attr("w:line") && (rule.empty() || rule == "auto")) p.line = std::atof(k.get("w:line").data()) / 240.0;
    } else if (k.name == "w:pageBreakBefore") {
      p.page_break = on(k);
    } else if (k.name == "w:tabs") {
      p.has_tabs = true;
      p.tabs.clear();
      for (const XNode& t : k.kids)
        if (t.name == "w:tab" && t.get("w:val") != "clear") p.tabs.push_back(twips(t.get("w:pos")));
    }
  }
}

void merge_rpr(const XNode& rpr, RunProps& r) {
  for (const XNode& k : rpr.kids) {
    if (k.name == "w:b") r.bold = on(k);
    else if (k.name == "w:u") r.underline = on(k);
    else if (k.name == "w:vertAlign") {
      const std::string_view v = k.get("w:val");
      r.position = v == "superscript" ? 1 : v == "subscript" ? -1 : 0;
    } else if (k.name == "w:shd") {
      r.inverse = k.get("w:fill") == "000000";
    } else if (k.name == "w:highlight") {
      r.inverse = k.get("w:val") == "black";
    } else if (k.name == "w:sz") {
      r.half_points = std::atof(std::string(k.get("w:val")).c_str());
    } else if (k.name == "w:rFonts" && k.attr("w:ascii")) {
      r.font = std::string(k.get("w:ascii"));
    }
  }
}

void overlay(RunProps& base, const RunProps& over) {
  if (over.bold != -1) base.bold = over.bold;
  if (over.underline != -1) base.underline = over.underline;
  if (over.position != -2) base.position = over.position;
  if (over.inverse != -1) base.inverse = over.inverse;
  if (over.half_points > 0) base.half_points = over.half_points;
  if (!over.font.empty()) base.font = over.font;
}

struct Style {
  std::string based_on;
  const XNode* ppr = nullptr;
  const XNode* rpr = nullptr;
};

class Reader {
 public:
  Reader(const Zip& z, Collector& c) : zip_(z), c_(c) {}
  bool run(std::string& why);

 private:
  void read_styles();
  void read_notes(const XNode& root, const char* tag, std::map<std::string, const XNode*>& into);
  ParaProps para_props(const XNode* ppr);
  RunProps style_runs(std::string_view id, unsigned depth);
  void style_paras(std::string_view id, ParaProps& p, unsigned depth);
  void block(const XNode& n);
  void paragraph(const XNode& p);
  void inline_node(const XNode& n, const RunProps& para_runs);
  void run(const XNode& r, const RunProps& para_runs);
  void note(const std::map<std::string, const XNode*>& notes, std::string_view id);
  void margin(const XNode& sect, const char* tag, bool header);
  void list_mark(const XNode& num);
  void read_numbering();
  RVNGPropertyList para_list(const ParaProps& p, bool page_break) const;

  const Zip& zip_;
  Collector& c_;
  XNode document_, styles_, footnotes_, endnotes_, rels_, numbering_;
  std::map<std::string, bool> list_kinds_;         // "numId/level" -> bullet
  std::map<std::string, unsigned> list_counts_;
  std::vector<XNode> margins_;
  std::map<std::string, Style> style_map_;
  std::map<std::string, const XNode*> footnote_map_, endnote_map_;
  std::map<std::string, std::string> targets_;
  RunProps default_runs_;
  ParaProps default_paras_;
  // Complex fields: PAGE, DATE and TIME are AppleWorks's own; others keep their result.
  enum class Field : std::uint8_t { NONE, INSTRUCTION, RESULT, SKIP } field_ = Field::NONE;
  std::string instruction_;
  RVNGPropertyList current_para_;
  unsigned note_depth_ = 0;
};


void Reader::read_styles() {
  const XNode* root = styles_.child("w:styles");
  if (!root) return;
  if (const XNode* d = root->child("w:docDefaults")) {
    if (const XNode* r = d->child("w:rPrDefault"); r && r->child("w:rPr")) merge_rpr(*r->child("w:rPr"), default_runs_);
    if (const XNode* p = d->child("w:pPrDefault"); p && p->child("w:pPr")) merge_ppr(*p->child("w:pPr"), default_paras_);
  }
  for (const XNode& s : root->kids) {
    if (s.name != "w:style") continue;
    Style st;
    if (const XNode* b = s.child("w:basedOn")) st.based_on = std::string(b->get("w:val"));
    st.ppr = s.child("w:pPr");
    st.rpr = s.child("w:rPr");
    style_map_[std::string(s.get("w:styleId"))] = st;
  }
}

void Reader::read_notes(const XNode& root, const char* tag, std::map<std::string, const XNode*>& into) {
  for (const XNode& top : root.kids)
    for (const XNode& n : top.kids)
      if (n.name == tag) into[std::string(n.get("w:id"))] = &n;
}

RunProps Reader::style_runs(std::string_view id, unsigned depth) {
  RunProps r;
  const auto it = style_map_.find(std::string(id));
  if (it == style_map_.end() || depth > MAX_STYLE_CHAIN) return r;
  if (!it->second.based_on.empty()) r = style_runs(it->second.based_on, depth + 1);
  if (it->second.rpr) {
    RunProps own;
    merge_rpr(*it->second.rpr, own);
    overlay(r, own);
  }
  return r;
}

void Reader::style_paras(std::string_view id, ParaProps& p, unsigned depth) {
  const auto it = style_map_.find(std::string(id));
  if (it == style_map_.end() || depth > MAX_STYLE_CHAIN) return;
  if (!it->second.based_on.empty()) style_paras(it->second.based_on, p, depth + 1);
  if (it->second.ppr) merge_ppr(*it->second.ppr, p);
}

ParaProps Reader::para_props(const XNode* ppr) {
  ParaProps p = default_paras_;
  if (ppr)
    if (const XNode* s = ppr->child("w:pStyle")) style_paras(s->get("w:val"), p, 0);
  if (ppr) merge_ppr(*ppr, p);
  return p;
}

RVNGPropertyList Reader::para_list(const ParaProps& p, bool page_break) const {
  RVNGPropertyList l;
  if (p.align == "center") l.insert("fo:text-align", "center");
  else if (p.align == "right" || p.align == "end") l.insert("fo:text-align", "end");
  else if (p.align == "both" || p.align == "distribute") l.insert("fo:text-align", "justify");
  if (p.has_left) l.insert("fo:margin-left", p.left);
  if (p.has_right) l.insert("fo:margin-right", p.right);
  if (p.has_first) l.insert("fo:text-indent", p.first);
  if (p.line > 0) l.insert("fo:line-height", p.line, librevenge::RVNG_PERCENT);
  if (page_break || p.page_break) l.insert("fo:break-before", "page");
  if (!p.tabs.empty()) {
    RVNGPropertyListVector v;
    for (double t : p.tabs) {
      RVNGPropertyList s;
      // OOXML counts stops from the page margin, ODF from the paragraph's.
      s.insert("style:position", t - (p.has_left ? p.left : 0));
      v.append(s);
    }
    l.insert("style:tab-stops", v);
  }
  return l;
}

void Reader::block(const XNode& n) {
  if (n.name == "w:p") {
    paragraph(n);
  } else if (n.name == "w:tbl") {
    c_.openTable(RVNGPropertyList());
    for (const XNode& tr : n.kids) {
      if (tr.name != "w:tr") continue;
      c_.openTableRow(RVNGPropertyList());
      for (const XNode& tc : tr.kids) {
        if (tc.name != "w:tc") continue;
        c_.openTableCell(RVNGPropertyList());
        for (const XNode& k : tc.kids) block(k);
        c_.closeTableCell();
      }
      c_.closeTableRow();
    }
    c_.closeTable();
  } else if (n.name == "w:sdt" || n.name == "w:sdtContent" || n.name == "w:customXml") {
    for (const XNode& k : n.kids) block(k);
  }
}

void Reader::paragraph(const XNode& p) {
  const XNode* ppr = p.child("w:pPr");
  const ParaProps props = para_props(ppr);
  RunProps runs = default_runs_;
  if (ppr)
    if (const XNode* s = ppr->child("w:pStyle")) overlay(runs, style_runs(s->get("w:val"), 0));
  current_para_ = para_list(props, false);
  c_.openParagraph(current_para_);
  if (const XNode* num = ppr ? ppr->child("w:numPr") : nullptr) list_mark(*num);
  for (const XNode& k : p.kids) inline_node(k, runs);
  c_.closeParagraph();
}

// A list item's mark, as the numbering part defines its level: "* " for a
// bullet, else the item's number.
void Reader::list_mark(const XNode& num) {
  const XNode* id = num.child("w:numId");
  const XNode* lvl = num.child("w:ilvl");
  if (!id || id->get("w:val") == "0") return;
  const std::string key(id->get("w:val"));
  const std::string level = lvl ? std::string(lvl->get("w:val")) : "0";
  bool bullet = true;
  if (const auto it = list_kinds_.find(key + "/" + level); it != list_kinds_.end()) bullet = it->second;
  if (bullet) {
    c_.insertText("* ");
  } else {
    const std::string n = std::to_string(++list_counts_[key + "/" + level]) + ". ";
    c_.insertText(n.c_str());
  }
}

void Reader::read_numbering() {
  const XNode* root = numbering_.child("w:numbering");
  if (!root) return;
  std::map<std::string, std::map<std::string, bool>> abstract;  // abstract id -> level -> bullet
  for (const XNode& a : root->kids) {
    if (a.name != "w:abstractNum") continue;
    auto& levels = abstract[std::string(a.get("w:abstractNumId"))];
    for (const XNode& l : a.kids)
      if (l.name == "w:lvl")
        if (const XNode* f = l.child("w:numFmt"))
          levels[std::string(l.get("w:ilvl"))] = f->get("w:val") == "bullet" || f->get("w:val") == "none";
  }
  for (const XNode& n : root->kids) {
    if (n.name != "w:num") continue;
    const XNode* a = n.child("w:abstractNumId");
    if (!a) continue;
    for (const auto& [level, bullet] : abstract[std::string(a->get("w:val"))])
      list_kinds_[std::string(n.get("w:numId")) + "/" + level] = bullet;
  }
}

// The field AppleWorks keeps for an instruction (the page number, today's
// date, the time), or none: other fields keep the result they show.
const char* field_type(std::string_view instr) {
  if (instr.find("PAGE") != std::string_view::npos && instr.find("NUMPAGES") == std::string_view::npos)
    return "text:page-number";
  const std::size_t b = instr.find_first_not_of(' ');
  const std::string_view word = b == std::string_view::npos ? "" : instr.substr(b, instr.find(' ', b) - b);
  if (word == "DATE") return "text:date";
  if (word == "TIME") return "text:time";
  return nullptr;
}

void Reader::inline_node(const XNode& n, const RunProps& para_runs) {
  if (n.name == "w:r") {
    run(n, para_runs);
  } else if (n.name == "w:hyperlink" || n.name == "w:ins" || n.name == "w:smartTag" || n.name == "w:sdt" ||
             n.name == "w:sdtContent" || n.name == "w:customXml") {
    for (const XNode& k : n.kids) inline_node(k, para_runs);
  } else if (n.name == "w:fldSimple") {
    if (const char* type = field_type(n.get("w:instr"))) {
      RVNGPropertyList f;
      f.insert("librevenge:field-type", type);
      c_.insertField(f);
    } else {
      for (const XNode& k : n.kids) inline_node(k, para_runs);
    }
  }
}

void Reader::run(const XNode& r, const RunProps& para_runs) {
  RunProps props = para_runs;
  if (const XNode* rpr = r.child("w:rPr")) {
    if (const XNode* s = rpr->child("w:rStyle")) overlay(props, style_runs(s->get("w:val"), 0));
    RunProps own;
    merge_rpr(*rpr, own);
    overlay(props, own);
  }
  RVNGPropertyList span;
  span.insert("fo:font-weight", props.bold == 1 ? "bold" : "normal");
  span.insert("style:text-underline-type", props.underline == 1 ? "single" : "none");
  span.insert("style:text-position", props.position == 1 ? "super 58%" : props.position == -1 ? "sub 58%" : "0% 100%");
  if (props.inverse != -1) span.insert("fo:background-color", props.inverse == 1 ? "#000000" : "transparent");
  if (props.half_points > 0) span.insert("fo:font-size", props.half_points / 2, librevenge::RVNG_POINT);
  if (!props.font.empty()) span.insert("style:font-name", props.font.c_str());
  c_.openSpan(span);
  for (const XNode& k : r.kids) {
    if (k.name == "w:fldChar") {
      const std::string_view t = k.get("w:fldCharType");
      if (t == "begin") {
        field_ = Field::INSTRUCTION;
        instruction_.clear();
      } else if (t == "separate") {
        const char* type = field_type(instruction_);
        if (type) {
          RVNGPropertyList f;
          f.insert("librevenge:field-type", type);
          c_.insertField(f);
        }
        field_ = type ? Field::SKIP : Field::RESULT;
      } else if (t == "end") {
        field_ = Field::NONE;
      }
      continue;
    }
    if (k.name == "w:instrText") {
      if (field_ == Field::INSTRUCTION && instruction_.size() < 1024)
        for (const XNode& t : k.kids) instruction_ += t.text;
      continue;
    }
    if (field_ == Field::INSTRUCTION || field_ == Field::SKIP) continue;
    if (k.name == "w:t") {
      for (const XNode& t : k.kids) c_.insertText(librevenge::RVNGString(t.text.c_str()));
    } else if (k.name == "w:tab") {
      c_.insertTab();
    } else if (k.name == "w:br" || k.name == "w:cr") {
      if (k.get("w:type") == "page" && note_depth_ == 0) {
        c_.closeSpan();
        c_.closeParagraph();
        RVNGPropertyList next = current_para_;
        next.insert("fo:break-before", "page");
        c_.openParagraph(next);
        c_.openSpan(span);
      } else {
        c_.insertLineBreak();
      }
    } else if (k.name == "w:noBreakHyphen") {
      c_.insertText("-");
    } else if (k.name == "w:footnoteReference") {
      note(footnote_map_, k.get("w:id"));
    } else if (k.name == "w:endnoteReference") {
      note(endnote_map_, k.get("w:id"));
    } else if (k.name == "w:drawing" || k.name == "w:pict" || k.name == "w:object") {
      c_.insertBinaryObject(RVNGPropertyList());
    }
  }
  c_.closeSpan();
}

void Reader::note(const std::map<std::string, const XNode*>& notes, std::string_view id) {
  const auto it = notes.find(std::string(id));
  if (it == notes.end() || note_depth_ > 0) return;
  ++note_depth_;
  c_.openFootnote(RVNGPropertyList());
  for (const XNode& k : it->second->kids) block(k);
  c_.closeFootnote();
  --note_depth_;
}

void Reader::margin(const XNode& sect, const char* tag, bool header) {
  for (const XNode& ref : sect.kids) {
    if (ref.name != tag) continue;
    const std::string_view type = ref.get("w:type");
    if (!type.empty() && type != "default") continue;
    const auto it = targets_.find(std::string(ref.get("r:id")));
    if (it == targets_.end()) continue;
    XNode part;
    std::string why;
    if (!load_part(zip_, "word/" + it->second, part, why, true)) continue;
    margins_.push_back(std::move(part));
    const XNode& root = margins_.back();
    if (header) c_.openHeader(RVNGPropertyList());
    else c_.openFooter(RVNGPropertyList());
    for (const XNode& top : root.kids)
      for (const XNode& k : top.kids) block(k);
    if (header) c_.closeHeader();
    else c_.closeFooter();
  }
}

bool Reader::run(std::string& why) {
  if (!load_part(zip_, "word/document.xml", document_, why, true)) return false;
  if (!load_part(zip_, "word/styles.xml", styles_, why, false)) return false;
  if (!load_part(zip_, "word/footnotes.xml", footnotes_, why, false)) return false;
  if (!load_part(zip_, "word/endnotes.xml", endnotes_, why, false)) return false;
  if (!load_part(zip_, "word/_rels/document.xml.rels", rels_, why, false)) return false;
  if (!load_part(zip_, "word/numbering.xml", numbering_, why, false)) return false;
  read_styles();
  read_numbering();
  read_notes(footnotes_, "w:footnote", footnote_map_);
  read_notes(endnotes_, "w:endnote", endnote_map_);
  for (const XNode& top : rels_.kids)
    for (const XNode& r : top.kids)
      if (r.name == "Relationship") targets_[std::string(r.get("Id"))] = std::string(r.get("Target"));
  const XNode* doc = document_.child("w:document");
  const XNode* body = doc ? doc->child("w:body") : nullptr;
  if (!body) {
    why = "word/document.xml has no body";
    return false;
  }
  c_.startDocument(RVNGPropertyList());
  RVNGPropertyList page;
  const XNode* sect = body->child("w:sectPr");
  if (sect) {
    if (const XNode* sz = sect->child("w:pgSz")) {
      if (sz->attr("w:w")) page.insert("fo:page-width", twips(sz->get("w:w")));
      if (sz->attr("w:h")) page.insert("fo:page-height", twips(sz->get("w:h")));
    }
    if (const XNode* m = sect->child("w:pgMar")) {
      for (const auto& [attr, key] : {std::pair{"w:left", "fo:margin-left"}, {"w:right", "fo:margin-right"},
                                      {"w:top", "fo:margin-top"}, {"w:bottom", "fo:margin-bottom"}})
        if (m->attr(attr)) page.insert(key, twips(m->get(attr)));
    }
  }
  c_.openPageSpan(page);
  if (sect) {
    margin(*sect, "w:headerReference", true);
    margin(*sect, "w:footerReference", false);
  }
  for (const XNode& k : body->kids) block(k);
  c_.closePageSpan();
  c_.endDocument();
  return true;
}

}  // namespace

bool read_docx(const Zip& z, Collector& c, std::string& why) {
  Reader r(z, c);
  return r.run(why);
}

}  // namespace kelvaro::office
