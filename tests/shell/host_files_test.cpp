// Host files confined to the application folder, the profile file, window positions and the debug log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "shell/host/debug_log.h"
#include "shell/host/form.h"
#include "shell/host/host_files.h"
#include "shell/host/profile_file.h"

namespace fs = std::filesystem;

namespace {

// Checks the file layer on real folders under /tmp, then the profile file, the window positions
// and the debug log that work on top of the same file object. Two stream helpers read and write
// files directly, so results are not judged by the code being tested. The fixture opens a data
// folder and puts a file with known content beside it, which shows whether a name got out of the
// folder. Later tests build their profile or log on the fixture's open file object.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Spit(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvo-files-XXXXXX";
    base = mkdtemp(tmpl);
    data = base / "data";
    std::string error;
    // The data folder does not exist yet; Open has to create it.
    ASSERT_TRUE(files.Open(data.string(), error)) << error;
    Spit(base / "outside.txt", "secret");
  }
  void TearDown() override {
    files.Close();
    fs::remove_all(base);
  }
  fs::path base, data;
  THostFiles files;
};

TEST_F(HostFilesTest, OpenMakesFolderAndParam) {
  EXPECT_TRUE(fs::is_directory(data / "param"));
  EXPECT_EQ(files.AppDir(), fs::canonical(data).string() + "/");
  EXPECT_EQ(files.ParamDir(), files.AppDir() + "param/");
  EXPECT_TRUE(files.DirectoryExists(files.AppDir()));
  EXPECT_TRUE(files.DirectoryExists("param\\"));
  EXPECT_FALSE(files.DirectoryExists(""));
  EXPECT_GT(files.DiskFree(), 0u);
}

// The four folders fail for different reasons: a parent that is a plain file, a new folder under
// /proc, /proc itself, which exists but cannot take a "param" folder, and an empty name. Each must
// leave the object closed with an error text.
TEST(HostFilesOpen, FailsClearlyForFoldersThatCannotBeMade) {
  char tmpl[] = "/tmp/orvo-files-XXXXXX";
  fs::path base = mkdtemp(tmpl);
  Spit(base / "plain", "x");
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
  // Both links lie inside the data folder and their names contain no "..", so only a check that
  // notices links can refuse them.
  fs::create_symlink(base, data / "escape");
  fs::create_symlink(base / "outside.txt", data / "link.txt");
  const std::string outside = (base / "outside.txt").string();
  const char* names[] = {
      "../outside.txt",     "param/../../outside.txt", "..\\outside.txt", "C:\\outside.txt",
      "escape/outside.txt", "escape\\outside.txt",     "link.txt",        nullptr};
  // The last element is the nullptr terminator; it is left out because a std::string cannot be
  // built from a null pointer.
  std::vector<std::string> all(std::begin(names), std::end(names) - 1);
  all.push_back(outside);
  for (const std::string& name : all) {
    SCOPED_TRACE(name);
    std::string content;
    EXPECT_FALSE(files.ReadFile(name, content));
    EXPECT_TRUE(content.empty());
    EXPECT_FALSE(files.WriteFile(name, "pwned"));
    EXPECT_FALSE(files.AppendFile(name, "pwned", 5));
    EXPECT_FALSE(files.EmptyFile(name));
    // With true, FileExists creates a missing file, so this also checks that a refused name
    // creates nothing.
    EXPECT_FALSE(files.FileExists(name, true));
    EXPECT_EQ(files.FileSize(name), 0u);
    EXPECT_EQ(files.FileDate(name), 0);
    EXPECT_FALSE(files.RenameFile(name, "x.txt"));
  }
  EXPECT_FALSE(files.DeleteFile("escape/outside.txt"));
  EXPECT_FALSE(files.DeleteDirectory("escape"));  // a link is not a folder
  EXPECT_FALSE(files.DeleteDirectory(""));        // never the folder itself
  EXPECT_FALSE(files.MakeDirectories("escape/sub"));
  EXPECT_FALSE(files.MakeDirectories("../made"));
  EXPECT_FALSE(files.RenameFile("none.txt", "../moved.txt"));
  // A false result alone would not prove that nothing happened, so the disk is checked as well.
  EXPECT_EQ(Slurp(base / "outside.txt"), "secret");
  EXPECT_FALSE(fs::exists(base / "made"));
  EXPECT_FALSE(fs::exists(base / "sub"));
  std::vector<std::string> list;
  // Listing through the link gives an empty list, although the target folder holds files.
  files.ListDirectory("escape/", list, true, true, "");
  EXPECT_TRUE(list.empty());
}

