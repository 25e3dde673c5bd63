// Modbus on the live LAN of a resource tree, for the benchmarks: a tree with its resource registry (the
// rig's clock advanced 10 ms per tick) and a LAN network on real loopback sockets run by a main loop of its
// own, with Modbus connections, sites and ranges made in one call each.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "host/event_loop.h"
#include "net/host/host_sockets.h"
#include "testing/resources.h"

class TNodConnexionTCP;
class TNodRessIESiteModBus;
class TNodRessIEModBusAddRange;

class TModbusLan final : public TLoopClient {
 public:
  TModbusLan();
  ~TModbusLan();
  TModbusLan(const TModbusLan&) = delete;
  TModbusLan& operator=(const TModbusLan&) = delete;

  // A slave connection listening on 127.0.0.1:port, or a master connection to it (a reply time-out of
  // 1 s, started by AutoStart).
  TNodConnexionTCP* Slave(uint16_t port);
  TNodConnexionTCP* Master(uint16_t port);
  // A site of the slave address on the connection.
  TNodRessIESiteModBus* Site(TNodConnexionTCP* cnx, std::string_view name, int address);
  // A range of the kind at the (hexadecimal) address with `count` variables.
  TNodRessIEModBusAddRange* Range(TNodRessIESiteModBus* site, std::string_view name, int kind,
                                  std::string_view address, int count);
  // Whether a server connection of the network listens.
  bool Listening();
  // Runs the loop, 1 ms at the most per round, until the condition holds; false after `ms`.
  bool RunUntil(const std::function<bool()>& done, int ms);

  void LoopTick() override;
  // SIGTERM or SIGINT ends the loop's Run.
  void LoopSignal(int) override { Loop.Stop(); }
  void LoopFault(const char*) override { ++Faults; }

  TResourceRig Rig;
  TEventLoop Loop;
  TNodNetIPWindows* Net = nullptr;
  int Faults = 0;
};
