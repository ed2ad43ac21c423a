// The ProDOS image writer: random file sets written into every image kind
// and read back by the image reader, each image walked by the independent
// walk of tests/volumekit; files added to copies of the real images of the
// samples; and each refusal (damage, a full disk, clashing names) on small
// volumes the writer made and a test then damaged by hand.
#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <set>

#include "host/prodos.hpp"
#include "host/prodos_write.hpp"
#include "tests/testkit.hpp"
#include "tests/volumekit.hpp"

namespace kelvaro {
namespace {

namespace pd = host::prodos;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes file_bytes(const fs::path& p) {
  const std::string s = testkit::read_file(p);
  return {s.begin(), s.end()};
}

struct Want {
  std::string path;  // upper case, as the volume shows it
  bool directory = false;
  std::uint8_t type = 0;
  std::uint16_t aux = 0;
  Bytes data;
  pd::Stamp created, modified;
};

// A file set: the data lives in the wants, the writer's files point at it.
struct FileSet {
  std::vector<Want> wants;
  std::vector<pd::NewFile> files() const {
    std::vector<pd::NewFile> out;
    for (const Want& w : wants) out.push_back({w.path, w.directory, w.type, w.aux, w.data, w.created, w.modified});
    return out;
  }
  void add(std::string path, std::size_t size, std::mt19937& rng) {
    Want w{std::move(path), false,     static_cast<std::uint8_t>(rng()), static_cast<std::uint16_t>(rng()), Bytes(size),
           stamp(rng),      stamp(rng)};
    for (auto& b : w.data) b = static_cast<std::uint8_t>(rng());
    wants.push_back(std::move(w));
  }
  void folder(std::string path, std::mt19937& rng) {
    wants.push_back({std::move(path), true, 0, 0, {}, stamp(rng), stamp(rng)});
  }
  // One file of `size` random bytes.
  static FileSet single(const char* path, std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    FileSet s;
    s.add(path, size, rng);
    return s;
  }
  static pd::Stamp stamp(std::mt19937& rng) {
    const auto date = static_cast<std::uint16_t>(rng() % 100 << 9 | (1 + rng() % 12) << 5 | (1 + rng() % 28));
    return {date, static_cast<std::uint16_t>(rng() % 24 << 8 | rng() % 60)};
  }
};

// A name of 1 to 15 characters, unique in `taken` by its upper case.
std::string random_name(std::mt19937& rng, std::set<std::string>& taken) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", rest[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.";
  for (;;) {
    std::string n(1, letters[rng() % 26]);
    const std::size_t len = 1 + rng() % 15;
    while (n.size() < len) n += rest[rng() % (sizeof rest - 1)];
    if (taken.insert(n).second) return n;
  }
}

// The files of the round trip: every size at a boundary of the storage
// types, more files in one folder than a directory block holds, folders in
// folders. `small` leaves out what a 140K disk cannot take.
FileSet random_set(unsigned seed, bool small) {
  std::mt19937 rng(seed);
  FileSet s;
  std::set<std::string> root, many, deep;
  std::vector<std::size_t> sizes{0, 1, 511, 512, 513, 8192};
  if (!small) sizes.insert(sizes.end(), {131072, 131073, 1u << 20});
  for (std::size_t n : sizes) s.add(random_name(rng, root), n, rng);
  const std::string folder = random_name(rng, root);
  s.folder(folder, rng);
  for (int k = 0; k < (small ? 60 : 70); ++k) s.add(folder + "/" + random_name(rng, many), rng() % 700, rng);
  // A path whose folders are made for it, then given a file beside.
  const std::string a = random_name(rng, root), b = random_name(rng, deep), c = random_name(rng, deep);
  s.add(a + "/" + b + "/" + c, 1500, rng);
  s.add(a + "/" + random_name(rng, deep), 3, rng);
  return s;
}

pd::Volume open(const Bytes& image, std::string_view ext) {
  auto o = pd::Volume::open(image, ext);
  if (!o.volume) ADD_FAILURE() << o.why;
  return o.volume ? std::move(*o.volume) : *pd::Volume::open(Bytes(280 * 512, 0), ".po").volume;
}

// The entry of the volume at `path`, or none.
const pd::Entry* entry_at(const pd::Volume& v, const std::string& path) {
  const auto it =
      std::find_if(v.entries().begin(), v.entries().end(), [&](const pd::Entry& x) { return x.path == path; });
  return it == v.entries().end() ? nullptr : &*it;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every file and folder of `s` in the volume, read back byte for byte, with
// nothing else in its directories but `others`.
void expect_holds(const pd::Volume& v, const FileSet& s, const std::set<std::string>& others = {}) {
  std::set<std::string> seen;
  for (const pd::Entry& e : v.entries()) {
    EXPECT_TRUE(e.problem.empty()) << e.path << ": " << e.problem;
    seen.insert(e.path);
  }
  std::set<std::string> expected = others;
  for (const Want& w : s.wants) {
    const std::string path = upper(w.path);
    for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
      expected.insert(path.substr(0, at));
    expected.insert(path);
    const pd::Entry* e = nullptr;
    for (const pd::Entry& x : v.entries())
      if (x.path == path) e = &x;
    if (!e) {
      ADD_FAILURE() << "missing: " << path;
      continue;
    }
    SCOPED_TRACE(path);
    EXPECT_EQ(e->directory, w.directory);
    EXPECT_EQ(e->created, w.created);
    EXPECT_EQ(e->modified, w.modified);
    if (w.directory) continue;
    EXPECT_EQ(e->type, w.type);
    EXPECT_EQ(e->aux, w.aux);
    EXPECT_EQ(e->eof, w.data.size());
    std::string why;
    const auto data = v.read(*e, why);
    ASSERT_TRUE(data) << why;
    EXPECT_TRUE(*data == w.data) << "data differs";
  }
  EXPECT_EQ(seen, expected);
}

void expect_consistent(const Bytes& image, bool dos_order, bool dense = true) {
  const Bytes blocks = volumekit::blocks_of(image, dos_order);
  const auto w = volumekit::walk(blocks, dense);
  for (const std::string& p : w.problems) ADD_FAILURE() << p;
}

struct Kind {
  const char* ext;
  pd::ImageKind kind;
  bool small;  // a 140K disk only
};
constexpr Kind KINDS[] = {
    {".po", pd::ImageKind::PRODOS_ORDER, false},
    {".hdv", pd::ImageKind::PRODOS_ORDER, false},
    {".2mg", pd::ImageKind::TWO_IMG, false},
    {".do", pd::ImageKind::DOS_ORDER, true},
};

TEST(ProdosWriter, RandomFileSetsReadBackInEveryImageKind) {
  for (const Kind& k : KINDS)
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(k.ext) + " seed " + std::to_string(seed));
      const FileSet s = random_set(seed, k.small);
      const auto files = s.files();
      pd::WriteOptions opts;
      opts.volume = "Round.Trip";
      opts.created = {0x3339, 0x0C1E};
      const pd::Written w = pd::make_image(k.kind, opts, files);
      ASSERT_TRUE(w.error.empty()) << w.error;
      EXPECT_TRUE(w.skipped.empty());
      const pd::Volume v = open(w.image, k.ext);
      EXPECT_EQ(v.name(), "ROUND.TRIP");
      EXPECT_EQ(v.total_blocks(), k.small ? pd::SIZE_140K : pd::SIZE_32M);
      EXPECT_EQ(v.order(), k.kind == pd::ImageKind::DOS_ORDER ? pd::Order::DOS : pd::Order::PRODOS);
      expect_holds(v, s);
      expect_consistent(w.image, k.kind == pd::ImageKind::DOS_ORDER);
      const Bytes blocks = volumekit::blocks_of(w.image, k.kind == pd::ImageKind::DOS_ORDER);
      EXPECT_TRUE(std::all_of(blocks.begin(), blocks.begin() + 1024, [](std::uint8_t b) { return b == 0; }))
          << "boot blocks are not zero";
    }
}

