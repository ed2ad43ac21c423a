#include "host/prodos_write.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "framework/bytes.hpp"
#include "host/names.hpp"

namespace kelvaro::host::prodos {
namespace {

constexpr std::array<std::uint8_t, 4> IMG_CREATOR_ID{'K', 'L', 'V', 'R'};
constexpr std::uint16_t IMG_VERSION_1 = 1;
constexpr std::size_t SHOWN_LEFT_OUT = 5;  // names a full-disk message gives

// The format must hold exactly one %lu. The parameter type widens smaller integers such as a
// storage byte, so callers need no cast. Text beyond 95 characters is cut off.
std::string number(const char* fmt, unsigned long v) {
  char b[96];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}

// Stores the low 24 bits, low byte first, and drops the rest: 0x012345 becomes 45 23 01. Callers
// must keep the value below 16 MB.
void put_long3(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  fw::put_word(b, at, static_cast<std::uint16_t>(v));
  b[at + 2] = static_cast<std::uint8_t>(v >> 16);
}

void put_long4(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  fw::put_word(b, at, static_cast<std::uint16_t>(v));
  fw::put_word(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

void put_stamp(std::span<std::uint8_t> b, std::size_t at, Stamp s) {
  fw::put_word(b, at, s.date);
  fw::put_word(b, at + 2, s.time);
}

// Rounds up, so a partly filled last bit map block counts as a whole one.
constexpr std::uint32_t bitmap_blocks(std::uint32_t total) {
  return static_cast<std::uint32_t>((total + BITS_PER_BITMAP_BLOCK - 1) / BITS_PER_BITMAP_BLOCK);
}

// Blocks a file of `eof` bytes takes, index blocks included.
constexpr std::uint32_t file_blocks(std::uint32_t eof) {
  // An empty file still owns one block, hence the minimum of 1. Worked through: 513 bytes are 2
  // data blocks plus an index, 3 in all; 131073 bytes are 257 data blocks, a master index and 2
  // index blocks, 260 in all. The result must match what write_data allocates, because the entry's
  // block count comes from here.
  const std::uint32_t data = std::max<std::uint32_t>(1, (eof + BLOCK - 1) / BLOCK);
  if (data == 1) return 1;
  if (data <= POINTERS) return data + 1;
  return data + 1 + static_cast<std::uint32_t>((data + POINTERS - 1) / POINTERS);
}

// Pins the sizes at which the storage type changes, on both sides of each limit.
static_assert(file_blocks(0) == 1 && file_blocks(512) == 1 && file_blocks(513) == 3 && file_blocks(131072) == 257 &&
              file_blocks(131073) == 260);

// Where an entry lies: block and entry number within it (0 to 12).
struct Slot {
  std::uint16_t block = 0;
  std::size_t index = 0;
  // Entry 3 starts at 4 + 3 * 39 = 121. The last one, 12, starts at 472 and ends at byte 510, so
  // an entry never crosses its block.
  std::size_t at() const { return DIR_ENTRIES + index * ENTRY_LEN; }
};

// A directory known to the Builder. Its blocks are in chain order with the key block first, and
// other methods rely on that to skip the header and to find the file count. An empty `entry` marks
// the volume directory, which free_slot will not extend.
struct Dir {
  std::string path;  // upper case, "" for the volume directory
  std::vector<std::uint16_t> blocks;
  std::optional<Slot> entry;  // its entry in the parent directory
  std::size_t parent = 0;
};

// SKIPPED concerns one file and lets the others go on; FULL ends the whole run. OK does not prove
// that there was room: alloc reports that through full_why alone, so put_all checks both.
enum class Status : std::uint8_t { OK, SKIPPED, FULL };

// A volume in block order, worked on in memory.
class Builder {
 public:
  std::vector<std::uint8_t> disk;
  std::uint32_t total = 0;
  std::uint32_t bitmap = BITMAP_BLOCK;
  std::vector<Dir> dirs;
  std::string full_why;
  bool entries_ran_out = false;  // the volume directory was full, not the blocks  // not empty: something ran out, and the volume is not to be used

  // A view into `disk`, not a copy, with no range check: n must be below `total`. Views stay good
  // while files are added, since `disk` is sized only in new_volume and load.
  std::span<std::uint8_t> block(std::uint32_t n) { return {disk.data() + std::size_t{n} * BLOCK, BLOCK}; }

  bool is_free(std::uint32_t n) const {
    const std::size_t at = std::size_t{bitmap} * BLOCK + n / 8;
    return (disk[at] & (0x80 >> (n % 8))) != 0;
  }
  void set_free(std::uint32_t n, bool free) {
    std::uint8_t& byte = disk[std::size_t{bitmap} * BLOCK + n / 8];
    const auto bit = static_cast<std::uint8_t>(0x80 >> (n % 8));
    if (((byte & bit) != 0) != free) free_count += free ? 1 : -1;
    byte = static_cast<std::uint8_t>(free ? byte | bit : byte & ~bit);
  }
  std::int64_t free_count = 0;  // blocks the bit map shows free

  // A zeroed block taken from the bit map. When there is none, `full_why`
  // says so and block 0 stands in: the caller's work is then thrown away.
  std::uint16_t alloc() {
    // The cursor only moves forward, which keeps a long run of allocations from scanning the map
    // again for each block. A block freed behind it is not seen until rewind is called.
    for (; cursor_ < total; ++cursor_) {
      if (!is_free(cursor_)) continue;
      set_free(cursor_, false);
      // Callers count on the zeros: unused index pointers, free directory entries and the tail of
      // a file's last block are never written separately.
      std::fill_n(block(cursor_).begin(), BLOCK, std::uint8_t{0});
      return static_cast<std::uint16_t>(cursor_++);
    }
    full_why = "the disk is full";
    return 0;
  }
  void rewind() { cursor_ = 0; }

  void new_volume(std::uint32_t blocks, std::string_view name, Stamp created) {
    total = blocks;
    disk.assign(std::size_t{total} * BLOCK, 0);
    // Bits past the last block are left at 0, in use, so the map offers nothing beyond the volume.
    for (std::uint32_t n = 0; n < total; ++n) set_free(n, true);
    // Takes the boot blocks, the volume directory and the bit map itself in one run, since they
    // lie together at the start. It must follow the loop that frees everything.
    for (std::uint32_t n = 0; n < BITMAP_BLOCK + bitmap_blocks(total); ++n) set_free(n, false);
    Dir root;
    for (std::uint32_t k = 0; k < VOLUME_DIR_BLOCKS; ++k) {
      const auto b = static_cast<std::uint16_t>(VOLUME_DIR + k);
      // The directory blocks form a chain linked both ways; 0 ends it at either side.
      fw::put_word(block(b), DIR_PREV, k == 0 ? 0 : static_cast<std::uint16_t>(b - 1));
      fw::put_word(block(b), DIR_NEXT, k + 1 == VOLUME_DIR_BLOCKS ? 0 : static_cast<std::uint16_t>(b + 1));
      root.blocks.push_back(b);
    }
    const auto h = block(VOLUME_DIR).subspan(DIR_ENTRIES, ENTRY_LEN);
    put_name(h, VOLUME_HEADER, name);
    put_stamp(h, E_CREATED, created);
    h[E_ACCESS] = ACCESS_DIRECTORY;
    h[H_ENTRY_LEN] = ENTRY_LEN;
    h[H_PER_BLOCK] = ENTRIES_PER_BLOCK;
    fw::put_word(h, H_BITMAP, static_cast<std::uint16_t>(bitmap));
    fw::put_word(h, H_TOTAL_BLOCKS, static_cast<std::uint16_t>(total));
    dirs.push_back(std::move(root));
  }

  // Takes over a volume the reader opened without a problem: its blocks in
  // order, then a walk of every directory and file against the bit map.
  std::string load(const Volume& v, std::span<const std::uint8_t> image) {
    total = v.total_blocks();
    disk.assign(std::size_t{total} * BLOCK, 0);
    // The reader salvages an image cut short, even inside a block; such an
    // image is never written to, and no half block is read past its end.
    for (std::uint32_t n = 0; n < total; ++n)
      for (std::size_t half = 0; half < 2; ++half) {
        const std::size_t at = v.offset() + half_block_at(n, half, v.order() == Order::DOS);
        if (at > image.size() || image.size() - at < SECTOR) return "the image holds fewer blocks than its volume";
        std::memcpy(disk.data() + std::size_t{n} * BLOCK + half * SECTOR, image.data() + at, SECTOR);
      }
    const auto h = block(VOLUME_DIR).subspan(DIR_ENTRIES, ENTRY_LEN);
    if (fw::get_word(h, H_TOTAL_BLOCKS) != total) return "the image holds fewer blocks than its volume";
    bitmap = fw::get_word(h, H_BITMAP);
    if (bitmap <= VOLUME_DIR || bitmap + bitmap_blocks(total) > total) return "the bit map lies beyond the volume";

    used_.assign(total, false);
    std::string why;
    for (std::uint32_t n = 0; n < VOLUME_DIR; ++n) use(n, "the boot blocks", why);
    for (std::uint32_t n = 0; n < bitmap_blocks(total); ++n) use(bitmap + n, "the bit map", why);
    Dir root;
    if (!walk_dir(VOLUME_DIR, root, why)) return why;
    dirs.push_back(std::move(root));
    for (std::size_t d = 0; d < dirs.size() && why.empty(); ++d) walk_entries(d, why);
    if (!why.empty()) return why;
    for (std::uint32_t n = 0; n < total; ++n) {
      if (used_[n] && is_free(n)) return number("its bit map shows block %lu free, yet it is in use", n);
      free_count += is_free(n);
    }
    return {};
  }

  // The directory `name` inside directory `parent`, made when missing.
  Status folder(std::size_t parent, const std::string& name, Stamp created, Stamp modified, std::size_t& out,
                std::string& why) {
    const std::string path = dirs[parent].path.empty() ? name : dirs[parent].path + "/" + name;
    for (std::size_t d = 0; d < dirs.size(); ++d)
      if (dirs[d].path == path) {
        out = d;
        return Status::OK;
      }
    if (find(parent, name)) {
      why = path + " is a file on the disk";
      return Status::SKIPPED;
    }
    Slot slot;
    if (!free_slot(parent, slot)) return Status::FULL;
    const std::uint16_t key = alloc();
    const auto h = block(key).subspan(DIR_ENTRIES, ENTRY_LEN);
    put_name(h, SUBDIR_HEADER, name);
    // A deleted entry's slot keeps its bytes: none of them may stay.
    std::fill_n(entry(slot).begin(), ENTRY_LEN, std::uint8_t{0});
    h[H_RESERVED] = SUBDIR_MARK;
    put_stamp(h, E_CREATED, created);
    h[E_ACCESS] = ACCESS_DIRECTORY;
    h[H_ENTRY_LEN] = ENTRY_LEN;
    h[H_PER_BLOCK] = ENTRIES_PER_BLOCK;
    fw::put_word(h, H_PARENT, slot.block);
    h[H_PARENT_ENTRY] = static_cast<std::uint8_t>(slot.index + 1);
    h[H_PARENT_ENTRY_LEN] = ENTRY_LEN;
    const auto e = entry(slot);
    put_name(e, SUBDIRECTORY, name);
    e[E_TYPE] = names::TYPE_DIR;
    fw::put_word(e, E_KEY, key);
    fw::put_word(e, E_BLOCKS, 1);
    put_long3(e, E_EOF, BLOCK);
    put_stamp(e, E_CREATED, created);
    put_stamp(e, E_MODIFIED, modified);
    e[E_ACCESS] = ACCESS_FILE;
    fw::put_word(e, E_HEADER, dirs[parent].blocks.front());
    recount(parent);
    dirs.push_back(Dir{path, {key}, slot, parent});
    out = dirs.size() - 1;
    return Status::OK;
  }

  // A file in directory `dir`.
  Status file(std::size_t dir, const std::string& name, const NewFile& f, bool overwrite, std::string& why,
              Skipped::Reason& left) {
    const std::string path = dirs[dir].path.empty() ? name : dirs[dir].path + "/" + name;
    Slot slot;
    if (const auto old = find(dir, name)) {
      const auto e = entry(*old);
      const std::uint8_t st = e[E_STORAGE] >> 4;
      if (st == SUBDIRECTORY) {
        why = path + " is a folder on the disk";
        left = Skipped::Reason::A_FOLDER;
        return Status::SKIPPED;
      }
      if (!overwrite) {
        why = path + " is already on the disk";
        left = Skipped::Reason::EXISTS;
        return Status::SKIPPED;
      }
      if (!(e[E_ACCESS] & ACCESS_DESTROY)) {
        why = path + " is locked on the disk";
        left = Skipped::Reason::LOCKED;
        return Status::SKIPPED;
      }
      // Its blocks go back to the bit map; they were checked when loaded.
      std::vector<std::uint32_t> blocks;
      std::string ignored;
      file_blocks_of(st, fw::get_word(e, E_KEY), blocks, ignored);
      for (std::uint32_t b : blocks) set_free(b, true);
      std::fill(e.begin(), e.end(), std::uint8_t{0});
      rewind();
      slot = *old;
    } else if (!free_slot(dir, slot)) {
      return Status::FULL;
    }
    const auto eof = static_cast<std::uint32_t>(f.data.size());
    std::uint8_t storage = SEEDLING;
    std::uint16_t key = 0;
    std::uint32_t eof_shown = eof, blocks = file_blocks(eof);
    if (f.resource) {
      // An extended file: its key block holds a small entry for each fork.
      storage = EXTENDED;
      key = alloc();
      std::copy(f.finder.begin(), f.finder.end(), block(key).begin() + X_FINDER);
      const auto res = static_cast<std::uint32_t>(f.resource->size());
      std::size_t at = X_STORAGE;
      for (const auto fork : {f.data, *f.resource}) {
        std::uint8_t st = SEEDLING;
        const std::uint16_t k = write_data(fork, st);
        const auto size = static_cast<std::uint32_t>(fork.size());
        block(key)[at + X_STORAGE] = st;
        fw::put_word(block(key), at + X_KEY, k);
        fw::put_word(block(key), at + X_BLOCKS, static_cast<std::uint16_t>(file_blocks(size)));
        put_long3(block(key), at + X_EOF, size);
        at = X_RESOURCE;
      }
      eof_shown = BLOCK;
      blocks = 1 + file_blocks(eof) + file_blocks(res);
    } else {
      key = write_data(f.data, storage);
    }
    const auto e = entry(slot);
    std::fill_n(e.begin(), ENTRY_LEN, std::uint8_t{0});
    put_name(e, storage, name);
    e[E_TYPE] = f.type;
    fw::put_word(e, E_KEY, key);
    fw::put_word(e, E_BLOCKS, static_cast<std::uint16_t>(blocks));
    put_long3(e, E_EOF, eof_shown);
    put_stamp(e, E_CREATED, f.created);
    e[E_ACCESS] = ACCESS_FILE;
    fw::put_word(e, E_AUX, f.aux);
    put_stamp(e, E_MODIFIED, f.modified);
    fw::put_word(e, E_HEADER, dirs[dir].blocks.front());
    recount(dir);
    return Status::OK;
  }

 private:
  std::uint32_t cursor_ = 0;
  std::vector<bool> used_;

  std::span<std::uint8_t> entry(Slot s) { return block(s.block).subspan(s.at(), ENTRY_LEN); }

  static void put_name(std::span<std::uint8_t> e, std::uint8_t storage, std::string_view name) {
    // Type and length share a byte: a sapling with a 5-letter name gives 0x25. A name longer than
    // 15 letters would spill into the type, so callers pass checked names.
    e[E_STORAGE] = static_cast<std::uint8_t>(storage << 4 | name.size());
    std::copy(name.begin(), name.end(), e.begin() + E_NAME);
  }

  // A directory's file count, as its entries give it: a count that was
  // wrong before is right once something is added.
  void recount(std::size_t dir) {
    std::uint16_t n = 0;
    for (std::size_t k = 0; k < dirs[dir].blocks.size(); ++k)
      for (std::size_t i = k == 0 ? 1 : 0; i < ENTRIES_PER_BLOCK; ++i)
        n = static_cast<std::uint16_t>(n + ((entry({dirs[dir].blocks[k], i})[E_STORAGE] >> 4) != 0));
    fw::put_word(block(dirs[dir].blocks.front()).subspan(DIR_ENTRIES, ENTRY_LEN), H_FILE_COUNT, n);
  }

  // The entry of `name` (upper case) in a directory.
  std::optional<Slot> find(std::size_t dir, const std::string& name) {
    for (std::size_t k = 0; k < dirs[dir].blocks.size(); ++k)
      for (std::size_t i = k == 0 ? 1 : 0; i < ENTRIES_PER_BLOCK; ++i) {
        const Slot s{dirs[dir].blocks[k], i};
        const auto e = entry(s);
        const std::size_t len = e[E_STORAGE] & 0x0F;
        if ((e[E_STORAGE] >> 4) == 0 || len != name.size()) continue;
        // Names on the disk may be in lower case, so they are raised before comparing; `name` must
        // already be upper case.
        if (names::upper_ascii(std::string(e.begin() + E_NAME, e.begin() + E_NAME + len)) == name) return s;
      }
    return std::nullopt;
  }

  // A free entry of a directory; a subdirectory grows by a block when all
  // are taken, the volume directory keeps its four.
  bool free_slot(std::size_t dir, Slot& out) {
    Dir& d = dirs[dir];
    for (std::size_t k = 0; k < d.blocks.size(); ++k)
      for (std::size_t i = k == 0 ? 1 : 0; i < ENTRIES_PER_BLOCK; ++i) {
        const Slot s{d.blocks[k], i};
        if ((entry(s)[E_STORAGE] >> 4) == 0) {
          out = s;
          return true;
        }
      }
    if (!d.entry) {
      full_why = "the volume directory is full";
      entries_ran_out = true;
      return false;
    }
    const std::uint16_t b = alloc();
    fw::put_word(block(b), DIR_PREV, d.blocks.back());
    fw::put_word(block(d.blocks.back()), DIR_NEXT, b);
    d.blocks.push_back(b);
    const auto e = entry(*d.entry);
    fw::put_word(e, E_BLOCKS, static_cast<std::uint16_t>(d.blocks.size()));
    put_long3(e, E_EOF, static_cast<std::uint32_t>(d.blocks.size() * BLOCK));
    out = Slot{b, 0};
    return true;
  }

  // The data's blocks, with an index block or a master index and its index
  // blocks as its size needs; the key block.
  std::uint16_t write_data(std::span<const std::uint8_t> data, std::uint8_t& storage) {
    // Rounds up as file_blocks does; the two must stay in step. Every data block is allocated,
    // even one full of zeros, so no sparse files are made.
    const std::size_t count = std::max<std::size_t>(1, (data.size() + BLOCK - 1) / BLOCK);
    const auto put_data = [&](std::size_t k) {
      const std::uint16_t b = alloc();
      // The last block may be partly filled: for 1000 bytes, block 1 starts at 512 and copies 488.
      // The inner minimum stops an empty file from reading or underflowing.
      const std::size_t from = k * BLOCK, n = std::min(BLOCK, data.size() - std::min(data.size(), from));
      if (n) std::memcpy(block(b).data(), data.data() + from, n);
      return b;
    };
    // Splits a block number over the two halves of an index block: block 0x0123 in place 5 puts 23
    // at byte 5 and 01 at byte 261.
    const auto point = [&](std::uint16_t index, std::size_t i, std::uint16_t to) {
      block(index)[i] = static_cast<std::uint8_t>(to);
      block(index)[POINTERS + i] = static_cast<std::uint8_t>(to >> 8);
    };
    if (count == 1) {
      storage = SEEDLING;
      return put_data(0);
    }
    if (count <= POINTERS) {
      storage = SAPLING;
      const std::uint16_t index = alloc();
      for (std::size_t k = 0; k < count; ++k) point(index, k, put_data(k));
      return index;
    }
    storage = TREE;
    const std::uint16_t master = alloc();
    // 300 data blocks need two index blocks: the first points to 0-255, the second to 256-299.
    // With the master that is 303 blocks.
    for (std::size_t m = 0; m * POINTERS < count; ++m) {
      const std::uint16_t index = alloc();
      point(master, m, index);
      for (std::size_t k = m * POINTERS; k < count && k < (m + 1) * POINTERS; ++k)
        point(index, k % POINTERS, put_data(k));
    }
    return master;
  }

  // Marks a block in use; a block beyond the volume or used twice is damage.
  bool use(std::uint32_t n, const std::string& by, std::string& why) {
    // Keeps the first problem: once `why` is set, further calls fail and leave the text alone.
    if (!why.empty()) return false;
    if (n >= total) {
      why = by + number(": block %lu beyond the volume", n);
    } else if (used_[n]) {
      why = by + number(": block %lu is used twice", n);
    } else {
      used_[n] = true;
      return true;
    }
    return false;
  }

  // The blocks of a file's storage: key, index and data blocks.
  bool file_blocks_of(std::uint8_t storage, std::uint16_t key, std::vector<std::uint32_t>& out, std::string& why) {
    // Only lists what it reads. Numbers out of range or repeated are kept in the list so that use
    // can report them; here an index beyond the volume is merely not followed. Zeros are sparse
    // blocks and own nothing.
    const auto pointers = [&](std::uint32_t index, std::size_t reach, std::vector<std::uint32_t>& to) {
      if (index >= total) return;
      const auto b = block(index);
      for (std::size_t i = 0; i < reach; ++i)
        if (const std::uint32_t p = b[i] | b[POINTERS + i] << 8; p != 0) to.push_back(p);
    };
    out.push_back(key);
    switch (storage) {
      case SEEDLING:
        return true;
      case SAPLING:
        pointers(key, POINTERS, out);
        return true;
      case TREE: {
        std::vector<std::uint32_t> indexes;
        pointers(key, POINTERS, indexes);
        for (std::uint32_t ix : indexes) {
          out.push_back(ix);
          pointers(ix, POINTERS, out);
        }
        return true;
      }
      case EXTENDED: {
        if (key >= total) return true;  // reported by the caller's check of the key
        const auto kb = block(key);
        for (std::size_t fork : {std::size_t{0}, X_RESOURCE}) {
          // In an extended key block the fork's storage type is the whole low nibble, not the high
          // one as in a directory entry.
          const std::uint8_t st = kb[fork + X_STORAGE] & 0x0F;
          const std::uint16_t k = fw::get_word(kb, fork + X_KEY);
          if (st == 0 && k == 0) continue;
          // Allowing only these three types also limits the recursion to one level, so an extended
          // block cannot lead to itself.
          if (st != SEEDLING && st != SAPLING && st != TREE) {
            why = number("a fork of storage type %lu", st);
            return false;
          }
          if (!file_blocks_of(st, k, out, why)) return false;
        }
        return true;
      }
      default:
        why = number("storage type %lu", storage);
        return false;
    }
  }

  bool walk_dir(std::uint16_t key, Dir& d, std::string& why) {
    // A chain that returns to an earlier block ends here, because use refuses a block already
    // marked.
    for (std::uint32_t at = key; at != 0;) {
      if (!use(at, "folder /" + d.path, why)) return false;
      d.blocks.push_back(static_cast<std::uint16_t>(at));
      at = fw::get_word(block(at), DIR_NEXT);
    }
    const auto h = block(key).subspan(DIR_ENTRIES, ENTRY_LEN);
    // Slot::at and the loops over entries have the 39-byte, 13-entry layout built in, so a
    // directory with another one could not be read or extended correctly.
    if (h[H_ENTRY_LEN] != ENTRY_LEN || h[H_PER_BLOCK] != ENTRIES_PER_BLOCK) {
      why = "folder /" + d.path + ": another entry layout";
      return false;
    }
    return true;
  }

  // The entries of a loaded directory: its folders are added to `dirs`, the
  // blocks of its files marked in use.
  void walk_entries(std::size_t dir, std::string& why) {
    // `dirs` is indexed anew each time because the push_back below may move its elements; a
    // reference to this directory held across it would dangle.
    for (std::size_t k = 0; k < dirs[dir].blocks.size(); ++k)
      for (std::size_t i = k == 0 ? 1 : 0; i < ENTRIES_PER_BLOCK; ++i) {
        const Slot s{dirs[dir].blocks[k], i};
        const auto e = entry(s);
        const std::uint8_t st = e[E_STORAGE] >> 4;
        if (st == 0) continue;
        const std::string name =
            names::upper_ascii(std::string(e.begin() + E_NAME, e.begin() + E_NAME + (e[0] & 0x0F)));
        const std::string path = dirs[dir].path.empty() ? name : dirs[dir].path + "/" + name;
        const std::uint16_t key = fw::get_word(e, E_KEY);
        if (st == SUBDIRECTORY) {
          Dir sub{path, {}, s, dir};
          if (!walk_dir(key, sub, why)) return;
          dirs.push_back(std::move(sub));
          continue;
        }
        std::vector<std::uint32_t> blocks;
        if (!file_blocks_of(st, key, blocks, why)) {
          why = path + ": " + why;
          return;
        }
        // A block shared by two files, or repeated in one, is caught here. That is what lets a
        // later overwrite free a file's blocks without taking any from another file.
        for (std::uint32_t b : blocks)
          if (!use(b, path, why)) return;
      }
  }
};

// Each name of a path, upper case; nothing when one is not a ProDOS name.
std::optional<std::vector<std::string>> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // The `<=` lets a trailing slash yield an empty last part, which is put to the name check too.
  // For "A/B" `from` goes 0, 2, 4 and the loop ends.
  while (from <= path.size()) {
    const std::size_t to = std::min(path.find('/', from), path.size());
    const std::string_view part = path.substr(from, to - from);
    if (!names::is_prodos_name(part)) return std::nullopt;
    parts.push_back(names::upper_ascii(std::string(part)));
    from = to + 1;
  }
  return parts;
}

std::uint32_t stamp_key(Stamp s) {
  const std::uint32_t year = s.date >> 9;
  return (year < 40 ? year + 100 : year) << 25 | (s.date & 0x1FFu) << 16 | s.time;
}

// The newest modification date of the files below each folder of their
// paths (upper case), and of them all under "".
std::map<std::string, Stamp> newest_below(std::span<const NewFile> files) {
  std::map<std::string, Stamp> newest;
  const auto note = [&](const std::string& folder, Stamp s) {
    Stamp& n = newest[folder];
    if (earlier(n, s)) n = s;
  };
  for (const NewFile& f : files) {
    if (f.directory) continue;
    const std::string path = names::upper_ascii(f.path);
    note("", f.modified);
    for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
      note(path.substr(0, at), f.modified);
  }
  return newest;
}

// Puts every file into the builder. FULL when something did not fit: `error`
// names it and every file after it.
Status put_all(Builder& b, const WriteOptions& opts, std::span<const NewFile> files, Written& w) {
  const std::map<std::string, Stamp> newest = newest_below(files);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const NewFile& f = files[k];
    const auto parts = split_path(f.path);
    if (!parts) {
      w.skipped.push_back({f.path, "not a ProDOS name", Skipped::Reason::NOT_A_NAME});
      continue;
    }
    if (!f.directory && (f.data.size() > MAX_EOF || (f.resource && f.resource->size() > MAX_EOF))) {
      w.skipped.push_back({f.path, "larger than a ProDOS file can be (16 MB)", Skipped::Reason::TOO_LARGE});
      continue;
    }
    const std::size_t folders = parts->size() - (f.directory ? 0 : 1);
    // A disk ProDOS could hold, but its reader (and ours) would refuse.
    if (folders > MAX_DEPTH) {
      w.skipped.push_back({f.path, number("more than %lu folders deep", MAX_DEPTH), Skipped::Reason::TOO_DEEP});
      continue;
    }
    const std::int64_t free_before = b.free_count;
    std::size_t dir = 0;
    std::string why;
    Skipped::Reason left = Skipped::Reason::NOT_A_NAME;
    Status s = Status::OK;
    std::string at;
    for (std::size_t p = 0; p < folders && s == Status::OK; ++p) {
      const bool own = f.directory && p + 1 == parts->size();
      at += (p ? "/" : "") + (*parts)[p];
      const auto n = newest.find(at);
      const Stamp made = n != newest.end() ? n->second : opts.created;
      const std::size_t before = b.dirs.size();
      s = b.folder(dir, (*parts)[p], own ? f.created : made, own ? f.modified : made, dir, why);
      if (s == Status::SKIPPED) left = Skipped::Reason::A_FILE;
      if (s == Status::OK && b.dirs.size() > before) w.added.push_back(b.dirs.back().path);
    }
    if (s == Status::OK && !f.directory) s = b.file(dir, parts->back(), f, opts.overwrite, why, left);
    if (s == Status::OK && !f.directory && b.full_why.empty()) w.added.push_back(f.path);
    if (!b.full_why.empty()) s = Status::FULL;
    if (s == Status::SKIPPED) w.skipped.push_back({f.path, why, left});
    if (s != Status::FULL) continue;
    // The first few by name, the rest counted: a message, not a catalog.
    std::string rest;
    for (std::size_t j = k; j < files.size() && j < k + SHOWN_LEFT_OUT; ++j)
      rest += (j == k ? "" : ", ") + files[j].path;
    if (files.size() - k > SHOWN_LEFT_OUT) rest += number(" and %lu more", files.size() - k - SHOWN_LEFT_OUT);
    std::uint64_t need = 0;
    for (std::size_t j = k; j < files.size(); ++j) {
      w.did_not_fit.push_back(files[j].path);
      const NewFile& g = files[j];
      if (g.directory) {
        ++need;
      } else {
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(g.data.size(), MAX_EOF));
        need += file_blocks(size);
        if (g.resource)
          need += 1 + file_blocks(static_cast<std::uint32_t>(std::min<std::size_t>(g.resource->size(), MAX_EOF)));
      }
    }
    w.failure = Failure::FULL;
    if (b.entries_ran_out) {
      w.full = b.full_why + number(" (it holds %lu entries: put the files in folders)", VOLUME_DIR_ENTRIES);
    } else {
      w.blocks_short = static_cast<std::uint32_t>(
          std::max<std::int64_t>(1, static_cast<std::int64_t>(need) - std::max<std::int64_t>(0, free_before)));
      w.full = b.full_why + number(" (%lu blocks short at least)", w.blocks_short);
    }
    w.error = b.full_why + ": did not fit: " + rest + w.full.substr(b.full_why.size());
    return Status::FULL;
  }
  return Status::OK;
}

// Leaves `error` and `did_not_fit` standing, so a failed run still reports what was left out.
void clear(Written& w) {
  w.image.clear();
  w.added.clear();
  w.skipped.clear();
}

void clear_all(Written& w) {
  clear(w);
  w.did_not_fit.clear();
  w.full.clear();
}

// The blocks of a volume laid out as an image of `kind`.
std::vector<std::uint8_t> image_of(const Builder& b, ImageKind kind) {
  std::vector<std::uint8_t> out;
  if (kind == ImageKind::TWO_IMG) {
    out.assign(IMG_HEADER, 0);
    std::copy(IMG_MAGIC.begin(), IMG_MAGIC.end(), out.begin());
    std::copy(IMG_CREATOR_ID.begin(), IMG_CREATOR_ID.end(), out.begin() + IMG_CREATOR);
    fw::put_word(out, IMG_HEADER_SIZE, IMG_HEADER);
    fw::put_word(out, IMG_VERSION, IMG_VERSION_1);
    put_long4(out, IMG_FORMAT, IMG_PRODOS_ORDER);
    put_long4(out, IMG_BLOCKS, b.total);
    put_long4(out, IMG_DATA_OFFSET, IMG_HEADER);
    put_long4(out, IMG_DATA_LEN, static_cast<std::uint32_t>(b.disk.size()));
  }
  if (kind != ImageKind::DOS_ORDER) {
    out.insert(out.end(), b.disk.begin(), b.disk.end());
    return out;
  }
  // Every half block has its own place in DOS order, so the output is sized first and then filled
  // out of sequence.
  out.assign(b.disk.size(), 0);
  for (std::uint32_t n = 0; n < b.total; ++n)
    for (std::size_t half = 0; half < 2; ++half)
      std::memcpy(out.data() + half_block_at(n, half, true), b.disk.data() + std::size_t{n} * BLOCK + half * SECTOR,
                  SECTOR);
  return out;
}

}  // namespace

