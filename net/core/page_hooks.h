// The pages of the framework's nodes. Connections, networks and link sub-protocols are nodes of the
// framework, but what they show is written with the page kit, which lies above the framework: the
// framework's pages (net/pages) install these hooks once, and the nodes' page operations call them. The
// operations stay virtual, so a medium or a protocol still overrides them; only their base behaviour comes
// from here. While a hook is empty (a program without the pages, a unit test of the framework alone) the
// operation writes nothing and a posted field is not applied.
//
//   // net/core: the base operation
//   void TNodNet::WriteReport() { NetPageHooks.WriteCircuitReport(*this); }
//   // net/pages: the owner installs its writer once
//   NetPageHooks.WriteCircuitReport.Install(&WriteCircuitReport);
#pragma once

#include <cstdint>

#include "kernel/hook.h"

class TNodConnexion;
class TNodConnexionAbstract;
class TNodConnexionTCP;
class TNodNet;
class TNodSubProtocol;

struct TNetPageHooks {
  // ---- connections (TNodConnexion and its classes)
  // The network node's page with the connection's tab selected, or the connection's trace ring.
  THook<void(TNodConnexion& cnx)> WriteConnexionPage;
  // The connection form: the section "Connexion" with the settings rows, then the protocol rows.
  THook<void(TNodConnexion& cnx, uint16_t flags)> WriteConnexionForm;
  // The settings rows of the section "Connexion", of any abstract connection and of an IP connection.
  THook<void(TNodConnexionAbstract& cnx, uint16_t flags)> WriteAbstractSettingsRows;
  THook<void(TNodConnexionTCP& cnx, uint16_t flags)> WriteTcpSettingsRows;
  // The protocol section and the links that name the connection.
  THook<void(TNodConnexionAbstract& cnx)> WriteProtocolRows;
  // A posted field of the form, handed to the connection's protocol; true when it was applied.
  THook<bool(TNodConnexionAbstract& cnx, int field, int action)> HandleFormPost;

  // ---- networks (TNodNet)
  // The network's page: settings, connection tabs, the restart and monitor buttons.
  THook<void(TNodNet& net)> WriteNetPage;
  // The tab of the connection list and the section listing the circuits.
  THook<void(TNodNet& net)> WriteConnexionsTab;
  THook<void(TNodNet& net)> WriteCircuitReport;
  // Whether the page request being served arrived through this network.
  THook<bool(const TNodNet& net)> IsRequestNet;

  // ---- link sub-protocols (TNodSubProtocol)
  // The sub-protocol's status row on its network's monitor page.
  THook<void(TNodSubProtocol& sub)> WriteSubProtocolStatus;
};

extern TNetPageHooks NetPageHooks;
