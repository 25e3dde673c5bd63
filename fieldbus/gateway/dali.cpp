/*
 * Runs the ballasts of a DALI module: it finds their addresses, links them to sectors, sends them
 * levels and settings and follows their answers. A changed property sets a pending bit on a sector
 * or a ballast; BuildRequest lets Refill turn these bits into queue entries and appends what fits
 * to the request. ParseReply matches the answers with the queued entries and gives them to the
 * ballast at that address, which renews its answer deadline. Once a second a sector supervises its
 * linked ballasts, and the deadlines become Connected, the counts and the fault. A ballast gets
 * its settings after its group membership is settled. A search or a wink stops the refilling.
 */
#include "fieldbus/gateway/dali.h"

#include <algorithm>
#include <cmath>

#include "fieldbus/gateway/dali_texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/zod.h"
#include "nodes/aliases.h"
#include "nodes/named.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/registry.h"

ORVO_NOD_CLASS_DEFINE(TNodRessKEDADali, TNodRessKEDA,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKedaDali, kIconRess, kTextDaliClass));
ORVO_NOD_CLASS_DEFINE(TNodRessSecteurDali, TNodRess,
                      NodInfo(kKindBoolean, kClassIdSecteurDali, kIconRess, kTextDaliSectorClass));
// The boolean value of a ballast is its enabled state: linking it to a sector sets it, losing the
// link clears it.
ORVO_NOD_CLASS_DEFINE(TNodBallastDali, TNodVarBoolean,
                      NodInfo(kKindBoolean, kClassIdBallastDali, kIconRess, kTextDaliBallastClass));

namespace {

// Request and reply bytes of the module.
constexpr size_t kReqControl = 2;
constexpr size_t kReqSequence = 3;
constexpr size_t kReqWinkAddress = 4;
constexpr size_t kReplyStatus = 3;
constexpr uint8_t kControlSearch = 0x01;
constexpr uint8_t kControlRebuild = 0x03;
constexpr uint8_t kControlWink = 0x08;
constexpr uint8_t kStatusSearchAccepted = 0x01;
constexpr uint8_t kStatusSearchResult = 0x02;
constexpr uint8_t kStatusReady = 0x04;
constexpr uint8_t kStatusShortCircuit = 0x10;

// A search or a rebuild without a result by this time is given up in Process, so that normal
// traffic resumes.
constexpr int32_t kSearchSeconds = 270;
// A ballast counts as connected for this long after its last answer. With a status poll every 18
// s, six polls fit in before it is reported lost.
constexpr int32_t kAnswerSeconds = 120;
constexpr int32_t kWinkSeconds = 300;
// Longest wait for the answers to the group queries; after it the ballast is treated as settled,
// since its settings would otherwise be held back for good.
constexpr int32_t kGroupCheckSeconds = 30;
constexpr int32_t kStatusPollSeconds = 18;
// A lost ballast is polled more often than a connected one, so its return is noticed within
// seconds.
constexpr int32_t kStatusPollLostSeconds = 5;
constexpr size_t kLabelMax = 63;
constexpr uint8_t kLampFailureBit = 0x02;

// Fade choice 0..5 as the value sent to the ballast: choice 2 sends 6.
constexpr uint8_t kFadeValues[] = {0, 4, 6, 8, 10, 12};

// The bits a sector or ballast queues, in their order, with what each sends.
constexpr uint16_t kSettingOrder[] = {kDaliPendMaxLevel, kDaliPendMinLevel, kDaliPendFadeTime,
                                      kDaliPendSetPoint, kDaliPendPhysMin,  kDaliPendPowerOn,
                                      kDaliPendFailure};

// Queues the command of one pending bit for the addresses given (command frame, arc frame).
void QueueBit(dali::TDaliQueue& queue, uint16_t bit, uint8_t command, uint8_t arc,
              const TNodRessSecteurDali& sector, bool winks) {
  switch (bit) {
    case kDaliPendMaxLevel:
      queue.AddSetting(command, static_cast<uint8_t>(PercentToArcLevel(sector.MaxLevel())),
                       kDaliCmdStoreMaxLevel);
      break;
    case kDaliPendMinLevel:
      queue.AddSetting(command, static_cast<uint8_t>(PercentToArcLevel(sector.MinLevel())),
                       kDaliCmdStoreMinLevel);
      break;
    case kDaliPendFadeTime:
      // While the ballast winks its fade time is sent as 0. NodeChanged marks the fade time
      // pending again when the wink ends, which brings the sector's value back.
      queue.AddSetting(command, winks ? 0 : DaliFadeValue(sector.FadeTime()), kDaliCmdStoreFadeTime);
      break;
    case kDaliPendSetPoint:
      // The set point goes out on the arc address as a direct level, with no store command, unlike
      // the limits and the power-on and failure levels.
      queue.Add(arc, static_cast<uint8_t>(PercentToArcLevel(sector.SetPointLevel())));
      break;
    case kDaliPendPhysMin:
      queue.Add(command, kDaliCmdQueryPhysMin);
      break;
    case kDaliPendPowerOn:
      queue.AddSetting(command, static_cast<uint8_t>(PercentToArcLevel(sector.PowerOnLevel())),
                       kDaliCmdStorePowerOnLevel);
      break;
    case kDaliPendFailure:
      queue.AddSetting(command, static_cast<uint8_t>(PercentToArcLevel(sector.FailureLevel())),
                       kDaliCmdStoreFailureLevel);
      break;
    default:
      break;
  }
}

// The text of each set bit of a transaction status, each followed by ",", the last "," made ")".
constexpr uint32_t kTransactionTexts[8] = {
    kTextDaliErrorCol,   kTextDaliErrorBusShort, kTextDaliErrorNoRx, kTextDaliErrorNoAnswer, 0,
    kTextDaliErrorFrame, kTextDaliErrorBit,      kTextDaliErrorMisc};

// " (" + the texts + ")"; nothing when the list is empty.
std::string Parenthesised(const std::vector<uint32_t>& texts) {
  if (texts.empty()) return std::string();
  std::string out = " (";
  for (size_t i = 0; i < texts.size(); ++i) out += GetText(texts[i]) + (i + 1 < texts.size() ? "," : ")");
  return out;
}

std::string InParentheses(uint32_t text) {
  return " (" + GetText(text) + ")";
}

}  // namespace

// Logarithmic curve: 1..100 % covers arc levels 85..254, and 0 stays 0 (off) because the logarithm
// has no value there. The 1.5 is the curve's offset 1 plus 0.5 for rounding. For 10 %: log10(100)
// = 2, 1.5 + 168.67 = 170.17, so 170.
int PercentToArcLevel(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == 0) return 0;
  return static_cast<int>(1.5 + (253.0 / 3.0) * std::log10(10.0 * percent));
}

