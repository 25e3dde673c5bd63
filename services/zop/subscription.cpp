/*
 * Takes in what ZOP peers publish, turns it into local sites, variables, events and trace samples,
 * and shows the result in two grids. HandlePublication is the main path: it finds or creates the
 * site of the header's identity, checks the credentials and then applies the records one by one
 * according to their kind. DeliverValue and ExchangeResult instead bring the outcome of single
 * exchanges to a variable named by its path. The first folder created serves as the global one,
 * and the peer work is installed and removed together with it.
 */
#include "services/zop/subscription.h"

#include <algorithm>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/menu_entries.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/zop/session.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "resources/registry.h"
#include "resources/resource_folder.h"
#include "services/alarms/action.h"
#include "services/alarms/morla_site.h"
#include "services/alarms/telesupervision_agent.h"
#include "services/histories/trace_blocks.h"
#include "services/zop/peer_work.h"
#include "services/zop/publication.h"
#include "services/zop/push_text.h"
#include "services/zop/zop_site.h"
#include "services/zop/zop_texts.h"
#include "tree/attributes/attributes.h"
#include "tree/process/process_root.h"

ORVO_NOD_CLASS_DEFINE(TNodZOPImport, TNodFolder,
                      NodInfoSystemOnly(0, 427, kNodDefaultIcon, kTextSubscriptionFolder));

namespace {

// Set by the first folder that reaches the create stage and cleared by that same folder, so a
// second folder neither replaces nor clears it.
TNodZOPImport* TheSubscriptionFolder = nullptr;

constexpr size_t kLabelMax = 63;
constexpr size_t kSitePathMax = 127;
constexpr int kSynchroScanMax = 5;

// Sub-step flags of a remote-management call.
enum : uint8_t { kTeleStepRunning = 2, kTeleStepDone = 3, kTeleStepFailed = 4 };
// Step numbers within the range 0 to 14 that HandlePublication marks as done at the end of a
// build.
enum : int { kTeleStepJournal = 0, kTeleStepTraces = 2, kTeleStepValues = 4 };

void SetTeleReleveStep(TATAction* action, int step, uint8_t state) {
  MarkTeleCollectionStep(action, step, state);
}

// Calls f for every node below the node, pre-order, until it answers false.
template <class F>
bool ForEachBelow(TNod* node, const F& f) {
  // A false answer is passed up through every level, so it ends the whole walk and not just one
  // branch. The next sibling is read after f has run, so f must not free the node it is given.
  for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (!f(c)) return false;
    if (!ForEachBelow(c, f)) return false;
  }
  return true;
}

// Accepts null, so the result of FindByPath or CreateResource can be passed in directly and one
// test covers both a missing node and one of another class.
TNodRessImportExport_* AsVariable(TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodRessImportExport_)
             ? static_cast<TNodRessImportExport_*>(node)
             : nullptr;
}

int CountSitesOfClass(const TNodClass& cls) {
  TNodFolderRessource* registry = ResourceRegistry();
  return registry != nullptr ? static_cast<int>(registry->CountOfClass(cls)) : 0;
}

void SetGroups(TNodRess& ress, const TAttribSet& set) {
  if (auto* groups = dynamic_cast<TNodPropAttribSet*>(ress.ChildById(kRessGroup))) groups->SetSet(set);
}

// Ignores case, and an empty filter matches everything, so an unfiltered grid shows all its rows.
bool FilterMatches(std::string_view text, std::string_view part) {
  return part.empty() || UpperCase(text).find(UpperCase(part)) != std::string::npos;
}

}  // namespace

TNodZOPImport* SubscriptionFolder() {
  return TheSubscriptionFolder;
}

TNodZOPImport::~TNodZOPImport() {
  // Covers a folder destroyed without the free stage. When that stage has run, the pointer is
  // already null and the peer work is not removed a second time.
  if (TheSubscriptionFolder != this) return;
  TheSubscriptionFolder = nullptr;
  RemoveZopPeerWork();
}

