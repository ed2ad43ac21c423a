// kelvaro convert -o IMAGE, run as a person runs it: DOS files and folders
// onto new images of every kind and archives, held against the same
// conversion into a folder; the image converted back towards DOS against the
// direct conversion; existing images added to, refused when damaged or full;
// an interrupt that leaves the image as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "host/disk_sink.hpp"
#include "host/prodos.hpp"
#include "host/prodos_write.hpp"
#include "tests/testkit.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
namespace pd = host::prodos;
using testkit::Scratch;

struct Outcome {
  int code;
  std::string out;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Outcome kelvaro(const Scratch& s, const std::string& args) {
  Outcome r;
  r.code = testkit::shell("cd " + quote(s.dir().string()) + " && " + quote((testkit::bin_dir() / "kelvaro").string()) +
                              " " + args + " 2>&1",
                          &r.out);
  return r;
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
  const auto o = pd::Volume::open(bytes_of(image), image.extension().string());
  EXPECT_TRUE(o.volume) << o.why;
  if (!o.volume) return out;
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
    const Outcome r = kelvaro(s, std::string("convert -o ") + quote(name) + " in");
    ASSERT_EQ(r.code, 0) << r.out;
    expect_same(files_on(s.dir() / name), want);
    const auto o = pd::Volume::open(bytes_of(s.dir() / name), fs::path(name).extension().string());
    ASSERT_TRUE(o.volume);
    EXPECT_EQ(o.volume->total_blocks(), 280u);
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
  ASSERT_EQ(testkit::shell("cd " + quote(s.path("x")) + " && nulib2 -xe ../new.shk >/dev/null"), 0);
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
  std::string out;
  const int code = testkit::shell("cd " + quote(s.dir().string()) + " && { TMPDIR=" + quote(s.path("tmp")) + " " +
                                      quote((testkit::bin_dir() / "kelvaro").string()) +
                                      " convert -j 1 --json --log logs -o disk.hdv in > report.txt & p=$!;" +
                                      // Once a conversion has ended: its log is there.
                                      " for i in $(seq 1 1000); do [ -d logs ] && break; sleep 0.01;" +
                                      " done; sleep 0.1; kill -INT $p; wait $p; echo $?; rm -r logs; }",
                                  &out);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(out, "130\n");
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
  ASSERT_TRUE(sink.put(s.path("second"), {image, image + "/dir two/A#040000", -1, 1}, false).ok());
  ASSERT_TRUE(sink.put(s.path("first"), {image, image + "/Dir.Two/a#040000", -1, 0}, false).ok());
  const auto f = sink.finish();
  ASSERT_TRUE(f.error.empty()) << f.error;
  expect_same(files_on(image), {{"DIR.TWO/A#040000", "planned first"}, {"DIR.TWO.2/A#040000", "planned second"}});
}

}  // namespace
}  // namespace kelvaro
