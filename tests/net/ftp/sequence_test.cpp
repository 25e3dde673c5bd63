// The client's transfer sequence step by step: the commands it answers to each reply of a server.
#include "net/ftp/ftp_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/version.h"
#include "net/ftp/frames.h"

namespace {

// Command 0 means that the sequence asks for nothing after this reply, either because it waits for
// another one or because it has ended.
struct TStep {
  int32_t Code;     // the reply the sequence is shown
  uint8_t Command;  // what it asks for
  const char* Argument;
};

// Plays the server: each code goes to Next and the answer is compared. The command is built anew
// for each step, so nothing left from the step before can satisfy a check. The listing is passed
// on every call and stays null unless a test gives one.
void Steps(TFTPCustomSeq& seq, const std::vector<TStep>& steps, TBuffer* listing = nullptr) {
  int n = 0;
  for (const TStep& s : steps) {
    TFtpSeqCommand out;
    seq.Next(s.Code, listing, out);
    EXPECT_EQ(out.Command, s.Command) << "step " << n << " after " << s.Code;
    EXPECT_EQ(out.Argument, s.Argument) << "step " << n << " after " << s.Code;
    ++n;
  }
}

}  // namespace

TEST(FtpSequence, ASendEntersAndMakesTheFolderOfEachFileThenFinishes) {
  // The remote folder ":in" is entered as "/in". The file lies one folder below the local root
  // "share/out", which is where the "sub" of the steps comes from.
  TFTPCustomSeq seq(nullptr, false, true, 0, "", "share/out", ":in", "pw", "user", kFtpSend);
  ASSERT_TRUE(seq.AddFile("a.txt", "share/out/sub/a.txt"));
  // A refused CWD is answered with MKD and then the same CWD again. Code 227 is shown twice: the
  // first time the sequence asks to wait, the second time it sends STOR, whose argument holds the
  // local path and the remote name, parted by a bar.
  Steps(seq, {{0, 0, ""},
              {220, kFtpUser, "user"},
              {331, kFtpPass, "pw"},
              {230, kFtpType, "I"},
              {200, kFtpCwd, "/in"},
              {250, kFtpCwd, "sub"},
              {550, kFtpMkd, "sub"},
              {257, kFtpCwd, "sub"},
              {250, kFtpPasv, ""},
              {227, kFtpSeqWait, ""},
              {227, kFtpStor, "share/out/sub/a.txt|a.txt"},
              {150, 0, ""},
              {226, 0, ""}});
  // Phase 9 is the end of the job, reached by success and failure alike, so the result must be
  // checked as well.
  EXPECT_EQ(seq.Phase(), 9);
  EXPECT_EQ(seq.Result(), kResultOk);
}

TEST(FtpSequence, RefusalsEndTheJobWithTheirResults) {
  // A 230 straight after USER skips the password. A 500 to TYPE does not stop the job, but a
  // refused MKD does, with kResultErrorParam, and a refused PASV ends it with kResultNo.
  struct TRow {
    std::vector<TStep> Steps;
    uint8_t Result;
  } rows[] = {
      {{{421, 0, ""}}, kResultNoConnexion},
      {{{220, kFtpUser, "user"}, {530, 0, ""}}, kResultRefused},
      {{{220, kFtpUser, "user"}, {331, kFtpPass, "pw"}, {530, 0, ""}}, kResultRefused},
      {{{220, kFtpUser, "user"},
        {230, kFtpType, "I"},
        {500, kFtpCwd, "/in"},
        {550, kFtpMkd, "/in"},
        {550, 0, ""}},
       kResultErrorParam},
      {{{220, kFtpUser, "user"},
        {230, kFtpType, "I"},
        {200, kFtpCwd, "/in"},
        {250, kFtpPasv, ""},
        {425, 0, ""}},
       kResultNo},
  };
  for (const TRow& r : rows) {
    TFTPCustomSeq seq(nullptr, false, true, 0, "", "out", "/in", "pw", "user", kFtpSend);
    seq.AddFile("a.txt", "out/a.txt");
    Steps(seq, r.Steps);
    EXPECT_EQ(seq.Phase(), 9);
    EXPECT_EQ(seq.Result(), r.Result);
  }
}

TEST(FtpSequence, WithoutLoginItGoesStraightToItsFolders) {
  // With user and password both empty, the greeting leads directly to TYPE.
  TFTPCustomSeq seq(nullptr, false, true, 0, "", "out", "/in", "", "", kFtpSend);
  seq.AddFile("a.txt", "out/a.txt");
  Steps(seq, {{220, kFtpType, "I"}, {200, kFtpCwd, "/in"}});
}

TEST(FtpSequence, AReceiveWithoutUsableLocalRootFailsAtItsListing) {
  // The local root climbs out of the data folder, so it is unusable, yet the job still runs until
  // the listing has arrived. The remote folder "/" needs no CWD, so PASV follows TYPE at once.
  TFTPCustomSeq seq(nullptr, false, true, 0, "*.txt", "../outside", "/", "", "", kFtpReceive);
  EXPECT_TRUE(seq.UsableLocalRoot().empty());
  TBuffer listing(64, 64);
  // The listed name matches "*.txt", so the failure and the count of 0 come from the local root
  // and not from an empty match.
  listing.AppendStr("-rw-r--r-- 1 a b 3 Jan 1 10:00 a.txt\r\n");
  Steps(
      seq,
      {{220, kFtpType, "I"}, {200, kFtpPasv, ""}, {227, kFtpSeqWait, ""}, {227, kFtpList, ""}, {226, 0, ""}},
      &listing);
  EXPECT_EQ(seq.Result(), kResultErrorMedia);
  EXPECT_EQ(seq.FileCount(), 0);
}

TEST(FtpSequence, LocalPathsStayInsideTheDataFolder) {
  std::string out;
  // Each of these goes up with ".." or names a drive, and a backslash counts as a slash. The
  // accepted path below loses its leading slash, its doubled slash and its "." part.
  for (const char* bad : {"..", "a/../../b", "C:/x", "a\\..\\b"})
    EXPECT_FALSE(TFTPCustomSeq::ConfineLocalPath(bad, out)) << bad;
  ASSERT_TRUE(TFTPCustomSeq::ConfineLocalPath("/share//in/./x\\y", out));
  EXPECT_EQ(out, "share/in/x/y");
}
