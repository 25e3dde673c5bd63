// The panel link over real loopback UDP against a panel of our own (tests/net/zgp/zgp_panel.py): a page and
// a package upload arrive numbered from 1 in 1280-byte chunks, the upload turns done after the last
// acknowledgement, the panel's events are taken, and datagrams from another sender are not.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "kit/panel/drawing.h"
#include "kit/panel/package.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/zgp/zgp.h"
#include "nodes/values.h"
#include "testing/clock.h"
#include "testing/live_client.h"
#include "testing/live_lan.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/tcp_client.h"
#include "testing/values.h"

namespace zgp_panel_peer_test {

// Steps a live client network in the test process while a second party plays the panel. In the
// first two tests that party is a Python child, started first because the connection needs the
// port it listens on; the test then draws or uploads through the session's display and runs the
// network until a condition holds. In the last test the connection is the server, and plain UDP
// sockets send it hand-made frames. The connection outlives its session, so the session is looked
// up again from cnx_ after each run.
class ZgpPanelPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    lan_ = std::make_unique<TLiveLan>("Top");
    lan_->OnFault = [](const char* message) { ADD_FAILURE() << message; };
    ASSERT_TRUE(lan_->Opened());
    KeepLiveTrace(*lan_);
    lan_->Top->RunStage(kNodStageStart);
  }
  void TearDown() override { lan_.reset(); }

  // Null before cnx_ is set, while no socket is attached and after a close; the cast also gives
  // null for a socket of another type. Callers test for null rather than keep the pointer across a
  // run of the network.
  TSocketZGP* Session() {
    return cnx_ != nullptr ? dynamic_cast<TSocketZGP*>(cnx_->AttachedSocket()) : nullptr;
  }

  std::unique_ptr<TLiveLan> lan_;
  TNodConnexionTCP* cnx_ = nullptr;
};

