// kelvaro convert, list and detect, run as a person runs them: a folder of
// mixed files, the report and its JSON lines, exit codes, no overwriting,
// damaged images and archive names that would escape, and the outputs of
// an image against the single converter run on the file taken out of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "tests/dbdump.hpp"
#include "tests/diskkit.hpp"
#include "tests/testkit.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using testkit::Scratch;

// The two streams are kept apart so that a test can require one to be empty while the other holds
// the report.
struct Outcome {
  int code;
  std::string out, err;
};

Outcome kelvaro(const Scratch& s, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{(testkit::bin_dir() / "kelvaro").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const testkit::Ran r = testkit::exec({argv, s.dir(), env, {}, testkit::Command::Err::CAPTURE});
  return {r.code, r.out, r.err};
}
Outcome kelvaro(const Scratch& s, const char* args, const std::vector<std::string>& env = {}) {
  return kelvaro(s, testkit::args_of(args), env);
}

// The converters are separate programs, so a test that needs one of them asks here first and skips
// or drops its case if it is absent.
bool built(const char* program) { return testkit::file_exists(testkit::bin_dir() / program); }

// The JSON line of one input, as a map of its fields ("null" for a field
// without a value).
std::map<std::string, std::string> json_row(const std::string& out, const std::string& input) {
  // An input that is not in the report gives an empty map. A caller's row["status"] is then an
  // empty string and its comparison fails with a message instead of a crash.
  std::map<std::string, std::string> row;
  // The closing quote is part of the search, so a name does not match a longer one that starts
  // with it. The input must be given as the JSON spells it, escapes included.
  std::size_t at = out.find("{\"input\":\"" + input + "\"");
  if (at == std::string::npos) return row;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  // k finds the opening quote of a key and v the first character of its value, two past the key's
  // closing quote. For "kind":"dos-text" k is 0, end_key 5, v 7 and end 16, which leaves the eight
  // characters from 8 on. This holds only for values that are strings or null, with no space after
  // the colon.
  for (std::size_t k = 0; (k = line.find('"', k)) != std::string::npos;) {
    const std::size_t end_key = line.find('"', k + 1);
    const std::string key = line.substr(k + 1, end_key - k - 1);
    std::size_t v = end_key + 2, end = v + 1;
    if (line.compare(v, 4, "null") == 0) {  // a field without a value
      row[key] = "null";
      k = v + 4;
      continue;
    }
    while (end < line.size() && !(line[end] == '"' && line[end - 1] != '\\')) ++end;
    // Escapes are kept as written; a quote inside a value still has its backslash.
    row[key] = line.substr(v + 1, end - v - 1);
    k = end + 1;
  }
  return row;
}

void make_mixed_folder(const Scratch& s) {
  fs::create_directories(s.dir() / "in/sub");
  testkit::write_file(s.dir() / "in/my letter.txt", "Dear Ann,\r\nThanks.\r\n");
  testkit::write_file(s.dir() / "in/NOTE#040000", "An Apple note\rtwo lines\r");
  testkit::write_file(s.dir() / "in/sub/plain", "lines\nend here\n");
  testkit::write_file(s.dir() / "in/sub/tool.bin", std::string("\x7F"
                                                               "ELF\x02\x01\x01\x00\x00\x00\x01\x02\x03",
                                                               14));
  // A WordPerfect 5 file that is no document (file type 1, a macro).
  testkit::write_file(s.dir() / "in/sub/new.wp", std::string("\xFFWPC\x10\x00\x00\x00\x01\x01", 10));
  testkit::write_file(s.dir() / "in/empty.txt", "");
}

TEST(Convert, FolderOfMixedFilesReportAndJson) {
  Scratch s;
  make_mixed_folder(s);
  const Outcome r = kelvaro(s, "convert --json -o out in");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "") << "no progress line when standard error is not a terminal";
  struct Want {
    const char* input;
    const char* status;
    const char* kind;
    const char* output;
    const char* message;  // a part of it
  };
  const Want wants[] = {
      {"in/my letter.txt", "converted", "dos-text", "out/MY.LETTER#040000", ""},
      {"in/NOTE#040000", "converted", "apple-text", "out/NOTE.txt", ""},
      {"in/sub/plain", "converted", "dos-text", "out/sub/PLAIN#040000", ""},
      {"in/sub/tool.bin", "skipped", "null", "null", "binary data"},
      {"in/sub/new.wp", "skipped", "null", "null", "WordPerfect file that is not a document"},
      {"in/empty.txt", "skipped", "null", "null", "empty file"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.input);
    auto row = json_row(r.out, w.input);
    EXPECT_EQ(row["status"], w.status) << r.out;
    EXPECT_EQ(row["kind"], w.kind);
    EXPECT_EQ(row["output"], w.output);
    EXPECT_NE(row["message"].find(w.message), std::string::npos) << row["message"];
    if (std::string(w.status) == "converted") {
      EXPECT_TRUE(testkit::file_exists(s.dir() / w.output));
    }
  }
  EXPECT_NE(r.out.find("{\"totals\":{\"files\":6,\"converted\":3,\"failed\":0,\"skipped\":3}}"),
            std::string::npos)
      << r.out;
  // The Apple note's CRs became CR LFs; the DOS letter's CR LFs became CRs.
  EXPECT_EQ(testkit::read_file(s.dir() / "out/NOTE.txt"), "An Apple note\r\ntwo lines\r\n");
  EXPECT_EQ(testkit::read_file(s.dir() / "out/MY.LETTER#040000"), "Dear Ann,\rThanks.\r");
  // Nothing was left beside the inputs.
  EXPECT_FALSE(testkit::file_exists(s.dir() / "in/NOTE.txt"));
}

