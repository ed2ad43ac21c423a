// The # format language and the two text writers.
//
//   ##        one "#"
//   #nC       CR LF (n = 0) or the character with code n
//   #nB       n blanks (one for n = 0)
//   #nS       a string, left-justified in n columns; a code: it and n blanks
//   #nW #nI   16-bit unsigned / signed decimal, right-justified with blanks
//   #nH       16-bit hexadecimal, upper case, zero-filled to n digits
//   #nL       32-bit signed decimal, right-justified with blanks
//   #n.dR     a real, fixed form; #nR and #nE a real, exponent form
//
// A real is printed from at most 13 significant decimal digits of its
// value, rounded half up at the last digit shown: 0.00005 with four
// decimals shows 0.0001, and digit positions past the thirteenth are 0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/ascii.hpp"
#include "framework/framework.hpp"

namespace kelvaro::fw {

namespace {

constexpr int SIG_DIGITS = 13;
constexpr int MAX_WIDTH = 999;

class Out {
 public:
  explicit Out(std::span<char> to) : to_(to.first(std::min(to.size(), FMT_MAX))) {}
  void put(char c) {
    if (n_ < to_.size()) to_[n_++] = c;
  }
  void put(std::string_view s) {
    for (char c : s) put(c);
  }
  void fill(char c, int count) {
    for (int k = 0; k < count; ++k) put(c);
  }
  // `s` right-justified in `width` columns.
  void right(std::string_view s, int width, char pad) {
    fill(pad, width - static_cast<int>(s.size()));
    put(s);
  }
  std::size_t size() const { return n_; }