void TNodZOPImport::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      if (TheSubscriptionFolder == nullptr) {
        TheSubscriptionFolder = this;
        InstallZopPeerWork();
      }
      break;
    case kNodStageStart:
      if (TheSubscriptionFolder == this)
        AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupConfiguration, 3, 0, kPageSites, kTextSubscription));
      break;
    case kNodStageFree:
      if (TheSubscriptionFolder == this) {
        TheSubscriptionFolder = nullptr;
        RemoveZopPeerWork();
      }
      break;
    default:
      break;
  }
}

// ======== look-ups

TNodRessIESiteTeleZOPImport* TNodZOPImport::FindSiteByIdentity(std::string_view identity) const {
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  return static_cast<TNodRessIESiteTeleZOPImport*>(
      registry->FindSiteByIdentity(identity, ClassTNodRessIESiteTeleZOPImport));
}

// Searches the address nodes below the site, comparing without regard to case, and then climbs
// from the matching address to the variable that owns it.
TNodRessImportExport_* TNodZOPImport::FindVariableByAddress(TNod* site, std::string_view path) const {
  if (site == nullptr) return nullptr;
  TNodRessImportExport_* found = nullptr;
  ForEachBelow(site, [&](TNod* node) {
    if (!node->IsOfClass(ClassTNodPropIEAddressZOP)) return true;
    if (!SameText(static_cast<TNodPropIEAddressZOP*>(node)->GetAddressText(), path)) return true;
    // The climb may look at the site itself but stops there, so a variable above the site is not
    // taken for the owner.
    for (TNod* up = node->Parent(); up != nullptr && up != site->Parent(); up = up->Parent())
      if ((found = AsVariable(up)) != nullptr) break;
    // An address that has no variable above it does not end the search; a later node with the same
    // address may still have one.
    return found == nullptr;
  });
  return found;
}

TNodRessImportExport_* TNodZOPImport::CreateVariable(uint8_t type, TNodRessIESiteTeleZOPImport* site, bool w,
                                                     bool r, std::string_view zn_label,
                                                     std::string_view label, std::string_view path) {
  TNodFolderRessource* registry = ResourceRegistry();
  if (site == nullptr || registry == nullptr) return nullptr;
  // The type digit picks the class: 1 digital, 2 to 4 integer, 5 and 6 real, 7 string. Another
  // digit leaves this null and nothing is created. For a Morla site, a string whose path contains
  // ".STATUS" gets a class of its own.
  const TNodClass* cls = nullptr;
  if (type == 1)
    cls = &ClassTNodRessIEDigital;
  else if (type >= 2 && type <= 4)
    cls = &ClassTNodRessIEInteger;
  else if (type == 5 || type == 6)
    cls = &ClassTNodRessIEReal;
  else if (type == 7)
    cls = site->IsOfClass(ClassTNodRessIESiteMorla) && UpperCase(path).find(".STATUS") != std::string::npos
              ? &ClassTNodRessIEMorla
              : &ClassTNodRessIEString;
  if (cls == nullptr) return nullptr;
  TNodRessImportExport_* variable = AsVariable(registry->CreateResource(*cls, site));
  if (variable == nullptr) return nullptr;
  // Equal flags, both set or both clear, give a variable that works in both directions; W alone
  // gives export only and R alone import only.
  const uint8_t kind = w == r ? kIEBoth : w ? kIEExportOnly : kIEImportOnly;
  SetChildSmall(*variable, kIEKind, static_cast<int8_t>(kind));
  TNod* address = variable->AddressProp();
  // FindVariableByAddress could not find a variable without an address, and each further record
  // would create another one, so it is given up at once.
  if (address == nullptr) {
    variable->FreeLater(true);
    return nullptr;
  }
  static_cast<TNodPropIEAddress*>(address)->SetAddressText(path);
  SetChildText(*variable, kRessTitle, CutText(label, kLabelMax));
  if (ProcessRoot() != nullptr && ProcessRoot()->ZelNet()) SetChildText(*variable, kRessZNVarLabel, zn_label);
  return variable;
}

