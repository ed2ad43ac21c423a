/*
 * Reads a ProDOS volume held in memory and lists where its structures disagree. blocks_of first
 * turns an image file into plain 512-byte blocks; walk then runs a Walker over them. The Walker
 * checks the volume header, marks the boot and bit map blocks, and descends from block 2 through
 * folders and file forks. Each block reached goes through one shared usage table, which catches
 * double use and is compared with the on-disk bit map at the end, so that comparison has to come
 * last.
 */
#include "tests/volumekit.hpp"

#include <cstring>

namespace kelvaro::volumekit {
namespace {

unsigned w16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t w24(const std::uint8_t* p) { return p[0] | p[1] << 8 | static_cast<std::uint32_t>(p[2]) << 16; }
std::uint32_t w32(const std::uint8_t* p) { return w24(p) | static_cast<std::uint32_t>(p[3]) << 24; }

// Good for one run: the usage table and the result build up in members as the walk proceeds. The
// span is not owned and must outlive the walker.
class Walker {
 public:
  Walker(std::span<const std::uint8_t> b, bool dense) : b_(b), dense_(dense) {}

  Walk run() {
    // Guarantees that block 2 can be read before the volume's own block count is known.
    if (b_.size() < 7 * 512) return fail("image too short");
    const std::uint8_t* h = blk(2) + 4;
    if (h[0] >> 4 != 0xF) return fail("block 2 is not a volume directory");
    w_.total = w16(h + 0x25);
    // From here on any block number below total lies inside the span, so a range check against
    // total is enough before blk.
    if (w_.total * 512ul > b_.size()) return fail("total blocks beyond the image");
    w_.volume = name(h);
    used_.assign(w_.total, false);
    mark(0, "boot");
    mark(1, "boot");
    const unsigned bitmap = w16(h + 0x23);
    // One bit map block covers 4096 blocks, rounded up: 280 blocks need 1, 4097 need 2.
    if (bitmap + (w_.total + 4095) / 4096 > w_.total) return fail("bit map beyond the volume");
    for (unsigned k = 0; k < (w_.total + 4095) / 4096; ++k) mark(bitmap + k, "bit map");
    const auto chain = directory(2, "");
    if (chain.size() != 4) problem("volume directory of " + std::to_string(chain.size()) + " blocks");
    for (unsigned n = 0; n < w_.total; ++n) {
      // A set bit means free, with the highest bit first. Block 10 is byte 1, mask 0x20; block
      // 4096 starts the second bit map block.
      const bool free = blk(bitmap + n / 4096)[n % 4096 / 8] & (0x80 >> (n % 8));
      // Equal values are the disagreement, since one says free and the other says used.
      if (free == used_[n])
        problem("bit map: block " + std::to_string(n) + (free ? " in use, marked free" : " unused, marked used"));
      w_.used += used_[n];
    }
    return w_;
  }

 private:
  std::span<const std::uint8_t> b_;
  bool dense_;
  Walk w_;
  std::vector<bool> used_;

  const std::uint8_t* blk(unsigned n) const { return b_.data() + std::size_t{n} * 512; }
  void problem(std::string p) { w_.problems.push_back(std::move(p)); }
  Walk fail(std::string p) {
    problem(std::move(p));
    return w_;
  }
  static std::string name(const std::uint8_t* e) { return std::string(e + 1, e + 1 + (e[0] & 0x0F)); }

  // Claims a block for the named owner. A false result means the caller must not read or follow
  // the block; refusing a second claim also ends looped chains and folders that point back to an
  // ancestor.
  bool mark(unsigned n, const std::string& by) {
    if (n >= w_.total) {
      problem(by + ": block " + std::to_string(n) + " beyond the volume");
      return false;
    }
    if (used_[n]) {
      problem(by + ": block " + std::to_string(n) + " used twice");
      return false;
    }
    used_[n] = true;
    return true;
  }

