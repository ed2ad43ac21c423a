// Formulas of today's spreadsheets as AppleWorks tokens (see sheet_model.hpp).
//
// AppleWorks evaluates a formula strictly from left to right, brackets
// grouping: the formula is parsed with the usual precedence into a tree and
// written back with brackets wherever the right operand of an operator is
// itself an operation, so that the order of evaluation stays the one the
// source meant. A function AppleWorks lacks, text, or a reference to another
// sheet leaves the formula to its cached value.
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "office/into/sheet_model.hpp"
#include "sheet/awsheet.hpp"

namespace kelvaro::office {
namespace {

namespace aw = sheet::aw;
using K = FToken::Kind;

// "AB" -> 27; 0 when no letters.
int column_number(const std::string& s, std::size_t& at) {
  int c = 0;
  std::size_t n = 0;
  while (at < s.size() && std::isalpha(static_cast<unsigned char>(s[at])) && n < 4) {
    c = c * 26 + (std::toupper(static_cast<unsigned char>(s[at])) - 'A' + 1);
    ++at;
    ++n;
  }
  return c;
}

// A cell reference at `at` ("$B$12"): 0-based column and row.
bool cell_ref(const std::string& s, std::size_t& at, int& col, int& row) {
  std::size_t p = at;
  if (p < s.size() && s[p] == '$') ++p;
  const int c = column_number(s, p);
  if (c == 0) return false;
  if (p < s.size() && s[p] == '$') ++p;
  if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) return false;
  long r = 0;
  while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p])) && r < 10'000'000) r = r * 10 + (s[p++] - '0');
  if (r == 0) return false;
  col = c - 1;
  row = static_cast<int>(r - 1);
  at = p;
  return true;
}

}  // namespace

