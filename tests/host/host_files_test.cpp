// Host files confined to the application folder, the profile file, window positions and the debug log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/debug_log.h"
#include "host/form.h"
#include "host/host_files.h"
#include "host/profile_file.h"
#include "kernel/clock.h"
#include "testing/files.h"

namespace fs = std::filesystem;

namespace {

// Exercises file access that is resolved under one opened folder, using a real temporary
// directory. The fixture opens THostFiles on a "data" folder and plants a file beside it, so an
// operation that slipped out of the folder would show as changed bytes. Results are mostly checked
// on the disk itself, past the layer under test, and Spit likewise plants content without going
// through it. The piece writer, profile file and debug log work on the same opened THostFiles, and
// window positions are stored through the profile file.
void Spit(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char tmpl[] = "/tmp/orvo-files-XXXXXX";
    base_ = mkdtemp(tmpl);
    // The folder is named but not created here, since Open is expected to make it.
    data_ = base_ / "data";
    std::string error;
    ASSERT_TRUE(files_.Open(data_.string(), error)) << error;
    Spit(base_ / "outside.txt", "secret");
  }
  void TearDown() override {
    files_.Close();
    fs::remove_all(base_);
  }
  fs::path base_, data_;
  THostFiles files_;
};

TEST_F(HostFilesTest, OpenMakesFolderAndParam) {
  EXPECT_TRUE(fs::is_directory(data_ / "param"));
  // The path is compared in its canonical form, with links resolved. The closing slash matters to
  // callers, who append names directly, as the next check does with "param/".
  EXPECT_EQ(files_.AppDir(), fs::canonical(data_).string() + "/");
  EXPECT_EQ(files_.ParamDir(), files_.AppDir() + "param/");
  EXPECT_TRUE(files_.DirectoryExists(files_.AppDir()));
  EXPECT_TRUE(files_.DirectoryExists("param\\"));
  EXPECT_FALSE(files_.DirectoryExists(""));
  EXPECT_GT(files_.DiskFree(), 0u);
}