  // Low bytes fill the first half of an index block and high bytes the second: 0x34 at 5 and 0x12
  // at 261 give block 0x1234.
  static unsigned pointer(const std::uint8_t* index, unsigned i) { return index[i] | index[256 + i] << 8; }

  // Blocks of one fork, counted and marked; sparse pointers are faults when dense.
  unsigned fork(unsigned storage, unsigned key, std::uint32_t eof, const std::string& path) {
    if (!mark(key, path)) return 0;
    unsigned count = 1;
    // An empty file still owns one block, hence the minimum of 1.
    const unsigned data = eof == 0 ? 1 : (eof + 511) / 512;
    if (dense_) {
      // An EOF of 512 wants storage 1, 513 wants 2, and 131073 makes 257 data blocks and wants 3.
      const unsigned want = data == 1 ? 1 : data <= 256 ? 2 : 3;
      if (storage != want) problem(path + ": storage " + std::to_string(storage) + " for EOF " + std::to_string(eof));
    }
    // The second argument is the file-relative number of the data block behind pointer 0, which
    // tells whether a slot lies before EOF.
    const auto index_blocks = [&](unsigned index, unsigned first) {
      for (unsigned i = 0; i < 256; ++i) {
        const unsigned p = pointer(blk(index), i);
        const bool needed = first + i < data;
        if (p == 0) {
          if (dense_ && needed) problem(path + ": a sparse block");
          continue;
        }
        if (dense_ && !needed) problem(path + ": a block past its EOF");
        // A refused block adds 0, so the count holds only blocks this fork claimed.
        count += mark(p, path);
      }
    };
    if (storage == 2) index_blocks(key, 0);
    if (storage == 3)
      for (unsigned m = 0; m < 256; ++m) {
        const unsigned ix = pointer(blk(key), m);
        if (ix == 0) continue;
        // 128 index blocks of 256 pointers reach 16 MB, the limit of a 24-bit EOF.
        if (m >= 128) problem(path + ": master index pointer past 128");
        if (!mark(ix, path)) continue;
        ++count;
        index_blocks(ix, m * 256);
      }
    if (storage == 1 && dense_ && eof == 0) {
      for (unsigned k = 0; k < 512; ++k)
        if (blk(key)[k]) {
          problem(path + ": an empty file's block is not zero");
          break;
        }
    }
    return count;
  }