TEST(ProdosWriter, TwoImgHeaderDescribesTheBlocks) {
  const FileSet s = FileSet::single("A", 100, 9);
  const auto files = s.files();
  pd::WriteOptions opts;
  opts.volume = "IMG";
  const pd::Written w = pd::make_image(pd::ImageKind::TWO_IMG, opts, files);
  ASSERT_TRUE(w.error.empty()) << w.error;
  ASSERT_EQ(w.image.size(), 64u + 280 * 512);
  const auto word = [&](std::size_t at) { return unsigned(w.image[at] | w.image[at + 1] << 8); };
  const auto dword = [&](std::size_t at) { return word(at) | word(at + 2) << 16; };
  EXPECT_EQ(std::string(w.image.begin(), w.image.begin() + 4), "2IMG");
  EXPECT_EQ(word(0x08), 64u);
  EXPECT_EQ(word(0x0A), 1u);
  EXPECT_EQ(dword(0x0C), 1u);  // ProDOS order
  EXPECT_EQ(dword(0x10), 0u);
  EXPECT_EQ(dword(0x14), 280u);
  EXPECT_EQ(dword(0x18), 64u);
  EXPECT_EQ(dword(0x1C), 280u * 512);
  for (std::size_t at = 0x20; at < 0x30; ++at) EXPECT_EQ(w.image[at], 0) << at;
}

