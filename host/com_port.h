// The host COM port: the serial port that the serial network nodes and other serial links create with a
// port name and line settings. A port name "COMn" (n 1..99) stands for the terminal device that the setting
// SERIAL.COMn names (default /dev/ttyS<n-1>); no other name opens anything, so a page that edits the port
// name chooses among the configured devices and never names a device path itself.
//
// Results: Open 0, 5 "Busy" when the device is missing, in use or refuses the settings, 8 "Error Param"
// when the opening fails otherwise; Receive and Transmit 0 done, 1 nothing to do (Receive), 2 the device
// takes no more now (Transmit), 11 the port is not open. A device that goes away while open (a read or
// write error other than "try again") closes the port: PortState falls to 0 and the owner sees it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/serial_port.h"
#include "kernel/net_text.h"

// Settings section of the device paths of the COM ports.
constexpr const char* kComDeviceSection = "SERIAL";

// The line speed of a speed index of the COM port: 0 110, 1 300, 2 600, 3 1200, 4 2400, 5 4800, 6 9600,
// 7 14400, 8 19200, 9 38400, 10 56000, 11 57600, 13 115200, 14 128000, 15 256000, 16 230400, 17 460800,
// 18 1000000; 12 and any other index 9600.
uint32_t ComBauds(int index);

// The number of a port name "COMn" (either case, n 1..99 without leading zero); 0 for any other name.
int ComPortNumber(std::string_view name);

// The device path of a port name: for "COMn" (either case, n 1..99 without leading zero) the absolute path
// of setting SERIAL.COMn, else /dev/ttyS<n-1>; empty for any other name or a setting that is not an
// absolute path.
std::string ComDevicePath(std::string_view port_name);

// The port settings of a line-settings record (speed index, parity, data and stop bits, line options).
TSerialSettings ComSettings(const TLineSettings& settings);

class TCom : public TSerialDevice {
 public:
  TCom(std::string_view name, const TSerialNotify& notify, uint32_t rx_size, uint32_t tx_size,
       const TSerialSettings& settings);

  uint8_t Open() override;
  uint8_t Receive() override;
  uint8_t Transmit() override;
  void ClearRx() override;
  void ClearTx() override;

  // True once the device went away while the port was open (the port is closed then).
  bool Lost() const { return lost_; }

 protected:
  // The line speed the port opens at: that of the speed index of its settings (ComBauds). A link whose
  // speed table differs overrides it.
  virtual uint32_t LineBauds() const { return ComBauds(Settings().Speed); }

 private:
  void LoseDevice();

  bool lost_ = false;
};
