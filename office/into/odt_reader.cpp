// Our ODT reader: content.xml with the styles of content.xml and styles.xml,
// the layout, header and footer of the master page the first paragraph's
// style names (else the first one), told to a Collector as librevenge calls.
#include <librevenge/librevenge.h>

#include <map>

#include "office/into/readers.hpp"
#include "office/into/units.hpp"
#include "office/into/xml.hpp"
#include "office/into/zip.hpp"

namespace kelvaro::office {
namespace {

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;

constexpr unsigned MAX_STYLE_CHAIN = 16;

struct Style {
  std::string parent;
  std::string master;           // style:master-page-name: a new page style starts here
  const XNode* para = nullptr;  // style:paragraph-properties
  const XNode* text = nullptr;  // style:text-properties
};

class Reader {
 public:
  Reader(const Zip& z, Collector& c) : zip_(z), c_(c) {}
  bool run(std::string& why);

 private:
  void styles_of(const XNode* holder);
  void para_props(std::string_view name, RVNGPropertyList& l, unsigned depth);
  void text_props(std::string_view name, RVNGPropertyList& l, unsigned depth);
  void block(const XNode& n, unsigned depth);
  void paragraph(const XNode& p, unsigned depth);
  void inline_nodes(const XNode& n, unsigned depth);
  void span_text(const std::string& t);
  const XNode* master_page(const XNode* sroot, const XNode* text) const;

  const Zip& zip_;
  Collector& c_;
  XNode content_, styles_;
  std::map<std::string, Style> style_map_;
  std::map<std::string, bool> list_numbered_;
  bool space_before_ = true;  // whitespace collapses across the paragraph
};


void Reader::styles_of(const XNode* holder) {
  if (!holder) return;
  for (const XNode& s : holder->kids) {
    if (s.name == "style:style") {
      Style st;
      st.parent = std::string(s.get("style:parent-style-name"));
      st.master = std::string(s.get("style:master-page-name"));
      st.para = s.child("style:paragraph-properties");
      st.text = s.child("style:text-properties");
      style_map_[std::string(s.get("style:name"))] = st;
    } else if (s.name == "text:list-style") {
      const XNode* first = s.kids.empty() ? nullptr : &s.kids.front();
      while (first && first->name.empty()) first = nullptr;
      for (const XNode& lvl : s.kids)
        if (!lvl.name.empty()) {
          first = &lvl;
          break;
        }
      list_numbered_[std::string(s.get("style:name"))] = first && first->name == "text:list-level-style-number";
    }
  }
}

void Reader::para_props(std::string_view name, RVNGPropertyList& l, unsigned depth) {
  const auto it = style_map_.find(std::string(name));
  if (it == style_map_.end() || depth > MAX_STYLE_CHAIN) return;
  if (!it->second.parent.empty()) para_props(it->second.parent, l, depth + 1);
  const XNode* p = it->second.para;
  if (!p) return;
  if (const std::string_view a = p->get("fo:text-align"); !a.empty()) l.insert("fo:text-align", std::string(a).c_str());
  for (const char* key : {"fo:margin-left", "fo:margin-right", "fo:text-indent"})
    if (p->attr(key)) l.insert(key, odf_inches(p->get(key)));
  if (const std::string_view lh = p->get("fo:line-height"); !lh.empty() && lh.back() == '%')
    l.insert("fo:line-height", std::atof(std::string(lh).c_str()) / 100.0, librevenge::RVNG_PERCENT);
  if (p->get("fo:break-before") == "page") l.insert("fo:break-before", "page");
  if (const XNode* tabs = p->child("style:tab-stops")) {
    RVNGPropertyListVector v;
    for (const XNode& t : tabs->kids) {
      if (t.name != "style:tab-stop") continue;
      RVNGPropertyList s;
      s.insert("style:position", odf_inches(t.get("style:position")));
      v.append(s);
    }
    l.insert("style:tab-stops", v);
  }
}

void Reader::text_props(std::string_view name, RVNGPropertyList& l, unsigned depth) {
  const auto it = style_map_.find(std::string(name));
  if (it == style_map_.end() || depth > MAX_STYLE_CHAIN) return;
  if (!it->second.parent.empty()) text_props(it->second.parent, l, depth + 1);
  const XNode* t = it->second.text;
  if (!t) return;
  for (const char* key : {"fo:font-weight", "style:text-underline-style", "style:text-underline-type",
                          "style:text-position", "fo:background-color"})
    if (t->attr(key)) l.insert(key, std::string(t->get(key)).c_str());
  if (t->attr("style:font-name")) l.insert("style:font-name", std::string(t->get("style:font-name")).c_str());
  if (const double size = odf_inches(t->get("fo:font-size")); size > 0) l.insert("fo:font-size", size);
}

void Reader::span_text(const std::string& t) {
  // ODF's whitespace: every run of blanks, tabs and line ends is one space.
  std::string out;
  for (const char ch : t) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
      if (!space_before_) out += ' ';
      space_before_ = true;
    } else {
      out += ch;
      space_before_ = false;
    }
  }
  if (!out.empty()) c_.insertText(librevenge::RVNGString(out.c_str()));
}