std::optional<ImageKind> image_kind(std::string_view e) {
  if (e == ".po" || e == ".hdv") return ImageKind::PRODOS_ORDER;
  if (e == ".2mg" || e == ".2img") return ImageKind::TWO_IMG;
  if (e == ".do" || e == ".dsk") return ImageKind::DOS_ORDER;
  return std::nullopt;
}

// Uses local time. A failed conversion or a year outside the range gives a default Stamp.
Stamp stamp_of(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  const int year = tm.tm_year + 1900;
  // The year is stored as two digits, so a span of exactly 100 years keeps each value unambiguous.
  if (year < 1940 || year > 2039) return {};
  // Year in the top 7 bits, month in 4, day in 5: year 24, month 3, day 15 give 12288 + 96 + 15 =
  // 12399. The time is hour times 256 plus minute, so 14:30 is 3614.
  const auto date = static_cast<std::uint16_t>((year % 100) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  return {date, static_cast<std::uint16_t>(tm.tm_hour << 8 | tm.tm_min)};
}

bool write_protected(std::span<const std::uint8_t> head) {
  if (head.size() < IMG_HEADER || !std::equal(IMG_MAGIC.begin(), IMG_MAGIC.end(), head.begin())) return false;
  return (fw::get_word(head, IMG_FLAGS + 2) << 16 & IMG_LOCKED) != 0;
}

bool earlier(Stamp a, Stamp b) {
  if (b.date == 0) return false;
  return a.date == 0 || stamp_key(a) < stamp_key(b);
}

Written make_image(ImageKind kind, const WriteOptions& given, std::span<const NewFile> files) {
  Written w;
  WriteOptions opts = given;
  if (opts.created.date == 0) opts.created = newest_below(files)[""];
  if (!names::is_prodos_name(opts.volume)) {
    w.error = "\"" + opts.volume + "\" is not a ProDOS volume name";
    w.failure = Failure::REFUSED;
    return w;
  }
  std::vector<std::uint32_t> sizes{opts.blocks};
  if (opts.blocks == 0) sizes = {SIZE_140K, SIZE_800K, SIZE_32M};
  if (kind == ImageKind::DOS_ORDER) {
    if (opts.blocks != 0 && opts.blocks != SIZE_140K) {
      w.error = "a DOS-order image holds 140K (280 blocks) only";
      w.failure = Failure::REFUSED;
      return w;
    }
    sizes = {SIZE_140K};
  }
  for (std::uint32_t size : sizes) {
    if (size > SIZE_32M || size < BITMAP_BLOCK + bitmap_blocks(size) + 1) {
      w.error = number("a volume of %lu blocks cannot be made (8 to 65535)", size);
      w.failure = Failure::REFUSED;
      return w;
    }
    clear_all(w);
    w.error.clear();
    w.failure = Failure::NONE;
    w.blocks_short = 0;
    w.full.clear();
    Builder b;
    b.new_volume(size, names::upper_ascii(opts.volume), opts.created);
    if (put_all(b, opts, files, w) == Status::FULL) continue;
    w.image = image_of(b, kind);
    return w;
  }
  clear(w);
  return w;
}

namespace {

// Why a 2IMG file's header forbids writing into it; empty when nothing does.
std::string two_img_refusal(std::span<const std::uint8_t> image, const Volume::Opened& o) {
  if (image.size() < IMG_HEADER || !std::equal(IMG_MAGIC.begin(), IMG_MAGIC.end(), image.begin())) return {};
  const auto long4 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(fw::get_word(image, at) | fw::get_word(image, at + 2) << 16);
  };
  if (write_protected(image)) return "its 2IMG header marks the disk write-protected";
  const bool dos = long4(IMG_FORMAT) == IMG_DOS_ORDER;
  if (dos != (o.volume->order() == Order::DOS))
    return std::string("its 2IMG header says ") + (dos ? "DOS" : "ProDOS") + " order, the disk is in " +
           (dos ? "ProDOS" : "DOS") + " order";
  // The disk's bytes, as the volume reaches them; a comment or the
  // creator's data inside them would be overwritten.
  const std::uint64_t from = o.volume->offset(), to = from + std::uint64_t{o.volume->total_blocks()} * BLOCK;
  for (const std::size_t chunk : {IMG_COMMENT, IMG_CREATOR_DATA}) {
    const std::uint64_t at = long4(chunk), len = long4(chunk + 4);
    if (len == 0) continue;
    if (at < to && at + len > from) return "its 2IMG header places a comment or creator's data inside the disk";
  }
  return {};
}

}  // namespace

