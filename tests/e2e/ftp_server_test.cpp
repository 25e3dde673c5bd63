// The FTP server driven from outside: the program runs in a temporary data folder with its FTP server on a
// free loopback port; Debian's curl and lftp, Python's ftplib (tests/e2e/ftp_peer.py) and a plain TCP client
// talk to it. The tests cover the node tree (listing, upload, download, rename, delete, folders made by
// path, passive and active data connections), the shared folder of disk mode, mirrors with lftp (empty
// folders, a second mirror that has nothing to do, a mirror up into a new folder), name lists, listings of
// a path, file times in the site's local time, the flash disk as the store of the files put into it, the
// upload caps, the refusals that keep the session, and what a hostile or clumsy client sends.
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

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/program_ports.h"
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
    const double end = Deadline(seconds);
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
  // The password check runs on a helper thread, which a loaded machine may hold up for seconds.
  static constexpr double kVerdictSeconds = 60;
  bool Login() {
    if (Line().rfind("220 ", 0) != 0 || Command("USER admin") != "331 User name okay, need password.")
      return false;
    Send(std::string("PASS ") + kFtpServerPassword + "\r\n");
    return Line(kVerdictSeconds) == "230 User logged in, proceed.";
  }
  // A listing or transfer over a passive data connection: the replies to the command (the preliminary and
  // the final one, or the one refusal) in `replies`, the bytes of the data connection returned. `upload`
  // is sent on the data connection before it is closed.
  std::string Passive(const std::string& command, std::vector<std::string>& replies,
                      const std::string& upload = "") {
    replies.clear();
    std::string pasv = Command("PASV");
    int data = ConnectLoopback(PassivePort(pasv));
    if (data < 0) return {};
    replies.push_back(Command(command));
    std::string got;
    if (replies.back().rfind("1", 0) == 0) {
      if (!upload.empty()) (void)!send(data, upload.data(), upload.size(), MSG_NOSIGNAL);
      if (upload.empty()) {
        char buf[4096];
        for (const double end = Deadline(10); Now() < end;) {
          pollfd p{data, POLLIN, 0};
          if (poll(&p, 1, 50) <= 0) continue;
          ssize_t n = recv(data, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, static_cast<size_t>(n));
        }
      }
      close(data);
      data = -1;
      replies.push_back(Line());
    }
    if (data >= 0) close(data);
    return got;
  }
  static uint16_t PassivePort(const std::string& reply) {
    size_t open = reply.find('(');
    std::vector<int> f;
    std::stringstream ss(reply.substr(open == std::string::npos ? reply.size() : open + 1));
    std::string part;
    while (std::getline(ss, part, ',')) f.push_back(std::atoi(part.c_str()));
    return f.size() >= 6 ? static_cast<uint16_t>(f[4] * 256 + f[5]) : 0;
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
  return TControl::PassivePort(reply);
}

// What ftp_peer.py said of a step: the reply of a command ("REPLY <step> -> <reply>"), of an upload ("PUT
// <remote> -> <reply>"), a download's bytes in hexadecimal or its refusal ("GOT <remote> ..."); empty when
// it said nothing of it.
std::string PeerSaid(const std::string& out, const std::string& line_start) {
  const std::string key = line_start + " ";
  for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    if (at > 0 && out[at - 1] != '\n') continue;
    const size_t end = out.find('\n', at);
    return out.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
  }
  return {};
}
std::string ReplyTo(const std::string& out, const std::string& step) {
  return PeerSaid(out, "REPLY " + step + " ->");
}
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// The time of a listing line ("... Dec 19 15:25 name") as minutes of the day, with its name; -1 for a line
// without a time of day (an old entry shows its year).
int ListedMinutes(const std::string& line, std::string* name = nullptr) {
  // The fixed form: "-rwxrwxrwx   1    3    2", the size in 9 characters, a blank, the time, a blank, the
  // name.
  constexpr size_t kTimeAt = 24 + 9 + 1 + 7;
  if (line.size() < kTimeAt + 7 || line[kTimeAt + 2] != ':') return -1;
  if (name != nullptr) *name = line.substr(kTimeAt + 6);
  return std::atoi(line.substr(kTimeAt, 2).c_str()) * 60 + std::atoi(line.substr(kTimeAt + 3, 2).c_str());
}

// Minutes between two times of the day, either way round midnight.
int MinutesApart(int a, int b) {
  const int d = std::abs(a - b);
  return std::min(d, 24 * 60 - d);
}