TEST(HostFilesOpen, FailsClearlyForFoldersThatCannotBeMade) {
  char tmpl[] = "/tmp/orvo-files-XXXXXX";
  fs::path base = mkdtemp(tmpl);
  Spit(base / "plain", "x");
  // The first folder would lie below a plain file, and /proc accepts no new entries even from
  // root, where a test built on permission bits would pass by mistake. "/proc" itself exists but
  // cannot hold "param". The empty name is refused as well.
  for (std::string dir : {(base / "plain" / "data").string(), std::string("/proc/orvo-test"),
                          std::string("/proc"), std::string()}) {
    SCOPED_TRACE(dir);
    THostFiles f;
    std::string error;
    EXPECT_FALSE(f.Open(dir, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(f.IsOpen());
  }
  fs::remove_all(base);
}

TEST_F(HostFilesTest, NamesOutsideTheFolderAreRefused) {
  // Both links are made directly on the disk. Their names look harmless as text, so a check of the
  // name alone would let them through; the resolved target has to be examined.
  fs::create_symlink(base_, data_ / "escape");
  fs::create_symlink(base_ / "outside.txt", data_ / "link.txt");
  const std::string outside = (base_ / "outside.txt").string();
  const char* names[] = {
      "../outside.txt",     "param/../../outside.txt", "..\\outside.txt", "C:\\outside.txt",
      "escape/outside.txt", "escape\\outside.txt",     "link.txt",        nullptr};
  // The list ends in a null pointer that must be left out, because a std::string cannot be built
  // from it.
  std::vector<std::string> all(std::begin(names), std::end(names) - 1);
  all.push_back(outside);
  for (const std::string& name : all) {
    SCOPED_TRACE(name);
    std::string content;
    EXPECT_FALSE(files_.ReadFile(name, content));
    EXPECT_TRUE(content.empty());
    EXPECT_FALSE(files_.WriteFile(name, "pwned"));
    EXPECT_FALSE(files_.AppendFile(name, "pwned", 5));
    EXPECT_FALSE(files_.EmptyFile(name));
    // With true this call creates a missing file, so a refusal must also mean that nothing is made
    // outside.
    EXPECT_FALSE(files_.FileExists(name, true));
    EXPECT_EQ(files_.FileSize(name), 0u);
    EXPECT_EQ(files_.FileDate(name), 0);
    EXPECT_FALSE(files_.RenameFile(name, "x.txt"));
  }
  EXPECT_FALSE(files_.DeleteFile("escape/outside.txt"));
  EXPECT_FALSE(files_.DeleteDirectory("escape"));  // a link is not a folder
  EXPECT_FALSE(files_.DeleteDirectory(""));        // never the folder itself
  EXPECT_FALSE(files_.MakeDirectories("escape/sub"));
  EXPECT_FALSE(files_.MakeDirectories("../made"));
  EXPECT_FALSE(files_.RenameFile("none.txt", "../moved.txt"));
  // False answers alone would not show a partial effect, so the planted bytes and the absence of
  // new folders are checked too.
  EXPECT_EQ(FileBytes(base_ / "outside.txt"), "secret");
  EXPECT_FALSE(fs::exists(base_ / "made"));
  EXPECT_FALSE(fs::exists(base_ / "sub"));
  std::vector<std::string> list;
  files_.ListDirectory("escape/", list, true, true, "");
  EXPECT_TRUE(list.empty());
}

TEST_F(HostFilesTest, BackslashesAndAbsoluteNamesInsideTheFolder) {
  // One call makes the whole chain of folders, and backslashes count as separators just like
  // slashes.
  ASSERT_TRUE(files_.MakeDirectories("a\\b\\c"));
  EXPECT_TRUE(fs::is_directory(data_ / "a/b/c"));
  EXPECT_TRUE(files_.WriteFile("a\\b\\c\\f.txt", "xyz"));
  EXPECT_EQ(FileBytes(data_ / "a/b/c/f.txt"), "xyz");
  std::string content;
  // An absolute name is accepted when it lies inside the folder; the earlier test shows the same
  // form refused for a file beside it.
  EXPECT_TRUE(files_.ReadFile(files_.AppDir() + "a/b/c/f.txt", content));
  EXPECT_EQ(content, "xyz");
  EXPECT_TRUE(files_.ReadFile("./a//b/./c/f.txt", content));
  EXPECT_EQ(files_.FileSize("a/b/c/f.txt"), 3u);
}

TEST_F(HostFilesTest, WholeWritesReplaceAndLeaveNoTemporaryFile) {
  // The length 3 is needed because the literal starts with a zero byte and would otherwise give an
  // empty string.
  ASSERT_TRUE(files_.WriteFile("param/x.bin", std::string("\0\1\2", 3)));
  ASSERT_TRUE(files_.WriteFile("param/x.bin", "second"));
  EXPECT_EQ(FileBytes(data_ / "param/x.bin"), "second");
  ASSERT_TRUE(files_.WriteFile("param/empty.bin", ""));
  EXPECT_TRUE(files_.FileExists("param/empty.bin", false));
  EXPECT_EQ(files_.FileSize("param/empty.bin"), 0u);
  std::vector<std::string> names;
  // Read from the disk with an iterator that also shows names starting with a dot, so a leftover
  // temporary file would appear in the list.
  for (auto& e : fs::directory_iterator(data_ / "param")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty.bin", "x.bin"}));
  // WriteFile does not create missing parent folders; MakeDirectories has to come first.
  EXPECT_FALSE(files_.WriteFile("missing-folder/x.bin", "x"));
  EXPECT_FALSE(files_.WriteFile("param", "x"));  // a folder is not replaced by a file
  EXPECT_TRUE(fs::is_directory(data_ / "param"));
}

// A file written a piece at a time: the target keeps its content until Commit; Abort leaves it alone.
// Temporary files that a killed program left are removed when the folder is opened again.
TEST_F(HostFilesTest, PieceWritesReplaceOnCommitAndLeftoversGoAtOpen) {
  ASSERT_TRUE(files_.WriteFile("param/img.bin", "old"));
  THostFileWriter writer;
  ASSERT_TRUE(writer.Begin(files_, "param/img.bin"));
  ASSERT_TRUE(writer.Write("ne", 2));
  ASSERT_TRUE(writer.Write("w!", 2));
  EXPECT_EQ(FileBytes(data_ / "param/img.bin"), "old");
  // Sync does not publish the new content. Readers see "old" until Commit replaces the target in
  // one step.
  ASSERT_TRUE(writer.Sync());
  EXPECT_EQ(FileBytes(data_ / "param/img.bin"), "old");
  ASSERT_TRUE(writer.Commit(false));
  EXPECT_EQ(FileBytes(data_ / "param/img.bin"), "new!");
  // The same writer is begun again after a Commit, and once more after an Abort, so neither leaves
  // it unusable.
  ASSERT_TRUE(writer.Begin(files_, "param/img.bin"));
  ASSERT_TRUE(writer.Write("gone", 4));
  writer.Abort();
  EXPECT_EQ(FileBytes(data_ / "param/img.bin"), "new!");
  EXPECT_FALSE(writer.Begin(files_, "../outside.txt"));
  EXPECT_FALSE(writer.Begin(files_, "param"));  // a folder is not replaced

  // What a killed program leaves: temporary files in the folder and in "param"; other names stay.
  Spit(data_ / ".orvo-tmp-123-1", "x");
  Spit(data_ / "param" / ".orvo-tmp-orvo-Data-PC.Flash", "x");
  Spit(data_ / "param" / "orvo-tmp-not-ours", "x");
  // A folder carrying the temporary prefix must survive, since the clean-up at Open removes files
  // and leaves folders alone.
  fs::create_directories(data_ / "param" / ".orvo-tmp-folder");
  files_.Close();
  std::string error;
  ASSERT_TRUE(files_.Open(data_.string(), error)) << error;
  std::vector<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(data_))
    names.push_back(e.path().lexically_relative(data_).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"param", "param/.orvo-tmp-folder", "param/img.bin",
                                             "param/orvo-tmp-not-ours"}));
}

