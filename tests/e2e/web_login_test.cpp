// Logging in to the running program: a person in headless Chromium (tests/e2e/login/login.mjs), BASIC and
// "WLOG" logins with curl, a guesser hammering the login while another client is served, and a login posted
// from another site's page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/http_answer.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "testing/text.h"

namespace fs = std::filesystem;
using webtest::SplitAnswer;
using webtest::TAnswer;

namespace {

constexpr char kPassword[] = "e2e-Login-pass7";

class WebLogin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/orvo-login-e2e-XXXXXX";
    Dir = mkdtemp(tmpl);
    Port = FreePort();
    Program = new TProcess;
    ASSERT_TRUE(
        Program->Start({ORVO_BINARY, "--data-dir", (Dir / "data").string(), "--http-port",
                        std::to_string(Port), "--admin-password", kPassword, "--save-on-exit", "no"}));
    ASSERT_TRUE(Program->WaitFor("ready")) << Program->Output();
    ASSERT_TRUE(WaitListening(Port)) << Program->Output();
  }
  static void TearDownTestSuite() {
    if (Program != nullptr) {
      EXPECT_EQ(Program->Stop(), 0) << Program->Output();
    }
    delete Program;
    Program = nullptr;
    fs::remove_all(Dir);
  }
  static std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(Port) + path;
  }
  static TAnswer Get(const std::string& path, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "-i");
    extra.push_back(Url(path));
    TCaptured r = RunCurl(extra);
    EXPECT_EQ(r.Status, 0) << path << ": " << r.Err;
    return SplitAnswer(r.Out);
  }
  // A refused page answers the log-off page, which sends the window to the login form.
  static bool IsLoginRedirect(const TAnswer& a) {
    return a.Body.find("open(\"\\/System\\/Session-1?LINK=") != std::string::npos;
  }

  static inline TProcess* Program = nullptr;
  static inline fs::path Dir;
  static inline uint16_t Port = 0;
};