TEST(Convert, TableSummaryQuietAndBesideTheInput) {
  Scratch s;
  testkit::write_file(s.dir() / "a.txt", "one\r\n");
  testkit::write_file(s.dir() / "b#040000", "two\r");
  testkit::write_file(s.dir() / "junk", std::string("\x01\x02\x03\x04\x05", 5));
  Outcome r = kelvaro(s, "convert a.txt b#040000 junk");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("input"), std::string::npos);
  EXPECT_NE(r.out.find("3 files: 2 converted, 0 failed, 1 skipped"), std::string::npos) << r.out;
  EXPECT_TRUE(testkit::file_exists(s.dir() / "A#040000"));
  EXPECT_TRUE(testkit::file_exists(s.dir() / "b.txt"));
  // The first run left A#040000 and b.txt in place, so without --overwrite this one would skip
  // both files and not convert them.
  r = kelvaro(s, "convert -q --overwrite a.txt b#040000");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "") << "-q shows failures only";
}

// An interrupt starts no more conversions, reports the rest and removes the
// private folder before the signal ends the host.
TEST(Convert, InterruptCleansUp) {
  Scratch s;
  fs::create_directories(s.dir() / "in");
  fs::create_directories(s.dir() / "tmp");
  for (int k = 0; k < 1500; ++k)
    testkit::write_file(s.dir() / "in" / ("N" + std::to_string(k) + "#040000"), "x\r");
  const std::string k = (testkit::bin_dir() / "kelvaro").string();
  testkit::Child run({{k, "convert", "-j", "1", "--json", "-o", "out", "in"},
                      s.dir(),
                      {"TMPDIR=" + s.path("tmp")},
                      {},
                      testkit::Command::Err::SHOW,
                      s.dir() / "report.txt"});
  usleep(300000);
  run.signal(SIGINT);
  EXPECT_EQ(run.wait().code, 130);
  EXPECT_TRUE(fs::is_empty(s.dir() / "tmp"));
  EXPECT_NE(testkit::read_file(s.dir() / "report.txt").find("\"message\":\"interrupted\""),
            std::string::npos);
}