// The background form: a helper thread writes the queued pieces (copies: the caller's bytes may change at
// once), then flushes and renames; until then the target keeps its content, and a stop leaves it alone.
TEST_F(HostFilesTest, BackgroundPieceWritesReplaceOnCommitAndAStopLeavesTheTarget) {
  // Counts names that begin with the temporary prefix; the comparison with 0 adds 1 for a match
  // and 0 otherwise.
  auto temp_files = [this] {
    int n = 0;
    for (auto& e : fs::directory_iterator(data_ / "param"))
      n += e.path().filename().string().rfind(".orvo-tmp", 0) == 0;
    return n;
  };
  ASSERT_TRUE(files_.WriteFile("param/img.bin", "old"));
  THostFileWriter writer;
  // The last argument is the largest piece in bytes: with 4, the pieces of 2 bytes are queued and
  // the one of 5 is refused below.
  ASSERT_TRUE(writer.BeginInBackground(files_, "param/img.bin", 4));
  char piece[4] = {'n', 'e', 'w', '!'};
  EXPECT_EQ(writer.Queue(piece, 2, true), THostFileWriter::TQueue::kQueued);
  piece[0] = 'X';  // already copied
  EXPECT_EQ(writer.Queue(piece + 2, 2, true), THostFileWriter::TQueue::kQueued);
  // A refused piece leaves the earlier ones intact, as the file still ends up as "new!".
  EXPECT_EQ(writer.Queue(piece, 5, true), THostFileWriter::TQueue::kFailed);  // larger than a piece
  // Waiting for the helper first shows that the pending answer below comes from the missing commit
  // and not from unwritten pieces.
  writer.AwaitHelper();
  EXPECT_EQ(writer.Finish(false, false), THostFileWriter::TFinish::kPending);  // no commit asked yet
  EXPECT_EQ(FileBytes(data_ / "param/img.bin"), "old");
  writer.CommitInBackground();
  EXPECT_EQ(writer.Queue(piece, 1, true), THostFileWriter::TQueue::kFailed);  // nothing after the commit
  EXPECT_EQ(writer.Finish(true, true), THostFileWriter::TFinish::kDone);
  EXPECT_FALSE(writer.InBackground());
  EXPECT_EQ(FileBytes(data_ / "param/img.bin"), "new!");
  EXPECT_EQ(temp_files(), 0);

  ASSERT_TRUE(writer.BeginInBackground(files_, "param/img.bin", 4));
  EXPECT_EQ(writer.Queue("gone", 4, true), THostFileWriter::TQueue::kQueued);
  // Stops without a commit while a piece may still be queued or already written; the target and
  // the count of temporary files must look the same either way.
  writer.Abort();
  EXPECT_EQ(FileBytes(data_ / "param/img.bin"), "new!");
  EXPECT_EQ(temp_files(), 0);

  // The helper goes on serving files after a stop; a piece may be gathered from several ranges.
  ASSERT_TRUE(writer.BeginInBackground(files_, "param/img.bin", 4));
  const std::string_view ab = "ab", cd = "cd";
  // The ranges hold 2, 0, 2 and 2 bytes. All four make 6 and exceed the limit of 4, the first
  // three make exactly 4 and fit, and the last goes as its own piece, giving "abcdab". The empty
  // range must be harmless.
  const std::span<const uint8_t> parts[] = {{reinterpret_cast<const uint8_t*>(ab.data()), ab.size()},
                                            {},
                                            {reinterpret_cast<const uint8_t*>(cd.data()), cd.size()},
                                            {reinterpret_cast<const uint8_t*>(ab.data()), ab.size()}};
  using TParts = std::span<const std::span<const uint8_t>>;
  EXPECT_EQ(writer.Queue(TParts(parts, 4), true), THostFileWriter::TQueue::kFailed);  // larger than a piece
  EXPECT_EQ(writer.Queue(TParts(parts, 3), true), THostFileWriter::TQueue::kQueued);
  EXPECT_EQ(writer.Queue(TParts(parts + 3, 1), true), THostFileWriter::TQueue::kQueued);
  writer.CommitInBackground();
  EXPECT_EQ(writer.Finish(true, false), THostFileWriter::TFinish::kDone);
  EXPECT_EQ(FileBytes(data_ / "param/img.bin"), "abcdab");
  EXPECT_EQ(temp_files(), 0);
  EXPECT_FALSE(writer.BeginInBackground(files_, "../outside.txt", 4));
  EXPECT_FALSE(writer.BeginInBackground(files_, "param", 4));  // a folder is not replaced
}

