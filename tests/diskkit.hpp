// Small ProDOS volumes made byte by byte for the tests: a 140K disk in block
// order, its volume directory in block 2, files laid out by hand so that a
// test can damage exactly one pointer, name or length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::diskkit {

class Disk {
 public:
  static constexpr std::size_t BLOCK = 512;
  static constexpr std::uint16_t BLOCKS = 280;
  static constexpr std::uint16_t VOLUME_DIR = 2;
  static constexpr std::size_t ENTRY = 0x27;

  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(BLOCKS * BLOCK, 0);

  explicit Disk(std::string_view volume = "TEST") {
    std::uint8_t* h = header(VOLUME_DIR);
    h[0] = static_cast<std::uint8_t>(0xF0 | volume.size());
    for (std::size_t k = 0; k < volume.size(); ++k) h[1 + k] = static_cast<std::uint8_t>(volume[k]);
    h[0x1F] = ENTRY;
    h[0x20] = 13;
    put16(h + 0x25, BLOCKS);
  }

  std::uint8_t* block(std::size_t n) { return bytes.data() + n * BLOCK; }
  std::uint8_t* header(std::uint16_t dir) { return block(dir) + 4; }
  // Entry k (1 to 12 in a key block) of a directory block.
  std::uint8_t* entry(std::uint16_t dir, int k) { return block(dir) + 4 + k * ENTRY; }
  std::uint16_t alloc() { return next_++; }

  static void put16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
  static void put24(std::uint8_t* p, unsigned v) {
    put16(p, v);
    p[2] = static_cast<std::uint8_t>(v >> 16);
  }

  void set_entry(std::uint8_t* e, unsigned storage, std::string_view name, std::uint8_t type,
                 std::uint16_t key, std::uint32_t eof, std::uint16_t aux = 0) {
    e[0] = static_cast<std::uint8_t>(storage << 4 | (name.size() & 0x0F));
    for (std::size_t k = 0; k < name.size() && k < 15; ++k) e[1 + k] = static_cast<std::uint8_t>(name[k]);
    e[0x10] = type;
    put16(e + 0x11, key);
    put24(e + 0x15, eof);
    put16(e + 0x1F, aux);
  }

  // A seedling file of at most 512 bytes.
  std::uint16_t seedling(std::uint16_t dir, int k, std::string_view name, std::uint8_t type,
                         std::string_view data, std::uint16_t aux = 0) {
    const std::uint16_t key = alloc();
    copy(key, data.substr(0, BLOCK));
    set_entry(entry(dir, k), 1, name, type, key, static_cast<std::uint32_t>(data.size()), aux);
    return key;
  }

  // A sapling file; the blocks whose numbers are in `sparse` are left out
  // (zero pointers). Returns the index block.
  std::uint16_t sapling(std::uint16_t dir, int k, std::string_view name, std::uint8_t type,
                        std::string_view data, std::vector<std::size_t> sparse = {}) {
    const std::uint16_t index = alloc();
    for (std::size_t b = 0; b * BLOCK < data.size(); ++b) {
      bool skip = false;
      for (std::size_t s : sparse) skip = skip || s == b;
      if (skip) continue;
      const std::uint16_t d = alloc();
      copy(d, data.substr(b * BLOCK, BLOCK));
      pointer(index, b, d);
    }
    set_entry(entry(dir, k), 2, name, type, index, static_cast<std::uint32_t>(data.size()));
    return index;
  }

  // A subdirectory with an empty key block.
  std::uint16_t subdir(std::uint16_t dir, int k, std::string_view name) {
    const std::uint16_t key = alloc();
    std::uint8_t* h = header(key);
    h[0] = static_cast<std::uint8_t>(0xE0 | name.size());
    for (std::size_t n = 0; n < name.size(); ++n) h[1 + n] = static_cast<std::uint8_t>(name[n]);
    h[0x1F] = ENTRY;
    h[0x20] = 13;
    set_entry(entry(dir, k), 0xD, name, 0x0F, key, BLOCK);
    return key;
  }

  void pointer(std::uint16_t index, std::size_t i, std::uint16_t to) {
    block(index)[i] = static_cast<std::uint8_t>(to);
    block(index)[256 + i] = static_cast<std::uint8_t>(to >> 8);
  }

  // `files` tree files of 16 MB whose index blocks all lead to one data
  // block of text lines: a small image that would expand past any bound.
  void bomb(int files) {
    const std::uint16_t data = alloc(), index = alloc(), master = alloc();
    for (std::size_t k = 0; k < 512; k += 2) block(data)[k] = 'A', block(data)[k + 1] = '\r';
    for (std::size_t k = 0; k < 256; ++k) pointer(index, k, data);
    for (std::size_t k = 0; k < 128; ++k) pointer(master, k, index);
    for (int k = 1; k <= files; ++k) set_entry(entry(2, k), 3, "BIG" + std::to_string(k), 0x04, master, 0xFFFFFF);
  }

  void copy(std::uint16_t b, std::string_view data) {
    for (std::size_t k = 0; k < data.size() && k < BLOCK; ++k)
      block(b)[k] = static_cast<std::uint8_t>(data[k]);
  }

 private:
  std::uint16_t next_ = 7;  // after the boot blocks, the volume directory and the bit map
};

}  // namespace kelvaro::diskkit
