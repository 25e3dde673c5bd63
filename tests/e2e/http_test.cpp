// The web server of the running program, driven from outside with curl and raw sockets. The program starts
// in a temporary data folder with its web server on a free loopback port (TTestProgram, or the port that
// `make run`'s start script picks and prints).
//
// A request without a session is the anonymous user (level 0): it may read the library files of the web
// root, and every node page asks for more (the tree's top needs level 4), so node pages answer the refusal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/resource_store.h"
#include "testing/browser.h"
#include "testing/http_answer.h"
#include "testing/patterns.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "testing/text.h"

namespace fs = std::filesystem;
using webtest::SplitAnswer;
using webtest::SplitAnswers;
using webtest::TAnswer;

namespace {

// Admin's password: the tests here ask as the anonymous user, who needs none.
constexpr const char* kHttpAdminPassword = "Http-Admin-Pw1";

// Everything the server sends until it closes (or the time is up: closed = false).
std::string ReadToClose(int fd, bool& closed, int ms = 5000) {
  std::string got;
  closed = false;
  const double end = Deadline(ms / 1000.0);
  while (Now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      closed = true;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// One program for all tests of this file: it starts once, the tests drive it, and it stops at the end.
class HttpProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // On a port that another program took first the program starts again on another.
    Program = new TTestProgram("http-e2e");
    ASSERT_TRUE(Program->Start(kHttpAdminPassword)) << Program->Output();
    Port = Program->HttpPort();
    ASSERT_TRUE(Program->WaitFor("ready")) << Program->Output();
    ASSERT_TRUE(WaitListening(Port)) << "the web server does not listen on " << Port << "\n"
                                     << Program->Output();
  }
  static void TearDownTestSuite() {
    if (Program != nullptr) {
      EXPECT_EQ(Program->Stop(), 0) << Program->Output();
    }
    delete Program;  // removes its folder
    Program = nullptr;
  }

  static std::string Url(const std::string& path) { return Program->Url(path); }
  static TCaptured Curl(std::vector<std::string> args) { return RunCurl(std::move(args)); }
  static TAnswer Get(const std::string& path, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "-i");
    extra.push_back(Url(path));
    TCaptured r = Curl(extra);
    EXPECT_EQ(r.Status, 0) << path << ": " << r.Err;
    return SplitAnswer(r.Out);
  }
  // A library file of the store (its URL names it by its position).
  static std::string LibraryUrl() {
    int32_t id = FindEmbeddedFile("/lib/jquery/jquery.min.js");
    EXPECT_GT(id, 0);
    return "/WEB/LIB.js-" + std::to_string(id);
  }

  static inline TTestProgram* Program = nullptr;
  static inline uint16_t Port = 0;
};

TEST_F(HttpProgram, LibraryFileCarriesTheHeadersAndAnUnchangedCopyGets304) {
  const std::string url = LibraryUrl();
  TAnswer a = Get(url);
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_EQ(a.Head.rfind("HTTP/1.1 200 Ok\r\nServer: orvo v9.8.1", 0), 0u) << a.Head;
  EXPECT_EQ(a.Field("Content-Length"), std::to_string(a.Body.size()));
  EXPECT_TRUE(a.Body == EmbeddedFileData(FindEmbeddedFile("/lib/jquery/jquery.min.js")));
  EXPECT_TRUE(a.Has("Content-Type: application/javascript; charset=utf-8;")) << a.Head;
  const std::string date = "\\w{3}, \\d\\d \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT";
  EXPECT_TRUE(MatchesWhole(a.Field("Date"), date)) << a.Head;
  EXPECT_TRUE(MatchesWhole(a.Field("Expires"), date)) << a.Head;
  EXPECT_NE(a.Field("Expires"), a.Field("Date"));  // four weeks ahead
  const std::string modified = a.Field("Last-Modified");
  ASSERT_TRUE(MatchesWhole(modified, date)) << a.Head;
  EXPECT_EQ(a.Head.find("Keep-Alive"), std::string::npos);

  // HEAD: the same head, length 0, no body.
  TCaptured head = Curl({"-sSI", Url(url)});
  TAnswer h = SplitAnswer(head.Out);
  EXPECT_EQ(h.Status(), "HTTP/1.1 200 Ok");
  EXPECT_EQ(h.Field("Content-Length"), "0");
  EXPECT_EQ(h.Body, "");

  TAnswer same = Get(url, {"-H", "If-Modified-Since: " + modified});
  EXPECT_EQ(same.Status(), "HTTP/1.1 304 Not Modified");
  EXPECT_EQ(same.Field("Content-Length"), "0");
  EXPECT_EQ(same.Body, "");
  EXPECT_EQ(same.Field("Last-Modified"), modified);
  EXPECT_EQ(Get(url, {"-H", "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT"}).Status(), "HTTP/1.1 200 Ok");
}