void Reader::inline_nodes(const XNode& n, unsigned depth) {
  if (depth > MAX_XML_DEPTH) return;
  for (const XNode& k : n.kids) {
    if (k.name.empty()) {
      span_text(k.text);
    } else if (k.name == "text:span") {
      RVNGPropertyList l;
      text_props(k.get("text:style-name"), l, 0);
      c_.openSpan(l);
      inline_nodes(k, depth + 1);
      c_.closeSpan();
    } else if (k.name == "text:s") {
      const int count = std::max(1, std::min(1000, std::atoi(std::string(k.get("text:c")).c_str())));
      c_.insertText(librevenge::RVNGString(std::string(static_cast<std::size_t>(count), ' ').c_str()));
      space_before_ = true;
    } else if (k.name == "text:tab") {
      c_.insertTab();
      space_before_ = true;
    } else if (k.name == "text:line-break") {
      c_.insertLineBreak();
      space_before_ = true;
    } else if (k.name == "text:page-number" || k.name == "text:date" || k.name == "text:time") {
      // AppleWorks's own fields: their codes, not the text they last showed.
      RVNGPropertyList f;
      f.insert("librevenge:field-type", k.name.c_str());
      c_.insertField(f);
      space_before_ = false;
    } else if (k.name == "text:note") {
      const bool end = k.get("text:note-class") == "endnote";
      if (end) c_.openEndnote(RVNGPropertyList());
      else c_.openFootnote(RVNGPropertyList());
      if (const XNode* body = k.child("text:note-body"))
        for (const XNode& b : body->kids) block(b, depth + 1);
      if (end) c_.closeEndnote();
      else c_.closeFootnote();
    } else if (k.name == "office:annotation") {
      c_.openComment(RVNGPropertyList());
      c_.closeComment();
    } else if (k.name == "draw:frame" || k.name == "draw:a") {
      for (const XNode& f : k.kids) {
        if (f.name == "draw:image" || f.name == "draw:object" || f.name == "draw:object-ole") {
          c_.insertBinaryObject(RVNGPropertyList());
        } else if (f.name == "draw:text-box") {
          c_.openTextBox(RVNGPropertyList());
          for (const XNode& b : f.kids) block(b, depth + 1);
          c_.closeTextBox();
        }
      }
    } else if (k.name.rfind("draw:", 0) == 0) {
      c_.drawRectangle(RVNGPropertyList());
    } else if (k.name == "text:a" || k.name == "text:meta" || k.name == "text:ruby" || k.name == "text:ruby-base" ||
               k.name == "text:sequence" ||
               k.name.rfind("text:", 0) == 0) {
      // Links, metadata and fields keep the text they show.
      if (k.name != "text:bookmark" && k.name != "text:soft-page-break" && k.name != "text:note-citation")
        inline_nodes(k, depth + 1);
    }
  }
}

void Reader::paragraph(const XNode& p, unsigned depth) {
  RVNGPropertyList l;
  const std::string_view style = p.get("text:style-name");
  para_props(style, l, 0);
  c_.openParagraph(l);
  RVNGPropertyList base;
  text_props(style, base, 0);
  c_.openSpan(base);
  space_before_ = true;
  inline_nodes(p, depth + 1);
  c_.closeSpan();
  c_.closeParagraph();
}

