// The sites of the peers that a modem line's auto-configuration identifies (net/modem/autoconf.h): a ZOP
// peer of kind 5 is an appointment station (TNodRessIESiteMorla), another ZOP peer a ZOP site, a peer of
// any other protocol a DORIX station (TNodRessIESiteZN). The auto-configuration finds the site by the
// peer's identity, makes one in its creating mode and binds the dial connection to it.
#include <string>
#include <vector>

#include "kernel/conversions.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/modem/autoconf.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "resources/registry.h"
#include "services/alarms/morla_site.h"
#include "services/alarms/tele_site.h"
#include "services/dorix/dorix_site.h"
#include "services/zop/subscription.h"
#include "services/zop/zop_site.h"

namespace {

// The password a DORIX station is delivered with: the auto-configuration logs in with it until an
// installer gives the site the station's own.
constexpr std::string_view kAutoConfDorixPassword = ".";

const TNodClass& AutoConfSiteClass(uint8_t host_protocol, uint8_t peer_kind) {
  if (host_protocol != kProtocolZop) return ClassTNodRessIESiteZN;
  return peer_kind == TNodRessIESiteMorla::kMorlaKind ? ClassTNodRessIESiteMorla : ClassTNodRessIESiteZOP;
}

TNod* FindAutoConfSite(uint8_t host_protocol, uint8_t peer_kind, const std::string& identity) {
  TNodFolderRessource* registry = ResourceRegistry();
  return registry != nullptr
             ? registry->FindSiteByIdentity(identity, AutoConfSiteClass(host_protocol, peer_kind))
             : nullptr;
}

TNod* CreateAutoConfSite(uint8_t host_protocol, uint8_t peer_kind, const std::string& identity,
                         TNodConnexion* cnx) {
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  // Callers from outside make at most as many sites as publications may.
  const TNodClass& cls = AutoConfSiteClass(host_protocol, peer_kind);
  if (static_cast<int>(registry->CountOfClass(cls)) >= TNodZOPImport::kAutoSitesMax) return nullptr;
  if (host_protocol != kProtocolZop)
    return AutoCreateDorixSite(identity, kAutoConfDorixPassword, static_cast<int8_t>(peer_kind), true);
  if (&cls == &ClassTNodRessIESiteMorla) return CreateMorlaSite(identity, cnx);
  return AutoCreateZopSite(identity, cnx, nullptr);
}

// Whether the node lies inside a telemetry site.
bool InsideTeleSite(const TNod* node) {
  for (const TNod* n = node != nullptr ? node->Parent() : nullptr; n != nullptr; n = n->Parent())
    if (n->IsOfClass(ClassTNodRessIESiteTele)) return true;
  return false;
}

std::string BindAutoConfSite(TNod& site, TNodConnexion& cnx) {
  // Other sites let the connection go: the links of telemetry sites that point at it are emptied.
  std::vector<TNodAlias*> links;
  const uint32_t saved = cnx.ListenerCursor();
  cnx.ResetListenerCursor();
  for (TNod* alias = nullptr; cnx.NextListenerOfClass(ClassTNodAlias, alias);)
    if (InsideTeleSite(alias)) links.push_back(static_cast<TNodAlias*>(alias));
  cnx.SetListenerCursor(saved);
  for (TNodAlias* link : links)
    if (link->Target() == &cnx) link->SetPath("");
  SetChildText(site, kIESiteConnexion, cnx.GetPath());
  auto* tele = dynamic_cast<TNodRessIESiteTele*>(&site);
  return tele != nullptr ? tele->Password() : std::string();
}

const bool AutoConfSitesInstalled = (AutoConfSiteHooks.FindSite.Install(&FindAutoConfSite),
                                     AutoConfSiteHooks.CreateSite.Install(&CreateAutoConfSite),
                                     AutoConfSiteHooks.BindSite.Install(&BindAutoConfSite), true);

}  // namespace
