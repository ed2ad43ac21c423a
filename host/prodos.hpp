// Read-only access to ProDOS volumes in disk images: `.po`/`.hdv` (blocks in
// order), `.2mg`/`.2img` (behind a 64-byte header, either order) and
// `.do`/`.dsk` (DOS 3.3 sector order). The order is found by looking for a
// valid volume directory both ways. The layout below is shared with the
// writer (host/prodos_write.hpp).
//
// Usage: auto v = prodos::Volume::open(bytes, ".po"); v.volume->entries()
// lists every file and directory; read(entry) gives a file's data fork.
//
// Layout (512-byte blocks, words little-endian):
//   block 2       volume directory key block
//   directory     0 previous block, 2 next block, then entries of 39 bytes
//                 from offset 4, 13 a block; the key block's first entry is
//                 the directory's header
//   entry         +00 storage type (high nibble) and name length, +01 name
//                 (15), +10 file type, +11 key block, +13 blocks used,
//                 +15 EOF (3 bytes), +18 created, +1C version, +1D minimum
//                 version, +1E access, +1F aux type, +21 modified, +25 the
//                 key block of the directory holding it
//   header entry  +1F entry length, +20 entries a block, +21 file count;
//                 volume: +23 bit map block, +25 total blocks; subdirectory:
//                 +23 block of its entry in the parent, +25 that entry's
//                 number in its block (1 to 13), +26 entry length
//   bit map       from its block on, a bit a block, bit 7 of byte 0 for
//                 block 0; a set bit is a free block
//   index block   256 block numbers, low bytes at 0-255, high at 256-511;
//                 0 is a sparse block of zeros
//   extended key  data fork at +00: storage type, key block, blocks used,
//                 EOF (3 bytes); the resource fork's at +100
//
// A damaged image never makes the reader read outside it or loop: blocks
// beyond the volume, directory loops, bad names and ends of file beyond the
// blocks become a problem text on the entry (or the reason open fails).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::host::prodos {

inline constexpr std::size_t BLOCK = 512;
using Block = std::array<std::uint8_t, BLOCK>;

// Storage types.
inline constexpr std::uint8_t SEEDLING = 1;
inline constexpr std::uint8_t SAPLING = 2;
inline constexpr std::uint8_t TREE = 3;
inline constexpr std::uint8_t EXTENDED = 5;
inline constexpr std::uint8_t SUBDIRECTORY = 0xD;
inline constexpr std::uint8_t SUBDIR_HEADER = 0xE;
inline constexpr std::uint8_t VOLUME_HEADER = 0xF;

// Directory entry offsets.
inline constexpr std::size_t DIR_PREV = 0;
inline constexpr std::size_t DIR_NEXT = 2;
inline constexpr std::size_t DIR_ENTRIES = 4;
inline constexpr std::size_t E_STORAGE = 0x00;
inline constexpr std::size_t E_NAME = 0x01;
inline constexpr std::size_t E_TYPE = 0x10;
inline constexpr std::size_t E_KEY = 0x11;
inline constexpr std::size_t E_BLOCKS = 0x13;
inline constexpr std::size_t E_EOF = 0x15;
inline constexpr std::size_t E_CREATED = 0x18;
inline constexpr std::size_t E_VERSION = 0x1C;
inline constexpr std::size_t E_MIN_VERSION = 0x1D;
inline constexpr std::size_t E_ACCESS = 0x1E;
inline constexpr std::size_t E_AUX = 0x1F;
inline constexpr std::size_t E_MODIFIED = 0x21;
inline constexpr std::size_t E_HEADER = 0x25;
inline constexpr std::size_t H_RESERVED = 0x10;  // 8 bytes
inline constexpr std::size_t H_ENTRY_LEN = 0x1F;
inline constexpr std::size_t H_PER_BLOCK = 0x20;
inline constexpr std::size_t H_FILE_COUNT = 0x21;
inline constexpr std::size_t H_BITMAP = 0x23;
inline constexpr std::size_t H_TOTAL_BLOCKS = 0x25;
inline constexpr std::size_t H_PARENT = 0x23;
inline constexpr std::size_t H_PARENT_ENTRY = 0x25;
inline constexpr std::size_t H_PARENT_ENTRY_LEN = 0x26;
inline constexpr std::uint8_t SUBDIR_MARK = 0x75;  // first reserved byte of a subdirectory header
inline constexpr std::size_t ENTRY_LEN = 0x27;
inline constexpr std::size_t ENTRIES_PER_BLOCK = 13;
// The entries of a volume directory (four blocks, its header in the first).
inline constexpr std::size_t VOLUME_DIR_ENTRIES = 4 * ENTRIES_PER_BLOCK - 1;  // VOLUME_DIR_BLOCKS of them
inline constexpr std::size_t VOLUME_DIR = 2;
inline constexpr std::size_t VOLUME_DIR_BLOCKS = 4;
inline constexpr std::size_t BITMAP_BLOCK = 6;
inline constexpr std::size_t BITS_PER_BITMAP_BLOCK = BLOCK * 8;
inline constexpr std::size_t POINTERS = 256;       // block numbers in an index block
inline constexpr std::size_t TREE_INDEXES = 128;   // index blocks a master index reaches
inline constexpr std::uint32_t MAX_EOF = 0xFFFFFF;
// Folders inside folders the reader walks; the writer makes no deeper path.
inline constexpr std::size_t MAX_DEPTH = 64;