TEST_F(HttpProgram, ConnectionsAreKeptUnlessTheRequestSaysClose) {
  auto connections = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{"-v", "-o", "/dev/null", "-o", "/dev/null"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(Url(LibraryUrl()));
    args.push_back(Url("/ZIL0001"));
    TCaptured r = Curl(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    return Occurrences(r.Err, "Connected to");
  };
  EXPECT_EQ(connections({"-H", "Connection: keep-alive"}), 1);
  EXPECT_EQ(connections({}), 1);
  EXPECT_EQ(connections({"-H", "Connection: close"}), 2);
  EXPECT_EQ(connections({"--http1.0"}), 2);
}

TEST_F(HttpProgram, NodePagesAskForALevelTheAnonymousUserHasNot) {
  // A refused page is the log-off page: it sends the window to the login form, naming the refused path.
  for (const char* path : {"/", "/Net", "/Net/LAN/HTTP", "/System", "/WEB", "/orvo"}) {
    TAnswer a = Get(path);
    EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok") << path;
    EXPECT_TRUE(a.Has("Content-Type: text/html; charset=windows-1252;")) << path;
    EXPECT_NE(a.Body.find("open(\"\\/System\\/Session-1?LINK="), std::string::npos) << path << a.Body;
  }
  // A query that would set a value is refused with the page; the port of the web server stays.
  TAnswer set = Get("/Net/LAN/HTTP?HotePort=1");
  EXPECT_NE(set.Body.find("open(\"\\/System\\/Session-1?"), std::string::npos) << set.Body;
  EXPECT_EQ(Get(LibraryUrl()).Status(), "HTTP/1.1 200 Ok");
}

TEST_F(HttpProgram, BadInputGetsItsAnswerEscapedAndNothingStalls) {
  struct {
    std::string Request;
    std::string Answer;  // the whole wire, or its start when it ends with "..."
  } const cases[] = {
      {"get / HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n"},
      {"GET / HTTP/1.2\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n"},
      {"POST / HTTP/1.1\r\nContent-Length: -10\r\n\r\n0123456789",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", "HTTP/1.1 413\r\nConnection: close\r\n\r\n"},
      {"GET /" + std::string(17000, 'a'), "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"GET /%3Cscript%3Ealert(1)%3C/script%3E HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\n..."},
      {"GET /<script>alert(1)</script> HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\n..."},
      {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\n..."},
      {"GET /Net%00/LAN HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 404 Not Found\r\n..."},
      {"GET /" + std::string(120, ':') + "X HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\n..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Request.substr(0, 60));
    int fd = ConnectLoopback(Port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, c.Request.data(), c.Request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.Request.size()));
    bool closed = false;
    std::string got = ReadToClose(fd, closed);
    close(fd);
    EXPECT_TRUE(closed);
    if (c.Answer.size() > 3 && c.Answer.compare(c.Answer.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(got.rfind(c.Answer.substr(0, c.Answer.size() - 3), 0), 0u) << got.substr(0, 300);
      EXPECT_NE(got.find("Not Found (404)"), std::string::npos) << got.substr(0, 300);
      EXPECT_EQ(got.find("<script>alert"), std::string::npos);
      EXPECT_EQ(got.find("root:"), std::string::npos);
    } else {
      EXPECT_EQ(got, c.Answer);
    }
  }
  // A client that trickles a head without end holds only its own connection.
  int slow = ConnectLoopback(Port);
  ASSERT_GE(slow, 0);
  ASSERT_GT(send(slow, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL), 0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_GT(send(slow, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL), 0);
    double start = Now();
    EXPECT_EQ(Get(LibraryUrl()).Status(), "HTTP/1.1 200 Ok");
    EXPECT_LT(Now() - start, 2.0);
  }
  close(slow);
}

// Two requests on one kept connection, the bytes cut in two at every place: inside a line end, inside the
// blank line that ends the head, inside the body, inside the line end some clients send after a body,
// inside the next request line. Each request gets its own answer (never a refusal of bytes that belong to
// the previous request) and the library file of the second arrives whole.
TEST_F(HttpProgram, TwoRequestsOnOneConnectionAreEachAnsweredWhereverTheirBytesAreCut) {
  const std::string library = LibraryUrl();
  const TAnswer alone = Get(library);
  ASSERT_EQ(alone.Status(), "HTTP/1.1 200 Ok");
  const std::string first = "POST /Net HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\n\r\nLabel=x\r\n";
  const std::string second = "GET " + library + " HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string wire = first + second;
  for (size_t cut = 1; cut < wire.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    int fd = ConnectLoopback(Port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, wire.data(), cut, MSG_NOSIGNAL), static_cast<ssize_t>(cut));
    // The two pieces reach the server apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(send(fd, wire.data() + cut, wire.size() - cut, MSG_NOSIGNAL),
              static_cast<ssize_t>(wire.size() - cut));
    std::string got;
    std::vector<TAnswer> answers;
    for (const double end = Deadline(10); Now() < end;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      answers = SplitAnswers(got);
      if (answers.size() == 2 && answers[1].Body.size() >= alone.Body.size()) break;
    }
    close(fd);
    ASSERT_EQ(answers.size(), 2u) << got.substr(0, 400);
    EXPECT_EQ(answers[0].Status().find("501"), std::string::npos) << answers[0].Status();
    EXPECT_FALSE(answers[0].Has("Connection: close")) << answers[0].Status();
    EXPECT_EQ(answers[1].Status(), "HTTP/1.1 200 Ok");
    EXPECT_EQ(answers[1].Body, alone.Body);
  }
}

TEST(HttpBodyLimit, TheLargestBodyIsASetting) {
  TTestProgram program("body-e2e");
  ASSERT_TRUE(program.Start(kHttpAdminPassword, {"--set", "COM.HTTPMaxBody=2000"})) << program.Output();
  const uint16_t port = program.HttpPort();
  ASSERT_TRUE(program.WaitFor("ready")) << program.Output();
  ASSERT_TRUE(WaitListening(port)) << program.Output();
  for (auto [length, answer] :
       {std::pair<int, const char*>{2001, "HTTP/1.1 413\r\nConnection: close\r\n\r\n"},
        std::pair<int, const char*>{2000, "HTTP/1.1 200 Ok\r\n"}}) {
    int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    std::string request =
        "POST /ZIL0001 HTTP/1.1\r\nConnection: close\r\nContent-Length: " + std::to_string(length) +
        "\r\n\r\n" + std::string(static_cast<size_t>(length), 'x');
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    bool closed = false;
    std::string got = ReadToClose(fd, closed);
    close(fd);
    EXPECT_EQ(got.substr(0, std::string(answer).size()), answer) << length;
  }
  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

// A request that asks the server to close after its answer, read to the end: the answer.
std::string ServerClosedRequest(uint16_t port) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return std::string();
  const std::string request = "GET /ZIL0001 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string answer;
  if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) answer.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

// Whether a socket of the port on this machine's side is in TIME-WAIT (state 06 of /proc/net/tcp).
bool HasTimeWaitOn(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  char local[16];
  std::snprintf(local, sizeof local, ":%04X ", port);
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    if ((address + " ").find(local) != std::string::npos && state == "06") return true;
  }
  return false;
}

TEST(HttpRunScript, TheStartScriptKeepsItsPortAndListensOnLoopbackOnly) {
  char tmpl[] = "/tmp/orvo-run-e2e-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  auto start = [&](TProcess& run, const fs::path& data) {
    EXPECT_TRUE(run.Start(
        {"bash", ORVO_TEST_SOURCE_DIR "/tools/run.sh", ORVO_BINARY, data.string(), "--save-on-exit", "no"}));
    EXPECT_TRUE(run.WaitFor("ready")) << run.Output();
    std::string out = run.Output();
    const std::vector<std::string> m = FirstMatch(out, "orvo: (http://127\\.0\\.0\\.1:([0-9]+)/)\n");
    EXPECT_FALSE(m.empty()) << out;
    return m.size() > 2 ? m[2] : std::string();
  };
  auto fetch = [](const std::string& port) {
    std::string url = "http://127.0.0.1:" + port + "/ZIL0001";
    const double end = Deadline(10);
    TCaptured r;
    do {
      r = RunCaptured({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--noproxy", "*", url});
    } while (r.Out != "200" && Now() < end &&
             (std::this_thread::sleep_for(std::chrono::milliseconds(50)), true));
    return r.Out;
  };
  // The folder remembers a port the kernel picked: 8080, where a folder without one starts, is the port every
  // other run of this test on the machine aims at, and one of them could take it between the stop and the
  // next start below.
  fs::create_directories(dir / "data");
  const std::string remembered = std::to_string(FreePort());
  { std::ofstream(dir / "data" / "http-port") << remembered << "\n"; }
  TProcess run;
  std::string port = start(run, dir / "data");
  ASSERT_EQ(port, remembered);
  EXPECT_EQ(fetch(port), "200");
  // The log names the address the server really listens on: loopback only.
  EXPECT_TRUE(run.WaitFor("HTTP listening on 127.0.0.1:" + port + "\n")) << run.Output();
  // A browser's connection that the server closes first leaves the port in TIME-WAIT for a minute.
  ASSERT_EQ(ServerClosedRequest(static_cast<uint16_t>(std::stoi(port))).rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(run.Stop(), 0) << run.Output();
  ASSERT_TRUE(HasTimeWaitOn(static_cast<uint16_t>(std::stoi(port))));

  // The next start keeps the port, so a bookmark keeps working (closing connections do not hold it).
  TProcess again;
  EXPECT_EQ(start(again, dir / "data"), port);
  // Another folder that remembers the same port, taken now, moves to a free one.
  fs::create_directories(dir / "other");
  { std::ofstream(dir / "other" / "http-port") << port << "\n"; }
  TProcess other;
  std::string moved = start(other, dir / "other");
  EXPECT_NE(moved, port);
  ASSERT_FALSE(moved.empty());
  EXPECT_GE(std::stoi(moved), 8080);  // the first free one of 8080 on
  EXPECT_LE(std::stoi(moved), 8279);
  EXPECT_EQ(fetch(moved), "200");
  EXPECT_EQ(other.Stop(), 0) << other.Output();
  EXPECT_EQ(again.Stop(), 0) << again.Output();
  fs::remove_all(dir);
}

TEST(HttpBind, APortInUseIsLoggedWithItsReasonAndTheRestRuns) {
  char tmpl[] = "/tmp/orvo-bind-e2e-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  // Another program holds the port on every interface.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  std::string port = std::to_string(ntohs(sa.sin_port));
  TProcess program;
  ASSERT_TRUE(program.Start({ORVO_BINARY, "--data-dir", (dir / "data").string(), "--http-port", port,
                             "--listen", "127.0.0.1", "--save-on-exit", "no"}));
  ASSERT_TRUE(program.WaitFor("ready")) << program.Output();
  EXPECT_TRUE(
      program.WaitFor("HTTP cannot listen on 127.0.0.1:" + port + ": Address already in use (retrying)"))
      << program.Output();
  close(holder);
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  // Logged once, not at every retry.
  EXPECT_EQ(Occurrences(program.Output(), "cannot listen on 127.0.0.1:" + port + ":"), 1) << program.Output();
  fs::remove_all(dir);
}

}  // namespace

// A client address holds a bounded number of connections: the next one is answered 503 with the time to come
// back, whatever it asked, and the log says it once for the address; once a kept one goes, it is served
// again.
TEST(HttpAddressShare, ANewcomerPastItsAddressShareIsAnswered503AndLoggedOnce) {
  TTestProgram program("share-e2e");
  ASSERT_TRUE(program.Start(kHttpAdminPassword, {"--set", "COM.TCPMaxPerClient=2"})) << program.Output();
  const uint16_t port = program.HttpPort();
  ASSERT_TRUE(program.WaitFor("ready")) << program.Output();
  ASSERT_TRUE(WaitListening(port)) << program.Output();
  // Two kept connections, each with an answered request so that both are surely accepted.
  std::vector<int> kept;
  for (int i = 0; i < 2; ++i) {
    const int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    const std::string request = "GET /ZIL0001 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string head;
    const double end = Deadline(10);
    while (head.find("\r\n\r\n") == std::string::npos && Now() < end) {
      pollfd p{fd, POLLIN, 0};
      char b[4096];
      ssize_t n = poll(&p, 1, 50) > 0 ? recv(fd, b, sizeof b, MSG_DONTWAIT) : 0;
      if (n > 0) head.append(b, static_cast<size_t>(n));
    }
    ASSERT_NE(head.find("\r\n\r\n"), std::string::npos) << i;
    kept.push_back(fd);
  }
  for (int i = 0; i < 3; ++i) {
    TCaptured r = RunCurl({"-sS", "-i", program.Url("/ZIL0001")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    TAnswer a = SplitAnswer(r.Out);
    EXPECT_EQ(a.Status(), "HTTP/1.1 503 Service Unavailable") << r.Out;
    EXPECT_EQ(a.Field("Retry-After"), "5") << r.Out;
  }
  close(kept.back());
  kept.pop_back();
  std::string code;
  const double end = Deadline(10);
  while (code != "200" && Now() < end)
    code = RunCurl({"-sS", "-o", "/dev/null", "-w", "%{http_code}", program.Url("/ZIL0001")}).Out;
  EXPECT_EQ(code, "200");
  for (int fd : kept) close(fd);
  const std::string said =
      "HTTP: 127.0.0.1 already holds 2 connections (COM.TCPMaxPerClient); a further one was refused";
  EXPECT_TRUE(program.WaitFor(said)) << program.Output();
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  EXPECT_EQ(Occurrences(program.Output(), said), 1) << program.Output();
}
