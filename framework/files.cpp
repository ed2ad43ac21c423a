// File access by handle, buffered output, and the 16384-byte input window.
//
// Handles follow DOS: 1 and 4 (the printer) are standard output, 2 and 3 (the
// auxiliary device) standard error, files get 5 upwards. Writes collect in a
// 64 KiB buffer per handle; anything that looks at or moves the position of a
// file flushes that file's buffer first, so the bytes on disk are always
// exactly those a write-through program would have left there.
//
// Nothing here is initialised with anything but zeros save the two stream
// slots, and the large buffers are apart from the slots: a run touches only
// the pages it writes, and a small file costs a few of them.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/ascii.hpp"
#include "framework/internal.hpp"
#include "framework/platform.hpp"

namespace kelvaro::fw {

std::array<std::uint8_t, WINDOW_SIZE> WINDOW;
std::uint16_t WIN_LEN;
std::uint16_t WIN_POS;
std::uint32_t WIN_BASE;

namespace {

constexpr std::size_t OUT_BUF_SIZE = 65536;
constexpr std::size_t READ_AHEAD_SIZE = 131072;
constexpr std::size_t FILE_SLOTS = 6;
constexpr Handle FIRST_FILE = 5;

enum class Kind : std::uint8_t { FREE, STREAM, NUL_DEVICE, FILE };

// One handle's state; its output buffer is BUFFERS[its place in SLOTS].
// `fd` counts only while the slot is in use.
struct Slot {
  Kind kind;
  int fd;
  bool writable;
  Name name;
  std::uint32_t len;
};

// Standard output, standard error, then the files.
constinit std::array<Slot, 2 + FILE_SLOTS> SLOTS{{{Kind::STREAM, 1, true, {}, 0}, {Kind::STREAM, 2, true, {}, 0}}};
std::array<std::array<std::uint8_t, OUT_BUF_SIZE>, 2 + FILE_SLOTS> BUFFERS;
constinit Slot& STD_OUT = SLOTS[0];
constinit Slot& STD_ERR = SLOTS[1];
constinit const std::span<Slot, FILE_SLOTS> FILES(SLOTS.data() + 2, FILE_SLOTS);

std::uint8_t* buffer_of(const Slot& s) { return BUFFERS[static_cast<std::size_t>(&s - SLOTS.data())].data(); }

// A file opened only for reading is read ahead in large pieces; the reader
// still sees its own block sizes and positions. `at_end`: the last piece
// came short, so the file's end was just seen.
struct ReadAhead {
  Handle owner;
  std::uint32_t pos, len;
  bool at_end;
};
ReadAhead AHEAD;
std::array<std::uint8_t, READ_AHEAD_SIZE> AHEAD_BUF;

void drop_read_ahead(Handle h) {
  if (AHEAD.owner == h) {
    AHEAD.pos = AHEAD.len = 0;
    AHEAD.at_end = false;
  }
}

Slot* slot_of(Handle h) {
  if (h == 1 || h == PRINTER) return &STD_OUT;
  if (h == 2 || h == AUX) return &STD_ERR;
  if (h >= FIRST_FILE && h < FIRST_FILE + FILE_SLOTS) {
    Slot& s = FILES[h - FIRST_FILE];
    if (s.kind != Kind::FREE) return &s;
  }
  return nullptr;
}

Slot& must_slot(Handle h, std::string_view what) {
  Slot* s = slot_of(h);
  if (!s) detail::REFUSED(what, h, -EBADF);
  return *s;
}

int flush_slot(Slot& s) {
  if (s.len == 0) return 0;
  const std::span<const std::uint8_t> data(buffer_of(s), s.len);
  s.len = 0;
  if (s.kind == Kind::STREAM) return platform::write_stream(s.fd, data);
  if (s.kind == Kind::FILE) return platform::write_all(s.fd, data);
  return 0;
}

void flush(Slot& s, Handle h) {
  if (const int r = flush_slot(s); r < 0) detail::REFUSED("write", h, r);
}

void copy_name(Name& to, std::string_view from) {
  to.fill('\0');
  const std::size_t n = std::min(from.size(), NAME_LEN);
  std::memcpy(to.data(), from.data(), n);
}

}  // namespace

namespace detail {

bool IS_DEVICE(std::string_view name) {
  return name.size() == 1 && std::string_view("PTN").find(ascii::upper(name[0])) != std::string_view::npos;
}

namespace {

// The first free file slot, or none.
Slot* free_slot() {
  for (Slot& s : FILES)
    if (s.kind == Kind::FREE) return &s;
  return nullptr;
}

// Puts an open file (or the NUL device, fd < 0) into slot s.
Handle take_slot(Slot& s, int fd, std::string_view stored, bool writable) {
  s.kind = fd < 0 ? Kind::NUL_DEVICE : Kind::FILE;
  s.fd = fd;
  s.writable = writable;
  s.len = 0;
  const auto h = static_cast<Handle>(FIRST_FILE + (&s - FILES.data()));
  if (!s.writable && s.kind == Kind::FILE && AHEAD.owner == 0) {
    AHEAD.owner = h;
    drop_read_ahead(h);
  }
  copy_name(s.name, stored);
  return h;
}

}  // namespace

Handle OPEN_NAMED(std::string_view stored, std::string_view spelled, platform::Mode mode) {
  if (stored.size() == 1) {
    switch (ascii::upper(stored[0])) {
      case 'P': return PRINTER;
      case 'T': return AUX;
      default: break;
    }
  }
  Slot* s = free_slot();
  if (!s) return 0;
  int fd = -1;
  if (stored.size() != 1 || ascii::upper(stored[0]) != 'N') {
    Name path{};
    copy_name(path, spelled);
    fd = platform::open_file(path.data(), mode);
    if (fd < 0) return 0;
  }
  return take_slot(*s, fd, stored, mode != platform::Mode::READ);
}

void CLOSE_HANDLE(Handle h) {
  Slot& s = must_slot(h, "close");
  flush(s, h);
  if (s.kind == Kind::STREAM) return;  // standard devices stay open
  const int fd = s.fd;
  if (AHEAD.owner == h) AHEAD.owner = 0;
  s.kind = Kind::FREE;
  s.fd = -1;
  if (fd >= 0) {
    if (const int r = platform::close_file(fd); r < 0) REFUSED("close", h, r);
  }
}

void FLUSH_ALL_QUIETLY() {
  for (Slot& s : FILES) flush_slot(s);
  flush_slot(STD_OUT);
  flush_slot(STD_ERR);
}

void CLOSE_ALL_QUIETLY() {
  AHEAD.owner = 0;
  for (Slot& s : FILES) {
    s.len = 0;
    if (s.kind == Kind::FILE) platform::close_file(s.fd);
    s.kind = Kind::FREE;
    s.fd = -1;
  }
}

void RESET_FILES(bool fresh) {
  CLOSE_ALL_QUIETLY();
  STD_OUT.len = 0;
  STD_ERR.len = 0;
  if (!fresh) WINDOW.fill(0);
  WIN_LEN = 0;
  WIN_POS = 0;
  WIN_BASE = 0;
}

std::string_view HANDLE_NAME(Handle h) {
  if (h == 1 || h == PRINTER) return "standard output";
  if (h == 2 || h == AUX) return "standard error";
  if (const Slot* s = slot_of(h)) return name_view(s->name);
  return "an unopened file";
}

int DESCRIPTOR(Handle h) {
  const Slot* s = slot_of(h);
  return s && s->kind == Kind::FILE ? s->fd : -1;
}

}  // namespace detail

std::uint16_t READ_BLOCK(Handle h, std::span<std::uint8_t> buf) {
  Slot& s = must_slot(h, "read");
  if (s.kind != Kind::FILE) return 0;  // devices hold no input
  flush(s, h);
  if (buf.size() > 0xFFFF) buf = buf.first(0xFFFF);
  if (AHEAD.owner != h) {
    const long n = platform::read_full(s.fd, buf);
    if (n < 0) detail::REFUSED("read", h, static_cast<int>(n));
    return static_cast<std::uint16_t>(n);
  }
  std::size_t got = 0;
  AHEAD.at_end = false;  // a new request asks the file again
  while (got < buf.size()) {
    if (AHEAD.pos == AHEAD.len) {
      if (AHEAD.at_end) break;
      const long n = platform::read_full(s.fd, AHEAD_BUF);
      if (n < 0) detail::REFUSED("read", h, static_cast<int>(n));
      AHEAD.pos = 0;
      AHEAD.len = static_cast<std::uint32_t>(n);
      AHEAD.at_end = AHEAD.len < AHEAD_BUF.size();
      if (n == 0) break;
    }
    const std::size_t k = std::min<std::size_t>(AHEAD.len - AHEAD.pos, buf.size() - got);
    std::memcpy(buf.data() + got, AHEAD_BUF.data() + AHEAD.pos, k);
    AHEAD.pos += static_cast<std::uint32_t>(k);
    got += k;
  }
  return static_cast<std::uint16_t>(got);
}

namespace {

// WRITE_BLOCK for all but a piece that fits in a file's buffer.
[[gnu::noinline]] void write_block_rest(Handle h, std::span<const std::uint8_t> buf) {
  Slot& s = must_slot(h, "write");
  if (!s.writable) detail::REFUSED("write", h, -EBADF);
  if (s.kind == Kind::NUL_DEVICE || buf.empty()) return;
  // Large blocks skip the copy when nothing waits before them.
  if (s.len == 0 && buf.size() >= OUT_BUF_SIZE) {
    const int r = s.kind == Kind::STREAM ? platform::write_stream(s.fd, buf)
                                         : platform::write_all(s.fd, buf);
    if (r < 0) detail::REFUSED("write", h, r);
    return;
  }
  while (!buf.empty()) {
    const std::size_t room = OUT_BUF_SIZE - s.len;
    const std::size_t n = std::min(room, buf.size());
    std::memcpy(buffer_of(s) + s.len, buf.data(), n);
    s.len += static_cast<std::uint32_t>(n);
    buf = buf.subspan(n);
    if (s.len == OUT_BUF_SIZE) flush(s, h);
  }
}

}  // namespace

void WRITE_BLOCK(Handle h, std::span<const std::uint8_t> buf) {
  // Most writes are a few bytes of a record, a byte or a word at a time, to
  // a file whose buffer has room: they cost a copy and no more.
  const unsigned k = static_cast<unsigned>(h) - FIRST_FILE;
  if (k < FILE_SLOTS) {
    Slot& s = FILES[k];
    if (s.kind == Kind::FILE && s.writable && buf.size() < OUT_BUF_SIZE - s.len) {
      std::uint8_t* to = BUFFERS[2 + k].data() + s.len;
      if (buf.size() == 1)
        *to = buf[0];
      else
        std::memcpy(to, buf.data(), buf.size());
      s.len += static_cast<std::uint32_t>(buf.size());
      return;
    }
  }
  write_block_rest(h, buf);
}

void SET_POS(Handle h, std::uint32_t offset) {
  Slot& s = must_slot(h, "seek");
  if (s.kind != Kind::FILE) return;  // a device has no position
  flush(s, h);
  drop_read_ahead(h);
  const long long end = platform::seek_end(s.fd);
  if (end < 0) detail::REFUSED("seek", h, static_cast<int>(end));
  // Never extends the file: past the end means at the end.
  const auto target = std::min<unsigned long long>(offset, static_cast<unsigned long long>(end));
  if (const long long r = platform::seek_to(s.fd, target); r < 0)
    detail::REFUSED("seek", h, static_cast<int>(r));
}

std::uint32_t GET_POS(Handle h) {
  Slot& s = must_slot(h, "seek");
  if (s.kind != Kind::FILE) return 0;
  flush(s, h);
  const long long r = platform::position(s.fd);
  if (r < 0) detail::REFUSED("seek", h, static_cast<int>(r));
  const std::uint32_t ahead = AHEAD.owner == h ? AHEAD.len - AHEAD.pos : 0;
  return static_cast<std::uint32_t>(r - ahead);
}

void CUT_FILE(Handle h) {
  Slot& s = must_slot(h, "write");
  if (s.kind != Kind::FILE) return;
  flush(s, h);
  if (const int r = platform::truncate_here(s.fd); r < 0) detail::REFUSED("write", h, r);
}

Handle OPEN_COMPANION(std::string_view ext) {
  const std::string_view in = detail::TYPED_SPELLING(name_view(IN_NAME));
  if (in.empty() || detail::IS_DEVICE(in)) return 0;
  Slot* s = detail::free_slot();
  if (!s) return 0;
  Name path{};
  copy_name(path, in);
  const int fd = platform::open_companion(path.data(), ext);
  return fd < 0 ? 0 : detail::take_slot(*s, fd, ext, false);
}

Handle OPEN_RW(std::string_view name) {
  return detail::OPEN_NAMED(name, detail::TYPED_SPELLING(name), platform::Mode::READ_WRITE);
}

std::uint16_t FILL_WINDOW() {
  if (WIN_LEN < WINDOW_SIZE) {
    const std::span<std::uint8_t> room(WINDOW.data() + WIN_LEN, WINDOW_SIZE - WIN_LEN);
    WIN_LEN = static_cast<std::uint16_t>(WIN_LEN + READ_BLOCK(IN_FILE, room));
  }
  return WIN_LEN;
}

std::uint16_t SLIDE_WINDOW() {
  if (WIN_LEN < WINDOW_STEP) return 0;
  std::memmove(WINDOW.data(), WINDOW.data() + WINDOW_STEP, WIN_LEN - WINDOW_STEP);
  WIN_LEN = static_cast<std::uint16_t>(WIN_LEN - WINDOW_STEP);
  WIN_BASE += WINDOW_STEP;
  // Callers slide only past 8192; a position short of it is pinned at the
  // start rather than wrapped to the far end of the window.
  WIN_POS = WIN_POS >= WINDOW_STEP ? static_cast<std::uint16_t>(WIN_POS - WINDOW_STEP) : 0;
  FILL_WINDOW();
  return WIN_POS < WIN_LEN ? static_cast<std::uint16_t>(WIN_LEN - WIN_POS) : 0;
}

std::uint16_t slide_when_past() {
  if (WIN_POS > WINDOW_STEP) return SLIDE_WINDOW();
  return WIN_POS < WIN_LEN ? static_cast<std::uint16_t>(WIN_LEN - WIN_POS) : 0;
}

void WINDOW_AT(std::uint32_t offset) {
  SET_POS(IN_FILE, offset);
  WIN_BASE = GET_POS(IN_FILE);  // an offset past the end stops at the end
  WIN_LEN = 0;
  WIN_POS = 0;
  FILL_WINDOW();
}

void REWIND_WINDOW() {
  // A window that was never slid and is not full holds the whole file from
  // its start (a fill stops short only at the end): it is the rewound
  // window already, and a small file is not read a second time.
  if (WIN_BASE == 0 && WIN_LEN < WINDOW_SIZE) {
    WIN_POS = 0;
    return;
  }
  WINDOW_AT(0);
}

}  // namespace kelvaro::fw
