// kelvaro convert -o IMAGE, run as a person runs it: DOS files and folders
// onto new images of every kind and archives, held against the same
// conversion into a folder; the image converted back towards DOS against the
// direct conversion; existing images added to, refused when damaged or full;
// an interrupt that leaves the image as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "host/disk_sink.hpp"
#include "host/prodos.hpp"
#include "host/prodos_write.hpp"
#include "host/shrinkit.hpp"
#include "tests/testkit.hpp"
#include "tests/volumekit.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
namespace pd = host::prodos;
using testkit::Scratch;

struct Outcome {
  int code;
  std::string out;
};

Outcome kelvaro(const Scratch& s, std::vector<std::string> argv) {
  argv.insert(argv.begin(), (testkit::bin_dir() / "kelvaro").string());
  const testkit::Ran r = testkit::exec({argv, s.dir(), {}, {}, testkit::Command::Err::MERGE});
  return {r.code, r.out};
}
Outcome kelvaro(const Scratch& s, const std::string& args) { return kelvaro(s, testkit::args_of(args)); }

// What a program wrote on standard output, or nothing when it failed.
std::optional<std::string> output_of(std::vector<std::string> argv) {
  const testkit::Ran r = testkit::exec({std::move(argv), {}, {}, {}, testkit::Command::Err::DISCARD});
  if (r.code != 0) return std::nullopt;
  return r.out;
}

bool built(const char* program) { return testkit::file_exists(testkit::bin_dir() / program); }

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
  const std::string s = testkit::read_file(p);
  return {s.begin(), s.end()};
}

// Every file under `dir` by its path, with its bytes.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = testkit::read_file(e.path());
  return out;
}

// The files of a volume as a folder output would name them: the ProDOS path
// with the type suffix.
std::map<std::string, std::string> files_on(const fs::path& image) {
  std::map<std::string, std::string> out;
  const auto bytes = bytes_of(image);
  const auto o = pd::Volume::open(bytes, image.extension().string());
  EXPECT_TRUE(o.volume) << o.why;
  if (!o.volume) return out;
  // Every image read back is walked by the independent check as well; blocks
  // another program's bit map keeps in use without a file are its own affair.
  for (const std::string& p : volumekit::walk(volumekit::blocks_of(bytes, o.volume->order() == pd::Order::DOS), false).problems)
    if (p.find("unused, marked used") == std::string::npos) ADD_FAILURE() << image.filename() << ": " << p;
  for (const pd::Entry& e : o.volume->entries()) {
    EXPECT_TRUE(e.problem.empty()) << e.path;
    if (e.directory) continue;
    std::string why;
    const auto data = o.volume->read(e, why);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "#%02x%04x", e.type, e.aux);
    out[e.path + suffix] = data ? std::string(data->begin(), data->end()) : "<" + why + ">";
  }
  return out;
}

// Two file maps alike, shown by their names and the first file that differs.
void expect_same(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
  std::set<std::string> a, b;
  for (const auto& [k, v] : got) a.insert(k);
  for (const auto& [k, v] : want) b.insert(k);
  ASSERT_EQ(a, b);
  for (const auto& [k, v] : want) EXPECT_TRUE(got.at(k) == v) << k << " differs";
}

// The folder a person would convert: DOS files of several kinds, a folder
// with a space in its name (an Apple file joins them later).
void make_inputs(const Scratch& s) {
  fs::create_directories(s.dir() / "in/Sub Folder");
  testkit::write_file(s.dir() / "in/my letter.txt", "Dear Ann,\r\nThanks for the disk.\r\n");
  testkit::write_file(s.dir() / "in/Sub Folder/inner.txt", "inside\r\n");
  testkit::write_file(s.dir() / "in/Sub Folder/names.csv", "name,town\r\nAnn,Oslo\r\nBob,Rome\r\n");
}

// The ProDOS names the folder conversion gives, upper-cased as the disk keeps
// its folders.
std::map<std::string, std::string> as_on_disk(const std::map<std::string, std::string>& folder) {
  std::map<std::string, std::string> out;
  for (const auto& [path, data] : folder) {
    std::string p = path;
    const std::size_t slash = p.rfind('/');
    for (std::size_t k = 0; slash != std::string::npos && k < slash; ++k)
      p[k] = p[k] == ' ' ? '.' : static_cast<char>(std::toupper(static_cast<unsigned char>(p[k])));
    out[p] = data;
  }
  return out;
}

TEST(ConvertOntoDisk, NewImagesAndArchivesHoldWhatTheFolderConversionGives) {
  if (!built("textin") || !built("rowsin")) GTEST_SKIP() << "textin or rowsin not built";
  Scratch s;
  make_inputs(s);
  // The inputs' times become the entries' dates.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (const auto& e : fs::recursive_directory_iterator(s.dir() / "in")) fs::last_write_time(e.path(), when);
  ASSERT_EQ(kelvaro(s, "convert -o folder in").code, 0);
  // An Apple file goes onto the disk as it is.
  auto want = as_on_disk(files_under(s.dir() / "folder"));
  testkit::write_file(s.dir() / "in/NOTE#040000", "An Apple note\rtwo lines\r");
  fs::last_write_time(s.dir() / "in/NOTE#040000", when);
  want["NOTE#040000"] = "An Apple note\rtwo lines\r";
  ASSERT_EQ(want.size(), 4u);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(when).time_since_epoch())
          .count();
  const pd::Stamp stamp = pd::stamp_of(static_cast<std::time_t>(seconds));
  for (const char* name : {"new.po", "new.2mg", "new.do", "new.hdv", "New Disk.dsk"}) {
    SCOPED_TRACE(name);
    const Outcome r = kelvaro(s, std::string("convert -o '") + name + "' in");
    ASSERT_EQ(r.code, 0) << r.out;
    expect_same(files_on(s.dir() / name), want);
    const auto o = pd::Volume::open(bytes_of(s.dir() / name), fs::path(name).extension().string());
    ASSERT_TRUE(o.volume);
    // A hard-disk image by its name has room to be added to.
    EXPECT_EQ(o.volume->total_blocks(), std::string(name) == "new.hdv" ? 65535u : 280u);
    EXPECT_EQ(o.volume->name(), std::string(name) == "New Disk.dsk" ? "NEW.DISK" : "NEW");
    for (const pd::Entry& e : o.volume->entries())
      if (!e.directory) {
        EXPECT_EQ(e.modified, stamp) << e.path;
        EXPECT_EQ(e.created, stamp) << e.path;
      }
  }
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  const Outcome r = kelvaro(s, "convert -o new.shk in");
  ASSERT_EQ(r.code, 0) << r.out;
  fs::create_directories(s.dir() / "x");
  ASSERT_EQ(testkit::exec({{"nulib2", "-xe", "../new.shk"}, s.dir() / "x"}).code, 0);
  expect_same(files_under(s.dir() / "x"), want);
}

