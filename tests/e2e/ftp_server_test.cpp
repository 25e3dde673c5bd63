// The FTP server driven from outside: the program runs in a temporary data folder with its FTP server on a
// free loopback port; Debian's curl and lftp and a plain TCP client talk to it. The tests cover the node
// tree (listing, upload, download, rename, delete, folders, passive and active data connections), the
// shared folder of disk mode, and what a hostile or clumsy client sends.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/process.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFtpServerPassword = "Ftp-Admin-Pw1";

// A control connection read line by line.
class TControl {
 public:
  explicit TControl(uint16_t port) : fd_(ConnectLoopback(port)) {}
  ~TControl() {
    if (fd_ >= 0) close(fd_);
  }
  void Send(const std::string& bytes) { (void)!send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // The next reply line (without CR LF); empty after the time limit.
  std::string Line(double seconds = 10) {
    double end = Now() + seconds;
    size_t at;
    while ((at = got_.find("\r\n")) == std::string::npos) {
      if (Now() > end) return {};
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return {};
      got_.append(buf, static_cast<size_t>(n));
    }
    std::string line = got_.substr(0, at);
    got_.erase(0, at + 2);
    return line;
  }
  std::string Command(const std::string& line) {
    Send(line + "\r\n");
    return Line();
  }
  bool Login() {
    return Line().rfind("220 ", 0) == 0 && Command("USER admin") == "331 " &&
           Command(std::string("PASS ") + kFtpServerPassword) == "230 ";
  }
  // Nothing more arrives for a while.
  std::string Pending(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }

 private:
  int fd_;
  std::string got_;
};

// Whether a listing (as curl or lftp print it, with or without CR) has a line ending with the name.
bool Lists(const std::string& listing, const std::string& name) {
  std::stringstream ss(listing);
  std::string line;
  while (std::getline(ss, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() &&
        line.compare(line.size() - name.size() - 1, std::string::npos, " " + name) == 0)
      return true;
  }
  return false;
}

uint16_t PassivePort(const std::string& reply) {
  size_t open = reply.find('(');
  std::vector<int> f;
  std::stringstream ss(reply.substr(open + 1));
  std::string part;
  while (std::getline(ss, part, ',')) f.push_back(std::atoi(part.c_str()));
  return f.size() >= 6 ? static_cast<uint16_t>(f[4] * 256 + f[5]) : 0;
}

class FtpServer : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> extra = {}) {
    char tmpl[] = "/tmp/orvo-ftp-e2e-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ftp_ = FreePort();
    http_ = FreePort();
    std::vector<std::string> args = {ORVO_BINARY,
                                     "--data-dir",
                                     (dir_ / "data").string(),
                                     "--http-port",
                                     std::to_string(http_),
                                     "--listen",
                                     "127.0.0.1",
                                     "--admin-password",
                                     kFtpServerPassword,
                                     "--set",
                                     "COM.FTPDefPort=" + std::to_string(ftp_),
                                     "--save-on-exit",
                                     "no"};
    for (auto& e : extra) args.push_back(e);
    ASSERT_TRUE(program_.Start(args));
    ASSERT_TRUE(program_.WaitFor("FTP listening on 127.0.0.1:" + std::to_string(ftp_) + "\n"))
        << program_.Output();
  }
  void TearDown() override {
    EXPECT_EQ(program_.Stop(), 0) << program_.Output();
    fs::remove_all(dir_);
  }
  std::string Url(const std::string& path) const { return "ftp://127.0.0.1:" + std::to_string(ftp_) + path; }
  TCaptured Curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"-u", std::string("admin:") + kFtpServerPassword});
    return RunCurl(std::move(args));
  }
  std::string WriteLocal(const std::string& name, const std::string& content) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  void ShareFolder(const std::string& folder) {
    TCaptured r = RunCurl({"-u", std::string("admin:") + kFtpServerPassword, "--data-raw",
                           "Net.LAN.FTP.SharedFolder=" + folder,
                           "http://127.0.0.1:" + std::to_string(http_) + "/Net/LAN/FTP"});
    ASSERT_EQ(r.Status, 0) << r.Err;
  }

  fs::path dir_;
  uint16_t ftp_ = 0;
  uint16_t http_ = 0;
  TProcess program_;
};

