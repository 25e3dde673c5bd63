/*
 * Builds Modbus connections, sites and ranges on a rig's tree and runs them from one loop. The
 * constructor installs the loop and adds the network; the caller then makes a connection, a site
 * on it and ranges under the site. Each loop tick advances the rig and then the network, so
 * nothing moves unless the loop runs, for instance through RunUntil.
 */
#include "testing/modbus_lan.h"

#include "fieldbus/modbus/site.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "testing/deadline.h"
#include "testing/values.h"

TModbusLan::TModbusLan() {
  SetLanguage(1);
  Loop.Open(this);
  SetHostSocketLoop(&Loop);
  Net = static_cast<TNodNetIPWindows*>(Rig.Add(ClassTNodNetIPWindows, "LAN", &Rig.Root()));
  Net->SetValue(Bool(true));
}

TModbusLan::~TModbusLan() {
  // The rig is a member and outlives this body, so the network is destroyed by hand here, while
  // its loop is still open and installed.
  Net->Destroy();
  SetHostSocketLoop(nullptr);
  Loop.Close();
  SetLanguage(0);
}

TNodConnexionTCP* TModbusLan::Slave(uint16_t port) {
  TNodConnexionTCP* cnx =
      CreateTcpConnexion(Net, kProtocolModbusTcpSlave, "MBS", true, 0, port, kCnxKindMultiServer);
  // The listen address is set on the network for the whole protocol, not on this one connection.
  SetServerListenAddress(Net, kProtocolModbusTcpSlave, "127.0.0.1");
  return cnx;
}

// The two port arguments are swapped against Slave: here `port` comes first and 0 second.
TNodConnexionTCP* TModbusLan::Master(uint16_t port) {
  TNodConnexionTCP* cnx =
      CreateTcpConnexion(Net, kProtocolModbusTcpMaster, "MBM", true, port, 0, kCnxKindCustomer);
  if (cnx == nullptr) return nullptr;
  if (TNod* dest = cnx->ChildById(kCnxDestIP)) SetAsText(*dest, "127.0.0.1");
  cnx->SetChildValue(kCnxWaitDelay, Long(1));
  cnx->SetAutoStart(true);
  return cnx;
}

TNodRessIESiteModBus* TModbusLan::Site(TNodConnexionTCP* cnx, std::string_view name, int address) {
  auto* site = static_cast<TNodRessIESiteModBus*>(Rig.Add(ClassTNodRessIESiteModBus, name));
  site->SetChildValue(kMBSiteAddress, Long(address));
  // The site refers to its connection by path, so the connection must already have its place in
  // the tree.
  static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
  return site;
}

TNodRessIEModBusAddRange* TModbusLan::Range(TNodRessIESiteModBus* site, std::string_view name, int kind,
                                            std::string_view address, int count) {
  auto* range = static_cast<TNodRessIEModBusAddRange*>(Rig.Add(ClassTNodRessIEModBusAddRange, name, site));
  range->SetChildValue(kMBRangeAddress, Str(address));
  range->SetChildValue(kMBRangeKind, Long(kind));
  range->SetChildValue(kMBRangeCount, Long(count));
  return range;
}

bool TModbusLan::Listening() {
  // Circuits of other classes give null in the cast and are skipped; one listening circuit is
  // enough.
  for (TCv* cv = Net->FirstCv(); cv != nullptr; cv = static_cast<TCv*>(cv->Next()))
    if (auto* s = dynamic_cast<TCvTCPWin*>(cv); s != nullptr && s->Listening()) return true;
  return false;
}

bool TModbusLan::RunUntil(const std::function<bool()>& done, int ms) {
  const double end = Deadline(ms / 1000.0);
  while (!done()) {
    if (Now() > end) return false;
    Loop.RunOnce(1);
  }
  return true;
}

void TModbusLan::LoopTick() {
  // Rig time counts ticks, not real time: 100 ticks make 1000 ms however long they took. The
  // resources run before the network, and the connections after it.
  Rig.RunMs(10);
  Net->RunStage(kNodStageRun);
  for (TNod* c = Net->FirstChild(); c != nullptr; c = c->NextSibling())
    if (dynamic_cast<TNodConnexion*>(c) != nullptr) c->RunStage(kNodStageRun);
}