TEST(ConvertOntoDisk, OptionsOfANewImage) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  testkit::write_file(s.dir() / "a.txt", "a\r\n");
  struct Case {
    const char* args;
    int code;
    const char* volume;
    unsigned blocks;
  };
  const Case cases[] = {
      {"--volume 'My Disk' --size 800k -o d1.po a.txt", 0, "MY.DISK", 1600},
      {"--size 32m -o d2.2mg a.txt", 0, "D2", 65535},
      {"--size 500 -o d3.po a.txt", 0, "D3", 500},
      {"--size 1600 -o d4.do a.txt", 2, nullptr, 0},  // a DOS-order image is 140K: said before any work
      {"--size 7 -o d5.po a.txt", 2, nullptr, 0},
      {"--size 2m -o d6.po a.txt", 2, nullptr, 0},
      {"--volume X -o folder a.txt", 2, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = kelvaro(s, std::string("convert ") + c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    const std::string args = c.args, from = args.substr(args.rfind("-o ") + 3);
    const std::string name = from.substr(0, from.find(' '));
    if (!c.volume) {
      EXPECT_FALSE(fs::exists(s.dir() / name));
      continue;
    }
    const auto o = pd::Volume::open(bytes_of(s.dir() / name), fs::path(name).extension().string());
    ASSERT_TRUE(o.volume) << o.why;
    EXPECT_EQ(o.volume->name(), c.volume);
    EXPECT_EQ(o.volume->total_blocks(), c.blocks);
  }
}

// The Apple files of the samples and DOS files onto a disk, listed with
// their AppleWorks names, then the disk converted back towards DOS: the
// outputs are those of converting the files themselves.
TEST(ConvertOntoDisk, BackTowardsDosGivesTheDirectConversion) {
  const auto wp = testkit::samples_dir("appleworks-wp"), db = testkit::samples_dir("appleworks-db");
  if (!wp || !db) GTEST_SKIP() << "../shared/samples is absent";
  if (!built("textin") || !built("wordsout") || !built("baseout") || !built("textout"))
    GTEST_SKIP() << "a converter is not built";
  Scratch s;
  make_inputs(s);
  // The direct way: the DOS files towards the Apple into a folder, the Apple
  // files beside them, then that folder towards DOS.
  ASSERT_EQ(kelvaro(s, "convert -o apple in").code, 0);
  for (const char* folder : {"in", "apple"}) {
    testkit::write_file(s.dir() / folder / "NOTE#040000", "An Apple note\rtwo lines\r");
    fs::copy_file(*wp / "APPLEWORKS.TEST#1aee7b", s.dir() / folder / "APPLEWORKS.TEST#1aee7b");
    fs::copy_file(*db / "PRESIDENTS#19c07f", s.dir() / folder / "Sub Folder/PRESIDENTS#19c07f");
  }
  ASSERT_EQ(kelvaro(s, "convert -o direct apple").code, 0);
  Outcome r = kelvaro(s, "convert -o disk.po in");
  ASSERT_EQ(r.code, 0) << r.out;
  r = kelvaro(s, "list disk.po");
  EXPECT_EQ(r.code, 0);
  for (const char* line :
       {"APPLEWORKS.TEST                          AWP $1A  $EE7B       2214  appleworks-wp  wordsout  "
        "\"AppleWorks Test\"",
        "SUB.FOLDER/PRESIDENTS", "\"Presidents\"", "MY.LETTER                                TXT $04"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  ASSERT_EQ(kelvaro(s, "convert -o back disk.po").code, 0);
  const auto direct = as_on_disk(files_under(s.dir() / "direct"));
  std::map<std::string, std::string> back;
  for (const auto& [path, data] : files_under(s.dir() / "back/disk")) back[path] = data;
  expect_same(back, direct);
}

TEST(ConvertOntoDisk, AddingToARealImageKeepsItsFilesAndNamesAreSkippedOrReplaced) {
  const auto images = testkit::samples_dir("disk-images");
  if (!images) GTEST_SKIP() << "../shared/samples is absent";
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  fs::copy_file(*images / "dos.master17.po", s.dir() / "master.po");
  fs::permissions(s.dir() / "master.po", fs::perms::owner_write, fs::perm_options::add);
  const auto before = bytes_of(s.dir() / "master.po");
  const auto old_files = files_on(s.dir() / "master.po");
  testkit::write_file(s.dir() / "readme.txt", "added\r\n");
  testkit::write_file(s.dir() / "STARTUP#fc0801", "10 PRINT\r");
  Outcome r = kelvaro(s, "convert --json -o master.po readme.txt STARTUP#fc0801");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("STARTUP is already on the disk (--overwrite replaces it)"), std::string::npos) << r.out;
  auto now = files_on(s.dir() / "master.po");
  for (const auto& [path, data] : old_files) EXPECT_EQ(now[path], data) << path;
  EXPECT_EQ(now.count("README#040000"), 1u);
  const auto after = bytes_of(s.dir() / "master.po");
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 1024, after.begin())) << "boot blocks";
  // STARTUP is locked on this disk: even --overwrite leaves it.
  r = kelvaro(s, "convert --json --overwrite -o master.po STARTUP#fc0801");
  EXPECT_NE(r.out.find("\"status\":\"skipped\",\"message\":\"STARTUP is locked on the disk"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 0);
  testkit::write_file(s.dir() / "readme.txt", "replaced\r\n");
  r = kelvaro(s, "convert --overwrite -o master.po readme.txt");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(files_on(s.dir() / "master.po")["README#040000"], "replaced\r");
}

// A damaged image or one without room: every file's row says why, the exit
// code is 1, and the image is as it was.
TEST(ConvertOntoDisk, DamagedOrFullImagesAreLeftAsTheyWere) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  testkit::write_file(s.dir() / "a.txt", "a\r\n");
  testkit::write_file(s.dir() / "big#060000", std::string(200 * 512, 'b'));
  testkit::write_file(s.dir() / "big2#060000", std::string(200 * 512, 'c'));
  ASSERT_EQ(kelvaro(s, "convert -o small.po a.txt").code, 0);
  struct Case {
    const char* what;
    const char* target;
    void (*damage)(std::vector<std::uint8_t>&);
    const char* inputs;
    const char* message;
  };
  const Case cases[] = {
      {"a directory chained to itself", "t.po", [](std::vector<std::uint8_t>& b) { b[2 * 512 + 2] = 2; }, "a.txt",
       "damaged: /: directory loop"},
      {"a disk without room", "t.po", [](std::vector<std::uint8_t>&) {}, "big#060000 big2#060000", "the disk is full"},
      {"an archive nulib2 cannot read", "t.shk", [](std::vector<std::uint8_t>& b) { b.resize(100); }, "a.txt",
       "nulib2 cannot read it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.target) == "t.shk" && !testkit::have_tool("nulib2")) continue;
    auto image = bytes_of(s.dir() / "small.po");
    c.damage(image);
    testkit::write_file(s.dir() / c.target, image);
    const Outcome r = kelvaro(s, std::string("convert --json -o ") + c.target + " " + c.inputs);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"status\":\"converted\""), std::string::npos) << r.out;
    EXPECT_TRUE(bytes_of(s.dir() / c.target) == image);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(s.dir())) names.insert(e.path().filename().string());
    for (const std::string& n : names) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
  }
  // Never through a link, never over a folder, nothing larger than a disk
  // read, nothing where there is no folder.
  fs::create_symlink("small.po", s.dir() / "link.po");
  fs::create_directory(s.dir() / "folder.po");
  testkit::write_file(s.dir() / "huge.po", "");
  fs::resize_file(s.dir() / "huge.po", (64u << 20) + 1);
  const auto small = bytes_of(s.dir() / "small.po");
  for (const auto& [target, message] :
       {std::pair{"link.po", "a link: not written through"}, std::pair{"folder.po", "not a file"},
        std::pair{"huge.po", "too large for a ProDOS disk image"}, std::pair{"a.txt/such.po", "cannot make the folder a.txt"}}) {
    const Outcome r = kelvaro(s, std::string("convert --json -o ") + target + " a.txt");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
  }
  EXPECT_TRUE(bytes_of(s.dir() / "small.po") == small);
  EXPECT_TRUE(fs::is_symlink(s.dir() / "link.po"));
  EXPECT_TRUE(fs::is_empty(s.dir() / "folder.po"));
}

