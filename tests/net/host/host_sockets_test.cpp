// The LAN network on real loopback sockets, driven through the program's main loop, with socat and small
// Python peers on the other end.
#include "net/host/host_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/version.h"
#include "net/core/connection.h"
#include "nodes/named.h"
#include "testing/live_lan.h"
#include "testing/loopback.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "testing/values.h"

using namespace loopback;

namespace {

constexpr uint8_t kProbeProtocol = 47;

// A client protocol that keeps what it receives; the test sends through it.
class TKeepingSocket : public TSocketMono {
 public:
  using TSocketMono::TSocketMono;
  static inline std::string Received;
  uint8_t Receive(TBuffer& buffer) override {
    Received += Take(buffer);
    return 0;
  }
};

class TMessagerieProbe : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieProbe";
  static void GetInfo(TProtocolInfo& out) {
    FillProtocolInfo("Probe", kProbeProtocol, &SocketClassOf<TKeepingSocket>, out);
  }
};

constexpr uint8_t kGreeterProtocol = 46;

// A server protocol whose peer introduces itself with "HELLO" (as an HTTP peer finishes a head or a console
// peer logs in); what it receives is dropped.
class TSocketGreeter : public TSocketMono {
 public:
  using TSocketMono::TSocketMono;
  // Peers that have introduced themselves so far (all greeters).
  static inline int Greeted = 0;
  uint8_t Receive(TBuffer& buffer) override {
    const bool was = hello_;
    hello_ = hello_ || Take(buffer).find("HELLO") != std::string::npos;
    if (hello_ && !was) ++Greeted;
    return 0;
  }
  bool PeerIntroduced() const override { return hello_; }

 private:
  bool hello_ = false;
};

class TMessagerieGreeter : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieGreeter";
  static constexpr std::string_view kRefusal = "BUSY\r\n";
  static void GetInfo(TProtocolInfo& out) {
    FillProtocolInfo("Greeter", kGreeterProtocol, &SocketClassOf<TSocketGreeter>, out);
  }
};

// A peer process with pipes to its standard input and output.
class TPeer {
 public:
  explicit TPeer(const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec, so that later peers do not keep these pipes open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    // The main loop of the test blocks signals; the peer must not inherit that.
    pid_ = TSpawn().Dup(in[0], 0).Dup(out[1], 1).Close(in[1]).Close(out[0]).UnblockSignals().Start(args);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    fcntl(from_, F_SETFL, O_NONBLOCK);
  }
  ~TPeer() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Write(const std::string& s) { (void)!write(to_, s.data(), s.size()); }
  void CloseInput() {
    close(to_);
    to_ = -1;
  }
  // What the peer wrote so far.
  const std::string& Output() {
    char buf[4096];
    ssize_t n;
    while ((n = read(from_, buf, sizeof buf)) > 0) out_.append(buf, static_cast<size_t>(n));
    return out_;
  }
  // True once the process has ended (its status is kept).
  bool Exited() {
    if (pid_ <= 0) return true;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int status_ = 0;
  std::string out_;
};

class HostSockets : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    MakeTraceRing.Install(&MakeNetMonitor);
    SetTestUptime(100);
    lan_ = std::make_unique<TLiveLan>("Top");
    lan_->OnFault = [](const char* message) { ADD_FAILURE() << message; };
    ASSERT_TRUE(lan_->Opened());
    top_ = lan_->Top;
    net_ = lan_->Net;
    top_->RunStage(kNodStageStart);
    TKeepingSocket::Received.clear();
  }
  void TearDown() override { lan_.reset(); }

  void Tick() { lan_->RunNetwork(); }
  // Runs the main loop until the condition holds (false after the time limit).
  bool RunUntil(const std::function<bool()>& done, int ms = 5000) { return lan_->RunUntil(done, ms); }
  void Advance(int32_t seconds) {
    SetTestUptime(GetUptime() + seconds);
    Tick();
  }
  TNodConnexionTCP* Cnx(const std::string& name, uint8_t protocol, uint8_t kind, int32_t host, int32_t dest,
                        const std::string& ip = "127.0.0.1", bool udp = false) {
    auto* c = static_cast<TNodConnexionTCP*>(net_->GetOrCreateConnexion(name));
    c->ChildById(13)->SetValue(Long(protocol));
    c->ChildById(11)->SetValue(Long(kind));
    c->ChildById(21)->SetValue(Long(host));
    c->ChildById(22)->SetValue(Long(dest));
    c->ChildById(23)->SetValue(Str(ip));
    c->ChildById(24)->SetValue(Bool(udp));
    c->SetValue(Bool(true));
    return c;
  }
  void Monitor(bool on) { net_->SetChildValue(6, Bool(on)); }
  std::string Export() {
    TZODValue v;
    net_->GetChildValue(7, v);
    TBuffer* b = ValueAsBuffer(v);
    return b != nullptr ? std::string(b->View()) : std::string();
  }
  // Starts socat as an echo server on a port of its own choosing: that port (0 when it did not say).
  static uint16_t StartEcho(TProcess& echo) {
    if (!echo.Start({"socat", "-d", "-d", "TCP-LISTEN:0,bind=127.0.0.1", "EXEC:cat"})) return 0;
    return echo.WaitListeningPort(30);
  }
  uint16_t ServerPort() const { return lan_->ServerPort(); }
  TCvTCPWin* Server() {
    for (TCv* cv = net_->FirstCv(); cv; cv = static_cast<TCv*>(cv->Next()))
      if (cv->Record().Kind() == kCnxKindMultiServer || cv->Record().Kind() == kCnxKindMonoServer)
        return static_cast<TCvTCPWin*>(cv);
    return nullptr;
  }
  static bool Send(TNodConnexion* c, const std::string& s) {
    TNetSocket* sock = c->AttachedSocket();
    if (sock == nullptr) return false;
    TBuffer b(64, 64);
    b.AppendStr(s);
    return sock->GetMessagerie()->Send(b) == kResultOk;
  }

  Registered registered_;
  TProtocolRegistration probe_{MessagerieClassOf<TMessagerieProbe>()};
  TProtocolRegistration greeter_{MessagerieClassOf<TMessagerieGreeter>()};
  std::unique_ptr<TLiveLan> lan_;
  TFolderTop* top_ = nullptr;
  TNodNetIPWindows* net_ = nullptr;
};

TEST_F(HostSockets, CustomerReachesAnEchoServerAndTheMonitorExportsTheExchange) {
  EXPECT_EQ(net_->NetStatus(), kRunStart);
  EXPECT_EQ(net_->GetInfoText(), "TCP/IP Windows");
  auto echo = std::make_unique<TProcess>();
  const uint16_t port = StartEcho(*echo);
  ASSERT_NE(port, 0) << echo->Output();
  Monitor(true);
  auto* c = Cnx("Echo", kProbeProtocol, kCnxKindCustomer, 0, port);
  c->SetStatus(kCnxOpening);
  EXPECT_EQ(c->Status(), kCnxOpening);  // waits for the connect event
  EXPECT_EQ(c->Error(), kResultWait);
  ASSERT_TRUE(RunUntil([&] { return c->Status() == kCnxOpen; }));
  ASSERT_TRUE(Send(c, "hello\r\n"));
  ASSERT_TRUE(RunUntil([&] { return TKeepingSocket::Received == "hello\r\n"; }));
  auto* cv = static_cast<TCvTCPWin*>(net_->FirstCv());
  EXPECT_EQ(cv->Endpoints().PeerPort, port);
  EXPECT_EQ(cv->Endpoints().PeerAddress, 0x7F000001u);
  EXPECT_NE(cv->Endpoints().Port, 0);
  EXPECT_EQ(cv->GetStatusLine(), "<Run>   Customer Out Nb.Mess:1  \tProbe");
  std::string text = Export();
  EXPECT_NE(text.find("---\t"), std::string::npos);
  EXPECT_NE(text.find("FD_CONNECT (Ok)\r"), std::string::npos) << text;
  EXPECT_NE(text.find("<Tx\t"), std::string::npos);
  EXPECT_NE(text.find("(L:7)\\thello__"), std::string::npos) << text;  // sent: controls as "_"
  EXPECT_NE(text.find("(L:7)\\thello\r"), std::string::npos) << text;  // received: controls dropped
  // The peer goes: the session ends with 3 "End".
  echo.reset();
  ASSERT_TRUE(RunUntil([&] { return c->Status() == kCnxClosed; }));
  EXPECT_EQ(c->Error(), kResultEnd);
}

// A frame sent from several buffers (an answer head, a page's front and its body) reaches the peer whole and
// in order: a small one in one gathering send straight from the buffers (the trace shows it as one piece),
// large ones partly from the transmit buffer, and frames sent while earlier bytes still wait there join
// them behind, or wait ("Wait") until the transmit buffer has room.
TEST_F(HostSockets, FramesInPartsArriveWholeAndInOrderWhetherSentAtOnceOrQueued) {
  auto echo = std::make_unique<TProcess>();
  const uint16_t port = StartEcho(*echo);
  ASSERT_NE(port, 0) << echo->Output();
  Monitor(true);
  auto* c = Cnx("Parts", kProbeProtocol, kCnxKindCustomer, 0, port);
  c->SetStatus(kCnxOpening);
  ASSERT_TRUE(RunUntil([&] { return c->Status() == kCnxOpen; }));
  TMessagerie* m = c->AttachedSocket()->GetMessagerie();
  // Part sizes of each frame; a part's bytes tell its frame, its part and their position.
  const std::vector<std::vector<size_t>> frames = {
      {5, 0, 7}, {0, 3, 0}, {4 << 20, 4 << 20, 4 << 20}, {100, 200, 300}, {0, 0, 1 << 19}, {2, 2, 2}};
  std::string expected;
  int waits = 0;
  for (size_t f = 0; f < frames.size(); ++f) {
    std::vector<std::unique_ptr<TBuffer>> buffers;
    std::vector<TBuffer*> parts;
    for (size_t i = 0; i < frames[f].size(); ++i) {
      std::string bytes(frames[f][i], ' ');
      for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>('A' + (f * 7 + i * 3 + k / 997) % 26);
      expected += bytes;
      buffers.push_back(std::make_unique<TBuffer>(0, 0));
      buffers.back()->AppendStr(bytes);
      parts.push_back(buffers.back().get());
    }
    uint8_t r = m->SendParts(parts);
    for (int tries = 0; r == kResultWait && tries < 10000; ++tries) {
      ++waits;
      lan_->Loop.RunOnce(1);
      r = m->SendParts(parts);
    }
    ASSERT_EQ(r, kResultOk) << "frame " << f;
    for (const TBuffer* part : parts) EXPECT_EQ(part->Size(), 0u) << "frame " << f;  // all taken
  }
  EXPECT_GT(waits, 0);  // the large frames filled the transmit buffer
  ASSERT_TRUE(RunUntil([&] { return TKeepingSocket::Received.size() >= expected.size(); }, 30000))
      << TKeepingSocket::Received.size() << " of " << expected.size();
  EXPECT_EQ(TKeepingSocket::Received.size(), expected.size());
  EXPECT_TRUE(TKeepingSocket::Received == expected);
  const std::string text = Export();
  EXPECT_NE(text.find("(L:12)\\tAAAAAGGGGGGG"), std::string::npos) << text.substr(0, 400);
}

TEST_F(HostSockets, ClosedPortIsRefusedAndRetriedAfterTentaTempo) {
  // A port this test holds bound, listening only later: connections to it are refused until then.
  const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = LoopbackAddress(0);
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const uint16_t port = ntohs(sa.sin_port);
  auto* c = Cnx("Late", kProbeProtocol, kCnxKindCustomer, 0, port);
  c->ChildById(5)->SetValue(Bool(true));  // AutoStart
  c->ChildById(6)->SetValue(Long(3));     // TentaTempo
  c->ScheduleRetry();                     // as at start: the first attempt comes TentaTempo later
  Tick();
  EXPECT_EQ(c->Status(), kCnxClosed);  // the first attempt comes TentaTempo after start
  Advance(3);
  ASSERT_TRUE(RunUntil([&] { return c->Error() == kResultRefused; }));
  EXPECT_EQ(c->Status(), kCnxClosed);
  EXPECT_EQ(c->GetRetryRemaining(), 3);
  ASSERT_EQ(listen(held, 4), 0);
  Advance(2);
  EXPECT_EQ(c->Status(), kCnxClosed);  // not yet
  Advance(1);
  ASSERT_TRUE(RunUntil([&] { return c->Status() == kCnxOpen; }));
  close(held);
}

TEST_F(HostSockets, MultiServerServesThreeClientsAsThreeAgents) {
  auto* c = Cnx("Echo", kLoopProtocol, kCnxKindMultiServer, 0, 0, "");
  c->SetStatus(kCnxOpening);
  const uint16_t port = ServerPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(c->Status(), kCnxOpening);
  ASSERT_NE(Server(), nullptr);
  EXPECT_TRUE(Server()->Listening());
  std::vector<std::unique_ptr<TPeer>> clients;
  for (int i = 0; i < 3; ++i)
    clients.push_back(std::make_unique<TPeer>(
        std::vector<std::string>{"socat", "-", "TCP:127.0.0.1:" + std::to_string(port)}));
  ASSERT_TRUE(RunUntil([&] { return Server()->Agents().size() == 3; }));
  EXPECT_EQ(c->Status(), kCnxOpen);  // the listening circuit runs
  for (int i = 0; i < 3; ++i) clients[static_cast<size_t>(i)]->Write("client " + std::to_string(i) + "\n");
  for (int i = 0; i < 3; ++i) {
    TPeer& p = *clients[static_cast<size_t>(i)];
    std::string want = "client " + std::to_string(i) + "\n";
    ASSERT_TRUE(RunUntil([&] { return p.Output() == want; })) << p.Output();
  }
  EXPECT_EQ(Server()->GetStatusLine().substr(0, 23), "<Run>   Server, Nb.Cv:3");
  EXPECT_EQ(Server()->Agents()[0]->GetStatusLine(), "<Run>   Cv of Server ID:001 Nb.Mess:1  \tLoopback");
  // A client that leaves takes its agent along; the others stay.
  clients[1]->CloseInput();
  ASSERT_TRUE(RunUntil([&] { return Server()->Agents().size() == 2; }));
  EXPECT_EQ(c->Status(), kCnxOpen);
}

TEST_F(HostSockets, MonoServerServesOnePeerAndRefusesASecond) {
  auto* c = Cnx("One", kLoopProtocol, kCnxKindMonoServer, 0, 0, "");
  c->SetStatus(kCnxOpening);
  const uint16_t port = ServerPort();
  ASSERT_NE(port, 0);
  TPeer first({"socat", "-", "TCP:127.0.0.1:" + std::to_string(port)});
  first.Write("one\n");
  ASSERT_TRUE(RunUntil([&] { return first.Output() == "one\n"; }));
  EXPECT_EQ(c->Status(), kCnxOpen);
  EXPECT_FALSE(Server()->Listening());
  TPeer second({"socat", "-", "TCP:127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(RunUntil([&] { return second.Exited(); }));  // connection refused
  EXPECT_TRUE(second.Output().empty());
  first.Write("still\n");
  ASSERT_TRUE(RunUntil([&] { return first.Output() == "one\nstill\n"; }));
}

TEST_F(HostSockets, IdleAgentIsClosedWithTimeOut) {
  auto* c = Cnx("Idle", kLoopProtocol, kCnxKindMultiServer, 0, 0, "");
  c->ChildById(12)->SetValue(Long(5));  // WDServer
  c->SetStatus(kCnxOpening);
  const uint16_t port = ServerPort();
  ASSERT_NE(port, 0);
  Monitor(true);
  TPeer client({"socat", "-", "TCP:127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(RunUntil([&] { return Server()->Agents().size() == 1; }));
  Advance(5);
  EXPECT_EQ(Server()->Agents().size(), 1u);  // not idle for more than 5 s yet
  Advance(1);
  ASSERT_TRUE(RunUntil([&] { return Server()->Agents().empty() && client.Exited(); }));
  EXPECT_NE(Export().find("=> Close Socket Time-Out"), std::string::npos) << Export();
  EXPECT_EQ(c->Status(), kCnxOpen);  // the server itself is never timed out
}

// A server other than the web server holds a quarter of the total. When it is full, a newcomer takes the
// place of the peer that has not introduced itself the longest (it sent nothing, or not what its protocol
// waits for); with every peer introduced, the newcomer is let go. Peers past their address's limit are let
// go at once.
TEST_F(HostSockets, AFullServerLetsGoOfAPeerThatHasNotIntroducedItselfRatherThanTheNewcomer) {
  const TAcceptLimits saved = AcceptLimits;
  AcceptLimits.Total = 12;  // a share of 3 for this server
  AcceptLimits.PerClient = 4;
  ASSERT_EQ(AcceptLimits.ServerShare(false), 3u);
  auto* c = Cnx("Greeter", kGreeterProtocol, kCnxKindMultiServer, 0, 0, "");
  c->SetStatus(kCnxOpening);
  ASSERT_TRUE(RunUntil([&] { return Server() != nullptr && Server()->Listening(); }));
  const uint16_t port = ServerPort();
  ASSERT_NE(port, 0);
  struct TClient {
    int Fd = -1;
    bool Closed() const {
      pollfd p{Fd, POLLIN, 0};
      char b[16];
      return poll(&p, 1, 0) > 0 && recv(Fd, b, sizeof b, MSG_DONTWAIT) == 0;
    }
  };
  // From its own address each, so that the per-address limit does not meet them.
  auto connect_from = [&](uint32_t from) {
    TClient client;
    client.Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in to = LoopbackAddress(port);
    EXPECT_EQ(bind(client.Fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(connect(client.Fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    return client;
  };
  auto counted = [&] { return AcceptedConnexions(); };
  // The server has read a peer's introduction before the next newcomer comes.
  auto introduced = [&](int n) { return RunUntil([&] { return TSocketGreeter::Greeted == n; }); };
  TSocketGreeter::Greeted = 0;
  TClient silent = connect_from(0x7F000A01);
  ASSERT_TRUE(RunUntil([&] { return counted() == 1; }));
  TClient greeted = connect_from(0x7F000A02);
  ASSERT_EQ(send(greeted.Fd, "HELLO", 5, 0), 5);
  TClient talker = connect_from(0x7F000A03);  // sends something, but not what the protocol waits for
  ASSERT_EQ(send(talker.Fd, "hi", 2, 0), 2);
  ASSERT_TRUE(RunUntil([&] { return counted() == 3 && Server()->Agents().size() == 3; }));
  ASSERT_TRUE(introduced(1));
  Tick();
  // Full: the newcomer takes the place of the silent peer, then of the one that only talked.
  TClient second = connect_from(0x7F000A04);
  ASSERT_TRUE(RunUntil([&] { return silent.Closed(); }));
  EXPECT_FALSE(greeted.Closed());
  EXPECT_EQ(AcceptedConnexions(), 3u);
  ASSERT_EQ(send(second.Fd, "HELLO", 5, 0), 5);
  ASSERT_TRUE(introduced(2));
  Tick();
  TClient third = connect_from(0x7F000A05);
  ASSERT_TRUE(RunUntil([&] { return talker.Closed(); }));
  ASSERT_EQ(send(third.Fd, "HELLO", 5, 0), 5);
  ASSERT_TRUE(RunUntil([&] { return AcceptedConnexions() == 3u; }));
  ASSERT_TRUE(introduced(3));
  Tick();
  // Every peer introduced: the newcomer goes.
  TClient refused = connect_from(0x7F000A06);
  ASSERT_TRUE(RunUntil([&] { return refused.Closed(); }));
  EXPECT_FALSE(greeted.Closed());
  EXPECT_FALSE(second.Closed());
  EXPECT_FALSE(third.Closed());
  EXPECT_EQ(AcceptedConnexions(), 3u);
  EXPECT_EQ(AcceptedByOthers(), 3u);
  for (TClient* client : {&silent, &greeted, &talker, &second, &third, &refused}) close(client->Fd);
  ASSERT_TRUE(RunUntil([&] { return AcceptedConnexions() == 0; }));
  EXPECT_EQ(AcceptedByOthers(), 0u);
  AcceptLimits = saved;
}

// Past its address's share a newcomer gets the protocol's refusal before the close, other addresses are
// still served, and the log says it once a minute for each address, with the number held back.
TEST_F(HostSockets, ANewcomerPastItsAddressShareIsToldSoAndTheLogSaysItOnceAMinutePerAddress) {
  const TAcceptLimits saved = AcceptLimits;
  AcceptLimits.PerClient = 2;
  auto* c = Cnx("Greeter", kGreeterProtocol, kCnxKindMultiServer, 0, 0, "");
  c->SetStatus(kCnxOpening);
  ASSERT_TRUE(RunUntil([&] { return Server() != nullptr && Server()->Listening(); }));
  const uint16_t port = ServerPort();
  ASSERT_NE(port, 0);
  std::vector<int> fds;
  auto connect_from = [&](uint32_t from) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in to = LoopbackAddress(port);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    fds.push_back(fd);
    return fd;
  };
  // What a refused peer reads before the end (nullopt: still open when the loop has run a while).
  auto answer_of = [&](int fd) -> std::optional<std::string> {
    std::string got;
    bool ended = false;
    RunUntil(
        [&] {
          char b[64];
          const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
          if (n > 0) got.append(b, static_cast<size_t>(n));
          ended = n == 0;
          return ended;
        },
        3000);
    return ended ? std::optional<std::string>(got) : std::nullopt;
  };
  constexpr uint32_t kBusy = 0x7F000B01, kOther = 0x7F000B02;
  testing::internal::CaptureStderr();
  connect_from(kBusy);
  connect_from(kBusy);
  ASSERT_TRUE(RunUntil([&] { return AcceptedConnexionsFrom(kBusy) == 2; }));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(answer_of(connect_from(kBusy)), std::optional<std::string>("BUSY\r\n")) << i;
  connect_from(kOther);
  ASSERT_TRUE(RunUntil([&] { return AcceptedConnexionsFrom(kOther) == 1; }));
  EXPECT_EQ(AcceptedConnexionsFrom(kBusy), 2u);
  // A minute later the next refusal is said again, with those held back.
  SetTestUptime(GetUptime() + 60);
  EXPECT_EQ(answer_of(connect_from(kBusy)), std::optional<std::string>("BUSY\r\n"));
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string said =
      "Greeter: 127.0.11.1 already holds 2 connections (COM.TCPMaxPerClient); a further one was refused";
  size_t count = 0;
  for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << log;
  EXPECT_NE(log.find(said + " (and 2 more since)"), std::string::npos) << log;
  for (int fd : fds) close(fd);
  ASSERT_TRUE(RunUntil([&] { return AcceptedConnexions() == 0; }));
  AcceptLimits = saved;
}

TEST_F(HostSockets, UdpServerAnswersTheSender) {
  auto* c = Cnx("Udp", kLoopProtocol, kCnxKindMonoServer, 0, 0, "", true);
  c->SetStatus(kCnxOpening);
  EXPECT_EQ(c->Status(), kCnxOpen);  // a datagram server runs at once
  const uint16_t port = ServerPort();
  ASSERT_NE(port, 0);
  TPeer client({"socat", "-", "UDP:127.0.0.1:" + std::to_string(port)});
  client.Write("ping\n");
  ASSERT_TRUE(RunUntil([&] { return client.Output() == "ping\n"; }));
}

TEST_F(HostSockets, PeerResettingMidFrameEndsOnlyItsAgent) {
  auto* c = Cnx("Echo", kLoopProtocol, kCnxKindMultiServer, 0, 0, "");
  c->SetStatus(kCnxOpening);
  const uint16_t port = ServerPort();
  ASSERT_NE(port, 0);
  const std::string script =
      "import socket,struct,sys\n"
      "s=socket.create_connection(('127.0.0.1'," +
      std::to_string(port) +
      "))\n"
      "s.sendall(b'half a fra')\n"
      "s.setsockopt(socket.SOL_SOCKET,socket.SO_LINGER,struct.pack('ii',1,0))\n"
      "s.close()\n";
  TPeer rude({"/usr/bin/python3", "-c", script});
  ASSERT_TRUE(RunUntil([&] { return rude.Exited(); }));
  ASSERT_TRUE(RunUntil([&] { return Server() != nullptr && Server()->Agents().empty(); }));
  Tick();
  EXPECT_EQ(c->Status(), kCnxOpen);
  TPeer polite({"socat", "-", "TCP:127.0.0.1:" + std::to_string(port)});
  polite.Write("next\n");
  ASSERT_TRUE(RunUntil([&] { return polite.Output() == "next\n"; }));
}

// An agent reads what its peer sends whole whatever its size next to the size of one read (one read fills
// at most 64 KB: the rest is reported again by the loop), answers it, and sees its peer leave, by an
// orderly close or a reset, at once (no time passes on the clock).
TEST_F(HostSockets, AgentReadsFramesAroundTheReadSizeWholeAndSeesItsPeerLeaveAtOnce) {
  struct Case {
    size_t Bytes;
    bool Reset;
    const char* Trace;
  };
  const Case cases[] = {{1, false, "FD_CLOSE (Ok)"},
                        {65535, true, "FD_CLOSE (Connexion Reset)"},
                        {65536, false, "FD_CLOSE (Ok)"},
                        {65537, true, "FD_CLOSE (Connexion Reset)"},
                        {3 * 65536 + 17, false, "FD_CLOSE (Ok)"}};
  auto* c = Cnx("Echo", kLoopProtocol, kCnxKindMultiServer, 0, 0, "");
  c->SetStatus(kCnxOpening);
  const uint16_t port = ServerPort();
  Monitor(true);
  const int32_t uptime = GetUptime();
  for (const Case& k : cases) {
    const std::string n = std::to_string(k.Bytes);
    // The peer sends everything at once while a thread of its own reads the echo back, then checks it.
    const std::string script =
        "import socket,struct,threading\n"
        "s=socket.create_connection(('127.0.0.1'," +
        std::to_string(port) + "))\n" + "data=bytes((i*7+i//251)%256 for i in range(" + n + "))\n" +
        "got=bytearray()\n"
        "def read():\n"
        "  while len(got)<len(data):\n"
        "    b=s.recv(1<<20)\n"
        "    if not b: break\n"
        "    got.extend(b)\n"
        "t=threading.Thread(target=read)\n"
        "t.start()\n"
        "s.sendall(data)\n"
        "t.join()\n"
        "print('echoed', len(got), bytes(got)==data, flush=True)\n" +
        (k.Reset ? "s.setsockopt(socket.SOL_SOCKET,socket.SO_LINGER,struct.pack('ii',1,0))\n" : "") +
        "s.close()\n";
    TPeer peer({"/usr/bin/python3", "-c", script});
    ASSERT_TRUE(RunUntil([&] { return peer.Exited(); }, 20000)) << n;
    EXPECT_EQ(peer.Output(), "echoed " + n + " True\n") << n;
    ASSERT_TRUE(RunUntil([&] { return Server() != nullptr && Server()->Agents().empty(); })) << n;
    const std::string text = Export();
    const size_t last_close = text.rfind("FD_CLOSE (");
    ASSERT_NE(last_close, std::string::npos) << n;
    EXPECT_EQ(text.substr(last_close, std::string(k.Trace).size()), k.Trace) << n;
  }
  EXPECT_EQ(GetUptime(), uptime);
  EXPECT_EQ(c->Status(), kCnxOpen);
}

TEST_F(HostSockets, PeerThatNeverReadsGetsABoundedBacklogAndWait) {
  // The peer binds a port of its own choosing and says which once it listens.
  const std::string script =
      "import socket,time\n"
      "l=socket.socket()\n"
      "l.setsockopt(socket.SOL_SOCKET,socket.SO_RCVBUF,4096)\n"
      "l.bind(('127.0.0.1',0))\n"
      "l.listen(1)\n"
      "print(l.getsockname()[1],flush=True)\n"
      "c,a=l.accept()\n"
      "time.sleep(30)\n";
  TPeer mute({"/usr/bin/python3", "-c", script});
  ASSERT_TRUE(RunUntil([&] { return mute.Output().find('\n') != std::string::npos; }, 30000));
  const uint16_t port = static_cast<uint16_t>(std::stoi(mute.Output()));
  auto* c = Cnx("Mute", kProbeProtocol, kCnxKindCustomer, 0, port);
  c->SetStatus(kCnxOpening);
  ASSERT_TRUE(RunUntil([&] { return c->Status() == kCnxOpen; }));
  const std::string frame(8192, 'x');
  int accepted = 0;
  uint8_t last = kResultOk;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000 && last == kResultOk; ++i) {
    TBuffer b(8192, 0);
    b.AppendStr(frame);
    last = c->AttachedSocket()->GetMessagerie()->Send(b);
    if (last == kResultOk) ++accepted;
    lan_->Loop.RunOnce(0);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));  // nothing blocked
  EXPECT_EQ(last, kResultWait);
  auto* cv = static_cast<TCvTCPWin*>(net_->FirstCv());
  EXPECT_GE(cv->TxPending(), TCvIP::kTxLimit);
  EXPECT_LT(cv->TxPending(), TCvIP::kTxLimit + frame.size());
  EXPECT_LT(accepted, 2000);
  EXPECT_EQ(c->Status(), kCnxOpen);
}

TEST_F(HostSockets, BadSettingsGiveAClearStatusAndNothingOpens) {
  struct Case {
    const char* What;
    uint8_t Kind;
    int32_t Host;
    int32_t Dest;
    std::string Ip;
    uint8_t Error;
  };
  const Case cases[] = {
      {"destination port above 65535", kCnxKindCustomer, 0, 70000, "127.0.0.1", kResultErrorParam},
      {"host port above 65535", kCnxKindMultiServer, 65536, 0, "", kResultErrorParam},
      {"negative port", kCnxKindCustomer, 0, -1, "127.0.0.1", kResultErrorParam},
      {"three fields", kCnxKindCustomer, 0, 80, "127.0.1", kResultErrorParam},
      {"five fields", kCnxKindCustomer, 0, 80, "1.2.3.4.5", kResultErrorParam},
      {"port in the address", kCnxKindCustomer, 0, 80, "127.0.0.1:80", kResultErrorParam},
      {"no address", kCnxKindCustomer, 0, 80, "", kResultErrorParam},
      {"no port", kCnxKindCustomer, 0, 0, "127.0.0.1", kResultErrorParam},
      {"unknown host name", kCnxKindCustomer, 0, 80, "no-such-host.invalid", kResultDnsError},
      {"protocol that is not built", kCnxKindMultiServer, 0, 0, "", kResultErrorParam},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.What);
    uint8_t protocol = std::string(k.What) == "protocol that is not built" ? 32 : kProbeProtocol;
    if (k.Kind == kCnxKindMultiServer && protocol != 32) protocol = kLoopProtocol;
    auto* c = Cnx("Bad", protocol, k.Kind, k.Host, k.Dest, k.Ip);
    c->SetStatus(kCnxOpening);
    lan_->Loop.RunOnce(0);
    EXPECT_EQ(c->Status(), kCnxClosed);
    EXPECT_EQ(c->Error(), k.Error);
    c->SetValue(Bool(false));
    Tick();
    Tick();
    EXPECT_EQ(net_->FirstCv(), nullptr);
  }
}

TEST_F(HostSockets, ServerWhosePortIsTakenReportsItAndRetries) {
  // The port is taken by a socket of this test, on every address, at a port the kernel chose.
  int blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(getsockname(blocker, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const uint16_t port = ntohs(sa.sin_port);
  ASSERT_EQ(listen(blocker, 1), 0);
  auto* c = Cnx("Web", kLoopProtocol, kCnxKindMultiServer, port, 0, "");
  c->ChildById(5)->SetValue(Bool(true));
  c->ChildById(6)->SetValue(Long(4));
  c->SetStatus(kCnxOpening);
  EXPECT_EQ(c->Status(), kCnxClosed);
  EXPECT_EQ(c->Error(), kResultErrorMedia);
  Tick();
  Tick();  // enabling cleared the next attempt: one more attempt came at once and scheduled the next one
  EXPECT_EQ(net_->FirstCv(), nullptr);  // failed circuits do not stay
  EXPECT_EQ(c->GetRetryRemaining(), 4);
  Advance(4);  // retried: still taken
  EXPECT_EQ(c->Error(), kResultErrorMedia);
  close(blocker);
  Advance(4);
  EXPECT_EQ(c->Status(), kCnxOpening);
  EXPECT_EQ(c->Error(), kResultWait);
  EXPECT_TRUE(Listening(port));
}

TEST_F(HostSockets, StoppingTheNetworkClosesEverySocket) {
  auto* c = Cnx("Echo", kLoopProtocol, kCnxKindMultiServer, 0, 0, "");
  c->SetStatus(kCnxOpening);
  const uint16_t port = ServerPort();
  ASSERT_NE(port, 0);
  TPeer client({"socat", "-", "TCP:127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(RunUntil([&] { return Server()->Agents().size() == 1; }));
  net_->SetValue(Bool(false));
  Tick();
  EXPECT_EQ(net_->FirstCv(), nullptr);
  EXPECT_FALSE(net_->HasEventSet());
  EXPECT_EQ(c->Status(), kCnxClosed);
  EXPECT_EQ(c->Error(), kResultDisabled);
  ASSERT_TRUE(RunUntil([&] { return client.Exited(); }));
  EXPECT_FALSE(Listening(port));
}

// The sockets are watched where the readiness is waited for: on the registered main loop, or without one
// by the network's own set, which its ticks drain. They move, the listening one with its peers, when the
// registered loop changes.
TEST_F(HostSockets, ServerAndPeersFollowTheMainLoopThatIsRegistered) {
  struct TIdle : TLoopClient {
    void LoopTick() override {}
    void LoopSignal(int) override {}
    void LoopFault(const char*) override {}
  } idle;
  TEventLoop other;  // its ticks do not run the network: only readiness watched on it serves
  ASSERT_TRUE(other.Open(&idle));
  // Whatever happens, the fixture's loop is the registered one again before the other one goes.
  struct TRestore {
    TEventLoop* Loop;
    ~TRestore() { SetHostSocketLoop(Loop); }
  } restore{&lan_->Loop};
  auto* c = Cnx("Echo", kLoopProtocol, kCnxKindMultiServer, 0, 0, "");
  c->SetStatus(kCnxOpening);
  const uint16_t port = ServerPort();
  ASSERT_NE(port, 0);
  struct TPhase {
    const char* Name;
    TEventLoop* Registered;
    std::function<void()> Turn;  // one round of waiting for readiness
  };
  const TPhase phases[] = {
      {"on the main loop", &lan_->Loop, [&] { lan_->Loop.RunOnce(5); }},
      {"without a main loop: the ticks drain the network's own set", nullptr,
       [&] {
         Tick();
         other.RunOnce(1);
       }},
      {"on another loop, without ticks", &other, [&] { other.RunOnce(5); }},
      {"back on the main loop", &lan_->Loop, [&] { lan_->Loop.RunOnce(5); }},
  };
  auto wait = [](const std::function<void()>& turn, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) turn();
    return done();
  };
  std::vector<std::unique_ptr<TPeer>> clients;
  int n = 0;
  for (const TPhase& phase : phases) {
    SCOPED_TRACE(phase.Name);
    SetHostSocketLoop(phase.Registered);
    Tick();  // the network's pass moves its sockets
    // A newcomer is accepted where the listening socket is watched now, and every peer is answered.
    clients.push_back(std::make_unique<TPeer>(
        std::vector<std::string>{"socat", "-", "TCP:127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(wait(phase.Turn, [&] { return Server()->Agents().size() == clients.size(); }));
    for (auto& client : clients) {
      const std::string line = "line " + std::to_string(++n) + "\n";
      client->Write(line);
      ASSERT_TRUE(wait(phase.Turn, [&] { return client->Output().find(line) != std::string::npos; }))
          << client->Output();
    }
  }
  EXPECT_EQ(c->Status(), kCnxOpen);
}

TEST(SocketTexts, ErrorTextsAndConnectReasons) {
  EXPECT_EQ(SocketErrorText(0), "Ok");
  EXPECT_EQ(SocketErrorText(10061), "Connexion Refused");
  EXPECT_EQ(SocketErrorText(11004), "No Data");
  EXPECT_EQ(SocketErrorText(12345), "Socket (12345)");
  struct Row {
    int HostErrno;
    int Code;
    uint8_t Reason;
  };
  const Row rows[] = {{ECONNREFUSED, 10061, kResultRefused}, {ETIMEDOUT, 10060, kResultTimeOut},
                      {EADDRINUSE, 10048, kResultBusy},      {EADDRNOTAVAIL, 10049, kResultErrorParam},
                      {ENOBUFS, 10055, kResultFull},         {ENETUNREACH, 10051, kResultErrorMedia}};
  for (const Row& r : rows) {
    EXPECT_EQ(SocketErrorCode(r.HostErrno), r.Code);
    EXPECT_EQ(ConnectErrorReason(r.Code), r.Reason);
  }
}

}  // namespace