 private:
  std::span<char> to_;
  std::size_t n_ = 0;
};

// A text buffer for one number; only its first n characters are ever read.
struct Text {
  std::array<char, 640> c;
  int n = 0;
  void put(char ch) {
    if (n < static_cast<int>(c.size())) c[static_cast<std::size_t>(n++)] = ch;
  }
  std::string_view view() const { return {c.data(), static_cast<std::size_t>(n)}; }
};

Text signed_decimal(std::uint64_t v, bool negative) {
  Text t;
  if (negative) t.put('-');
  const Decimal digits = decimal(v);
  for (const char c : digits.view()) t.put(c);
  return t;
}

Text hexadecimal(std::uint16_t v) {
  constexpr std::string_view DIGITS = "0123456789ABCDEF";
  Text t;
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned d = (v >> shift) & 0xF;
    if (d || started || shift == 0) {
      t.put(DIGITS[d]);
      started = true;
    }
  }
  return t;
}

// The magnitude of a real as 13 significant digits: |x| = 0.d1..d13 scaled
// so that d1 stands for 10^exp. Zero has all digits 0 and exp 0.
struct Digits {
  std::array<std::uint8_t, SIG_DIGITS> d{};
  int exp = 0;
  bool zero = true;
  int at(int power) const {  // the digit standing for 10^power
    const int k = exp - power;
    return k >= 0 && k < SIG_DIGITS ? d[static_cast<std::size_t>(k)] : 0;
  }
};

Digits digits_of(double x) {
  Digits r;
  x = std::fabs(x);
  if (x == 0) return r;
  // 40 digits are exact enough to round the 14th correctly.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.40e", x);
  std::array<std::uint8_t, SIG_DIGITS + 1> raw{};
  int k = 0;
  const char* p = buf;
  for (; *p && *p != 'e' && k <= SIG_DIGITS; ++p)
    if (*p >= '0' && *p <= '9') raw[static_cast<std::size_t>(k++)] = static_cast<std::uint8_t>(*p - '0');
  const char* e = std::strchr(buf, 'e');
  r.exp = e ? std::atoi(e + 1) : 0;
  std::copy_n(raw.begin(), SIG_DIGITS, r.d.begin());
  if (raw[SIG_DIGITS] >= 5) {  // half up on the 14th digit
    int i = SIG_DIGITS - 1;
    while (i >= 0 && r.d[static_cast<std::size_t>(i)] == 9) r.d[static_cast<std::size_t>(i--)] = 0;
    if (i >= 0) {
      ++r.d[static_cast<std::size_t>(i)];
    } else {
      r.d[0] = 1;
      ++r.exp;
    }
  }
  r.zero = false;
  return r;
}

void exponent_form(Out& out, double x, int n) {
  const bool negative = std::signbit(x) && x != 0;
  const int m = n - 4;
  const int p = negative ? m - 3 : m - 2;
  if (p < 0 || !std::isfinite(x)) {
    out.fill('*', n);
    return;
  }
  const Digits dg = digits_of(x);
  // p + 1 significant digits, half up.
  std::array<std::uint8_t, 1024> sig;
  const int count = std::min(p + 1, static_cast<int>(sig.size()));
  int e = dg.zero ? 0 : dg.exp;
  for (int k = 0; k < count; ++k) sig[static_cast<std::size_t>(k)] = dg.zero ? 0 : static_cast<std::uint8_t>(dg.at(dg.exp - k));
  if (!dg.zero && dg.at(dg.exp - count) >= 5) {
    int i = count - 1;
    while (i >= 0 && sig[static_cast<std::size_t>(i)] == 9) sig[static_cast<std::size_t>(i--)] = 0;
    if (i >= 0) {
      ++sig[static_cast<std::size_t>(i)];
    } else {
      sig[0] = 1;
      ++e;
    }
  }
  if (negative) out.put('-');
  out.put(static_cast<char>('0' + sig[0]));
  out.put('.');
  for (int k = 1; k < count; ++k) out.put(static_cast<char>('0' + sig[static_cast<std::size_t>(k)]));
  out.put('E');
  out.put(e < 0 ? '-' : '+');
  const int mag = e < 0 ? -e : e;
  if (mag < 10) out.put('0');
  out.put(signed_decimal(static_cast<std::uint64_t>(mag), false).view());
}

// The fixed form of x with d decimals; empty when x is not finite.
Text fixed_text(double x, int d) {
  Text t;
  if (!std::isfinite(x)) return t;
  const Digits dg = digits_of(x);
  const int top = dg.zero ? 0 : std::max(dg.exp, 0);
  // digits from 10^top down to 10^-d, one spare in front for the carry
  std::array<std::uint8_t, 600> v;
  const int len = top + 1 + d;
  if (len + 1 > static_cast<int>(v.size())) return t;
  v[0] = 0;
  for (int k = 0; k < len; ++k) v[static_cast<std::size_t>(k + 1)] = static_cast<std::uint8_t>(dg.at(top - k));
  if (dg.at(-d - 1) >= 5) {
    int i = len;
    while (v[static_cast<std::size_t>(i)] == 9) v[static_cast<std::size_t>(i--)] = 0;
    ++v[static_cast<std::size_t>(i)];
  }
  if (std::signbit(x) && x != 0) t.put('-');
  const int int_digits = top + 2;  // including the spare
  int first = 0;
  while (first < int_digits - 1 && v[static_cast<std::size_t>(first)] == 0) ++first;
  for (int k = first; k < int_digits; ++k) t.put(static_cast<char>('0' + v[static_cast<std::size_t>(k)]));
  t.put('.');
  for (int k = int_digits; k < int_digits + d; ++k) t.put(static_cast<char>('0' + v[static_cast<std::size_t>(k)]));
  return t;
}

void fixed_form(Out& out, double x, int n, int d) {
  if (n < d + 2) {
    exponent_form(out, x, n);
    return;
  }
  const Text t = fixed_text(x, d);
  if (t.n == 0 || t.n > n) {
    exponent_form(out, x, n);
    return;
  }
  out.right(t.view(), n, ' ');
}

// "#R": twelve columns, as many of nine decimals as fit, trailing zeros gone.
void plain_real(Out& out, double x) {
  for (int d = 9; d >= 0; --d) {
    Text t = fixed_text(x, d);
    if (t.n == 0 || t.n > 12) continue;
    while (t.n > 0 && t.c[static_cast<std::size_t>(t.n - 1)] == '0') --t.n;
    if (t.n > 0 && t.c[static_cast<std::size_t>(t.n - 1)] == '.') --t.n;
    out.right(t.view(), 12, ' ');
    return;
  }
  exponent_form(out, x, 12);
}

std::int64_t as_number(const Arg* a) {
  if (!a) return 0;
  if (a->kind == Arg::Kind::NUMBER) return a->number;
  if (a->kind == Arg::Kind::REAL && std::isfinite(a->real) && std::fabs(a->real) < 9e18)
    return static_cast<std::int64_t>(a->real);
  return 0;
}

double as_real(const Arg* a) {
  if (!a) return 0;
  if (a->kind == Arg::Kind::REAL) return a->real;
  if (a->kind == Arg::Kind::NUMBER) return static_cast<double>(a->number);
  return 0;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Decimal decimal(std::uint64_t v) {
  std::array<char, 20> rev{};
  std::uint8_t k = 0;
  do {
    rev[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  Decimal d{};
  while (k) d.digits[d.len++] = rev[--k];
  return d;
}

std::size_t FORMAT(std::span<char> out_buf, std::string_view fmt, std::span<const Arg> args) {
  Out out(out_buf);
  std::size_t next = 0;
  const auto take = [&]() -> const Arg* { return next < args.size() ? &args[next++] : nullptr; };
  std::size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i++];
    if (c != '#') {
      out.put(c);
      continue;
    }
    if (i < fmt.size() && fmt[i] == '#') {
      out.put('#');
      ++i;
      continue;
    }
    int n = 0;
    while (i < fmt.size() && digit(fmt[i])) n = std::min(n * 10 + (fmt[i++] - '0'), MAX_WIDTH);
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      int d = 0;
      while (i < fmt.size() && digit(fmt[i])) d = std::min(d * 10 + (fmt[i++] - '0'), MAX_WIDTH);
      if (i < fmt.size()) ++i;  // the letter, whatever it is
      if (i < fmt.size() && ascii::upper(fmt[i]) == 'R') ++i;
      fixed_form(out, as_real(take()), n, d);
      continue;
    }
    if (i == fmt.size()) {
      out.put('#');
      break;
    }
    const char letter = ascii::upper(fmt[i++]);
    switch (letter) {
      case 'C':
        if (n == 0) {
          out.put("\r\n");
        } else {
          out.put(static_cast<char>(n & 0xFF));
        }
        break;
      case 'B':
        out.fill(' ', n == 0 ? 1 : n);
        break;
      case 'S': {
        const Arg* a = take();
        if (a && a->kind == Arg::Kind::STRING) {
          out.put(a->text);
          out.fill(' ', n - static_cast<int>(a->text.size()));
        } else {
          out.put(static_cast<char>(as_number(a) & 0xFF));
          out.fill(' ', n);
        }
        break;
      }
      case 'W':
        out.right(signed_decimal(static_cast<std::uint16_t>(as_number(take())), false).view(), n, ' ');
        break;
      case 'I': {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(as_number(take())));
        out.right(signed_decimal(static_cast<std::uint64_t>(v < 0 ? -static_cast<int>(v) : v), v < 0).view(), n, ' ');
        break;
      }
      case 'H':
        out.right(hexadecimal(static_cast<std::uint16_t>(as_number(take()))).view(), n, '0');
        break;
      case 'L': {
        const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(as_number(take())));
        const std::int64_t wide = v;
        out.right(signed_decimal(static_cast<std::uint64_t>(wide < 0 ? -wide : wide), v < 0).view(), n, ' ');
        break;
      }
      case 'R':
        if (n == 0) {
          plain_real(out, as_real(take()));
        } else {
          exponent_form(out, as_real(take()), n);
        }
        break;
      case 'E':
        exponent_form(out, as_real(take()), n);
        break;
      default:
        out.put('#');
        out.put(letter);
        break;
    }
  }
  return out.size();
}