Written add_to_image(std::span<const std::uint8_t> image, std::string_view ext, const WriteOptions& opts,
                     std::span<const NewFile> files) {
  Written w;
  const auto o = Volume::open(std::vector<std::uint8_t>(image.begin(), image.end()), ext);
  w.failure = Failure::REFUSED;
  if (!o.volume) {
    w.error = o.why;
    return w;
  }
  if (const std::string why = two_img_refusal(image, o); !why.empty()) {
    w.error = why;
    return w;
  }
  for (const Entry& e : o.volume->entries())
    if (!e.problem.empty()) {
      w.error = "damaged: " + e.path + ": " + e.problem;
      return w;
    }
  w.failure = Failure::NONE;
  Builder b;
  if (const std::string why = b.load(*o.volume, image); !why.empty()) {
    w.error = "damaged: " + why;
    w.failure = Failure::REFUSED;
    return w;
  }
  // Read as far as it goes, written never: its missing part is unknown.
  if (!o.cut_short.empty()) {
    w.error = "damaged: " + o.cut_short;
    w.failure = Failure::REFUSED;
    return w;
  }
  if (put_all(b, opts, files, w) == Status::FULL) {
    clear(w);
    return w;
  }
  w.image.assign(image.begin(), image.end());
  const bool dos = o.volume->order() == Order::DOS;
  for (std::uint32_t n = 0; n < b.total; ++n)
    for (std::size_t half = 0; half < 2; ++half)
      std::memcpy(w.image.data() + o.volume->offset() + half_block_at(n, half, dos),
                  b.disk.data() + std::size_t{n} * BLOCK + half * SECTOR, SECTOR);
  return w;
}

}  // namespace kelvaro::host::prodos