// Hands out the synchronised variables of a site one per call. The caller keeps the index, a
// 1-based position among the site's variables. Null with index 0 means the end was reached; null
// with another index means the call stopped early and the next one goes on from there.
TNodRessImportExport_* TNodZOPImport::NextSynchroVariable(TNod* site, int32_t& index) const {
  if (site == nullptr) return nullptr;
  if (index <= 0) index = 1;
  int without = 0;
  for (;;) {
    int32_t n = 0;
    TNodRessImportExport_* variable = nullptr;
    // Each position is found by counting from the start of the site again, so no node pointer has
    // to stay valid between calls; variables added or removed meanwhile shift the positions.
    ForEachBelow(site, [&](TNod* node) {
      if (TNodRessImportExport_* v = AsVariable(node); v != nullptr && ++n == index) variable = v;
      return variable == nullptr;
    });
    ++index;
    if (variable == nullptr) {
      index = 0;
      return nullptr;
    }
    if (variable->Synchro()) return variable;
    // Limits the work of one call. With seven variables of which only the last is synchronised,
    // the first call looks at 1 to 5 and returns null with index 6; the second returns the seventh
    // and leaves index 8; the third finds nothing and sets the index to 0.
    if (++without >= kSynchroScanMax) return nullptr;
  }
}

void TNodZOPImport::DeliverValue(std::string_view path, const TZODValue& record, uint16_t request_id) {
  // The path is looked up again on delivery, so a variable deleted since the request is not found
  // and the value is dropped.
  if (TNodRessImportExport_* variable = AsVariable(FindByPath(this, path)))
    ImportTypedValue(*variable, record, request_id);
}

void TNodZOPImport::ExchangeResult(std::string_view path, uint8_t status, bool was_read,
                                   uint16_t request_id) {
  TNodRessImportExport_* variable = AsVariable(FindByPath(this, path));
  if (variable == nullptr) return;
  if (was_read) {
    variable->RequestImport();
    variable->SetImportFaultCode(status);
  } else if (status != 0) {
    // A failed write is requested again and its status kept as the fault code. With status 0 the
    // request id goes to ExportDone instead.
    variable->RequestExport();
    variable->SetExportFaultCode(status);
  } else {
    variable->ExportDone(request_id);
  }
}

// ======== a publication received

