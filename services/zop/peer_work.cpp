/*
 * Carries out what a ZOP session asks for through its hooks, as free functions around the
 * session's ClientWork record. DoWork starts at most one exchange per call, first for the linked
 * sites and then for the publication, and notes there what the answer will need. ExchangeDone
 * reads those notes when the answer comes, passes the result to the subscription folder or the
 * publication, and clears them. State that must last between the two calls therefore belongs in
 * ClientWork.
 */
#include "services/zop/peer_work.h"

#include <memory>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/zod.h"
#include "net/core/connection_record.h"
#include "net/zop/session.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/import_export.h"
#include "resources/registry.h"
#include "services/alarms/tele_site.h"
#include "services/zop/publication.h"
#include "services/zop/subscription.h"

namespace {

constexpr std::string_view kClockPath = ":System.Clock.UTC";
// In seconds and inclusive: a peer 59 seconds off is accepted, one 60 seconds off in either
// direction is corrected.
constexpr int32_t kClockDriftMax = 60;

// Gives null when the session has no connection node; PublicationOf passes that on, and the folder
// answers it with no publication.
TNod* ConnectionNode(TSocketZOP& session) {
  return dynamic_cast<TNod*>(session.GetConnexion());
}

TNodRessZOPExport* PublicationOf(TSocketZOP& session) {
  TNodZOPExport* folder = PublicationFolder();
  return folder != nullptr ? folder->PublicationOf(ConnectionNode(session)) : nullptr;
}

TNod* FindSite(std::string_view identity) {
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  // The cast relies on the registry searching by the class given to it. A site out of service is
  // treated as unknown.
  auto* site = static_cast<TNodRessIESiteTeleZOPImport*>(
      registry->FindSiteByIdentity(identity, ClassTNodRessIESiteTeleZOPImport));
  return site != nullptr && site->InService() ? site : nullptr;
}

bool SiteHasPassword(TNod* site) {
  auto* tele = dynamic_cast<TNodRessIESiteTele*>(site);
  return tele != nullptr && !tele->Password().empty();
}

// Without a subscription folder the result is 3, the status that AcknowledgeMessage counts as a
// failure.
uint8_t HandlePublication(TNod* connection, TSocketZOP& session, const TZODValue& record) {
  TNodZOPImport* folder = SubscriptionFolder();
  return folder != nullptr ? folder->HandlePublication(connection, &session, record) : 3;
}

// The site of the connection for this peer: advancing to the next candidate, or staying on the current one.
TNodRessIESiteTeleZOPImport* NextImportSite(TSocketZOP& session, bool advance) {
  // SiteIndex is one past the current site, so 0 means there is none and staying put looks at
  // SiteIndex - 1. The identity is compared again each time, because a connection may be linked to
  // sites of other peers.
  TZopClientWork& work = session.ClientWork();
  const std::string peer = Trim(session.PeerIdentity());
  auto candidate = [&](int index) -> TNodRessIESiteTeleZOPImport* {
    auto* site = static_cast<TNodRessIESiteTeleZOPImport*>(
        session.FindLinkedNodeAt(ClassTNodRessIESiteTeleZOPImport, index));
    return site != nullptr && SameText(site->Identity(), peer) ? site : nullptr;
  };
  if (!advance) return work.SiteIndex > 0 ? candidate(work.SiteIndex - 1) : nullptr;
  // With matching sites at 0 and 2 and another peer's at 1, successive advances return 0, then 2,
  // then nothing. That last call sets SiteIndex back to 0 for a new round.
  for (int index = work.SiteIndex;
       session.FindLinkedNodeAt(ClassTNodRessIESiteTeleZOPImport, index) != nullptr; ++index) {
    if (TNodRessIESiteTeleZOPImport* site = candidate(index)) {
      work.SiteIndex = index + 1;
      return site;
    }
  }
  work.SiteIndex = 0;
  return nullptr;
}

// One exchange of a site: the clock, then the variables with Synchro. True when a request went out.
bool SiteWork(TSocketZOP& session, TNodZOPImport& folder, TNodRessIESiteTeleZOPImport& site) {
  TZopClientWork& work = session.ClientWork();
  work.ExportSent = work.ImportRead = false;
  // A requested correction comes before the periodic check: this system's UTC clock is written to
  // the peer.
  if (site.TakeSyncRequest()) {
    TNod* clock = FindByPath(session.GetLinkNode(), kClockPath);
    TZODValue value;
    if (clock != nullptr && clock->GetValue(value)) session.SendWriteValue(kClockPath, value);
    site.MarkSynced();
    return true;
  }
  if (site.IsSyncDue()) {
    // ExchangeDone recognises the clock's answer by this path, and takes it for a check of the
    // time instead of a variable's value.
    work.ExchangePath = std::string(kClockPath);
    work.ImportRead = true;
    session.SendReadValue(kClockPath);
    return true;
  }
  TNodRessImportExport_* variable = nullptr;
  // DoWork moves to the next site only while VariableIndex is 0, so clearing it here releases the
  // session from a site without Synchro.
  if (site.Synchro())
    variable = folder.NextSynchroVariable(&site, work.VariableIndex);
  else
    work.VariableIndex = 0;
  if (variable == nullptr) return false;
  work.ExchangePath = variable->GetPath();
  TZODValue value;
  uint16_t number = 0;
  std::string remote;
  // A pending export goes before a pending import. When it yields no value or no remote path, the
  // variable may still be read below.
  if (variable->HasPendingExport() && variable->GetExportValue(value, number, remote) && !remote.empty()) {
    work.ExportSent = true;
    // The number goes back to the folder with the result, in ExchangeResult or DeliverValue.
    work.RequestId = number;
    session.SendWriteValue(remote, value);
    return true;
  }
  const std::string address = variable->GetAddressText();
  if (variable->GetPendingImport(number) && !address.empty()) {
    work.ImportRead = true;
    work.RequestId = number;
    session.SendReadValue(address);
    return true;
  }
  return false;
}

void DoWork(TSocketZOP& session) {
  // No work starts until the session has an access level and the peer a state.
  if (session.AccessLevel() == 0 || session.PeerState() == 0) return;
  TZopClientWork& work = session.ClientWork();
  if (TNodZOPImport* folder = SubscriptionFolder()) {
    TNodRessIESiteTeleZOPImport* site = NextImportSite(session, work.VariableIndex == 0);
    if (site != nullptr) {
      if (SiteWork(session, *folder, *site)) return;
    } else {
      // The round of sites is over or none matches. Both indexes restart, and this turn is left to
      // the publication.
      work.SiteIndex = work.VariableIndex = 0;
    }
  }
  if (session.Record().Kind() != kCnxKindCustomer) return;
  TNodRessZOPExport* publication = PublicationOf(session);
  if (publication == nullptr) return;
  std::unique_ptr<TBuffer> message = publication->BuildNextMessage();
  if (message == nullptr) return;
  TZODValue value;
  ValueFromBlob(value, message.get());
  // The note is made only if the message went out. Otherwise the publication is not acknowledged
  // and its records stay in the ring for the next message.
  if (session.SendWriteValue(kZopImportPath, value)) work.PublicationSent = true;
}

// An answer with a record is a value read; one without a record reports only the status of a write
// or of a failed read.
void ExchangeDone(TSocketZOP& session, uint8_t status, const TZODValue* record) {
  TZopClientWork& work = session.ClientWork();
  TNodZOPImport* folder = SubscriptionFolder();
  if (record != nullptr) {
    // A value read.
    if (work.ImportRead) {
      auto* site = dynamic_cast<TNodRessIESiteTeleZOPImport*>(session.BoundNode());
      if (work.ExchangePath == kClockPath && site != nullptr) {
        // This system is the time master of its peers.
        const int64_t drift = static_cast<int64_t>(ValueAsLong(*record)) - NowUtc();
        if (drift >= kClockDriftMax || drift <= -kClockDriftMax)
          site->RequestSync();
        else
          site->MarkSynced();
      } else if (folder != nullptr) {
        folder->DeliverValue(work.ExchangePath, *record, work.RequestId);
      }
    }
    work.Clear();
    return;
  }
  if (work.PublicationSent)
    if (TNodRessZOPExport* publication = PublicationOf(session)) publication->AcknowledgeMessage(status);
  // Reads and writes end in the same call; ImportRead tells the folder which one it was.
  if (folder != nullptr && (work.ExportSent || work.ImportRead))
    folder->ExchangeResult(work.ExchangePath, status, work.ImportRead, work.RequestId);
  work.Clear();
}

// Turns the option letters into the block that SetOptionBlock reads. Unlisted letters are ignored,
// and the block starts at zero, so a build whose letter is not given is cancelled.
void PublicationOptions(TSocketZOP& session, std::string_view letters) {
  TNodRessZOPExport* publication = PublicationOf(session);
  if (publication == nullptr) return;
  uint8_t block[16] = {};
  for (char c : letters) {
    if (c == 'E') block[0] = 1;
    if (c == 'T') block[2] = 1;
    if (c == 'V') block[4] = 1;
    if (c == 'B') block[12] = 1;
  }
  publication->SetOptionBlock(block);
}

std::string ForcedIdentity(TSocketZOP& session) {
  TNodRessZOPExport* publication = PublicationOf(session);
  return publication != nullptr ? std::string(GetChildText(*publication, TNodRessZOPExport::kPushIdentity))
                                : std::string();
}

}  // namespace

void InstallZopPeerWork() {
  ZopPeerHooks.FindSite.Install(&FindSite);
  ZopPeerHooks.SiteHasPassword.Install(&SiteHasPassword);
  ZopPeerHooks.HandlePublication.Install(&HandlePublication);
  ZopPeerHooks.DoWork.Install(&DoWork);
  ZopPeerHooks.ExchangeDone.Install(&ExchangeDone);
  ZopPeerHooks.PublicationOptions.Install(&PublicationOptions);
  ZopPeerHooks.ForcedIdentity.Install(&ForcedIdentity);
}

void RemoveZopPeerWork() {
  // Assigning a fresh struct empties all the hooks at once, so a hook added to the installer needs
  // no line here.
  ZopPeerHooks = TZopPeerHooks();
}