TEST_F(FtpServer, CurlListsUploadsDownloadsRenamesAndDeletesWebFiles) {
  Start();
  std::string local = WriteLocal("report.txt", "first line\nsecond line\n");
  ASSERT_EQ(Curl({"-T", local, Url("/WEB/")}).Status, 0);
  TCaptured list = Curl({Url("/WEB/")});
  ASSERT_EQ(list.Status, 0) << list.Err;
  // The web root's own children and the new file, in listing lines of the fixed form.
  EXPECT_NE(list.Out.find("drwxrwxrwx   1    3    2        0 "), std::string::npos) << list.Out;
  EXPECT_NE(Lists(list.Out, "IMG"), false) << list.Out;
  EXPECT_NE(list.Out.find("-rwxrwxrwx   1    3    2       23 "), std::string::npos) << list.Out;
  EXPECT_TRUE(Lists(list.Out, "report.txt")) << list.Out;
  // Passive and active downloads give the bytes back.
  for (std::vector<std::string> mode :
       {std::vector<std::string>{}, std::vector<std::string>{"--ftp-port", "-"}}) {
    mode.push_back(Url("/WEB/report.txt"));
    TCaptured got = Curl(mode);
    EXPECT_EQ(got.Status, 0) << got.Err;
    EXPECT_EQ(got.Out, "first line\nsecond line\n");
  }
  // Rename, make a folder, upload into it, delete.
  ASSERT_EQ(Curl({"-Q", "RNFR /WEB/report.txt", "-Q", "RNTO renamed.txt", "-Q", "CWD /WEB", "-Q", "MKD box",
                  Url("/")})
                .Status,
            0);
  ASSERT_EQ(Curl({"-T", local, Url("/WEB/box/")}).Status, 0);
  list = Curl({Url("/WEB/")});
  EXPECT_FALSE(Lists(list.Out, "report.txt")) << list.Out;
  EXPECT_TRUE(Lists(list.Out, "renamed.txt")) << list.Out;
  EXPECT_TRUE(Lists(list.Out, "box")) << list.Out;
  EXPECT_TRUE(Lists(Curl({Url("/WEB/box/")}).Out, "report.txt"));
  ASSERT_EQ(Curl({"-Q", "DELE /WEB/renamed.txt", Url("/WEB/")}).Status, 0);
  EXPECT_EQ(Curl({Url("/WEB/")}).Out.find("renamed.txt"), std::string::npos);
  // The download of a file that is gone fails.
  EXPECT_NE(Curl({Url("/WEB/renamed.txt")}).Status, 0);
}

TEST_F(FtpServer, TheControlConnectionAnswersBadInputWithItsCodes) {
  Start();
  TControl c(ftp_);
  ASSERT_EQ(c.Line(), "220 ");
  struct TRow {
    const char* Line;
    const char* Reply;
  } before[] = {
      {"PWD", "530 "},
      {"LIST", "530 "},
      {"RETR /WEB/x", "530 "},
      {"PASV", "530 "},
      {"SYST", "215 UNIX Type: L8 Version: ZOS"},
      {"NOOP", "200 "},
      {"XYZ", "502 "},
      {"USER admin", "331 "},
      {"PASS wrong", "530 "},
      {"PWD", "530 "},
  };
  for (const TRow& r : before) EXPECT_EQ(c.Command(r.Line), r.Reply) << r.Line;
  ASSERT_EQ(c.Command("USER admin"), "331 ");
  ASSERT_EQ(c.Command(std::string("PASS ") + kFtpServerPassword), "230 ");
  TRow after[] = {
      {"CWD ../WEB", "550 "},
      {"CWD ..\\WEB", "550 "},
      {"CWD /WEB/../System", "550 "},
      {"CWD /", "250 \"/\""},
      {"PWD", "257 \"/\""},
      {"CWD WEB", "250 \"/WEB\""},
      {"SIZE ../System", "550 "},
      {"RETR x", "426 "},
      {"PORT 10,1,2,3,4,5", "501 "},
      {"PORT 1,2,3", "501 "},
      {"TYPE Q", "501 "},
      {"TYPE I", "200 "},
      {"STOR 1backup.ZQ7", "501 "},
      {"RNFR /WEB/ReadAcces", "530 "},
      {"DELE /System", "530 "},
      {"CDUP", "250 \"/\""},
      {"CDUP", "421 "},
  };
  for (const TRow& r : after) EXPECT_EQ(c.Command(r.Line), r.Reply) << r.Line;
  // A NOOP followed by another line in the same bytes is dropped: only the PWD answers.
  c.Send("NOOP\r\nPWD\r\n");
  EXPECT_EQ(c.Line(), "257 \"/\"");
  EXPECT_EQ(c.Pending(300), "");
  EXPECT_EQ(c.Command("QUIT"), "221 ");
}