TEST_F(HostFilesTest, BackslashesAndAbsoluteNamesInsideTheFolder) {
  ASSERT_TRUE(files.MakeDirectories("a\\b\\c"));
  EXPECT_TRUE(fs::is_directory(data / "a/b/c"));
  EXPECT_TRUE(files.WriteFile("a\\b\\c\\f.txt", "xyz"));
  EXPECT_EQ(Slurp(data / "a/b/c/f.txt"), "xyz");
  std::string content;
  // An absolute name is accepted when it leads into the application folder; the test above refuses
  // one that leads outside.
  EXPECT_TRUE(files.ReadFile(files.AppDir() + "a/b/c/f.txt", content));
  EXPECT_EQ(content, "xyz");
  // Empty parts and "." parts of a name are skipped, so this is the same file a/b/c/f.txt.
  EXPECT_TRUE(files.ReadFile("./a//b/./c/f.txt", content));
  EXPECT_EQ(files.FileSize("a/b/c/f.txt"), 3u);
}

TEST_F(HostFilesTest, WholeWritesReplaceAndLeaveNoTemporaryFile) {
  // The explicit length 3 keeps the bytes after the leading zero; without it the string would be
  // empty.
  ASSERT_TRUE(files.WriteFile("param/x.bin", std::string("\0\1\2", 3)));
  ASSERT_TRUE(files.WriteFile("param/x.bin", "second"));
  EXPECT_EQ(Slurp(data / "param/x.bin"), "second");
  ASSERT_TRUE(files.WriteFile("param/empty.bin", ""));
  EXPECT_TRUE(files.FileExists("param/empty.bin", false));
  EXPECT_EQ(files.FileSize("param/empty.bin"), 0u);
  std::vector<std::string> names;
  // The exact list of names proves that no temporary file stays behind. It is sorted because
  // directory_iterator promises no order.
  for (auto& e : fs::directory_iterator(data / "param")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty.bin", "x.bin"}));
  // WriteFile does not create missing parent folders; MakeDirectories has to come first.
  EXPECT_FALSE(files.WriteFile("missing-folder/x.bin", "x"));
  EXPECT_FALSE(files.WriteFile("param", "x"));  // a folder is not replaced by a file
  EXPECT_TRUE(fs::is_directory(data / "param"));
}

// A file written a piece at a time: the target keeps its content until Commit; Abort leaves it alone.
// Temporary files that a killed program left are removed when the folder is opened again.
TEST_F(HostFilesTest, PieceWritesReplaceOnCommitAndLeftoversGoAtOpen) {
  ASSERT_TRUE(files.WriteFile("param/img.bin", "old"));
  THostFileWriter writer;
  ASSERT_TRUE(writer.Begin(files, "param/img.bin"));
  ASSERT_TRUE(writer.Write("ne", 2));
  ASSERT_TRUE(writer.Write("w!", 2));
  EXPECT_EQ(Slurp(data / "param/img.bin"), "old");
  // Sync does not put the new content in place; only Commit does, so the target still reads "old"
  // afterwards.
  ASSERT_TRUE(writer.Sync());
  EXPECT_EQ(Slurp(data / "param/img.bin"), "old");
  ASSERT_TRUE(writer.Commit(false));
  EXPECT_EQ(Slurp(data / "param/img.bin"), "new!");
  // The same writer can begin again after a Commit.
  ASSERT_TRUE(writer.Begin(files, "param/img.bin"));
  ASSERT_TRUE(writer.Write("gone", 4));
  writer.Abort();
  EXPECT_EQ(Slurp(data / "param/img.bin"), "new!");
  EXPECT_FALSE(writer.Begin(files, "../outside.txt"));
  EXPECT_FALSE(writer.Begin(files, "param"));  // a folder is not replaced

  // What a killed program leaves: temporary files in the folder and in "param"; other names stay.
  Spit(data / ".orvo-tmp-123-1", "x");
  // The leading ".orvo-tmp-" marks a leftover, whatever follows it. The next name lacks the dot
  // and stays, and so does a folder that carries the full prefix.
  Spit(data / "param" / ".orvo-tmp-orvo-Data-PC.Flash", "x");
  Spit(data / "param" / "orvo-tmp-not-ours", "x");
  fs::create_directories(data / "param" / ".orvo-tmp-folder");
  // The clean-up is part of Open, so the folder has to be closed and opened again to see it.
  files.Close();
  std::string error;
  ASSERT_TRUE(files.Open(data.string(), error)) << error;
  std::vector<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(data))
    names.push_back(e.path().lexically_relative(data).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"param", "param/.orvo-tmp-folder", "param/img.bin",
                                             "param/orvo-tmp-not-ours"}));
}

