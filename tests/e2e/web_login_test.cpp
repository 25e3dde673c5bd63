// Logging in to the running program: a person in headless Chromium (tests/e2e/login/login.mjs), BASIC and
// "WLOG" logins with curl, a guesser hammering the login while another client is served, a login posted
// from another site's page, and a client keeping its connection that sends its credentials with every
// request while its password changes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/buffer.h"
#include "testing/browser.h"
#include "testing/http_answer.h"
#include "testing/patterns.h"
#include "testing/run_folder.h"
#include "testing/tcp_client.h"
#include "testing/text.h"

namespace fs = std::filesystem;
using webtest::SplitAnswer;
using webtest::TAnswer;

namespace {

constexpr char kWebLoginPassword[] = "e2e-Login-pass7";

class WebLogin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Program = new TTestProgram("login-e2e");
    Dir = Program->Dir();
    Program->AllowClockSkips();  // the guesser's waits pass on the program's clock
    ASSERT_TRUE(Program->Start(kWebLoginPassword)) << Program->Output();
    ASSERT_TRUE(Program->WaitFor("ready")) << Program->Output();
    Port = Program->HttpPort();
  }
  static void TearDownTestSuite() {
    if (Program != nullptr) {
      EXPECT_EQ(Program->Stop(), 0) << Program->Output();
    }
    delete Program;
    Program = nullptr;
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

  static inline TTestProgram* Program = nullptr;
  static inline fs::path Dir;
  static inline uint16_t Port = 0;
};

// A file in the test's folder holding the bytes; its path.
std::string WriteFile(const fs::path& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir / name, std::ios::binary) << bytes;
  return (dir / name).string();
}

// A picture as the server recognises one: the PNG signature and enough bytes after it.
std::string PngBytes(size_t size) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.resize(size, '\x01');
  return bytes;
}

// The picture source of the title strip.
std::string TitlePicture(const std::string& strip) {
  const std::vector<std::string> m = FirstMatch(strip, "<img src=\"([^\"]*)\"");
  return m.empty() ? std::string() : m[1];
}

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
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("login", {"login.png", "home.png"});
  TCaptured r = RunPageScript("tests/e2e/login/login.mjs", {Url(""), kWebLoginPassword, out});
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
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out =
      ScreenshotFolder("frameset", {"frameset.png", "system.png", "attributes.png", "zones.png"});
  TCaptured r = RunPageScript("tests/e2e/frameset/frameset.mjs", {Url(""), kWebLoginPassword, out});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("DONE"), std::string::npos) << r.Out << r.Err;
  EXPECT_EQ(r.Out.find("FAIL"), std::string::npos) << r.Out;
  for (const char* shot : {"frameset.png", "system.png", "attributes.png", "zones.png"}) {
    EXPECT_EQ(PngSize(out / shot), std::make_pair(1024u, 700u)) << shot;
    EXPECT_GT(fs::exists(out / shot) ? fs::file_size(out / shot) : 0, 8000u) << shot;
  }
}

// An administrator creates a guest in the browser; the guest's menu offers only what its level allows
// (tests/e2e/frameset/levels.mjs).
TEST_F(WebLogin, AGuestCreatedByTheAdministratorSeesOnlyTheMenusOfItsLevel) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("levels", {"new-user.png", "guest.png", "refused.png"});
  TCaptured r = RunPageScript("tests/e2e/frameset/levels.mjs", {Url(""), kWebLoginPassword, out});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("DONE"), std::string::npos) << r.Out << r.Err;
  EXPECT_EQ(r.Out.find("FAIL"), std::string::npos) << r.Out;
  for (const char* shot : {"new-user.png", "guest.png", "refused.png"}) {
    EXPECT_EQ(PngSize(out / shot), std::make_pair(1024u, 700u)) << shot;
    EXPECT_GT(fs::exists(out / shot) ? fs::file_size(out / shot) : 0, 8000u) << shot;
  }
}

