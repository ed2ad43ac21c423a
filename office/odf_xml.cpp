#include "office/odf_xml.hpp"

#include <cctype>
#include <cstdlib>
#include <string>

namespace kelvaro::office {
namespace {

bool xml_char(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

// Whether s[at] ('&') starts an entity or character reference.
bool starts_entity(std::string_view s, std::size_t at) {
  std::size_t i = at + 1;
  if (i < s.size() && s[i] == '#') {
    ++i;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    const std::size_t from = i;
    while (i < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[i])) : std::isdigit(static_cast<unsigned char>(s[i])))) ++i;
    return i > from && i < s.size() && s[i] == ';';
  }
  for (const std::string_view name : {"amp;", "lt;", "gt;", "quot;", "apos;"})
    if (s.substr(i, name.size()) == name) return true;
  return false;
}

// The length of the well-formed UTF-8 sequence at s[at], 0 when there is
// none there (a stray or missing continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF).
std::size_t utf8_length(std::string_view s, std::size_t at) {
  const auto b = [&](std::size_t k) { return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : 0u; };
  const unsigned c = b(0);
  const auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;
    if (c == 0xED && b(1) >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Whether a byte goes out as it stands.
bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '<' && c != '>' && c != '"' && c != '&'; }

void append(std::string& out, std::string_view s, bool attribute) {
  for (std::size_t k = 0; k < s.size(); ++k) {
    // Most text needs nothing done: it goes in by runs.
    std::size_t end = k;
    while (end < s.size() && plain_byte(static_cast<unsigned char>(s[end]))) ++end;
    if (end > k) {
      out.append(s.data() + k, end - k);
      k = end - 1;
      continue;
    }
    const char c = s[k];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // A byte that is no part of a character of UTF-8 would make the
      // whole stream unreadable: it becomes U+FFFD.
      const std::size_t n = utf8_length(s, k);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(s.substr(k, n));
        k += n - 1;
      }
      continue;
    }
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '&':
        if (attribute && starts_entity(s, k))
          out += '&';
        else
          out += "&amp;";
        break;
      default:
        if (xml_char(static_cast<unsigned char>(c))) out += c;
        break;
    }
  }
}

// One level of entities undone.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] != '&' || !starts_entity(s, k)) {
      out += s[k];
      continue;
    }
    const std::size_t end = s.find(';', k);
    const std::string_view e = s.substr(k + 1, end - k - 1);
    if (e[0] == '#') {
      const bool hex = e.size() > 1 && (e[1] == 'x' || e[1] == 'X');
      unsigned long c = std::strtoul(std::string(e.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
      out += c < 0x80 ? static_cast<char>(c) : '?';
    } else {
      out += e == "amp" ? '&' : e == "lt" ? '<' : e == "gt" ? '>' : e == "quot" ? '"' : '\'';
    }
    k = end;
  }
  return out;
}

}  // namespace

void append_text(std::string& out, std::string_view s) { append(out, s, false); }
void append_attribute(std::string& out, std::string_view s) { append(out, s, true); }

void XmlText::startDocument() {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  in_start_ = false;
}

void XmlText::endDocument() { close_start(); }

void XmlText::close_start() {
  if (in_start_) out_ += '>';
  in_start_ = false;
}

void XmlText::startElement(const char* name, const librevenge::RVNGPropertyList& attributes) {
  close_start();
  out_ += '<';
  out_ += name;
  librevenge::RVNGPropertyList::Iter i(attributes);
  for (i.rewind(); i.next();) {
    if (i.child() || !i()) continue;
    out_ += ' ';
    out_ += i.key();
    out_ += "=\"";
    // libodfgen escapes a formula's text constants, and then the whole
    // formula again: both levels are undone and the formula escaped once.
    if (std::string_view(i.key()) == "table:formula")
      append_text(out_, unescape(unescape(i()->getStr().cstr())));
    else
      append_attribute(out_, i()->getStr().cstr());
    out_ += '"';
  }
  for (const Extra& e : extra_) {
    if (e.element != name || attributes[e.name.c_str()]) continue;
    out_ += ' ';
    out_ += e.name;
    out_ += "=\"";
    append_attribute(out_, e.value);
    out_ += '"';
  }
  in_start_ = true;
}

void XmlText::endElement(const char* name) {
  if (in_start_) {
    out_ += "/>";
    in_start_ = false;
    return;
  }
  out_ += "</";
  out_ += name;
  out_ += '>';
}

void XmlText::characters(const librevenge::RVNGString& text) {
  close_start();
  append_text(out_, text.cstr());
}

}  // namespace kelvaro::office
