/*
 * Tests the rings and line reading of a serial port without any device, then the real device port
 * over a pseudo-terminal pair. TRingPort carries bytes between plain strings and the rings in
 * Receive and Transmit, so limits, line splitting and notification are checked without timing. The
 * Pty tests act as the remote side through the leader descriptor and wait at most about three
 * seconds for bytes to cross. Failures come back as result codes, with 0 for success, and a failed
 * open is read from OpenResult on the created object.
 */
#include "kernel/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "host/serial_port.h"
#include "host/serial_speed.h"
#include "kernel/buffer.h"
#include "kernel/net_text.h"
#include "testing/values.h"

namespace {

// A port without device: the test plays the device through the ring primitives.
class TRingPort : public TSerial {
 public:
  TRingPort(std::string_view name, uint32_t rx, uint32_t tx, const TSerialNotify& notify = {})
      : TSerial(name, notify, rx, tx, TSerialSettings{}) {}
  uint8_t Open() override { return 0; }
  uint8_t Receive() override {
    // Pushes without asking for room, which is how the overrun test gets the write index to meet
    // the read index.
    for (char c : Incoming) PushRxByte(static_cast<uint8_t>(c));
    Incoming.clear();
    return 0;
  }
  uint8_t Transmit() override {
    uint8_t b;
    while (PopTxByte(b)) Wire += static_cast<char>(b);
    return 0;
  }
  std::string Incoming;
  std::string Wire;
  int Notifications = 0;
  // Target for the notification binding; it only counts, so a test can tell how often Poll
  // reported waiting bytes.
  void Notified(TSerial*) { ++Notifications; }
};

TEST(Serial, TransmitRingHoldsOneByteLessThanItsSize) {
  auto port = TSerial::Create<TRingPort>("COM1", 16, 8);
  EXPECT_EQ(port->OpenResult(), 0);
  // A transmit ring of 8 offers 7 places: one stays free so that equal read and write indexes can
  // mean empty.
  EXPECT_EQ(port->TxRoom(), 7u);
  EXPECT_EQ(port->PutBytes("12345678", 8), 2);  // all or nothing
  EXPECT_EQ(port->TxPending(), 0u);
  EXPECT_EQ(port->PutBytes("1234567", 7), 0);
  EXPECT_EQ(port->TxRoom(), 0u);
  port->Transmit();
  EXPECT_EQ(port->Wire, "1234567");
  TBuffer b(16, 16);
  b.AppendStr("abcdefghij");
  EXPECT_EQ(port->PutBuffer(&b), 0);  // room 7: six bytes go, four stay
  EXPECT_EQ(Content(b), "ghij");
  EXPECT_EQ(port->TxPending(), 6u);
  EXPECT_EQ(port->PutBuffer(&b), 2);  // room 1: nothing moves
  EXPECT_EQ(Content(b), "ghij");
  EXPECT_EQ(port->PutString(""), 0);
  // A null pointer with a length is refused with 11, while a length of zero succeeds and queues
  // nothing.
  EXPECT_EQ(port->PutBytes(nullptr, 1), 11);
  EXPECT_EQ(port->PutBytes("x", 0), 0);
  // 7 bytes from PutBytes and 6 from PutBuffer. The last six still wait in the ring, so bytes
  // count when they are queued, not when Transmit takes them.
  EXPECT_EQ(port->TransmittedCount(), 13);
}

TEST(Serial, ReadLinePeekAndReadAll) {
  auto port = TSerial::Create<TRingPort>("COM2", 8, 8);
  port->Incoming = std::string("AB\tC\rD");
  port->Receive();
  TBuffer line(16, 16);
  line.AppendStr("old");
  // False means a line was found. It replaces "old", loses its tab and keeps the terminator.
  EXPECT_FALSE(port->ReadLine(&line, 13, true, false));
  EXPECT_EQ(Content(line), "ABC\r");
  EXPECT_EQ(port->RxCount(), 1u);
  uint8_t b = 0;
  EXPECT_EQ(port->PeekByte(b, 0), 0);
  EXPECT_EQ(b, 'D');
  EXPECT_EQ(port->PeekByte(b, 1), 1);                   // n equal to the waiting count
  EXPECT_TRUE(port->ReadLine(&line, 13, true, false));  // no terminator: buffer emptied, nothing taken
  EXPECT_EQ(Content(line), "");
  EXPECT_EQ(port->RxCount(), 1u);
  // Wrapping ring: ReadAll takes the two pieces in order.
  port->Incoming = "EFGHIJ";
  port->Receive();
  TBuffer all(16, 16);
  // D and the six new bytes make seven, the most a ring of 8 can hold.
  EXPECT_EQ(port->ReadAll(&all), 0);
  EXPECT_EQ(Content(all), "DEFGHIJ");
  EXPECT_EQ(port->ReadAll(&all), 1);
  EXPECT_EQ(port->GetByte(b), 1);
  // A failed GetByte clears its output, which still held 'D' from the peek.
  EXPECT_EQ(b, 0);
  // Counts what the readers delivered: "ABC\r" and the seven bytes of ReadAll. The dropped tab is
  // not among them, although twelve bytes were pushed.
  EXPECT_EQ(port->ReceivedCount(), 4 + 7);
}

TEST(Serial, OverrunLosesTheWaitingBytes) {
  auto port = TSerial::Create<TRingPort>("COM3", 4, 4);
  port->Incoming = "1234";  // the write index catches up with the read index
  port->Receive();
  EXPECT_EQ(port->RxCount(), 0u);
}

TEST(Serial, NamesNumbersMissingRingsAndNotification) {
  struct Case {
    const char* Name;
    uint16_t Number;
  };
  // At most two digits are read, so "COM150" gives 15. A zero or missing number becomes 1, and a
  // name that doesn't start like a COM port gives 0.
  const Case cases[] = {{"com12", 12}, {"LPT1", 0}, {"COM0", 1}, {"COM1", 1}, {"Co", 1}, {"COM150", 15}};
  for (const Case& c : cases) EXPECT_EQ(SerialPortNumber(c.Name), c.Number) << c.Name;
  auto noname = TSerial::Create<TRingPort>("", 8, 8);
  EXPECT_EQ(noname->OpenResult(), 11);
  auto noring = TSerial::Create<TRingPort>("COM4", 0, 0);
  EXPECT_EQ(noring->OpenResult(), 11);
  uint8_t b;
  EXPECT_EQ(noring->GetByte(b), 11);
  EXPECT_EQ(noring->PutByte(1), 11);
  TBuffer buf(4, 4);
  EXPECT_EQ(noring->ReadAll(&buf), 11);
  // Names are cut to 15 characters.
  EXPECT_EQ(std::string(TSerial::Create<TRingPort>(std::string(20, 'n'), 8, 8)->Name()).size(), 15u);

  auto port = TSerial::Create<TRingPort>("COM5", 8, 8);
  port->ClearEvents();
  for (int i = 0; i < 3; ++i) port->CountEvent();
  EXPECT_EQ(port->EventCount(), 3u);
  // The binding only borrows this pointer; port is declared before notified and so is destroyed
  // after it.
  TRingPort* raw = port.get();
  auto notified = TSerial::Create<TRingPort>("COM6", 8, 8, TSerialNotify::Bind<&TRingPort::Notified>(raw));
  notified->Poll();
  EXPECT_EQ(raw->Notifications, 0);  // nothing waits
  notified->Incoming = "x";
  notified->PutString("out");
  // One Poll both receives "x", which triggers the notification, and sends "out".
  notified->Poll();
  EXPECT_EQ(raw->Notifications, 1);
  EXPECT_EQ(notified->Wire, "out");
}

// A pseudo-terminal pair: the device port on the follower side, the test on the leader side.
class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    leader_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(leader_, 0);
    ASSERT_EQ(grantpt(leader_), 0);
    ASSERT_EQ(unlockpt(leader_), 0);
    // ptsname may return a static buffer, so the name is copied into a string at once.
    follower_ = ptsname(leader_);
    struct termios tio {};
    tcgetattr(leader_, &tio);
    cfmakeraw(&tio);
    tcsetattr(leader_, TCSANOW, &tio);
    // Without this the read in ReadLeader would block when nothing has arrived, and its time limit
    // would not work.
    fcntl(leader_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override { close(leader_); }
  // Returns early once enough bytes are in. After the time limit it returns what it has, and the
  // caller's comparison fails instead of hanging.
  std::string ReadLeader(size_t want) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      pollfd p{leader_, POLLIN, 0};
      poll(&p, 1, 50);
      char buf[256];
      ssize_t n = read(leader_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int leader_ = -1;
  std::string follower_;
};

TEST_F(Pty, BytesCrossThePairBothWays) {
  TSerialSettings s;
  s.Speed = 6;  // 9600 in the speed table
  auto port = TSerial::Create<TSerialDevice>(follower_, "COM1", TSerialNotify{}, 256, 256, s);
  ASSERT_EQ(port->OpenResult(), 0);
  EXPECT_EQ(port->PortState, 2);
  // Control bytes pass unchanged: the device is raw.
  const std::string out("AT\r\n\x03\x00z", 7);
  ASSERT_EQ(port->PutBytes(out.data(), static_cast<uint32_t>(out.size())), 0);
  port->Poll();
  EXPECT_EQ(ReadLeader(out.size()), out);
  ASSERT_EQ(write(leader_, "OK\r\n", 4), 4);
  TBuffer line(16, 16);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // ReadLine returns true as long as no whole line has arrived, so the loop keeps polling until
  // the newline or the time limit.
  while (port->ReadLine(&line, '\n', false, true) && std::chrono::steady_clock::now() < end) {
    port->Poll();
    usleep(1000);
  }
  EXPECT_EQ(Content(line), "OK");
}

TEST_F(Pty, MissingDeviceAndRefusedSettingsAreOpenErrors) {
  TSerialSettings s;
  s.Speed = 5;
  EXPECT_EQ(
      TSerial::Create<TSerialDevice>("/dev/no-such-tty", "COM9", TSerialNotify{}, 64, 64, s)->OpenResult(),
      10);
  s.Speed = 200;  // not in the speed table
  EXPECT_EQ(TSerial::Create<TSerialDevice>(follower_, "COM9", TSerialNotify{}, 64, 64, s)->OpenResult(), 8);
}

TEST_F(Pty, SpeedsWithoutATermiosConstantAreSetByTheirNumberOfBauds) {
  struct {
    uint8_t Code;
    // 110 and 9600 have standard termios constants and run beside the rates without one, so both
    // kinds must read back exactly.
    uint32_t Bauds;
  } const cases[] = {{0, 110}, {7, 14400}, {10, 56000}, {12, 96000}, {14, 128000}, {15, 256000}, {6, 9600}};
  for (const auto& c : cases) {
    TSerialSettings s;
    s.Speed = c.Code;
    ASSERT_EQ(SpeedBauds(c.Code), static_cast<int32_t>(c.Bauds));
    auto port = TSerial::Create<TSerialDevice>(follower_, "COM1", TSerialNotify{}, 64, 64, s);
    ASSERT_EQ(port->OpenResult(), 0) << c.Bauds;
    EXPECT_EQ(ReadOutputSpeed(port->Fd()), c.Bauds);
  }
}

}  // namespace
