// The host COM port on pseudo-terminals: port names mapped to devices through the settings, the speed
// table, raw byte transfer both ways, a wrapped transmit ring, and a device that goes away while open.
#include "host/com_port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "host/serial_speed.h"
#include "kernel/version.h"
#include "testing/hard.h"
#include "testing/pty_pair.h"

namespace {

// Drives a serial port opened by name against pseudo-terminals, so no real hardware is needed. The
// tests store a device path in the Settings of a fresh TMemHard and then build the port through
// Make, so the mapping must be in place before the port is created. Outgoing bytes wait in the
// transmit ring until Transmit hands them to the device. Incoming bytes are moved by Receive into
// the ring that GetByte empties.
class ComPort : public ::testing::Test {
 protected:
  void SetUp() override { hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>()); }
  void TearDown() override { hard_->Destroy(); }
  void Map(const std::string& name, const std::string& path) { hard_->Settings["SERIAL." + name] = path; }
  static std::unique_ptr<TCom> Make(const std::string& name, uint8_t speed = 6, uint32_t ring = 256) {
    TSerialSettings s;
    s.Speed = speed;
    return TSerial::Create<TCom>(name, TSerialNotify{}, ring, ring, s);
  }
  TMemHard* hard_ = nullptr;
};

// COM1 and COM99 have no setting here and fall back to the number minus one, so COM99 gives
// /dev/ttyS98. COM4 has a setting, but its relative path yields an empty answer and not the
// fallback. The lookup ignores case, as com3 finds the entry of COM3.
TEST_F(ComPort, OnlyNamesOfThePortTableNameADevice) {
  Map("COM3", "/dev/pts/77");
  Map("COM4", "relative/tty");
  struct {
    const char* Name;
    const char* Path;
  } const cases[] = {
      {"COM3", "/dev/pts/77"},
      {"com3", "/dev/pts/77"},
      {"COM1", "/dev/ttyS0"},
      {"COM99", "/dev/ttyS98"},
      {"COM4", ""},
      {"COM0", ""},
      {"COM100", ""},
      {"COM03", ""},
      {"PIPE1", ""},
      {"/dev/ttyS0", ""},
      {"COM1/../x", ""},
      {"", ""},
      {"COM", ""},
      {"COMx", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ComDevicePath(c.Name), c.Path) << c.Name;
}

TEST_F(ComPort, OpenFailuresAnswerBusyAndAClosedPortAnswers11) {
  char file[] = "/tmp/orvo-com-file-XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  Map("COM5", "/dev/no-such-tty");
  Map("COM6", file);  // a plain file is not a port
  Map("COM7", "/tmp");
  for (const char* name : {"COM5", "COM6", "COM7", "PIPE2"}) {
    auto port = Make(name);
    EXPECT_EQ(port->OpenResult(), kResultBusy) << name;
    EXPECT_EQ(port->PortState, 0);
    EXPECT_EQ(port->Receive(), kResultErrorMemory);
    // The ring accepts bytes even without an open device, which is why one byte is still pending
    // after the failed Transmit.
    EXPECT_EQ(port->PutString("x"), kResultOk);
    EXPECT_EQ(port->Transmit(), kResultErrorMemory);
    EXPECT_EQ(port->TxPending(), 1u);  // nothing taken from the ring
  }
  unlink(file);
}

TEST_F(ComPort, SpeedIndexesGiveTheTableSpeedsAndOthers9600) {
  TPtyLeader pty;
  ASSERT_TRUE(pty.Ready());
  Map("COM2", pty.Follower());
  struct {
    uint8_t Index;
    uint32_t Bauds;
  } const cases[] = {{0, 110},      {6, 9600},    {7, 14400},   {10, 56000},  {12, 9600},
                     {13, 115200},  {14, 128000}, {15, 256000}, {16, 230400}, {17, 460800},
                     {18, 1000000}, {19, 9600},   {200, 9600}};
  for (const auto& c : cases) {
    EXPECT_EQ(ComBauds(c.Index), c.Bauds);
    auto port = Make("COM2", c.Index);
    ASSERT_EQ(port->OpenResult(), kResultOk) << int(c.Index);
    EXPECT_EQ(port->PortState, 2);
    // The speed is read back from the open descriptor, so this proves that the device was set and
    // not just that ComBauds looks up the right number.
    EXPECT_EQ(ReadOutputSpeed(port->Fd()), c.Bauds) << int(c.Index);
  }
}

TEST_F(ComPort, BytesCrossRawAndAnEmptyDeviceLeavesTheRingAlone) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  Map("COM1", pair.Near());
  auto port = Make("COM1", 6, 1024);
  ASSERT_EQ(port->OpenResult(), kResultOk);
  EXPECT_EQ(port->Receive(), kResultNo);
  EXPECT_EQ(port->RxCount(), 0u);
  // The explicit length 8 keeps the zero byte, which would otherwise end the string. A terminal in
  // its usual mode would translate or act on CR, LF and 0x03.
  const std::string out("AT\r\n\x03\x00\xFFz", 8);
  ASSERT_EQ(port->PutBytes(out.data(), static_cast<uint32_t>(out.size())), kResultOk);
  EXPECT_EQ(port->Transmit(), kResultOk);
  EXPECT_EQ(pair.ReadFar(out.size()), out);
  // More than one read chunk of 255 bytes arrives whole.
  std::string in(700, '\0');
  // Multiplying by 7 runs through all 256 byte values before repeating, so a byte that is altered
  // or lost shows up in the comparison.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(pair.WriteFar(in));
  std::string got;
  for (int i = 0; i < 300 && got.size() < in.size(); ++i) {
    port->Receive();
    uint8_t b;
    while (port->GetByte(b) == kResultOk) got += static_cast<char>(b);
    usleep(2000);
  }
  EXPECT_EQ(got, in);
}

TEST_F(ComPort, AWrappedRingIsWrittenWholeInOneTransmit) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  Map("COM1", pair.Near());
  auto port = Make("COM1", 6, 16);
  ASSERT_EQ(port->OpenResult(), kResultOk);
  ASSERT_EQ(port->PutString("0123456789"), kResultOk);
  ASSERT_EQ(port->Transmit(), kResultOk);
  EXPECT_EQ(pair.ReadFar(10), "0123456789");
  // The ring's write index is at 10 of 16: these 12 bytes lie in two pieces.
  ASSERT_EQ(port->PutString("abcdefghijkl"), kResultOk);
  const uint8_t* data = nullptr;
  // TxBlock answers the contiguous piece alone: indexes 10 to 15 hold "abcdef", and the other 6
  // bytes start again at index 0.
  ASSERT_EQ(port->TxBlock(data), 6u);
  EXPECT_EQ(port->Transmit(), kResultOk);
  EXPECT_EQ(port->TxPending(), 0u);
  EXPECT_EQ(pair.ReadFar(12), "abcdefghijkl");
}

TEST_F(ComPort, ADeviceThatGoesAwayClosesThePort) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  Map("COM1", pair.Near());
  auto port = Make("COM1");
  ASSERT_EQ(port->OpenResult(), kResultOk);
  pair.Kill();
  // The loss is noticed through Receive, so the port is polled, with at most 200 sleeps of 5 ms,
  // about one second.
  for (int i = 0; i < 200 && !port->Lost(); ++i) {
    port->Receive();
    usleep(5000);
  }
  EXPECT_TRUE(port->Lost());
  EXPECT_EQ(port->PortState, 0);
  EXPECT_EQ(port->Fd(), -1);
  EXPECT_EQ(port->Receive(), kResultErrorMemory);
}

}  // namespace