TEST(ConvertOntoDisk, InterruptLeavesTheImageAsItWas) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  fs::create_directories(s.dir() / "in/many");
  fs::create_directories(s.dir() / "tmp");
  for (int k = 0; k < 1000; ++k) testkit::write_file(s.dir() / "in/many" / ("n" + std::to_string(k) + ".txt"), "x\r\n");
  testkit::write_file(s.dir() / "a.txt", "a\r\n");
  ASSERT_EQ(kelvaro(s, "convert -o disk.hdv --size 800k a.txt").code, 0);
  const auto before = bytes_of(s.dir() / "disk.hdv");
  testkit::Child run({{(testkit::bin_dir() / "kelvaro").string(), "convert", "-j", "1", "--json", "--log", "logs",
                       "-o", "disk.hdv", "in"},
                      s.dir(),
                      {"TMPDIR=" + s.path("tmp")},
                      {},
                      testkit::Command::Err::SHOW,
                      s.dir() / "report.txt"});
  // Once a conversion has ended: its log is there.
  for (int i = 0; i < 1000 && !fs::is_directory(s.dir() / "logs"); ++i) usleep(10000);
  usleep(100000);
  run.signal(SIGINT);
  EXPECT_EQ(run.wait().code, 130);
  fs::remove_all(s.dir() / "logs");
  EXPECT_TRUE(bytes_of(s.dir() / "disk.hdv") == before);
  EXPECT_TRUE(fs::is_empty(s.dir() / "tmp"));
  // Files converted before the interrupt did not go onto the disk either.
  EXPECT_NE(testkit::read_file(s.dir() / "report.txt").find("interrupted: the disk was left as it was"),
            std::string::npos);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(s.dir())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "disk.hdv", "in", "report.txt", "tmp"}));
}

// One input that fails to convert does not keep the others off the disk.
TEST(ConvertOntoDisk, AFailedConversionLeavesTheRestOnTheDisk) {
  const auto wp = testkit::samples_dir("wordperfect");
  if (!wp) GTEST_SKIP() << "../shared/samples is absent";
  if (!built("wordsin")) GTEST_SKIP() << "wordsin not built";
  Scratch s;
  fs::copy_file(*wp / "WP42-PCSIG0889-FT_DOC.WP", s.dir() / "good.wp");
  // A WordPerfect code that never ends.
  testkit::write_file(s.dir() / "bad.wp", "Text \xC0\x01\x02\x03");
  const Outcome r = kelvaro(s, "convert --json --as wordperfect -o d.po bad.wp good.wp");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("\"input\":\"bad.wp\",\"kind\":\"wordperfect\",\"converter\":\"wordsin\",\"output\":"
                       "\"d.po/BAD#1a00e0\",\"status\":\"failed\""),
            std::string::npos)
      << r.out;
  const auto files = files_on(s.dir() / "d.po");
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files.count("GOOD#1a00f0"), 1u);
}

// The names files and folders get on the disk: valid ProDOS names, unique
// within their folder whatever the case, AppleWorks case flags kept for what
// is left of a shortened name.
TEST(DiskSink, NamesMadeValidAndUniqueOnTheDisk) {
  Scratch s;
  const std::string image = s.path("names.po");
  fs::create_directories(s.dir() / "staging");
  host::place::DiskSink sink(image, host::place::Disk::IMAGE, {}, s.path("staging"));
  testkit::write_file(s.dir() / "f", "data");
  struct Case {
    const char* target;  // below the image
    const char* path;    // on the disk, with its suffix; empty: refused
  };
  const Case cases[] = {
      {"MY.LETTER#1a80ff", "MY.LETTER#1a80ff"},
      {"MY.LETTER#040000", "MY.LETTER.2#040000"},
      {"my.letter#1a80ff", "MY.LETTER.3#1a80ff"},
      {"ABCDEFGHIJKLMNO#1affff", "ABCDEFGHIJKLMNO#1affff"},
      {"ABCDEFGHIJKLMNO#1affff", "ABCDEFGHIJKLM.2#1af8ff"},  // 13 characters kept, their flags with them
      {"Sub Folder/A#040000", "SUB.FOLDER/A#040000"},
      {"sub.folder/A#040000", "SUB.FOLDER.2/A#040000"},
      {"Sub Folder/B#040000", "SUB.FOLDER/B#040000"},
      {"9 lives/x y#060000", "A9.LIVES/X.Y#060000"},
      {"no suffix", "NO.SUFFIX#000000"},
      {"../outside#040000", ""},
  };
  for (const Case& c : cases) {
    const host::place::Placed p = sink.put(s.path("f"), {image, image + "/" + c.target}, false);
    EXPECT_EQ(p.ok(), *c.path != 0) << c.target << ": " << host::place::verdict_text(p);
  }
  const std::vector<std::uint8_t> big(pd::MAX_EOF + 1, 0);
  testkit::write_file(s.dir() / "big", big);
  const host::place::Placed p = sink.put(s.path("big"), {image, image + "/BIG#060000"}, false);
  EXPECT_EQ(p.verdict, host::place::Verdict::TOO_LARGE);
  EXPECT_EQ(sink.put(s.path("none"), {image, image + "/NONE#040000"}, false).verdict, host::place::Verdict::NO_OUTPUT);
  const auto f = sink.finish();
  ASSERT_TRUE(f.error.empty()) << f.error;
  std::map<std::string, std::string> want;
  for (const Case& c : cases)
    if (*c.path) want[c.path] = "data";
  expect_same(files_on(image), want);
}

// Two results of one name, put in the reverse of the plan's order (the later
// conversion ended first): the numbering follows the plan, not the finish.
TEST(DiskSink, ClashingNamesNumberedInThePlansOrder) {
  Scratch s;
  const std::string image = s.path("order.po");
  fs::create_directories(s.dir() / "staging");
  host::place::DiskSink sink(image, host::place::Disk::IMAGE, {}, s.path("staging"));
  testkit::write_file(s.dir() / "first", "planned first");
  testkit::write_file(s.dir() / "second", "planned second");
  ASSERT_TRUE(sink.put(s.path("second"), {image, image + "/dir two/A#040000", host::place::NO_TIME, 1}, false).ok());
  ASSERT_TRUE(sink.put(s.path("first"), {image, image + "/Dir.Two/a#040000", host::place::NO_TIME, 0}, false).ok());
  const auto f = sink.finish();
  ASSERT_TRUE(f.error.empty()) << f.error;
  expect_same(files_on(image), {{"DIR.TWO/A#040000", "planned first"}, {"DIR.TWO.2/A#040000", "planned second"}});
}

// ---- One target, several runs; its mode, owner, dates; what a person is told ----

namespace place = host::place;

// A file put on a sink, its bytes in `s` under `name`.
place::Placed put_text(place::DiskSink& sink, const Scratch& s, const std::string& target, const std::string& in,
                       const std::string& text, std::int64_t mtime = place::NO_TIME, std::size_t order = 0) {
  testkit::write_file(s.dir() / in, text);
  place::Target t{target, target + "/" + in, mtime, order};
  return sink.put(s.path(in), t, false);
}

// The folder's lock, held as another run holds it while it builds its disk.
struct FolderLock {
  int fd;
  explicit FolderLock(const fs::path& folder) : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
  }
  ~FolderLock() { ::close(fd); }
};