// The smallest of 140K, 800K and 32M that holds everything, or the size asked.
TEST(ProdosWriter, SizeOfANewVolume) {
  struct Case {
    std::size_t bytes;  // one file of this size
    std::uint32_t asked;
    pd::ImageKind kind;
    std::uint32_t blocks;  // 0: refused
    const char* error;
  };
  const Case cases[] = {
      {1000, 0, pd::ImageKind::PRODOS_ORDER, 280, ""},
      {270 * 512, 0, pd::ImageKind::PRODOS_ORDER, 280, ""},  // with a master and two index blocks: 273 free
      {270 * 512 + 1, 0, pd::ImageKind::PRODOS_ORDER, 1600, ""},
      {1592 * 512 - 512 * 8, 0, pd::ImageKind::TWO_IMG, 1600, ""},
      {1600 * 512, 0, pd::ImageKind::PRODOS_ORDER, 65535, ""},
      {1000, 500, pd::ImageKind::PRODOS_ORDER, 500, ""},
      {1000, 280, pd::ImageKind::DOS_ORDER, 280, ""},
      {300 * 512, 0, pd::ImageKind::DOS_ORDER, 0, "the disk is full: did not fit: F"},
      {300 * 512, 280, pd::ImageKind::PRODOS_ORDER, 0, "the disk is full: did not fit: F"},
      {1000, 1600, pd::ImageKind::DOS_ORDER, 0, "140K"},
      {1000, 7, pd::ImageKind::PRODOS_ORDER, 0, "cannot be made"},
      {1000, 65536, pd::ImageKind::PRODOS_ORDER, 0, "cannot be made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, asked " + std::to_string(c.asked));
    const Bytes data(c.bytes, 0x5A);
    const pd::NewFile f{"F", false, 0x06, 0, data, {}, {}};
    pd::WriteOptions opts;
    opts.volume = "V";
    opts.blocks = c.asked;
    const pd::Written w = pd::make_image(c.kind, opts, std::span(&f, 1));
    if (c.blocks == 0) {
      EXPECT_NE(w.error.find(c.error), std::string::npos) << w.error;
      EXPECT_TRUE(w.image.empty());
      EXPECT_TRUE(w.added.empty());
      continue;
    }
    ASSERT_TRUE(w.error.empty()) << w.error;
    const pd::Volume v = open(w.image, c.kind == pd::ImageKind::DOS_ORDER ? ".do" : ".po");
    EXPECT_EQ(v.total_blocks(), c.blocks);
    expect_consistent(w.image, c.kind == pd::ImageKind::DOS_ORDER);
  }
}