TEST_F(ZgpPanelPeer, APageAndAnUploadReachThePanelAndItsEventsComeBack) {
  const std::string png =
      (ScreenshotFolder("look/panel", {"zgp_panel_screen.png"}) / "zgp_panel_screen.png").string();
  TProcess panel;
  // Its events: a status, a key, an unknown code and a key after it; then a second key.
  ASSERT_TRUE(
      panel.Start({"/usr/bin/python3", std::string(ORVO_TEST_SOURCE_DIR) + "/tests/net/zgp/zgp_panel.py",
                   "--png", png, "--events", "0901fd07c8fd09", "--events", "fd05"}));
  // The panel chooses its port itself, so it has to be found from outside; 0 means that none
  // showed up in time.
  const uint16_t port = panel.WaitListeningPort(20, SOCK_DGRAM);
  ASSERT_NE(port, 0) << panel.Output();
  cnx_ = AddLiveCustomer(*lan_, "PANEL", kProtocolZgpIp, port, true);
  cnx_->SetStatus(kCnxOpening);
  ASSERT_TRUE(lan_->RunUntil([&] { return Session() != nullptr; })) << LiveTrace(*lan_);
  TZUIDisplaySender& d = *Session()->Display();
  PanelNewPage(d);
  PanelTitleBar("Menu", "Panel", true, 18, d);
  PanelListLine(0, 40, 320, 32, "R00001", "Pump", "On", 0x20C020, 10, d);
  PanelListLine(0, 72, 320, 32, "R00002", "Valve", "Off", 0xC02020, 11, d);
  PanelAddButton(10, 150, 140, 32, "Automatique", 20, kPanelPictureChoice, kPanelPictureChoiceDown,
                 {true, true}, d);
  PanelSend(d);
  // Two full chunks of 1280 bytes, hence the offsets 0 and 1280 looked for in the panel's output.
  std::vector<uint8_t> package(2560);
  for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<uint8_t>(i);
  PanelSendChunks(kPanelCmdUploadPackage, package, d);

  std::vector<uint8_t> keys;
  uint8_t status = 0;
  bool got_status = false;
  ASSERT_TRUE(lan_->RunUntil(
      [&] {
        // A closed session ends the wait at once; the ASSERT_NE after the loop then reports the
        // connection's error instead of a time-out.
        if (Session() == nullptr) return true;
        uint8_t key;
        // Keys are collected on every turn because the display holds one key at a time: a second
        // one arriving before the first is taken would replace it, and the count would never reach
        // 2.
        if (PanelTakeKey(key, *Session()->Display())) keys.push_back(key);
        if (PanelTakeStatus(status, *Session()->Display())) got_status = true;
        // Both conditions are needed, as the upload and the panel's second key can finish in
        // either order.
        return PanelUploadStatus(*Session()->Display()) == kPanelUploadDone && keys.size() == 2;
      },
      30000))
      << panel.Output() << LiveTrace(*lan_);
  ASSERT_NE(Session(), nullptr) << int(cnx_->Error());
  EXPECT_TRUE(got_status);
  // From the event bytes 09 01: code 9 is a status, here 1. The next pair, fd 07, is code 253 with
  // the key 7.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(keys, (std::vector<uint8_t>{7, 5}));  // the key 9 after the unknown code 200 is not read

  // A datagram from another port of the host never reaches the session.
  auto* ip = dynamic_cast<TCvIP*>(Session()->GetCv());
  ASSERT_NE(ip, nullptr);
  // The port of the session's own end, where the panel's datagrams arrive too.
  const uint16_t own_port = ip->GetEndpoints().Port;
  int foreign = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = LoopbackAddress(own_port);
  // A well-formed frame: number 200, acknowledgement 0, length 2, then the key event 253 with 77.
  // Only its sender can be the reason to refuse it.
  const uint8_t key_event[] = {0, 200, 0, 2, 0, 253, 77};
  ASSERT_EQ(sendto(foreign, key_event, sizeof key_event, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 7);
  close(foreign);
  uint8_t key = 0;
  // This wait is meant to run out, so its result is not checked; a key taken by mistake would
  // leave 77 in `key` and fail the next line.
  lan_->RunUntil([&] { return PanelTakeKey(key, *Session()->Display()); }, 300);
  EXPECT_EQ(key, 0);
  EXPECT_NE(Session()->LastReceived(), 200);

  panel.Signal(SIGTERM);
  // The output is searched only after the panel has exited, so that everything it printed is
  // there.
  ASSERT_EQ(panel.Wait(20), 0) << panel.Output();
  const std::string& out = panel.Output();
  EXPECT_NE(out.find("PACKET seq=1 ack=0 len="), std::string::npos) << out;
  // The codes must stand in the order of the drawing calls above; a drawing helper that emits
  // other codes or another order changes this text.
  EXPECT_NE(out.find("codes=250,22,27,54,27,251,27,251,31,22,26,63,31,22,26,63,61,251,31,26,59"),
            std::string::npos)
      << out;
  // The chunks follow in order (their acknowledged number depends on when the panel's events came).
  const size_t first = out.find("CHUNK code=32 offset=0 len=1280\n");
  const size_t second = out.find("CHUNK code=32 offset=1280 len=1280\n");
  EXPECT_NE(out.find("PACKET seq=2 "), std::string::npos) << out;
  EXPECT_NE(out.find("PACKET seq=3 "), std::string::npos) << out;
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);
  EXPECT_NE(out.find("UPLOAD code=32 total=2560"), std::string::npos) << out;
  // For these two words npos is the success: neither may occur anywhere in the output.
  EXPECT_EQ(out.find("GAP"), std::string::npos) << out;
  EXPECT_EQ(out.find("BAD"), std::string::npos) << out;
  EXPECT_NE(out.find("PNG " + png), std::string::npos) << out;
}

