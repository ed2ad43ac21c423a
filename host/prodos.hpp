// Read-only access to ProDOS volumes in disk images: `.po`/`.hdv` (blocks in
// order), `.2mg`/`.2img` (behind a 64-byte header, either order) and
// `.do`/`.dsk` (DOS 3.3 sector order). The order is found by looking for a
// valid volume directory both ways.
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
//                 +15 EOF (3 bytes), +1F aux type
//   header entry  +1F entry length, +20 entries a block, +25 total blocks
//                 (volume header)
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
inline constexpr std::size_t E_AUX = 0x1F;
inline constexpr std::size_t H_ENTRY_LEN = 0x1F;
inline constexpr std::size_t H_PER_BLOCK = 0x20;
inline constexpr std::size_t H_FILE_COUNT = 0x21;
inline constexpr std::size_t H_TOTAL_BLOCKS = 0x25;
inline constexpr std::size_t ENTRY_LEN = 0x27;
inline constexpr std::size_t ENTRIES_PER_BLOCK = 13;
inline constexpr std::size_t VOLUME_DIR = 2;

// Extended key block: the data fork's mini-entry.
inline constexpr std::size_t X_STORAGE = 0;
inline constexpr std::size_t X_KEY = 1;
inline constexpr std::size_t X_EOF = 5;

// 2IMG header.
inline constexpr std::size_t IMG_HEADER_SIZE = 0x08;
inline constexpr std::size_t IMG_FORMAT = 0x0C;
inline constexpr std::size_t IMG_BLOCKS = 0x14;
inline constexpr std::size_t IMG_DATA_OFFSET = 0x18;
inline constexpr std::size_t IMG_DATA_LEN = 0x1C;
inline constexpr std::uint32_t IMG_DOS_ORDER = 0;
inline constexpr std::uint32_t IMG_PRODOS_ORDER = 1;

inline constexpr std::uint32_t DOS_DISK = 143360;  // 35 tracks of 16 sectors of 256 bytes

enum class Order : std::uint8_t { PRODOS, DOS };

struct Entry {
  std::string path;  // from the volume's root, '/' between names
  std::uint8_t storage = 0;
  std::uint8_t type = 0;
  std::uint16_t aux = 0;
  std::uint32_t eof = 0;
  std::uint16_t key = 0;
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
  const std::vector<Entry>& entries() const { return entries_; }

  // The data fork of a file entry, EOF bytes long; nothing, with `why`, for a
  // damaged file.
  std::optional<std::vector<std::uint8_t>> read(const Entry& e, std::string& why) const;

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