uint8_t TNodZOPImport::HandlePublication(TNod* connection, TSocketZOP* session, const TZODValue& record) {
  if (record.Kind != kKindBlob || record.Value.Blob == nullptr) return 0;
  const TBuffer& blob = *record.Value.Blob;
  if (blob.Size() > kMessageMax) return 3;
  TPushReader reader(std::string_view(reinterpret_cast<const char*>(blob.Data()), blob.Size()));
  std::string identity;
  std::string credentials;
  std::string code;
  if (!reader.ReadHeader(identity, credentials, code)) return 0;
  TNodRessIESiteTeleZOPImport* site = FindSiteByIdentity(identity);
  TATAction* action = session != nullptr ? dynamic_cast<TATAction*>(session->GetAction()) : nullptr;
  const std::string cnx_path = connection != nullptr ? connection->GetPath() : std::string();
  // While the session carries an action, sites are neither created nor given another connection.
  // Otherwise an unknown identity gets a site, "2E" a Morla site and other codes a ZOP site, as
  // long as its class is below kAutoSitesMax. A known site takes over the connection the message
  // came by.
  if (action == nullptr) {
    if (site == nullptr && code == "2E" && !identity.empty() &&
        CountSitesOfClass(ClassTNodRessIESiteMorla) < kAutoSitesMax)
      site = CreateMorlaSite(identity, connection);
    else if (site == nullptr && code != "2E" && !identity.empty() &&
             CountSitesOfClass(ClassTNodRessIESiteZOP) < kAutoSitesMax)
      site = AutoCreateZopSite(identity, connection, session);
    else if (site != nullptr && connection != nullptr && GetChildText(*site, kIESiteConnexion) != cnx_path)
      SetChildText(*site, kIESiteConnexion, cnx_path);
  }
  // Credentials: "user:password"; the user part is compared ignoring case, the password exactly.
  bool refused = site == nullptr;
  if (site != nullptr) {
    // Without a colon the whole text is the user and the password is empty: "abc" gives user
    // "abc".
    const size_t colon = credentials.find(':');
    const std::string user = credentials.substr(0, colon);
    const std::string password = colon == std::string::npos ? std::string() : credentials.substr(colon + 1);
    // One of the two being set is enough to require that both match.
    if (!site->Login().empty() || !site->Password().empty()) {
      refused = password != site->Password() || !SameText(user, site->Login());
    } else if (!credentials.empty()) {
      site->SetRemoteIdentity(user);
      site->SetPassword(password);
      if (auto* zop = dynamic_cast<TNodRessIESiteZOP*>(site)) zop->MarkCredentialsAdopted();
    }
  }
  // Decided before the first record is read, so a refused message changes no variable, event or
  // trace. Below this point the site is not null.
  if (refused) {
    for (int step : {kTeleStepJournal, kTeleStepValues, kTeleStepTraces})
      SetTeleReleveStep(action, step, kTeleStepFailed);
    return 3;
  }
  site->MarkExchangeDone();
  last_site_ = CutText(site->GetPath(), kSitePathMax);
  auto* zop_site = dynamic_cast<TNodRessIESiteZOP*>(site);
  TNodRessIESiteTele* tele = site;
  TNodZOPExport* publications = PublicationFolder();
  const bool on_modem = dynamic_cast<TNodConnexion*>(connection) != nullptr &&
                        static_cast<TNodConnexion*>(connection)->IsOnModemNetwork();
  TPushLine line;
  while (reader.Next(line)) {
    const int32_t date = ParseDateTime(line.Date, 8);  // UTC
    // The path "SITE" marks a control record about the peer itself. It is handled here and does
    // not reach the switch on the kind, whatever its code letter says.
    if (line.Path == "SITE") {
      tele->OnRemoteHello(line.Label, line.Value, line.Code.HasNumber ? line.Code.Number : 0,
                          UtcToLocal(date));
      // A build starts with an empty pending list, to which the value records then add their
      // variables one by one.
      if (SameText(line.Value, "BuildBegin")) site->ResetPendingList();
      if (tele->DateSyncro()) site->MarkSynced();
      // The text holds just "BuildEnd"; the count of the build arrives as the number of the code
      // field. For an action on a modem network the end of the build completes all 15 steps, 0 to
      // 14, including those that had no record.
      if (SameText(line.Value, "BuildEnd") && action != nullptr && on_modem)
        for (int step = 0; step <= 14; ++step) SetTeleReleveStep(action, step, kTeleStepDone);
      continue;
    }
    switch (line.Code.Kind) {
      case 'E':
      case 'J': {
        // The value text holds date, state, type letter and groups, separated by "|". With
        // "date|open|A|5" field 1 is "open", field 2 "A" and field 3 "5"; a field beyond the last
        // one is empty.
        const std::string_view rest = line.Value;
        auto field = [&](int index) {
          std::string_view text = rest;
          for (int n = 0; n < index; ++n) {
            const size_t bar = text.find('|');
            if (bar == std::string_view::npos) return std::string_view();
            text.remove_prefix(bar + 1);
          }
          return text.substr(0, text.find('|'));
        };
        const int32_t origin = ParseDateTime(field(0), 8);
        const std::string state(field(1));
        const std::string_view type_text = field(2);
        // A missing type becomes "#", so there is a letter to pass on in each case.
        const char letter = type_text.empty() ? '#' : type_text[0];
        const std::string_view groups_text = field(3);
        TAttribSet groups{};
        // Read as 64 bits because the highest group does not fit a signed 32-bit number:
        // 2147483648 sets bit 31. Only the first word of the set is sent by the peer.
        groups.Words[0] = static_cast<uint32_t>(StrToInt64(groups_text));
        // A record without groups text does not propagate; otherwise its zero would wipe the
        // groups the event already has.
        const bool propagate = zop_site != nullptr && zop_site->GroupPropagation() && !groups_text.empty();
        // With events enabled each path gets an event node of its own, kept in a folder "Events"
        // that is created with the first record. Otherwise an "E" record is posted in the name of
        // the site and a "J" record changes no node.
        if (zop_site != nullptr && zop_site->EventsEnabled()) {
          TNodFolderRessource* registry = ResourceRegistry();
          TNod* events = site->FindChildByName("Events");
          if (events == nullptr && registry != nullptr) {
            events = site->FindOrCreateChild(&ClassTNodRessFolder, "Events", true);
            if (events != nullptr) SetAsText(*events, GetText(kTextEvent));
          }
          TNodRessIEZOPEvent* event = nullptr;
          if (events != nullptr) {
            for (TNod* c = events->FirstChild(); c != nullptr && event == nullptr; c = c->NextSibling())
              if (auto* e = dynamic_cast<TNodRessIEZOPEvent*>(c);
                  e != nullptr && e->GetAddressText() == line.Path)
                event = e;
            if (event == nullptr && registry != nullptr) {
              event = dynamic_cast<TNodRessIEZOPEvent*>(
                  registry->CreateResource(ClassTNodRessIEZOPEvent, events));
              if (event != nullptr) {
                if (TNod* address = event->AddressProp())
                  static_cast<TNodPropIEAddress*>(address)->SetAddressText(line.Path);
                // The site's groups are the starting value; the peer's groups, if they are
                // propagated, replace the first word just below.
                SetGroups(*event, site->GetGroupSet());
              }
            }
          }
          if (event != nullptr) {
            if (propagate) {
              TAttribSet set = event->GetGroupSet();
              // The other words of the set keep their local content, since the record carries the
              // first one alone.
              set.Words[0] = groups.Words[0];
              SetGroups(*event, set);
              event->ReadClassFromGroups();
            }
            // The peer's label is taken while the title is empty or contains a question mark, so a
            // title given locally is not overwritten by later records.
            if (event->Title().empty() || event->Title().find('?') != std::string::npos)
              SetChildText(*event, kRessTitle, CutText(line.Label, kLabelMax));
            if (!site->HasPendingList()) event->UpdateEvent(origin, letter, state);
            // Tested after the update above, so the event's own value decides whether an "E"
            // record is posted. A "J" record merely updates the state and posts nothing.
            if (line.Code.Kind == 'E' && GetAsBoolean(*event))
              tele->PostRemoteEvent(line.Path, event->GetLabel(), groups, false, *event,
                                    JournalKindOfLetter(letter), state, origin);
          }
        } else if (line.Code.Kind == 'E') {
          tele->PostRemoteEvent(line.Path, line.Label, groups, propagate, *site, JournalKindOfLetter(letter),
                                state, origin);
        }
        SetTeleReleveStep(action, kTeleStepJournal, kTeleStepRunning);
        break;
      }
      case 'T': {
        TNod* fnct = site->FnctFolder();
        if (fnct == nullptr) break;
        TNodFnctTraceIE* trace = nullptr;
        for (TNod* c = fnct->FirstChild(); c != nullptr && trace == nullptr; c = c->NextSibling())
          if (auto* t = dynamic_cast<TNodFnctTraceIE*>(c); t != nullptr && SameText(t->Address(), line.Path))
            trace = t;
        // New traces are accepted during a build only; at other times a record with an unknown
        // address marks the trace step as failed and is dropped.
        if (trace == nullptr && site->IsBuilding()) {
          std::string name;
          // Takes the first free name from F1 to F9999, so the gap left by a deleted trace is used
          // again. If none is free the name stays empty and no trace is created.
          for (int n = 1; n <= 9999 && name.empty(); ++n)
            if (fnct->FindChildByName("F" + IntToStr(n)) == nullptr) name = "F" + IntToStr(n);
          if (!name.empty())
            trace = dynamic_cast<TNodFnctTraceIE*>(fnct->FindOrCreateChild(
                line.Code.Type == 1 ? &ClassTNodFnctTraceIEDigital : &ClassTNodFnctTraceIEAnalog, name,
                true));
        }
        if (trace == nullptr) {
          SetTeleReleveStep(action, kTeleStepTraces, kTeleStepFailed);
          break;
        }
        // Needed for a new trace, which later records find by this address. A known trace takes
        // the peer's spelling, as the search ignores case.
        SetChildText(*trace, kTraceAddress, line.Path);
        const size_t bar = line.Value.find('|');
        const std::string sample = bar == std::string::npos ? std::string() : line.Value.substr(bar + 1);
        // The value text is a date of 14 characters, "|" and the sample, which ends at the next
        // "|": "date|21.5|x" gives 21.5. Without a sample the trace still receives the label, with
        // an empty text and time 0.
        if (!line.Value.empty() && !sample.empty())
          trace->ReceiveSample(sample.substr(0, sample.find('|')), line.Label,
                               ParseDateTime(line.Value.substr(0, 14), 8));
        else
          trace->ReceiveSample("", line.Label, 0);
        SetTeleReleveStep(action, kTeleStepTraces, kTeleStepRunning);
        break;
      }
      case 'V': {
        TNodRessImportExport_* variable = FindVariableByAddress(site, line.Path);
        // As with traces, unknown paths create variables during a build only. A record that comes
        // later for a path not known here fails the value step.
        if (variable == nullptr && site->IsBuilding())
          variable = CreateVariable(line.Code.Type, site, line.Code.W, line.Code.R, line.ZNVarLabel,
                                    line.Label, line.Path);
        if (variable == nullptr) {
          SetTeleReleveStep(action, kTeleStepValues, kTeleStepFailed);
          break;
        }
        site->AddPendingItem(variable);
        std::string zn = line.ZNVarLabel;
        // Outside a build a ZNVarLabel already present is not offered a replacement; during a
        // build the peer's text is passed on as received.
        if (!site->IsBuilding() && !GetChildText(*variable, kRessZNVarLabel).empty()) zn.clear();
        variable->ConfigureFromPeer(line.Value, line.Code.W, line.Code.F, line.Label, zn);
        SetTeleReleveStep(action, kTeleStepValues, kTeleStepRunning);
        // The value is also offered to this process's own publications, with the peer's UTC date
        // and type, so it can travel on to further peers.
        if (publications != nullptr && publications->IsJournalOn())
          publications->PublishImportedChange(variable, line.Value, date, line.Code.Type);
        break;
      }
      // Records of other kinds are skipped without affecting the status, so the rest of the
      // message is still applied.
      default:
        break;
    }
  }
  return 0;
}