// Two runs onto one image or archive: the later waits for the earlier and
// adds to what it wrote, so that neither run's files are lost.
TEST(DiskSink, TwoRunsOntoOneTargetTakeTurns) {
  for (const char* name : {"shared.po", "shared.shk"}) {
    SCOPED_TRACE(name);
    const bool archive = std::string(name) == "shared.shk";
    if (archive && !testkit::have_tool("nulib2")) continue;
    Scratch s;
    const std::string target = s.path(name);
    fs::create_directories(s.dir() / "staging");
    place::DiskSink sink(target, archive ? place::Disk::ARCHIVE : place::Disk::IMAGE, {}, s.path("staging"));
    ASSERT_TRUE(put_text(sink, s, target, "MINE#040000", "mine\r").ok());
    place::DiskSink::Finished f;
    std::atomic<bool> done{false};
    std::thread run;
    {
      FolderLock other(s.dir());
      run = std::thread([&] {
        f = sink.finish();
        done = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // The other run writes its disk meanwhile, and renames it in.
      const std::string theirs = s.path("theirs");
      if (archive) {
        fs::create_directories(s.dir() / "other");
        testkit::write_file(s.dir() / "other/THEIRS#040000", "theirs\r");
        ASSERT_EQ(testkit::exec({{"nulib2", "-ae", "../built.shk", "THEIRS#040000"}, s.dir() / "other", {}, {},
                                 testkit::Command::Err::DISCARD})
                      .code,
                  0);
        fs::rename(s.dir() / "built.shk", target);
      } else {
        const std::string data = "theirs\r";
        const std::vector<std::uint8_t> bytes(data.begin(), data.end());
        const pd::NewFile file{"THEIRS", false, 4, 0, bytes, {}, {}};
        pd::WriteOptions w;
        w.volume = "SHARED";
        testkit::write_file(theirs, pd::make_image(pd::ImageKind::PRODOS_ORDER, w, std::span(&file, 1)).image);
        fs::rename(theirs, target);
      }
      EXPECT_FALSE(done) << "the disk was built while another run held the folder";
    }
    run.join();
    ASSERT_TRUE(f.error.empty()) << f.error;
    std::map<std::string, std::string> on;
    if (archive) {
      fs::create_directories(s.dir() / "x");
      ASSERT_TRUE(host::shrinkit::extract(target, s.dir() / "x").error.empty());
      on = files_under(s.dir() / "x");
    } else {
      on = files_on(target);
    }
    expect_same(on, {{"MINE#040000", "mine\r"}, {"THEIRS#040000", "theirs\r"}});
  }
}

// A run waiting for another to finish with the target ends at a stop
// signal, the target untouched.
TEST(ConvertOntoDisk, AStopSignalEndsTheWaitForAnotherRun) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  testkit::write_file(s.dir() / "a.txt", "a\r\n");
  ASSERT_EQ(kelvaro(s, "convert -q -o wait.po a.txt").code, 0);
  const auto before = bytes_of(s.dir() / "wait.po");
  testkit::write_file(s.dir() / "b.txt", "b\r\n");
  int code = -1;
  {
    FolderLock other(s.dir());
    testkit::Command c{{(testkit::bin_dir() / "kelvaro").string(), "convert", "--json", "-o", "wait.po", "b.txt"},
                       s.dir()};
    c.out_file = s.dir() / "report.txt";
    c.seconds = 20;
    testkit::Child run(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run.signal(SIGINT);
    code = run.wait().code;
  }
  EXPECT_EQ(code, 130) << "a run waiting for the lock went on past the stop signal";
  EXPECT_TRUE(bytes_of(s.dir() / "wait.po") == before);
  EXPECT_NE(testkit::read_file(s.dir() / "report.txt").find("interrupted"), std::string::npos);
}

// A replaced image or archive keeps its permission bits and its owner; one
// this user may not write (by its bits, for root too) is not replaced.
TEST(DiskSink, ReplacedTargetsKeepModeAndOwnerAndReadOnlyOnesAreRefused) {
  struct Case {
    const char* name;
    unsigned mode;
    bool other_owner;  // owned by another user (needs root to arrange)
    bool refused;
  };
  const Case cases[] = {
      {"private.po", 0600, false, false}, {"shared.po", 0664, false, false}, {"theirs.po", 0640, true, false},
      {"readonly.po", 0444, false, true}, {"private.shk", 0600, false, false}, {"readonly.shk", 0444, false, true},
      {"theirs.shk", 0604, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool archive = fs::path(c.name).extension() == ".shk";
    if (archive && !testkit::have_tool("nulib2")) continue;
    if (c.other_owner && ::geteuid() != 0) continue;
    Scratch s;
    const std::string target = s.path(c.name);
    const auto kind = archive ? place::Disk::ARCHIVE : place::Disk::IMAGE;
    {
      fs::create_directories(s.dir() / "st1");
      place::DiskSink first(target, kind, {}, s.path("st1"));
      ASSERT_TRUE(put_text(first, s, target, "FIRST#040000", "first\r").ok());
      ASSERT_TRUE(first.finish().error.empty());
    }
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(::chown(target.c_str(), 4242, 4343), 0);
    }
    struct stat before{};
    ::stat(target.c_str(), &before);
    const auto old = bytes_of(target);
    fs::create_directories(s.dir() / "st2");
    place::DiskSink second(target, kind, {}, s.path("st2"));
    ASSERT_TRUE(put_text(second, s, target, "SECOND#040000", "second\r").ok());
    const auto f = second.finish();
    struct stat after{};
    ::stat(target.c_str(), &after);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (c.refused) {
      EXPECT_NE(f.error.find("read-only"), std::string::npos) << f.error;
      EXPECT_TRUE(bytes_of(target) == old);
      EXPECT_EQ(f.by_order.at(0).placed.verdict, place::Verdict::NOT_WRITTEN);
    } else {
      EXPECT_TRUE(f.error.empty()) << f.error;
      EXPECT_NE(after.st_ino, before.st_ino) << "replaced whole";
    }
  }
}

// The new file is on the medium before its name replaces the old one, and
// the folder's new entry after: watched with strace, as the system sees it.
TEST(ConvertOntoDisk, TheNewDiskIsSyncedBeforeAndAfterItsRename) {
  if (!testkit::have_tool("strace")) GTEST_SKIP() << "strace is not installed";
  if (!output_of({"strace", "-f", "-qq", "-o", "/dev/null", "true"})) GTEST_SKIP() << "strace cannot trace here";
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  for (const char* name : {"synced.po", "synced.shk"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "synced.shk" && !testkit::have_tool("nulib2")) continue;
    Scratch s;
    testkit::write_file(s.dir() / "a.txt", "a\r\n");
    ASSERT_EQ(testkit::exec({{"strace", "-f", "-qq", "-o", "trace", "-e", "trace=openat,fsync,rename,renameat,renameat2",
                              (testkit::bin_dir() / "kelvaro").string(), "convert", "-q", "-o", name, "a.txt"},
                             s.dir(),
                             {"ASAN_OPTIONS=detect_leaks=0"}})
                  .code,
              0);
    const std::string trace = testkit::read_file(s.dir() / "trace");
    // (The leak check of a sanitized build cannot run under ptrace.)
    // The temporary's descriptor, its fsync, the rename onto the name, then an fsync of a folder.
    std::string part_fd, folder_fds = " ";
    std::size_t part_sync = std::string::npos, rename_at = std::string::npos, folder_sync = std::string::npos;
    std::size_t at = 0;
    for (std::string line; at < trace.size(); at += line.size() + 1) {
      line = trace.substr(at, trace.find('\n', at) - at);
      const auto fd_of = [&] { return line.substr(line.rfind("= ") + 2); };
      if (line.find("openat(") != std::string::npos && line.find(".part\"") != std::string::npos &&
          line.find("O_CREAT") != std::string::npos && line.find(".nufx") == std::string::npos)
        part_fd = fd_of();
      if (line.find("openat(") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos &&
          line.find("= -") == std::string::npos)
        folder_fds += fd_of() + " ";
      if (!part_fd.empty() && line.find("fsync(" + part_fd + ")") != std::string::npos && rename_at == std::string::npos)
        part_sync = at;
      if (line.find("rename") != std::string::npos && line.find(".part\"") != std::string::npos &&
          line.find(std::string("\"") + name + "\"") != std::string::npos)
        rename_at = at;
      const std::size_t f = line.find("fsync(");
      if (rename_at != std::string::npos && at > rename_at && f != std::string::npos &&
          folder_fds.find(" " + line.substr(f + 6, line.find(')', f) - f - 6) + " ") != std::string::npos)
        folder_sync = at;
    }
    EXPECT_NE(rename_at, std::string::npos) << trace;
    EXPECT_LT(part_sync, rename_at) << "the new file synced before the rename\n" << trace;
    EXPECT_NE(folder_sync, std::string::npos) << "the folder synced after the rename\n" << trace;
  }
}

// Dates come from the inputs: a file's own (1940-1969 too, which ProDOS
// holds), none for a file of unknown time, the newest of a folder's files
// for the folder, the newest of all for a new volume; the clock never.
TEST(DiskSink, DatesComeFromTheInputsNeverFromTheClock) {
  Scratch s;
  const std::string target = s.path("dated.po");
  fs::create_directories(s.dir() / "staging");
  place::DiskSink sink(target, place::Disk::IMAGE, {}, s.path("staging"));
  const auto seconds = [](int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day, tm.tm_hour = 12, tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
  };
  fs::create_directories(s.dir() / "DOCS");
  ASSERT_TRUE(put_text(sink, s, target, "DOCS/OLD#040000", "1955\r", seconds(1955, 3, 1), 0).ok());
  ASSERT_TRUE(put_text(sink, s, target, "DOCS/NEWER#040000", "1987\r", seconds(1987, 6, 2), 1).ok());
  ASSERT_TRUE(put_text(sink, s, target, "UNKNOWN#040000", "?\r", place::NO_TIME, 2).ok());
  ASSERT_TRUE(put_text(sink, s, target, "LATEST#040000", "1991\r", seconds(1991, 1, 3), 3).ok());
  ASSERT_TRUE(sink.finish().error.empty());
  const auto image = bytes_of(target);
  const auto v = pd::Volume::open(image, ".po");
  ASSERT_TRUE(v.volume);
  std::map<std::string, pd::Stamp> dates;
  for (const pd::Entry& e : v.volume->entries()) dates[e.path] = e.modified;
  EXPECT_EQ(dates["DOCS/OLD"], pd::stamp_of(seconds(1955, 3, 1)));
  EXPECT_EQ(dates["DOCS/OLD"].date >> 9, 55);
  EXPECT_EQ(dates["DOCS/NEWER"], pd::stamp_of(seconds(1987, 6, 2)));
  EXPECT_EQ(dates["DOCS"], pd::stamp_of(seconds(1987, 6, 2)));
  EXPECT_EQ(dates["UNKNOWN"], pd::Stamp{});
  const unsigned volume_date = image[2 * 512 + 4 + 0x18] | image[2 * 512 + 4 + 0x19] << 8;
  EXPECT_EQ(volume_date, pd::stamp_of(seconds(1991, 1, 3)).date);
}

// An archive's records are dated by their inputs too, 1955 as well (nulib2
// takes a record's dates from its file); what nulib2 dates by the clock (the
// archive's own dates, each record's date of archiving) stays so.
TEST(DiskSink, ArchiveRecordsDatedByTheirInputs) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  Scratch s;
  const std::string target = s.path("dated.shk");
  fs::create_directories(s.dir() / "staging");
  place::DiskSink sink(target, place::Disk::ARCHIVE, {}, s.path("staging"));
  std::tm tm{};
  tm.tm_year = 55, tm.tm_mon = 2, tm.tm_mday = 1, tm.tm_hour = 12, tm.tm_isdst = -1;
  const std::int64_t when = std::mktime(&tm);
  ASSERT_TRUE(put_text(sink, s, target, "OLD#040000", "1955\r", when, 0).ok());
  ASSERT_TRUE(sink.finish().error.empty());
  fs::create_directories(s.dir() / "x");
  ASSERT_TRUE(host::shrinkit::extract(target, s.dir() / "x").error.empty());
  struct stat st{};
  ASSERT_EQ(::stat((s.dir() / "x" / "OLD#040000").c_str(), &st), 0);
  EXPECT_LT(std::abs(static_cast<std::int64_t>(st.st_mtime) - when), 120);
}

// What a person is told about the disk: options a target does not use, the
// Apple II spelling of a volume, a hard-disk image's size, a full disk's
// shortfall, more files than a volume directory holds, kinds not written.
TEST(ConvertOntoDisk, WhatAPersonIsToldAboutTheDisk) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  testkit::write_file(s.dir() / "a.txt", "a\r\n");
  Outcome r = kelvaro(s, "convert -q --volume /WORK -o work.po a.txt");
  ASSERT_EQ(r.code, 0) << r.out;
  auto o = pd::Volume::open(bytes_of(s.dir() / "work.po"), ".po");
  ASSERT_TRUE(o.volume);
  EXPECT_EQ(o.volume->name(), "WORK");
  // --volume and --size mean nothing to an existing image or to an archive.
  r = kelvaro(s, "convert -q --volume OTHER --size 800k -o work.po a.txt");
  EXPECT_NE(r.out.find("work.po exists: --volume and --size name a new image, and were not used"), std::string::npos)
      << r.out;
  if (testkit::have_tool("nulib2")) {
    r = kelvaro(s, "convert -q --size 800k -o a.shk a.txt");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("an archive has no volume name or size"), std::string::npos) << r.out;
  }
  // An image this user may not write: refused before any work, as it is.
  fs::permissions(s.dir() / "work.po", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto read_only = bytes_of(s.dir() / "work.po");
  r = kelvaro(s, "convert --json -o work.po a.txt");
  EXPECT_EQ(r.code, 2) << r.out;
  EXPECT_NE(r.out.find("work.po is read-only for this user: not written"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"input\""), std::string::npos) << "no row: nothing was converted\n" << r.out;
  EXPECT_TRUE(bytes_of(s.dir() / "work.po") == read_only);
  // A 2IMG file marked write-protected: the same.
  ASSERT_EQ(kelvaro(s, "convert -q -o locked.2mg a.txt").code, 0);
  auto locked = bytes_of(s.dir() / "locked.2mg");
  locked[0x13] |= 0x80;
  testkit::write_file(s.dir() / "locked.2mg", locked);
  r = kelvaro(s, "convert --json -o locked.2mg a.txt");
  EXPECT_EQ(r.code, 2) << r.out;
  EXPECT_NE(r.out.find("write-protected"), std::string::npos) << r.out;
  EXPECT_TRUE(bytes_of(s.dir() / "locked.2mg") == locked);
  // A kind kelvaro reads but does not make: refused before any work.
  for (const char* name : {"x.sdk", "X.SDK"}) {
    r = kelvaro(s, std::string("convert -o ") + name + " a.txt");
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("does not write"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(s.dir() / name));
  }
  // A full disk says how much is missing.
  // Found as the file comes (more bytes than the disk), or when the disk is built (272 data blocks,
  // a master and two index blocks, 273 free).
  testkit::write_file(s.dir() / "big#060000", std::string(300 * 512, 'b'));
  testkit::write_file(s.dir() / "near#060000", std::string(272 * 512, 'n'));
  for (const char* file : {"big#060000", "near#060000"}) {
    r = kelvaro(s, std::string("convert --json --size 140k -o full.po ") + file);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(std::string(file == std::string("big#060000") ? "20" : "2") + " blocks short at least"),
              std::string::npos)
        << r.out;
  }
  // 60 files for the volume directory, which holds 51: told before any work, nothing made.
  fs::create_directories(s.dir() / "many");
  std::string args;
  for (int k = 0; k < 60; ++k) {
    testkit::write_file(s.dir() / "many" / ("F" + std::to_string(k) + "#060000"), "x");
    args += " many/F" + std::to_string(k) + "#060000";
  }
  r = kelvaro(s, "convert -q -o many.po" + args);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("volume directory holds 51"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(s.dir() / "many.po"));
}

