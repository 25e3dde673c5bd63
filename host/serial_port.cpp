/*
 * Drives a terminal device for the serial port base class: opens and sets it up, then moves bytes
 * between the descriptor and the rings. While the port is closed fd_ is -1, and Receive and
 * Transmit answer kResultNo at once. Neither waits for the device, so they have to be called
 * repeatedly. A failure after the device was opened goes through Close, which leaves the port
 * ready for another try.
 */
#include "host/serial_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/serial_speed.h"
#include "kernel/net_text.h"
#include "kernel/version.h"

namespace {

speed_t SpeedConstant(int32_t bauds) {
  switch (bauds) {
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    default:
      return B0;
  }
}

}  // namespace

TSerialDevice::TSerialDevice(std::string_view device_path, std::string_view name, const TSerialNotify& notify,
                             uint32_t rx_size, uint32_t tx_size, const TSerialSettings& settings)
    : TSerial(name, notify, rx_size, tx_size, settings), path_(device_path) {}

TSerialDevice::~TSerialDevice() {
  Close();
}

uint8_t TSerialDevice::Open() {
  return OpenDevice(SpeedBauds(Settings().Speed));
}

uint8_t TSerialDevice::OpenDevice(int32_t bauds) {
  Close();
  if (path_.empty()) return kResultErrorMedia;
  // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the port from becoming
  // the controlling terminal, and O_CLOEXEC keeps started programs from inheriting it.
  fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return kResultErrorMedia;
  // Only terminal devices: a path that names a file or a directory is not a port.
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode)) {
    Close();
    return kResultErrorMedia;
  }
  struct termios tio {};
  speed_t speed = SpeedConstant(bauds);
  // A speed of the table without a termios constant is set afterwards with its number of bauds.
  const bool other_speed = speed == B0 && bauds > 0;
  // For 14400 bauds, B38400 only fills the structure until SetOtherSpeed replaces it; 0 bauds
  // stays at B0 and is refused as a parameter error.
  if (other_speed) speed = B38400;
  if (::tcgetattr(fd_, &tio) != 0 || speed == B0) {
    Close();
    return speed == B0 ? kResultErrorParam : kResultErrorMedia;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // The old bits go first: CSIZE covers several bits, and CS7 added to a leftover CS8 would still
  // mean 8 data bits.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
  tio.c_cflag |= Settings().DataBits == 1 ? CS8 : CS7;
  if (Settings().StopBits == 1) tio.c_cflag |= CSTOPB;
  // Parity 1 is odd, 2 even, 3 mark and 4 space; CMSPAR makes the parity bit constant, and PARODD
  // then makes it 1.
  switch (Settings().Parity) {
    case 1:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      tio.c_cflag |= PARENB;
      break;
    case 3:
      tio.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 4:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0 ||
      (other_speed && !SetOtherSpeed(fd_, static_cast<uint32_t>(bauds)))) {
    Close();
    return kResultErrorParam;
  }
  PortState = 2;
  return kResultOk;
}

uint8_t TSerialDevice::Receive() {
  if (fd_ < 0) return kResultNo;
  uint8_t buf[512];
  uint8_t result = kResultNo;
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) PushRxByte(buf[i]);
    result = kResultOk;
    // A short read is taken as the end of the waiting data: if 700 bytes come as 512 and 188, no
    // third read is made.
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  return result;
}

uint8_t TSerialDevice::Transmit() {
  if (fd_ < 0) return kResultNo;
  uint8_t result = kResultNo;
  const uint8_t* data = nullptr;
  while (uint32_t n = TxBlock(data)) {
    ssize_t w = ::write(fd_, data, n);
    if (w <= 0)
      return result == kResultOk ? uint8_t{kResultOk}
                                 : uint8_t{kResultWait};  // the device is full: the rest waits
    // Only the bytes the device took leave the ring, so after a partial write the rest is still
    // there to send.
    TxConsume(static_cast<uint32_t>(w));
    result = kResultOk;
  }
  return result;
}

void TSerialDevice::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  PortState = 0;
}