// The banner picture chosen in the preferences' upload frame shows in the title strip at once, and
// "Initialiser" puts the default back (tests/e2e/frameset/banner.mjs).
TEST_F(WebLogin, ABannerPicturePickedInThePreferencesShowsInTheTitleStrip) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder("banner", {"banner.png"});
  TCaptured r = RunPageScript("tests/e2e/frameset/banner.mjs", {Url(""), kWebLoginPassword, out});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("DONE"), std::string::npos) << r.Out << r.Err;
  EXPECT_EQ(r.Out.find("FAIL"), std::string::npos) << r.Out;
  EXPECT_EQ(PngSize(out / "banner.png"), std::make_pair(1024u, 700u));
  EXPECT_GT(fs::exists(out / "banner.png") ? fs::file_size(out / "banner.png") : 0, 8000u);
}

// The banner picture of the preferences (the skin's title picture): a picture is taken and served under
// its URL with "-<length>", anything else is refused with a note, and "Initialize" puts the default back.
TEST_F(WebLogin, TheBannerPictureIsUploadedServedAndPutBack) {
  const std::vector<std::string> admin{"-u", std::string("Admin:") + kWebLoginPassword};
  auto post = [&](std::vector<std::string> fields) {
    std::vector<std::string> args = admin;
    for (const std::string& f : fields) args.insert(args.end(), {"-F", f});
    return Get("/System/Pref-9", args);
  };
  auto title = [&] { return TitlePicture(Get("/orvo/GUI-512", admin).Body); };
  const std::string initial = title();
  EXPECT_EQ(initial.rfind("/WEB/LIB.jpg-", 0), 0u) << initial;

  const std::string picture = PngBytes(120);
  TAnswer taken =
      post({"UpLoad=@" + WriteFile(Dir, "banner.png", picture) + ";filename=banner.png", "BP_1="});
  EXPECT_NE(taken.Body.find("ZEL.H.reload(parent.WTitle);"), std::string::npos);
  const std::string own = title();
  EXPECT_EQ(own, "/orvo/GUI/Skins/Default/Title-120");
  TAnswer served = Get(own, admin);
  EXPECT_TRUE(served.Has("Content-Type: image/png")) << served.Head;
  EXPECT_EQ(served.Body, picture);

  struct TRefused {
    const char* What;
    std::vector<std::string> Args;
  };
  const std::string text = WriteFile(Dir, "notes.gif", "only some words, no picture at all");
  const TRefused refused[] = {
      {"a text named as a picture", {"-F", "UpLoad=@" + text + ";filename=banner.gif", "-F", "BP_1="}},
      {"an anonymous upload", {"-F", "UpLoad=@" + text + ";filename=banner.png"}},
  };
  for (const TRefused& r : refused) {
    std::vector<std::string> args = r.Args;
    if (std::string(r.What) != "an anonymous upload") args.insert(args.begin(), admin.begin(), admin.end());
    TAnswer a = Get("/System/Pref-9", args);
    EXPECT_EQ(a.Body.find("ZEL.H.reload(parent.WTitle);"), std::string::npos) << r.What;
    EXPECT_EQ(title(), own) << r.What;
  }
  EXPECT_NE(post({"UpLoad=@" + text + ";filename=banner.gif", "BP_1="}).Body.find("pas&nbsp;une&nbsp;image"),
            std::string::npos);

  // "Initialize": the default picture and its plain URL again.
  EXPECT_NE(post({"BP_2="}).Body.find("ZEL.H.reload(parent.WTitle);"), std::string::npos);
  EXPECT_EQ(title(), initial);
}