TEST_F(ZgpPanelPeer, TheResourcePackageReachesThePanelWhole) {
  TProcess panel;
  ASSERT_TRUE(
      panel.Start({"/usr/bin/python3", std::string(ORVO_TEST_SOURCE_DIR) + "/tests/net/zgp/zgp_panel.py"}));
  const uint16_t port = panel.WaitListeningPort(20, SOCK_DGRAM);
  ASSERT_NE(port, 0) << panel.Output();
  cnx_ = AddLiveCustomer(*lan_, "PANEL", kProtocolZgpIp, port, true);
  cnx_->SetStatus(kCnxOpening);
  ASSERT_TRUE(lan_->RunUntil([&] { return Session() != nullptr; })) << LiveTrace(*lan_);
  PanelUploadPackage(*Session()->Display());
  ASSERT_TRUE(lan_->RunUntil(
      [&] { return Session() == nullptr || PanelUploadStatus(*Session()->Display()) == kPanelUploadDone; },
      30000))
      << panel.Output();
  ASSERT_NE(Session(), nullptr) << int(cnx_->Error());
  // The session is done when the last chunk is acknowledged, which may be before the panel has
  // printed its result, so the line is waited for. The counts belong to the resource package and
  // change with it: 99 + 6 + 3 + 44 = 152 entries.
  EXPECT_TRUE(panel.WaitFor("PACKAGE ok=1 entries=152 format=290 pictures=99 cursors=6 fonts=3 texts=44"))
      << panel.Output();
}

// A UDP socket of the test on a port the host picks.
class TUdp {
 public:
  TUdp() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~TUdp() { close(fd_); }
  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in to = LoopbackAddress(port);
    // The first send gives the socket a port that later sends keep, so one TUdp is one sender in
    // the eyes of the session.
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_;
};

TEST_F(ZgpPanelPeer, AServerConnectionTakesTheFirstSenderAsItsPanelAndDropsOthers) {
  cnx_ = static_cast<TNodConnexionTCP*>(lan_->Net->GetOrCreateConnexion("PANEL"));
  cnx_->ChildById(kCnxProtocol)->SetValue(Long(kProtocolZgpIp));
  cnx_->ChildById(kCnxKind)->SetValue(Long(kCnxKindMonoServer));
  // Port 0 lets the host pick a free one; the test reads it back with ServerPort.
  cnx_->ChildById(kCnxHotePort)->SetValue(Long(0));
  cnx_->ChildById(kCnxUDP)->SetValue(Bool(true));
  cnx_->SetValue(Bool(true));
  cnx_->SetStatus(kCnxOpening);
  ASSERT_TRUE(lan_->RunUntil([&] { return Session() != nullptr; })) << LiveTrace(*lan_);
  const uint16_t port = lan_->ServerPort();
  ASSERT_NE(port, 0);
  TUdp panel, other;
  panel.SendTo(port, {0, 1, 0, 2, 0, 253, 5});
  // The panel's frame must be taken before the other socket sends, because whoever is heard first
  // becomes the panel.
  ASSERT_TRUE(lan_->RunUntil([&] { return Session()->LastReceived() == 1; })) << LiveTrace(*lan_);
  // Code 9 would set the status to 6, so the failing PanelTakeStatus at the end shows that this
  // frame was dropped.
  other.SendTo(port, {0, 2, 0, 2, 0, 9, 6});
  panel.SendTo(port, {0, 3, 0, 2, 0, 253, 7});
  // Number 3 was sent after the other socket's frame, so once it is in, that frame has had its
  // turn. The jump from 1 to 3 is accepted.
  ASSERT_TRUE(lan_->RunUntil([&] { return Session()->LastReceived() == 3; })) << LiveTrace(*lan_);
  std::vector<uint8_t> keys;
  for (uint8_t key; PanelTakeKey(key, *Session()->Display());) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<uint8_t>{7}));  // 5 was overwritten by 7
  uint8_t status = 0;
  EXPECT_FALSE(PanelTakeStatus(status, *Session()->Display())) << int(status);  // from another sender
}

}  // namespace zgp_panel_peer_test
