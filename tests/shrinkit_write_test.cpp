// ShrinkIt archives written through nulib2: the records and their types as
// nulib2 lists them, the files taken back out by the host's own extraction,
// and an existing archive replaced only by a complete one.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <map>
#include <set>

#include "host/shrinkit.hpp"
#include "tests/testkit.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
namespace sk = host::shrinkit;

// Every file under `dir`, by its path, with its bytes.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // Only regular files get an entry, so an empty folder goes unseen. fs::relative resolves links:
  // out/link.shk pointing at ../other is listed as "../other", and as "link.shk" once a real file
  // takes its place, so a comparison notices the swap.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = testkit::read_file(e.path());
  return out;
}

// Whatever already lies in `into` would be counted as extracted, so each call needs a folder of
// its own (x1, x2, x3). A failed extraction is recorded, yet the files that did come out are still
// returned for the caller to compare.
std::map<std::string, std::string> extracted(const fs::path& archive, const fs::path& into) {
  fs::create_directories(into);
  const sk::Extraction x = sk::extract(archive, into);
  EXPECT_TRUE(x.error.empty()) << x.error;
  return files_under(into);
}

// Looks at one level and takes folders and links by their own names, unlike files_under, so a
// leftover of any kind shows.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(ShrinkitWriter, ArchivesMadeAndAddedToKeepTypesAndEarlierRecords) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  testkit::Scratch s;
  const fs::path in = s.dir() / "in", out = s.dir() / "out",
                 shk = out / "Letters and notes from the Apple IIe.SHK";  // nulib2 cannot add to it by this name
  fs::create_directories(in / "DOCS");
  fs::create_directories(out);
  testkit::write_file(in / "MY.LETTER#1a80ff", std::string("letter\0\x01\xff", 9));
  testkit::write_file(in / "DOCS" / "NOTE#040000", "a note\r");
  sk::Archived a = sk::write_archive(in, shk, false);
  ASSERT_TRUE(a.error.empty()) << a.error;
  EXPECT_EQ(a.added, (std::vector<std::string>{"DOCS:NOTE", "MY.LETTER"}));
  const testkit::Ran r = testkit::exec({"nulib2", "-v", shk.string()});
  ASSERT_EQ(r.code, 0);
  const std::string& listing = r.out;
  EXPECT_NE(listing.find("MY.LETTER                   AWP  $80FF"), std::string::npos) << listing;
  EXPECT_NE(listing.find("DOCS:NOTE                   TXT  $0000"), std::string::npos) << listing;
  EXPECT_EQ(extracted(shk, s.dir() / "x1"), files_under(in));

  // Added to: a clash is skipped and the record there kept; a new file goes in.
  const auto first = files_under(in);
  testkit::write_file(in / "MY.LETTER#1a80ff", "changed");
  testkit::write_file(in / "LATER#060000", "later");
  a = sk::write_archive(in, shk, false);
  ASSERT_TRUE(a.error.empty()) << a.error;
  EXPECT_EQ(a.skipped, (std::vector<std::string>{"DOCS:NOTE", "MY.LETTER"}));
  EXPECT_EQ(a.added, std::vector<std::string>{"LATER"});
  auto want = first;
  want["LATER#060000"] = "later";
  EXPECT_EQ(extracted(shk, s.dir() / "x2"), want);

  // With overwrite the records are replaced.
  a = sk::write_archive(in, shk, true);
  ASSERT_TRUE(a.error.empty()) << a.error;
  EXPECT_EQ(a.added.size(), 3u);
  EXPECT_EQ(extracted(shk, s.dir() / "x3"), files_under(in));
  EXPECT_EQ(names_in(out), std::set<std::string>{"Letters and notes from the Apple IIe.SHK"});
}

