// The script driver resource in the running program: its script answers every line it reads with "ECHO "
// and the line, over a TCP connection that socat reaches from a pseudo-terminal the test plays, and over the
// COM1 network on one end of a socat pseudo-terminal pair. Screening 1 drops NUL and LF before the script
// sees them. The parameters tab shows what a person sets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kScriptDriverResourcePassword = "Script-Drv-Pw1";
// Reads a line up to CR and sends it back behind "ECHO ".
constexpr const char* kEchoScript =
    "var String L = \"\"\rMyL = RxLine\rif MyL <> \"\" then\r  TxLine(\"ECHO \" && MyL)\rend";

class ScriptDriverResource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair_.Ready());
    char tmpl[] = "/tmp/orvo-scrdrv-e2e-XXXXXX";
    dir_ = mkdtemp(tmpl);
    http_ = FreePort();
    ASSERT_TRUE(program_.Start({ORVO_BINARY, "--data-dir", (dir_ / "data").string(), "--http-port",
                                std::to_string(http_), "--listen", "127.0.0.1", "--admin-password",
                                kScriptDriverResourcePassword, "--save-on-exit", "no", "--set",
                                "SERIAL.COM1=" + pair_.Near()}));
    ASSERT_TRUE(program_.WaitFor("HTTP listening on 127.0.0.1:" + std::to_string(http_) + "\n"))
        << program_.Output();
  }
  void TearDown() override {
    EXPECT_EQ(program_.Stop(), 0);
    if (peer_fd_ >= 0) close(peer_fd_);
    if (socat_.Pid() > 0) socat_.Stop();
    fs::remove_all(dir_);
  }
  std::string Http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_) + path;
  }
  std::string Post(const std::string& path, std::vector<std::string> fields) {
    std::vector<std::string> args = {"-u", std::string("admin:") + kScriptDriverResourcePassword};
    for (auto& f : fields) args.insert(args.end(), {"--data-urlencode", f});
    args.push_back(Http(path));
    return RunCurl(args).Out;
  }
  std::string Get(const std::string& path) {
    std::string page = RunCurl({"-u", std::string("admin:") + kScriptDriverResourcePassword, Http(path)}).Out;
    for (size_t at; (at = page.find("&nbsp;")) != std::string::npos;) page.replace(at, 6, " ");
    return page;
  }
  // The echo resource R00001 on the connection, with screening 1.
  void MakeResource(const std::string& connection) {
    RunCurl(
        {"-u", std::string("admin:") + kScriptDriverResourcePassword, Http("/orvo/RESS-36?ZODClass=312")});
    Post("/orvo/RESS/R00001-13", {"orvo.RESS.R00001.Connexion=" + connection, "orvo.RESS.R00001.RxStrip=1",
                                  std::string("orvo.RESS.R00001.Script.Script=") + kEchoScript});
  }
  // What comes from `fd` until it holds `want` (or the time limit).
  static std::string ReadUntil(int fd, const std::string& want, int ms = 10000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
      char buf[256];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0)
        got.append(buf, static_cast<size_t>(n));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return got;
  }
  // Sends the line again every second until the answer comes: the resource's task starts some seconds
  // after the program and the connection opens on its own tempo.
  static std::string Exchange(int fd, const std::string& line, const std::string& answer) {
    std::string got;
    for (int i = 0; i < 20 && got.find(answer) == std::string::npos; ++i) {
      (void)!write(fd, line.data(), line.size());
      got += ReadUntil(fd, answer, 1000);
    }
    return got;
  }

  TPtyPair pair_;
  fs::path dir_;
  uint16_t http_ = 0;
  TProcess program_;
  TProcess socat_;
  int peer_fd_ = -1;
};

TEST_F(ScriptDriverResource, EchoesLinesOverTcpFromSocat) {
  // A Mono-Server connection on a free port; socat connects to it from a pseudo-terminal of the test.
  const uint16_t port = FreePort();
  Post("/Net/LAN", {"BP_13="});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=5"});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=3", "Net.LAN.Cnx_1.HotePort=" + std::to_string(port),
                          "Net.LAN.Cnx_1.AutoStart=1", "Net.LAN.Cnx_1=1"});
  MakeResource(":Net.LAN.Cnx_1");
  ASSERT_TRUE(WaitListening(port)) << program_.Output();
  const std::string link = (dir_ / "peer").string();
  ASSERT_TRUE(
      socat_.Start({"socat", "pty,raw,echo=0,link=" + link, "tcp:127.0.0.1:" + std::to_string(port)}));
  struct stat st {};
  for (int i = 0; i < 100 && ::stat(link.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  peer_fd_ = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(peer_fd_, 0) << socat_.Output();
  std::string got = Exchange(peer_fd_, "hello\r", "ECHO hello\r");
  EXPECT_NE(got.find("ECHO hello\r"), std::string::npos) << got << program_.Output();
  // NUL and LF never reach the script; CR ends the line.
  (void)!write(peer_fd_, "wo\0r\nld\r", 8);
  got = ReadUntil(peer_fd_, "ECHO world\r");
  EXPECT_NE(got.find("ECHO world\r"), std::string::npos) << got;

  // The parameters tab.
  const std::string page = Get("/orvo/RESS/R00001-13");
  for (const char* shows : {"Script Connexion", "Receive Buffer Size (Byte)", "Transmit Buffer Size (Byte)",
                            "Screening Kind in Reception", "ASCII Text with CR and TAB"})
    EXPECT_NE(page.find(shows), std::string::npos) << shows << "\n" << page;
}

TEST_F(ScriptDriverResource, EchoesLinesOverTheCom1Network) {
  Post("/Net", {"Net.COM1Std=1"});
  Post("/Net/COM1", {"Net.COM1=1"});
  Post("/Net/COM1", {"BP_13="});
  Post("/Net/COM1/Cnx_1", {"Net.COM1.Cnx_1.Protocol=5"});
  Post("/Net/COM1/Cnx_1", {"Net.COM1.Cnx_1.AutoStart=1", "Net.COM1.Cnx_1=1"});
  MakeResource(":Net.COM1.Cnx_1");
  ASSERT_TRUE(pair_.OpenFar());
  for (int i = 0; i < 20; ++i) {
    pair_.WriteFar("line one\r");
    if (pair_.ReadFar(15, 1000).find("ECHO line one\r") != std::string::npos) break;
    ASSERT_LT(i, 19) << program_.Output();
  }
  pair_.WriteFar(std::string("x\0y\nz\r", 6));
  EXPECT_NE(pair_.ReadFar(9).find("ECHO xyz\r"), std::string::npos);
}

}  // namespace