TEST_F(HostFilesTest, FileOperations) {
  // The junk shows that a failed read clears the caller's string.
  std::string content = "junk";
  EXPECT_FALSE(files.ReadFile("none.txt", content));
  EXPECT_TRUE(content.empty());
  EXPECT_FALSE(files.DeleteFile("none.txt"));
  EXPECT_EQ(files.FileSize("none.txt"), 0u);
  EXPECT_EQ(files.FileDate("none.txt"), 0);
  EXPECT_FALSE(files.EmptyFile("none.txt"));
  EXPECT_FALSE(files.FileExists("none.txt", false));
  // The true argument creates the missing file, empty, and then answers that it exists; with
  // false, the line above leaves the disk alone.
  EXPECT_TRUE(files.FileExists("none.txt", true));
  EXPECT_TRUE(fs::exists(data / "none.txt"));

  EXPECT_TRUE(files.AppendFile("log.txt", "ab", 2));
  EXPECT_TRUE(files.AppendFile("log.txt", "cd", 2));
  EXPECT_TRUE(files.ReadFile("log.txt", content));
  EXPECT_EQ(content, "abcd");
  int32_t date = files.FileDate("log.txt");
  // 946684800 is the Unix time of 2000-01-01 00:00 UTC, so FileDate counts seconds from that
  // moment. The tolerance of 5 seconds covers the time between the write and this check.
  EXPECT_NEAR(static_cast<double>(date), static_cast<double>(time(nullptr) - 946684800), 5.0);

  // The file holds 4 bytes and the cap is 3. The read fails as a whole and does not return the
  // first 3 bytes.
  EXPECT_FALSE(files.ReadFile("log.txt", content, 3));  // over the cap
  EXPECT_TRUE(content.empty());

  EXPECT_TRUE(files.RenameFile("log.txt", "param\\log2.txt"));
  EXPECT_FALSE(files.FileExists("log.txt", false));
  EXPECT_TRUE(files.EmptyFile("param/log2.txt"));
  EXPECT_EQ(files.FileSize("param/log2.txt"), 0u);
  EXPECT_TRUE(files.DeleteFile("param/log2.txt"));
  EXPECT_FALSE(files.FileExists("param/log2.txt", false));
  EXPECT_FALSE(files.FileExists("param", false));  // a folder is not a file
}