// On a terminal the progress line is drawn over itself on standard error and
// cleared before the summary.
TEST(Convert, ProgressLineOnATerminal) {
  if (!testkit::have_tool("script")) GTEST_SKIP() << "script (util-linux) is absent";
  Scratch s;
  testkit::write_file(s.dir() / "A#040000", "a\r");
  testkit::write_file(s.dir() / "B#040000", "b\r");
  const std::string k = (testkit::bin_dir() / "kelvaro").string();
  testkit::Command c{{k, "convert", "-j", "1", "A#040000", "B#040000"}, s.dir()};
  c.terminal = true;
  const testkit::Ran r = testkit::exec(c);
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string& out = r.out;
  EXPECT_NE(out.find("\r\033[K1/2 A#040000\r\033[K2/2 B#040000\r\033[Kinput"), std::string::npos) << out;
}

// A name that is not UTF-8 still gives valid JSON; an input given twice is
// converted once.
TEST(Convert, JsonOfOddNamesAndInputsGivenTwice) {
  Scratch s;
  testkit::write_file(s.dir() / "caf\xE9 \"1\"#040000", "x\r");
  const Outcome r = kelvaro(s, {"convert", "--json", "caf\xE9 \"1\"#040000", "./caf\xE9 \"1\"#040000"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("{\"input\":\"caf\\u00e9 \\\"1\\\"#040000\",\"kind\":\"apple-text\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"status\":\"skipped\",\"message\":\"given twice\""), std::string::npos) << r.out;
}

// kelvaro starts converters from its own folder: alone there it finds the
// kind and reports the converter as not built.
TEST(Convert, ConverterNotBuiltIsReported) {
  Scratch s;
  fs::create_directory(s.dir() / "bin");
  fs::copy_file(testkit::bin_dir() / "kelvaro", s.dir() / "bin/kelvaro");
  testkit::write_file(s.dir() / "NOTE#040000", "text\r");
  const testkit::Ran r = testkit::exec({{"bin/kelvaro", "convert", "NOTE#040000"}, s.dir()});
  const std::string& out = r.out;
  EXPECT_EQ(r.code, 0) << out;
  EXPECT_NE(out.find("apple-text  textout    NOTE.txt  skipped: textout not built"), std::string::npos) << out;
  EXPECT_FALSE(testkit::file_exists(s.dir() / "NOTE.txt"));
}

TEST(Convert, NeverOverwritesWithoutTheOption) {
  Scratch s;
  testkit::write_file(s.dir() / "NOTE#040000", "new text\r");
  testkit::write_file(s.dir() / "NOTE.txt", "keep me");
  // The # needs no quotes here: a shell starts a comment only at a # that begins a word.
  Outcome r = kelvaro(s, "convert --json NOTE#040000");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(json_row(r.out, "NOTE#040000")["status"], "skipped");
  EXPECT_NE(json_row(r.out, "NOTE#040000")["message"].find("--overwrite"), std::string::npos);
  // The old text differs from what the conversion would write, so a lost file cannot pass
  // unnoticed.
  EXPECT_EQ(testkit::read_file(s.dir() / "NOTE.txt"), "keep me");
  r = kelvaro(s, "convert --json --overwrite NOTE#040000");
  EXPECT_EQ(json_row(r.out, "NOTE#040000")["status"], "converted");
  EXPECT_EQ(testkit::read_file(s.dir() / "NOTE.txt"), "new text\r\n");
}

TEST(Convert, FailedConversionKeepsTheConvertersMessagesAndExitsOne) {
  if (!built("sheetout")) GTEST_SKIP() << "sheetout is not built";
  Scratch s;
  testkit::write_file(s.dir() / "BAD#1b0000", std::string(40, 'x'));
  testkit::write_file(s.dir() / "ok.txt", "fine\r\n");
  // One failed input is enough for exit code 1, whatever becomes of the other. The option may
  // stand after the inputs.
  const Outcome r = kelvaro(s, "convert --json BAD#1b0000 ok.txt --as appleworks-ss");
  EXPECT_EQ(r.code, 1) << r.out;
  auto row = json_row(r.out, "BAD#1b0000");
  EXPECT_EQ(row["status"], "failed");
  EXPECT_EQ(row["converter"], "sheetout");
  EXPECT_NE(row["message"].find("Conversion terminated (unsuccessful)."), std::string::npos)
      << row["message"];
  EXPECT_FALSE(testkit::file_exists(s.dir() / "BAD.wk1")) << "a failed output is not put in place";
}

TEST(Convert, UsageErrorsExitTwo) {
  Scratch s;
  // No file named x exists. A missing input ends with 1, as the log test below shows, so a 2
  // proves that the arguments were refused before any input was looked at.
  for (const char* args : {"convert", "convert -j 0 x", "convert --as nothing x", "convert --to pdf x",
                           "convert --bogus x", "convert -o", "list", "detect --json x"}) {
    EXPECT_EQ(kelvaro(s, args).code, 2) << args;
  }
  EXPECT_EQ(kelvaro(s, "convert --help").code, 0);
  const Outcome help = kelvaro(s, "--help");
  for (const char* sub : {"kelvaro convert", "kelvaro list", "kelvaro detect"})
    EXPECT_NE(help.out.find(sub), std::string::npos) << sub;
}

TEST(Convert, LogsKeptUnderTheLogFolderAndMissingInputsFail) {
  Scratch s;
  testkit::write_file(s.dir() / "NOTE#040000", "text\r");
  const Outcome r = kelvaro(s, "convert -o out --log logs NOTE#040000 missing.txt");
  EXPECT_EQ(r.code, 1) << "a missing input is a failure";
  EXPECT_NE(r.out.find("no such file or folder"), std::string::npos) << r.out;
  // The log takes the name of the output, not of the input: NOTE#040000 gives NOTE.txt and so
  // NOTE.txt.log. Its presence also shows that the missing input did not keep the other from being
  // converted.
  const std::string log = testkit::read_file(s.dir() / "logs/NOTE.txt.log");
  EXPECT_NE(log.find("Diagnostics for conversion of Apple text file to DOS ASCII text file"),
            std::string::npos)
      << log;
}

// The outputs of a disk image are those of the single converter run on the
// file taken out of it; the image's files go under a folder of its name.
TEST(ConvertImages, SameBytesAsTheSingleConverter) {
  const auto images = testkit::samples_dir("disk-images");
  const auto text = testkit::samples_dir("apple-text");
  const auto ss = testkit::samples_dir("appleworks-ss");
  if (!images || !text || !ss) GTEST_SKIP() << "../shared/samples is absent";
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  Scratch s;
  const Outcome r = kelvaro(s, {"convert", "--json", "-o", "out", (*images / "dos.master17.po").string(),
                                  (*images / "test-files.sdk").string()});
  EXPECT_EQ(r.code, 0) << r.out;
  struct Pair {
    fs::path sample;
    const char* program;
    const char* output;
  };
  std::vector<Pair> pairs{{*text / "DOS.MASTER.DOC#040000", "textout", "out/dos.master17/DOS.MASTER.DOC.txt"},
                          {*text / "SAMPLE.TEXT#040000", "textout", "out/test-files/DOCS/SAMPLE.TEXT.txt"}};
  if (built("sheetout"))
    pairs.push_back({*ss / "MATH.QUIZ#1b807b", "sheetout", "out/test-files/DOCS/Math Quiz.wk1"});
  const auto wp = testkit::samples_dir("appleworks-wp");
  if (wp && built("wordsout"))
    pairs.push_back({*wp / "APPLEWORKS.TEST#1aee7b", "wordsout", "out/test-files/DOCS/AppleWorks Test.wpd"});
  const auto db = testkit::samples_dir("appleworks-db");
  if (db && built("baseout"))
    pairs.push_back({*db / "PRESIDENTS#19c07f", "baseout", "out/test-files/DOCS/Presidents.dbf"});
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.output);
    const Outcome single =
        kelvaro(s, {p.program, p.sample.string(), "single.out"});
    ASSERT_EQ(single.code, 0) << single.out;
    EXPECT_EQ(testkit::read_file(s.dir() / p.output), testkit::read_file(s.dir() / "single.out"));
    fs::remove(s.dir() / "single.out");
  }
  // Word-processor and data-base files are found and named from their case
  // flags whether or not their converters are built yet.
  const std::string wp_out = json_row(
      r.out, (*images / "test-files.sdk").string() + "/NEW.DISK#000640i/DOCS/APPLEWORKS.TEST")["output"];
  EXPECT_EQ(wp_out, "out/test-files/DOCS/AppleWorks Test.wpd");
  auto presidents =
      json_row(r.out, (*images / "test-files.sdk").string() + "/NEW.DISK#000640i/DOCS/PRESIDENTS");
  EXPECT_EQ(presidents["kind"], "appleworks-db");
  EXPECT_EQ(presidents["output"], "out/test-files/DOCS/Presidents.dbf");
  if (!built("baseout")) {
    EXPECT_EQ(presidents["status"], "skipped");
    EXPECT_EQ(presidents["message"], "baseout not built");
  } else {
    EXPECT_EQ(presidents["status"], "converted");
  }
}

