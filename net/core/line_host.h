// Serial lines that a node of a later layer carries: a serial network whose parent is such a node (a module
// serial port of the extension bus) takes its port from it instead of a host COM port, shows the four-field
// line settings without port name, and reports to it what the line learns. The owner of those nodes
// installs the hooks once; while they are empty every serial network runs on a host port.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "kernel/hook.h"
#include "kernel/serial.h"

class TNod;
class THTMLBuffer;

struct TLineHostHooks {
  // The port of a network whose parent carries its line (nullptr: an ordinary network, a host port).
  THook<std::unique_ptr<TSerial>(TNod& net, const TSerialNotify& notify)> MakePort;
  // Whether the network's parent carries its line.
  THook<bool(const TNod& net)> CarriesLine;
  // The network's line settings changed.
  THook<void(TNod& net)> SettingsChanged;
  // The modem driver below read the radio level (0..100); the data link got its address (empty: none).
  THook<void(TNod& net, uint8_t level)> RadioLevel;
  THook<void(TNod& net, std::string_view address)> LinkAddress;
  // Rows of the carrier in the network's line section (the RS485 switch of a module port).
  THook<void(TNod& net, THTMLBuffer& page)> WriteLineRows;
};

extern TLineHostHooks LineHostHooks;