// Inverse of PercentToArcLevel, rounded to a whole percent and limited to 0..100. A round trip can
// be off by one: 50 % gives arc level 229, which reads back as 50.53 + 0.5 = 51.03, so 51. Arc
// level 0 gives 0.
int ArcLevelToPercent(int arc) {
  const double p = std::pow(10.0, (arc - 1) * 3.0 / 253.0) / 10.0 + 0.5;
  return static_cast<int>(std::clamp(p, 0.0, 100.0));
}

uint8_t DaliFadeValue(int choice) {
  return kFadeValues[std::clamp(choice, 0, 5)];
}

// =========================================================================================================
// The module

void TNodRessKEDADali::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kPlainChildGrid);
  TNodRessKEDA::HandleStage(stage);
  if (stage == kNodStageCreate) {
    ExtraTabText1 = kTextDaliNetworkTab;
    ConfigureIOPin(*this, kKedaConnected, false, true, 8);
    GetOrCreateIOPin(*this, kDaliCount, ClassTNodPropIOOutVirtualAnalog, 10, true, false, "Count");
    GetOrCreateIOPin(*this, kDaliCountOk, ClassTNodPropIOOutVirtualAnalog, 12, true, false, "CountOk");
    // The loop changes the flags of the two count pins just created: bit 0x08 is set and bit 0x20
    // cleared, the others stay.
    for (int32_t id : {kDaliCount, kDaliCountOk})
      if (TNod* pin = ChildById(id)) pin->SetFlags(static_cast<uint8_t>((pin->Flags() | 0x08) & ~0x20));
    DeclareProperty(kDaliDetectedCC, ClassTNodPropVirtualBoolean, kNodDeclaredValueNotSaved, 0);
    ballasts_ = DeclareProperty(kDaliBallasts, ClassTNodFolder, kNodDeclared, 0);
    // Queue entries refer to ballasts by address, so none may survive into a new life of the
    // module.
    queue_.Clear();
  } else if (stage == kNodStageStart) {
    sequence_ = 0;
    sector_cursor_ = 0;
    ready_ = true;
    search_running_ = search_pending_ = rebuild_ = false;
    wink_address_ = dali::kNoAddress;
    // The ballasts are counted in the next Process rather than here, in one pass for the module
    // and its sectors.
    recount_pending_ = true;
    // A module starts with at least one sector, because AddBallast links new ballasts to the first
    // one.
    if (Sectors().empty()) AddSector();
  } else if (stage == kNodStageFree) {
    queue_.Clear();
  }
}

std::string TNodRessKEDADali::GetChildName(int32_t id) const {
  switch (id) {
    case kDaliCount:
      return "Count";
    case kDaliCountOk:
      return "CountOk";
    case kDaliDetectedCC:
      return "DetectedCC";
    case kDaliBallasts:
      return "Ballasts";
    default:
      return TNodRessKEDA::GetChildName(id);
  }
}

bool TNodRessKEDADali::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kDaliCount:
      ValueFromSmall(value, static_cast<int8_t>(count_));
      return true;
    case kDaliCountOk:
      ValueFromSmall(value, static_cast<int8_t>(count_ok_));
      return true;
    case kDaliDetectedCC:
      ValueFromBool(value, detected_cc_);
      return true;
    default:
      return TNodRessKEDA::GetChildValue(id, value);
  }
}

bool TNodRessKEDADali::SetChildValue(int32_t id, const TZODValue& value) {
  // The counts and the short-circuit state come from the module's own logic, so writes from
  // outside are refused.
  if (id == kDaliCount || id == kDaliCountOk || id == kDaliDetectedCC) return false;
  return TNodRessKEDA::SetChildValue(id, value);
}

void TNodRessKEDADali::NodeChanged(TNod* node) {
  TNodRessKEDA::NodeChanged(node);
  if (node == nullptr || node->Parent() != this || node->Id() != kDaliDetectedCC || !detected_cc_) return;
  // With the bus in short circuit no answer can be relied on, so the deadlines are expired at once
  // instead of running out over up to 120 s.
  for (TNodBallastDali* b : Ballasts()) b->LoseAnswer();
}

// Returns the ballasts in child order without those waiting to be freed. The sectors keep an index
// into this list between calls, so the order matters to them.
std::vector<TNodBallastDali*> TNodRessKEDADali::Ballasts() const {
  std::vector<TNodBallastDali*> out;
  if (ballasts_ == nullptr) return out;
  for (TNod* c = ballasts_->FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* b = dynamic_cast<TNodBallastDali*>(c); b != nullptr && !c->PendingFree) out.push_back(b);
  return out;
}

std::vector<TNodRessSecteurDali*> TNodRessKEDADali::Sectors() const {
  std::vector<TNodRessSecteurDali*> out;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* s = dynamic_cast<TNodRessSecteurDali*>(c); s != nullptr && !c->PendingFree) out.push_back(s);
  return out;
}

TNodRessSecteurDali* TNodRessKEDADali::FirstSector() const {
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* s = dynamic_cast<TNodRessSecteurDali*>(c); s != nullptr && !c->PendingFree) return s;
  return nullptr;
}

// Gives the first ballast in child order with this address. Called with kNoAddress it finds the
// first one that has none, which ApplySearchResult uses during a rebuild.
TNodBallastDali* TNodRessKEDADali::BallastByAddress(uint8_t address) const {
  if (ballasts_ == nullptr) return nullptr;
  for (TNod* c = ballasts_->FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* b = dynamic_cast<TNodBallastDali*>(c);
        b != nullptr && !c->PendingFree && b->Address() == address)
      return b;
  return nullptr;
}

bool TNodRessKEDADali::IsAddressDuplicated(const TNodBallastDali& ballast) const {
  // Several ballasts may be without an address at the same time; that is not a duplicate.
  if (ballast.Address() == dali::kNoAddress) return false;
  for (TNodBallastDali* b : Ballasts())
    if (b != &ballast && b->Address() == ballast.Address()) return true;
  return false;
}

void TNodRessKEDADali::RecountSectors() {
  for (TNodRessSecteurDali* s : Sectors()) s->Recount();
}

void TNodRessKEDADali::Recount() {
  // Cleared before counting, so that a request made while the counts change is kept for the next
  // Process.
  recount_pending_ = false;
  int n = 0;
  int ok = 0;
  for (TNodBallastDali* b : Ballasts()) {
    ++n;
    if (b->Connected()) ++ok;
  }
  Store(kDaliCount, count_, static_cast<uint8_t>(n));
  Store(kDaliCountOk, count_ok_, static_cast<uint8_t>(ok));
  RecountSectors();
}

// A search waiting for its acceptance goes before a wink. Once the module has accepted it the byte
// falls back to the wink or 0, although the search is still running.
uint8_t TNodRessKEDADali::ControlByte() const {
  if (search_pending_) return rebuild_ ? kControlRebuild : kControlSearch;
  return SomeBallastWinks() ? kControlWink : 0;
}