// A TELNET peer at the maintenance console, read up to what it waits for.
class TConsolePeer {
 public:
  explicit TConsolePeer(uint16_t port) : fd_(ConnectLoopback(port)) {}
  ~TConsolePeer() {
    if (fd_ >= 0) close(fd_);
  }
  // Reads until the text arrived after what was read before; false after the time limit.
  bool WaitFor(const std::string& text, double seconds) {
    for (const double end = Now() + seconds; got_.find(text, mark_) == std::string::npos;) {
      if (Now() > end || fd_ < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // Sends a line and answers what came up to the next prompt.
  std::string Command(const std::string& line) {
    Send(line);
    WaitFor("\r\n\n>>", 20);
    return got_.substr(mark_);
  }
  bool Login(const std::string& password) {
    // The console greets a peer once the program has run for 2 s.
    if (!WaitFor("Login: ", 30)) return false;
    Send("admin");
    if (!WaitFor("Password: ", 20)) return false;
    // The password check runs on a helper thread, which a loaded machine may hold up for seconds.
    Send(password);
    return WaitFor("\r\n\n>>", 60);
  }

 private:
  // Sends a line; what is waited for next is what comes after it.
  void Send(const std::string& line) {
    mark_ = got_.size();
    (void)!send(fd_, (line + "\r").data(), line.size() + 1, MSG_NOSIGNAL);
  }

  int fd_;
  std::string got_;
  size_t mark_ = 0;
};

class FtpServer : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& extra = {}) {
    ftp_ = StartServing(program_, kFtpServerPassword, "FTP", "COM.FTPDefPort", extra);
    ASSERT_NE(ftp_, 0) << program_.Output();
  }
  // Start with the TELNET console too, both on free ports.
  void StartWithConsole() {
    for (int attempt = 0; attempt < 5 && telnet_ == 0; ++attempt) {
      const uint16_t telnet = FreePort();
      Start({"--set", "COM.TELNETDefPort=" + std::to_string(telnet)});
      if (HasFatalFailure()) return;
      if (program_.WaitFor("TELNET listening on 127.0.0.1:" + std::to_string(telnet) + "\n", 30))
        telnet_ = telnet;
      else
        program_.Stop();
    }
    ASSERT_NE(telnet_, 0) << program_.Output();
  }
  // Python's ftplib through the steps of tests/e2e/ftp_peer.py, logged in as the administrator.
  TCaptured Ftplib(const std::vector<std::string>& steps) {
    std::vector<std::string> args = {"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/e2e/ftp_peer.py",
                                     std::to_string(ftp_), "admin", kFtpServerPassword};
    args.insert(args.end(), steps.begin(), steps.end());
    return RunCaptured(args, nullptr, 120);
  }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }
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
                           "Net.LAN.FTP.SharedFolder=" + folder, program_.Url("/Net/LAN/FTP")});
    ASSERT_EQ(r.Status, 0) << r.Err;
  }

  TTestProgram program_{"ftp-e2e"};
  const fs::path& dir_ = program_.Dir();
  uint16_t ftp_ = 0;
  uint16_t telnet_ = 0;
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

