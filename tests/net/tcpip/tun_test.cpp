// The own stack joined to the Linux kernel through a TUN device, inside a network namespace of its own:
// Linux's ping, socat clients and servers talk to the stack as to any host. The test runs itself again
// under `unshare -n`; a machine that refuses namespaces or TUN devices skips it and says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/clock.h"
#include "net/tcpip/stack.h"
#include "testing/files.h"
#include "testing/ip_links.h"
#include "testing/process.h"

namespace own_stack_tun_test {

namespace fs = std::filesystem;

constexpr uint32_t kLinux = 0x0A4D0001;    // 10.77.0.1, the kernel's end of the TUN device
constexpr uint32_t kStack = 0x0A4D0002;    // 10.77.0.2, the stack
constexpr uint32_t kLanOwn = 0x0A580001;   // 10.88.0.1, the stack's second interface
constexpr uint32_t kLanPeer = 0x0A580002;  // 10.88.0.2, an in-process stack behind it
constexpr uint32_t kMask = 0xFFFFFF00;
constexpr char kChildVariable[] = "ORVO_TUN_NAMESPACE";

bool Sh(const std::string& command) {
  return RunCaptured({"/bin/sh", "-c", command}).Status == 0;
}

std::string Missing() {
  if (access("/dev/net/tun", R_OK | W_OK) != 0) return "no usable /dev/net/tun on this machine";
  for (const char* tool : {"unshare", "ip", "socat", "ping"}) {
    if (!Sh(std::string("command -v ") + tool + " >/dev/null"))
      return std::string("the tool ") + tool + " is missing";
  }
  const TCaptured probe = RunCaptured({"unshare", "-n", "ip", "link", "set", "lo", "up"});
  if (probe.Status != 0) return "network namespaces are refused here: " + probe.Err;
  return "";
}

// An owner that sends back what it receives; a listener opens the next listener for the next peer.
struct EchoServer {
  TIpLayer* Layer = nullptr;
  uint8_t Slot = 0;
  uint16_t Port = 0;
  uint8_t Protocol = kSocketTcp;
  int Accepted = 0;
  void Listen() {
    TTCPIPSocket* s = nullptr;
    Layer->OpenSocket(Slot, TIpEndpoint{kStack, Port, 0, 0}, s,
                      TSocketCallback::Bind<&EchoServer::OnEvent>(this), true, Protocol);
  }
  void OnEvent(TTCPIPSocket* socket, uint8_t kind) {
    if (kind == kSocketPeerAsks && Protocol == kSocketTcp) {
      ++Accepted;
      Listen();
    }
    if (kind == kSocketDataIn && socket->RxBuffer()->Size() > 0) {
      socket->TxBuffer()->Append(socket->RxBuffer()->Data(), socket->RxBuffer()->Size());
      socket->RxBuffer()->Clear();
    }
  }
};

// A server of the in-process stack behind NAT: answers a line with a greeting and closes.
struct Greeter {
  void OnEvent(TTCPIPSocket* socket, uint8_t kind) {
    if (kind == kSocketDataIn && socket->RxBuffer()->Size() > 0) {
      socket->RxBuffer()->Clear();
      socket->TxBuffer()->AppendStr("hello from behind\n");
      socket->Close();
    }
  }
};

class Namespace {
 public:
  Namespace() : Tun("orvotun0") {}
  TTunLink Tun;
  TIpLayer Layer;
  TIpLayer LanPeer;
  TTestInterface Wan{kStack, kMask};
  TTestInterface Lan{kLanOwn, kMask};
  TTestInterface PeerNet{kLanPeer, kMask};
  uint8_t Slot = 0;
  uint8_t LanSlot = 0;
  uint8_t PeerSlot = 0;
  std::unique_ptr<TIpWire> Wire;