// Tops up the queue from the sectors in turn. sector_cursor_ counts from 1 and stays on the sector
// that filled the queue, so the next call continues there and later sectors are not starved by the
// first ones.
void TNodRessKEDADali::Refill() {
  if (ballasts_ == nullptr || queue_.Size() >= dali::kQueueFull || search_running_ || SomeBallastWinks())
    return;
  const std::vector<TNodRessSecteurDali*> sectors = Sectors();
  if (sector_cursor_ == 0) sector_cursor_ = 1;
  while (sector_cursor_ <= sectors.size()) {
    TNodRessSecteurDali* sector = sectors[sector_cursor_ - 1];
    // A false return means that the queue filled up before the sector was through; leaving here
    // keeps the cursor on it. Sectors whose value is false are passed over.
    if (sector->Value() && !sector->QueueCommands(queue_)) return;
    ++sector_cursor_;
  }
  sector_cursor_ = 1;
}

// Writes the module's entry for one poll. A length of 0 means nothing to send; otherwise the
// header goes out even when no item can follow, so that the control byte reaches the module. Items
// follow when the module is ready, the bus has no short circuit and neither a search nor a wink is
// under way.
void TNodRessKEDADali::BuildRequest(std::span<uint8_t> entry, uint16_t room) {
  // Set first, so that the early returns below leave an empty entry.
  entry[kKedaEntryLength] = 0;
  if (!InService()) return;
  room = std::min(room, dali::kRequestMax);
  if (room < dali::kRequestHeader || entry.size() < room) return;
  entry[kKedaEntryLength] = static_cast<uint8_t>(dali::kRequestHeader);
  entry[1] = kKedaCmdData;
  entry[kReqControl] = ControlByte();
  // The number moves on with each request built, whether or not it carries items.
  entry[kReqSequence] = ++sequence_;
  Refill();
  // The queued entries are not lost here: they wait in the queue until the module is ready and the
  // short circuit is gone.
  if (!ready_ || detected_cc_ || room < dali::kItemRoom) return;
  if (entry[kReqControl] == kControlWink) {
    entry[kReqWinkAddress] = wink_address_;
    entry[kKedaEntryLength] = static_cast<uint8_t>(dali::kRequestHeader + 1);
    return;
  }
  if (search_running_) return;
  // The items start behind the header and get what is left of the room; AppendItems returns the
  // bytes it used, which are added to the length.
  const size_t appended =
      queue_.AppendItems(entry.subspan(dali::kRequestHeader, room - dali::kRequestHeader), room);
  entry[kKedaEntryLength] = static_cast<uint8_t>(dali::kRequestHeader + appended);
}

bool TNodRessKEDADali::ParseReply(std::span<uint8_t> entry) {
  if (entry.empty()) return true;
  // The length byte comes from the device, so it is limited to the bytes really received before
  // anything is read by it.
  const size_t length = std::min<size_t>(entry[kKedaEntryLength], entry.size());
  // A reply too short to hold the status byte changes nothing, not even the ready state.
  if (length <= kReplyStatus) return true;
  const uint8_t status = entry[kReplyStatus];
  ready_ = (status & kStatusReady) != 0;
  Store(kDaliDetectedCC, detected_cc_, (status & kStatusShortCircuit) != 0);
  // Acceptance is taken from a reply without payload. It ends the repetition of the search command
  // in the control byte, while search_running_ stays set until the result or the timeout.
  if (length <= dali::kRequestHeader && (status & kStatusSearchAccepted) != 0) search_pending_ = false;
  const std::span<const uint8_t> payload(entry.data() + dali::kRequestHeader,
                                         length > dali::kRequestHeader ? length - dali::kRequestHeader : 0);
  if ((status & kStatusSearchResult) != 0) {
    // A result that arrives with no search running, for instance after the timeout, is dropped. An
    // unreadable result still ends the search.
    if (search_running_) {
      std::vector<uint8_t> found;
      // Must come before StopSearch, which clears rebuild_: ApplySearchResult needs it to tell a
      // rebuild from a plain search.
      if (dali::ParseSearchResult(payload, found)) ApplySearchResult(found);
      StopSearch();
    }
    // The payload of such a reply is the list of addresses, so it must not be read as answer
    // items.
    return true;
  }
  ReadAnswers(payload);
  return true;
}

// The queue finds the entry that an answer belongs to, and the entry's address leads to the
// ballast. Answers to group frames are skipped, as they belong to no single ballast, and so are
// those for an address that no ballast holds now.
void TNodRessKEDADali::ReadAnswers(std::span<const uint8_t> payload) {
  dali::ParseAnswerItems(payload, [this](const dali::TDaliAnswer& answer) {
    queue_.Answer(answer, [this, &answer](const dali::TDaliEntry& e) {
      if (!dali::IsShortAddressByte(e.Address)) return;
      if (TNodBallastDali* b = BallastByAddress(dali::ShortAddressOf(e.Address)))
        b->ApplyAnswer(e, answer.Status, answer.Answer);
    });
  });
}

void TNodRessKEDADali::Process() {
  TNodRessKEDA::Process();
  const int32_t now = GetUptime();
  // Process may run many times a second; resends and the search timeout need checking once.
  if (now != last_second_) {
    last_second_ = now;
    queue_.CheckResends();
    if (search_running_ && SecTimerExpired(search_deadline_)) StopSearch();
  }
  if (recount_pending_) Recount();
}

std::string TNodRessKEDADali::GetStateText() {
  std::string text = TNodRessKEDA::GetStateText();
  if (InService() && detected_cc_) text += InParentheses(kTextDaliShortCircuit);
  return text;
}

// Starts a search that keeps the known addresses: ballasts already recorded stay as they are and
// unknown addresses get a new one.
void TNodRessKEDADali::StartSearch() {
  search_running_ = true;
  search_pending_ = true;
  rebuild_ = false;
  SecTimerArm(search_deadline_, kSearchSeconds);
}

// Starts a search in which the addresses are given out anew, so each ballast first loses its
// address. The records stay, with their labels and sector links, and receive the found addresses
// in ApplySearchResult.
void TNodRessKEDADali::StartRebuild() {
  for (TNodBallastDali* b : Ballasts()) {
    b->SetAddress(dali::kNoAddress);
    b->LoseAnswer();
    // Turns the expired deadline into Connected here, without waiting for the sector's next pass.
    b->Supervise();
  }
  search_running_ = true;
  search_pending_ = true;
  rebuild_ = true;
  SecTimerArm(search_deadline_, kSearchSeconds);
}

void TNodRessKEDADali::StopSearch() {
  search_running_ = false;
  search_pending_ = false;
  rebuild_ = false;
}

// In a rebuild the found addresses go to the records without one, in child order: with two records
// and the addresses 0, 1 and 2, the records take 0 and 1 and a third is created for 2. In a plain
// search a known address changes nothing. Records that were not found are kept in both cases.
void TNodRessKEDADali::ApplySearchResult(const std::vector<uint8_t>& addresses) {
  for (uint8_t k : addresses) {
    TNodBallastDali* record = BallastByAddress(rebuild_ ? dali::kNoAddress : k);
    if (record != nullptr)
      record->SetAddress(k);
    else
      AddBallast(k);
  }
  recount_pending_ = true;
}

