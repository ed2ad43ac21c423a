#include "host/prodos.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/bytes.hpp"
#include "host/names.hpp"

namespace kelvaro::host::prodos {
namespace {

// The DOS 3.3 volume table of contents: track 17, sector 0.
constexpr std::size_t VTOC_TRACK = 17;
constexpr std::size_t VTOC_CATALOG_TRACK = 0x01;
constexpr std::size_t VTOC_RELEASE = 0x03;
constexpr std::size_t VTOC_PAIRS = 0x27;  // track/sector pairs a list sector holds: 122
constexpr std::size_t VTOC_TRACKS = 0x34;
constexpr std::size_t VTOC_SECTORS = 0x35;

// Little-endian, low byte first: 00 02 01 gives 0x010200, or 66048. Nothing is checked here, so
// the caller must make sure that three bytes exist at `at`.
std::uint32_t long3(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (static_cast<std::uint32_t>(b[at + 2]) << 16);
}
std::uint32_t long4(std::span<const std::uint8_t> b, std::size_t at) {
  return long3(b, at) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// `fmt` must hold exactly one %lu. Text beyond 95 characters is cut, not overrun.
std::string number(const char* fmt, unsigned long v) {
  char b[96];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}

// A name's bytes as text, odd bytes shown as '?'.
std::string shown_name(std::span<const std::uint8_t> raw) {
  std::string s;
  // A '/' is replaced too, since names are joined with it into paths and a raw one would look like
  // another folder level.
  for (std::uint8_t c : raw) s += c >= 0x21 && c < 0x7F && c != '/' ? static_cast<char>(c) : '?';
  return s;
}

// The catalog track must be 1 to 34 because a 35-track disk numbers its tracks from 0.
bool is_vtoc(std::span<const std::uint8_t> s) {
  return s[VTOC_CATALOG_TRACK] >= 1 && s[VTOC_CATALOG_TRACK] < 35 && s[VTOC_RELEASE] == 3 &&
         s[VTOC_PAIRS] == 122 && s[VTOC_TRACKS] == 35 && s[VTOC_SECTORS] == 16;
}

}  // namespace

// The comparison is exact: the extension must come in lower case and with its dot.
bool is_image_extension(std::string_view e) {
  return e == ".po" || e == ".hdv" || e == ".2mg" || e == ".2img" || e == ".do" || e == ".dsk";
}

std::optional<Block> Volume::block(std::uint32_t n) const {
  if (n >= blocks_) return std::nullopt;
  Block b;
  if (order_ == Order::PRODOS) {
    const std::size_t at = base_ + std::size_t{n} * BLOCK;
    if (at + BLOCK > bytes_.size()) return std::nullopt;
    std::memcpy(b.data(), bytes_.data() + at, BLOCK);
    return b;
  }
  // In DOS order the two halves of a block need not be neighbours, so each 256-byte sector is
  // located and bounds-checked on its own.
  for (std::size_t half = 0; half < 2; ++half) {
    const std::size_t at = base_ + half_block_at(n, half, true);
    if (at + SECTOR > bytes_.size()) return std::nullopt;
    std::memcpy(b.data() + half * SECTOR, bytes_.data() + at, SECTOR);
  }
  return b;
}

bool Volume::valid_volume_directory() const {
  const auto b = block(VOLUME_DIR);
  if (!b) return false;
  const std::size_t h = DIR_ENTRIES;
  // The first byte of an entry packs two values: 0xF5 is storage type 15, a volume header, with a
  // name of 5 characters.
  const std::uint8_t name_len = (*b)[h + E_STORAGE] & 0x0F;
  return fw::get_word(*b, DIR_PREV) == 0 && ((*b)[h + E_STORAGE] >> 4) == VOLUME_HEADER && name_len > 0 &&
         (*b)[h + E_NAME] >= 'A' && (*b)[h + E_NAME] <= 'Z' && (*b)[h + H_ENTRY_LEN] == ENTRY_LEN &&
         (*b)[h + H_PER_BLOCK] == ENTRIES_PER_BLOCK && fw::get_word(*b, h + H_TOTAL_BLOCKS) > VOLUME_DIR;
}

Volume::Opened Volume::open(std::vector<std::uint8_t> bytes, std::string_view ext) {
  Opened o;
  Volume v;
  v.bytes_ = std::move(bytes);
  const std::span<const std::uint8_t> all(v.bytes_);
  std::size_t len = all.size();
  // The extension only decides which order is tried first; a 2IMG header overrides it below.
  Order first = (ext == ".do" || ext == ".dsk") ? Order::DOS : Order::PRODOS;
  if (all.size() >= 64 && std::equal(IMG_MAGIC.begin(), IMG_MAGIC.end(), all.begin())) {
    const std::uint32_t format = long4(all, IMG_FORMAT);
    const std::uint32_t off = long4(all, IMG_DATA_OFFSET);
    std::uint32_t data = long4(all, IMG_DATA_LEN);
    // A ProDOS-order header may leave the length at zero; it then follows from the block count, as
    // 280 blocks * 512 = 143360 bytes.
    if (data == 0 && format == IMG_PRODOS_ORDER) data = long4(all, IMG_BLOCKS) * 512u;
    if (format != IMG_DOS_ORDER && format != IMG_PRODOS_ORDER) {
      o.why = "2IMG image of nibbles: not read";
      return o;
    }
    // Having `off` within the file also keeps the subtraction all.size() - off below from
    // wrapping.
    if (off < fw::get_word(all, IMG_HEADER_SIZE) || off > all.size()) {
      o.why = "2IMG header places the disk beyond the end of the file";
      return o;
    }
    // A file cut short: the blocks it still holds are read, and the files
    // in the missing part come out damaged.
    if (data > all.size() - off) {
      o.cut_short = number("2IMG image cut short: %lu bytes of its disk missing", data - (all.size() - off));
      data = static_cast<std::uint32_t>(all.size() - off);
    }
    v.base_ = off;
    len = data;
    first = format == IMG_DOS_ORDER ? Order::DOS : Order::PRODOS;
  }
  for (Order order : {first, first == Order::DOS ? Order::PRODOS : Order::DOS}) {
    v.order_ = order;
    // Must be set before the directory check, as block() refuses numbers at or above it. The
    // file's length gives a first limit, and the directory's own total can only lower it
    // afterwards.
    v.blocks_ = static_cast<std::uint32_t>(std::min<std::size_t>(len / BLOCK, 0xFFFF));
    if (!v.valid_volume_directory()) continue;
    const Block head = *v.block(VOLUME_DIR);
    const std::uint32_t total = fw::get_word(head, DIR_ENTRIES + H_TOTAL_BLOCKS);
    // Blocks past the end of the file are missing: the files there come out
    // damaged, the rest is read.
    if (total > v.blocks_ && o.cut_short.empty())
      o.cut_short = number("image cut short: %lu blocks of its disk missing", total - v.blocks_);
    v.blocks_ = std::min<std::uint32_t>(v.blocks_, total);
    v.name_ = shown_name(std::span(head).subspan(DIR_ENTRIES + E_NAME, head[DIR_ENTRIES] & 0x0F));
    // One flag per block, shared by the whole walk, so a block is read as part of one directory at
    // most.
    std::vector<bool> seen(v.blocks_, false);
    v.walk(VOLUME_DIR, "", seen, 0);
    o.volume = std::move(v);
    return o;
  }
  if (len == DOS_DISK) {
    // Sector 0 of a track lies at its start in either order.
    if (is_vtoc(all.subspan(v.base_ + VTOC_TRACK * TRACK, SECTOR))) {
      o.dos33 = true;
      o.why = "DOS 3.3 disk without a ProDOS volume";
      return o;
    }
  }
  o.why = "no ProDOS volume directory (in block or DOS sector order)";
  return o;
}

void Volume::walk(std::uint16_t key, const std::string& prefix, std::vector<bool>& seen, int depth) {
  const auto problem = [&](std::string text) {
    Entry e;
    e.path = prefix.empty() ? std::string("/") : prefix;
    e.directory = true;
    e.problem = std::move(text);
    entries_.push_back(std::move(e));
  };
  if (static_cast<std::size_t>(depth) > MAX_DEPTH) return problem("directories nested too deep");
  std::uint32_t at = key;
  std::size_t entry_len = ENTRY_LEN, per_block = ENTRIES_PER_BLOCK;
  for (bool first = true; at != 0; first = false) {
    if (at >= blocks_) return problem(number("directory block %lu beyond the volume", at));
    if (seen[at]) return problem(number("directory loop at block %lu", at));
    seen[at] = true;
    const auto b = block(at);
    if (!b) return problem(number("directory block %lu beyond the image", at));
    if (first) {
      const std::uint8_t st = (*b)[DIR_ENTRIES + E_STORAGE] >> 4;
      if (st != VOLUME_HEADER && st != SUBDIR_HEADER)
        return problem(number("block %lu is not a directory", at));
      entry_len = (*b)[DIR_ENTRIES + H_ENTRY_LEN];
      per_block = (*b)[DIR_ENTRIES + H_PER_BLOCK];
      if (entry_len < ENTRY_LEN || per_block == 0 || DIR_ENTRIES + entry_len * per_block > BLOCK)
        return problem("directory header with an impossible entry layout");
    }
    for (std::size_t k = first ? 1 : 0; k < per_block; ++k) {
      const std::size_t off = DIR_ENTRIES + k * entry_len;
      const std::uint8_t st = (*b)[off + E_STORAGE] >> 4, name_len = (*b)[off + E_STORAGE] & 0x0F;
      if (st == 0) continue;
      Entry e;
      const auto raw = std::span(*b).subspan(off + E_NAME, name_len);
      const std::string name = shown_name(raw);
      e.path = prefix.empty() ? name : prefix + "/" + name;
      e.storage = st;
      e.type = (*b)[off + E_TYPE];
      e.key = fw::get_word(*b, off + E_KEY);
      e.eof = long3(*b, off + E_EOF);
      e.aux = fw::get_word(*b, off + E_AUX);
      e.blocks = fw::get_word(*b, off + E_BLOCKS);
      e.access = (*b)[off + E_ACCESS];
      e.created = {fw::get_word(*b, off + E_CREATED), fw::get_word(*b, off + E_CREATED + 2)};
      e.modified = {fw::get_word(*b, off + E_MODIFIED), fw::get_word(*b, off + E_MODIFIED + 2)};
      e.directory = st == SUBDIRECTORY;
      const std::string raw_text(raw.begin(), raw.end());
      if (name_len == 0) {
        e.path = (prefix.empty() ? "" : prefix + "/") + number("(nameless entry in block %lu)", at);
        e.problem = "file name of length 0";
      } else if (!names::is_prodos_name(raw_text)) {
        e.problem = "invalid file name";
      } else if (st == SUBDIR_HEADER || st == VOLUME_HEADER) {
        e.problem = "directory header inside a directory";
      } else if (st != SEEDLING && st != SAPLING && st != TREE && st != EXTENDED && st != SUBDIRECTORY) {
        e.problem = number("storage type %lu is not read", st);
      }
      const bool descend = e.directory && e.problem.empty();
      const std::string path = e.path;
      const std::uint16_t sub = e.key;
      entries_.push_back(std::move(e));
      if (descend) walk(sub, path, seen, depth + 1);
    }
    at = fw::get_word(*b, DIR_NEXT);
  }
}

Volume::Forks Volume::fork_sizes(const Entry& e) const {
  Forks f;
  f.data = e.eof;
  if (e.storage != EXTENDED) return f;
  const auto kb = e.key != 0 ? block(e.key) : std::nullopt;
  // With the key block unreadable, the entry's own length stands as the data size and no resource
  // size is set.
  if (!kb) return f;
  constexpr std::size_t RESOURCE = 0x100;
  f.data = long3(*kb, X_EOF);
  f.resource = long3(*kb, RESOURCE + X_EOF);
  return f;
}

bool Volume::read_fork(std::uint8_t storage, std::uint16_t key, std::uint32_t eof,
                       std::vector<std::uint8_t>& out, std::string& why) const {
  // Zero-filling up front is what makes sparse blocks work: skipping one leaves its zeros in
  // place. An empty fork then returns before its storage type and key are looked at.
  out.assign(eof, 0);
  if (eof == 0) return true;
  // Blocks past those the storage type can address read as zeros, as the
  // ones of a zero pointer do: a seedling of 16 MB is a valid sparse file.
  std::uint64_t reach = 0;
  // `reach` counts data blocks: 1 for a seedling, 256 (131072 bytes) for a sapling, 65536 for a
  // tree.
  switch (storage) {
    case SEEDLING:
      reach = 1;
      break;
    case SAPLING:
      reach = POINTERS;
      break;
    case TREE:
      reach = POINTERS * POINTERS;
      break;
    default:
      why = number("data fork of storage type %lu is not read", storage);
      return false;
  }
  if (key == 0 || key >= blocks_) {
    why = number("key block %lu beyond the volume", key);
    return false;
  }
  std::optional<Block> master, index;
  std::uint32_t index_no = 0;
  if (storage != SEEDLING) {
    if (storage == TREE)
      master = block(key);
    else
      index = block(key), index_no = key;
  }
  // Rounded up, so a length of 513 takes 2 blocks.
  const std::size_t count = std::min<std::uint64_t>((eof + BLOCK - 1) / BLOCK, reach);
  for (std::size_t k = 0; k < count; ++k) {
    std::uint32_t bn = key;
    if (storage == TREE) {
      // Block 600 of a tree uses master pointer 600 / 256 = 2 and, in that index block, pointer
      // 600 % 256 = 88.
      const std::size_t m = k / POINTERS;
      // Pointers are stored split, low bytes in the first half of the block and high bytes in the
      // second: 0x34 at m and 0x12 at 256 + m make block 0x1234.
      const std::uint32_t ix = (*master)[m] | ((*master)[POINTERS + m] << 8);
      if (ix == 0) continue;  // 256 sparse blocks
      if (ix >= blocks_) {
        why = number("index block %lu beyond the volume", ix);
        return false;
      }
      // Up to 256 data blocks in a row share an index block, so it is fetched again only when its
      // number changes.
      if (!index || index_no != ix) index = block(ix), index_no = ix;
    }
    if (storage != SEEDLING && (!index || (storage == TREE && !master))) {
      why = number("index block %lu unreadable", key);
      return false;
    }
    if (storage != SEEDLING) {
      const std::size_t i = k % POINTERS;
      bn = (*index)[i] | ((*index)[POINTERS + i] << 8);
      if (bn == 0) continue;  // sparse
    }
    const auto data = block(bn);
    if (!data) {
      why = number("data block %lu beyond the volume", bn);
      return false;
    }
    // The last block may be partial: with a length of 700, block 1 supplies 188 bytes.
    const std::size_t n = std::min<std::size_t>(BLOCK, eof - k * BLOCK);
    std::memcpy(out.data() + k * BLOCK, data->data(), n);
  }
  return true;
}

// Returns the data fork only. An empty file gives an empty vector, while nullopt means failure
// with the reason in `why`; bytes gathered before a failure are dropped.
std::optional<std::vector<std::uint8_t>> Volume::read(const Entry& e, std::string& why) const {
  if (!e.problem.empty()) {
    why = e.problem;
    return std::nullopt;
  }
  if (e.directory) {
    why = "a directory";
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  if (e.storage == EXTENDED) {
    // Zero is tested apart because block 0 exists on the volume and would otherwise be read as a
    // key block.
    const auto kb = e.key != 0 ? block(e.key) : std::nullopt;
    if (!kb) {
      why = number("key block %lu beyond the volume", e.key);
      return std::nullopt;
    }
    // A forked file keeps its data fork's storage type, key and length in the key block, so these
    // replace the entry's own.
    if (!read_fork((*kb)[X_STORAGE] & 0x0F, fw::get_word(*kb, X_KEY), long3(*kb, X_EOF), out, why))
      return std::nullopt;
    return out;
  }
  if (!read_fork(e.storage, e.key, e.eof, out, why)) return std::nullopt;
  return out;
}

std::optional<FinderInfo> Volume::finder_info(const Entry& e) const {
  if (e.storage != EXTENDED || !e.problem.empty()) return std::nullopt;
  const auto kb = e.key != 0 ? block(e.key) : std::nullopt;
  if (!kb) return std::nullopt;
  FinderInfo f;
  std::copy_n(kb->begin() + X_FINDER, X_FINDER_LEN, f.begin());
  return f;
}

std::optional<std::vector<std::uint8_t>> Volume::read_resource(const Entry& e, std::string& why) const {
  why.clear();
  if (e.storage != EXTENDED || !e.problem.empty()) {
    why = e.problem;
    return std::nullopt;
  }
  const auto kb = e.key != 0 ? block(e.key) : std::nullopt;
  if (!kb) {
    why = number("key block %lu beyond the volume", e.key);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  if (!read_fork((*kb)[X_RESOURCE + X_STORAGE] & 0x0F, fw::get_word(*kb, X_RESOURCE + X_KEY),
                 long3(*kb, X_RESOURCE + X_EOF), out, why)) {
    if (why.empty()) why = "resource fork unreadable";
    return std::nullopt;
  }
  return out;
}

}  // namespace kelvaro::host::prodos