// The preferences choose the width of the right-hand panel (a width not offered shows as "<n>px") and
// the menu entry the top menu opens first.
TEST_F(WebLogin, ThePreferencesSetThePanelWidthAndTheStartPage) {
  const std::vector<std::string> admin{"-u", std::string("Admin:") + kWebLoginPassword};
  auto post = [&](const std::string& body) {
    std::vector<std::string> args = admin;
    args.insert(args.end(), {"--data", body + "&BP_12=1"});
    return Get("/System/Pref", args);
  };
  struct TWidth {
    const char* Posted;
    const char* Option;
  };
  for (const TWidth& w : {TWidth{"300", "<option value=\"300\" selected>"},
                          TWidth{"220", "<option value=\"220\" selected>220px</option>"}}) {
    TAnswer page = post(std::string("%3Aorvo.GUI.Skins.Default.RightPanelWidth=") + w.Posted);
    EXPECT_NE(page.Body.find(w.Option), std::string::npos) << w.Posted;
    EXPECT_NE(Get("/orvo/GUI", admin).Body.find(std::string("cols=\"*,") + w.Posted + "\""),
              std::string::npos)
        << w.Posted;
  }
  // The start page: the "Zones" entry of the first group, by the code the select offers.
  const std::string prefs = Get("/System/Pref", admin).Body;
  const std::vector<std::string> m = FirstMatch(prefs, "<option value=\"([0-9]+)\">[^<]*/Zones");
  ASSERT_FALSE(m.empty());
  const std::string code = m[1];
  EXPECT_NE(post("%3Aorvo.GUI.Menu=" + code).Body.find("<option value=\"" + code + "\" selected>"),
            std::string::npos);
  EXPECT_NE(Get("/orvo/GUI/Menu", admin)
                .Body.find("OnSubMenuClick(null, document.getElementById(\"" + code + "\"));"),
            std::string::npos);
  post("%3Aorvo.GUI.Menu=0");
}

// Files uploaded on the disk page are web files: served under their path (by their file name, also when
// the node had to take a "FILE000n" name) with the content kind of their name, else of their content.
TEST_F(WebLogin, FilesUploadedToTheFlashDiskAreServedUnderTheirPathWithTheirKind) {
  const std::vector<std::string> admin{"-u", std::string("Admin:") + kWebLoginPassword};
  struct TFile {
    const char* Name;
    std::string Bytes;
    const char* Path;
    const char* Kind;
  };
  const TFile files[] = {
      {"picture.dat", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), "picture.dat", "image/gif"},
      {"values.json", "{\"level\": 12}", "values.json", "application/json"},
      {"a rather long page name.htm", "<p>hello</p>", "a_rather_long_page_name.htm", "text/html"},
  };
  for (const TFile& f : files) {
    const std::string local = WriteFile(Dir, "upload.bin", f.Bytes);
    std::vector<std::string> args = admin;
    args.insert(args.end(), {"-F", "UpLoad=@" + local + ";filename=" + f.Name});
    EXPECT_EQ(Get("/Net/FlashDisk-1", args).Status(), "HTTP/1.1 200 Ok") << f.Name;
    // The disk writes the file in the following cycles.
    TAnswer a;
    for (const double end = Deadline(5); Now() < end;) {
      a = Get(std::string("/Net/FlashDisk/") + f.Path, admin);
      if (a.Status() == "HTTP/1.1 200 Ok") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok") << f.Name;
    EXPECT_TRUE(a.Has(std::string("Content-Type: ") + f.Kind)) << f.Name << "\n" << a.Head;
    EXPECT_EQ(a.Body, f.Bytes) << f.Name;
  }
  const std::string disk = Get("/Net/FlashDisk-1", admin).Body;
  EXPECT_NE(disk.find("FILE0001~htm"), std::string::npos);
  // A name that would climb, and a reader without the disk's level.
  const std::string local = WriteFile(Dir, "upload.bin", "x");
  std::vector<std::string> args = admin;
  args.insert(args.end(), {"-F", "UpLoad=@" + local + ";filename=.."});
  EXPECT_NE(Get("/Net/FlashDisk-1", args).Body.find("Nom&nbsp;de&nbsp;fichier&nbsp;incorrect"),
            std::string::npos);
  EXPECT_EQ(Get("/Net/FlashDisk/%2e%2e", admin).Status(), "HTTP/1.1 404 Not Found");
  EXPECT_TRUE(IsLoginRedirect(Get("/Net/FlashDisk/picture.dat")));
}

// A page that reads a post starts afresh: the posted body never shows in the answer.
TEST_F(WebLogin, APostedBodyNeverShowsInThePageAnswered) {
  const std::vector<std::string> admin{"-u", std::string("Admin:") + kWebLoginPassword};
  for (const char* path : {"/orvo/Set", "/System/Attribute/Zone", "/System/User", "/System/User/Admin",
                           "/System/Pref", "/WEB/ZIL.GIF"}) {
    std::vector<std::string> args = admin;
    args.insert(args.end(), {"--data", "ZZprobe=1"});
    TAnswer a = Get(path, args);
    EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok") << path;
    EXPECT_EQ(a.Body.find("ZZprobe"), std::string::npos) << path;
  }
}