// Creates an enabled ballast in the first sector; returns null when the module is full or the
// record cannot be created.
TNodBallastDali* TNodRessKEDADali::AddBallast(uint8_t address) {
  if (ballasts_ == nullptr || Ballasts().size() >= static_cast<size_t>(kDaliMaxBallasts)) return nullptr;
  auto* b = dynamic_cast<TNodBallastDali*>(
      ballasts_->FindOrCreateChild(&ClassTNodBallastDali, ballasts_->MakeFreeNumberedName("B", 2), true));
  if (b == nullptr) return nullptr;
  // The address is set before the sector link, because NodeChanged queues settings on a new link
  // just for a ballast that has an address.
  b->SetAddress(address);
  SetAsBoolean(*b, true);
  b->SetSectorLink(FirstSector());
  recount_pending_ = true;
  return b;
}

TNodRessSecteurDali* TNodRessKEDADali::AddSector() {
  if (Sectors().size() >= static_cast<size_t>(kDaliMaxSectors)) return nullptr;
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  // The sector is a resource like others, so its name comes from the registry, while its parent is
  // this module. The name also serves as its first title.
  const std::string name = registry->NewResourceName();
  auto* sector =
      dynamic_cast<TNodRessSecteurDali*>(registry->CreateChild(ClassTNodRessSecteurDali, this, name));
  if (sector != nullptr) SetChildText(*sector, kRessTitle, name);
  return sector;
}

// Gives the ballast a new address. When another ballast holds it, the two swap: if A at 3 asks for
// 7 and B is at 7, B gets 3. The sector links and physical minimums are swapped too, so they stay
// with the device at each address while the labels stay with the records.
void TNodRessKEDADali::TakeAddress(TNodBallastDali& ballast, uint8_t address) {
  // Both partners of a swap are marked Exchanged, so a later request for the second one cannot
  // undo it.
  if (ballast.Exchanged || address == ballast.Address()) return;
  TNodBallastDali* other = address == dali::kNoAddress ? nullptr : BallastByAddress(address);
  if (other == nullptr || other == &ballast) {
    ballast.SetAddress(address);
    return;
  }
  // The ballast's own values are read before the first write; afterwards they would already be the
  // partner's.
  const uint8_t own = ballast.Address();
  TNodRessSecteurDali* own_sector = ballast.SectorTarget();
  TNodRessSecteurDali* other_sector = other->SectorTarget();
  const int own_min = ballast.PhysicalMinimum();
  ballast.SetAddress(address);
  other->SetAddress(own);
  ballast.SetSectorLink(other_sector);
  other->SetSectorLink(own_sector);
  ballast.SetPhysicalMinimum(other->PhysicalMinimum());
  other->SetPhysicalMinimum(own_min);
  ballast.Exchanged = true;
  other->Exchanged = true;
}

// =========================================================================================================
// The sector

void TNodRessSecteurDali::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kHasWMode);
  TNodRess::HandleStage(stage);
  if (stage == kNodStageCreate) {
    AddKindOptions(kPlainChildGrid);
    ExtraTabText1 = kTextDaliBallasts;
    AddWModeChoice(kTextDaliWModeMissing, 0, true);
    AddWModeChoice(kTextDaliWModeLamp, 1, false);
    AddWModeChoice(kTextDaliWModeEither, 2, false);
    ConfigureIOPin(*this, kRessWitness, false, true, 2);
    GetOrCreateIOPin(*this, kSectSet, ClassTNodPropIOInBoolean, 11, true, false, "Set");
    GetOrCreateIOPin(*this, kSectSetPoint, ClassTNodPropIOInInteger, 13, true, true, "SetPoint");
    GetOrCreateIOPin(*this, kSectCount, ClassTNodPropIOOutVirtualAnalog, 11, true, false, "Count");
    GetOrCreateIOPin(*this, kSectCountOk, ClassTNodPropIOOutVirtualAnalog, 13, true, false, "CountOk");
    for (int32_t id : {kSectCount, kSectCountOk})
      if (TNod* pin = ChildById(id)) pin->SetFlags(static_cast<uint8_t>((pin->Flags() | 0x08) & ~0x20));
    DeclareProperty(kSectSyncSector, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    // Declares a run of small properties by counting through the ids, so the ids from GroupDali to
    // Manual must stay consecutive.
    for (int32_t id = kSectGroupDali; id <= kSectManual; ++id)
      DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kSectManualVal, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  } else if (stage == kNodStageStart) {
    // A synchronised sector stored without a group gets one at the start.
    if (sync_ && group_ == kDaliNoGroup) group_ = FindFreeGroup();
    if (TNodRessKEDADali* m = Module()) m->RequestRecount();
  }
}

std::string TNodRessSecteurDali::GetChildName(int32_t id) const {
  // Indexed by id - kSectSet, so the names must keep the order of the ids.
  static constexpr const char* kNames[] = {"Set",       "SetPoint", "Count",    "CountOk",  "SyncSector",
                                           "GroupDali", "MaxLevel", "MinLevel", "FadeTime", "PwOnLevel",
                                           "DefLevel",  "Manual",   "ManualVal"};
  if (id >= kSectSet && id <= kSectManualVal) return kNames[id - kSectSet];
  return TNodRess::GetChildName(id);
}

