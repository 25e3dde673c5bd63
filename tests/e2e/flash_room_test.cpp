// The flash disk keeps room for the tree, and a save that cannot be made costs nothing that was saved: the
// built program is offered uploads by Python's ftplib past what its 64 MiB flash disk can keep with the
// tree, is closed with SIGTERM and started again; and it is given a disk filled past its floors (a file put
// into the image from this process, where no writer of the program is admitted) so that its save at close
// cannot be made.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/flash_image.h"
#include "testing/process.h"
#include "testing/program_ports.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFlashRoomPassword = "Flash-Room-Pw1";
constexpr uint64_t kMiB = 1u << 20;

class FlashRoom : public ::testing::Test {
 protected:
  fs::path Image() const { return program_.DataDir() / "param" / "orvo-Data-PC.Flash"; }
  std::string Page(const std::string& path) {
    return AsRead(AdminGet(program_.Url(path), kFlashRoomPassword));
  }
  // The FTP server's reply to the SIZE of a file of the tree ("213 <bytes>"), through curl's header mode.
  std::string FtpSize(uint16_t ftp, const std::string& path) {
    TCaptured r = RunCurl({"-I", "-u", std::string("admin:") + kFlashRoomPassword,
                           "ftp://127.0.0.1:" + std::to_string(ftp) + path});
    return r.Out;
  }

  TTestProgram program_{"flash-room-e2e"};
};

// Two files of 40 MiB and four of 60 MiB offered after one of 20 MiB: the first is admitted, every later
// one is refused with 552 (the disk keeps room for the current application file and the one the next save
// writes, above its 5 MiB floor). The close then saves the whole tree, and the next start finds the file
// and a connection added through the network page before the uploads.
TEST_F(FlashRoom, UploadsPastTheTreesRoomAreRefusedAndTheCloseSavesEveryChange) {
  const uint16_t ftp = StartServing(program_, kFlashRoomPassword, "FTP", "COM.FTPDefPort",
                                    {"--save-on-exit", "yes", "--set", "COM.FTPMaxUpload=100000000", "--set",
                                     "COM.FTPMaxUploadTotal=400000000"});
  ASSERT_NE(ftp, 0) << program_.Output();
  AdminPost(program_.Url("/Net/LAN"), kFlashRoomPassword, {"BP_13="});
  ASSERT_NE(Page("/Net/LAN").find("Cnx_1"), std::string::npos);

  struct Offer {
    const char* Name;
    uint64_t Bytes;
    const char* Reply;
  };
  const char* const refused = "552 Requested file action aborted. The file does not fit the flash disk.";
  const Offer offers[] = {{"Fits.bin", 20 * kMiB, "226 Closing data connection."},
                          {"First40.bin", 40 * kMiB, refused},
                          {"Second40.bin", 40 * kMiB, refused},
                          {"First60.bin", 60 * kMiB, refused},
                          {"Second60.bin", 60 * kMiB, refused},
                          {"Third60.bin", 60 * kMiB, refused},
                          {"Fourth60.bin", 60 * kMiB, refused}};
  std::vector<std::string> args = {"/usr/bin/python3",
                                   ORVO_TEST_SOURCE_DIR "/tests/e2e/ftp_store.py",
                                   "127.0.0.1",
                                   std::to_string(ftp),
                                   "admin",
                                   kFlashRoomPassword,
                                   "/WEB"};
  for (const Offer& o : offers) args.push_back(std::string(o.Name) + ":" + std::to_string(o.Bytes));
  TCaptured run = RunCaptured(args, nullptr, 600);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  for (const Offer& o : offers) {
    const std::string line = "STORE " + std::string(o.Name) + " " + std::to_string(o.Bytes) + " " + o.Reply;
    EXPECT_NE(run.Out.find(line + "\n"), std::string::npos) << line << "\n" << run.Out;
  }
  EXPECT_NE(FtpSize(ftp, "/WEB/Fits.bin").find("Content-Length: 20971520"), std::string::npos);
  EXPECT_EQ(FtpSize(ftp, "/WEB/First40.bin").find("Content-Length"), std::string::npos);

  ASSERT_EQ(program_.Stop(), 0) << program_.Output();
  EXPECT_NE(program_.Output().find("Would you like to save changes ? -> Yes"), std::string::npos);
  EXPECT_EQ(program_.Output().find("saving the application file failed"), std::string::npos)
      << program_.Output();

  const uint16_t again = StartServing(program_, kFlashRoomPassword, "FTP", "COM.FTPDefPort");
  ASSERT_NE(again, 0) << program_.Output();
  EXPECT_NE(program_.Output().find("tree: loaded from the application file Structure.ZQ7"), std::string::npos)
      << program_.Output();
  EXPECT_NE(FtpSize(again, "/WEB/Fits.bin").find("Content-Length: 20971520"), std::string::npos);
  EXPECT_NE(Page("/Net/LAN").find("Cnx_1"), std::string::npos);
  EXPECT_EQ(program_.Stop(), 0) << program_.Output();
}

// A disk filled past the program's floors leaves no room for the next application file: the save at close
// fails loudly (the log, exit status 1), the application file stays the last good one and no working file
// is left; the next start, with room again, loads that file, and its close saves it.
TEST_F(FlashRoom, ASaveThatFailsKeepsTheLastGoodFileAndTheNextStartLoadsIt) {
  ASSERT_TRUE(program_.StartAndClose(kFlashRoomPassword)) << program_.Output();
  std::string good;
  {
    TImage image(Image());
    TTree tree(image.File("Structure.ZQ7"));
    ASSERT_TRUE(tree.Loaded());
    ASSERT_TRUE(tree.Mark("LastGood", kMiB));  // the application file takes about nine sectors
    good = tree.Sealed();
    ASSERT_TRUE(image.Write("Structure.ZQ7", good));
    ASSERT_EQ(image.File("Structure.BAK"), "<none>");
    // Four sectors stay free: enough for the settings the start writes, not for a new application file.
    ASSERT_TRUE(image.Fill("Filler.bin", 4));
    image.SaveTo(Image());
  }

  ASSERT_TRUE(program_.Start(kFlashRoomPassword, {"--save-on-exit", "yes"})) << program_.Output();
  EXPECT_NE(program_.Output().find("tree: loaded from the application file Structure.ZQ7"), std::string::npos)
      << program_.Output();
  EXPECT_EQ(program_.Stop(), 1) << program_.Output();
  const std::string& log = program_.Output();
  EXPECT_NE(log.find("saving the application file failed: "), std::string::npos) << log;
  EXPECT_NE(log.find("Structure.ZQ7 and its backup are kept"), std::string::npos) << log;
  EXPECT_NE(log.find("closed without saving the application file"), std::string::npos) << log;
  {
    TImage image(Image());
    EXPECT_TRUE(image.File("Structure.ZQ7") == good);
    EXPECT_EQ(image.File("Structure.ZQ7.new"), "<none>");
    ASSERT_TRUE(image.Delete("Filler.bin"));
    image.SaveTo(Image());
  }

  ASSERT_TRUE(program_.Start(kFlashRoomPassword, {"--save-on-exit", "yes"})) << program_.Output();
  EXPECT_NE(program_.Output().find("tree: loaded from the application file Structure.ZQ7"), std::string::npos)
      << program_.Output();
  ASSERT_EQ(program_.Stop(), 0) << program_.Output();
  TImage image(Image());
  TTree saved(image.File("Structure.ZQ7"));
  ASSERT_TRUE(saved.Loaded());
  EXPECT_TRUE(saved.Has("LastGood"));
  EXPECT_EQ(saved.BlobSize(), kMiB);
  EXPECT_TRUE(image.File("Structure.BAK") == good);
}

}  // namespace