// Access bits: destroy, rename, backup, write, read.
inline constexpr std::uint8_t ACCESS_DESTROY = 0x80;
inline constexpr std::uint8_t ACCESS_FILE = 0xE3;
inline constexpr std::uint8_t ACCESS_DIRECTORY = 0xC3;

// Extended key block: the data fork's mini-entry.
inline constexpr std::size_t X_STORAGE = 0;
inline constexpr std::size_t X_KEY = 1;
inline constexpr std::size_t X_BLOCKS = 3;
inline constexpr std::size_t X_EOF = 5;
inline constexpr std::size_t X_RESOURCE = 0x100;  // the resource fork's mini-entry
inline constexpr std::size_t X_FINDER = 8;         // two 18-byte entries of Finder information
inline constexpr std::size_t X_FINDER_LEN = 36;
using FinderInfo = std::array<std::uint8_t, X_FINDER_LEN>;

// 2IMG header.
inline constexpr std::array<std::uint8_t, 4> IMG_MAGIC{'2', 'I', 'M', 'G'};
inline constexpr std::size_t IMG_CREATOR = 0x04;
inline constexpr std::size_t IMG_HEADER_SIZE = 0x08;
inline constexpr std::size_t IMG_VERSION = 0x0A;
inline constexpr std::size_t IMG_FORMAT = 0x0C;
inline constexpr std::size_t IMG_BLOCKS = 0x14;
inline constexpr std::size_t IMG_DATA_OFFSET = 0x18;
inline constexpr std::size_t IMG_DATA_LEN = 0x1C;
inline constexpr std::size_t IMG_FLAGS = 0x10;
inline constexpr std::uint32_t IMG_LOCKED = 0x80000000u;  // flags: the disk is write-protected
inline constexpr std::size_t IMG_COMMENT = 0x20;       // offset, then length
inline constexpr std::size_t IMG_CREATOR_DATA = 0x28;  // offset, then length
inline constexpr std::size_t IMG_HEADER = 64;
inline constexpr std::uint32_t IMG_DOS_ORDER = 0;
inline constexpr std::uint32_t IMG_PRODOS_ORDER = 1;

// DOS 3.3 sector order: 16 sectors of 256 bytes a track, the two halves of
// each of a track's 8 blocks in these sectors.
inline constexpr std::size_t SECTOR = 256;
inline constexpr std::size_t SECTORS_PER_TRACK = 16;
inline constexpr std::size_t BLOCKS_PER_TRACK = 8;
inline constexpr std::size_t TRACK = SECTOR * SECTORS_PER_TRACK;
inline constexpr std::array<std::array<std::uint8_t, 2>, BLOCKS_PER_TRACK> DOS_SECTORS{
    {{0, 14}, {13, 12}, {11, 10}, {9, 8}, {7, 6}, {5, 4}, {3, 2}, {1, 15}}};