bool TNodRessSecteurDali::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSectCount:
      ValueFromSmall(value, static_cast<int8_t>(count_));
      return true;
    case kSectCountOk:
      ValueFromSmall(value, static_cast<int8_t>(count_ok_));
      return true;
    case kSectSyncSector:
      ValueFromBool(value, sync_);
      return true;
    case kSectGroupDali:
      ValueFromSmall(value, static_cast<int8_t>(group_));
      return true;
    case kSectMaxLevel:
      ValueFromSmall(value, max_level_);
      return true;
    case kSectMinLevel:
      ValueFromSmall(value, min_level_);
      return true;
    case kSectFadeTime:
      ValueFromSmall(value, fade_time_);
      return true;
    case kSectPwOnLevel:
      ValueFromSmall(value, power_on_level_);
      return true;
    case kSectDefLevel:
      ValueFromSmall(value, failure_level_);
      return true;
    case kSectManual:
      ValueFromSmall(value, manual_);
      return true;
    case kSectManualVal:
      ValueFromDouble(value, manual_val_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

// Holds a level within the sector's limits, but leaves 0 as off even when the minimum is higher.
// With limits 10 and 80: 0 gives 0, 5 gives 10, 95 gives 80.
int TNodRessSecteurDali::ClampLevel(int level) const {
  if (level <= 0) return 0;
  return std::clamp(level, static_cast<int>(min_level_), static_cast<int>(max_level_));
}

bool TNodRessSecteurDali::SetChildValue(int32_t id, const TZODValue& value) {
  // Before the start the stored values are taken as they are: the ranges depend on each other.
  const bool loading = !HasStarted();
  // Limited to the range of a signed byte before the cast, so that a large number ends at the
  // limit instead of wrapping round.
  const int v = static_cast<int>(std::clamp<int32_t>(ValueAsLong(value), -128, 127));
  // ChildChanged is reported just for a real change: it leads to NodeChanged, which would
  // otherwise send an unchanged setting again.
  auto store = [&](int8_t& field, int stored) {
    const int8_t x = static_cast<int8_t>(stored);
    if (field == x) return true;
    field = x;
    ChildChanged(id);
    return true;
  };
  switch (id) {
    case kSectCount:
    case kSectCountOk:
      return false;
    case kSectSyncSector:
      return StoreChildBoolean(*this, id, value, sync_);
    case kSectGroupDali: {
      int8_t g = static_cast<int8_t>(group_);
      store(g, std::clamp(v, 0, static_cast<int>(kDaliNoGroup)));
      group_ = static_cast<uint8_t>(g);
      return true;
    }
    case kSectMaxLevel:
      // Once started, the maximum cannot go below the minimum, nor the minimum above the maximum;
      // ClampLevel relies on that order.
      return store(max_level_,
                   loading ? std::clamp(v, 0, 100) : std::clamp(v, static_cast<int>(min_level_), 100));
    case kSectMinLevel:
      if (loading) return store(min_level_, std::clamp(v, 0, 100));
      // The highest physical minimum of the ballasts is the floor and the maximum has the last
      // word: with a physical minimum of 3 and a maximum of 100, asking for 1 stores 3.
      return store(min_level_, std::clamp(std::max(v, highest_phys_min_), 0, static_cast<int>(max_level_)));
    case kSectFadeTime:
      return store(fade_time_, std::clamp(v, 0, 5));
    case kSectPwOnLevel:
      return store(power_on_level_, loading ? std::clamp(v, 0, 100) : ClampLevel(v));
    case kSectDefLevel:
      return store(failure_level_, loading ? std::clamp(v, 0, 100) : ClampLevel(v));
    case kSectManual:
      return store(manual_, std::clamp(v, 0, 2));
    case kSectManualVal: {
      const double x = ValueAsDouble(value);
      // After the start the fraction is dropped before the limits apply: 45.7 becomes 45. While
      // loading it is kept.
      const double clamped = loading ? std::clamp(x, 0.0, 100.0) : ClampLevel(static_cast<int>(x));
      if (clamped == manual_val_) return true;
      manual_val_ = clamped;
      ChildChanged(id);
      return true;
    }
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

TNodRessKEDADali* TNodRessSecteurDali::Module() const {
  return dynamic_cast<TNodRessKEDADali*>(Parent());
}

// The level to send: the manual value while Manual is not 0, otherwise the SetPoint pin held
// within the limits, with 0 or less meaning off.
int TNodRessSecteurDali::SetPointLevel() const {
  if (manual_ != 0) return static_cast<int>(manual_val_);
  const int set_point = GetChildLong(*this, kSectSetPoint);
  if (set_point <= 0) return 0;
  return std::clamp(set_point, static_cast<int>(min_level_), static_cast<int>(max_level_));
}

std::vector<TNodBallastDali*> TNodRessSecteurDali::LinkedBallasts() const {
  std::vector<TNodBallastDali*> out;
  if (TNodRessKEDADali* m = Module())
    for (TNodBallastDali* b : m->Ballasts())
      if (b->SectorTarget() == this) out.push_back(b);
  return out;
}

// Records what must be sent. With a group the bits stay on the sector and go out once for the
// whole group. Without one they are copied to the enabled, connected ballasts; the others need
// nothing here, since a ballast marks its settings itself when it becomes connected.
void TNodRessSecteurDali::MarkPending(uint16_t bits) {
  if (group_ != kDaliNoGroup) {
    pending_ |= bits;
    return;
  }
  for (TNodBallastDali* b : LinkedBallasts())
    if (b->Value() && b->Connected()) b->AddPending(bits);
}

// Queues the commands of the linked ballasts, then those of the group. Returns false when the
// queue filled up first; ballast_cursor_ then keeps the place for the next call. The cursor
// indexes the module's whole list, not just this sector's ballasts.
bool TNodRessSecteurDali::QueueCommands(dali::TDaliQueue& queue) {
  TNodRessKEDADali* module = Module();
  if (module == nullptr) return true;
  const std::vector<TNodBallastDali*> ballasts = module->Ballasts();
  // The list may have become shorter since the last call.
  if (ballast_cursor_ > ballasts.size()) ballast_cursor_ = 0;
  bool answering = false;
  bool done = true;
  for (size_t i = ballast_cursor_; i < ballasts.size(); ++i) {
    // Tested between ballasts, so the commands of one ballast stay together even if they take the
    // queue past the limit.
    if (queue.Size() >= dali::kQueueFull) {
      ballast_cursor_ = i;
      done = false;
      break;
    }
    TNodBallastDali* b = ballasts[i];
    if (b->SectorTarget() != this) continue;
    b->QueueCommands(queue, *this);
    if (b->Connected()) answering = true;
  }
  if (done) ballast_cursor_ = 0;
  // Group commands need a connected ballast among those visited in this call; otherwise the bits
  // stay pending.
  if (answering && group_ != kDaliNoGroup) QueueGroupCommands(queue);
  return done;
}

void TNodRessSecteurDali::QueueGroupCommands(dali::TDaliQueue& queue) {
  const uint8_t command = dali::GroupCommandAddress(group_);
  const uint8_t arc = dali::GroupArcAddress(group_);
  // Earlier frames to this group are still being repeated. Newer values wait with their bits set,
  // so an old repeat does not arrive after them.
  if (queue.IsResending(command) || queue.IsResending(arc)) return;
  for (uint16_t bit : kSettingOrder) {
    // The physical minimum is a query about one device, and ReadAnswers takes answers to short
    // addresses alone, so it is not asked of a group.
    if (bit == kDaliPendPhysMin || (pending_ & bit) == 0) continue;
    QueueBit(queue, bit, command, arc, *this, false);
    pending_ &= static_cast<uint16_t>(~bit);
  }
}

// Gives the lowest group that no other sector of the module holds: with 0 and 1 taken, used is
// 0x0003 and the result is 2. When none is left, SyncSector is switched off and kDaliNoGroup
// returned, so the sector addresses its ballasts singly.
uint8_t TNodRessSecteurDali::FindFreeGroup() {
  uint16_t used = 0;
  if (TNodRessKEDADali* m = Module())
    for (TNodRessSecteurDali* s : m->Sectors())
      if (s != this && s->group_ < kDaliNoGroup) used |= static_cast<uint16_t>(1u << s->group_);
  for (uint8_t g = 0; g < kDaliNoGroup; ++g)
    if ((used & (1u << g)) == 0) return g;
  if (sync_) {
    sync_ = false;
    ChildChanged(kSectSyncSector);
  }
  return kDaliNoGroup;
}

void TNodRessSecteurDali::Recount() {
  int n = 0;
  int ok = 0;
  for (TNodBallastDali* b : LinkedBallasts()) {
    ++n;
    if (b->Connected()) ++ok;
  }
  if (count_ != n) {
    count_ = static_cast<uint8_t>(n);
    ChildChanged(kSectCount);
  }
  if (count_ok_ != ok) {
    count_ok_ = static_cast<uint8_t>(ok);
    ChildChanged(kSectCountOk);
  }
}

// Keeps the highest physical minimum seen; it is never lowered here. With 3 stored, an answer of
// 10 raises MinLevel to 10 if it was lower. Going through the property limits it to MaxLevel and
// reports the change.
void TNodRessSecteurDali::RaisePhysicalMinimum(int percent) {
  highest_phys_min_ = std::max(highest_phys_min_, percent);
  if (min_level_ < highest_phys_min_)
    SetChildSmall(*this, kSectMinLevel, static_cast<int8_t>(highest_phys_min_));
}

void TNodRessSecteurDali::SyncChanged() {
  if (sync_) {
    group_ = FindFreeGroup();
    ChildChanged(kSectGroupDali);
    if (group_ == kDaliNoGroup) return;
    // Connected ballasts compare their groups with the new one. The others already asked for a
    // check when they were lost or started.
    for (TNodBallastDali* b : LinkedBallasts())
      if (b->Connected()) b->RequestGroupCheck();
    return;
  }
  if (group_ != kDaliNoGroup) {
    for (TNodBallastDali* b : LinkedBallasts())
      if (b->Connected()) b->RemoveFromGroup(group_);
  }
  group_ = kDaliNoGroup;
  ChildChanged(kSectGroupDali);
}

void TNodRessSecteurDali::NodeChanged(TNod* node) {
  TNodRess::NodeChanged(node);
  // Values loaded before the start are not commands and must not be sent as changes.
  if (node == nullptr || node->Parent() != this || !HasStarted()) return;
  switch (node->Id()) {
    case kSectSet:
      // The pin works as a trigger: becoming true sends the present level again, becoming false
      // does nothing.
      if (GetChildBoolean(*this, kSectSet)) MarkPending(kDaliPendSetPoint);
      break;
    case kSectSetPoint:
      // In manual mode the pin has no influence on the level, so its changes cause no traffic.
      if (manual_ == 0) MarkPending(kDaliPendSetPoint);
      break;
    case kSectMaxLevel:
      MarkPending(kDaliPendMaxLevel);
      break;
    case kSectMinLevel:
      MarkPending(kDaliPendMinLevel);
      break;
    case kSectFadeTime:
      MarkPending(kDaliPendFadeTime);
      break;
    case kSectPwOnLevel:
      MarkPending(kDaliPendPowerOn);
      break;
    case kSectDefLevel:
      MarkPending(kDaliPendFailure);
      break;
    case kSectManual:
    case kSectManualVal:
      MarkPending(kDaliPendSetPoint);
      break;
    case kSectSyncSector:
      SyncChanged();
      break;
    default:
      break;
  }
}

// The second-by-second pass that gives the sector its state. WMode picks what counts as a fault: 0
// missing ballasts, 1 a lamp failure, any other value either of them.
void TNodRessSecteurDali::Supervise() {
  // The counts are refreshed first because the fault compares them. A ballast that changes in the
  // loop below is counted in a later pass.
  Recount();
  lamp_failure_ = 0;
  for (TNodBallastDali* b : LinkedBallasts()) {
    b->Supervise();
    // The last status answers are merged and reduced to the lamp failure bit after the loop, so
    // one failed lamp is enough.
    lamp_failure_ |= b->LastAnswer();
  }
  lamp_failure_ &= kLampFailureBit;
  switch (WMode()) {
    case 0:
      fault_ = count_ != count_ok_;
      break;
    case 1:
      fault_ = lamp_failure_ != 0;
      break;
    default:
      fault_ = count_ != count_ok_ || lamp_failure_ != 0;
      break;
  }
  SetRawState(fault_);
}

void TNodRessSecteurDali::Process() {
  TNodRess::Process();
  const int32_t now = GetUptime();
  if (now == last_second_) return;
  last_second_ = now;
  Supervise();
}

void TNodRessSecteurDali::ServiceChanged() {
  TNodRess::ServiceChanged();
  if (InService()) return;
  // A sector taken out of service expires its enabled ballasts and supervises them here, so that
  // Connected follows without waiting for the next second.
  for (TNodBallastDali* b : LinkedBallasts())
    if (b->Value()) {
      b->LoseAnswer();
      b->Supervise();
    }
}

std::string TNodRessSecteurDali::GetStateText() {
  if (!InService()) return GetText(kTextDaliInhibited);
  std::string text;
  if (fault_) {
    text = GetText(kTextDaliFault);
    const bool missing = count_ != count_ok_;
    const std::string first =
        " (" + IntToStr(count_ok_) + "/" + IntToStr(count_) + ")" + InParentheses(kTextDaliNoAnswer);
    // With 3 of 4 ballasts connected, modes 0 and 2 add " (3/4)" and the no-answer text. Mode 2
    // must test this separately, as its fault may come from a lamp alone.
    if (WMode() == 0 || (WMode() == 2 && missing)) text += first;
    if ((WMode() == 1 || WMode() == 2) && lamp_failure_ != 0) text += InParentheses(kTextDaliLampFault);
  } else {
    text = GetText(kTextDaliNormal);
  }
  if (manual_ != 0) text += InParentheses(kTextDaliManual);
  return text;
}

// =========================================================================================================
// The ballast record

void TNodBallastDali::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kBallAddress, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kBallConnected, ClassTNodPropVirtualBoolean, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kBallLibelle, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kBallFaultID, ClassTNodPropVirtualSmall, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kBallWink, ClassTNodPropVirtualBoolean, kNodDeclaredValueNotSaved, 0);
      sector_ = dynamic_cast<TNodAlias*>(DeclareProperty(kBallSector, ClassTNodAlias, kNodDeclared, 0));
      if (sector_ != nullptr) sector_->SetTargetClass(ClassTNodRessSecteurDali);
      // A ballast without a label shows its node name, cut to the length that the property
      // accepts.
      if (libelle_.empty()) libelle_ = CutText(GetName(), kLabelMax);
      break;
    case kNodStageStart:
      connected_ = false;
      // Group membership in the device is unknown after a start, so settings wait until it has
      // been queried or the wait has run out.
      check_requested_ = true;
      groups_settled_ = false;
      wink_ = false;
      SecTimerArm(status_poll_, kStatusPollSeconds);
      if (TNodRessKEDADali* m = Module()) m->RequestRecount();
      break;
    case kNodStageFree:
      if (TNodRessKEDADali* m = Module()) m->RequestRecount();
      break;
    default:
      break;
  }
}