// A file of two forks, from an image or an archive, goes onto an image or
// into an archive whole: its resource fork too.
TEST(ConvertOntoDisk, ResourceForksGoWithTheirFiles) {
  Scratch s;
  std::vector<std::uint8_t> data(300, 'd'), res(70000);
  for (std::size_t k = 0; k < res.size(); ++k) res[k] = static_cast<std::uint8_t>(k * 7);
  pd::NewFile file{"FORKED", false, 0xC8, 1, data, {}, {}};
  file.resource = std::span<const std::uint8_t>(res);
  file.finder = {18, 1, 'F', 'O', 'N', 'T', 'p', 'k', 'g', ' '};
  pd::WriteOptions w;
  w.volume = "IN";
  testkit::write_file(s.dir() / "in.po", pd::make_image(pd::ImageKind::PRODOS_ORDER, w, std::span(&file, 1)).image);
  const auto forks_of = [](const fs::path& image, const std::string& path) {
    const auto o = pd::Volume::open(bytes_of(image), image.extension().string());
    std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> out;
    EXPECT_TRUE(o.volume);
    if (!o.volume) return out;
    for (const pd::Entry& e : o.volume->entries())
      if (e.path == path) {
        std::string why;
        out.first = o.volume->read(e, why).value_or(std::vector<std::uint8_t>{});
        out.second = o.volume->read_resource(e, why).value_or(std::vector<std::uint8_t>{});
      }
    return out;
  };
  Outcome r = kelvaro(s, "convert --json -o out.po in.po");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(forks_of(s.dir() / "out.po", "IN/FORKED"), std::make_pair(data, res));
  {
    const auto o = pd::Volume::open(bytes_of(s.dir() / "out.po"), ".po");
    ASSERT_TRUE(o.volume);
    for (const pd::Entry& e : o.volume->entries())
      if (e.path == "IN/FORKED") {
        EXPECT_EQ(o.volume->finder_info(e), file.finder) << "its Finder information";
      }
  }
  if (!testkit::have_tool("nulib2")) return;
  r = kelvaro(s, "convert --json -o out.shk in.po");
  ASSERT_EQ(r.code, 0) << r.out;
  std::string listing = output_of({"nulib2", "-v", s.path("out.shk")}).value_or("(nulib2 failed)");
  EXPECT_NE(listing.find("IN:FORKED                   FON+"), std::string::npos) << listing;
  // From that archive into another, both forks kept.
  r = kelvaro(s, "convert --json -o again.shk out.shk");
  ASSERT_EQ(r.code, 0) << r.out;
  listing = output_of({"nulib2", "-v", s.path("again.shk")}).value_or("(nulib2 failed)");
  EXPECT_NE(listing.find("OUT:IN:FORKED               FON+"), std::string::npos) << listing;
  // And back out of the archive onto an image, one file of two forks.
  r = kelvaro(s, "convert --json -o back.po out.shk");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find("resource fork"), std::string::npos) << r.out;
  EXPECT_EQ(forks_of(s.dir() / "back.po", "OUT/IN/FORKED"), std::make_pair(data, res));
}