// Every reply carries the text of its code (RFC 959); the paths a client names stay inside the tree.
TEST_F(FtpServer, TheControlConnectionAnswersBadInputWithItsCodes) {
  Start();
  {
    // The password is checked off the loop: the commands sent behind PASS wait for its verdict.
    TControl d(ftp_);
    ASSERT_EQ(d.Line(), "220 Service ready for new user.");
    d.Send(std::string("USER admin\r\nPASS ") + kFtpServerPassword + "\r\nPWD\r\n");
    EXPECT_EQ(d.Line(), "331 User name okay, need password.");
    EXPECT_EQ(d.Line(TControl::kVerdictSeconds), "230 User logged in, proceed.");
    EXPECT_EQ(d.Line(), "257 \"/\"");
  }
  TControl c(ftp_);
  ASSERT_EQ(c.Line(), "220 Service ready for new user.");
  const std::string not_logged_in = "530 Not logged in.";
  struct TRow {
    const char* Line;
    std::string Reply;
  } before[] = {
      {"PWD", not_logged_in},
      {"LIST", not_logged_in},
      {"NLST", not_logged_in},
      {"MDTM /WEB", not_logged_in},
      {"RETR /WEB/x", not_logged_in},
      {"PASV", not_logged_in},
      {"SYST", "215 UNIX Type: L8 Version: ZOS"},
      {"NOOP", "200 Command okay."},
      {"XYZ", "502 Command not implemented."},
      {"USER admin", "331 User name okay, need password."},
      {"PASS wrong", not_logged_in},
      {"PWD", not_logged_in},
  };
  for (const TRow& r : before) {
    c.Send(std::string(r.Line) + "\r\n");
    EXPECT_EQ(c.Line(TControl::kVerdictSeconds), r.Reply) << r.Line;
  }
  ASSERT_EQ(c.Command("USER admin"), "331 User name okay, need password.");
  c.Send(std::string("PASS ") + kFtpServerPassword + "\r\n");
  ASSERT_EQ(c.Line(TControl::kVerdictSeconds), "230 User logged in, proceed.");
  const std::string unavailable = "550 Requested action not taken. File unavailable.";
  TRow after[] = {
      {"CWD ../WEB", unavailable},
      {"CWD ..\\WEB", unavailable},
      {"CWD /WEB/../System", unavailable},
      {"CWD /", "250 \"/\""},
      {"PWD", "257 \"/\""},
      {"CWD WEB", "250 \"/WEB\""},
      {"SIZE ../System", unavailable},
      {"MDTM ../System", unavailable},
      {"RETR x", "426 Connection closed; transfer aborted."},
      {"LIST", "426 Connection closed; transfer aborted."},
      {"PORT 10,1,2,3,4,5", "501 Syntax error in parameters or arguments."},
      {"PORT 1,2,3", "501 Syntax error in parameters or arguments."},
      {"TYPE Q", "501 Syntax error in parameters or arguments."},
      {"TYPE I", "200 Command okay."},
      {"STOR 1backup.ZQ7", "501 Syntax error in parameters or arguments."},
      {"RNFR /WEB/ReadAcces", not_logged_in},
      {"DELE /System", not_logged_in},
      {"CDUP", "250 \"/\""},
      {"CDUP", "421 Service not available, closing control connection."},
  };
  for (const TRow& r : after) EXPECT_EQ(c.Command(r.Line), r.Reply) << r.Line;
  // A NOOP followed by another line in the same bytes is dropped: only the PWD answers.
  c.Send("NOOP\r\nPWD\r\n");
  EXPECT_EQ(c.Line(), "257 \"/\"");
  EXPECT_EQ(c.Pending(300), "");
  EXPECT_EQ(c.Command("QUIT"), "221 Service closing control connection.");
}

// lftp mirrors a tree of the object tree and then of the shared folder, empty folders included; a second
// mirror finds every file unchanged (same size, same time) and transfers nothing. curl lists the names.
// A logged-in guest may read but not write: its uploads, renames and deletes keep the code 530 with a text
// that says its level is too low (not that it is not logged in), and nothing changes.
TEST_F(FtpServer, AGuestsWritesAreRefusedForItsLevel) {
  Start();
  const std::string admin = std::string("admin:") + kFtpServerPassword;
  ASSERT_EQ(RunCurl({"-u", admin, "--data-raw", "BP_13=", program_.Url("/System/User")}).Status, 0);
  ASSERT_EQ(RunCurl({"-u", admin, "--data-raw",
                     "C_00010001=Visitor&C_00010002=Guest-Pw-22&C_00010004=1&C_00010005=1",
                     program_.Url("/System/User/U00001-1")})
                .Status,
            0);
  ASSERT_EQ(Curl({"-T", WriteLocal("kept.txt", "kept"), Url("/WEB/")}).Status, 0);
  TControl c(ftp_);
  ASSERT_EQ(c.Line(), "220 Service ready for new user.");
  ASSERT_EQ(c.Command("USER Visitor"), "331 User name okay, need password.");
  c.Send("PASS Guest-Pw-22\r\n");
  ASSERT_EQ(c.Line(TControl::kVerdictSeconds), "230 User logged in, proceed.");
  const std::string too_low = "530 Not allowed: the user's access level is too low.";
  EXPECT_EQ(c.Command("CWD /WEB"), "250 \"/WEB\"");
  EXPECT_EQ(c.Command("STOR new.txt"), too_low);
  EXPECT_EQ(c.Command("RNFR kept.txt"), too_low);
  EXPECT_EQ(c.Command("DELE kept.txt"), too_low);
  std::vector<std::string> replies;
  EXPECT_EQ(c.Passive("RETR kept.txt", replies), "kept");  // reading stays allowed
  EXPECT_EQ(Curl({Url("/WEB/kept.txt")}).Out, "kept");
  EXPECT_EQ(Curl({Url("/WEB/")}).Out.find("new.txt"), std::string::npos);
}