std::string TNodBallastDali::GetChildName(int32_t id) const {
  // Indexed by id - kBallAddress, so the names must keep the order of the ids.
  static constexpr const char* kNames[] = {"Address", "Connected", "Libelle", "FaultID", "Wink", "Sector"};
  if (id >= kBallAddress && id <= kBallSector) return kNames[id - kBallAddress];
  return TNodVarBoolean::GetChildName(id);
}

bool TNodBallastDali::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kBallAddress:
      ValueFromSmall(value, static_cast<int8_t>(address_));
      return true;
    case kBallConnected:
      ValueFromBool(value, connected_);
      return true;
    case kBallLibelle:
      ValueFromStr(value, libelle_);
      return true;
    case kBallFaultID:
      ValueFromSmall(value, fault_id_);
      return true;
    case kBallWink:
      ValueFromBool(value, wink_);
      return true;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

bool TNodBallastDali::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kBallAddress: {
      const int32_t v = ValueAsLong(value);
      // Both -1 and kNoAddress mean no address; other values are limited to the short addresses
      // 0..63, so 70 becomes 63.
      SetAddress(v == -1 || v == dali::kNoAddress ? dali::kNoAddress
                                                  : static_cast<uint8_t>(std::clamp(v, 0, 63)));
      return true;
    }
    case kBallConnected:
    case kBallFaultID:
      return false;
    case kBallLibelle:
      return StoreChildTruncated(*this, id, value, libelle_, kLabelMax);
    case kBallWink:
      return StoreChildBoolean(*this, id, value, wink_);
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