// ======== the page

void TNodZOPImport::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& p = *pb;
  std::string filter;
  p.GetParam("FILTER", filter, 63);
  // Any page code other than the item list's shows the sites, so an unexpected code still gives a
  // valid page.
  const int32_t tab = p.PageCode == kPageItems ? kPageItems : kPageSites;
  p.Clear(false);
  // The filter is applied by the form's validate button (Enter).
  p.BeginHeaderForm(GetText(kTextSubscription), kNodDefaultIcon, this, tab,
                    HeaderButtons({kActionEnable, kActionRefresh}), true);
  p.BeginTabBar();
  p.WriteTabCell(GetText(kTextSiteList), GetUrlPath(this) + "-" + IntToStr(kPageSites), "", 0,
                 tab == kPageSites);
  p.WriteTabCell(GetText(kTextSubscriptionList), GetUrlPath(this) + "-" + IntToStr(kPageItems), "", 0,
                 tab == kPageItems);
  p.EndTabBar();
  p.BeginTable(0, 0, -100, "");
  p.BeginLabelRow(GetText(kTextZopFilter));
  p.Write("<input type=\"text\" name=\"FILTER\" size=\"30\" value=\"");
  // Escaped because the text comes from the request and is written back inside an attribute, which
  // a quote would end.
  p.WriteEscaped(filter);
  p.Write("\">");
  p.EndLabelRow();
  p.EndTable();
  if (tab == kPageItems)
    WriteItemGrid(p, filter);
  else
    WriteSiteGrid(p, filter);
}