  void Pump() {
    RefreshClock();
    int moved = 0;
    for (int i = 0; i < 64; ++i) {
      Layer.Pass();
      const int n = Tun.Poll() + Wire->Round();
      moved += n;
      if (n == 0) break;
    }
    if (moved == 0) usleep(200);
  }
  TCaptured Run(const std::string& command, double seconds = 60) {
    return RunCaptured(
        {"/bin/sh", "-c", command}, [this] { Pump(); }, seconds);
  }
};

void InNamespace() {
  Namespace n;
  if (!n.Tun.Open()) GTEST_SKIP() << "the TUN device cannot be made: " << n.Tun.Error();
  ASSERT_TRUE(Sh("ip link set lo up && ip addr add 10.77.0.1/24 dev orvotun0 && ip link set orvotun0 up"));
  n.Slot = n.Layer.AttachInterface(&n.Wan);
  n.LanSlot = n.Layer.AttachInterface(&n.Lan);
  n.PeerSlot = n.LanPeer.AttachInterface(&n.PeerNet);
  n.Tun.Attach(n.Layer, n.Slot);
  n.Wire = std::make_unique<TIpWire>(n.Layer, n.LanSlot, n.LanPeer, n.PeerSlot);
  const std::string dir = testing::TempDir() + "orvo-tun-" + std::to_string(getpid());
  ASSERT_TRUE(Sh("mkdir -p " + dir + " && head -c 1048576 /dev/urandom > " + dir + "/in"));
  const std::string in = FileBytes(dir + "/in");

  // Echo requests, whole and in fragments both ways, in order and reversed.
  TCaptured ping = n.Run("ping -c 2 -i 0.2 -W 5 10.77.0.2");
  EXPECT_EQ(ping.Status, 0) << ping.Out << ping.Err;
  n.Tun.Tap.clear();
  ping = n.Run("ping -c 1 -W 5 -s 2992 10.77.0.2");
  EXPECT_EQ(ping.Status, 0) << ping.Out << ping.Err;
  std::vector<std::string> pieces;
  for (const TFrame& f : n.Tun.Tap) {
    TIpHeader h;
    if (ParseIpHeader(f.data(), f.size(), h) && h.Protocol == kIpCodeIcmp)
      pieces.push_back(std::to_string(h.DataLength) + "@" + std::to_string(h.FragmentOffset) +
                       (h.MoreFragments ? "+" : ""));
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"1480@0+", "1480@1480+", "40@2960"}));
  n.Tun.Reverse = true;
  ping = n.Run("ping -c 2 -i 0.2 -W 5 -s 5000 10.77.0.2");
  EXPECT_EQ(ping.Status, 0) << "reversed fragments: " << ping.Out << ping.Err;
  n.Tun.Reverse = false;
  ASSERT_TRUE(Sh("ip link set orvotun0 mtu 100"));
  n.Layer.Mtu = 100;
  ping = n.Run("ping -c 2 -i 0.2 -W 5 -s 300 10.77.0.2");
  EXPECT_EQ(ping.Status, 0) << "MTU 100: " << ping.Out << ping.Err;
  n.Tun.Reverse = true;
  ping = n.Run("ping -c 1 -W 5 -s 250 10.77.0.2");
  EXPECT_EQ(ping.Status, 0) << "MTU 100 reversed: " << ping.Out << ping.Err;
  n.Tun.Reverse = false;
  ASSERT_TRUE(Sh("ip link set orvotun0 mtu 1500"));
  n.Layer.Mtu = 1500;

  // UDP: an echo socket answers each sender; a datagram to a closed port gets nothing back.
  EchoServer udp{&n.Layer, n.Slot, 7, kSocketUdp};
  udp.Listen();
  TCaptured u = n.Run("printf 'over udp' | socat -t 3 - UDP:10.77.0.2:7");
  EXPECT_EQ(u.Out, "over udp") << u.Err;
  u = n.Run("head -c 3000 " + dir + "/in | socat -t 3 -b 4000 - UDP:10.77.0.2:7 | cmp - " + dir +
            "/in -n 3000 && echo same");
  EXPECT_EQ(u.Out, "same\n") << u.Err;
  // One datagram of 1,570 bytes (the size of a long SNMP answer) and one of 3,000 come back as one datagram
  // each, which Linux puts together from the stack's fragments.
  const std::string one_datagram =
      "import socket\n"
      "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
      "s.settimeout(5)\n"
      "for n in (1570,3000):\n"
      "  m=bytes(i*7%251 for i in range(n))\n"
      "  s.sendto(m,('10.77.0.2',7))\n"
      "  d=s.recv(65535)\n"
      "  print(n,len(d),d==m)\n"
      "s.settimeout(1)\n"
      "try:\n"
      "  print('more',len(s.recv(65535)))\n"
      "except socket.timeout:\n"
      "  print('no more')\n";
  n.Tun.Tap.clear();
  u = n.Run("/usr/bin/python3 -c \"" + one_datagram + "\"");
  EXPECT_EQ(u.Out, "1570 1570 True\n3000 3000 True\nno more\n") << u.Err;
  std::vector<std::string> sent;
  for (const TFrame& f : n.Tun.Tap) {
    TIpHeader h;
    if (ParseIpHeader(f.data(), f.size(), h) && h.Protocol == kIpCodeUdp && h.Source == kStack)
      sent.push_back(std::to_string(h.DataLength) + "@" + std::to_string(h.FragmentOffset) +
                     (h.MoreFragments ? "+" : ""));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"1480@0+", "98@1480", "1480@0+", "1480@1480+", "48@2960"}));
  n.Tun.Tap.clear();
  u = n.Run("printf x | socat -u - UDP:10.77.0.2:5998; sleep 0.3");
  EXPECT_TRUE(n.Tun.Tap.empty()) << "a closed UDP port was answered";

  // TCP: three clients at once, one sending 1 MB and two 64 KB, each reading it back; the listener keeps
  // listening.
  ASSERT_TRUE(Sh("head -c 65536 " + dir + "/in > " + dir + "/small"));
  EchoServer tcp{&n.Layer, n.Slot, 5000, kSocketTcp};
  tcp.Listen();
  std::string clients;
  for (int i = 0; i < 3; ++i) {
    clients += "socat -t 60 -T 60 OPEN:" + dir + (i == 0 ? "/in" : "/small") + "!!CREATE:" + dir + "/out" +
               std::to_string(i) + " TCP:10.77.0.2:5000 & ";
  }
  TCaptured t = n.Run(clients + "wait", 120);
  EXPECT_EQ(t.Status, 0) << t.Err;
  EXPECT_EQ(tcp.Accepted, 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(FileBytes(dir + "/out" + std::to_string(i)) == (i == 0 ? in : in.substr(0, 65536)))
        << "client " << i;
  // The stack opens a connection to Linux and sends 1 MB.
  TSocketProbe probe;
  TTCPIPSocket* active = nullptr;
  ASSERT_TRUE(Sh("(socat -u TCP-LISTEN:6000,bind=10.77.0.1,reuseaddr CREATE:" + dir + "/up &) ; sleep 0.3"));
  ASSERT_EQ(n.Layer.OpenSocket(n.Slot, TIpEndpoint{kStack, 0, kLinux, 6000}, active, probe.Callback(), false,
                               kSocketTcp),
            0);
  size_t written = 0;
  const double end = Now() + 60;
  auto arrived = [&] {
    std::error_code no_file;
    const auto size = fs::file_size(dir + "/up", no_file);
    return no_file ? 0 : size;
  };
  // Until Linux has it all: the socket itself lingers in its closing states long after that.
  while (Now() < end && active->Live() && arrived() < in.size()) {
    if (written < in.size() && active->TxBuffer()->Size() < 16384) {
      const size_t k = std::min<size_t>(8192, in.size() - written);
      active->TxBuffer()->Append(in.data() + written, static_cast<uint32_t>(k));
      written += k;
      if (written == in.size()) active->Close();
    }
    n.Pump();
  }
  for (int i = 0; i < 200 && FileBytes(dir + "/up").size() < in.size(); ++i) n.Pump(), usleep(5000);
  EXPECT_TRUE(FileBytes(dir + "/up") == in) << FileBytes(dir + "/up").size();
  // A closed port answers with a reset: the connection is refused at once.
  t = n.Run("socat -u - TCP:10.77.0.2:5999 </dev/null", 20);
  EXPECT_NE(t.Status, 0);
  EXPECT_NE(t.Err.find("Connection refused"), std::string::npos) << t.Err;

  // NAT: port 8080 of the stack forwards to port 80 of the in-process stack behind the second interface.
  Greeter greeter;
  TTCPIPSocket* behind = nullptr;
  ASSERT_EQ(n.LanPeer.OpenSocket(n.PeerSlot, TIpEndpoint{kLanPeer, 80, 0, 0}, behind,
                                 TSocketCallback::Bind<&Greeter::OnEvent>(&greeter), true, kSocketTcp),
            0);
  n.Layer.NatEnabled = true;
  n.Layer.SetNatRulesText("8080|10.88.0.2|80|True|1|\r");
  t = n.Run("printf 'hi\\n' | socat -t 10 - TCP:10.77.0.2:8080", 30);
  EXPECT_EQ(t.Out, "hello from behind\n") << t.Err;
  Sh("rm -rf " + dir);
}

TEST(OwnStackTun, LinuxTalksToTheStackThroughATunDevice) {
  if (getenv(kChildVariable) != nullptr) {
    // Line by line, so that a child stopped at its parent's time limit still shows how far it got.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    InNamespace();
    return;
  }
  const std::string missing = Missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  setenv(kChildVariable, "1", 1);
  const TCaptured child =
      RunCaptured({"unshare", "-n", self, "--gtest_filter=OwnStackTun.LinuxTalksToTheStackThroughATunDevice"},
                  nullptr, 400);
  unsetenv(kChildVariable);
  if (child.Status == 0 && child.Out.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << child.Out;
  EXPECT_EQ(child.Status, 0) << child.Out << child.Err;
}

}  // namespace own_stack_tun_test