void WRITE_PIECES(Handle h, std::span<const Piece> pieces) {
  for (const Piece& p : pieces) {
    if (p.code >= 0) {
      const auto b = static_cast<std::uint8_t>(p.code);
      WRITE_BLOCK(h, std::span(&b, 1));
    } else if (!p.text.empty()) {
      WRITE_BLOCK(h, std::span(reinterpret_cast<const std::uint8_t*>(p.text.data()), p.text.size()));
    }
  }
}

void WRITE_FMT_ARGS(Handle h, std::string_view fmt, std::span<const Arg> args) {
  std::array<char, FMT_MAX> text;
  const std::size_t n = FORMAT(text, fmt, args);
  WRITE_BLOCK(h, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), n));
}

void log_bytes(std::span<const std::uint8_t> bytes, std::string_view each, std::size_t per_line,
               std::string_view line_break) {
  if (!logging()) return;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    WRITE_FMT(LOG_FILE, each, bytes[i]);
    if (per_line != 0 && (i + 1) % per_line == 0) WRITE_FMT(LOG_FILE, line_break);
  }
}

void log_dump(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t LINE = 16;
  for (std::size_t at = 0; at < bytes.size(); at += LINE) {
    log_fmt("#C#4W ($#4H) = ", at, at);
    log_bytes(bytes.subspan(at, std::min(LINE, bytes.size() - at)), " #2H");
  }
  log_text("\r\n");
}

}  // namespace kelvaro::fw