TEST_F(HostFilesTest, FileOperations) {
  // Starts with old content to show that a failed read empties the string and does not leave stale
  // data for the caller.
  std::string content = "junk";
  EXPECT_FALSE(files_.ReadFile("none.txt", content));
  EXPECT_TRUE(content.empty());
  EXPECT_FALSE(files_.DeleteFile("none.txt"));
  EXPECT_EQ(files_.FileSize("none.txt"), 0u);
  EXPECT_EQ(files_.FileDate("none.txt"), 0);
  EXPECT_FALSE(files_.EmptyFile("none.txt"));
  EXPECT_FALSE(files_.FileExists("none.txt", false));
  // The second argument asks for creation: the same name answered false just above, and now the
  // file exists.
  EXPECT_TRUE(files_.FileExists("none.txt", true));
  EXPECT_TRUE(fs::exists(data_ / "none.txt"));

  EXPECT_TRUE(files_.AppendFile("log.txt", "ab", 2));
  EXPECT_TRUE(files_.AppendFile("log.txt", "cd", 2));
  EXPECT_TRUE(files_.ReadFile("log.txt", content));
  EXPECT_EQ(content, "abcd");
  int32_t date = files_.FileDate("log.txt");
  // 946684800 is the Unix time of 1 January 2000 UTC, so file dates count seconds from there. Five
  // seconds of tolerance cover a slow run.
  EXPECT_NEAR(static_cast<double>(date), static_cast<double>(time(nullptr) - 946684800), 5.0);

  // The file has 4 bytes and the cap is 3. The read fails as a whole and hands back nothing, not
  // the first 3 bytes.
  EXPECT_FALSE(files_.ReadFile("log.txt", content, 3));  // over the cap
  EXPECT_TRUE(content.empty());

  // Renaming can also move a file between folders, as long as both names stay inside the
  // application folder.
  EXPECT_TRUE(files_.RenameFile("log.txt", "param\\log2.txt"));
  EXPECT_FALSE(files_.FileExists("log.txt", false));
  EXPECT_TRUE(files_.EmptyFile("param/log2.txt"));
  EXPECT_EQ(files_.FileSize("param/log2.txt"), 0u);
  EXPECT_TRUE(files_.DeleteFile("param/log2.txt"));
  EXPECT_FALSE(files_.FileExists("param/log2.txt", false));
  EXPECT_FALSE(files_.FileExists("param", false));  // a folder is not a file
}

