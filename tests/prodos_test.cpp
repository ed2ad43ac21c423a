// The ProDOS image reader: files of every storage type and sparse blocks on
// small hand-made volumes, each kind of damage on one of them, and the real
// images of the samples (their catalogs against the volume's own file counts,
// their files against the samples taken out of them).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/prodos.hpp"
#include "tests/diskkit.hpp"
#include "tests/testkit.hpp"

namespace kelvaro {
namespace {

using diskkit::Disk;
using host::prodos::Entry;
using host::prodos::Volume;
namespace fs = std::filesystem;

std::vector<std::uint8_t> file_bytes(const fs::path& p) {
  const std::string s = testkit::read_file(p);
  return {s.begin(), s.end()};
}

std::string pattern(std::size_t n, char seed) {
  std::string s(n, 0);
  for (std::size_t k = 0; k < n; ++k) s[k] = static_cast<char>(seed + k % 23);
  return s;
}

const Entry* find(const Volume& v, std::string_view path) {
  for (const Entry& e : v.entries())
    if (e.path == path) return &e;
  return nullptr;
}

std::string read(const Volume& v, std::string_view path, std::string* why = nullptr) {
  const Entry* e = find(v, path);
  if (!e) return "<no entry>";
  std::string w;
  const auto data = v.read(*e, w);
  if (why) *why = w;
  return data ? std::string(data->begin(), data->end()) : "<unreadable>";
}

Volume open_ok(const Disk& d, std::string_view ext = ".po") {
  Volume::Opened o = Volume::open(d.bytes, ext);
  EXPECT_TRUE(o.volume) << o.why;
  return o.volume ? std::move(*o.volume) : *Volume::open(Disk().bytes, ".po").volume;
}

TEST(ProdosReader, ReadsEveryStorageTypeWithSparseBlocksAsZeros) {
  Disk d;
  const std::string small = "HELLO\r", big = pattern(3 * 512 + 7, 'a');
  d.seedling(2, 1, "SMALL", 0x04, small);
  d.sapling(2, 2, "SPARSE", 0x06, big, {1});
  const std::uint16_t sub = d.subdir(2, 3, "DOCS");
  d.seedling(sub, 1, "INNER", 0x1A, "inner", 0xEE7B);
  // A tree whose first 256 blocks are sparse: its data starts at 128K.
  const std::uint16_t master = d.alloc(), index = d.alloc(), data = d.alloc();
  d.pointer(master, 1, index);
  d.pointer(index, 0, data);
  d.copy(data, "tail");
  d.set_entry(d.entry(2, 4), 3, "TREE", 0x06, master, 256 * 512 + 4);
  // An extended file: the data fork is the file.
  const std::uint16_t ext = d.alloc(), fork = d.alloc();
  d.copy(fork, "data fork");
  d.block(ext)[0] = 1;
  Disk::put16(d.block(ext) + 1, fork);
  Disk::put24(d.block(ext) + 5, 9);
  d.set_entry(d.entry(2, 5), 5, "FORKED", 0x04, ext, 512);
  // A seedling whose end of file lies past its one block reads on as zeros.
  d.seedling(2, 6, "LONG", 0x04, "abc");
  Disk::put24(d.entry(2, 6) + 0x15, 700);

  const Volume v = open_ok(d);
  EXPECT_EQ(v.name(), "TEST");
  EXPECT_EQ(read(v, "SMALL"), small);
  std::string expect = big;
  std::fill(expect.begin() + 512, expect.begin() + 1024, '\0');
  EXPECT_EQ(read(v, "SPARSE"), expect);
  EXPECT_EQ(read(v, "DOCS/INNER"), "inner");
  EXPECT_EQ(find(v, "DOCS/INNER")->aux, 0xEE7B);
  EXPECT_TRUE(find(v, "DOCS")->directory);
  EXPECT_EQ(read(v, "TREE"), std::string(256 * 512, '\0') + "tail");
  EXPECT_EQ(read(v, "FORKED"), "data fork");
  EXPECT_EQ(read(v, "LONG"), "abc" + std::string(697, '\0'));
}

TEST(ProdosReader, TwoImgHeaderAndDosSectorOrder) {
  Disk d;
  d.seedling(2, 1, "NOTE", 0x04, "in either order");
  // The same volume behind a 2IMG header, in block order.
  std::vector<std::uint8_t> img(64, 0);
  const char magic[] = "2IMGtest";
  std::copy(magic, magic + 8, img.begin());
  img[0x08] = 64;
  img[0x0C] = 1;
  Disk::put16(img.data() + 0x14, Disk::BLOCKS);
  img[0x18] = 64;
  Disk::put24(img.data() + 0x1C, static_cast<unsigned>(d.bytes.size()));
  img.insert(img.end(), d.bytes.begin(), d.bytes.end());
  auto o = Volume::open(img, ".2mg");
  ASSERT_TRUE(o.volume) << o.why;
  EXPECT_EQ(read(*o.volume, "NOTE"), "in either order");
  // A header whose data runs past the file: the file was cut short, and its
  // blocks are read as far as they go, never past it.
  Disk::put24(img.data() + 0x1C, static_cast<unsigned>(d.bytes.size()) + 512);
  o = Volume::open(img, ".2mg");
  ASSERT_TRUE(o.volume) << o.why;
  EXPECT_EQ(o.volume->total_blocks(), Disk::BLOCKS);
  EXPECT_EQ(read(*o.volume, "NOTE"), "in either order");
  EXPECT_EQ(o.cut_short, "2IMG image cut short: 512 bytes of its disk missing");
  // One whose data starts past the file is refused.
  Disk::put24(img.data() + 0x18, static_cast<unsigned>(img.size()) + 1);
  o = Volume::open(img, ".2mg");
  EXPECT_FALSE(o.volume);
  EXPECT_NE(o.why.find("beyond the end"), std::string::npos) << o.why;
  // A block-order volume named .do is still found: both orders are tried.
  o = Volume::open(d.bytes, ".do");
  ASSERT_TRUE(o.volume) << o.why;
  EXPECT_EQ(o.volume->order(), host::prodos::Order::PRODOS);
}

// Each damage gives a problem on its entry (or a reason for the image); the
// files beside it still read.
TEST(ProdosReader, DamagedVolumesGiveMessagesAndTheRestReads) {
  struct Case {
    const char* what;
    void (*damage)(Disk&);
    const char* path;  // the entry that carries the problem
    const char* problem;
  };
  const Case cases[] = {
      {"directory chain beyond the volume", [](Disk& d) { Disk::put16(d.block(2) + 2, 9999); }, "/",
       "beyond the volume"},
      {"volume directory chained to itself", [](Disk& d) { Disk::put16(d.block(2) + 2, 2); }, "/",
       "directory loop"},
      {"subdirectory whose key is the volume directory",
       [](Disk& d) { Disk::put16(d.entry(2, 2) + 0x11, 2); }, "SUB", "directory loop"},
      {"subdirectory key beyond the volume", [](Disk& d) { Disk::put16(d.entry(2, 2) + 0x11, 4000); }, "SUB",
       "beyond the volume"},
      {"subdirectory key on a data block", [](Disk& d) { Disk::put16(d.entry(2, 2) + 0x11, 7); }, "SUB",
       "not a directory"},
      {"name of length 0", [](Disk& d) { d.entry(2, 3)[0] = 0x10; }, "(nameless entry in block 2)",
       "length 0"},
      {"name of 15 odd bytes",
       [](Disk& d) {
         d.entry(2, 3)[0] = 0x1F;
         const char odd[] = "A/../\x01\xff....../";
         std::copy(odd, odd + 15, d.entry(2, 3) + 1);
       },
       "", "invalid file name"},
      {"data block beyond the volume", [](Disk& d) { d.pointer(d.entry(2, 4)[0x11], 0, 60000); }, "BIG",
       "beyond the volume"},
      {"key block beyond the volume", [](Disk& d) { Disk::put16(d.entry(2, 3) + 0x11, 281); }, "BAD",
       "beyond the volume"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk d;
    d.seedling(2, 1, "GOOD", 0x04, "still here");
    const std::uint16_t sub = d.subdir(2, 2, "SUB");
    d.seedling(sub, 1, "IN", 0x04, "x");
    d.seedling(2, 3, "BAD", 0x04, "y");
    d.sapling(2, 4, "BIG", 0x06, pattern(1200, 'k'));
    c.damage(d);
    const Volume v = open_ok(d);
    EXPECT_EQ(read(v, "GOOD"), "still here");
    std::string problem;
    for (const Entry& e : v.entries()) {
      if (e.path == c.path || (!*c.path && !e.problem.empty())) problem += e.problem;
      EXPECT_EQ(e.path.find("/../"), std::string::npos) << e.path;
    }
    if (problem.empty()) read(v, c.path, &problem);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << "got: " << problem;
  }
}

TEST(ProdosReader, ImagesWithoutAProdosVolumeAreNamed) {
  std::vector<std::uint8_t> junk(143360, 0xE5);
  auto o = Volume::open(junk, ".po");
  EXPECT_FALSE(o.volume);
  EXPECT_FALSE(o.dos33);
  EXPECT_NE(o.why.find("no ProDOS volume"), std::string::npos);
  // A DOS 3.3 volume table of contents on track 17.
  std::uint8_t* vtoc = junk.data() + 17 * 16 * 256;
  vtoc[1] = 17, vtoc[2] = 15, vtoc[3] = 3, vtoc[0x27] = 122, vtoc[0x34] = 35, vtoc[0x35] = 16;
  o = Volume::open(junk, ".dsk");
  EXPECT_TRUE(o.dos33);
  EXPECT_EQ(o.why, "DOS 3.3 disk without a ProDOS volume");
  EXPECT_FALSE(Volume::open({}, ".po").volume);
  EXPECT_FALSE(Volume::open(std::vector<std::uint8_t>(700, 0), ".2mg").volume);
}

// ---- Real images -----------------------------------------------------------------

std::optional<fs::path> image(std::string_view name) {
  const auto dir = testkit::samples_dir("disk-images");
  if (!dir || !testkit::file_exists(*dir / name)) return std::nullopt;
  return *dir / name;
}

// The file count a directory's header keeps, read from the block-order image
// itself, against the entries the reader lists in that directory.
void expect_counts_match(const std::vector<std::uint8_t>& img, const Volume& v) {
  std::map<std::string, std::size_t> listed;
  for (const Entry& e : v.entries()) {
    const std::size_t slash = e.path.rfind('/');
    ++listed[slash == std::string::npos ? "" : e.path.substr(0, slash)];
  }
  const auto count_at = [&](std::size_t block) {
    namespace pd = host::prodos;
    const std::size_t at = block * pd::BLOCK + pd::DIR_ENTRIES + pd::H_FILE_COUNT;
    return static_cast<std::size_t>(img[at] | img[at + 1] << 8);
  };
  EXPECT_EQ(listed[""], count_at(2)) << "volume directory";
  for (const Entry& e : v.entries())
    if (e.directory) {
      EXPECT_EQ(listed[e.path], count_at(e.key)) << e.path;
    }
}

TEST(ProdosSamples, CatalogsAgreeWithTheVolumesOwnCounts) {
  for (const char* name : {"dos.master17.po", "simple-sparse.po"}) {
    const auto p = image(name);
    if (!p) GTEST_SKIP() << "../shared/samples/disk-images is absent";
    SCOPED_TRACE(name);
    const auto bytes = file_bytes(*p);
    const auto o = Volume::open(bytes, ".po");
    ASSERT_TRUE(o.volume) << o.why;
    expect_counts_match(bytes, *o.volume);
    for (const Entry& e : o.volume->entries()) {
      EXPECT_TRUE(e.problem.empty()) << e.path << ": " << e.problem;
      std::string why;
      if (!e.directory) {
        EXPECT_TRUE(o.volume->read(e, why)) << e.path << ": " << why;
      }
    }
  }
}

// The demo's disk maker against the reader: directories of several blocks,
// folders inside folders, seedling and sapling files, and the counts the
// headers keep.
TEST(ProdosReader, DisksTheDemoMakes) {
  if (!testkit::have_tool("python3")) GTEST_SKIP() << "python3 is absent";
  testkit::Scratch s;
  std::vector<std::string> args{"python3", KELVARO_SOURCE_DIR "/demo/make_disk.py", "d.po", "--blocks", "1600"};
  std::map<std::string, std::string> want;
  for (int k = 0; k < 40; ++k) {
    const std::string name = "F" + std::to_string(k);
    const std::string body = pattern(static_cast<std::size_t>(k) * 97 + 1, static_cast<char>('a' + k % 5));
    testkit::write_file(s.dir() / name, body);
    const std::string path = (k % 2 ? "MANY/" : "TOP.") + name;
    want[k % 2 ? path : "TOP." + name] = body;
    args.push_back(name + "=" + path + "#040000");
  }
  testkit::write_file(s.dir() / "big", pattern(70000, 'z'));
  want["A/B/C/BIG"] = pattern(70000, 'z');
  args.push_back("big=A/B/C/BIG#060000");
  ASSERT_EQ(testkit::exec({args, s.dir()}).code, 0);
  const auto bytes = file_bytes(s.dir() / "d.po");
  ASSERT_EQ(bytes.size(), 1600u * 512);
  const auto o = Volume::open(bytes, ".po");
  ASSERT_TRUE(o.volume) << o.why;
  expect_counts_match(bytes, *o.volume);
  for (const auto& [path, body] : want) EXPECT_EQ(read(*o.volume, path), body) << path;
}

TEST(ProdosSamples, SparseAndSizedFilesReadByTheirEndOfFile) {
  const auto p = image("simple-sparse.po");
  if (!p) GTEST_SKIP() << "../shared/samples/disk-images is absent";
  const auto o = Volume::open(file_bytes(*p), ".po");
  ASSERT_TRUE(o.volume) << o.why;
  for (std::size_t n : {0, 1, 2, 511, 512, 513, 8192, 131072, 131073})
    EXPECT_EQ(read(*o.volume, "SIZES/L" + std::to_string(n)).size(), n);
  EXPECT_EQ(read(*o.volume, "SPARSE/MAX.SEEDLING").size(), 16777215u);
  // The random-access text file is the one in the samples, sparse blocks and all.
  const auto text = testkit::samples_dir("apple-text");
  if (text) {
    EXPECT_EQ(read(*o.volume, "SPARSE/RANDOM.TXT"), testkit::read_file(*text / "RANDOM.TXT#040800"));
  }
}

TEST(ProdosSamples, DosOrderAnd2ImgGiveTheSameFiles) {
  const auto a = image("extended.do"), b = image("prodos-disk.2mg"), c = image("dos-prodos.do");
  if (!a || !b || !c) GTEST_SKIP() << "../shared/samples/disk-images is absent";
  const auto x = Volume::open(file_bytes(*a), ".do"), y = Volume::open(file_bytes(*b), ".2mg");
  ASSERT_TRUE(x.volume) << x.why;
  ASSERT_TRUE(y.volume) << y.why;
  EXPECT_EQ(x.volume->order(), host::prodos::Order::DOS);
  ASSERT_EQ(x.volume->entries().size(), y.volume->entries().size());
  for (std::size_t k = 0; k < x.volume->entries().size(); ++k) {
    const Entry& e = x.volume->entries()[k];
    EXPECT_EQ(e.path, y.volume->entries()[k].path);
    EXPECT_EQ(read(*x.volume, e.path), read(*y.volume, e.path)) << e.path;
  }
  EXPECT_EQ(read(*x.volume, "EXTTEXT").size(), 226u);
  const auto z = Volume::open(file_bytes(*c), ".do");
  ASSERT_TRUE(z.volume) << z.why;
  EXPECT_EQ(z.volume->name(), "DOUBLE.DOS.DISK");
  EXPECT_TRUE(find(*z.volume, "DOS.SYSTEM"));
}

// Real disks cut short, a DOS-order one within a track: the volume opens,
// says what is missing, and a file in the part still there reads as on the
// whole disk; one beyond it is damaged.
TEST(ProdosSamples, CutShortImagesReadAsFarAsTheyGo) {
  struct Case {
    const char* sample;
    const char* ext;
    const char* early;  // a file wholly in the first 100000 bytes
    const char* late;   // one past them
  };
  const Case cases[] = {
      {"dos.master17.po", ".po", "PRODOS", "DOS.MASTER.DOC"},
      {"extended.do", ".do", "HELVETICA", "EXTTEXT"},
  };
  for (const Case& c : cases) {
    const auto path = image(c.sample);
    if (!path) GTEST_SKIP() << "../shared/samples/disk-images is absent";
    const std::vector<std::uint8_t> whole = file_bytes(*path);
    const auto all = Volume::open(whole, c.ext);
    const auto cut = Volume::open({whole.begin(), whole.begin() + 100000}, c.ext);
    ASSERT_TRUE(all.volume && cut.volume) << c.sample << ": " << cut.why;
    EXPECT_EQ(cut.volume->order(), all.volume->order()) << c.sample;
    EXPECT_EQ(cut.cut_short, "image cut short: 85 blocks of its disk missing") << c.sample;
    EXPECT_TRUE(all.cut_short.empty()) << c.sample;
    EXPECT_EQ(read(*cut.volume, c.early), read(*all.volume, c.early)) << c.sample;
    std::string why;
    EXPECT_EQ(read(*cut.volume, c.late, &why), "<unreadable>") << c.sample;
    EXPECT_NE(why.find("beyond the volume"), std::string::npos) << c.sample << ": " << why;
  }
}

TEST(ProdosSamples, FilesTakenOutAreTheSamplesByteForByte) {
  const auto p = image("dos.master17.po");
  const auto text = testkit::samples_dir("apple-text");
  if (!p || !text) GTEST_SKIP() << "../shared/samples is absent";
  const auto o = Volume::open(file_bytes(*p), ".po");
  ASSERT_TRUE(o.volume);
  EXPECT_EQ(read(*o.volume, "DOS.MASTER.DOC"), testkit::read_file(*text / "DOS.MASTER.DOC#040000"));
}

// The disk records of the ShrinkIt samples, taken out with nulib2, read as
// block-order images: the AppleWorks samples came from them.
TEST(ProdosSamples, DiskRecordsHoldTheAppleWorksSamples) {
  const auto sdk = image("test-files.sdk"), bbs = image("PRIME3.BBS.D1.SHK");
  if (!sdk || !bbs) GTEST_SKIP() << "../shared/samples/disk-images is absent";
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  struct Want {
    const fs::path* archive;
    const char* inner;
    const char* kind;
    const char* sample;
  };
  const Want wants[] = {
      {&*sdk, "DOCS/APPLEWORKS.TEST", "appleworks-wp", "APPLEWORKS.TEST#1aee7b"},
      {&*sdk, "DOCS/AW51.TEST", "appleworks-wp", "AW51.TEST#1a800b"},
      {&*sdk, "DOCS/PRESIDENTS", "appleworks-db", "PRESIDENTS#19c07f"},
      {&*sdk, "DOCS/MATH.QUIZ", "appleworks-ss", "MATH.QUIZ#1b807b"},
      {&*sdk, "DOCS/SAMPLE.TEXT", "apple-text", "SAMPLE.TEXT#040000"},
      {&*sdk, "DOCS/RANDOM.TXT", "apple-text", "RANDOM.TXT#040800"},
      {&*bbs, "HELP/HELP.0.AWP", "appleworks-wp", "PRIME3.HELP.0.AWP#1a0070"},
      {&*bbs, "HELP/HELP.1.AWP", "appleworks-wp", "PRIME3.HELP.1.AWP#1adc7d"},
  };
  testkit::Scratch s;
  std::map<const fs::path*, std::optional<Volume>> volumes;
  for (const fs::path* a : {&*sdk, &*bbs}) {
    const fs::path dir = s.dir() / a->filename();
    fs::create_directory(dir);
    ASSERT_EQ(testkit::exec({{"nulib2", "-xe", a->string()}, dir, {}, {}, testkit::Command::Err::DISCARD}).code, 0);
    fs::path disk;
    for (const auto& f : fs::directory_iterator(dir)) disk = f.path();
    ASSERT_NE(disk.string().find("#000640i"), std::string::npos) << disk;
    auto o = Volume::open(file_bytes(disk), ".po");
    ASSERT_TRUE(o.volume) << o.why;
    volumes[a] = std::move(o.volume);
  }
  for (const Want& w : wants) {
    SCOPED_TRACE(w.inner);
    const auto dir = testkit::samples_dir(w.kind);
    if (!dir) continue;
    const Volume& v = *volumes[w.archive];
    const Entry* e = find(v, w.inner);
    ASSERT_TRUE(e);
    EXPECT_EQ(read(v, w.inner), testkit::read_file(*dir / w.sample));
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "#%02x%04x", e->type, e->aux);
    EXPECT_NE(std::string(w.sample).find(suffix), std::string::npos) << suffix;
  }
}

}  // namespace
}  // namespace kelvaro