TEST(ProdosWriter, DatesFromATimeValue) {
  struct Case {
    int year, month, day, hour, minute;
    std::uint16_t date, time;
  };
  const Case cases[] = {
      {1995, 3, 7, 14, 5, 95 << 9 | 3 << 5 | 7, 14 << 8 | 5},
      {2001, 12, 31, 23, 59, 1 << 9 | 12 << 5 | 31, 23 << 8 | 59},
      {1940, 1, 1, 0, 0, 40 << 9 | 1 << 5 | 1, 0},
      {2039, 6, 15, 12, 30, 39 << 9 | 6 << 5 | 15, 12 << 8 | 30},
      {1939, 12, 31, 12, 0, 0, 0},  // no date outside 1940-2039
      {2040, 1, 1, 12, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::tm tm{};
    tm.tm_year = c.year - 1900, tm.tm_mon = c.month - 1, tm.tm_mday = c.day;
    tm.tm_hour = c.hour, tm.tm_min = c.minute, tm.tm_isdst = -1;
    const pd::Stamp s = pd::stamp_of(std::mktime(&tm));
    EXPECT_EQ(s.date, c.date) << c.year;
    EXPECT_EQ(s.time, c.time) << c.year;
  }
}

// ---- Adding to a volume ----------------------------------------------------------

// A small volume the writer made: a file, a folder with a file, a locked file.
struct Fixture {
  FileSet s;
  Bytes image;
  explicit Fixture(std::uint32_t blocks = 280) {
    std::mt19937 rng(5);
    s.add("OLD", 700, rng);
    s.folder("DOCS", rng);
    s.add("DOCS/NOTE", 40, rng);
    s.add("KEPT", 10, rng);
    const auto files = s.files();
    pd::WriteOptions opts;
    opts.volume = "FIX";
    opts.blocks = blocks;
    image = pd::make_image(pd::ImageKind::PRODOS_ORDER, opts, files).image;
    lock("KEPT");
  }
  std::uint8_t* entry(std::string_view name) {
    for (std::size_t b : {2, 3, 4, 5})
      for (std::size_t k = 0; k < 13; ++k) {
        std::uint8_t* e = image.data() + b * 512 + 4 + k * 0x27;
        if ((e[0] & 0x0F) == name.size() && std::equal(name.begin(), name.end(), e + 1)) return e;
      }
    return nullptr;
  }
  void lock(std::string_view name) { entry(name)[0x1E] = 0x21; }
  std::uint8_t* block(std::size_t n) { return image.data() + n * 512; }
  void set_free(std::size_t n, bool free) {
    std::uint8_t& byte = block(6)[n / 8];
    byte = static_cast<std::uint8_t>(free ? byte | (0x80 >> n % 8) : byte & ~(0x80 >> n % 8));
  }
};

unsigned key_of(const std::uint8_t* e) { return e[0x11] | e[0x12] << 8; }

TEST(ProdosWriter, AddingKeepsEveryEarlierFileAndClashesAreSkipped) {
  Fixture fx;
  ASSERT_FALSE(fx.image.empty());
  std::mt19937 rng(6);
  FileSet more;
  more.add("OLD", 5000, rng);       // a clash: skipped
  more.add("KEPT", 5, rng);         // a clash
  more.add("docs/note", 5, rng);    // a clash, whatever the case
  more.add("DOCS", 5, rng);         // a folder of that name
  more.add("OLD/INSIDE", 5, rng);   // through a file
  more.add("bad name", 5, rng);     // not a ProDOS name
  more.add("DOCS/NEW", 2000, rng);  // into the folder there
  more.add("NEW/DEEP/X", 30, rng);  // folders made for it
  const auto files = more.files();
  pd::WriteOptions opts;
  const pd::Written w = pd::add_to_image(fx.image, ".po", opts, files);
  ASSERT_TRUE(w.error.empty()) << w.error;
  std::map<std::string, std::string> skipped;
  for (const auto& s : w.skipped) skipped[s.path] = s.why;
  const std::map<std::string, std::string> want_skipped{
      {"OLD", "OLD is already on the disk"},
      {"KEPT", "KEPT is already on the disk"},
      {"docs/note", "DOCS/NOTE is already on the disk"},
      {"DOCS", "DOCS is a folder on the disk"},
      {"OLD/INSIDE", "OLD is a file on the disk"},
      {"bad name", "not a ProDOS name"},
  };
  EXPECT_EQ(skipped, want_skipped);
  EXPECT_EQ(w.added, (std::vector<std::string>{"DOCS/NEW", "NEW", "NEW/DEEP", "NEW/DEEP/X"}));
  ASSERT_EQ(w.image.size(), fx.image.size());
  // Blocks 0-1, and the earlier entries and blocks as they were.
  EXPECT_TRUE(std::equal(fx.image.begin(), fx.image.begin() + 1024, w.image.begin()));
  FileSet kept = fx.s;
  FileSet added;
  for (const Want& x : more.wants)
    if (x.path == "DOCS/NEW" || x.path == "NEW/DEEP/X") added.wants.push_back(x);
  const pd::Volume before = open(fx.image, ".po"), after = open(w.image, ".po");
  for (const pd::Entry& e : before.entries()) {
    if (e.directory) continue;
    const pd::Entry* it = entry_at(after, e.path);
    ASSERT_NE(it, nullptr) << e.path;
    EXPECT_EQ(it->key, e.key) << e.path;
    EXPECT_EQ(it->blocks, e.blocks) << e.path;
    EXPECT_EQ(it->access, e.access) << e.path;
  }
  std::set<std::string> others;
  for (const Want& x : added.wants) others.insert(x.path);
  others.insert({"NEW", "NEW/DEEP"});
  expect_holds(after, kept, others);
  expect_holds(after, added, {"OLD", "DOCS", "DOCS/NOTE", "KEPT", "NEW", "NEW/DEEP"});
  expect_consistent(w.image, false);
}

// A directory whose file count is wrong gets the count of its entries once
// something is added to it; the walk then finds nothing amiss.
TEST(ProdosWriter, AddingMendsAWrongFileCount) {
  Fixture fx;
  fx.block(2)[4 + 0x21] = 9;
  ASSERT_FALSE(volumekit::walk(fx.image, false).problems.empty());
  const FileSet more = FileSet::single("NEW", 10, 12);
  const auto files = more.files();
  const pd::Written w = pd::add_to_image(fx.image, ".po", {}, files);
  ASSERT_TRUE(w.error.empty()) << w.error;
  expect_consistent(w.image, false);
}

TEST(ProdosWriter, OverwriteReplacesAFileAndFreesItsBlocks) {
  Fixture fx;
  std::mt19937 rng(7);
  FileSet more;
  more.add("OLD", 40, rng);   // 3 blocks become 1
  more.add("KEPT", 40, rng);  // locked: skipped even so
  const auto files = more.files();
  pd::WriteOptions opts;
  opts.overwrite = true;
  const pd::Written w = pd::add_to_image(fx.image, ".po", opts, files);
  ASSERT_TRUE(w.error.empty()) << w.error;
  ASSERT_EQ(w.skipped.size(), 1u);
  EXPECT_EQ(w.skipped[0].why, "KEPT is locked on the disk");
  const pd::Volume v = open(w.image, ".po");
  FileSet want;
  want.wants = {more.wants[0]};
  expect_holds(v, want, {"DOCS", "DOCS/NOTE", "KEPT"});
  // The walk finds the bit map exact: the old file's blocks are free again.
  expect_consistent(w.image, false);
  const auto used = [](const Bytes& img) { return volumekit::walk(img, false).used; };
  EXPECT_EQ(used(w.image), used(fx.image) - 2);
}

// Damage the writer must not build on: the image is left as it was.
TEST(ProdosWriter, DamagedImagesAreNotWritten) {
  struct Case {
    const char* what;
    void (*damage)(Fixture&);
    const char* error;
  };
  const Case cases[] = {
      {"a directory loop the reader finds", [](Fixture& f) { f.block(2)[2] = 2; }, "directory loop"},
      {"a file's block marked free", [](Fixture& f) { f.set_free(key_of(f.entry("KEPT")), true); }, "shows block"},
      {"two files sharing a block",
       [](Fixture& f) {
         f.entry("KEPT")[0x11] = f.entry("OLD")[0x11];
         f.entry("KEPT")[0x12] = f.entry("OLD")[0x12];
       },
       "used twice"},
      {"an index pointer beyond the volume, past the end of file",
       [](Fixture& f) {
         std::uint8_t* index = f.block(key_of(f.entry("OLD")));
         index[200] = 0xFF, index[456] = 0x7F;
       },
       "beyond the volume"},
      {"a key block beyond the volume",
       [](Fixture& f) {
         f.entry("OLD")[0x11] = 0xFF;
         f.entry("OLD")[0x12] = 0x7F;
       },
       "block 32767 beyond the volume"},
      {"a fork of an unknown storage type",
       [](Fixture& f) {
         f.entry("KEPT")[0] = 0x54;
         std::fill_n(f.block(key_of(f.entry("KEPT"))), 512, 0);
         f.block(key_of(f.entry("KEPT")))[0x100] = 7;
       },
       "a fork of storage type 7"},
      {"a folder of another entry layout", [](Fixture& f) { f.block(key_of(f.entry("DOCS")))[4 + 0x20] = 12; },
       "another entry layout"},
      {"a bit map beyond the volume", [](Fixture& f) { f.block(2)[4 + 0x24] = 0x10; }, "bit map lies beyond"},
      {"an image shorter than its volume", [](Fixture& f) { f.image.resize(270 * 512); }, "fewer blocks"},
      {"no ProDOS volume", [](Fixture& f) { f.block(2)[4] = 0; }, "no ProDOS volume"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx;
    c.damage(fx);
    const FileSet more = FileSet::single("NEW", 100, 8);
    const auto files = more.files();
    const pd::Written w = pd::add_to_image(fx.image, ".po", {}, files);
    EXPECT_NE(w.error.find(c.error), std::string::npos) << w.error;
    EXPECT_EQ(w.failure, pd::Failure::REFUSED);
    EXPECT_TRUE(w.image.empty());
    EXPECT_TRUE(w.added.empty());
  }
}

// A DOS-order image cut inside a track: the reader salvages the blocks whose
// sectors are all there, but the halves of a block lie apart, so the writer
// must not read a sector that the image no longer holds.
TEST(ProdosWriter, ADosOrderImageCutShortIsNotWritten) {
  const FileSet s = FileSet::single("A", 100, 9);
  const auto files = s.files();
  pd::WriteOptions opts;
  opts.volume = "CUT";
  pd::Written made = pd::make_image(pd::ImageKind::DOS_ORDER, opts, files);
  ASSERT_TRUE(made.error.empty()) << made.error;
  // 169 whole blocks and part of a track, in a buffer of just that size
  const std::vector<std::uint8_t> cut(made.image.begin(), made.image.begin() + 86945);
  const FileSet more = FileSet::single("NEW", 100, 8);
  const auto extra = more.files();
  const pd::Written w = pd::add_to_image(cut, ".do", {}, extra);
  EXPECT_NE(w.error.find("fewer blocks"), std::string::npos) << w.error;
  EXPECT_TRUE(w.image.empty());
}

// A disk that cannot take everything: nothing is written, and the error
// names the file that did not fit and every one after it.
TEST(ProdosWriter, AFullDiskIsFoundBeforeAnythingIsWritten) {
  constexpr std::size_t FOLDER = ~std::size_t{0};
  using Files = std::vector<std::pair<std::string, std::size_t>>;  // a size, or FOLDER
  struct Case {
    const char* what;
    Files files;
    const char* error;
    bool exact;  // all but the last file fit
    std::uint32_t blocks_short;  // at least, the files' own blocks; 0: entries ran out; SOME: not 0
  };
  constexpr std::uint32_t SOME = ~0u;
  Files root_files, folders, full_folder;
  for (int k = 0; k < 49; ++k) root_files.push_back({"R" + std::to_string(k), 1});
  for (int k = 0; k < 270; ++k) folders.push_back({"D/S" + std::to_string(k) + "/F", 0});
  // The fixture leaves 267 blocks free; a tree of 264 data blocks takes them all.
  for (int k = 0; k < 11; ++k) full_folder.push_back({"DOCS/N" + std::to_string(k), 1});
  full_folder.push_back({"TREE", 254 * 512});
  full_folder.push_back({"DOCS/MORE", FOLDER});
  const Case cases[] = {
      {"data blocks",
       {{"A", 1000}, {"B", 200 * 512}, {"C", 100 * 512}, {"E", 10}},
       "the disk is full: did not fit: C, E",
       false, 39},  // 267 free less A and B (3 + 201) leave 63; C and E take 101 + 1
      {"one entry too many in the volume directory", root_files, "the volume directory is full: did not fit: R48",
       true, 0},
      {"folders with a file each", folders, "the disk is full: did not fit: D/S", false, SOME},
      {"a folder when no block is left",
       {{"TREE", 264 * 512}, {"X", FOLDER}},
       "the disk is full: did not fit: X",
       true, 1},
      {"a folder that must grow when no block is left", full_folder, "the disk is full: did not fit: DOCS/MORE", true,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx;
    std::vector<Bytes> data;
    for (const auto& f : c.files) data.emplace_back(f.second == FOLDER ? 0 : f.second, 0x11);
    std::vector<pd::NewFile> files;
    for (std::size_t k = 0; k < c.files.size(); ++k)
      files.push_back({c.files[k].first, c.files[k].second == FOLDER, 4, 0, data[k], {}, {}});
    const pd::Written w = pd::add_to_image(fx.image, ".po", {}, files);
    EXPECT_NE(w.error.find(c.error), std::string::npos) << w.error;
    EXPECT_EQ(w.failure, pd::Failure::FULL);
    EXPECT_TRUE(w.image.empty());
    // How much is missing: blocks, or room in the volume directory.
    if (c.blocks_short == SOME) {
      EXPECT_GT(w.blocks_short, 0u);
    } else if (c.blocks_short) {
      EXPECT_EQ(w.blocks_short, c.blocks_short);
      EXPECT_NE(w.error.find(std::to_string(c.blocks_short) + " blocks short"), std::string::npos) << w.error;
    } else {
      EXPECT_NE(w.error.find("holds 51 entries"), std::string::npos) << w.error;
    }
    EXPECT_TRUE(w.added.empty());
    // One file fewer fits: the disk is full, not the count wrong.
    files.pop_back();
    if (c.exact) {
      EXPECT_TRUE(pd::add_to_image(fx.image, ".po", {}, files).error.empty());
    }
  }
}

TEST(ProdosWriter, FilesTooLargeOrBadlyNamedAreSkipped) {
  const Bytes huge(pd::MAX_EOF + 1, 1), fits(pd::MAX_EOF, 2);
  const std::vector<pd::NewFile> files{
      {"HUGE", false, 6, 0, huge, {}, {}},
      {"FITS", false, 6, 0, fits, {}, {}},
      {"A23456789012345X", false, 6, 0, {}, {}, {}},
      {"1ST", false, 6, 0, {}, {}, {}},
      {"DIR/", false, 6, 0, {}, {}, {}},
  };
  pd::WriteOptions opts;
  opts.volume = "BIG";
  const pd::Written w = pd::make_image(pd::ImageKind::PRODOS_ORDER, opts, files);
  ASSERT_TRUE(w.error.empty()) << w.error;
  EXPECT_EQ(w.added, std::vector<std::string>{"FITS"});
  ASSERT_EQ(w.skipped.size(), 4u);
  EXPECT_EQ(w.skipped[0].why, "larger than a ProDOS file can be (16 MB)");
  for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(w.skipped[k].why, "not a ProDOS name") << w.skipped[k].path;
  const pd::Volume v = open(w.image, ".po");
  std::string why;
  EXPECT_TRUE(v.read(v.entries().at(0), why) == fits) << why;
  expect_consistent(w.image, false);
  opts.volume = "9LIVES";
  EXPECT_NE(pd::make_image(pd::ImageKind::PRODOS_ORDER, opts, {}).error.find("not a ProDOS volume name"),
            std::string::npos);
}

// An extended file: both forks read back, its entry as ProDOS keeps one
// (storage type 5, EOF of the key block, every block of both forks counted).
TEST(ProdosWriter, ExtendedFilesKeepBothForks) {
  struct Case {
    std::size_t data, resource;
  };
  const Case cases[] = {{0, 112602}, {226, 60}, {513, 0}, {131073, 512}};
  std::mt19937 rng(21);
  std::vector<Bytes> data, res;
  std::vector<pd::NewFile> files;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    data.emplace_back(cases[k].data), res.emplace_back(cases[k].resource);
    for (auto& b : data.back()) b = static_cast<std::uint8_t>(rng());
    for (auto& b : res.back()) b = static_cast<std::uint8_t>(rng());
  }
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    files.push_back({"F" + std::to_string(k), false, 0xC8, 1, data[k], {}, {}});
    files.back().resource = std::span<const std::uint8_t>(res[k]);
    files.back().finder.fill(static_cast<std::uint8_t>(k + 1));
  }
  pd::WriteOptions opts;
  opts.volume = "FORKS";
  const pd::Written w = pd::make_image(pd::ImageKind::PRODOS_ORDER, opts, files);
  ASSERT_TRUE(w.error.empty()) << w.error;
  expect_consistent(w.image, false);
  const pd::Volume v = open(w.image, ".po");
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    const pd::Entry* e = entry_at(v, "F" + std::to_string(k));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->storage, pd::EXTENDED);
    EXPECT_EQ(e->eof, 512u);
    std::string why;
    EXPECT_TRUE(v.read(*e, why) == data[k]) << why;
    EXPECT_TRUE(v.read_resource(*e, why) == res[k]) << why;
    EXPECT_EQ(v.fork_sizes(*e).resource, cases[k].resource);
    EXPECT_EQ(v.finder_info(*e), files[k].finder);
  }
}

