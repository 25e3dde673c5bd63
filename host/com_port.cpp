#include "host/com_port.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "kernel/hard.h"
#include "kernel/version.h"

namespace {

constexpr uint32_t kComSpeeds[] = {110,   300,   600,  1200,   2400,   4800,   9600,   14400,  19200,  38400,
                                   56000, 57600, 9600, 115200, 128000, 256000, 230400, 460800, 1000000};
constexpr ssize_t kReadChunk = 255;

}  // namespace

int ComPortNumber(std::string_view name) {
  if (name.size() < 4 || name.size() > 5) return 0;
  for (size_t i = 0; i < 3; ++i)
    if ((name[i] & ~0x20) != "COM"[i]) return 0;
  if (name[3] < '1' || name[3] > '9') return 0;
  int n = name[3] - '0';
  if (name.size() == 5) {
    if (name[4] < '0' || name[4] > '9') return 0;
    n = n * 10 + (name[4] - '0');
  }
  return n;
}

uint32_t ComBauds(int index) {
  return index >= 0 && index < static_cast<int>(std::size(kComSpeeds)) ? kComSpeeds[index] : 9600;
}

std::string ComDevicePath(std::string_view port_name) {
  const int n = ComPortNumber(port_name);
  if (n == 0) return {};
  const std::string key = "COM" + std::to_string(n);
  const std::string fallback = "/dev/ttyS" + std::to_string(n - 1);
  std::string path = Hard() != nullptr ? Hard()->ConfigReadStr(kComDeviceSection, key, fallback) : fallback;
  if (path.empty()) path = fallback;
  return path[0] == '/' ? path : std::string();
}

TCom::TCom(std::string_view name, const TSerialNotify& notify, uint32_t rx_size, uint32_t tx_size,
           const TSerialSettings& settings)
    : TSerialDevice(ComDevicePath(name), name, notify, rx_size, tx_size, settings) {}

uint8_t TCom::Open() {
  PortState = 0;
  lost_ = false;
  try {
    if (OpenDevice(static_cast<int32_t>(LineBauds())) != kResultOk) return kResultBusy;
    // The modem control lines are raised as the line is opened (a pseudo-terminal has none: no error).
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(Fd(), TIOCMBIS, &lines);
    ClearRx();
    ClearTx();
    PortState = 2;
    return kResultOk;
  } catch (const std::exception&) {
    Close();
    return kResultErrorParam;
  }
}

void TCom::LoseDevice() {
  lost_ = true;
  Close();
}

uint8_t TCom::Receive() {
  if (Fd() < 0) return kResultErrorMemory;
  // The owner asks at every tick and on its own timers: one poll tells an idle line (the usual case) without
  // a read; anything else (bytes, a hang-up, an error) goes through the reads below.
  pollfd ready{Fd(), POLLIN, 0};
  const int waiting = ::poll(&ready, 1, 0);
  if (waiting == 0 || (waiting < 0 && errno == EINTR)) return kResultNo;
  uint8_t chunk[kReadChunk];
  uint8_t result = kResultNo;
  // Bounded: a line that never pauses cannot hold the loop.
  for (size_t taken = 0; taken < 65536;) {
    const ssize_t n = ::read(Fd(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      LoseDevice();
      return kResultErrorMemory;
    }
    if (n <= 0) {
      // Nothing read: a device whose other side is gone reports a hang-up.
      pollfd p{Fd(), POLLIN, 0};
      if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        LoseDevice();
        return kResultErrorMemory;
      }
      break;
    }
    for (ssize_t i = 0; i < n; ++i) PushRxByte(chunk[i]);
    taken += static_cast<size_t>(n);
    result = kResultOk;
    if (n < kReadChunk) break;
  }
  return result;
}

uint8_t TCom::Transmit() {
  if (Fd() < 0) return kResultErrorMemory;
  const uint8_t* data = nullptr;
  // A ring whose bytes wrap past its end is written in two writes.
  while (const uint32_t n = TxBlock(data)) {
    const ssize_t w = ::write(Fd(), data, n);
    if (w < 0 && errno != EAGAIN && errno != EINTR) {
      LoseDevice();
      return kResultErrorMemory;
    }
    if (w <= 0) return kResultWait;
    TxConsume(static_cast<uint32_t>(w));
  }
  return kResultOk;
}

void TCom::ClearRx() {
  if (Fd() >= 0) ::tcflush(Fd(), TCIFLUSH);
  TSerial::ClearRx();
}

void TCom::ClearTx() {
  if (Fd() >= 0) ::tcflush(Fd(), TCOFLUSH);
  TSerial::ClearTx();
}

TSerialSettings ComSettings(const TLineSettings& s) {
  TSerialSettings p;
  p.Speed = s.SpeedIndex;
  p.Parity = s.Parity;
  p.DataBits = s.EightBits ? 1 : 0;
  p.StopBits = s.TwoStopBits ? 1 : 0;
  p.LineOption = s.Options;
  return p;
}