TEST_F(FtpServer, LftpMirrorsEmptyFoldersTooAndASecondMirrorTransfersNothing) {
  Start();
  std::string local = WriteLocal("a.txt", "hello\n");
  ASSERT_EQ(Curl({"-Q", "CWD /WEB", "-Q", "MKD tree", "-Q", "CWD tree", "-Q", "MKD empty", "-Q", "MKD sub",
                  Url("/")})
                .Status,
            0);
  ASSERT_EQ(Curl({"-T", local, Url("/WEB/tree/")}).Status, 0);
  ASSERT_EQ(Curl({"-T", local, Url("/WEB/tree/sub/")}).Status, 0);
  TCaptured names = Curl({"--list-only", Url("/WEB/tree/")});
  EXPECT_EQ(names.Status, 0) << names.Err;
  EXPECT_EQ(names.Out, "empty\nsub\na.txt\n");  // curl ends the lines of an ASCII transfer with LF

  auto mirror = [&](const std::string& remote, const fs::path& to) {
    return RunCaptured(
        {"lftp", "-u", std::string("admin,") + kFtpServerPassword, "-p", std::to_string(ftp_), "-e",
         "set ftp:ssl-allow no; set net:max-retries 1; mirror -v " + remote + " " + to.string() + "; bye",
         "127.0.0.1"},
        nullptr, 30);
  };
  auto check = [&](const fs::path& to, const std::string& file, const std::string& content) {
    EXPECT_TRUE(fs::is_directory(to / "empty")) << to;
    EXPECT_TRUE(fs::is_empty(to / "empty")) << to;
    std::ifstream in(to / file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), content);
  };
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      // The same in disk mode: a shared folder with an empty folder and an old file.
      fs::path share = dir_ / "data" / "share";
      fs::create_directories(share / "empty");
      fs::create_directories(share / "sub");
      std::ofstream(share / "sub" / "b.txt") << "bee";
      fs::last_write_time(share / "sub" / "b.txt",
                          fs::last_write_time(share / "sub" / "b.txt") - std::chrono::hours(24 * 400));
      ShareFolder("share");
    }
    const std::string remote = round == 0 ? "/WEB/tree" : "/";
    const fs::path to = dir_ / (round == 0 ? "tree-copy" : "share-copy");
    TCaptured first = mirror(remote, to);
    EXPECT_EQ(first.Status, 0) << first.Out << first.Err;
    EXPECT_NE(first.Out.find("Making directory `empty'"), std::string::npos) << first.Out;
    check(to, round == 0 ? "sub/a.txt" : "sub/b.txt", round == 0 ? "hello\n" : "bee");
    TCaptured second = mirror(remote, to);
    EXPECT_EQ(second.Status, 0) << second.Out << second.Err;
    EXPECT_EQ(second.Out.find("Transferring file"), std::string::npos) << second.Out;
  }
}

// LIST and NLST take a path (a folder or a file, options first); MDTM and SIZE tell a file's time and size;
// RNTO takes a path into the same folder.
TEST_F(FtpServer, ListingsOfAPathTimesAndRenamesWithAPath) {
  Start();
  std::string local = WriteLocal("a.txt", "hello\n");
  ASSERT_EQ(Curl({"-Q", "CWD /WEB", "-Q", "MKD tree", "-Q", "CWD tree", "-Q", "MKD sub", Url("/")}).Status,
            0);
  ASSERT_EQ(Curl({"-T", local, Url("/WEB/tree/")}).Status, 0);
  TControl c(ftp_);
  ASSERT_TRUE(c.Login());
  std::vector<std::string> replies;
  const std::string ready = "125 Data connection already open; transfer starting.";
  const std::string done = "226 Closing data connection.";
  struct TRow {
    const char* Command;
    std::vector<std::string> Lines;  // the names the listing ends with, in order; none: refused with 550
  } rows[] = {
      {"LIST /WEB/tree", {" sub", " a.txt"}},
      {"LIST -la /WEB/tree/", {" sub", " a.txt"}},
      {"NLST /WEB/tree", {"sub", "a.txt"}},
      {"LIST /WEB/tree/a.txt", {" a.txt"}},
      {"NLST /WEB/tree/sub", {}},
      {"LIST /WEB/tree/missing", {}},
      {"NLST ../../System", {}},
  };
  for (const TRow& r : rows) {
    const std::string got = c.Passive(r.Command, replies);
    const bool refused = std::string(r.Command).find("missing") != std::string::npos ||
                         std::string(r.Command).find("..") != std::string::npos;
    if (refused) {
      EXPECT_EQ(replies, std::vector<std::string>{"550 Requested action not taken. File unavailable."})
          << r.Command;
      continue;
    }
    EXPECT_EQ(replies, (std::vector<std::string>{ready, done})) << r.Command;
    std::stringstream ss(got);
    std::vector<std::string> lines;
    for (std::string line; std::getline(ss, line);) lines.push_back(line.substr(0, line.size() - 1));
    ASSERT_EQ(lines.size(), r.Lines.size()) << r.Command << "\n" << got;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& want = r.Lines[i];
      EXPECT_EQ(lines[i].substr(lines[i].size() - std::min(lines[i].size(), want.size())), want)
          << r.Command << "\n"
          << got;
      if (want[0] != ' ') {
        EXPECT_EQ(lines[i], want) << r.Command;
      }
    }
  }
  const std::string mdtm = c.Command("MDTM /WEB/tree/a.txt");
  EXPECT_EQ(mdtm.size(), 18u) << mdtm;
  EXPECT_EQ(mdtm.rfind("213 20", 0), 0u) << mdtm;
  EXPECT_EQ(c.Command("SIZE /WEB/tree/a.txt"), "213  6");
  // A rename names its new name by a path into the same folder; another folder is refused.
  EXPECT_EQ(c.Command("RNFR /WEB/tree/a.txt"), "350 Requested file action pending further information.");
  EXPECT_EQ(c.Command("RNTO /WEB/tree/sub/b.txt"), "553 Requested action not taken. File name not allowed.");
  EXPECT_EQ(c.Command("RNFR /WEB/tree/a.txt"), "350 Requested file action pending further information.");
  EXPECT_EQ(c.Command("RNTO /WEB/tree/b.txt"), "250 Requested file action okay, completed.");
  EXPECT_EQ(c.Command("SIZE /WEB/tree/b.txt"), "213  6");

  // Disk mode: a file keeps its own time, an old one shows its year, MDTM gives it in UTC.
  fs::path share = dir_ / "data" / "share";
  fs::create_directories(share / "sub");
  std::ofstream(share / "sub" / "old.txt") << "old";
  const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_days{std::chrono::year{2021} / 3 / 4} +
                                                      std::chrono::hours(5) + std::chrono::minutes(6) +
                                                      std::chrono::seconds(7));
  fs::last_write_time(share / "sub" / "old.txt", when);
  ShareFolder("share");
  TControl d(ftp_);
  ASSERT_TRUE(d.Login());
  const std::string listing = d.Passive("LIST sub", replies);
  EXPECT_NE(listing.find(" Mar 04  2021 old.txt\r\n"), std::string::npos) << listing;
  EXPECT_EQ(d.Passive("NLST /sub", replies), "old.txt\r\n");
  EXPECT_EQ(d.Command("MDTM sub/old.txt"), "213 20210304050607");
  EXPECT_EQ(d.Command("MDTM sub"), "550 Requested action not taken. File unavailable.");
  EXPECT_EQ(d.Command("RNFR sub/old.txt"), "350 Requested file action pending further information.");
  EXPECT_EQ(d.Command("RNTO /sub/new.txt"), "250 Requested file action okay, completed.");
  EXPECT_TRUE(fs::exists(share / "sub" / "new.txt"));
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
  EXPECT_EQ(slow.Command("LIST"), "125 Data connection already open; transfer starting.");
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

// Uploads held by all connections together have their cap: of two uploads that pass it together, one is
// refused with 552 and the other stored.
TEST_F(FtpServer, UploadsPastTheTotalCapAreRefused) {
  Start({"--set", "COM.FTPMaxUploadTotal=3000"});
  TControl a(ftp_), b(ftp_);
  ASSERT_TRUE(a.Login());
  ASSERT_TRUE(b.Login());
  ASSERT_EQ(a.Command("CWD /WEB"), "250 \"/WEB\"");
  ASSERT_EQ(b.Command("CWD /WEB"), "250 \"/WEB\"");
  // A's upload is held while its data connection stays open; B's comes meanwhile.
  const int a_data = ConnectLoopback(PassivePort(a.Command("PASV")));
  ASSERT_GE(a_data, 0);
  ASSERT_EQ(a.Command("STOR first.bin"), "150 File status okay; about to open data connection.");
  const std::string first(2000, 'a');
  ASSERT_EQ(send(a_data, first.data(), first.size(), MSG_NOSIGNAL), ssize_t(first.size()));
  std::vector<std::string> b_replies;
  b.Passive("STOR second.bin", b_replies, std::string(2000, 'b'));
  close(a_data);
  const std::string a_final = a.Line();
  ASSERT_EQ(b_replies.size(), 2u);
  const std::string refused = "552 Requested file action aborted. Exceeded storage allocation.";
  const std::string stored = "226 Closing data connection.";
  // Which one passes the cap depends on which bytes the server read first: one of each.
  EXPECT_TRUE((a_final == stored && b_replies[1] == refused) ||
              (a_final == refused && b_replies[1] == stored))
      << a_final << " / " << b_replies[1];
  const std::string listing = Curl({Url("/WEB/")}).Out;
  EXPECT_NE(Lists(listing, "first.bin"), Lists(listing, "second.bin")) << listing;
}

// A file that would not fit the flash disk never enters the tree: 70 MiB into the tree, more than the
// 64 MiB flash disk holds, while the connection's own cap would let it pass.
TEST_F(FtpServer, AFileLargerThanTheFlashIsRefused) {
  Start({"--set", "COM.FTPMaxUpload=100000000", "--set", "COM.FTPMaxUploadTotal=100000000"});
  const fs::path big = dir_ / "big.bin";
  std::ofstream(big, std::ios::binary).close();
  fs::resize_file(big, 70u << 20);
  TControl c(ftp_);
  ASSERT_TRUE(c.Login());
  ASSERT_EQ(c.Command("CWD /WEB"), "250 \"/WEB\"");
  const int c_data = ConnectLoopback(PassivePort(c.Command("PASV")));
  ASSERT_GE(c_data, 0);
  ASSERT_EQ(c.Command("STOR big.bin"), "150 File status okay; about to open data connection.");
  const std::string chunk(1 << 20, '\0');
  for (int i = 0; i < 70; ++i)
    if (send(c_data, chunk.data(), chunk.size(), MSG_NOSIGNAL) != ssize_t(chunk.size())) break;
  close(c_data);
  EXPECT_EQ(c.Line(30), "552 Requested file action aborted. The file does not fit the flash disk.");
  EXPECT_FALSE(Lists(Curl({Url("/WEB/")}).Out, "big.bin"));
  // The upload left nothing held: a small file goes in at once.
  EXPECT_EQ(Curl({"-T", WriteLocal("small.txt", "s"), Url("/WEB/")}).Status, 0);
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
      {"SIZE ../outside.txt", "550 Requested action not taken. File unavailable."},
      {"SIZE ..\\outside.txt", "550 Requested action not taken. File unavailable."},
      {"SIZE \\..\\outside.txt", "550 Requested action not taken. File unavailable."},
      {"SIZE C:\\outside.txt", "550 Requested action not taken. File unavailable."},
      {"SIZE /sub/../../outside.txt", "550 Requested action not taken. File unavailable."},
      {"CWD ..", "250 \"/\""},
      {"CWD ../..", "550 Requested action not taken. File unavailable."},
      {"CWD sub", "250 \"/sub\""},
      {"PWD", "257 \"/sub\""},
      {"SIZE /a.txt", "213  3"},
      {"CWD /missing", "550 Requested action not taken. File unavailable."},
      {"PWD", "257 \"/sub\""},
      {"CDUP", "250 \"/\""},
      {"RNFR ../outside.txt", "550 Requested action not taken. File unavailable."},
      {"DELE ../outside.txt", "521 Requested action not taken."},
      {"MKD ../escape", "521 Requested action not taken."},
  };
  for (const TRow& r : rows) EXPECT_EQ(c.Command(r.Line), r.Reply) << r.Line;
  EXPECT_TRUE(fs::exists(dir_ / "data" / "outside.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "data" / "escape"));
}

// Python's ftplib makes folders by a path, as STOR names a file by one, and gets refusals that keep the
// session open (550 for a missing file or a folder's size, 503 for RNTO without RNFR; never 421, which says
// the server closes the control connection); lftp mirrors a local tree up into a new folder.
TEST_F(FtpServer, FoldersAreMadeByAPathAndRefusalsKeepTheSession) {
  Start();
  const std::string unavailable = "550 Requested action not taken. File unavailable.";
  const std::string not_taken = "521 Requested action not taken.";
  const std::string bad_sequence = "503 Bad sequence of commands.";
  struct TRow {
    const char* Step;
    std::string Reply;
  } rows[] = {
      {"MKD /WEB/made", "257 \"/WEB/made\""},
      {"MKD WEB/made/deeper", "257 \"/WEB/made/deeper\""},
      {"CWD /WEB/made/deeper", "250 \"/WEB/made/deeper\""},
      {"MKD inner", "257 \"/WEB/made/deeper/inner\""},
      {"MKD /WEB/made/", not_taken},      // there already
      {"MKD /WEB/missing/x", not_taken},  // no such parent
      {"MKD /WEB/../System/x", not_taken},
      {"MKD /Net/FlashDisk/sub", not_taken},  // the flash disk holds no folders
      {"RNFR /WEB/missing.txt", unavailable},
      {"RNTO /WEB/other.txt", bad_sequence},
      {"SIZE /WEB", unavailable},
      {"SIZE /WEB/made", unavailable},
      {"SIZE /WEB/IMG", unavailable},
      {"SIZE /WEB/ReadAcces", "213  1"},
      {"NOOP", "200 Command okay."},
  };
  std::vector<std::string> steps;
  for (const TRow& r : rows) steps.push_back(r.Step);
  TCaptured run = Ftplib(steps);
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  for (const TRow& r : rows) EXPECT_EQ(ReplyTo(run.Out, r.Step), r.Reply) << r.Step << "\n" << run.Out;

  // lftp makes the new folder and its sub-folder by their paths.
  fs::create_directories(dir_ / "up" / "sub");
  WriteLocal("up/a.txt", "alpha\n");
  WriteLocal("up/sub/b.txt", "beta\n");
  TCaptured mirror =
      RunCaptured({"lftp", "-u", std::string("admin,") + kFtpServerPassword, "-p", std::to_string(ftp_), "-e",
                   "set ftp:ssl-allow no; set net:max-retries 1; mirror -R --no-perms -v " +
                       (dir_ / "up").string() + " /WEB/fresh; bye",
                   "127.0.0.1"},
                  nullptr, 60);
  EXPECT_EQ(mirror.Status, 0) << mirror.Out << mirror.Err;
  EXPECT_NE(mirror.Out.find("Making directory `sub'"), std::string::npos) << mirror.Out;
  run = Ftplib({"get /WEB/fresh/a.txt", "get /WEB/fresh/sub/b.txt"});
  EXPECT_EQ(PeerSaid(run.Out, "GOT /WEB/fresh/a.txt"), Hex("alpha\n")) << run.Out;
  EXPECT_EQ(PeerSaid(run.Out, "GOT /WEB/fresh/sub/b.txt"), Hex("beta\n")) << run.Out;

  // Disk mode refuses alike.
  fs::create_directories(dir_ / "data" / "share");
  ShareFolder("share");
  // A host folder is made with its missing levels.
  run = Ftplib({"RNTO b.txt", "RNFR missing.txt", "MKD made/inner"});
  EXPECT_EQ(ReplyTo(run.Out, "RNTO b.txt"), bad_sequence) << run.Out;
  EXPECT_EQ(ReplyTo(run.Out, "RNFR missing.txt"), unavailable) << run.Out;
  EXPECT_EQ(ReplyTo(run.Out, "MKD made/inner"), "257 \"/made/inner\"") << run.Out;
  EXPECT_TRUE(fs::is_directory(dir_ / "data" / "share" / "made" / "inner"));
}

// Every time a listing shows is the site's local time, as the pages show it: the entries the tree made at
// its load (folders, the web root's library files, the settings file of the flash disk) and the files put
// now, where they showed UTC. After a restart each file shows its own time, the time it was written.
TEST_F(FtpServer, ListingsShowTheSiteLocalTimeAndFilesTheirOwnTime) {
  Start({"--save-on-exit", "yes"});
  WriteLocal("now.txt", "now\n");
  const std::vector<std::string> steps = {"put " + (dir_ / "now.txt").string() + " /WEB/now.txt",
                                          "put " + (dir_ / "now.txt").string() + " /Net/FlashDisk/now.txt",
                                          "list /", "list /WEB", "list /Net/FlashDisk"};
  TCaptured run = Ftplib(steps);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  // The time of each listed entry, by its listing; the first entry named now.txt is the reference.
  auto times = [](const std::string& out) {
    std::vector<std::pair<std::string, int>> listed;
    std::stringstream ss(out);
    for (std::string line; std::getline(ss, line);) {
      if (line.rfind("LINE ", 0) != 0) continue;
      std::string name;
      const int minutes = ListedMinutes(line.substr(5), &name);
      if (minutes >= 0) listed.emplace_back(name, minutes);
    }
    return listed;
  };
  const auto first = times(run.Out);
  // The site's local time as its pages show it ("gWSiteTime" of every page: day/month/year hh:mm:ss).
  const std::string page = AdminGet(program_.Url("/Net/FlashDisk-1"), kFtpServerPassword);
  const size_t site_time = page.find("gWSiteTime=\"");
  ASSERT_NE(site_time, std::string::npos) << page;
  const size_t blank = page.find(' ', site_time);
  ASSERT_NE(blank, std::string::npos) << page;
  const int now =
      std::atoi(page.substr(blank + 1, 2).c_str()) * 60 + std::atoi(page.substr(blank + 4, 2).c_str());
  ASSERT_GT(first.size(), 10u) << run.Out;
  for (const auto& [name, minutes] : first)
    EXPECT_LE(MinutesApart(minutes, now), 3) << name << "\n" << run.Out;

  // A restart later, each file keeps its own time; both copies of now.txt show the time they were put.
  EXPECT_EQ(program_.Stop(), 0) << program_.Output();
  Start();
  TCaptured again = Ftplib({"list /WEB", "list /Net/FlashDisk"});
  ASSERT_EQ(again.Status, 0) << again.Out << again.Err;
  int seen = 0;
  for (const auto& [name, minutes] : times(again.Out)) {
    if (name != "now.txt" && name != "Config.ini") continue;
    ++seen;
    EXPECT_LE(MinutesApart(minutes, now), 3) << name << "\n" << again.Out;
  }
  EXPECT_EQ(seen, 3) << again.Out;
}

// A file put by FTP into the flash disk is one of the disk's files: the console's DIR lists it, the disk's
// page lists it, and it comes back by FTP byte for byte.
TEST_F(FtpServer, AFilePutIntoTheFlashDiskIsOnTheDiskForTheConsoleAndItsPage) {
  StartWithConsole();
  const std::string description = "; logger\n[DEVICE]\nID|SENS0500\nName|Box\n[CHANNEL]\nCh1|Analog\n";
  WriteLocal("SMA.ZPF", description);
  TCaptured run = Ftplib({"put " + (dir_ / "SMA.ZPF").string() + " /Net/FlashDisk/SMA.ZPF"});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(PeerSaid(run.Out, "PUT /Net/FlashDisk/SMA.ZPF ->"), "226 Closing data connection.") << run.Out;

  TConsolePeer console(telnet_);
  ASSERT_TRUE(console.Login(kFtpServerPassword)) << program_.Output();
  EXPECT_NE(console.Command("DEVICE 2").find("FlashDisk"), std::string::npos);
  // Listed at once; "Ok" once its write job is done.
  const std::string stored = " SMA.ZPF                            ";
  std::string dir = console.Command("D DIR");
  EXPECT_NE(dir.find(stored), std::string::npos) << dir;
  for (const double end = Now() + 30;
       dir.find(std::to_string(description.size()) + "  Ok") == std::string::npos;) {
    if (Now() > end) break;
    dir = console.Command("D DIR");
  }
  EXPECT_NE(dir.find(stored), std::string::npos) << dir;
  EXPECT_NE(dir.find("       " + std::to_string(description.size()) + "  Ok     "), std::string::npos) << dir;

  const std::string page = AdminGet(program_.Url("/Net/FlashDisk-1"), kFtpServerPassword);
  EXPECT_NE(page.find("<td>SMA.ZPF</td>"), std::string::npos) << page;
  run = Ftplib({"get /Net/FlashDisk/SMA.ZPF", "SIZE /Net/FlashDisk/SMA.ZPF"});
  EXPECT_EQ(PeerSaid(run.Out, "GOT /Net/FlashDisk/SMA.ZPF"), Hex(description)) << run.Out;
  EXPECT_EQ(ReplyTo(run.Out, "SIZE /Net/FlashDisk/SMA.ZPF"), "213  " + std::to_string(description.size()));
}

}  // namespace