TEST_F(WebLogin, BasicAndWlogLogInAndWrongCredentialsStayAnonymous) {
  TAnswer basic = Get("/System", {"-u", std::string("Admin:") + kWebLoginPassword});
  EXPECT_EQ(basic.Status(), "HTTP/1.1 200 Ok");
  EXPECT_FALSE(IsLoginRedirect(basic)) << basic.Body;
  EXPECT_TRUE(basic.Has("Referrer-Policy: same-origin")) << basic.Head;
  TAnswer wlog = Get(std::string("/System?WLOG=Admin:") + kWebLoginPassword);
  EXPECT_FALSE(IsLoginRedirect(wlog)) << wlog.Body;
  EXPECT_TRUE(IsLoginRedirect(Get("/System", {"-u", "Admin:wrong"})));
  EXPECT_TRUE(IsLoginRedirect(Get("/System?WLOG=Admin:wrong")));
  EXPECT_TRUE(IsLoginRedirect(Get("/WSID1234567890/System")));
  // The credentials of a WLOG request appear nowhere in the program's output.
  EXPECT_EQ(Program->Output().find(kWebLoginPassword), std::string::npos);
}

TEST_F(WebLogin, ALoginPostedFromAnotherSiteIsRefused) {
  const std::string body = std::string("C_00010001=Admin&C_00010002=") + kWebLoginPassword + "&BP_12=Enable";
  TAnswer a = Get("/System/Session-1", {"-H", "Origin: http://elsewhere.example", "--data", body});
  EXPECT_EQ(a.Status(), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(a.Body.find("/WSID"), std::string::npos);
  TAnswer b = Get("/System/Session-1", {"-H", "Origin: " + Url(""), "--data", body});
  // The new session goes to the home page, the frameset.
  EXPECT_TRUE(HasMatch(b.Body, "window.location.href=\"\\\\/WSID[0-9]{10}\\\\/orvo\\\\/GUI\"")) << b.Body;
}

TEST_F(WebLogin, AGuesserIsSlowedDownAndOtherClientsAreServedMeanwhile) {
  // The guesser: 1000 failed logins over one kept-alive connection (HTTP/1.1 keeps it).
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
  // Each failure checked doubles the wait before the next check: the guesser goes on until the program
  // says that the next check waits 8 s (its eighth failure), and the right password, sent then, is not even
  // checked from this address (order, not the length of the burst, decides). Between two guesses (none in
  // flight) the program's clock moves on by the longest wait before the eighth check (4 s), so that the
  // guesser waits for no real second.
  const std::string eighth = "web: 8 failed logins from";
  for (int i = 0; i < 300 && !Program->WaitFor(eighth, 0.1); ++i) {
    ASSERT_TRUE(Program->SkipClock(4000)) << Program->Output();
    Get("/System?WLOG=Admin:later" + std::to_string(i));
  }
  ASSERT_TRUE(Program->WaitFor(eighth, 1)) << Program->Output();
  EXPECT_TRUE(IsLoginRedirect(Get(std::string("/System?WLOG=Admin:") + kWebLoginPassword)));
  // The suite's other tests log in from this address to the same program: once the wait of the eighth
  // failure has passed, the right password is checked and lets the administrator in again.
  ASSERT_TRUE(Program->SkipClock(9000)) << Program->Output();
  EXPECT_FALSE(IsLoginRedirect(Get(std::string("/System?WLOG=Admin:") + kWebLoginPassword)));
}

// One kept-alive connection of a client that sends its BASIC credentials with every request.
class TBasicClient {
 public:
  explicit TBasicClient(uint16_t port) : fd_(ConnectLoopback(port)) {
    // A generous bound: a password check runs between some answers, which a loaded machine holds up for
    // tens of seconds.
    timeval limit{static_cast<time_t>(Scaled(90)), 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~TBasicClient() {
    if (fd_ >= 0) close(fd_);
  }
  TBasicClient(const TBasicClient&) = delete;
  TBasicClient& operator=(const TBasicClient&) = delete;

  // The answer to a GET of the path with the credentials (identity ":" password) on this connection.
  TAnswer Get(const std::string& path, const std::string& credentials) {
    TBuffer encoded;
    encoded.AppendStr(credentials);
    encoded.Base64Encode();
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                                std::string(encoded.View()) + "\r\n\r\n";
    EXPECT_EQ(send(fd_, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    for (;;) {
      const size_t end = wire_.find("\r\n\r\n");
      if (end != std::string::npos) {
        TAnswer a = SplitAnswer(wire_.substr(0, end + 4));
        const size_t length = a.Field("Content-Length").empty() ? 0 : std::stoul(a.Field("Content-Length"));
        if (wire_.size() >= end + 4 + length) {
          a.Body = wire_.substr(end + 4, length);
          wire_.erase(0, end + 4 + length);
          return a;
        }
      }
      char buf[16384];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        ADD_FAILURE() << path << (n == 0 ? ": the server closed the connection" : ": no answer in time")
                      << " after " << wire_.size() << " bytes";
        return TAnswer();
      }
      wire_.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string wire_;
};

TEST(WebKeptLogin, AClientKeepingItsConnectionIsRefusedAtOnceWhenItsPasswordChanged) {
  constexpr char kOld[] = "Kept-Login-old1";
  constexpr char kNew[] = "Kept-Login-new2";
  TTestProgram program("kept-login-e2e");
  ASSERT_TRUE(program.Start(kOld)) << program.Output();
  ASSERT_TRUE(program.WaitFor("ready")) << program.Output();
  const uint16_t port = program.HttpPort();
  const std::string old_login = std::string("Admin:") + kOld, new_login = std::string("Admin:") + kNew;
  // The kept connection waits for the other client's change of the password, whose checks a loaded machine
  // holds up for tens of seconds: past the server's keep-alive time-out of 30 s, the server would close it.
  // The longest time-out it takes (new connections read it).
  ASSERT_EQ(RunCurl({"-s", "-o", "/dev/null", "-w", "%{http_code}", "-u", old_login,
                     program.Url("/System/Clock?%3ANet.LAN.HTTP.KeepAliveTimeOut=900")})
                .Out,
            "200");
  // What the person sees: the clock's date and time, or the way to the login form.
  auto shows_clock = [](const TAnswer& a) {
    return MatchesWhole(a.Body, "<html><body>\\d\\d/\\d\\d/\\d{4}&nbsp;\\d\\d:\\d\\d:\\d\\d</body></html>");
  };
  auto shows_login = [](const TAnswer& a) {
    return a.Body.find("open(\"\\/System\\/Session-1?LINK=") != std::string::npos;
  };

  TBasicClient client(port);
  for (int i = 0; i < 3; ++i) {
    const TAnswer a = client.Get("/System/Clock", old_login);
    EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok") << i;
    EXPECT_TRUE(shows_clock(a)) << i << ": " << a.Body;
  }
  // Another client, logged in as Admin, changes Admin's password on the user page.
  TCaptured change = RunCurl({"-s", "-o", "/dev/null", "-w", "%{http_code}", "-u", old_login, "--data",
                              std::string("C_00010006=") + kOld + "&C_00010002=" + kNew,
                              "http://127.0.0.1:" + std::to_string(port) + "/System/User/Admin"});
  ASSERT_EQ(change.Out, "200") << change.Err;
  // The kept connection's next requests with the old password are refused; the new password logs in on
  // the same connection; a new connection with the old password is refused too.
  const struct {
    const char* Step;
    const std::string& Login;
    bool Clock;
  } steps[] = {
      {"old password, first request after the change", old_login, false},
      {"old password again", old_login, false},
      {"new password", new_login, true},
      {"new password again", new_login, true},
      {"old password after the new one", old_login, false},
  };
  for (const auto& step : steps) {
    const TAnswer a = client.Get("/System/Clock", step.Login);
    EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok") << step.Step;
    EXPECT_EQ(shows_clock(a), step.Clock) << step.Step << ": " << a.Body.substr(0, 300);
    EXPECT_EQ(shows_login(a), !step.Clock) << step.Step << ": " << a.Body.substr(0, 300);
  }
  TBasicClient other(port);
  EXPECT_TRUE(shows_login(other.Get("/System/Clock", old_login)));
  EXPECT_TRUE(shows_clock(other.Get("/System/Clock", new_login)));
  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace
