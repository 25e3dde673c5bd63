// The Modbus protocol on real loopback sockets and pseudo-terminals, against third-party peers: Debian's
// mbpoll polling the slave (registers, floats in both word orders, coils, writes) with tshark decoding every
// frame, raw frames that must be refused, and the master polling a pymodbus server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fieldbus/modbus/points.h"
#include "fieldbus/modbus/session.h"
#include "fieldbus/modbus/site.h"
#include "host/event_loop.h"
#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/monitor.h"
#include "net/core/network.h"
#include "net/core/protocols.h"
#include "net/host/com_network.h"
#include "net/host/host_sockets.h"
#include "nodes/aliases.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/hard.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/tcp_client.h"
#include "testing/text.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace fs = std::filesystem;

namespace {

class ModbusLive : public ::testing::Test, public TLoopClient {
 protected:
  void SetUp() override {
    SetLanguage(1);
    TraceEnabled = true;
    MakeTraceRing.Install(&MakeNetMonitor);
    SetNetMonitor(true);
    ASSERT_TRUE(loop_.Open(this));
    SetHostSocketLoop(&loop_);
    net_ = static_cast<TNodNetIPWindows*>(rig_.Add(ClassTNodNetIPWindows, "LAN", &rig_.Root()));
    net_->SetChildValue(kNetMonitor, Bool(true));
    net_->SetValue(Bool(true));
  }
  void TearDown() override {
    if (com_ != nullptr) com_->Destroy();
    if (hard_ != nullptr) hard_->Destroy();
    SetNetMonitor(false);
    SetLanguage(0);
    net_->Destroy();
    SetHostSocketLoop(nullptr);
    loop_.Close();
  }
  void LoopTick() override {
    rig_.RunMs(10);
    net_->RunStage(kNodStageRun);
    for (TNod* c = net_->FirstChild(); c != nullptr; c = c->NextSibling())
      if (dynamic_cast<TNodConnexion*>(c) != nullptr) c->RunStage(kNodStageRun);
    if (com_ != nullptr) {
      com_->RunStage(kNodStageRun);
      if (TNod* c = com_->ChildById(kNetComCnx)) c->RunStage(kNodStageRun);
    }
  }
  // A serial network on the near end of a pty pair whose connection speaks the protocol in the framing.
  TNodConnexion* Serial(TPtyPair& pair, uint8_t protocol, const char* logon) {
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    hard_->Settings["SERIAL.COM1"] = pair.Near();
    com_ = static_cast<TNodNetCom*>(rig_.Add(ClassTNodNetCom, "COM", &rig_.Root()));
    com_->SetChildValue(kNetMonitor, Bool(true));
    com_->SetChildValue(kNetComPortSettings, Str("COM1|19200|N|8|1"));
    com_->SetValue(Bool(true));
    com_->RunStage(kNodStageRun);
    auto* c = static_cast<TNodConnexion*>(com_->ChildById(kNetComCnx));
    c->SetChildValue(kCnxProtocol, Long(protocol));
    c->SetChildValue(kCnxLogOn, Str(logon));
    c->SetChildValue(kCnxWaitDelay, Long(1));
    c->SetValue(Bool(true));
    c->SetStatus(kCnxOpening);
    return c;
  }
  std::string Ring(TNodNet* net) {
    TZODValue v;
    net->GetChildValue(kNetMonitorExport, v);
    TBuffer* b = ValueAsBuffer(v);
    return b != nullptr ? std::string(b->View()) : std::string();
  }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override { ADD_FAILURE() << message; }

  bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.RunOnce(2);
    }
    return true;
  }
  // Turns the loop without waiting, 10 ms of the manual clock a turn.
  bool RunFast(const std::function<bool()>& done, int turns) {
    for (int i = 0; i < turns && !done(); ++i) {
      loop_.RunOnce(0);
      LoopTick();
    }
    return done();
  }
  // A slave (or master) connection on the port (a slave given 0: one the kernel chooses) and a site with the
  // address, linked to it.
  TNodConnexionTCP* Connection(uint8_t protocol, uint16_t port, uint8_t kind) {
    auto* cnx = CreateTcpConnexion(net_, protocol, "MB", true, kind == kCnxKindCustomer ? port : 0,
                                   kind == kCnxKindCustomer ? 0 : port, kind);
    if (kind == kCnxKindCustomer) {
      if (TNod* dest = cnx->ChildById(kCnxDestIP)) SetAsText(*dest, "127.0.0.1");
      cnx->SetChildValue(kCnxWaitDelay, Long(1));
    } else {
      SetServerListenAddress(net_, protocol, "127.0.0.1");
    }
    cnx->SetValue(Bool(true));
    return cnx;
  }
  TNodRessIESiteModBus* Site(TNod* cnx, int address) {
    auto* site = static_cast<TNodRessIESiteModBus*>(rig_.Add(ClassTNodRessIESiteModBus, "PLC"));
    site->SetChildValue(kMBSiteAddress, Long(address));
    static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
    return site;
  }
  TNodRessIEModBusAddRange* Range(TNod* site, const char* name, int kind, const char* address, int count,
                                  int format = 0) {
    auto* r = static_cast<TNodRessIEModBusAddRange*>(rig_.Add(ClassTNodRessIEModBusAddRange, name, site));
    r->SetChildValue(kMBRangeAddress, Str(address));
    r->SetChildValue(kMBRangeFormat, Long(format));
    r->SetChildValue(kMBRangeKind, Long(kind));
    r->SetChildValue(kMBRangeCount, Long(count));
    return r;
  }
  static void SetExport(TNodRessImportExport_& v, double value) {
    v.SetChildValue(kIEKind, Long(kIEExportOnly));
    v.SetChildValue(kIEAnaDecimal, Long(3));
    SetAsDouble(*v.ChildById(kIEInLink), value);
  }
  // The port of the network's listening circuit once it listens (a server connection given port 0 binds one
  // the kernel chooses, which no other program can take before it); 0 when none listens within `ms`.
  uint16_t BoundPort(int ms = 5000) {
    uint16_t port = 0;
    RunUntil([&] { return (port = ListeningPort()) != 0; }, ms);
    return port;
  }
  // The port of the network's listener; 0 while none listens.
  uint16_t ListeningPort() {
    for (TCv* cv = net_->FirstCv(); cv != nullptr; cv = static_cast<TCv*>(cv->Next()))
      if (auto* s = dynamic_cast<TCvTCPWin*>(cv); s != nullptr && s->Listening())
        return s->GetEndpoints().Port;
    return 0;
  }
  TCaptured Run(const std::vector<std::string>& args, double seconds = 20) {
    return RunCaptured(
        args, [&] { loop_.RunOnce(2); }, seconds);
  }

  TResourceRig rig_;
  TEventLoop loop_;
  TNodNetIPWindows* net_ = nullptr;
  TMemHard* hard_ = nullptr;
  TNodNetCom* com_ = nullptr;
};

std::string Frame(std::string_view hex, modbus::TFraming framing, uint16_t transaction = 1) {
  modbus::TAdu adu;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits.push_back(c);
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    adu.Bytes[adu.Size++] =
        static_cast<uint8_t>(HexDigitValue(digits[i]) << 4 | HexDigitValue(digits[i + 1]));
  adu.Transaction = transaction;
  std::string out;
  modbus::WrapFrame(framing, adu, out);
  return out;
}

}  // namespace

// A connection switched off says so on its page and on its site's state; the page switches AutoStart on
// for a connection that is on, so that it opens again after a restart (one that is off keeps it off).
// The page switches AutoStart on for a post that switches the connection on without an AutoStart of its own;
// reading the page of a connection that is on keeps AutoStart as it is stored.
TEST_F(ModbusLive, TheConnectionPageSwitchesAutoStartOnForAPostThatSwitchesTheConnectionOn) {
  rig_.Root().SetReadLevel(0);
  webtest::TWebClient client(&rig_.Root());
  auto* cnx = Connection(kProtocolModbusTcpSlave, FreePort(), kCnxKindMultiServer);
  auto* site = Site(cnx, 1);
  cnx->SetAutoStart(false);
  cnx->SetValue(Bool(false));
  const std::string page = client.Get(GetUrlPath(cnx), 4).Body;
  EXPECT_NE(page.find("Switched&nbsp;off:"), std::string::npos) << page;
  EXPECT_FALSE(cnx->AutoStart());
  EXPECT_NE(site->GetStateText().find("(connection switched off: " + cnx->GetLabel() + ")"),
            std::string::npos)
      << site->GetStateText();
  cnx->SetValue(Bool(true));
  EXPECT_EQ(client.Get(GetUrlPath(cnx), 4).Body.find("Switched&nbsp;off:"), std::string::npos);
  EXPECT_FALSE(cnx->AutoStart());
  cnx->SetValue(Bool(false));
  client.Post(GetUrlPath(cnx), cnx->GetPath() + "=1", 4);
  EXPECT_TRUE(cnx->Value());
  EXPECT_TRUE(cnx->AutoStart());
  EXPECT_EQ(site->GetStateText().find("switched off"), std::string::npos) << site->GetStateText();
}