// A deleted entry keeps its bytes; the file or folder that takes its slot
// leaves none of them (a GS/OS case word there would change its name).
TEST(ProdosWriter, AReusedEntryIsWhollyCleared) {
  Fixture fx;
  // OLD and KEPT deleted by hand, their bytes left: storage type 0, the rest as it was, then junk.
  for (const char* name : {"OLD", "KEPT"}) {
    std::uint8_t* e = fx.entry(name);
    ASSERT_NE(e, nullptr);
    // Its blocks back in the bit map, as ProDOS frees them.
    const unsigned key = key_of(e);
    if (e[0] >> 4 == 2)
      for (unsigned i = 0; i < 256; ++i)
        if (const unsigned b = fx.block(key)[i] | fx.block(key)[256 + i] << 8) fx.set_free(b, true);
    fx.set_free(key, true);
    e[0] &= 0x0F;
    for (std::size_t at : {0x0Cu, 0x0Du, 0x0Eu, 0x1Cu, 0x1Du}) e[at] = 0xA5;
  }
  std::uint8_t* root = fx.block(2) + 4;
  root[0x21] = static_cast<std::uint8_t>(root[0x21] - 2);
  const Bytes one(3, 7);
  const std::vector<pd::NewFile> files{{"AB", false, 4, 0, one, {}, {}}, {"CD/E", false, 4, 0, one, {}, {}}};
  const pd::Written w = pd::add_to_image(fx.image, ".po", {}, files);
  ASSERT_TRUE(w.error.empty()) << w.error;
  for (const char* name : {"AB", "CD"}) {
    SCOPED_TRACE(name);
    const std::uint8_t* e = nullptr;
    for (std::size_t k = 1; k < 13 && !e; ++k) {
      const std::uint8_t* x = w.image.data() + 2 * 512 + 4 + k * 0x27;
      if ((x[0] & 0x0F) == 2 && std::equal(name, name + 2, x + 1)) e = x;
    }
    ASSERT_NE(e, nullptr);
    for (std::size_t at = 3; at < 0x10; ++at) EXPECT_EQ(e[at], 0) << "name byte " << at;
    EXPECT_EQ(e[0x1C], 0) << "version";
    EXPECT_EQ(e[0x1D], 0) << "minimum version";
  }
  expect_consistent(w.image, false);
}