// A `.bxy` is a ShrinkIt archive in a Binary II wrapper: made so, read by
// nulib2, and added to with its wrapper kept.
TEST(ConvertOntoDisk, ABxyIsAShrinkItArchiveWrappedInBinaryII) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  Scratch s;
  testkit::write_file(s.dir() / "ONE#040000", "one\r");
  testkit::write_file(s.dir() / "TWO#060000", "two");
  for (const char* add : {"ONE#040000", "TWO#060000"}) {
    SCOPED_TRACE(add);
    const Outcome r = kelvaro(s, std::string("convert --json -o Letters.bxy ") + add);
    ASSERT_EQ(r.code, 0) << r.out;
    const auto b = bytes_of(s.dir() / "Letters.bxy");
    ASSERT_GT(b.size(), 128u + 6);
    EXPECT_EQ(b.size() % 128, 0u);
    EXPECT_TRUE(b[0] == 0x0A && b[1] == 0x47 && b[2] == 0x4C && b[18] == 0x02) << "Binary II";
    EXPECT_EQ(b[4], 0xE0);
    EXPECT_EQ(b[5] | b[6] << 8, 0x8002);
    const std::size_t eof = b[20] | b[21] << 8 | b[22] << 16;
    EXPECT_LE(eof, b.size() - 128);
    EXPECT_GT(eof + 128, b.size() - 128);
    EXPECT_EQ(std::string(b.begin() + 24, b.begin() + 24 + b[23]), "LETTERS.SHK");
    EXPECT_TRUE(std::equal(b.begin() + 128, b.begin() + 134, std::begin({0x4E, 0xF5, 0x46, 0xE9, 0x6C, 0xE5})))
        << "NuFX inside";
  }
  const std::string listing = output_of({"nulib2", "-t", s.path("Letters.bxy")}).value_or("(nulib2 failed)");
  EXPECT_EQ(listing, "ONE\nTWO\n");
  fs::create_directories(s.dir() / "x");
  ASSERT_TRUE(host::shrinkit::extract(s.dir() / "Letters.bxy", s.dir() / "x").error.empty());
  expect_same(files_under(s.dir() / "x"), {{"ONE#040000", "one\r"}, {"TWO#060000", "two"}});
}