void TNodZOPImport::WriteSiteGrid(THTMLBuffer& p, std::string_view filter) {
  TNodFolderRessource* registry = ResourceRegistry();
  p.BeginTable(0, 1, -100, "");
  p.BeginRow(0, 0);
  for (uint32_t id : {kTextColDate, kTextColSite, kTextColStatus, kTextConnection, kTextColTransaction})
    p.WriteHeaderCellById(static_cast<int32_t>(id));
  p.Write("</tr>");
  if (registry != nullptr) {
    for (TNod* node : registry->RegisteredNodes()) {
      if (!node->IsOfClass(ClassTNodRessIESiteTeleZOPImport)) continue;
      auto* site = static_cast<TNodRessIESiteTeleZOPImport*>(node);
      const std::string date = site->DateExchange() != 0 ? FormatSecs(site->DateExchange(), 2) : "---";
      const std::string status = site->GetStatusText();
      const std::string cnx = GetSiteConnexionLabel(*site);
      // A site is left out when none of its four texts contains the filter. The texts are compared
      // as shown, so typing part of a displayed date works.
      if (!FilterMatches(date, filter) && !FilterMatches(site->Identity(), filter) &&
          !FilterMatches(status, filter) && !FilterMatches(cnx, filter))
        continue;
      p.BeginRow(0, 0);
      p.WriteTextCell(date, false);
      p.Write("<td>");
      p.WriteNodeLink(site, 0, 0, 0, "", site->Identity(), "");
      p.Write("</td>");
      p.WriteTextCell(status, true);
      p.WriteTextCell(cnx, false);
      p.WriteTextCell(IntToStr(site->CountExchange()), false);
      p.Write("</tr>");
    }
  }
  p.EndTable();
}