// Many conversions at once: every one is done and reported once.
TEST(Convert, ParallelRunsConvertEveryFile) {
  Scratch s;
  // The count is written out again in the totals expected below, so the two must change together.
  constexpr int FILES = 120;
  fs::create_directory(s.dir() / "in");
  for (int k = 0; k < FILES; ++k)
    testkit::write_file(s.dir() / "in" / ("N" + std::to_string(k) + "#040000"),
                        "note " + std::to_string(k) + "\r");
  // Each note holds its own number, so outputs swapped between jobs would be seen as well as lost
  // ones.
  const Outcome r = kelvaro(s, "convert -j 16 --json -o out in");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\"converted\":120,\"failed\":0"), std::string::npos) << r.out;
  for (int k = 0; k < FILES; ++k)
    EXPECT_EQ(testkit::read_file(s.dir() / "out" / ("N" + std::to_string(k) + ".txt")),
              "note " + std::to_string(k) + "\r\n");
}

// An image with one good file, one whose block lies beyond the volume, one
// with an odd name and a directory loop: the good file converts, each of the
// others gets its message, the run exits 1 for the unreadable file.
TEST(ConvertImages, DamagedImageConvertsTheRest) {
  Scratch s;
  diskkit::Disk d;
  d.seedling(2, 1, "GOOD", 0x04, "good text\r");
  // 1500 bytes fill three blocks of 512, so the file needs an index block, and there is a second
  // data block to spoil.
  d.sapling(2, 2, "BROKEN", 0x04, std::string(1500, 'b'));
  // Byte 0x11 of a ProDOS directory entry is the low byte of its key block, for a sapling the
  // index block. One byte is enough only while that block's number is below 256. Pointer 1 is the
  // second data block.
  d.pointer(d.entry(2, 2)[0x11], 1, 5000);
  d.seedling(2, 3, "ODD", 0x04, "x\r");
  // Byte 0 holds the storage type and name length, so byte 1 is the first letter. The slash cannot
  // stand in a name, and the report shows ?DD.
  d.entry(2, 3)[1] = '/';
  const std::uint16_t sub = d.subdir(2, 4, "LOOP");
  // Bytes 2 and 3 of a directory block point to the next block of the directory; here the block
  // follows itself.
  diskkit::Disk::put16(d.block(sub) + 2, sub);
  testkit::write_file(s.dir() / "disk.po", std::span<const std::uint8_t>(d.bytes));
  const Outcome r = kelvaro(s, "convert --json -o out disk.po");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(json_row(r.out, "disk.po/GOOD")["status"], "converted") << r.out;
  EXPECT_EQ(testkit::read_file(s.dir() / "out/disk/GOOD.txt"), "good text\r\n");
  EXPECT_EQ(json_row(r.out, "disk.po/BROKEN")["status"], "failed");
  EXPECT_NE(json_row(r.out, "disk.po/BROKEN")["message"].find("block 5000 beyond the volume"),
            std::string::npos);
  EXPECT_EQ(json_row(r.out, "disk.po/?DD")["status"], "failed") << r.out;
  EXPECT_NE(json_row(r.out, "disk.po/LOOP")["message"].find("directory loop"), std::string::npos) << r.out;
  // Listing also exits 1 for the damage, but still shows the entry.
  const Outcome l = kelvaro(s, "list disk.po");
  EXPECT_EQ(l.code, 1);
  EXPECT_NE(l.out.find("BROKEN"), std::string::npos);
  EXPECT_NE(l.out.find("damaged: data block 5000 beyond the volume"), std::string::npos) << l.out;
}