std::vector<FToken> tokens_of(const std::string& src) {
  std::string s = src;
  if (s.rfind("of:", 0) == 0) s.erase(0, 3);
  if (!s.empty() && s[0] == '=') s.erase(0, 1);
  std::vector<FToken> out;
  const auto bad = [&] {
    out.clear();
    out.push_back(unknown_token());
    return out;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const char ch = s[i];
    if (ch == ' ') {
      ++i;
      continue;
    }
    FToken t;
    if (std::isdigit(static_cast<unsigned char>(ch)) || (ch == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      char* end = nullptr;
      t.kind = K::NUMBER;
      t.number = std::strtod(s.c_str() + i, &end);
      i = static_cast<std::size_t>(end - s.c_str());
    } else if (ch == '[') {
      // ODF: [.A1] or [.A1:.B2]; a sheet name before the dot is another sheet.
      const std::size_t close = s.find(']', i);
      if (close == std::string::npos) return bad();
      std::string inner = s.substr(i + 1, close - i - 1);
      std::string plain;
      for (std::size_t k = 0; k < inner.size(); ++k) {
        if (inner[k] == '.' && (k == 0 || inner[k - 1] == ':' || inner[k - 1] == '$')) continue;
        if (inner[k] == '.') return bad();
        plain += inner[k];
      }
      std::size_t p = 0;
      t.kind = K::REF;
      if (!cell_ref(plain, p, t.col, t.row)) return bad();
      if (p < plain.size() && plain[p] == ':') {
        ++p;
        t.kind = K::RANGE;
        if (!cell_ref(plain, p, t.col2, t.row2)) return bad();
      }
      if (p != plain.size()) return bad();
      i = close + 1;
    } else if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '$' || ch == '_') {
      std::size_t p = i;
      if (cell_ref(s, p, t.col, t.row) && (p >= s.size() || (s[p] != '(' && s[p] != '!' && !std::isalnum(static_cast<unsigned char>(s[p]))))) {
        t.kind = K::REF;
        if (p < s.size() && s[p] == ':') {
          std::size_t q = p + 1;
          if (!cell_ref(s, q, t.col2, t.row2)) return bad();
          t.kind = K::RANGE;
          p = q;
        }
        i = p;
      } else {
        std::size_t q = i;
        while (q < s.size() && (std::isalnum(static_cast<unsigned char>(s[q])) || s[q] == '.' || s[q] == '_')) ++q;
        t.text = s.substr(i, q - i);
        for (char& c : t.text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (q < s.size() && s[q] == '!') return bad();  // another sheet
        if (t.text.rfind("_XLFN.", 0) == 0) t.text.erase(0, 6);
        t.kind = K::FUNCTION;
        i = q;
      }
    } else if (ch == '(') {
      t.kind = K::OPEN;
      ++i;
    } else if (ch == ')') {
      t.kind = K::CLOSE;
      ++i;
    } else if (ch == ',' || ch == ';') {
      t.kind = K::SEP;
      ++i;
    } else if (ch == '"') {
      // A string constant; "" inside is one quote.
      t.kind = K::TEXT;
      std::size_t k = i + 1;
      for (;; ++k) {
        if (k >= s.size()) return bad();
        if (s[k] != '"') {
          t.text += s[k];
        } else if (k + 1 < s.size() && s[k + 1] == '"') {
          t.text += '"';
          ++k;
        } else {
          break;
        }
      }
      i = k + 1;
    } else if (std::strchr("+-*/^=&%", ch)) {
      t.kind = K::OP;
      t.text = std::string(1, ch);
      ++i;
    } else if (ch == '<' || ch == '>') {
      t.kind = K::OP;
      t.text = std::string(1, ch);
      ++i;
      if (i < s.size() && (s[i] == '=' || (ch == '<' && s[i] == '>'))) t.text += s[i++];
    } else {
      return bad();
    }
    out.push_back(t);
    if (out.size() > 4096) return bad();
  }
  return out;
}

namespace {

struct Node {
  enum class Kind : std::uint8_t { NUMBER, REF, RANGE, BINARY, UNARY, CALL, NA, STRING } kind = Kind::NA;
  std::string text;  // a string constant, in ASCII
  double number = 0;
  int col = 0, row = 0, col2 = 0, row2 = 0;
  std::uint8_t token = 0;
  unsigned brackets = 0;  // as written round it: AppleWorks keeps them
  std::vector<std::unique_ptr<Node>> kids;
};
using Tree = std::unique_ptr<Node>;

Tree node(Node::Kind k) {
  auto n = std::make_unique<Node>();
  n->kind = k;
  return n;
}

struct Function {
  const char* name;
  std::uint8_t token;
  int args;  // -1 any number
};
constexpr Function FUNCTIONS[] = {
    {"SUM", aw::TOK_SUM, -1},   {"AVERAGE", aw::TOK_AVG, -1}, {"AVG", aw::TOK_AVG, -1},
    {"COUNT", aw::TOK_COUNT, -1}, {"MAX", aw::TOK_MAX, -1},   {"MIN", aw::TOK_MIN, -1},
    {"CHOOSE", aw::TOK_CHOOSE, -1}, {"ABS", aw::TOK_ABS, 1},  {"INT", aw::TOK_INT, 1},
    {"SQRT", aw::TOK_SQRT, 1},  {"ROUND", aw::TOK_ROUND, 2},  {"IF", aw::TOK_IF, 3},
    {"AND", aw::TOK_AND, 2},    {"OR", aw::TOK_OR, 2},        {"NPV", aw::TOK_NPV, 2},
};

class Parser {
 public:
  Parser(const std::vector<FToken>& t, bool strings) : t_(t), strings_(strings) {}
  Tree whole() {
    Tree e = comparison(0);
    return e && at_ == t_.size() ? std::move(e) : nullptr;
  }

 private:
  static constexpr unsigned MAX_DEPTH = 64;
  const FToken* peek() const { return at_ < t_.size() ? &t_[at_] : nullptr; }
  bool op(const char* o) const {
    const FToken* p = peek();
    return p && p->kind == K::OP && p->text == o;
  }
  Tree binary(std::uint8_t tok, Tree a, Tree b) {
    if (!a || !b) return nullptr;
    auto n = node(Node::Kind::BINARY);
    n->token = tok;
    n->kids.push_back(std::move(a));
    n->kids.push_back(std::move(b));
    return n;
  }
  // The binary operators by precedence, loosest first; a comparison does
  // not chain.
  struct Op {
    const char* text;
    std::uint8_t token;
  };
  struct Level {
    std::array<Op, 6> ops;
    std::size_t count;
    bool chains;
  };
  static constexpr std::array<Level, 4> LEVELS{{
      {{{{"=", aw::TOK_EQ}, {"<>", aw::TOK_NE}, {"<", aw::TOK_LT}, {">", aw::TOK_GT}, {"<=", aw::TOK_LE}, {">=", aw::TOK_GE}}}, 6, false},
      {{{{"+", aw::TOK_ADD}, {"-", aw::TOK_SUB}}}, 2, true},
      {{{{"*", aw::TOK_MUL}, {"/", aw::TOK_DIV}}}, 2, true},
      {{{{"^", aw::TOK_POW}}}, 1, true},
  }};
  Tree comparison(unsigned d) { return level(0, d); }
  Tree level(std::size_t l, unsigned d) {
    if (l == LEVELS.size()) return unary(d);
    Tree a = level(l + 1, d);
    for (bool again = true; a && again;) {
      again = false;
      for (std::size_t k = 0; k < LEVELS[l].count; ++k) {
        if (!op(LEVELS[l].ops[k].text)) continue;
        ++at_;
        a = binary(LEVELS[l].ops[k].token, std::move(a), level(l + 1, d));
        again = LEVELS[l].chains;
        break;
      }
    }
    return a;
  }
  // Every way down (a sign, a bracket, an argument) passes here: the one
  // bound of the parser's depth.
  Tree unary(unsigned d) {
    if (d > MAX_DEPTH) return nullptr;
    if (op("-") || op("+")) {
      const std::uint8_t tok = op("-") ? aw::TOK_NEG : aw::TOK_PLUS;
      ++at_;
      Tree x = unary(d + 1);
      if (!x) return nullptr;
      auto n = node(Node::Kind::UNARY);
      n->token = tok;
      n->kids.push_back(std::move(x));
      return n;
    }
    return primary(d + 1);
  }
  Tree primary(unsigned d) {
    const FToken* p = peek();
    if (!p) return nullptr;
    ++at_;
    switch (p->kind) {
      case K::NUMBER: {
        auto n = node(Node::Kind::NUMBER);
        n->number = p->number;
        return n;
      }
      case K::REF:
      case K::RANGE: {
        auto n = node(p->kind == K::REF ? Node::Kind::REF : Node::Kind::RANGE);
        n->col = p->col, n->row = p->row, n->col2 = p->col2, n->row2 = p->row2;
        return n;
      }
      case K::OPEN: {
        Tree e = comparison(d + 1);
        if (!e || !peek() || peek()->kind != K::CLOSE) return nullptr;
        ++at_;
        ++e->brackets;
        return e;
      }
      case K::FUNCTION: return call(*p, d);
      case K::TEXT: {
        // AppleWorks 3.0 holds string constants of at most a length byte.
        bool folded = false;
        auto n = node(Node::Kind::STRING);
        n->text = ascii_of(p->text, folded);
        if (!strings_ || n->text.size() > 0xFF) return nullptr;
        return n;
      }
      default: return nullptr;
    }
  }
  Tree call(const FToken& f, unsigned d) {
    std::vector<Tree> args;
    if (peek() && peek()->kind == K::OPEN) {
      ++at_;
      if (peek() && peek()->kind == K::CLOSE) {
        ++at_;
      } else {
        for (;;) {
          Tree a = comparison(d + 1);
          if (!a || args.size() > 64) return nullptr;
          args.push_back(std::move(a));
          if (peek() && peek()->kind == K::SEP) {
            ++at_;
            continue;
          }
          if (peek() && peek()->kind == K::CLOSE) {
            ++at_;
            break;
          }
          return nullptr;
        }
      }
    }
    const auto constant = [](double v) {
      auto n = node(Node::Kind::NUMBER);
      n->number = v;
      return n;
    };
    if (f.text == "TRUE" && args.empty()) return constant(1);
    if (f.text == "FALSE" && args.empty()) return constant(0);
    if (f.text == "PI" && args.empty()) return constant(3.14159265358979323846);
    if (f.text == "NA" && args.empty()) return node(Node::Kind::NA);
    for (const Function& fn : FUNCTIONS) {
      if (f.text != fn.name) continue;
      if (fn.args >= 0 ? static_cast<int>(args.size()) != fn.args : args.empty()) return nullptr;
      auto n = node(Node::Kind::CALL);
      n->token = fn.token;
      n->kids = std::move(args);
      return n;
    }
    return nullptr;
  }

  const std::vector<FToken>& t_;
  bool strings_;
  std::size_t at_ = 0;
};

class Emitter {
 public:
  Emitter(int col, int row, std::vector<std::uint8_t>& out) : col_(col), row_(row), out_(out) {}
  bool emit(const Node& n) {
    out_.insert(out_.end(), n.brackets, aw::TOK_OPEN);
    if (!emit_bare(n)) return false;
    out_.insert(out_.end(), n.brackets, aw::TOK_CLOSE);
    return true;
  }

 private:
  bool emit_bare(const Node& n) {
    switch (n.kind) {
      case Node::Kind::NUMBER: {
        out_.push_back(aw::TOK_CONST);
        std::uint8_t b[8];
        aw::put_double(b, 0, n.number);
        out_.insert(out_.end(), b, b + 8);
        return true;
      }
      case Node::Kind::REF: return ref(n.col, n.row);
      case Node::Kind::RANGE:
        if (!ref(n.col, n.row)) return false;
        out_.push_back(aw::TOK_RANGE);
        return ref(n.col2, n.row2);
      case Node::Kind::STRING:
        out_.push_back(aw::TOK_STRING);
        out_.push_back(static_cast<std::uint8_t>(n.text.size()));
        out_.insert(out_.end(), n.text.begin(), n.text.end());
        return true;
      case Node::Kind::NA:
        out_.push_back(aw::TOK_NA);
        out_.insert(out_.end(), aw::ERROR_PAD, 0);
        return true;
      case Node::Kind::UNARY:
        out_.push_back(n.token);
        return operand(*n.kids[0]);
      case Node::Kind::BINARY:
        if (!emit(*n.kids[0])) return false;
        out_.push_back(n.token);
        return operand(*n.kids[1]);
      case Node::Kind::CALL:
        out_.push_back(n.token);
        out_.push_back(aw::TOK_OPEN);
        for (std::size_t k = 0; k < n.kids.size(); ++k) {
          if (k > 0) out_.push_back(aw::TOK_SEP);
          if (!emit(*n.kids[k])) return false;
        }
        out_.push_back(aw::TOK_CLOSE);
        return true;
    }
    return false;
  }

  // An operation standing as an operand is bracketed: AppleWorks would
  // otherwise take it from left to right with what comes before.
  bool operand(const Node& n) {
    if (n.kind != Node::Kind::BINARY || n.brackets > 0) return emit(n);
    out_.push_back(aw::TOK_OPEN);
    if (!emit(n)) return false;
    out_.push_back(aw::TOK_CLOSE);
    return true;
  }
  bool ref(int col, int row) {
    if (col < 0 || col >= aw::MAX_COLS || row < 0 || row >= aw::MAX_ROWS) return false;
    out_.push_back(aw::TOK_REF);
    const auto b = aw::ref_bytes(static_cast<std::int8_t>(col - col_), static_cast<std::int16_t>(row - row_));
    out_.insert(out_.end(), b.begin(), b.end());
    return true;
  }
  int col_, row_;
  std::vector<std::uint8_t>& out_;
};

}  // namespace

bool translate(const std::vector<FToken>& f, int col, int row, std::size_t limit, std::vector<std::uint8_t>& out,
               bool strings) {
  out.clear();
  if (f.empty() || f[0].kind == K::UNKNOWN) return false;
  Parser p(f, strings);
  const Tree t = p.whole();
  if (!t) return false;
  Emitter e(col, row, out);
  return e.emit(*t) && out.size() <= limit;
}

}  // namespace kelvaro::office