TEST_F(ModbusLive, MbpollPollsTheTcpSlaveAndTsharkDecodesEveryFrame) {
  TNod* cnx = Connection(kProtocolModbusTcpSlave, 0, kCnxKindMultiServer);
  auto* site = Site(cnx, 1);
  auto* words = Range(site, "W", 2, "0000", 4);
  auto* big = Range(site, "FB", 4, "0100", 2, 0);     // most significant word first
  auto* little = Range(site, "FL", 4, "0200", 2, 2);  // least significant word first
  auto* coils = Range(site, "C", 0, "0000", 10);
  auto* inputs = Range(site, "IN", 2, "0300", 3);  // written by the master
  for (int i = 1; i <= 4; ++i) SetExport(*words->Variable(i), i * 100 - 1);
  SetExport(*big->Variable(1), 1.234);
  SetExport(*big->Variable(2), -2.5);
  SetExport(*little->Variable(1), 1.234);
  SetExport(*little->Variable(2), -2.5);
  for (int i = 1; i <= 10; ++i) SetExport(*coils->Variable(i), i % 3 == 1);
  rig_.RunSeconds(4);
  const uint16_t port = BoundPort();
  ASSERT_NE(port, 0);

  const fs::path capture = fs::temp_directory_path() / ("orvo-mb-" + std::to_string(getpid()) + ".pcap");
  TProcess tshark;
  // The capture runs with the signals unblocked that this process's loop keeps blocked, so that it ends
  // (flushing its file) when told.
  bool capturing = tshark.Start(
      {"/usr/bin/python3", "-c",
       "import os, signal, sys; signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT, signal.SIGTERM}); "
       "os.execv('/usr/bin/dumpcap', sys.argv[1:])",
       "dumpcap", "-q", "-i", "lo", "-f", "tcp port " + std::to_string(port), "-w", capture.string()});
  if (capturing) capturing = tshark.WaitFor("Capturing on", 10);
  // The capture announces itself a moment before its filter is in place.
  RunUntil([] { return false; }, 500);

  const std::string p = std::to_string(port);
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Shows;
    std::vector<std::string> Values;  // written after the address
  };
  const Case cases[] = {
      {{"-t", "4", "-r", "1", "-c", "4"}, {"[1]: \t99", "[2]: \t199", "[4]: \t399"}, {}},
      {{"-t", "4:float", "-B", "-r", "257", "-c", "2"}, {"[257]: \t1.234", "[259]: \t-2.5"}, {}},
      {{"-t", "4:float", "-r", "513", "-c", "2"}, {"[513]: \t1.234", "[515]: \t-2.5"}, {}},
      {{"-t", "0", "-r", "1", "-c", "10"}, {"[1]: \t1", "[2]: \t0", "[4]: \t1", "[10]: \t1"}, {}},
      {{"-t", "4", "-r", "769"}, {"Written 3 references."}, {"7", "42", "65"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"/usr/bin/mbpoll", "-m", "tcp", "-a", "1", "-p", p, "-1", "-q"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    args.push_back("127.0.0.1");
    args.insert(args.end(), c.Values.begin(), c.Values.end());
    const TCaptured run = Run(args);
    EXPECT_EQ(run.Status, 0) << c.Args[1] << run.Out << run.Err;
    for (const std::string& shows : c.Shows)
      EXPECT_NE(run.Out.find(shows), std::string::npos) << shows << "\n" << run.Out;
  }
  EXPECT_DOUBLE_EQ(static_cast<TNodRessIEAnalog_*>(inputs->Variable(1))->Import(), 7);
  EXPECT_DOUBLE_EQ(static_cast<TNodRessIEAnalog_*>(inputs->Variable(3))->Import(), 65);
  // A request outside every range answers exception 02.
  const TCaptured outside = Run(
      {"/usr/bin/mbpoll", "-m", "tcp", "-a", "1", "-p", p, "-1", "-q", "-t", "4", "-r", "2000", "127.0.0.1"});
  EXPECT_NE(outside.Err.find("Illegal data address"), std::string::npos) << outside.Out << outside.Err;

  if (capturing) {
    RunUntil([] { return false; }, 300);
    tshark.Signal(SIGINT);
    tshark.Wait(10);
    const TCaptured decoded =
        RunCaptured({"/usr/bin/tshark", "-r", capture.string(), "-o", "mbtcp.tcp.port:" + p, "-Y", "mbtcp",
                     "-T", "fields", "-e", "frame.number", "-e", "_ws.malformed", "-e", "_ws.expert"},
                    nullptr, 120);  // tshark starts slowly on a loaded machine
    fs::remove(capture);
    EXPECT_EQ(decoded.Status, 0) << decoded.Err;
    int frames = 0;
    for (size_t at = 0; (at = decoded.Out.find('\n', at)) != std::string::npos; ++at) ++frames;
    EXPECT_GE(frames, 6) << decoded.Out;  // requests and answers (a loaded machine may start late)
    EXPECT_EQ(decoded.Out.find("alformed"), std::string::npos) << decoded.Out;
  }
}

TEST_F(ModbusLive, RawFramesOverTcpAreReassembledOrRefused) {
  TNod* cnx = Connection(kProtocolModbusTcpSlave, 0, kCnxKindMultiServer);
  auto* site = Site(cnx, 1);
  auto* words = Range(site, "W", 2, "0000", 2);
  SetExport(*words->Variable(1), 4660);
  rig_.RunSeconds(4);
  const uint16_t port = BoundPort();
  ASSERT_NE(port, 0);
  const int fd = ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  fcntl(fd, F_SETFL, O_NONBLOCK);
  auto exchange = [&](const std::string& bytes, size_t want, int ms = 1000) {
    if (!bytes.empty()) {
      EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    std::string got;
    RunUntil(
        [&] {
          char buf[4096];
          ssize_t n;
          while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
          return want > 0 && got.size() >= want;
        },
        ms);
    return modbus::HexTrace({reinterpret_cast<const uint8_t*>(got.data()), got.size()});
  };
  const std::string read = Frame("0103000000 01", modbus::kFramingTcp, 5);
  const std::string answer = "00|05|00|00|00|05|01|03|02|12|34";
  // Split in three reads: answered once whole.
  EXPECT_EQ(exchange(read.substr(0, 3), 0, 50), "");
  EXPECT_EQ(exchange(read.substr(3, 5), 0, 50), "");
  EXPECT_EQ(exchange(read.substr(8), 11), answer);
  // Two requests in one read: two answers.
  EXPECT_EQ(exchange(read + read, 22), answer + "|" + answer);
  // Protocol 1, an unknown unit: silence; the next request is answered again.
  std::string protocol1 = read;
  protocol1[3] = 1;
  EXPECT_EQ(exchange(protocol1, 0, 200), "");
  EXPECT_EQ(exchange(Frame("0903000000 01", modbus::kFramingTcp, 6), 0, 200), "");
  EXPECT_EQ(exchange(read, 11), answer);
  // A function it does not serve answers exception 01; quantity 0 exception 03.
  EXPECT_EQ(exchange(Frame("012B0E0100", modbus::kFramingTcp, 7), 9), "00|07|00|00|00|03|01|AB|01");
  EXPECT_EQ(exchange(Frame("0103000000 00", modbus::kFramingTcp, 8), 9), "00|08|00|00|00|03|01|83|03");
  // 10 MB of noise: no crash, no stall; a new client is served at once.
  std::string noise(1 << 16, '\0');
  uint32_t x = 7;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  size_t sent = 0;
  RunUntil(
      [&] {
        while (sent < (10u << 20)) {
          const ssize_t n = send(fd, noise.data(), noise.size(), MSG_NOSIGNAL);
          if (n <= 0) return errno != EAGAIN;
          sent += static_cast<size_t>(n);
        }
        return true;
      },
      20000);
  EXPECT_GE(sent, 10u << 20);
  close(fd);
  const int again = ConnectLoopback(port);
  ASSERT_GE(again, 0);
  fcntl(again, F_SETFL, O_NONBLOCK);
  send(again, read.data(), read.size(), MSG_NOSIGNAL);
  std::string got;
  EXPECT_TRUE(RunUntil([&] {
    char buf[64];
    ssize_t n;
    while ((n = recv(again, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    return got.size() >= 11;
  }));
  close(again);
  EXPECT_NE(Ring(net_).find("#Protocol# "), std::string::npos);
  EXPECT_NE(Ring(net_).find("Not for me! "), std::string::npos);
}

// A client of our own (tests/fieldbus/modbus/raw_requests.py) sends, on one connection, requests whose PDU is
// shorter or longer than its function's layout (20 included, which is read as start and quantity; its file
// record form is one of the malformed ones): each is answered with exception 03 and nothing of it is served
// or written, and the well-formed requests between them are answered as usual.
TEST_F(ModbusLive, RequestsOfTheWrongLengthAnswerIllegalDataValue) {
  TNod* cnx = Connection(kProtocolModbusTcpSlave, 0, kCnxKindMultiServer);
  auto* site = Site(cnx, 1);
  auto* words = Range(site, "W", 2, "0000", 2);
  auto* reals = Range(site, "R", 11, "0010", 1);
  SetExport(*words->Variable(1), 4660);
  SetExport(*reals->Variable(1), 1.5);
  rig_.RunSeconds(4);
  const uint16_t port = BoundPort();
  ASSERT_NE(port, 0);
  const struct {
    const char* Request;
    const char* Answer;
  } cases[] = {
      {"01140706000400010002", "019403"},  // read file record: byte count and a sub-request
      {"0114000000", "019403"},            // start and a quantity cut short
      {"011400100001", "0114043FC00000"},  // start and quantity: the real of the range
      {"0103000000", "018303"},           {"01030000000100", "018303"},
      {"010300000001", "0103021234"},     {"011100000001FF", "019103"},
      {"0106000000", "018603"},           {"010600010007", "010600010007"},
      {"010600010008FF", "018603"},  // one byte too many: the register keeps its value
      {"010F0000000A0203", "018F03"},     {"011000000001020007FF", "019003"},
      {"010300000001", "0103021234"},
  };
  std::vector<std::string> args{"/usr/bin/python3",
                                std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/modbus/raw_requests.py",
                                std::to_string(port)};
  for (const auto& c : cases) args.emplace_back(c.Request);
  const TCaptured run = Run(args, 60);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  for (const auto& c : cases)
    EXPECT_NE(run.Out.find(std::string(c.Request) + " -> " + c.Answer + "\n"), std::string::npos)
        << c.Request << " -> " << c.Answer << "\n"
        << run.Out << Ring(net_);
  EXPECT_DOUBLE_EQ(static_cast<TNodRessIEAnalog_*>(words->Variable(2))->Import(), 7);
}

TEST_F(ModbusLive, MbpollPollsTheRtuSlaveOverAPtyPair) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TNodConnexion* cnx = Serial(pair, kProtocolModbusSlave, "rtu");
  auto* site = Site(cnx, 1);
  auto* words = Range(site, "W", 2, "0000", 3);
  auto* coils = Range(site, "C", 0, "0000", 4);
  for (int i = 1; i <= 3; ++i) SetExport(*words->Variable(i), i * 11);
  rig_.RunSeconds(4);
  ASSERT_TRUE(RunUntil([&] { return cnx->Status() == kCnxOpen; })) << int(cnx->Error()) << Ring(com_);
  auto mbpoll = [&](std::vector<std::string> more) {
    std::vector<std::string> args{"/usr/bin/mbpoll", "-m", "rtu",  "-a", "1", "-b",
                                  "19200",           "-P", "none", "-1", "-q"};
    args.insert(args.end(), more.begin(), more.end() - 1);
    args.push_back(pair.Far());
    args.push_back(more.back());
    return Run(args);
  };
  const TCaptured read = Run({"/usr/bin/mbpoll", "-m", "rtu", "-a", "1", "-b", "19200", "-P", "none", "-1",
                              "-q", "-t", "4", "-r", "1", "-c", "3", pair.Far()});
  EXPECT_EQ(read.Status, 0) << read.Err;
  EXPECT_NE(read.Out.find("[3]: \t33"), std::string::npos) << read.Out;
  const TCaptured write = mbpoll({"-t", "0", "-r", "2", "1"});
  EXPECT_EQ(write.Status, 0) << write.Err;
  EXPECT_TRUE(static_cast<TNodRessIEDigital*>(coils->Variable(2))->Import());
  // The report of the slave's identity (function 17 without data) is not served: exception 01 as over TCP.
  const TCaptured report =
      Run({"/usr/bin/mbpoll", "-m", "rtu", "-a", "1", "-b", "19200", "-P", "none", "-1", "-u", pair.Far()});
  EXPECT_NE((report.Out + report.Err).find("Illegal function"), std::string::npos)
      << report.Out << report.Err;
  // A frame that fails its check: silence and "#CRC# "; a write to unit 0 is done and not answered.
  ASSERT_TRUE(pair.OpenFar());
  std::string bad = Frame("01030000000 1", modbus::kFramingRtu);
  bad.back() ^= 1;
  pair.WriteFar(bad);
  std::string heard;
  RunUntil(
      [&] {
        heard += pair.ReadFar(1, 0);
        return false;
      },
      300);
  EXPECT_EQ(heard, "");
  EXPECT_NE(Ring(com_).find("#CRC# "), std::string::npos) << Ring(com_);
  const std::string broadcast = Frame("00050003FF00", modbus::kFramingRtu);
  pair.WriteFar(broadcast.substr(0, 3));  // in two pieces: the first waits for the rest
  RunUntil([&] { return false; }, 50);
  pair.WriteFar(broadcast.substr(3));
  RunUntil(
      [&] {
        heard += pair.ReadFar(1, 0);
        return false;
      },
      300);
  EXPECT_EQ(heard, "");
  EXPECT_TRUE(static_cast<TNodRessIEDigital*>(coils->Variable(4))->Import()) << Ring(com_);
  // A function the slave does not serve gets exception 01, as over TCP; so does one that comes in two pieces.
  auto answer = [&](const std::string& frame, size_t split) {
    heard.clear();
    pair.WriteFar(frame.substr(0, split));
    RunUntil([&] { return false; }, 30);
    pair.WriteFar(frame.substr(split));
    RunUntil(
        [&] {
          heard += pair.ReadFar(1, 0);
          return heard.size() >= 5;
        },
        2000);
    return modbus::HexTrace({reinterpret_cast<const uint8_t*>(heard.data()), heard.size()});
  };
  const std::string unserved = Frame("012B0E0100", modbus::kFramingRtu);
  const std::string exception =
      modbus::HexTrace({reinterpret_cast<const uint8_t*>(Frame("01AB01", modbus::kFramingRtu).data()), 5});
  EXPECT_EQ(answer(unserved, unserved.size()), exception);
  EXPECT_EQ(answer(unserved, 3), exception);
  // Bytes that never became a frame are forgotten after a silence: the next request is answered.
  pair.WriteFar(std::string("\x01\x2B\x0E", 3));
  RunUntil([&] { return false; }, 400);
  const std::string read3 = Frame("0103000000 01", modbus::kFramingRtu);
  EXPECT_EQ(answer(read3, read3.size()).substr(0, 14), "01|03|02|00|0B") << Ring(com_);
}

namespace {

const std::string PeerScript =
    std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/modbus/pymodbus_server.py";

double ImportOf(TNodRessImportExport_* v) {
  if (auto* d = dynamic_cast<TNodRessIEDigital*>(v)) return d->Import() ? 1 : 0;
  return static_cast<TNodRessIEAnalog_*>(v)->Import();
}

}  // namespace

TEST_F(ModbusLive, MasterPollsAPymodbusServerOverTcp) {
  TProcess server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", PeerScript, "tcp", "0"}));
  const uint16_t port = server.WaitListeningPort();
  ASSERT_NE(port, 0) << server.Output();
  auto* cnx = Connection(kProtocolModbusTcpMaster, port, kCnxKindCustomer);
  cnx->SetAutoStart(true);
  auto* site = Site(cnx, 1);
  auto* words = Range(site, "W", 2, "0000", 10);
  TNodRessIEModBusAddRange* floats[4];
  for (int f = 0; f < 4; ++f)
    floats[f] = Range(site, ("F" + std::to_string(f)).c_str(), 4, IntToHex(0x100 + 2 * f, 4).c_str(), 1, f);
  auto* longs = Range(site, "L", 6, "0110", 1);
  // The input kinds (function 4) in every byte order: floats (kind 5) and longs (kind 7).
  TNodRessIEModBusAddRange* input_floats[4];
  TNodRessIEModBusAddRange* input_longs[4];
  for (int f = 0; f < 4; ++f) {
    input_floats[f] =
        Range(site, ("IF" + std::to_string(f)).c_str(), 5, IntToHex(0x100 + 2 * f, 4).c_str(), 1, f);
    input_longs[f] =
        Range(site, ("IL" + std::to_string(f)).c_str(), 7, IntToHex(0x110 + 2 * f, 4).c_str(), 1, f);
  }
  auto* outside = Range(site, "E", 2, "1000", 1);
  auto* out = Range(site, "O", 2, "0020", 1);
  auto* coil = Range(site, "C", 0, "0005", 1);
  auto* big = Range(site, "OF", 4, "0030", 1, 0);
  SetExport(*out->Variable(1), 300);
  SetExport(*coil->Variable(1), 1);
  SetExport(*big->Variable(1), -2.5);
  rig_.RunSeconds(4);
  const bool read = RunUntil(
      [&] {
        return ImportOf(words->Variable(10)) == 19 && ImportOf(longs->Variable(1)) == -123456 &&
               outside->Status() == kMBStatusAddress && ImportOf(floats[3]->Variable(1)) != 0;
      },
      10000);
  EXPECT_TRUE(read) << Ring(net_);
  EXPECT_EQ(words->Status(), kMBStatusOk);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(ImportOf(words->Variable(i)), 9 + i);
  EXPECT_TRUE(RunUntil([&] { return ImportOf(input_longs[3]->Variable(1)) != 0; }, 10000)) << Ring(net_);
  for (int f = 0; f < 4; ++f) {
    EXPECT_DOUBLE_EQ(ImportOf(floats[f]->Variable(1)), 1.234) << "format " << f;
    EXPECT_DOUBLE_EQ(ImportOf(input_floats[f]->Variable(1)), 1.234) << "format " << f;
    EXPECT_DOUBLE_EQ(ImportOf(input_longs[f]->Variable(1)), -123456) << "format " << f;
  }
  // Exception 02: Status 3 "Address Error", Fault, and the range's reads held.
  EXPECT_EQ(outside->GetStateText(), "Address Error");
  EXPECT_TRUE(RunUntil([&] { return outside->Fault(); }, 1000));
  EXPECT_FALSE(outside->ReadHoldPassed());
  // The range of ten words went in one request of function 3.
  EXPECT_NE(Ring(net_).find("MODBUS-TCP: 00|"), std::string::npos);
  // The written values, read back from the server by another client.
  RunUntil([&] { return !out->Variable(1)->HasPendingExport() && !big->Variable(1)->HasPendingExport(); });
  const std::string p = std::to_string(port);
  const TCaptured back = Run({"/usr/bin/mbpoll", "-m", "tcp", "-a", "1", "-p", p, "-1", "-q", "-t", "4", "-r",
                              "33", "-c", "1", "127.0.0.1"});
  EXPECT_NE(back.Out.find("[33]: \t300"), std::string::npos) << back.Out << back.Err;
  const TCaptured fl = Run({"/usr/bin/mbpoll", "-m", "tcp", "-a", "1", "-p", p, "-1", "-q", "-t", "4:float",
                            "-B", "-r", "49", "-c", "1", "127.0.0.1"});
  EXPECT_NE(fl.Out.find("[49]: \t-2.5"), std::string::npos) << fl.Out << fl.Err;
  const TCaptured coils = Run({"/usr/bin/mbpoll", "-m", "tcp", "-a", "1", "-p", p, "-1", "-q", "-t", "0",
                               "-r", "6", "-c", "1", "127.0.0.1"});
  EXPECT_NE(coils.Out.find("[6]: \t1"), std::string::npos) << coils.Out << coils.Err;
  server.Stop(5);
}

TEST_F(ModbusLive, ASilentServerGetsThreeTriesThenThirtySecondsOfRest) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = LoopbackAddress(0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const uint16_t port = ntohs(a.sin_port);
  fcntl(listener, F_SETFL, O_NONBLOCK);
  auto* cnx = Connection(kProtocolModbusTcpMaster, port, kCnxKindCustomer);
  cnx->SetAutoStart(true);
  auto* site = Site(cnx, 1);
  auto* words = Range(site, "W", 2, "0000", 1);
  rig_.RunSeconds(4);
  int peer = -1;
  std::string heard;
  auto listen_for = [&](int ms, const std::function<bool()>& done) {
    RunUntil(
        [&] {
          if (peer < 0) peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
          char buf[256];
          ssize_t n;
          while (peer >= 0 && (n = recv(peer, buf, sizeof buf, 0)) > 0)
            heard.append(buf, static_cast<size_t>(n));
          return done();
        },
        ms);
  };
  // WaitDelay 1 s (on the test's clock): three requests, then nothing while the site rests. A request heard
  // whole is never answered: the wait for its answer passes on the manual clock.
  listen_for(20000, [&] {
    for (int t = 0; t < 20 && !heard.empty() && heard.size() % 12 == 0 && !site->Suspended(); ++t) LoopTick();
    return site->Suspended();
  });
  listen_for(300, [] { return false; });
  EXPECT_EQ(heard.size(), 3 * 12u) << int(cnx->Status()) << "/" << int(cnx->Error()) << Ring(net_)
                                   << modbus::HexTrace(
                                          {reinterpret_cast<const uint8_t*>(heard.data()), heard.size()});
  EXPECT_TRUE(site->Suspended());
  EXPECT_EQ(words->Status(), kMBStatusNone);  // the Status keeps its last value
  // Thirty seconds later the site is polled again.
  rig_.RunSeconds(31);
  EXPECT_FALSE(site->Suspended());
  listen_for(5000, [&] { return heard.size() > 3 * 12u; });
  EXPECT_GT(heard.size(), 3 * 12u);
  if (peer >= 0) close(peer);
  close(listener);
}

TEST_F(ModbusLive, MasterPollsAPymodbusServerOverRtuAndAscii) {
  for (const char* framing : {"rtu", "ascii"}) {
    SCOPED_TRACE(framing);
    TPtyPair pair;
    ASSERT_TRUE(pair.Ready());
    TProcess server;
    ASSERT_TRUE(server.Start({"/usr/bin/python3", PeerScript, framing, pair.Far()}));
    ASSERT_TRUE(server.WaitFor("READY")) << server.Output();
    TNodConnexion* cnx = Serial(pair, kProtocolModbusMaster, std::string_view(framing) == "rtu" ? "RTU" : "");
    auto* site = Site(cnx, 1);
    auto* words = Range(site, "W", 2, "0000", 10);
    auto* out = Range(site, "O", 12, "0040", 2);
    SetExport(*out->Variable(2), 77);
    rig_.RunSeconds(4);
    EXPECT_TRUE(RunUntil([&] { return ImportOf(words->Variable(10)) == 19; }, 8000)) << Ring(com_);
    EXPECT_TRUE(server.WaitFor("SET 65 77", 0.1) ||
                RunUntil([&] { return !out->Variable(2)->HasPendingExport(); }));
    server.Stop(5);
    site->Destroy();
    com_->Destroy();
    com_ = nullptr;
    hard_->Destroy();
    hard_ = nullptr;
  }
}

TEST_F(ModbusLive, ASlaveAnswersOnlyTheMastersItLists) {
  TNod* cnx = Connection(kProtocolModbusTcpSlave, 0, kCnxKindMultiServer);
  auto* site = Site(cnx, 1);
  Range(site, "W", 2, "0000", 1);
  rig_.RunSeconds(4);
  const uint16_t port = BoundPort();
  ASSERT_NE(port, 0);
  ASSERT_NE(cnx->ChildById(kCnxModbusPeers), nullptr);
  const std::string p = std::to_string(port);
  const std::vector<std::string> poll{
      "/usr/bin/mbpoll", "-m", "tcp", "-a", "1", "-p", p, "-1", "-q", "-t", "4", "-r", "1", "-o", "1",
      "127.0.0.1"};
  SetAsText(*cnx->ChildById(kCnxModbusPeers), "10.0.0.9, 192.168.1.20");
  EXPECT_NE(Run(poll).Status, 0);
  EXPECT_NE(Ring(net_).find("#Peer# 127.0.0.1"), std::string::npos) << Ring(net_);
  SetAsText(*cnx->ChildById(kCnxModbusPeers), "10.0.0.9 127.0.0.1");
  EXPECT_EQ(Run(poll).Status, 0);
}

TEST_F(ModbusLive, WakeUpBurstThenThePauseThenTheRequest) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TNodConnexion* cnx = Serial(pair, kProtocolModbusMaster, "RTU");
  auto* site = Site(cnx, 1);
  site->SetChildValue(kMBSiteWakeUp, Bool(true));
  site->SetChildValue(kMBSiteWakeUpDelay, Long(200));
  Range(site, "W", 2, "0000", 1);
  ASSERT_TRUE(pair.OpenFar());
  rig_.RunSeconds(4);
  std::string heard;
  ASSERT_TRUE(RunUntil(
      [&] {
        heard += pair.ReadFar(1, 0);
        return heard.size() >= 480 + 8;
      },
      8000))
      << heard.size();
  EXPECT_EQ(heard.substr(0, 480), std::string(480, '\x55'));
  EXPECT_EQ(modbus::HexTrace({reinterpret_cast<const uint8_t*>(heard.data()) + 480, 8}),
            modbus::HexTrace(
                {reinterpret_cast<const uint8_t*>(Frame("010300000001", modbus::kFramingRtu).data()), 8}));
}

TEST_F(ModbusLive, MeditelDropsItsDevicesEscapeReply) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TNodConnexion* cnx = Serial(pair, kProtocolModbusMasterMeditel, "RTU");
  auto* site = Site(cnx, 1);
  auto* words = Range(site, "W", 2, "0000", 1);
  ASSERT_TRUE(pair.OpenFar());
  rig_.RunSeconds(4);
  std::string heard;
  ASSERT_TRUE(RunUntil([&] {
    heard += pair.ReadFar(1, 0);
    return heard.size() >= 8;
  }));
  pair.WriteFar("\x1B\x39\x72");
  RunUntil([] { return false; }, 100);
  pair.WriteFar(Frame("0103020102", modbus::kFramingRtu));
  EXPECT_TRUE(RunUntil([&] { return ImportOf(words->Variable(1)) == 258; })) << Ring(com_);
  EXPECT_EQ(Ring(com_).find("#Unknown# "), std::string::npos);
}

TEST_F(ModbusLive, DeDietrichTalksOnlyWhenTheBusIsQuiet) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TNodConnexion* cnx = Serial(pair, kProtocolModbusMasterDeDietrich, "RTU");
  auto* site = Site(cnx, 1);
  Range(site, "W", 2, "0000", 1);
  ASSERT_TRUE(pair.OpenFar());
  rig_.RunSeconds(4);
  // It listens 2 s, talks 2.5 s, then falls silent; from then on another master talks every 0.5 s and it
  // never starts again. Nothing answers it: its waits pass on the manual clock, each frame of the other
  // master once the master heard it.
  const auto count = [&](const std::string& what) {
    return static_cast<size_t>(Occurrences(Ring(com_), what));
  };
  ASSERT_TRUE(RunFast([&] { return count("Master STOP") == 1; }, 1000)) << Ring(com_);
  std::string heard;
  pair.ReadFar(4096, 50);
  for (int i = 0; i < 10; ++i) {
    const size_t listened = count("Listen ");
    pair.WriteFar(Frame("090300000001", modbus::kFramingRtu));
    ASSERT_TRUE(RunUntil([&] { return count("Listen ") > listened; }, 20000)) << Ring(com_);
    RunFast(
        [&] {
          heard += pair.ReadFar(1, 0);
          return false;
        },
        50);
  }
  heard += pair.ReadFar(1, 50);
  EXPECT_EQ(heard, "");
  EXPECT_EQ(count("Master START"), 1u) << Ring(com_);
  // Quiet: it starts and sends its request.
  ASSERT_TRUE(RunFast([&] { return count("Master START") == 2; }, 600)) << Ring(com_);
  EXPECT_TRUE(RunUntil(
      [&] {
        heard += pair.ReadFar(1, 0);
        return heard.size() >= 8;
      },
      20000));
}

// A master on the far side of a connection relay (Debian's mbpoll speaking RTU, its serial line carried
// over TCP by socat) reaches a pymodbus RTU server through the Modbus master connection of a serial port:
// the relay hands each frame over, the session sends it as it stands and gives the reply back with its CRC.
TEST_F(ModbusLive, ARelayBridgesARemoteMasterToTheSerialBus) {
  TPtyPair bus;
  ASSERT_TRUE(bus.Ready());
  TProcess server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", PeerScript, "rtu", bus.Far()}));
  ASSERT_TRUE(server.WaitFor("READY")) << server.Output();
  TNodConnexion* modbus_cnx = Serial(bus, kProtocolModbusMaster, "RTU");
  auto* relay = CreateTcpConnexion(net_, kProtocolCnxToCnx, "Gateway", true, 0, 0, kCnxKindMonoServer);
  ASSERT_NE(relay, nullptr);
  static_cast<TNodAlias*>(relay->ChildById(kCnxDomain))->SetPath(modbus_cnx->GetPath());
  ASSERT_EQ(relay->GetLinkTarget(), modbus_cnx);
  relay->SetValue(Bool(true));
  relay->SetStatus(kCnxOpening);
  // Nothing is asked of the server until the remote master talks: the start of the serial connection and
  // of the relay's listener passes on the manual clock.
  ASSERT_TRUE(RunFast([&] { return modbus_cnx->Status() == kCnxOpen; }, 2000)) << Ring(com_);
  ASSERT_TRUE(RunFast([&] { return ListeningPort() != 0; }, 2000))
      << int(relay->Status()) << "/" << int(relay->Error()) << Ring(net_);
  const uint16_t port = ListeningPort();

  // The remote master's serial line: a pty whose bytes socat carries to the relay's port.
  const fs::path dir = fs::temp_directory_path() / ("orvo-mbbridge-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string line = (dir / "master").string();
  TProcess carrier;
  ASSERT_TRUE(
      carrier.Start({"socat", "PTY,raw,echo=0,link=" + line, "TCP:127.0.0.1:" + std::to_string(port)}));
  ASSERT_TRUE(RunUntil([&] { return fs::exists(line) && relay->Status() == kCnxOpen; }, 20000))
      << int(relay->Status()) << "/" << int(relay->Error()) << Ring(net_);
  const std::vector<std::string> rtu{
      "/usr/bin/mbpoll", "-m", "rtu", "-b", "19200", "-P", "none", "-a", "1", "-1", "-q", "-o", "3"};
  auto poll = [&](const std::vector<std::string>& options, const std::vector<std::string>& values = {}) {
    std::vector<std::string> args = rtu;
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(line);
    args.insert(args.end(), values.begin(), values.end());
    return Run(args);
  };
  const TCaptured read = poll({"-t", "4", "-r", "1", "-c", "3"});
  EXPECT_EQ(read.Status, 0) << read.Out << read.Err << Ring(com_);
  EXPECT_NE(read.Out.find("[1]: \t10"), std::string::npos) << read.Out;
  EXPECT_NE(read.Out.find("[3]: \t12"), std::string::npos) << read.Out;
  const TCaptured write = poll({"-t", "4", "-r", "6"}, {"4321"});
  EXPECT_EQ(write.Status, 0) << write.Out << write.Err;
  EXPECT_TRUE(server.WaitFor("SET 5 4321", 5)) << server.Output();
  // An address the server does not hold: its exception comes back through the bridge.
  const TCaptured outside = poll({"-t", "4", "-r", "2000"});
  EXPECT_NE(outside.Err.find("Illegal data address"), std::string::npos) << outside.Out << outside.Err;
  const std::string ring = Ring(com_);
  EXPECT_NE(ring.find("SendFromCnx 01|03|00|00|00|03"), std::string::npos) << ring;
  EXPECT_NE(ring.find("SendToCnx 01|03|06|00|0A|00|0B|00|0C"), std::string::npos) << ring;
  carrier.Stop(5);
  server.Stop(5);
  fs::remove_all(dir);
}
