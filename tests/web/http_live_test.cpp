// The web server on a real loopback port of the LAN network, driven through the program's main loop by curl
// and by raw sockets. The user level of a request comes from a stand-in session layer: the session id that
// the request carries (in its "/WSID" prefix, or as the "#<id>:" credentials of curl -u) is its level.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/event_loop.h"
#include "kernel/clock.h"
#include "kernel/escaping.h"
#include "kernel/resource_store.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/host/host_sockets.h"
#include "nodes/hard_node.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/clock.h"
#include "testing/http_answer.h"
#include "testing/live_lan.h"
#include "testing/patterns.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "testing/text.h"
#include "web/files/web_files.h"
#include "web/http_server.h"

using webtest::SplitAnswer;
using webtest::TAnswer;

namespace {

void LevelFromSession(THTMLBuffer& page, int32_t id) {
  page.UserLevel = static_cast<uint8_t>(id < 0 ? 0 : id > 4 ? 4 : id);
  page.SessionId = id;
}

// What the session layer last saw of the request's connection.
TIpEndpoint SeenEndpoints;
void RecordEndpoints(THTMLBuffer& page, int32_t id) {
  LevelFromSession(page, id);
  SeenEndpoints = {page.LocalAddress, page.LocalPort, page.RemoteAddress, page.RemotePort};
}

// As LevelFromSession; a request whose query asks "leave" also leaves state in its page buffer that no
// page clear resets (the screen kind, the expert flag, counters, the back link, an answer kind).
void LeaveStateWhenAsked(THTMLBuffer& page, int32_t id) {
  LevelFromSession(page, id);
  if (page.Query.find("leave") == std::string::npos) return;
  page.SmallScreen = page.TouchScreen = page.NoMenu = page.ExpertUser = true;
  page.ScreenWidth = 320;
  page.AreaCounter = 90;
  page.BackUrl = "/Plant/Count";
  page.BackgroundKind = 3;
  page.PostedActions = page.MoverUsed = true;
  page.CurrentPage = page.PageSize = 4;
  page.ContentKind = kContentJson;
  page.CharsetKind = kCharsetUtf8;
  page.StatusOverride = 404;
  page.ExpiresStamp = 99;
  page.LastModifiedStamp = 12345;
}

class HttpLive : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    lan_ = std::make_unique<TLiveLan>(":");
    lan_->OnFault = [](const char* message) { ADD_FAILURE() << message; };
    ASSERT_TRUE(lan_->Opened());
    WebSessionHooks = TWebSessionHooks();
    WebSessionHooks.BindSession.Install(&LevelFromSession);
    top_ = lan_->Top;
    top_->LocalTime = 700000000;
    top_->SetReadLevel(1);
    top_->SetWriteLevel(3);
    net_ = lan_->Net;
    TNod* plant = TNod::Create(ClassTNodFolder, "Plant", top_);
    label_ = TNod::Create(ClassTNodVarString, "Label", plant);
    SetAsText(*label_, "hello");
    SetAsText(*TNod::Create(ClassTNodVarLong, "Count", plant), "7");
    TNod* secret = TNod::Create(ClassTNodFolder, "Secret", top_);
    secret->SetReadLevel(2);
    TNod::Create(ClassTNodVarString, "Inner", secret);
    TNod::Create(ClassTNodFolderWEB, "WEB", top_);
    top_->RunStage(kNodStageStart);
    http_ = CreateTcpConnexion(net_, kProtocolHttp, "HTTP", true, 0, 80, kCnxKindMultiServer);
    ASSERT_NE(http_, nullptr);
    http_->SetPassword("pw-never-shown");
    // A port free a moment ago can be taken by another process before the server binds it: the server then
    // says why it cannot listen, and the next free port is given to it.
    bool listening = false;
    for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
      port_ = FreePort();
      ASSERT_TRUE(SetHttpPort(net_, port_));
      ASSERT_TRUE(RunUntil([&] { return ServerListening() || ListenOutcome(port_) > 0; }));
      listening = ServerListening();
    }
    ASSERT_TRUE(listening);
  }
  void TearDown() override {
    lan_.reset();
    WebSessionHooks = TWebSessionHooks();
  }

  bool RunUntil(const std::function<bool()>& done, int ms = 5000) { return lan_->RunUntil(done, ms, 2); }
  bool ServerListening() const {
    auto* server = dynamic_cast<TCvTCPWin*>(net_->FirstCv());
    return server != nullptr && server->Listening();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Runs curl with the arguments while the main loop serves it.
  TCaptured Curl(std::vector<std::string> args) {
    return RunCurl(std::move(args), [&] { lan_->Loop.RunOnce(2); });
  }
  TAnswer Get(const std::string& path, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"-i"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(Url(path));
    TCaptured r = Curl(args);
    EXPECT_EQ(r.Status, 0) << path << ": " << r.Err;
    return SplitAnswer(r.Out);
  }

  // A raw client socket.
  int Connect() {
    int fd = ConnectLoopback(port_);
    EXPECT_GE(fd, 0);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
  }
  // Sends a request for the label page on fd, waits for it to reach the server, runs exactly one turn of the
  // loop and answers what came back in that turn ("" when nothing did).
  std::string AnswerOfOneTurn(int fd) {
    const std::string request = "GET /Plant/Label HTTP/1.1\r\nAuthorization: Basic IzE6\r\n\r\n";
    EXPECT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    pollfd none{-1, 0, 0};
    (void)poll(&none, 0, 20);
    lan_->Loop.RunOnce(0);
    char buf[256];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  // Reads what arrives until the peer closes (true) or the time is up (false).
  bool ReadToClose(int fd, std::string& got, int ms = 3000) {
    bool closed = false;
    RunUntil(
        [&] {
          char buf[4096];
          ssize_t n;
          while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
          closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
          return closed;
        },
        ms);
    return closed;
  }

  std::unique_ptr<TLiveLan> lan_;
  TFolderTop* top_ = nullptr;
  TNodNetIPWindows* net_ = nullptr;
  TNodConnexionTCP* http_ = nullptr;
  TNod* label_ = nullptr;
  uint16_t port_ = 0;
};

TEST_F(HttpLive, NodePageHeadersHeadAndPersistentConnectionsUnlessClosed) {
  TAnswer a = Get("/Plant/Label", {"-u", "#1:"});
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_EQ(a.Head.rfind("HTTP/1.1 200 Ok\r\nServer: orvo v9.8.1", 0), 0u) << a.Head;
  EXPECT_TRUE(a.Has("Content-Length: " + std::to_string(a.Body.size()))) << a.Head;
  EXPECT_TRUE(a.Has("Content-Type: text/html; charset=windows-1252;")) << a.Head;
  EXPECT_TRUE(HasMatch(a.Head, "\r\nDate: \\w{3}, \\d\\d \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n"));
  EXPECT_TRUE(a.Has("Expires: Sat, 01 Jan 2000 00:00:01 GMT"));
  EXPECT_EQ(a.Body, "<html><body>hello</body></html>");

  // HEAD: the same head with length 0 and no body.
  TCaptured head = Curl({"-I", "-u", "#1:", Url("/Plant/Label")});
  EXPECT_EQ(head.Status, 0) << head.Err;
  TAnswer h = SplitAnswer(head.Out);
  EXPECT_EQ(h.Status(), "HTTP/1.1 200 Ok");
  EXPECT_TRUE(h.Has("Content-Length: 0"));
  EXPECT_EQ(h.Body, "");

  // Two URLs in one curl run: one connection unless the request says "close" (or is HTTP/1.0).
  auto connections = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args{"-v", "-o", "/dev/null", "-o", "/dev/null", "-u", "#1:"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(Url("/Plant/Label"));
    args.push_back(Url("/Plant/Count"));
    TCaptured r = Curl(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    return Occurrences(r.Err, "Connected to");
  };
  EXPECT_EQ(connections({"-H", "Connection: keep-alive"}), 1);
  EXPECT_EQ(connections({}), 1);
  EXPECT_EQ(connections({"-H", "Connection: close"}), 2);
  EXPECT_EQ(connections({"--http1.0"}), 2);
}

TEST_F(HttpLive, TheClientAddressReachesThePageAndTheSession) {
  WebSessionHooks.BindSession.Install(&RecordEndpoints);
  SeenEndpoints = TIpEndpoint{};
  EXPECT_EQ(Get("/Plant/Label", {"-u", "#1:"}).Status(), "HTTP/1.1 200 Ok");
  EXPECT_EQ(SeenEndpoints.PeerAddress, 0x7F000001u);
  EXPECT_NE(SeenEndpoints.PeerPort, 0);
  EXPECT_EQ(SeenEndpoints.Address, 0x7F000001u);
  EXPECT_EQ(SeenEndpoints.Port, port_);
}

TEST_F(HttpLive, EveryNodeHasItsPageAndFoldersAreWalkedByLinksFromTheRootPageAndNoSecretIsShown) {
  std::set<std::string> seen;
  std::deque<std::string> todo{"/"};
  while (!todo.empty()) {
    std::string url = todo.front();
    todo.pop_front();
    if (!seen.insert(url).second) continue;
    TAnswer a = Get(url, {"-u", "#4:"});
    ASSERT_EQ(a.Status(), "HTTP/1.1 200 Ok") << url;
    EXPECT_EQ(a.Body.find("Not Found"), std::string::npos) << url;
    for (const auto& m : AllMatches(a.Body, "href=\"([^\"]+)\"")) {
      const std::string& href = m[1];
      if (!HasMatch(href, "/WEB/LIB\\.[A-Za-z]+-[0-9]+$")) todo.push_back(href);
    }
  }
  int pages = 0;
  for (TNod* n = NodNextInTree(top_, top_, false); n != nullptr; n = NodNextInTree(n, top_, false)) {
    // A folder lists its children: every node whose ancestors are folders was reached by links, under the URL
    // its path maps to (links keep the session of the request).
    bool under_folders = true;
    for (TNod* p = n->Parent(); p != top_; p = p->Parent())
      if (!p->IsOfClass(ClassTNodFolder)) under_folders = false;
    if (under_folders) {
      EXPECT_TRUE(seen.count("/WSID0000000004" + GetUrlPath(n))) << GetUrlPath(n);
    }
    // Every node answers its own URL with its page, and no page shows a password.
    TAnswer a = Get(GetUrlPath(n), {"-u", "#4:"});
    ++pages;
    EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok") << GetUrlPath(n);
    EXPECT_EQ(a.Body.find("Not Found"), std::string::npos) << GetUrlPath(n);
    EXPECT_EQ(a.Body.find("pw-never-shown"), std::string::npos) << GetUrlPath(n);
  }
  EXPECT_GT(pages, 30);
}

TEST_F(HttpLive, LevelsAreCheckedOnTheServerForReadingAndForQueryWrites) {
  EXPECT_EQ(Get("/Plant").Status(), "HTTP/1.1 403 Forbidden");  // anonymous
  EXPECT_EQ(Get("/Secret", {"-u", "#1:"}).Status(), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(Get("/Secret", {"-u", "#2:"}).Status(), "HTTP/1.1 200 Ok");
  struct {
    const char* Session;
    const char* Query;
    std::string Value;
  } const writes[] = {
      {"", "Label=anonymous", "hello"},
      {"#1:", "Label=guest", "hello"},
      {"#2:", "Label=user", "hello"},
      {"#3:", "Label=%3Cscript%3Ealert(1)%3C/script%3E", "<script>alert(1)</script>"},
      {"#3:", "Label=a%00b", std::string("a\0b", 3)},
  };
  for (const auto& w : writes) {
    std::vector<std::string> extra;
    if (*w.Session) extra = {"-u", w.Session};
    Get(std::string("/Plant?") + w.Query, extra);
    EXPECT_EQ(GetAsText(*label_), w.Value) << w.Session << " " << w.Query;
  }
  // Pages escape what they show; control characters are left out.
  EXPECT_EQ(Get("/Plant/Label", {"-u", "#1:"}).Body, "<html><body>ab</body></html>");
  SetAsText(*label_, "<script>alert(1)</script>");
  EXPECT_EQ(Get("/Plant/Label", {"-u", "#1:"}).Body,
            "<html><body>&lt;script&gt;alert(1)&lt;/script&gt;</body></html>");
}

TEST_F(HttpLive, LibraryFilesGoToAnyoneAndA304AnswersAnUnchangedCopy) {
  int32_t id = FindEmbeddedFile("/lib/bootstrap/css/bootstrap.min.css");
  ASSERT_GT(id, 0);
  const std::string path = "/WEB/LIB.css-" + std::to_string(id);
  TAnswer a = Get(path);
  EXPECT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_TRUE(a.Has("Content-Type: text/css; charset=utf-8;")) << a.Head;
  EXPECT_TRUE(a.Body == EmbeddedFileData(id)) << a.Body.size();
  const std::vector<std::string> m = FirstMatch(a.Head, "\r\nLast-Modified: ([^\r]+)\r\n");
  ASSERT_FALSE(m.empty());
  TAnswer again = Get(path, {"-H", "If-Modified-Since: " + m[1]});
  EXPECT_EQ(again.Status(), "HTTP/1.1 304 Not Modified");
  EXPECT_TRUE(again.Has("Content-Length: 0"));
  EXPECT_EQ(again.Body, "");
  EXPECT_EQ(Get(path, {"-H", "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT"}).Status(),
            "HTTP/1.1 200 Ok");
}

TEST_F(HttpLive, KeptAliveRequestsFollowEachOtherWithoutWaitingForAcknowledgements) {
  // Head and page in one write: a page sent apart would wait for the client's delayed acknowledgement of
  // the head (some 40 ms a request).
  int fd = Connect();
  const std::string request =
      "GET /Plant/Label HTTP/1.1\r\nConnection: keep-alive\r\nAuthorization: Basic IzE6\r\n\r\n";
  const std::string body = "<html><body>hello</body></html>";
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string got;
    ASSERT_TRUE(RunUntil([&] {
      char buf[4096];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
      return got.size() >= body.size() && got.compare(got.size() - body.size(), body.size(), body) == 0;
    })) << i
        << ": " << got;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  close(fd);
}

TEST_F(HttpLive, TheKeepAliveTimeOutOfTheConnectionIsClampedToFiveTo900Seconds) {
  struct {
    int32_t Setting;
    int32_t OpenAt;    // still open this many seconds after the last byte
    int32_t ClosedAt;  // closed this many seconds after it
  } const cases[] = {{1, 4, 6}, {60, 59, 61}, {5000, 899, 901}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting);
    ASSERT_TRUE(SetChildLong(*http_, 30, c.Setting));
    auto* server = dynamic_cast<TCvTCPWin*>(net_->FirstCv());
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(RunUntil([&] { return server->Agents().empty(); }));
    int fd = Connect();
    const int32_t start = GetUptime();
    ASSERT_GT(send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL), 0);
    ASSERT_TRUE(RunUntil([&] { return server->Agents().size() == 1; }));  // accepted: its time-out runs
    std::string got;
    SetTestUptime(start + c.OpenAt);
    EXPECT_FALSE(ReadToClose(fd, got, 100));
    SetTestUptime(start + c.ClosedAt);
    EXPECT_TRUE(ReadToClose(fd, got));
    EXPECT_EQ(got, "");
    close(fd);
  }
}

TEST_F(HttpLive, BadInputIsAnsweredAndClosedWithoutStallingTheLoop) {
  struct {
    std::string Request;
    std::string Answer;  // the whole wire, or a prefix when it ends with "..."
  } const cases[] = {
      // (A refused request closes its connection; a served one closes it when asked to.)
      {"get / HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n"},
      {"GET / HTTP/1.2\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n"},
      {"POST /Plant HTTP/1.1\r\nContent-Length: -10\r\n\r\n0123456789",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"POST /Plant HTTP/1.1\r\nContent-Length: 4294967296\r\n\r\n<script>",
       "HTTP/1.1 413\r\nConnection: close\r\n\r\n"},
      {"GET /" + std::string(20000, 'a'), "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"},
      {"GET /%3Cscript%3Ealert(1)%3C/script%3E HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\n..."},
      {"GET /<script>alert(1)</script> HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\n..."},
      {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\n..."},
      {"GET /Plant%00/Label HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 404 Not Found\r\n..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Request.substr(0, 50));
    int fd = Connect();
    ASSERT_EQ(send(fd, c.Request.data(), c.Request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.Request.size()));
    std::string got;
    EXPECT_TRUE(ReadToClose(fd, got));
    close(fd);
    if (c.Answer.size() > 3 && c.Answer.substr(c.Answer.size() - 3) == "...") {
      EXPECT_EQ(got.rfind(c.Answer.substr(0, c.Answer.size() - 3), 0), 0u) << got.substr(0, 200);
      EXPECT_NE(got.find("Not Found (404)"), std::string::npos);
      EXPECT_EQ(got.find("<script>"), std::string::npos);
      EXPECT_EQ(got.find("root:"), std::string::npos);
    } else {
      EXPECT_EQ(got, c.Answer);
    }
  }

  // A client that trickles a head that never ends holds its connection only; others are served at once.
  int slow = Connect();
  ASSERT_GT(send(slow, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL), 0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_GT(send(slow, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get("/Plant/Label", {"-u", "#1:"}).Body, "<html><body>hello</body></html>");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  // Past the keep-alive time-out (30 s) the trickling connection is closed, although bytes kept coming.
  SetTestUptime(GetUptime() + 31);
  std::string got;
  EXPECT_TRUE(ReadToClose(slow, got));
  EXPECT_EQ(got, "");
  close(slow);
}

TEST_F(HttpLive, ARequestIsAnsweredInTheLoopTurnThatReceivedIt) {
  int fd = Connect();
  // Let the connection be accepted first.
  ASSERT_TRUE(RunUntil([&] { return net_->FirstCv() != nullptr && net_->FirstCv()->Next() != nullptr; }));
  lan_->Loop.RunOnce(0);
  uint64_t ticks = lan_->Loop.TickCount();
  EXPECT_EQ(AnswerOfOneTurn(fd).substr(0, 15), "HTTP/1.1 200 Ok");  // on its way back already
  EXPECT_LE(lan_->Loop.TickCount() - ticks, 1u);
  close(fd);
}

// A request sent with its connection is answered in the turn that accepts the connection, not in a later one
// (the tick that ends a turn may run a task up to its budget).
TEST_F(HttpLive, ARequestSentWithItsConnectionIsAnsweredInTheTurnThatAcceptsIt) {
  int fd = Connect();
  ASSERT_TRUE(net_->FirstCv() == nullptr || net_->FirstCv()->Next() == nullptr);  // not accepted yet
  EXPECT_EQ(AnswerOfOneTurn(fd).substr(0, 15), "HTTP/1.1 200 Ok");
  close(fd);
}

TEST_F(HttpLive, NothingOfARequestReachesTheNextOnTheSameConnection) {
  WebSessionHooks.BindSession.Install(&LeaveStateWhenAsked);
  // One whole answer to the request (its length from Content-Length), the Date line taken out.
  auto exchange = [&](int fd, const std::string& request) {
    EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string got;
    RunUntil([&] {
      char buf[8192];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
      const size_t end = got.find("\r\n\r\n");
      if (end == std::string::npos) return n == 0;
      const std::vector<std::string> m = FirstMatch(got.substr(0, end + 2), "\r\nContent-Length: (\\d+)\r\n");
      const size_t length = m.empty() ? 0 : std::stoul(m[1]);
      return got.size() >= end + 4 + length || n == 0;
    });
    return ReplaceAll(got, "\r\nDate: [^\r]*", "");
  };
  auto request = [](const std::string& method, const std::string& path) {
    return method + " " + path + " HTTP/1.1\r\nConnection: keep-alive\r\nAuthorization: Basic IzE6\r\n\r\n";
  };
  const int32_t library = FindEmbeddedFile("/lib/bootstrap/css/bootstrap.min.css");
  ASSERT_GT(library, 0);
  const std::string plain = request("GET", "/Plant/Label");
  const std::string folder = request("GET", "/Plant");
  const struct {
    const char* Name;
    std::string First, Then;
  } cases[] = {
      {"page state left by the session layer", request("GET", "/Plant/Label?leave=1"), plain},
      {"the same before a folder page", request("GET", "/Plant?leave=1"), folder},
      {"a refused path", request("GET", "/Plant/Nothing"), plain},
      {"a page of a higher level", request("GET", "/Secret"), folder},
      {"a library file", request("GET", "/WEB/LIB.css-" + std::to_string(library)), plain},
      {"a HEAD request", request("HEAD", "/Plant"), folder},
      {"a folder page", folder, plain},
  };
  for (const auto& c : cases) {
    int fresh_fd = Connect();
    const std::string expected = exchange(fresh_fd, c.Then);
    close(fresh_fd);
    ASSERT_EQ(expected.rfind("HTTP/1.1 200 Ok\r\n", 0), 0u) << c.Name << ": " << expected;

    int fd = Connect();
    const std::string first = exchange(fd, c.First);
    EXPECT_EQ(first.rfind("HTTP/1.1 ", 0), 0u) << c.Name;
    EXPECT_EQ(exchange(fd, c.Then), expected) << c.Name << " (first answer: " << first.substr(0, 200) << ")";
    close(fd);
  }
}

TEST_F(HttpLive, TheConnectionPageWritesItsHeaderButtonsTabBarAndRowsByteForByte) {
  // The header bar's buttons and the tab bar of a connection's page, as a browser gets them: each tab a
  // cell of pictures around its link, the current one (the connection's own) in its other pictures and
  // colours; a back link the request carries goes into every tab's address, escaped.
  const std::string buttons =
      "\r<TD align=\"right\" style=\"line-height: 0;\"><NoBR>"
      "\r<input type=\"image\" src=\"/WEB/LIB.gif-13444\" name=\"BP_12\" align=\"middle\" width=\"20\" "
      "height=\"20\" title=\"Valider\">"
      "\r<img onclick=\"document.forms[0].reset();\" src=\"/WEB/LIB.gif-13538\" name=\"BP_10\" "
      "align=\"middle\" width=\"20\" height=\"20\" title=\"Annuler\" style=\"cursor:pointer;\">"
      "\r<input type=\"image\" src=\"/WEB/LIB.gif-13694\" name=\"BP_13\" align=\"middle\" width=\"20\" "
      "height=\"20\" title=\"Ajouter\">"
      "\r<input type=\"image\" src=\"/WEB/LIB.gif-15990\" name=\"BP_8\" align=\"middle\" width=\"20\" "
      "height=\"20\" title=\"Actualiser\">"
      "\r<img onclick=\"window.print();\" src=\"/WEB/LIB.gif-19209\" name=\"BP_17\" align=\"middle\" "
      "width=\"20\" height=\"20\" title=\"Imprimer\" style=\"cursor:pointer;\">"
      "\r<input type=\"image\" src=\"/WEB/LIB.gif-16788\" name=\"BP_19\" align=\"middle\" width=\"20\" "
      "height=\"20\" title=\"Retour\">&nbsp;&nbsp;</NoBR></td></TR></TABLE>";
  auto tab = [](const std::string& href, const std::string& caption, bool current) {
    const std::string left = current ? "6048" : "6543", middle = current ? "6388" : "6763";
    const std::string right = current ? "6218" : "6653", colour = current ? "#800000" : "#000000";
    const std::string over = current ? "#7FFFFF" : "#FFFFFF";
    return "<TH width=\"1%\"><TABLE style=\"font-weight:bold;\" cellpadding=\"0\" cellspacing=\"0\"><TR><TD>"
           "<img align=\"middle\" src=\"/WEB/LIB.gif-" +
           left +
           "\" Border=\"0\" ></TD><TD style=\"font-size:12px;font-weight:Bold;background-image:url(/WEB/"
           "LIB.gif-" +
           middle + ");white-space:nowrap" + (current ? ";" : "") + "\"><a href=\"" + href +
           "\" style=\"\" ><font color=" + colour + " OnMouseOut=\"this.color='" + colour +
           "'\" OnMouseOver=\"this.color='" + over + "'\">" + caption +
           "</Font></a></TD><TD><img align=\"middle\" src=\"/WEB/LIB.gif-" + right +
           "\" Border=\"0\" ></TD></TR></TABLE></TH><TH>&nbsp;</TH>";
  };
  const struct {
    const char* Query;
    const char* Back;  // what each tab's address ends in
  } cases[] = {
      {"", ""},
      {"?BACK=/Plant/Label%3Fa=1%26b=%3C", "?BACK=/Plant/Label?a&amp;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Query);
    TAnswer a = Get(std::string("/LAN/HTTP") + c.Query, {"-u", "#4:"});
    ASSERT_EQ(a.Status(), "HTTP/1.1 200 Ok");
    const std::string back = c.Back;
    const std::string tabs =
        "<Table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\"><tr "
        "height=\"1%\">" +
        tab("/WSID0000000004/LAN" + back, "LAN", false) +
        tab("/WSID0000000004/LAN-6" + back, "Connexion", false) +
        tab("/WSID0000000004/LAN-8" + back, "HTTP", true) +
        "<TH WIDTH=\"99%\"></TH></tr><tr><td  bgcolor=#C0C0C0 colspan=\"50\" "
        "height=\"1\"></TD></TR></table><br>";
    EXPECT_NE(a.Body.find(buttons + tabs), std::string::npos) << a.Body;
    // Rows of the settings: a text field with its size and the range its owner keeps it in, and a check box
    // whose hidden twin carries the unchecked value (the two named by one id the page's place gives).
    EXPECT_NE(
        a.Body.find("<tr><td align=left width=\"1%\"><span style=\"font-size:12px;font-weight:Bold;\">"
                    "<nobr>Attente&nbsp;max.&nbsp;(s)</nobr></span></td><td style=\"left:0px;\">\r<input "
                    "type=\"text\" name=\":LAN.HTTP.WDServer\" value=\"0\" size=\"10\"> "
                    "de&nbsp;0&nbsp;\xE0&nbsp;31536000</td></tr>"),
        std::string::npos);
    EXPECT_TRUE(HasMatch(
        a.Body, R"re(<tr><td align=left width="1%"><span style="font-size:12px;font-weight:Bold;"><nobr>)re"
                R"re(Valide</nobr></span></td><td style="left:0px;">\r<input type="checkbox" checked )re"
                R"re(id="(wID\d+)" name=":LAN\.HTTP" value="1" onclick="var )re"
                R"re(el=document\.getElementById\('\1_'\); if\(el\)\{el\.checked=!el\.checked;\}">)re"
                R"re(\r<input type="checkbox" id="\1_" name=":LAN\.HTTP" value="0" )re"
                R"re(style="display:none;"></td></tr>)re"))
        << a.Body;
    // The page asked again is the same, byte for byte.
    EXPECT_EQ(Get(std::string("/LAN/HTTP") + c.Query, {"-u", "#4:"}).Body, a.Body);
  }
}

}  // namespace

namespace {
// The current language, given back when the test ends.
class TLanguageScope {
 public:
  TLanguageScope() : saved_(CurrentLanguage()) {}
  ~TLanguageScope() { SetLanguage(saved_); }

 private:
  int saved_;
};

// The network monitor setting, given back when the test ends.
class TNetMonitorScope {
 public:
  TNetMonitorScope() : saved_(NetMonitorOn()) { SetNetMonitor(false); }
  ~TNetMonitorScope() { SetNetMonitor(saved_); }

 private:
  bool saved_;
};

// The value of a node set from its text.
void SetText(TNod* node, const std::string& text) {
  ASSERT_NE(node, nullptr);
  SetAsText(*node, text);
}
}  // namespace

TEST_F(HttpLive, AConnectionPageAskedAgainShowsWhatChangedSinceTheLastOne) {
  // Header buttons, tab links, protocol options and a connection's settings rows are formed once for the
  // inputs that shape them and copied while those stay, with the live parts written in: each change below,
  // made between two requests, shows in the second page, and what it replaced is gone.
  TNodConnexionTCP* other = CreateTcpConnexion(net_, kProtocolFtp, "Other", false, 0, 0, kCnxKindCustomer);
  ASSERT_NE(other, nullptr);
  TLanguageScope language;
  TNetMonitorScope monitor;
  const std::string enable_button = "name=\"BP_12\" align=\"middle\" width=\"20\" height=\"20\" title=\"";
  const std::string tab_end = "</Font></a></TD>";
  const struct {
    const char* What;
    const char* Path;
    std::function<void()> Change;
    std::string Before, After;        // in the page before the change and not after it; in the page after it
    const char* PathAfter = nullptr;  // the page's path after the change, when it moves
  } cases[] = {
      {"the connection's legend (its tab's caption)", "/LAN/HTTP",
       [&] { SetText(http_->ChildById(kNetTitle), "Web <&> site"); }, ">HTTP" + tab_end,
       ">Web&nbsp;&lt;&amp;&gt;&nbsp;site" + tab_end},
      {"the language (the buttons' titles)", "/LAN/HTTP", [] { SetLanguage(1); },
       enable_button + "Valider\">", enable_button + "Enable\">"},
      {"the language again (a field's range note)", "/LAN/HTTP", [] { SetLanguage(0); },
       "size=\"10\"> from&nbsp;0&nbsp;to&nbsp;31536000", "size=\"10\"> de&nbsp;0&nbsp;\xE0&nbsp;31536000"},
      {"the language once more (a section's title)", "/LAN/HTTP", [] { SetLanguage(1); },
       "&nbsp;Connexion</td><td width=\"5\">", "&nbsp;Connection</td><td width=\"5\">"},
      {"and back (the protocol choice's label)", "/LAN/HTTP", [] { SetLanguage(0); },
       "<nobr>Protocol</nobr></span></td><td style=\"left:0px;\"><select",
       "<nobr>Protocole</nobr></span></td><td style=\"left:0px;\"><select"},
      {"English again (the connections tab's caption)", "/LAN/HTTP", [] { SetLanguage(1); },
       ">Connexion" + tab_end, ">Connection" + tab_end},
      {"French again (the connections tab's caption)", "/LAN/HTTP", [] { SetLanguage(0); },
       ">Connection" + tab_end, ">Connexion" + tab_end},
      {"the protocol of a connection (its selected option)", "/LAN/Other",
       [&] { SetText(other->ChildById(kCnxProtocol), std::to_string(kProtocolTelnet)); },
       "<option value=\"10\" selected>FTP</option>", "<option value=\"1\" selected>TELNET</option>"},
      {"a field's value", "/LAN/HTTP", [&] { SetText(http_->ChildById(kCnxWDServer), "45"); },
       "name=\":LAN.HTTP.WDServer\" value=\"0\" size=\"10\">",
       "name=\":LAN.HTTP.WDServer\" value=\"45\" size=\"10\">"},
      {"a check box's state (its hidden twin then carries the unchecked value)", "/LAN/HTTP",
       [&] { SetText(http_->ChildById(kCnxAutoStart), "0"); }, "_\" name=\":LAN.HTTP.AutoStart\" value=\"0\"",
       "_\" name=\":LAN.HTTP.AutoStart\" checked value=\"0\""},
      {"the legend in its field", "/LAN/HTTP", [&] { SetText(http_->ChildById(kNetTitle), "Plain"); },
       "name=\":LAN.HTTP.Title\" value=\"Web", "name=\":LAN.HTTP.Title\" value=\"Plain\" size=\"32\">"},
      {"a connection switched on (its box)", "/LAN/Other", [&] { SetText(other, "1"); },
       "_\" name=\":LAN.Other\" checked value=\"0\"", "_\" name=\":LAN.Other\" value=\"0\""},
      {"a connection switched off (its state row says how to open it)", "/LAN/Other",
       [&] { SetText(other, "0"); }, "_\" name=\":LAN.Other\" value=\"0\"",
       "&nbsp;-&nbsp;Hors&nbsp;service&nbsp;:"},
      {"the kind (the rows of the other side)", "/LAN/Other",
       [&] { SetText(other->ChildById(kCnxKind), std::to_string(kCnxKindMultiServer)); },
       "name=\":LAN.Other.DestIP\"", "name=\":LAN.Other.HotePort\""},
      {"the monitor switched on (its row)", "/LAN/HTTP", [] { SetNetMonitor(true); },
       "size=\"32\"></td></tr><tr><td align=left width=\"1%\"><span "
       "style=\"font-size:12px;font-weight:Bold;\">"
       "<nobr>AutoStart",
       "name=\":LAN.HTTP.Monitor\""},
      {"a setting of the protocol's own rows (the keep-alive time)", "/LAN/HTTP",
       [&] { SetText(http_->ChildById(kHttpKeepAlive), "45"); }, "&nbsp;(s)</td><td>30</td></tr>",
       "&nbsp;(s)</td><td>45</td></tr>"},
      {"a rename of the connection (its fields' names)", "/LAN/Other", [&] { other->SetName("Renamed"); },
       "name=\":LAN.Other.Title\"", "name=\":LAN.Renamed.Title\"", "/LAN/Renamed"},
      {"another rename (its protocol choice's name)", "/LAN/Renamed", [&] { other->SetName("Again"); },
       "name=\":LAN.Renamed.Protocol\"", "name=\":LAN.Again.Protocol\"", "/LAN/Again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string before = Get(c.Path, {"-u", "#4:"}).Body;
    EXPECT_NE(before.find(c.Before), std::string::npos) << before;
    EXPECT_EQ(before.find(c.After), std::string::npos);
    c.Change();
    const std::string after = Get(c.PathAfter != nullptr ? c.PathAfter : c.Path, {"-u", "#4:"}).Body;
    EXPECT_NE(after.find(c.After), std::string::npos) << after;
    EXPECT_EQ(after.find(c.Before), std::string::npos);
  }
  // The rights level between two requests: a user who may read the page but not write gets the values as
  // texts, and the next writer gets the fields again.
  const std::string field = "name=\":LAN.HTTP.WDServer\" value=\"45\"";
  const std::string reader = Get("/LAN/HTTP", {"-u", "#2:"}).Body;
  EXPECT_EQ(reader.find(field), std::string::npos) << reader;
  EXPECT_EQ(reader.find("name=\":LAN.HTTP.AutoStart\""), std::string::npos) << reader;
  EXPECT_NE(reader.find("<i>45</i>"), std::string::npos) << reader;
  // A value changed between two readers' requests shows in the second.
  SetText(http_->ChildById(kCnxWDServer), "46");
  const std::string next_reader = Get("/LAN/HTTP", {"-u", "#2:"}).Body;
  EXPECT_NE(next_reader.find("<i>46</i>"), std::string::npos) << next_reader;
  EXPECT_EQ(next_reader.find("<i>45</i>"), std::string::npos);
  SetText(http_->ChildById(kCnxWDServer), "45");
  EXPECT_NE(Get("/LAN/HTTP", {"-u", "#4:"}).Body.find(field), std::string::npos);
  // A rename of the network between two requests: its tabs' addresses follow at once.
  net_->SetName("Wan");
  const std::string renamed = Get("/Wan/HTTP", {"-u", "#4:"}).Body;
  EXPECT_NE(renamed.find("href=\"/WSID0000000004/Wan-6\""), std::string::npos) << renamed;
  EXPECT_EQ(renamed.find("/LAN-6"), std::string::npos);
  // ... and so do the form's address, the header bar's title and the page's title.
  EXPECT_NE(renamed.find("action=\"/WSID0000000004/Wan-8\""), std::string::npos) << renamed;
  EXPECT_NE(renamed.find("<nobr>Wan</nobr></TD>"), std::string::npos) << renamed;
  EXPECT_NE(renamed.find("<title>Wan</title>"), std::string::npos) << renamed;
  EXPECT_EQ(renamed.find("<title>LAN</title>"), std::string::npos);
  EXPECT_EQ(renamed.find("<nobr>LAN</nobr></TD>"), std::string::npos);
  net_->SetName("LAN");
  // The query goes into the form's address, and a request without one has none.
  const std::string asked = Get("/LAN/HTTP?BACK=/Plant", {"-u", "#4:"}).Body;
  EXPECT_NE(asked.find("action=\"/WSID0000000004/LAN-8?BACK=%2FPlant&amp;\""), std::string::npos) << asked;
  const std::string plain = Get("/LAN/HTTP", {"-u", "#4:"}).Body;
  EXPECT_NE(plain.find("action=\"/WSID0000000004/LAN-8\""), std::string::npos) << plain;
  // The site's time in the page script, the clock a second on between two requests: each page shows its
  // own second.
  const int64_t clock_ms = TestClock().RealtimeMs();
  std::string last_time;
  for (int32_t secs : {800000000, 800000001, 800000061}) {
    TestClock().SetUtcSecs(secs);
    UpdateClock();
    const std::string page = Get("/LAN/HTTP", {"-u", "#4:"}).Body;
    const std::string time = "gWSiteTime=\"" + Escape(FormatSecs(NowLocal(), 2), kEscapeScriptString) + "\";";
    EXPECT_NE(page.find(time), std::string::npos) << time << page;
    if (!last_time.empty()) {
      EXPECT_EQ(page.find(last_time), std::string::npos) << last_time;
    }
    last_time = time;
  }
  TestClock().SetRealtimeMs(clock_ms);
  UpdateClock();
}