// The size of a PNG picture from its header; 0 x 0 when the file is no PNG.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(24, '\0');
  in.read(head.data(), 24);
  if (head.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be = [&](int at) {
    return (uint32_t{static_cast<uint8_t>(head[at])} << 24) |
           (uint32_t{static_cast<uint8_t>(head[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(head[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(head[at + 3])};
  };
  return {be(16), be(20)};
}

TEST_F(WebLogin, APersonLogsInWithABrowserSeesTheRootPageAndLogsOff) {
  const fs::path script = fs::path(ORVO_TEST_SOURCE_DIR) / "tests/e2e/login/login.mjs";
  const fs::path modules = fs::path(ORVO_TEST_SOURCE_DIR) / "assets/web/node_modules/playwright-core";
  if (!fs::exists("/usr/bin/node") || !fs::exists("/usr/bin/chromium") || !fs::exists(modules))
    GTEST_SKIP() << "node, chromium or playwright-core missing (make deps installs them)";
  const fs::path out = fs::path(ORVO_TEST_BINARY_DIR) / "login";
  fs::create_directories(out);
  fs::remove(out / "login.png");
  fs::remove(out / "home.png");
  TCaptured r =
      RunCaptured({"/usr/bin/node", script.string(), Url(""), kPassword, out.string()}, nullptr, 90);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("DONE"), std::string::npos) << r.Out << r.Err;
  EXPECT_EQ(r.Out.find("FAIL"), std::string::npos) << r.Out;
  // Both pages were seen whole: screenshots of the window's size with something drawn on them.
  for (const char* shot : {"login.png", "home.png"}) {
    EXPECT_EQ(PngSize(out / shot), std::make_pair(1024u, 700u)) << shot;
    EXPECT_GT(fs::exists(out / shot) ? fs::file_size(out / shot) : 0, 4000u) << shot;
  }
}

// After the login a person gets the frameset: five frames, the menus walk to the system, set, attribute and
// zone pages, and the server presence check adds its keep-alive frame (tests/e2e/frameset/frameset.mjs).
TEST_F(WebLogin, TheFramesetShowsItsFramesAndTheMenusOpenThePages) {
  const fs::path script = fs::path(ORVO_TEST_SOURCE_DIR) / "tests/e2e/frameset/frameset.mjs";
  const fs::path modules = fs::path(ORVO_TEST_SOURCE_DIR) / "assets/web/node_modules/playwright-core";
  if (!fs::exists("/usr/bin/node") || !fs::exists("/usr/bin/chromium") || !fs::exists(modules))
    GTEST_SKIP() << "node, chromium or playwright-core missing (make deps installs them)";
  const fs::path out = fs::path(ORVO_TEST_BINARY_DIR) / "frameset";
  fs::create_directories(out);
  for (const char* shot : {"frameset.png", "system.png", "zones.png"}) fs::remove(out / shot);
  TCaptured r =
      RunCaptured({"/usr/bin/node", script.string(), Url(""), kPassword, out.string()}, nullptr, 120);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("DONE"), std::string::npos) << r.Out << r.Err;
  EXPECT_EQ(r.Out.find("FAIL"), std::string::npos) << r.Out;
  for (const char* shot : {"frameset.png", "system.png", "zones.png"}) {
    EXPECT_EQ(PngSize(out / shot), std::make_pair(1024u, 700u)) << shot;
    EXPECT_GT(fs::exists(out / shot) ? fs::file_size(out / shot) : 0, 8000u) << shot;
  }
}

TEST_F(WebLogin, BasicAndWlogLogInAndWrongCredentialsStayAnonymous) {
  TAnswer basic = Get("/System", {"-u", std::string("Admin:") + kPassword});
  EXPECT_EQ(basic.Status(), "HTTP/1.1 200 Ok");
  EXPECT_FALSE(IsLoginRedirect(basic)) << basic.Body;
  EXPECT_TRUE(basic.Has("Referrer-Policy: same-origin")) << basic.Head;
  TAnswer wlog = Get(std::string("/System?WLOG=Admin:") + kPassword);
  EXPECT_FALSE(IsLoginRedirect(wlog)) << wlog.Body;
  EXPECT_TRUE(IsLoginRedirect(Get("/System", {"-u", "Admin:wrong"})));
  EXPECT_TRUE(IsLoginRedirect(Get("/System?WLOG=Admin:wrong")));
  EXPECT_TRUE(IsLoginRedirect(Get("/WSID1234567890/System")));
  // The credentials of a WLOG request appear nowhere in the program's output.
  EXPECT_EQ(Program->Output().find(kPassword), std::string::npos);
}

TEST_F(WebLogin, ALoginPostedFromAnotherSiteIsRefused) {
  const std::string body = std::string("C_00010001=Admin&C_00010002=") + kPassword + "&BP_12=Enable";
  TAnswer a = Get("/System/Session-1", {"-H", "Origin: http://elsewhere.example", "--data", body});
  EXPECT_EQ(a.Status(), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(a.Body.find("/WSID"), std::string::npos);
  TAnswer b = Get("/System/Session-1", {"-H", "Origin: " + Url(""), "--data", body});
  // The new session goes to the home page, the frameset.
  EXPECT_TRUE(
      std::regex_search(b.Body, std::regex("window.location.href=\"\\\\/WSID[0-9]{10}\\\\/orvo\\\\/GUI\"")))
      << b.Body;
}

TEST_F(WebLogin, AGuesserIsSlowedDownAndOtherClientsAreServedMeanwhile) {
  // The guesser: 1000 failed logins over one kept-alive connection.
  std::vector<std::string> args{"-w", "%{http_code}\\n"};
  for (int i = 0; i < 1000; ++i) {
    args.push_back("-o");
    args.push_back("/dev/null");
    args.push_back(Url("/System?WLOG=Admin:guess" + std::to_string(i)));
  }
  std::atomic<bool> done{false};
  std::vector<double> latencies;
  // The other client asks for a picture on a connection of its own each time, straight from this process
  // (no program start in the measured time): the answer is whole when the server closes the connection.
  std::thread other([&] {
    const std::string request = "GET /ZIL0001 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    while (!done) {
      double t0 = Now();
      int fd = ConnectLoopback(Port);
      std::string answer;
      if (fd >= 0 && write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char chunk[4096];
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
          answer.append(chunk, static_cast<size_t>(n));
      }
      if (fd >= 0) close(fd);
      latencies.push_back(Now() - t0);
      EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 80);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  double t0 = Now();
  TCaptured guesses = RunCaptured(
      [&] {
        std::vector<std::string> full{"curl", "-sS", "--noproxy", "*", "--max-time", "60"};
        full.insert(full.end(), args.begin(), args.end());
        return full;
      }(),
      nullptr, 90);
  const double guessing = Now() - t0;
  done = true;
  other.join();
  EXPECT_EQ(guesses.Status, 0) << guesses.Err;
  EXPECT_EQ(Occurrences(guesses.Out, "200"), 1000);
  ASSERT_FALSE(latencies.empty());
  std::sort(latencies.begin(), latencies.end());
  // Another client never waits behind the guesser.
  EXPECT_LT(latencies.back(), 1.0) << "guessing took " << guessing << " s";
  // The right password is not even checked now from this address; the log says why.
  EXPECT_TRUE(IsLoginRedirect(Get(std::string("/System?WLOG=Admin:") + kPassword)));
  EXPECT_TRUE(Program->WaitFor("failed logins from", 5)) << Program->Output();
}

}  // namespace