TEST_F(HostFilesTest, ListAndDeleteDirectories) {
  ASSERT_TRUE(files_.MakeDirectories("d/s"));
  ASSERT_TRUE(files_.WriteFile("d/a.txt", "1"));
  ASSERT_TRUE(files_.WriteFile("d/s/b.txt", "2"));
  // The upper-case name shows that the name filter ignores case: "a.txt" finds this file as well
  // as d/a.txt.
  ASSERT_TRUE(files_.WriteFile("d/s/A.TXT", "3"));
  struct Case {
    bool Folders, Recurse;
    const char* Name;
    std::vector<std::string> Expect;
  };
  // Folders are listed with a closing slash, which tells them from files. Without recursion "s/"
  // itself is listed but not its contents. The expected names start with "d\" just because the
  // loop below overwrites the first two characters.
  const Case cases[] = {
      {false, true, "", {"d\\a.txt", "d\\s/A.TXT", "d\\s/b.txt"}},
      {true, true, "", {"d\\a.txt", "d\\s/", "d\\s/A.TXT", "d\\s/b.txt"}},
      {true, false, "", {"d\\a.txt", "d\\s/"}},
      {false, true, "a.txt", {"d\\a.txt", "d\\s/A.TXT"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    files_.ListDirectory("d\\", out, c.Folders, c.Recurse, c.Name);
    // Listed with "/" as separator.
    for (std::string& s : out) s.replace(0, 2, "d\\");
    std::vector<std::string> sorted = out;
    // The order of a directory walk is not fixed, so the names are sorted before comparing; upper
    // case sorts before lower case.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.Expect);
  }
  // The folder still holds files and a subfolder, so this removes a whole tree. A second call
  // finds nothing and answers false.
  EXPECT_TRUE(files_.DeleteDirectory("d"));
  EXPECT_FALSE(fs::exists(data_ / "d"));
  EXPECT_FALSE(files_.DeleteDirectory("d"));
}

TEST_F(HostFilesTest, ProfileFileKeepsValuesAndIgnoresDamage) {
  TProfileFile p(files_, kProfileFileName);
  // A missing file makes Load answer false without counting as damage, so a first start can be
  // told from a broken file.
  EXPECT_FALSE(p.Load());
  EXPECT_FALSE(p.Damaged());
  EXPECT_EQ(p.ReadString("WINDOW_POS", "Main", "def"), "def");
  ASSERT_TRUE(p.WriteString("WINDOW_POS", "Main", "1|2|3|4|1"));
  ASSERT_TRUE(p.WriteString("Other", "Key", "a=b"));
  // A second object reads the file without an explicit save on the first, which shows that
  // WriteString puts its change on the disk.
  TProfileFile q(files_, kProfileFileName);
  ASSERT_TRUE(q.Load());
  EXPECT_EQ(q.ReadString("window_pos", "MAIN", ""), "1|2|3|4|1");
  // The line is split at the first equals sign, so a value may contain further ones.
  EXPECT_EQ(q.ReadString("Other", "Key", ""), "a=b");
  // Lookups ignore case, but the names are written as they were first given, with CR LF line ends.
  EXPECT_EQ(FileBytes(data_ / "param/orvo-Data-PC.INI"),
            "[WINDOW_POS]\r\nMain=1|2|3|4|1\r\n[Other]\r\nKey=a=b\r\n");
  EXPECT_TRUE(q.DeleteKey("other", "key"));
  EXPECT_FALSE(q.DeleteKey("other", "key"));
  EXPECT_TRUE(q.SectionKeys("Other").empty());

  struct Case {
    const char* Name;
    std::string Text;
    bool Damaged;
    std::string Main;
  };
  // The length 25 is 22 text characters plus three control bytes. Damage discards the whole file,
  // including the readable Main. Bad lines alone are skipped: the unclosed heading opens no
  // section, so Main=9 does not count, and spaces around "5|6" are trimmed. Of duplicate keys the
  // first wins.
  const Case cases[] = {
      {"binary", std::string("[WINDOW_POS]\r\nMain=1|2\0\1\2", 25), true, ""},
      {"junk lines", "garbage\r\n[WINDOW_POS\r\nMain=9\r\n[WINDOW_POS]\r\nnoequals\r\nMain = 5|6 \r\n", false,
       "5|6"},
      {"key before section", "Main=7\r\n", false, ""},
      {"lf only and duplicate", "[WINDOW_POS]\nMain=1\nMAIN=2\n", false, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Spit(data_ / "param/orvo-Data-PC.INI", c.Text);
    TProfileFile r(files_, kProfileFileName);
    // The answer is not checked, because the cases are judged by Damaged and by the value that can
    // be read afterwards.
    r.Load();
    EXPECT_EQ(r.Damaged(), c.Damaged);
    EXPECT_EQ(r.ReadString("WINDOW_POS", "Main", ""), c.Main);
  }
  // A damaged file is replaced by the next write.
  Spit(data_ / "param/orvo-Data-PC.INI", std::string("\0\0\0", 3));
  TProfileFile r(files_, kProfileFileName);
  r.Load();
  ASSERT_TRUE(r.WriteString("WINDOW_POS", "Main", "1|1|1|1|0"));
  EXPECT_EQ(FileBytes(data_ / "param/orvo-Data-PC.INI"), "[WINDOW_POS]\r\nMain=1|1|1|1|0\r\n");
}

TEST_F(HostFilesTest, WindowPositions) {
  TProfileFile p(files_, kProfileFileName);
  TWForm form;
  form.SetBounds(10, 20, 293, 199);
  form.SetVisible(true);
  // Without a profile there is nothing to ask, and the answer is false even though the form is
  // visible.
  EXPECT_FALSE(LoadWindowPos(nullptr, form, "Main"));
  // No stored value: the form stays and its own visibility is answered.
  EXPECT_TRUE(LoadWindowPos(&p, form, "Main"));
  int l, t, w, h;
  bool v;
  form.GetBounds(l, t, w, h, v);
  EXPECT_EQ(l, 10);
  EXPECT_EQ(t, 20);
  struct Case {
    const char* Stored;
    int Left, Top;
    bool Visible;
  };
  // Coordinates are limited to the signed 16-bit range, so 70000 becomes 32767 and -70000 becomes
  // -32768. Text that is not a number reads as 0, and a missing visibility field answers false.
  for (Case c : {Case{"100|50|800|600|1", 100, 50, true}, Case{"70000|-70000|1|1|0", 32767, -32768, false},
                 Case{"x|7", 0, 7, false}}) {
    SCOPED_TRACE(c.Stored);
    p.WriteString("WINDOW_POS", "Main", c.Stored);
    EXPECT_EQ(LoadWindowPos(&p, form, "Main"), c.Visible);
    form.GetBounds(l, t, w, h, v);
    EXPECT_EQ(l, c.Left);
    EXPECT_EQ(t, c.Top);
    EXPECT_EQ(w, 293);  // width and height are not applied
  }
  form.SetBounds(3, 4, 293, 199);
  SaveWindowPos(&p, form, "Main");
  // The last field is 1 although the last load answered false: LoadWindowPos returns the stored
  // visibility and leaves it to the caller to apply it.
  EXPECT_EQ(p.ReadString("WINDOW_POS", "Main", ""), "3|4|293|199|1");
  EXPECT_EQ(WindowPosText(form), "3|4|293|199|1");
}

// Kept outside the test because the log receives the clock as the address of a plain function,
// which has no other way to reach a value set by the test.
double Now = 0;
double FakeNow() {
  return Now;
}

TEST_F(HostFilesTest, DebugLog) {
  // 2024-01-31 23:59:59.123 as an OLE date.
  const double day = 45322.0;
  Now = day + (23 * 3600 + 59 * 60 + 59.123) / 86400.0;
  EXPECT_EQ(DateTimeStampText(Now), "20240131235959.123");
  // 86399.123 seconds after midnight. A double of this size holds the time to just under a
  // microsecond, not exactly, so the checks also pin the rounding to whole milliseconds.
  EXPECT_EQ(MsOfDay(Now), 86399123);
  EXPECT_EQ(MsOfDay(day + 0.5), 43200000);

  TDebugLog log(files_, &FakeNow);
  // Lines sent before Start are dropped, and Flush answers false because there is nothing to
  // write.
  log.Line("before", "start", 0);
  EXPECT_FALSE(log.Flush(true));
  EXPECT_TRUE(log.Text().empty());
  Now = day + 0.5;
  log.Start();
  Now = day + 0.5 + 1.5 / 86400.0;
  log.Line("t1", "t2", 0);
  log.Line("a", "b", day + 0.5 + 1.0 / 86400.0);
  // The first column is the time since Start, 1500 ms. The second is the age of the time passed
  // in: 1.5 s minus 1.0 s gives 500 ms. A time of 0 leaves that column empty.
  EXPECT_EQ(log.Text(), "1500\t\tt1\tt2\r\n1500\t500\ta\tb\r\n");
  ASSERT_TRUE(log.Flush(true));
  EXPECT_TRUE(log.Text().empty());
  // The file name carries 12:00:01.500, the clock's value at the flush, and not noon, when the log
  // was started.
  EXPECT_EQ(FileBytes(data_ / "param/20240131120001.500_DebugMonitor.txt"),
            "1500\t\tt1\tt2\r\n1500\t500\ta\tb\r\n");
  log.Line("x", "y", 0);
  EXPECT_TRUE(log.Flush(false));
  EXPECT_TRUE(log.Text().empty());
}

}  // namespace