void TNodBallastDali::SetAddress(uint8_t address) {
  if (address_ == address) return;
  address_ = address;
  ChildChanged(kBallAddress);
}

std::string TNodBallastDali::GetLabel() const {
  return libelle_.empty() ? GetName() : libelle_;
}

TNodRessKEDADali* TNodBallastDali::Module() const {
  return Parent() != nullptr ? dynamic_cast<TNodRessKEDADali*>(Parent()->Parent()) : nullptr;
}

TNodRessSecteurDali* TNodBallastDali::SectorTarget() const {
  return sector_ != nullptr ? dynamic_cast<TNodRessSecteurDali*>(sector_->Target()) : nullptr;
}

void TNodBallastDali::SetSectorLink(TNodRessSecteurDali* sector) {
  // Setting the same sector again must not count as a change, since a change marks all settings
  // pending and starts a group check.
  if (sector_ == nullptr || SectorTarget() == sector) return;
  if (sector == nullptr) {
    sector_->Release();
    sector_->Changed();
    return;
  }
  sector_->SetPath(sector->GetPath());
}

// Asks for the groups to be read again. Supervise starts the query, and until the groups are
// settled QueueCommands holds the settings back.
void TNodBallastDali::RequestGroupCheck() {
  check_requested_ = true;
  groups_settled_ = false;
}

void TNodBallastDali::RemoveFromGroup(uint8_t group) {
  // Replaces the mask rather than adding to it: group 2 gives 0x0004.
  remove_mask_ = static_cast<uint16_t>(1u << group);
  pending_ |= kDaliPendRemoveGroup;
}

// Arms the deadline for now and moves it one second back, so that it already counts as expired in
// the current second. Connected changes when Supervise runs next.
void TNodBallastDali::LoseAnswer() {
  SecTimerArm(answer_deadline_, 0);
  answer_deadline_ -= 1;
}

void TNodBallastDali::SetConnected(bool on) {
  if (connected_ == on) return;
  connected_ = on;
  ChildChanged(kBallConnected);
}

// Turns the pending bits of one ballast into queue entries. A lost ballast gets nothing but status
// queries, and its bits wait for its return. A connected one gets its settings if its groups are
// settled, then the status and group queries, then removals, then the addition.
void TNodBallastDali::QueueCommands(dali::TDaliQueue& queue, TNodRessSecteurDali& sector) {
  if (address_ == dali::kNoAddress) return;
  const uint8_t command = dali::ShortCommandAddress(address_);
  const uint8_t arc = dali::ShortArcAddress(address_);
  // While a frame to this address is being repeated, newer commands wait so as not to be overtaken
  // by it.
  if (queue.IsResending(command) || queue.IsResending(arc)) return;
  // An enabled ballast that winks is left alone unless its fade time is pending, which is then
  // sent as 0.
  if (Value() && wink_ && (pending_ & kDaliPendFadeTime) == 0) return;
  // Tests and clears a bit in one step, so a command is queued once for each time it was marked.
  auto take = [this](uint16_t bit) {
    if ((pending_ & bit) == 0) return false;
    pending_ &= static_cast<uint16_t>(~bit);
    return true;
  };
  if (!connected_) {
    if (Value() && SecTimerExpired(status_poll_)) {
      queue.Add(command, kDaliCmdQueryStatus);
      SecTimerArm(status_poll_, kStatusPollLostSeconds);
    }
    return;
  }
  if (groups_settled_)
    for (uint16_t bit : kSettingOrder)
      if (take(bit)) QueueBit(queue, bit, command, arc, sector, wink_);
  if (SecTimerExpired(status_poll_)) pending_ |= kDaliPendStatus;
  if (take(kDaliPendStatus)) {
    queue.Add(command, kDaliCmdQueryStatus);
    SecTimerArm(status_poll_, kStatusPollSeconds);
  }
  if (take(kDaliPendGroups)) {
    // The low half must be asked before the high half: ApplyAnswer decides on the high answer
    // whether the groups are settled.
    queue.Add(command, kDaliCmdQueryGroupsLow);
    queue.Add(command, kDaliCmdQueryGroupsHigh);
  }
  if (take(kDaliPendRemoveGroup)) {
    // The mask has one bit per group: 0x0005 sends the removal from groups 0 and 2.
    for (uint8_t g = 0; g < kDaliNoGroup; ++g)
      if ((remove_mask_ >> g) & 1) queue.Add(command, static_cast<uint8_t>(kDaliCmdRemoveFromGroup + g));
    remove_mask_ = 0;
    // The settings follow on the next call, and so stand behind the group commands in the queue.
    groups_settled_ = true;
    check_running_ = false;
  }
  if (take(kDaliPendAddGroup) && group_to_add_ < kDaliNoGroup) {
    queue.Add(command, static_cast<uint8_t>(kDaliCmdAddToGroup + group_to_add_));
    groups_settled_ = true;
    check_running_ = false;
  }
}