void TNodZOPImport::WriteItemGrid(THTMLBuffer& p, std::string_view filter) {
  TNodFolderRessource* registry = ResourceRegistry();
  p.BeginTable(0, 1, -100, "");
  p.BeginRow(0, 0);
  for (uint32_t id : {kTextColDate, kTextColSite, kTextColLegend, kTextColImported, kTextColExported,
                      kTextColAddress, kTextColW, kTextColR, kTextColFault})
    p.WriteHeaderCellById(static_cast<int32_t>(id));
  p.Write("</tr>");
  // The rows of all sites are gathered first, because they are sorted by label across the sites
  // and not within each one.
  std::vector<std::pair<TNodRessImportExport_*, TNodRessIESiteTeleZOPImport*>> rows;
  if (registry != nullptr) {
    for (TNod* node : registry->RegisteredNodes()) {
      if (!node->IsOfClass(ClassTNodRessIESiteTeleZOPImport)) continue;
      auto* site = static_cast<TNodRessIESiteTeleZOPImport*>(node);
      ForEachBelow(site, [&](TNod* n) {
        // Event nodes are variables too, but they are kept out of this grid. The walk goes on
        // regardless, so variables below them are still found.
        if (TNodRessImportExport_* v = AsVariable(n); v != nullptr && !v->IsOfClass(ClassTNodRessIEZOPEvent))
          rows.emplace_back(v, site);
        return true;
      });
    }
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    // Compares strictly, as std::sort requires; rows with equal labels may come in either order.
    return CompareTextLocale(a.first->GetLabel(), b.first->GetLabel()) < 0;
  });
  for (const auto& [variable, site] : rows) {
    const std::string date = variable->RawChangeTime() != 0
                                 ? FormatSecs(UtcToLocal(static_cast<int32_t>(variable->RawChangeTime())), 2)
                                 : "---";
    // Date, site identity and site label are matched against the filter, so naming a site narrows
    // the grid to its variables.
    if (!FilterMatches(date, filter) && !FilterMatches(site->Identity(), filter) &&
        !FilterMatches(site->GetLabel(), filter))
      continue;
    p.BeginRow(0, 0);
    p.WriteTextCell(date, false);
    p.WriteTextCell(site->Identity(), false);
    p.Write("<td>");
    p.WriteNodeLink(variable, 0, 0, 0, "", variable->GetLabel(), "");
    p.Write("</td>");
    p.WriteTextCell(variable->GetImportedValueText(), false);
    p.WriteTextCell(variable->GetExportValueText(), false);
    p.WriteTextCell(variable->GetAddressText(), false);
    p.WriteTextCell(variable->Exports() ? "X" : "", false);
    p.WriteTextCell(variable->Imports() ? "X" : "", false);
    p.WriteTextCell(variable->Fault() ? "X" : "", false);
    p.Write("</tr>");
  }
  p.EndTable();
}