// The writer makes no path the reader would refuse as nested too deep.
TEST(ProdosWriter, NoPathDeeperThanTheReaderWalks) {
  std::string deepest;
  for (std::size_t k = 0; k < pd::MAX_DEPTH; ++k) deepest += "D" + std::to_string(k) + "/";
  const std::string fits = deepest + "F", too_deep = deepest + "X/F";
  const Bytes one(1, 1);
  const std::vector<pd::NewFile> files{{fits, false, 4, 0, one, {}, {}}, {too_deep, false, 4, 0, one, {}, {}}};
  pd::WriteOptions opts;
  opts.volume = "DEEP";
  const pd::Written w = pd::make_image(pd::ImageKind::PRODOS_ORDER, opts, files);
  ASSERT_TRUE(w.error.empty()) << w.error;
  ASSERT_EQ(w.skipped.size(), 1u);
  EXPECT_EQ(w.skipped[0].path, too_deep);
  EXPECT_EQ(w.skipped[0].reason, pd::Skipped::Reason::TOO_DEEP);
  const pd::Volume v = open(w.image, ".po");
  for (const pd::Entry& e : v.entries()) EXPECT_TRUE(e.problem.empty()) << e.path << ": " << e.problem;
  EXPECT_NE(entry_at(v, fits), nullptr);
  // And the reader takes the disk to add to.
  EXPECT_TRUE(pd::add_to_image(w.image, ".po", {}, FileSet::single("MORE", 5, 3).files()).error.empty());
}