TEST(ConvertImages, Dos33DiskAndUnreadableImages) {
  Scratch s;
  // 35 tracks of 16 sectors of 256 bytes make 143360.
  std::vector<std::uint8_t> dos(143360, 0);
  std::uint8_t* vtoc = dos.data() + 17 * 4096;
  // The table of contents starts track 17, at 17 times 4096. These bytes give the catalog's track
  // and sector, the DOS release, 122 pairs in a track and sector list, and the 35 tracks and 16
  // sectors of the disk.
  vtoc[1] = 17, vtoc[2] = 15, vtoc[3] = 3, vtoc[0x27] = 122, vtoc[0x34] = 35, vtoc[0x35] = 16;
  testkit::write_file(s.dir() / "dos33.dsk", std::span<const std::uint8_t>(dos));
  testkit::write_file(s.dir() / "junk.po", std::string(1024, 'j'));
  const Outcome r = kelvaro(s, "convert --json dos33.dsk");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(json_row(r.out, "dos33.dsk")["message"], "DOS 3.3 disk without a ProDOS volume");
  // A disk of a known foreign kind ends with 0, but an image in which no volume can be found is a
  // failure.
  EXPECT_EQ(kelvaro(s, "convert junk.po").code, 1);
}

// A ShrinkIt archive whose record would be written outside the folder.
TEST(ConvertArchives, EscapingRecordNamesAreNeverWritten) {
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  Scratch s;
  fs::create_directories(s.dir() / "deep/er");
  testkit::write_file(s.dir() / "evil.txt", "escape\r\n");
  testkit::write_file(s.dir() / "fine.txt", "stay\r\n");
  ASSERT_EQ(
      testkit::exec({{"nulib2", "-a", "ok.shk", "evil.txt", "fine.txt"}, s.dir()}).code, 0);
  std::string arc = testkit::read_file(s.dir() / "ok.shk");
  const std::size_t at = arc.find("evil.txt");
  ASSERT_NE(at, std::string::npos);
  // ':' is the record's separator: nulib2 would write this two folders up,
  // out of its private folder and into TMPDIR.
  arc.replace(at, 8, "..:..:ee");
  testkit::write_file(s.dir() / "deep/er/bad.shk", arc);
  fs::remove(s.dir() / "evil.txt");
  fs::create_directory(s.dir() / "tmp");
  const Outcome r = kelvaro(s, "convert --json -o out deep/er/bad.shk", {"TMPDIR=" + s.path("tmp")});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(json_row(r.out, "deep/er/bad.shk/..:..:ee")["status"], "skipped") << r.out;
  EXPECT_EQ(json_row(r.out, "deep/er/bad.shk/fine.txt#000000")["status"], "converted") << r.out;
  for (const auto& e : fs::recursive_directory_iterator(s.dir()))
    EXPECT_NE(e.path().filename().string().substr(0, 2), "ee") << e.path();
  EXPECT_TRUE(fs::is_empty(s.dir() / "tmp")) << "the private folder is removed";
  EXPECT_TRUE(testkit::file_exists(s.dir() / "out/bad/FINE#040000"));
}