inline constexpr std::uint32_t DOS_DISK = 143360;  // 35 tracks of 16 sectors of 256 bytes
// The largest image file taken: a volume holds at most 32 MB, a file may carry a header.
inline constexpr std::uint64_t MAX_IMAGE_FILE = 64ull << 20;

// Where block `n`'s half `half` (0 or 1, 256 bytes each) lies in an image of
// the given order, from the start of block 0.
constexpr std::size_t half_block_at(std::uint32_t n, std::size_t half, bool dos_order) {
  if (!dos_order) return std::size_t{n} * BLOCK + half * SECTOR;
  return n / BLOCKS_PER_TRACK * TRACK + DOS_SECTORS[n % BLOCKS_PER_TRACK][half] * SECTOR;
}

// A date and time as ProDOS keeps them: date = year (0-99) << 9 | month << 5
// | day; time = hour << 8 | minute. Zero is no date.
struct Stamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  friend constexpr bool operator==(Stamp, Stamp) = default;
};

enum class Order : std::uint8_t { PRODOS, DOS };

struct Entry {
  std::string path;  // from the volume's root, '/' between names
  std::uint8_t storage = 0;
  std::uint8_t type = 0;
  std::uint16_t aux = 0;
  std::uint32_t eof = 0;
  std::uint16_t key = 0;
  std::uint16_t blocks = 0;  // blocks used, as the entry says
  std::uint8_t access = 0;
  Stamp created, modified;
  bool directory = false;
  std::string problem;  // not empty: the entry is damaged and is not read
};

// The file extensions of disk images this reader takes.
bool is_image_extension(std::string_view lower_ext);

class Volume {
 public:
  struct Opened;
  // `bytes` is the whole image file; `lower_ext` its extension (".po").
  static Opened open(std::vector<std::uint8_t> bytes, std::string_view lower_ext);

  const std::string& name() const { return name_; }
  std::uint32_t total_blocks() const { return blocks_; }
  Order order() const { return order_; }
  // Where block 0 starts in the image (past a 2IMG header).
  std::size_t offset() const { return base_; }
  const std::vector<Entry>& entries() const { return entries_; }

  // The data fork of a file entry, EOF bytes long; nothing, with `why`, for a
  // damaged file.
  std::optional<std::vector<std::uint8_t>> read(const Entry& e, std::string& why) const;
  // The resource fork of an extended file; nothing, with `why`, for a
  // damaged one, and nothing, with `why` empty, for a file without.
  std::optional<std::vector<std::uint8_t>> read_resource(const Entry& e, std::string& why) const;
  // The Finder information an extended file's key block keeps; nothing for
  // another file.
  std::optional<FinderInfo> finder_info(const Entry& e) const;

  // The sizes of a file's forks: an extended file's entry counts its key
  // block only, its forks' sizes are in that block.
  struct Forks {
    std::uint32_t data = 0;
    std::optional<std::uint32_t> resource;
  };
  Forks fork_sizes(const Entry& e) const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t base_ = 0;      // where block 0 starts
  std::uint32_t blocks_ = 0;  // blocks the volume holds within the image
  Order order_ = Order::PRODOS;
  std::string name_;
  std::vector<Entry> entries_;

  std::optional<Block> block(std::uint32_t n) const;
  bool valid_volume_directory() const;
  void walk(std::uint16_t key, const std::string& prefix, std::vector<bool>& seen, int depth);
  bool read_fork(std::uint8_t storage, std::uint16_t key, std::uint32_t eof, std::vector<std::uint8_t>& out,
                 std::string& why) const;
};

struct Volume::Opened {
  std::optional<Volume> volume;
  std::string why;     // when there is no volume
  bool dos33 = false;  // a DOS 3.3 disk without a ProDOS volume
  std::string cut_short;  // not empty: the image ends before its disk does (it is read as far as it goes)
};

}  // namespace kelvaro::host::prodos