TEST(ShrinkitWriter, ArchivesThatCannotBeWrittenAreLeftAsTheyWere) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  testkit::Scratch s;
  const fs::path in = s.dir() / "in", out = s.dir() / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  testkit::write_file(in / "A#040000", "a");
  struct Case {
    const char* what;
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each makes what
    // stands at `target` before the write.
    void (*make)(const fs::path& target, const fs::path& other);
    const char* error;
    const char* refused = nullptr;  // a file nulib2 will not add
  };
  const Case cases[] = {
      {"not an archive", "junk.shk", [](const fs::path& t, const fs::path&) { testkit::write_file(t, "not NuFX"); },
       "nulib2 cannot read it"},
      {"a link", "link.shk",
       [](const fs::path& t, const fs::path& other) {
         testkit::write_file(other, "target");
         fs::create_symlink(other, t);
       },
       "a link"},
      {"an archive nulib2 fails to add to", "good.shk",
       [](const fs::path& t, const fs::path&) {
         // Two levels up is the scratch folder, so "one" lies outside `out` and stays out of the
         // before and after comparison.
         const fs::path one = t.parent_path().parent_path() / "one";
         fs::create_directories(one);
         testkit::write_file(one / "FIRST#040000", "first");
         // ASSERT_TRUE returns from the lambda only; the case would go on after a failure here.
         ASSERT_TRUE(sk::write_archive(one, t, false).error.empty());
       },
       "nulib2 could not add", "#040000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = out / c.name, other = s.dir() / "other";
    c.make(target, other);
    const auto before = files_under(out);
    // The refused file joins A#040000, which nulib2 can add, so the write fails partway through
    // its list. It is there for this one call and gone before the next case.
    if (c.refused) testkit::write_file(in / c.refused, "nameless");
    const sk::Archived a = sk::write_archive(in, target, true);
    if (c.refused) fs::remove(in / c.refused);
    EXPECT_NE(a.error.find(c.error), std::string::npos) << a.error;
    // Nothing counts as added when the write fails, not even A, which had no fault of its own.
    EXPECT_TRUE(a.added.empty());
    EXPECT_EQ(files_under(out), before);
    std::set<std::string> names = names_in(out);
    // files_under lists a link by its target, so the name itself is checked here.
    EXPECT_EQ(names.count(c.name), 1u);
    for (const std::string& n : names) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
    // For the link case this removes the link and not the file it points at.
    fs::remove(target);
  }
  // Where there is no folder: nothing is made.
  const sk::Archived a = sk::write_archive(in, out / "no" / "such.shk", false);
  EXPECT_NE(a.error.find("cannot be written"), std::string::npos) << a.error;
  EXPECT_FALSE(fs::exists(out / "no"));
}

// More names than one command line holds: nulib2 is given them in batches.
// The stack limit is lowered while it runs, so that the system's bound on a
// command line (a quarter of it, 128K at least) is met by a few thousand
// names rather than by tens of thousands.
TEST(ShrinkitWriter, ManyFilesAreAddedInBatches) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  testkit::Scratch s;
  const fs::path in = s.dir() / "in", shk = s.dir() / "many.shk";
  constexpr int FILES = 3000;
  std::size_t bytes = 0;
  for (int k = 0; k < FILES; ++k) {
    const std::string rel = "FOLDER.NUMBER." + std::to_string(k % 7) + "/SUBFOLDER.NO." + std::to_string(k % 3) +
                            "/FILE.NUMBER." + std::to_string(k) + "#040000";
    fs::create_directories((in / rel).parent_path());
    testkit::write_file(in / rel, "x");
    bytes += rel.size() + 1;
  }
  ASSERT_GT(bytes, 128u * 1024) << "more than one command line holds";
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_STACK, &old), 0);
  rlimit low = old;
  low.rlim_cur = 512 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_STACK, &low), 0);
  const sk::Archived a = sk::write_archive(in, shk, false);
  ::setrlimit(RLIMIT_STACK, &old);
  ASSERT_TRUE(a.error.empty()) << a.error;
  EXPECT_EQ(a.added.size(), static_cast<std::size_t>(FILES));
  const testkit::Ran listed = testkit::exec({{"nulib2", "-t", shk.string()}, {}, {}, {}, testkit::Command::Err::DISCARD});
  ASSERT_EQ(listed.code, 0);
  const std::string& listing = listed.out;
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), FILES);
}

}  // namespace
}  // namespace kelvaro