// A 2IMG header that forbids writing, or disagrees with its disk: refused.
TEST(ProdosWriter, TwoImgHeadersThatForbidWritingAreRefused) {
  pd::WriteOptions opts;
  opts.volume = "IMG";
  const FileSet one = FileSet::single("A", 100, 4);
  const Bytes made = pd::make_image(pd::ImageKind::TWO_IMG, opts, one.files()).image;
  ASSERT_FALSE(made.empty());
  const auto set4 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  struct Case {
    const char* what;
    void (*change)(Bytes&, void (*)(Bytes&, std::size_t, std::uint32_t));
    const char* error;  // nullptr: written
  };
  const Case cases[] = {
      {"write-protected", [](Bytes& b, auto set) { set(b, 0x10, 0x80000000u); }, "write-protected"},
      {"data length past the end of the file", [](Bytes& b, auto set) { set(b, 0x1C, 281 * 512); }, "cut short"},
      {"DOS order over ProDOS-order data", [](Bytes& b, auto set) { set(b, 0x0C, 0); }, "says DOS order"},
      {"a comment inside the disk", [](Bytes& b, auto set) { set(b, 0x20, 64 + 6 * 512), set(b, 0x24, 10); },
       "inside the disk"},
      {"creator's data inside the disk", [](Bytes& b, auto set) { set(b, 0x28, 60), set(b, 0x2C, 10); },
       "inside the disk"},
      {"a comment after the disk", [](Bytes& b, auto set) {
         b.insert(b.end(), {'h', 'i'});
         set(b, 0x20, static_cast<std::uint32_t>(b.size() - 2)), set(b, 0x24, 2);
       },
       nullptr},
      {"the volume-number flag", [](Bytes& b, auto set) { set(b, 0x10, 0x1FE); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = made;
    c.change(image, set4);
    const pd::Written w = pd::add_to_image(image, ".2mg", {}, FileSet::single("B", 10, 5).files());
    if (!c.error) {
      ASSERT_TRUE(w.error.empty()) << w.error;
      EXPECT_EQ(w.image.size(), image.size());
      EXPECT_TRUE(std::equal(image.end() - 2, image.end(), w.image.end() - 2)) << "comment kept";
      continue;
    }
    EXPECT_NE(w.error.find(c.error), std::string::npos) << w.error;
    EXPECT_EQ(w.failure, pd::Failure::REFUSED);
    EXPECT_TRUE(w.image.empty());
  }
}

// A new volume is dated by its newest file, a folder made for a path by the
// newest file below it: the same files give the same disk at any hour.
TEST(ProdosWriter, FoldersAndTheVolumeDatedByTheirNewestFiles) {
  const pd::Stamp y1955{55 << 9 | 3 << 5 | 1, 0x0A00}, y1999{99 << 9 | 12 << 5 | 31, 0x1700},
      y2003{3 << 9 | 1 << 5 | 2, 0x0101}, none{};
  const Bytes one(1, 1);
  const std::vector<pd::NewFile> files{{"OLD/A", false, 4, 0, one, y1955, y1955},
                                       {"OLD/DEEPER/B", false, 4, 0, one, y1999, y1999},
                                       {"NEW/C", false, 4, 0, one, y2003, y2003},
                                       {"NEW/D", false, 4, 0, one, none, none}};
  pd::WriteOptions opts;
  opts.volume = "DATED";
  const pd::Written w = pd::make_image(pd::ImageKind::PRODOS_ORDER, opts, files);
  ASSERT_TRUE(w.error.empty()) << w.error;
  const pd::Volume v = open(w.image, ".po");
  const auto date_of = [&](const char* p) { return entry_at(v, p) ? entry_at(v, p)->modified : pd::Stamp{0xFFFF, 0}; };
  EXPECT_EQ(date_of("OLD"), y1999);
  EXPECT_EQ(date_of("OLD/DEEPER"), y1999);
  EXPECT_EQ(date_of("NEW"), y2003);
  EXPECT_EQ(date_of("OLD/A"), y1955);
  const std::uint8_t* h = w.image.data() + 2 * 512 + 4;
  EXPECT_EQ(pd::Stamp({static_cast<std::uint16_t>(h[0x18] | h[0x19] << 8), static_cast<std::uint16_t>(h[0x1A] | h[0x1B] << 8)}),
            y2003)
      << "the volume's date";
  EXPECT_TRUE(pd::make_image(pd::ImageKind::PRODOS_ORDER, opts, files).image == w.image);
  EXPECT_TRUE(pd::earlier(y1999, y2003) && pd::earlier(y1955, y1999) && pd::earlier(none, y1955) &&
              !pd::earlier(y2003, none));
}

// ---- Real images -----------------------------------------------------------------

TEST(ProdosWriterSamples, AddingToRealImagesKeepsEveryFileAndTheBootBlocks) {
  const auto dir = testkit::samples_dir("disk-images");
  if (!dir) GTEST_SKIP() << "../shared/samples/disk-images is absent";
  for (const char* name : {"dos.master17.po", "simple-sparse.po", "prodos-disk.2mg", "extended.do", "dos-prodos.do"}) {
    SCOPED_TRACE(name);
    const std::string ext = fs::path(name).extension().string();
    Bytes image = file_bytes(*dir / name);
    // This 2IMG file is marked write-protected: refused as it is, taken with the mark cleared.
    if (ext == ".2mg") {
      ASSERT_EQ(image[0x13] & 0x80, 0x80);
      EXPECT_NE(pd::add_to_image(image, ext, {}, FileSet::single("X", 10, 1).files()).error.find("write-protected"),
                std::string::npos);
      image[0x13] &= 0x7F;
    }
    const pd::Volume before = open(image, ext);
    std::mt19937 rng(11);
    FileSet more;
    more.add("ADDED.FILE", 3000, rng);
    more.add("NEW.FOLDER/INSIDE", 600, rng);
    for (const pd::Entry& e : before.entries())
      if (e.directory) more.add(e.path + "/ADDED.THERE", 20, rng);
    const auto files = more.files();
    const pd::Written w = pd::add_to_image(image, ext, {}, files);
    ASSERT_TRUE(w.error.empty()) << w.error;
    EXPECT_TRUE(w.skipped.empty());
    ASSERT_EQ(w.image.size(), image.size());
    const bool dos = before.order() == pd::Order::DOS;
    const Bytes old_blocks = volumekit::blocks_of(image, dos), new_blocks = volumekit::blocks_of(w.image, dos);
    EXPECT_TRUE(std::equal(old_blocks.begin(), old_blocks.begin() + 1024, new_blocks.begin())) << "boot blocks";
    const pd::Volume after = open(w.image, ext);
    std::set<std::string> old_paths;
    for (const pd::Entry& e : before.entries()) {
      old_paths.insert(e.path);
      const pd::Entry* it = entry_at(after, e.path);
      ASSERT_NE(it, nullptr) << e.path;
      EXPECT_EQ(it->key, e.key) << e.path;
      EXPECT_EQ(it->type, e.type) << e.path;
      EXPECT_EQ(it->aux, e.aux) << e.path;
      EXPECT_EQ(it->access, e.access) << e.path;
      EXPECT_EQ(it->created, e.created) << e.path;
      EXPECT_EQ(it->modified, e.modified) << e.path;
      if (e.directory) continue;
      EXPECT_EQ(it->eof, e.eof) << e.path;
      EXPECT_EQ(it->blocks, e.blocks) << e.path;
      std::string w1, w2;
      EXPECT_TRUE(before.read(e, w1) == after.read(*it, w2)) << e.path;
    }
    old_paths.insert("NEW.FOLDER");
    expect_holds(after, more, old_paths);
    // Earlier files were laid out by other programs: no storage checks, and
    // blocks their bit maps keep in use without a file stay so.
    EXPECT_EQ(volumekit::walk(new_blocks, false).problems, volumekit::walk(old_blocks, false).problems);
  }
}

}  // namespace
}  // namespace kelvaro