void Reader::block(const XNode& n, unsigned depth) {
  if (depth > MAX_XML_DEPTH) return;
  if (n.name == "text:p" || n.name == "text:h") {
    paragraph(n, depth);
  } else if (n.name == "text:list") {
    const auto it = list_numbered_.find(std::string(n.get("text:style-name")));
    const bool numbered = it != list_numbered_.end() && it->second;
    if (numbered) c_.openOrderedListLevel(RVNGPropertyList());
    else c_.openUnorderedListLevel(RVNGPropertyList());
    for (const XNode& item : n.kids) {
      if (item.name != "text:list-item" && item.name != "text:list-header") continue;
      bool first = true;
      for (const XNode& k : item.kids) {
        if ((k.name == "text:p" || k.name == "text:h") && first) {
          RVNGPropertyList l;
          para_props(k.get("text:style-name"), l, 0);
          c_.openListElement(l);
          RVNGPropertyList base;
          text_props(k.get("text:style-name"), base, 0);
          c_.openSpan(base);
          space_before_ = true;
          inline_nodes(k, depth + 1);
          c_.closeSpan();
          c_.closeListElement();
          first = false;
        } else {
          block(k, depth + 1);
        }
      }
    }
    if (numbered) c_.closeOrderedListLevel();
    else c_.closeUnorderedListLevel();
  } else if (n.name == "table:table") {
    c_.openTable(RVNGPropertyList());
    const auto rows = [&](const XNode& holder, auto&& self) -> void {
      for (const XNode& r : holder.kids) {
        if (r.name == "table:table-header-rows" || r.name == "table:table-rows" || r.name == "table:table-row-group") {
          self(r, self);
        } else if (r.name == "table:table-row") {
          c_.openTableRow(RVNGPropertyList());
          for (const XNode& cell : r.kids) {
            if (cell.name != "table:table-cell") continue;
            c_.openTableCell(RVNGPropertyList());
            for (const XNode& b : cell.kids) block(b, depth + 1);
            c_.closeTableCell();
          }
          c_.closeTableRow();
        }
      }
    };
    rows(n, rows);
    c_.closeTable();
  } else if (n.name == "text:section" || n.name == "text:index-body" || n.name == "text:table-of-content" ||
             n.name == "text:alphabetical-index" || n.name == "text:illustration-index") {
    for (const XNode& k : n.kids) block(k, depth + 1);
  } else if (n.name == "draw:frame") {
    XNode holder;
    holder.kids.push_back(n);
    inline_nodes(holder, depth + 1);
  }
}

// Writers that keep several master pages (libodfgen puts its Standard and
// EndNote ones first) start the body on the one its first paragraph names.
const XNode* Reader::master_page(const XNode* sroot, const XNode* text) const {
  const XNode* ms = sroot ? sroot->child("office:master-styles") : nullptr;
  if (!ms) return nullptr;
  std::string want;
  if (text)
    for (const XNode& k : text->kids) {
      if (k.name != "text:p" && k.name != "text:h") continue;
      std::string name(k.get("text:style-name"));
      for (unsigned depth = 0; want.empty() && depth <= MAX_STYLE_CHAIN; ++depth) {
        const auto it = style_map_.find(name);
        if (it == style_map_.end()) break;
        want = it->second.master;
        name = it->second.parent;
      }
      break;
    }
  if (!want.empty())
    for (const XNode& m : ms->kids)
      if (m.name == "style:master-page" && m.get("style:name") == want) return &m;
  return ms->child("style:master-page");
}

bool Reader::run(std::string& why) {
  if (!load_part(zip_, "content.xml", content_, why, true)) return false;
  if (!load_part(zip_, "styles.xml", styles_, why, false)) return false;
  const XNode* sroot = styles_.child("office:document-styles");
  const XNode* croot = content_.child("office:document-content");
  if (!croot) {
    why = "content.xml holds no document";
    return false;
  }
  if (sroot) {
    styles_of(sroot->child("office:styles"));
    styles_of(sroot->child("office:automatic-styles"));
  }
  styles_of(croot->child("office:automatic-styles"));
  c_.startDocument(RVNGPropertyList());
  RVNGPropertyList page;
  const XNode* body = croot->child("office:body");
  const XNode* text = body ? body->child("office:text") : nullptr;
  const XNode* master = master_page(sroot, text);
  if (master && sroot) {
    const std::string_view layout = master->get("style:page-layout-name");
    if (const XNode* autos = sroot->child("office:automatic-styles"))
      for (const XNode& pl : autos->kids)
        if (pl.name == "style:page-layout" && pl.get("style:name") == layout)
          if (const XNode* props = pl.child("style:page-layout-properties"))
            for (const char* key : {"fo:page-width", "fo:page-height", "fo:margin-left", "fo:margin-right",
                                    "fo:margin-top", "fo:margin-bottom"})
              if (props->attr(key)) page.insert(key, odf_inches(props->get(key)));
  }
  c_.openPageSpan(page);
  if (master) {
    for (const char* which : {"style:header", "style:footer"}) {
      const XNode* h = master->child(which);
      if (!h || h->get("style:display") == "false") continue;
      const bool header = std::string_view(which) == "style:header";
      if (header) c_.openHeader(RVNGPropertyList());
      else c_.openFooter(RVNGPropertyList());
      for (const XNode& k : h->kids) block(k, 0);
      if (header) c_.closeHeader();
      else c_.closeFooter();
    }
  }
  if (!text) {
    why = "content.xml holds no text body";
    return false;
  }
  for (const XNode& k : text->kids) block(k, 0);
  c_.closePageSpan();
  c_.endDocument();
  return true;
}

}  // namespace

bool read_odt(const Zip& z, Collector& c, std::string& why) {
  Reader r(z, c);
  return r.run(why);
}

}  // namespace kelvaro::office