// The real disk of the samples: HELVETICA's 112,602-byte resource fork.
TEST(ConvertOntoDiskSamples, TheExtendedSampleKeepsItsResourceForks) {
  const auto images = testkit::samples_dir("disk-images");
  if (!images) GTEST_SKIP() << "../shared/samples is absent";
  Scratch s;
  const Outcome r = kelvaro(s, std::vector<std::string>{"convert", "--json", "-o", "ext.po", (*images / "extended.do").string()});
  ASSERT_EQ(r.code, 0) << r.out;
  const auto in = pd::Volume::open(bytes_of(*images / "extended.do"), ".do");
  const auto out = pd::Volume::open(bytes_of(s.dir() / "ext.po"), ".po");
  ASSERT_TRUE(in.volume && out.volume);
  unsigned forked = 0;
  for (const pd::Entry& e : in.volume->entries()) {
    if (e.storage != pd::EXTENDED) continue;
    ++forked;
    const auto it = std::find_if(out.volume->entries().begin(), out.volume->entries().end(),
                                 [&](const pd::Entry& x) { return x.path == "EXTENDED/" + e.path; });
    ASSERT_NE(it, out.volume->entries().end()) << e.path;
    std::string w1, w2;
    EXPECT_EQ(in.volume->read_resource(e, w1), out.volume->read_resource(*it, w2)) << e.path;
    EXPECT_EQ(in.volume->read(e, w1), out.volume->read(*it, w2)) << e.path;
    EXPECT_EQ(in.volume->finder_info(e), out.volume->finder_info(*it)) << e.path;
  }
  EXPECT_EQ(forked, 2u);
  const auto w = volumekit::walk(volumekit::blocks_of(bytes_of(s.dir() / "ext.po"), false), false);
  for (const std::string& p : w.problems) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace kelvaro