// Takes over the answer to one queued command. Direct level frames are ignored, since they ask
// nothing. The transaction status is kept even without an answer, because StatusText explains a
// missing ballast with it.
void TNodBallastDali::ApplyAnswer(const dali::TDaliEntry& entry, uint8_t status, uint8_t answer) {
  if (!dali::IsCommandFrame(entry.Address)) return;
  last_status_ = status;
  if (status == dali::kStatusAnswered) {
    switch (entry.Data) {
      case kDaliCmdQueryStatus:
        last_answer_ = answer;
        if (fault_id_ != (answer & 3)) {
          fault_id_ = static_cast<int8_t>(answer & 3);
          ChildChanged(kBallFaultID);
        }
        break;
      case kDaliCmdQueryPhysMin:
        phys_min_ = ArcLevelToPercent(answer);
        if (TNodRessSecteurDali* s = SectorTarget()) {
          const int before = s->MinLevel();
          s->RaisePhysicalMinimum(phys_min_);
          // The sector's minimum had to rise for this ballast, so the ballast must be sent the new
          // one. Comparing before and after avoids sending it when nothing moved.
          if (s->MinLevel() != before) pending_ |= kDaliPendMinLevel;
        }
        break;
      case kDaliCmdQueryGroupsLow:
        CheckGroups(answer, 0x00FF);
        break;
      case kDaliCmdQueryGroupsHigh:
        CheckGroups(static_cast<uint16_t>(answer * 256), 0xFF00);
        // Both halves have been compared and nothing is to be changed. Otherwise QueueCommands
        // settles the groups when it queues the changes.
        if ((pending_ & (kDaliPendAddGroup | kDaliPendRemoveGroup)) == 0) {
          groups_settled_ = true;
          check_running_ = false;
        }
        break;
      default:
        break;
    }
  }
  // An answer to a command of any kind proves the ballast is there, not just one to the status
  // query.
  if (last_status_ == dali::kStatusAnswered) SecTimerArm(answer_deadline_, kAnswerSeconds);
}

// Compares one half of the reported groups with the sector's group; the mask keeps the other half
// out of it. With group 3 and a low answer of 0x0A (groups 1 and 3), wanted is 0x08 and 0x02 is
// left to remove. An answer of 0x02 would also mark group 3 to be added.
void TNodBallastDali::CheckGroups(uint16_t bits, uint16_t mask) {
  TNodRessSecteurDali* s = SectorTarget();
  const uint8_t group = s != nullptr ? s->Group() : kDaliNoGroup;
  const uint16_t wanted = group < kDaliNoGroup ? static_cast<uint16_t>((1u << group) & mask) : 0;
  const uint16_t reported = bits & mask;
  remove_mask_ |= Value() ? static_cast<uint16_t>(reported & ~wanted) : reported;
  if ((remove_mask_ & mask) != 0) pending_ |= kDaliPendRemoveGroup;
  if (wanted != 0 && (reported & wanted) == 0) {
    group_to_add_ = group;
    pending_ |= kDaliPendAddGroup;
  }
}

void TNodBallastDali::Supervise() {
  TNodRessKEDADali* m = Module();
  // A wink stops the status polls, so the deadline of a connected ballast is kept running;
  // otherwise a wink of 300 s would outlast the 120 s and report it lost.
  if (m != nullptr && m->SomeBallastWinks() && connected_) SecTimerArm(answer_deadline_, kAnswerSeconds);
  if (wink_ && SecTimerExpired(wink_end_)) {
    // Goes through the property so that NodeChanged clears the wink address and restores the level
    // and the fade time.
    SetChildBoolean(*this, kBallWink, false);
  } else {
    if (check_requested_) {
      check_requested_ = false;
      if (SectorTarget() != nullptr) {
        // What was left to remove from an earlier check is dropped, as the two answers build the
        // mask anew.
        remove_mask_ = 0;
        pending_ |= kDaliPendGroups;
        check_running_ = true;
        SecTimerArm(group_check_, kGroupCheckSeconds);
      }
    } else if (check_running_ && SecTimerExpired(group_check_)) {
      // The group answers did not come in time; the settings are released all the same.
      check_running_ = false;
      groups_settled_ = true;
    }
  }
  // Comes last, so that it sees a deadline renewed above.
  SetConnected(!SecTimerExpired(answer_deadline_));
}

void TNodBallastDali::ToggleWink() {
  SetChildBoolean(*this, kBallWink, !wink_);
}

void TNodBallastDali::NodeChanged(TNod* node) {
  TNodVarBoolean::NodeChanged(node);
  if (node == nullptr || State() != kNodStateRunning) return;
  TNodRessKEDADali* m = Module();
  // The ballast's own value changed: it was enabled or disabled. Enabling sends it the level, and
  // in both cases its groups are compared again.
  if (node == this) {
    if (address_ == dali::kNoAddress) return;
    if (Value()) pending_ |= kDaliPendSetPoint;
    RequestGroupCheck();
    return;
  }
  if (node->Parent() != this) return;
  switch (node->Id()) {
    case kBallConnected:
      if (m != nullptr) m->RequestRecount();
      if (connected_) {
        // A ballast that has just answered may have been replaced or lost power, so it gets its
        // settings and is asked for its physical minimum.
        pending_ |= kDaliPendSettings | kDaliPendPhysMin;
      } else {
        // The device may come back with other groups, so they are checked again.
        RequestGroupCheck();
        SecTimerArm(status_poll_, kStatusPollLostSeconds);
      }
      break;
    case kBallWink:
      if (wink_) {
        SecTimerArm(wink_end_, kWinkSeconds);
        if (m != nullptr) m->SetWinkAddress(address_);
      } else {
        if (m != nullptr) m->SetWinkAddress(dali::kNoAddress);
        pending_ |= kDaliPendSetPoint | kDaliPendFadeTime;
        // After a wink the ballast is put back into its sector's group directly, without querying
        // the groups first.
        if (TNodRessSecteurDali* s = SectorTarget(); s != nullptr && s->Group() != kDaliNoGroup) {
          group_to_add_ = s->Group();
          pending_ |= kDaliPendAddGroup;
        }
      }
      break;
    case kBallSector:
      if (m != nullptr) m->RequestRecount();
      if (SectorTarget() != nullptr) {
        // A linked ballast is in use and an unlinked one is not; changing the value here also runs
        // the branch for the ballast itself.
        SetAsBoolean(*this, true);
        if (address_ != dali::kNoAddress) {
          pending_ |= kDaliPendSettings;
          RequestGroupCheck();
        }
      } else {
        SetAsBoolean(*this, false);
      }
      break;
    default:
      break;
  }
}

std::string TNodBallastDali::StatusText() const {
  if (!Value()) return GetText(kTextDaliBallastInhibited);
  std::vector<uint32_t> texts;
  std::string text;
  if (connected_) {
    text = GetText(kTextDaliConnected);
    if (last_answer_ & 0x01) texts.push_back(kTextDaliBallastFault);
    if (last_answer_ & 0x02) texts.push_back(kTextDaliLampFault);
    text += Parenthesised(texts);
    if (TNodRessSecteurDali* s = SectorTarget(); s != nullptr && s->IsManual())
      text += InParentheses(kTextDaliManual);
    return text;
  }
  text = GetText(kTextDaliUnconnected);
  // The status of the last transaction says why the ballast is missing. Bits without a text, such
  // as bit 4, are skipped.
  if (last_status_ != dali::kStatusAnswered)
    for (int bit = 0; bit < 8; ++bit)
      if (((last_status_ >> bit) & 1) && kTransactionTexts[bit] != 0) texts.push_back(kTransactionTexts[bit]);
  return text + Parenthesised(texts);
}