TEST_F(HostFilesTest, ListAndDeleteDirectories) {
  ASSERT_TRUE(files.MakeDirectories("d/s"));
  ASSERT_TRUE(files.WriteFile("d/a.txt", "1"));
  ASSERT_TRUE(files.WriteFile("d/s/b.txt", "2"));
  ASSERT_TRUE(files.WriteFile("d/s/A.TXT", "3"));
  struct Case {
    bool folders, recurse;
    const char* name;
    std::vector<std::string> expect;
  };
  // Folder entries end in "/". Without recursion the folder "s" is listed but not what it holds.
  // The name filter ignores case and applies in subfolders too, so "a.txt" also finds "d/s/A.TXT".
  const Case cases[] = {
      {false, true, "", {"d\\a.txt", "d\\s/A.TXT", "d\\s/b.txt"}},
      {true, true, "", {"d\\a.txt", "d\\s/", "d\\s/A.TXT", "d\\s/b.txt"}},
      {true, false, "", {"d\\a.txt", "d\\s/"}},
      {false, true, "a.txt", {"d\\a.txt", "d\\s/A.TXT"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out;
    // The first two characters of each entry are the folder "d" and its separator. The loop below
    // rewrites them as "d\", the form used in the expected lists, while later separators stay "/".
    files.ListDirectory("d\\", out, c.folders, c.recurse, c.name);
    // Listed with "/" as separator.
    for (std::string& s : out) s.replace(0, 2, "d\\");
    // Only the set of entries matters here, not the order in which they are listed.
    std::vector<std::string> sorted = out;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.expect);
  }
  // The folder goes together with everything in it; a second call fails because nothing is left to
  // delete.
  EXPECT_TRUE(files.DeleteDirectory("d"));
  EXPECT_FALSE(fs::exists(data / "d"));
  EXPECT_FALSE(files.DeleteDirectory("d"));
}

TEST_F(HostFilesTest, ProfileFileKeepsValuesAndIgnoresDamage) {
  TProfileFile p(files, kProfileFileName);
  // A missing file makes Load fail but does not count as damage.
  EXPECT_FALSE(p.Load());
  EXPECT_FALSE(p.Damaged());
  EXPECT_EQ(p.ReadString("WINDOW_POS", "Main", "def"), "def");
  ASSERT_TRUE(p.WriteString("WINDOW_POS", "Main", "1|2|3|4|1"));
  ASSERT_TRUE(p.WriteString("Other", "Key", "a=b"));
  // A second object reads the values from disk, which proves that WriteString saves at once
  // without a separate call.
  TProfileFile q(files, kProfileFileName);
  ASSERT_TRUE(q.Load());
  EXPECT_EQ(q.ReadString("window_pos", "MAIN", ""), "1|2|3|4|1");
  // Only the first "=" splits a line, so "Key=a=b" holds the value "a=b".
  EXPECT_EQ(q.ReadString("Other", "Key", ""), "a=b");
  EXPECT_EQ(Slurp(data / "param/orvo-Data-PC.INI"),
            "[WINDOW_POS]\r\nMain=1|2|3|4|1\r\n[Other]\r\nKey=a=b\r\n");
  EXPECT_TRUE(q.DeleteKey("other", "key"));
  // Here a missing key gives false, whereas ConfigDeleteKey of the hardware object answers true
  // for one.
  EXPECT_FALSE(q.DeleteKey("other", "key"));
  EXPECT_TRUE(q.SectionKeys("Other").empty());

  struct Case {
    const char* name;
    std::string text;
    bool damaged;
    std::string main;
  };
  // The length 25 is 14 for the section line, 8 for "Main=1|2" and 3 control bytes; these make the
  // whole file damaged, so even the sound value before them is not used. An unclosed "[WINDOW_POS"
  // opens no section, so "Main=9" is dropped, and blanks around key and value are trimmed. Of two
  // equal keys the first wins.
  const Case cases[] = {
      {"binary", std::string("[WINDOW_POS]\r\nMain=1|2\0\1\2", 25), true, ""},
      {"junk lines", "garbage\r\n[WINDOW_POS\r\nMain=9\r\n[WINDOW_POS]\r\nnoequals\r\nMain = 5|6 \r\n", false,
       "5|6"},
      {"key before section", "Main=7\r\n", false, ""},
      {"lf only and duplicate", "[WINDOW_POS]\nMain=1\nMAIN=2\n", false, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spit(data / "param/orvo-Data-PC.INI", c.text);
    TProfileFile r(files, kProfileFileName);
    r.Load();
    EXPECT_EQ(r.Damaged(), c.damaged);
    EXPECT_EQ(r.ReadString("WINDOW_POS", "Main", ""), c.main);
  }
  // A damaged file is replaced by the next write.
  Spit(data / "param/orvo-Data-PC.INI", std::string("\0\0\0", 3));
  TProfileFile r(files, kProfileFileName);
  r.Load();
  // Nothing of the damaged content is carried over; the file then holds just this one section and
  // key.
  ASSERT_TRUE(r.WriteString("WINDOW_POS", "Main", "1|1|1|1|0"));
  EXPECT_EQ(Slurp(data / "param/orvo-Data-PC.INI"), "[WINDOW_POS]\r\nMain=1|1|1|1|0\r\n");
}

TEST_F(HostFilesTest, WindowPositions) {
  TProfileFile p(files, kProfileFileName);
  TWForm form;
  form.SetBounds(10, 20, 293, 199);
  form.SetVisible(true);
  // Without a profile the answer is false, even though the form is visible.
  EXPECT_FALSE(LoadWindowPos(nullptr, form, "Main"));
  // No stored value: the form stays and its own visibility is answered.
  EXPECT_TRUE(LoadWindowPos(&p, form, "Main"));
  int l, t, w, h;
  bool v;
  form.GetBounds(l, t, w, h, v);
  EXPECT_EQ(l, 10);
  EXPECT_EQ(t, 20);
  struct Case {
    const char* stored;
    int left, top;
    bool visible;
  };
  // Values out of range are held to 16 bits: 70000 becomes 32767 and -70000 becomes -32768. In
  // "x|7" the text that is no number counts as 0, and the missing last field counts as not
  // visible.
  for (Case c : {Case{"100|50|800|600|1", 100, 50, true}, Case{"70000|-70000|1|1|0", 32767, -32768, false},
                 Case{"x|7", 0, 7, false}}) {
    SCOPED_TRACE(c.stored);
    p.WriteString("WINDOW_POS", "Main", c.stored);
    // The stored visibility is only answered, not applied to the form: after the last case
    // returned false, the text saved below still ends in 1.
    EXPECT_EQ(LoadWindowPos(&p, form, "Main"), c.visible);
    form.GetBounds(l, t, w, h, v);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(t, c.top);
    EXPECT_EQ(w, 293);  // width and height are not applied
  }
  form.SetBounds(3, 4, 293, 199);
  SaveWindowPos(&p, form, "Main");
  // The order is left, top, width, height, visible. Width and height are written although a load
  // does not apply them.
  EXPECT_EQ(p.ReadString("WINDOW_POS", "Main", ""), "3|4|293|199|1");
  EXPECT_EQ(WindowPosText(form), "3|4|293|199|1");
}

// Global because FakeNow is a plain function and has no other way to reach the value.
double Now = 0;
double FakeNow() {
  return Now;
}

TEST_F(HostFilesTest, DebugLog) {
  // 2024-01-31 23:59:59.123 as an OLE date.
  const double day = 45322.0;
  // The part after the day is the time as a fraction of 86400 seconds: 82800 + 3540 + 59.123 =
  // 86399.123 seconds, hence 86399123 ms below.
  Now = day + (23 * 3600 + 59 * 60 + 59.123) / 86400.0;
  EXPECT_EQ(DateTimeStampText(Now), "20240131235959.123");
  EXPECT_EQ(MsOfDay(Now), 86399123);
  EXPECT_EQ(MsOfDay(day + 0.5), 43200000);

  TDebugLog log(files, &FakeNow);
  // Lines before Start are dropped, so there is nothing to flush and Flush answers false.
  log.Line("before", "start", 0);
  EXPECT_FALSE(log.Flush(true));
  EXPECT_TRUE(log.Text().empty());
  Now = day + 0.5;
  log.Start();
  Now = day + 0.5 + 1.5 / 86400.0;
  log.Line("t1", "t2", 0);
  log.Line("a", "b", day + 0.5 + 1.0 / 86400.0);
  // The first column is the time since Start, 1500 ms. The second is the time since the moment
  // passed as third argument: 1500 - 1000 = 500 ms, or empty when that argument is 0.
  EXPECT_EQ(log.Text(), "1500\t\tt1\tt2\r\n1500\t500\ta\tb\r\n");
  ASSERT_TRUE(log.Flush(true));
  EXPECT_TRUE(log.Text().empty());
  // The name carries 12:00:01.500, the clock at the time of the lines and the flush, not the
  // 12:00:00 of Start.
  EXPECT_EQ(Slurp(data / "param/20240131120001.500_DebugMonitor.txt"),
            "1500\t\tt1\tt2\r\n1500\t500\ta\tb\r\n");
  log.Line("x", "y", 0);
  EXPECT_TRUE(log.Flush(false));
  EXPECT_TRUE(log.Text().empty());
}

}  // namespace