TEST(ConvertArchives, WithoutNulib2SaysWhatToInstall) {
  Scratch s;
  testkit::write_file(s.dir() / "a.shk", "NuFile");
  const Outcome r = kelvaro(s, "convert a.shk", {"PATH=/nonexistent"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("install the Debian package nulib2"), std::string::npos) << r.out;
}

TEST(ConvertArchives, Nulib2ThatHangsIsStoppedAndTheRestConverts) {
  if (!built("textout")) GTEST_SKIP() << "textout is not built";
  Scratch s;
  fs::create_directories(s.dir() / "fake");
  testkit::write_file(s.dir() / "fake/nulib2", "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(s.dir() / "fake/nulib2", fs::perms::owner_all);
  testkit::write_file(s.dir() / "a.shk", "NuFile");
  testkit::write_file(s.dir() / "NOTE#040000", "A note.\r");
  const auto start = std::chrono::steady_clock::now();
  const Outcome r = kelvaro(s, "convert --json a.shk NOTE#040000", {"PATH=fake:/usr/bin:/bin", "KELVARO_NULIB2_SECONDS=1"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(20)) << "the hanging nulib2 was not stopped";
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(json_row(r.out, "a.shk")["status"], "failed") << r.out;
  EXPECT_NE(r.out.find("no answer within 1 s"), std::string::npos) << r.out;
  EXPECT_EQ(json_row(r.out, "NOTE#040000")["status"], "converted") << r.out;
}

// The catalog of an archive against nulib2's own listing.
TEST(ConvertArchives, ListShowsEveryRecordNulib2Lists) {
  const auto images = testkit::samples_dir("disk-images");
  if (!images) GTEST_SKIP() << "../shared/samples is absent";
  if (!testkit::have_tool("nulib2")) GTEST_SKIP() << "nulib2 is not installed";
  Scratch s;
  const std::string arc = (*images / "W6BBS.SHK").string();
  const testkit::Ran listing = testkit::exec({"nulib2", "-t", arc});
  ASSERT_EQ(listing.code, 0);
  const std::string& names = listing.out;
  const Outcome r = kelvaro(s, {"list", arc});
  EXPECT_EQ(r.code, 0) << r.out;
  std::size_t records = 0;
  for (std::size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string name = names.substr(at, end - at);
    if (name.empty()) continue;
    ++records;
    // By the record's name: the type goes in its own columns, not in the name.
    EXPECT_NE(r.out.find("  " + name + " "), std::string::npos) << name;
  }
  EXPECT_EQ(records, 86u);
  EXPECT_EQ(r.out.find("#1a"), std::string::npos) << r.out;
  const std::size_t chart = r.out.find("WARP6.INFO/DOCS/ERROR.CHART ");
  ASSERT_NE(chart, std::string::npos) << r.out;
  const std::string line = r.out.substr(chart, r.out.find('\n', chart) - chart);
  EXPECT_NE(line.find("AWP $1A  $E07D"), std::string::npos) << line;
  EXPECT_NE(line.find("appleworks-wp"), std::string::npos) << line;
  EXPECT_NE(line.find("\"Error Chart\""), std::string::npos) << line;
  // A disk record's files under the record's name.
  const Outcome sdk = kelvaro(s, std::vector<std::string>{"list", (*images / "test-files.sdk").string()});
  EXPECT_NE(sdk.out.find("  NEW.DISK/GRAPHICS/ "), std::string::npos) << sdk.out;
  EXPECT_EQ(sdk.out.find("  NEW.DISK#"), std::string::npos) << sdk.out;
  // Its heading too names the record as nulib2 does, not by the host's suffix.
  EXPECT_NE(sdk.out.find("test-files.sdk/NEW.DISK: ProDOS volume /SAMPLES"), std::string::npos) << sdk.out;
  EXPECT_EQ(sdk.out.find("#000640i"), std::string::npos) << sdk.out;
  const auto wp = testkit::samples_dir("appleworks-wp");
  if (!wp) return;
  const Outcome d = kelvaro(s, {"detect", (*wp / "WARP6.ERROR.CHART#1ae07d").string()});
  EXPECT_NE(d.out.find("appleworks-wp, wordsout -> WARP6.ERROR.CHART.wpd"), std::string::npos) << d.out;
}

// What a converter says of a result it made goes into the report's table:
// a dBase date of 2016 keeps two digits of its year in AppleWorks.
// A TMPDIR that cannot take the private folder is named in the report,
// with why, in each place that needs one.
TEST(Convert, ATemporaryFolderThatCannotBeMadeIsNamed) {
  if (!built("textin")) GTEST_SKIP() << "textin not built";
  Scratch s;
  testkit::write_file(s.dir() / "a.txt", "a\r\n");
  const std::string missing = s.path("no such folder");
  const std::string why = "cannot make a temporary folder in " + missing + " (TMPDIR): No such file or directory";
  for (const char* args : {"convert -o out a.txt", "convert -o out.po a.txt"}) {
    SCOPED_TRACE(args);
    const Outcome r = kelvaro(s, args, {"TMPDIR=" + missing});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE((r.out + r.err).find(why), std::string::npos) << r.out << r.err;
  }
}

TEST(Convert, TheConvertersWordStandsBesideTheResult) {
  if (!built("basein")) GTEST_SKIP() << "basein not built";
  Scratch s;
  std::string dbf(32, '\0');
  dbf[0] = 3, dbf[1] = 89, dbf[2] = 1, dbf[3] = 4, dbf[4] = 1, dbf[8] = 65, dbf[10] = 9;
  std::string field(32, '\0');
  field.replace(0, 4, "WHEN");
  field[11] = 'D', field[16] = 8;
  fs::create_directories(s.dir() / "in");
  testkit::write_file(s.dir() / "in/dates.dbf", dbf + field + "\x0D 20160102\x1A");
  const Outcome r = kelvaro(s, "convert -o out in");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  converted: Dates outside 1900-1999, kept with two year digits: 1.\n"), std::string::npos)
      << r.out;
}

// --century goes to baseout as its /C option: an AppleWorks date of 16 is
// written 2016; without it 1916, and --century takes two digits only.
TEST(Convert, CenturyOfTwoDigitYearsGoesToBaseout) {
  if (!built("baseout")) GTEST_SKIP() << "baseout not built";
  Scratch s;
  fs::create_directories(s.dir() / "in");
  testkit::write_file(s.dir() / "in/DATES#190000",
                      testkit::db_file({"When"}, {testkit::rec(testkit::date_entry("16A02"))}));
  const auto year_written = [&](const std::string& options, const std::string& out) {
    const Outcome r = kelvaro(s, testkit::args_of("convert " + options + " -o " + out + " in"));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (const auto& e : fs::directory_iterator(s.dir() / out)) {
      const std::string f = testkit::read_file(e.path());
      if (f.size() > 8) return f.substr(f.size() - 8, 4);
    }
    return std::string("(no output)");
  };
  EXPECT_EQ(year_written("--century 20", "out20"), "2016");
  EXPECT_EQ(year_written("--century=21", "out21"), "2116");
  EXPECT_EQ(year_written("", "out19"), "1916");
  for (const std::string bad : {"2", "200", "2x"}) {
    const Outcome r = kelvaro(s, {"convert", "--century", bad, "-o", "outbad", "in"});
    EXPECT_EQ(r.code, 2) << bad;
    EXPECT_EQ(r.err, "kelvaro: --century takes two digits, as 20\n") << bad;
  }
}

}  // namespace
}  // namespace kelvaro