TEST_F(FtpServer, AClientThatNeverReadsItsListingHoldsNoOtherSession) {
  Start();
  TControl slow(ftp_);
  ASSERT_TRUE(slow.Login());
  ASSERT_EQ(slow.Command("CWD /WEB"), "250 \"/WEB\"");
  std::string pasv = slow.Command("PASV");
  ASSERT_EQ(pasv.rfind("227 (127,0,0,1,", 0), 0u) << pasv;
  int data = ConnectLoopback(PassivePort(pasv));
  ASSERT_GE(data, 0);
  int small = 4096;
  setsockopt(data, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  EXPECT_EQ(slow.Command("LIST"), "125 ");
  // Another client is served meanwhile.
  TControl other(ftp_);
  ASSERT_TRUE(other.Login());
  EXPECT_EQ(other.Command("PWD"), "257 \"/\"");
  close(data);
}

TEST_F(FtpServer, AnUploadPastTheCapIsRefusedAndNothingIsStored) {
  Start({"--set", "COM.FTPMaxUpload=1000"});
  std::string big = WriteLocal("big.bin", std::string(5000, 'x'));
  TCaptured r = Curl({"-T", big, Url("/WEB/")});
  EXPECT_NE(r.Status, 0);
  EXPECT_EQ(r.Status, 70) << r.Err;  // the server's 552
  EXPECT_EQ(Curl({Url("/WEB/")}).Out.find("big.bin"), std::string::npos);
  std::string fits = WriteLocal("fits.bin", std::string(900, 'y'));
  EXPECT_EQ(Curl({"-T", fits, Url("/WEB/")}).Status, 0);
  EXPECT_EQ(Curl({Url("/WEB/fits.bin")}).Out, std::string(900, 'y'));
}

TEST_F(FtpServer, DiskModeServesTheSharedFolderOnlyWithLftpAndCurl) {
  Start();
  fs::path share = dir_ / "data" / "share";
  fs::create_directories(share / "sub");
  std::ofstream(share / "a.txt") << "abc";
  std::ofstream(dir_ / "data" / "outside.txt") << "secret";
  ShareFolder("share");
  // lftp lists and fetches.
  std::string got = (dir_ / "got.txt").string();
  TCaptured l = RunCaptured(
      {"lftp", "-u", std::string("admin,") + kFtpServerPassword, "-p", std::to_string(ftp_), "-e",
       "set ftp:ssl-allow no; set net:max-retries 1; ls; get a.txt -o " + got + "; bye", "127.0.0.1"});
  EXPECT_EQ(l.Status, 0) << l.Err;
  EXPECT_NE(l.Out.find("drwxrwxrwx   1    3    2        0 "), std::string::npos) << l.Out;
  EXPECT_TRUE(Lists(l.Out, "sub")) << l.Out;
  EXPECT_NE(l.Out.find("        3 "), std::string::npos) << l.Out;
  std::ifstream in(got);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "abc");
  // curl uploads into a sub-folder and makes one.
  std::string local = WriteLocal("up.txt", "up");
  EXPECT_EQ(Curl({"-T", local, Url("/sub/")}).Status, 0);
  EXPECT_TRUE(fs::exists(share / "sub" / "up.txt"));
  EXPECT_EQ(Curl({"-Q", "MKD made", Url("/")}).Status, 0);
  EXPECT_TRUE(fs::is_directory(share / "made"));
  // Nothing outside the shared folder can be reached.
  TControl c(ftp_);
  ASSERT_TRUE(c.Login());
  struct TRow {
    const char* Line;
    const char* Reply;
  } rows[] = {
      {"PWD", "257 \"/\""},
      {"SIZE a.txt", "213  3"},
      {"SIZE ../outside.txt", "550 "},
      {"SIZE ..\\outside.txt", "550 "},
      {"SIZE \\..\\outside.txt", "550 "},
      {"SIZE C:\\outside.txt", "550 "},
      {"SIZE /sub/../../outside.txt", "550 "},
      {"CWD ..", "250 \"/\""},
      {"CWD ../..", "550 "},
      {"CWD sub", "250 \"/sub\""},
      {"PWD", "257 \"/sub\""},
      {"SIZE /a.txt", "213  3"},
      {"CWD /missing", "550 "},
      {"PWD", "257 \"/sub\""},
      {"CDUP", "250 \"/\""},
      {"RNFR ../outside.txt", "550 "},
      {"DELE ../outside.txt", "521 "},
      {"MKD ../escape", "521 "},
  };
  for (const TRow& r : rows) EXPECT_EQ(c.Command(r.Line), r.Reply) << r.Line;
  EXPECT_TRUE(fs::exists(dir_ / "data" / "outside.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "data" / "escape"));
}

}  // namespace