  // A directory's chain of blocks and every entry in it.
  std::vector<unsigned> directory(unsigned key, const std::string& path) {
    std::vector<unsigned> chain;
    unsigned prev = 0;
    // Marking comes before the next link is read, so the link is only taken from a block inside
    // the volume.
    for (unsigned at = key; at != 0; at = w16(blk(at) + 2)) {
      if (!mark(at, "folder /" + path)) break;
      if (w16(blk(at)) != prev) problem("folder /" + path + ": previous pointer of block " + std::to_string(at));
      prev = at;
      chain.push_back(at);
    }
    if (chain.empty()) return chain;
    const std::uint8_t* h = blk(key) + 4;
    if (h[0x1F] != 0x27 || h[0x20] != 13) problem("folder /" + path + ": entry layout");
    unsigned active = 0;
    // Slot 0 of the first block holds the directory's header, so entries start at slot 1 there and
    // at 0 in later blocks.
    for (std::size_t c = 0; c < chain.size(); ++c)
      for (unsigned i = c == 0 ? 1 : 0; i < 13; ++i) {
        const std::uint8_t* e = blk(chain[c]) + 4 + i * 0x27;
        const unsigned st = e[0] >> 4;
        if (st == 0) continue;
        ++active;
        const std::string n = name(e), full = path.empty() ? n : path + "/" + n;
        bool valid = !n.empty() && n[0] >= 'A' && n[0] <= 'Z';
        for (char ch : n) valid = valid && ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.');
        if (!valid) problem(full + ": name");
        if (w16(e + 0x25) != key) problem(full + ": header pointer");
        Walked x{st, e[0x10], w16(e + 0x1F), w24(e + 0x15), w16(e + 0x13), w32(e + 0x18), w32(e + 0x21)};
        w_.entries[full] = x;
        const unsigned sub = w16(e + 0x11);
        if (st == 0xD) {
          if (x.type != 0x0F) problem(full + ": folder of type " + std::to_string(x.type));
          // The subfolder's header is read before directory marks its block, so the range is
          // tested here.
          if (sub >= w_.total) {
            problem(full + ": key beyond the volume");
            continue;
          }
          const std::uint8_t* sh = blk(sub) + 4;
          if (sh[0] >> 4 != 0xE || name(sh) != n) problem(full + ": header of the folder");
          // The header must name the block holding this entry and its slot counted from 1, so slot
          // 1 of the first block is stored as 2.
          if (w16(sh + 0x23) != chain[c] || sh[0x25] != i + 1 || sh[0x26] != 0x27)
            problem(full + ": parent pointer of the folder");
          const auto inner = directory(sub, full);
          if (x.blocks != inner.size() || x.eof != inner.size() * 512)
            problem(full + ": blocks used or EOF of the folder");
          continue;
        }
        unsigned count = 0;
        if (st >= 1 && st <= 3) {
          count = fork(st, sub, x.eof, full);
        } else if (st == 5) {
          // The key block of a two-fork file counts once; each half describes one fork, whose
          // blocks are added to it.
          if (!mark(sub, full)) continue;
          count = 1;
          for (unsigned f : {0u, 256u}) {
            const std::uint8_t* m = blk(sub) + f;
            if (m[0] != 0) count += fork(m[0], w16(m + 1), w24(m + 5), full);
          }
        } else {
          problem(full + ": storage type " + std::to_string(st));
        }
        if (count != x.blocks)
          problem(full + ": blocks used " + std::to_string(x.blocks) + ", walked " + std::to_string(count));
      }
    if (w16(h + 0x21) != active)
      problem("folder /" + path + ": file count " + std::to_string(w16(h + 0x21)) + ", entries " +
              std::to_string(active));
    return chain;
  }
};

}  // namespace

std::vector<std::uint8_t> blocks_of(std::span<const std::uint8_t> image, bool dos_order) {
  if (image.size() >= 64 && std::memcmp(image.data(), "2IMG", 4) == 0) {
    const std::uint32_t off = w32(image.data() + 0x18), len = w32(image.data() + 0x1C);
    // A header whose offset or length does not fit is ignored and the image is used whole.
    // Subtracting avoids overflow in the sum.
    if (off <= image.size() && len <= image.size() - off) image = image.subspan(off, len);
  }
  std::vector<std::uint8_t> out(image.begin(), image.end());
  if (!dos_order) return out;
  // Each block's two halves, by the track's sector skew.
  static const unsigned halves[8][2] = {{0, 14}, {13, 12}, {11, 10}, {9, 8}, {7, 6}, {5, 4}, {3, 2}, {1, 15}};
  // An image cut inside a track lacks some halves: they read as zeros.
  for (std::size_t n = 0; n < image.size() / 512; ++n)
    for (unsigned h = 0; h < 2; ++h) {
      // A track is 4096 bytes. Block 9 is the second of track 1, so its halves come from 4096 + 13
      // * 256 = 7424 and 4096 + 12 * 256 = 7168.
      const std::size_t from = (n / 8) * 4096 + halves[n % 8][h] * 256;
      if (from + 256 <= image.size())
        std::memcpy(out.data() + n * 512 + h * 256, image.data() + from, 256);
      else
        std::memset(out.data() + n * 512 + h * 256, 0, 256);
    }
  return out;
}

Walk walk(std::span<const std::uint8_t> blocks, bool dense) { return Walker(blocks, dense).run(); }

}  // namespace kelvaro::volumekit
