// A serial port on a host terminal device (termios): the device is opened non-blocking and set to raw mode
// with the port's speed, parity, data bits and stop bits; Receive reads what the device has into the
// receive ring, Transmit writes what the transmit ring holds. Missing devices and settings the device
// refuses are open errors with their result code.
#pragma once

#include <string>
#include <string_view>

#include "kernel/serial.h"

class TSerialDevice : public TSerial {
 public:
  // The speed code is an index of the speed table (SpeedBauds).
  TSerialDevice(std::string_view device_path, std::string_view name, const TSerialNotify& notify,
                uint32_t rx_size, uint32_t tx_size, const TSerialSettings& settings);
  ~TSerialDevice() override;

  // 0 open, 10 "Error Media" when the device cannot be opened, 8 "Error Param" for settings it refuses.
  uint8_t Open() override;
  uint8_t Receive() override;
  uint8_t Transmit() override;
  void Close() override;

  int Fd() const { return fd_; }
  const std::string& DevicePath() const { return path_; }

 protected:
  // Opens the device path and sets raw mode at the number of bauds with the port's parity, data bits and
  // stop bits: 0, 10 "Error Media" when the path is not a terminal device that can be opened, 8 "Error
  // Param" for settings it refuses.
  uint8_t OpenDevice(int32_t bauds);

 private:
  std::string path_;
  int fd_ = -1;
};
