/*
 * Decides whether a code delivered by a key reader opens a door, toggles a zone or pulses an
 * output, and keeps the reader's settings as child nodes. ReadStatus decodes a code from the bus
 * and announces the value child; NodeChanged then starts Validate, which looks the key up in the
 * key box and judges door, zone and output in that order. The verdict lives in key_state_, which
 * AppendPoll reports back on the bus, while TJudgement gathers what the status text and pulses
 * need. Process ends the timed pulses and runs the door confirmation, so it has to be called
 * regularly.
 */
#include "services/access/key_reader.h"

#include <algorithm>

#include "fieldbus/halvobus/points.h"
#include "fieldbus/halvobus/site.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/local_points.h"
#include "resources/registry.h"
#include "services/access/key_folder.h"
#include "services/access/reader_texts.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attributes.h"

ORVO_NOD_CLASS_DEFINE(TNodRessEBKeyReader, TNodRess,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeyReader, kIconRess, kTextReaderClass));

namespace {

// Indexed by child id minus kReaderKeyData, so the order here must follow the id order exactly; a
// new child needs its name at the matching place.
constexpr const char* kChildNames[] = {
    "KeyData",  "Value",     "KeyStrAck", "KeyStrNak",  "KeyCountRun", "KeyCountAck", "KeySearch",
    "KeyWMode", "KeyEncode", "CmdGroup",  "Output",     "PINActif",    "DoorGroup",   "DoorDisable",
    "DoorKind", "DoorTempo", "DoorDI",    "DoorNotDO",  "DOFree",      "DoorTL",      "DoorConf",
    "ExitFree", "ConfTL",    "ZoneGroup", "APBDisable", "ZoneDisable", "ZoneMode",    "TempoWaitPIN"};
// Longest accepted and refused message templates; the expanded status text has its own limit
// below.
constexpr size_t kTemplateMax = 127;
constexpr size_t kStatusMax = 255;
// Bounds, in seconds, of the wait for the door input after a key was accepted with confirmation.
constexpr int32_t kConfTLMin = 5, kConfTLMax = 30;

// A typed code without its leading zeros ("0" when it holds only zeros).
std::string WithoutLeadingZeros(std::string_view code) {
  // "00120" gives "120", "000" gives "0", and an empty code stays empty.
  const size_t first = code.find_first_not_of('0');
  if (first == std::string_view::npos) return code.empty() ? std::string() : std::string("0");
  return std::string(code.substr(first));
}

// The zone above a zone (its parent when that is a zone), or nullptr.
TNodAttribZone* ZoneAbove(TNodAttribZone* zone) {
  // A top zone has a parent of another class, so the cast gives nullptr and a key leaving it is
  // recorded with zone serial 0.
  return zone != nullptr ? dynamic_cast<TNodAttribZone*>(zone->Parent()) : nullptr;
}

// Serial 0 stands for "no node" in the key records and in the door point fields.
uint32_t SerialOf(const TNod* node) {
  return node != nullptr ? static_cast<uint32_t>(node->Serial()) : 0;
}

}  // namespace

// The local marks of one validation.
struct TNodRessEBKeyReader::TJudgement {
  // Set by PinPhase before the key is judged; it lets the door, zone and output steps go ahead
  // without asking again.
  bool Confirmed = false;             // c: the PIN typed was right
  // Tells a wait for the PIN from a real refusal, since both end with the Refused result.
  bool PinAsked = false;              // a
  // Changes the wording of the refusal only; the refusal itself is carried by the state.
  bool AntiPassback = false;          // r
  // The overall outcome, kept apart from key_state_: a key refused at the door can still toggle a
  // zone, which makes this Accepted while key_state_ stays Refused.
  uint8_t Result = 0;                 // s
  TAttribSet Groups;                  // G
  // The zone of this reader, nullptr when it has none.
  TNodAttribZone* Zone = nullptr;     // z
  // The zone the key is recorded in, nullptr when it is recorded in none.
  TNodAttribZone* Present = nullptr;  // k
};

// Creation declares the children with their default state; the start stage then derives the door
// configuration from the values they hold by that time.
void TNodRessEBKeyReader::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) {
    AddKindOptions(kNoDelays);
    TNodRess::HandleStage(stage);
    ActivationText = kTextReaderWitness;
    DeclareProperty(kReaderKeyData, ClassTNodPropVirtualBLOB, kNodDeclared, 0);
    GetOrCreateIOPin(*this, kReaderValue, ClassTNodPropIOOutVirtualString, 10, true, false, "Value");
    DeclareProperty(kReaderKeyStrAck, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kReaderKeyStrNak, ClassTNodPropVirtualString, kNodDeclared, 0);
    GetOrCreateIOPin(*this, kReaderKeyCountRun, ClassTNodPropIOOutVirtualAnalog, 12, true, false,
                     "KeyCountRun");
    GetOrCreateIOPin(*this, kReaderKeyCountAck, ClassTNodPropIOOutVirtualAnalog, 14, true, false,
                     "KeyCountAck");
    GetOrCreateIOPin(*this, kReaderKeySearch, ClassTNodPropIOOutVirtualDigital, 8, true, false, "KeySearch");
    for (int32_t id : {kReaderKeyWMode, kReaderKeyEncode, kReaderDoorKind, kReaderDoorTempo, kReaderZoneMode,
                       kReaderTempoWaitPIN})
      DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    // The group sets start empty: each management is off until groups are chosen for it.
    for (int32_t id : {kReaderCmdGroup, kReaderDoorGroup, kReaderZoneGroup})
      if (TNod* set = DeclareProperty(id, ClassTNodPropAttribSetGroupe, kNodDeclared, 0); set != nullptr)
        static_cast<TNodPropAttribSet*>(set)->SetSet(TAttribSet{});
    GetOrCreateIOPin(*this, kReaderOutput, ClassTNodPropIOOutVirtualDigital, 6, true, false, "Output");
    for (int32_t id :
         {kReaderPINActif, kReaderDoorDI, kReaderDoorNotDO, kReaderDOFree, kReaderDoorConf, kReaderExitFree})
      DeclareProperty(id, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    GetOrCreateIOPin(*this, kReaderDoorDisable, ClassTNodPropIOInBoolean, 2, true, false, "DoorDisable");
    for (int32_t id : {kReaderDoorTL, kReaderConfTL})
      DeclareProperty(id, ClassTNodPropVirtualLong, kNodDeclared, 0);
    GetOrCreateIOPin(*this, kReaderZoneDisable, ClassTNodPropIOInBoolean, 13, true, false, "ZoneDisable");
    return;
  }
  TNodRess::HandleStage(stage);
  if (stage != kNodStageStart) return;
  Configure();
  fallback_.ReadingOn = true;
  // The key data child serves only to load records into the key box through SetChildValue, so it
  // is dropped once the node starts.
  DeleteChildById(kReaderKeyData, ClassTNodPropVirtualBLOB);
  // Anti-passback has a meaning only for entry and exit doors, so a standard door does not get
  // this pin. NodeChanged keeps the same rule when the kind changes later.
  if (door_kind_ != kDoorStandard)
    GetOrCreateIOPin(*this, kReaderAPBDisable, ClassTNodPropIOInBoolean, 8, true, false, "APBDisable");
  // Confirmation needs an entry or exit door, and it excludes DOFree; NodeChanged applies both
  // rules again on later changes.
  if (door_kind_ == kDoorStandard) door_conf_ = false;
  if (door_conf_) do_free_ = false;
  pin_set_mode_ = false;
  tempo_wait_pin_ = kReaderTempoWaitPINDefault;
}

std::string TNodRessEBKeyReader::GetChildName(int32_t id) const {
  // Relies on the ids between these two being consecutive, as kChildNames is.
  if (id >= kReaderKeyData && id <= kReaderTempoWaitPIN) return kChildNames[id - kReaderKeyData];
  return TNodRess::GetChildName(id);
}

int8_t TNodRessEBKeyReader::GetChildWriteLevel() const {
  // Writing a child takes level 3 at least, even where the node itself asks for less.
  return std::max<int8_t>(3, GetWriteLevel());
}

bool TNodRessEBKeyReader::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kReaderValue:
      ValueFromStr(value, value_);
      return true;
    case kReaderKeyStrAck:
      ValueFromStr(value, str_ack_);
      return true;
    case kReaderKeyStrNak:
      ValueFromStr(value, str_nak_);
      return true;
    case kReaderKeyCountRun:
      ValueFromLong(value, count_run_);
      return true;
    case kReaderKeyCountAck:
      ValueFromLong(value, count_ack_);
      return true;
    case kReaderKeySearch:
      ValueFromBool(value, key_search_);
      return true;
    case kReaderOutput:
      ValueFromBool(value, output_);
      return true;
    case kReaderKeyWMode:
      ValueFromSmall(value, key_wmode_);
      return true;
    case kReaderKeyEncode:
      ValueFromSmall(value, key_encode_);
      return true;
    case kReaderDoorKind:
      ValueFromSmall(value, door_kind_);
      return true;
    case kReaderDoorTempo:
      ValueFromSmall(value, door_tempo_);
      return true;
    case kReaderZoneMode:
      ValueFromSmall(value, zone_mode_);
      return true;
    case kReaderTempoWaitPIN:
      ValueFromSmall(value, tempo_wait_pin_);
      return true;
    case kReaderPINActif:
      ValueFromBool(value, pin_actif_);
      return true;
    case kReaderDoorDI:
      ValueFromBool(value, door_di_);
      return true;
    case kReaderDoorNotDO:
      ValueFromBool(value, door_not_do_);
      return true;
    case kReaderDOFree:
      ValueFromBool(value, do_free_);
      return true;
    case kReaderDoorConf:
      ValueFromBool(value, door_conf_);
      return true;
    case kReaderExitFree:
      ValueFromBool(value, exit_free_);
      return true;
    case kReaderDoorTL:
      ValueFromLong(value, door_tl_);
      return true;
    case kReaderConfTL:
      ValueFromLong(value, conf_tl_);
      return true;
    // Write-only: the records go into the key box and no copy is held here to give back.
    case kReaderKeyData:
      return false;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

namespace {

// These limits serve both the announced ranges and the clamping of writes, so the two cannot drift
// apart.
constexpr int8_t kReaderKeyEncodeMax = 2;
constexpr int8_t kReaderZoneModeMax = 3;
constexpr int8_t kReaderDoorTempoMax = 7;
constexpr int8_t kReaderTempoWaitPINMax = 127;

}  // namespace

bool TNodRessEBKeyReader::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kReaderKeyEncode, 0, kReaderKeyEncodeMax},
      {kReaderZoneMode, 0, kReaderZoneModeMax},
      {kReaderTempoWaitPIN, 1, kReaderTempoWaitPINMax},
      {kReaderDoorKind, kDoorStandard, kDoorExit},
      {kReaderDoorTL, 0, kReaderDoorTLMax},
      {kReaderConfTL, kConfTLMin, kConfTLMax},
      {kReaderDoorTempo, 0, kReaderDoorTempoMax},
  };
  // The table is searched first; ids it does not hold are left to the base class.
  return FindChildRange(kRanges, id, range) || TNodRess::GetChildRange(id, range);
}

// Integer settings are clamped to their range rather than refused. The computed children accept a
// write and drop it, so the caller still sees the id as handled.
bool TNodRessEBKeyReader::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kReaderKeyData:
      // Without a key box, or with anything but a filled blob, the write is swallowed and still
      // reported as handled.
      if (TNodEKeyFolder* node = KeyBoxNode();
          node != nullptr && node->Box() != nullptr && value.Kind == kKindBlob && value.Value.Blob != nullptr)
        node->Box()->LoadRecords(value.Value.Blob);
      return true;
    case kReaderValue:
      StoreChildString(*this, id, value, value_, keyreader::kValueMax);
      return true;
    case kReaderKeyStrAck:
      StoreChildString(*this, id, value, str_ack_, kTemplateMax);
      return true;
    case kReaderKeyStrNak:
      StoreChildString(*this, id, value, str_nak_, kTemplateMax);
      return true;
    case kReaderKeyCountRun:
      StoreChildLongClamped(*this, id, value, count_run_, 0, kReaderCountMax);
      return true;
    case kReaderKeyCountAck:
      StoreChildLongClamped(*this, id, value, count_ack_, 0, kReaderCountMax);
      return true;
    case kReaderKeySearch:
    case kReaderOutput:
      return true;  // computed
    case kReaderKeyWMode:
      StoreChildSmallClamped(*this, id, value, key_wmode_, 0, 2);
      return true;
    case kReaderKeyEncode:
      StoreChildSmallClamped(*this, id, value, key_encode_, 0, kReaderKeyEncodeMax);
      return true;
    case kReaderDoorKind:
      StoreChildSmallClamped(*this, id, value, door_kind_, kDoorStandard, kDoorExit);
      return true;
    case kReaderDoorTempo:
      StoreChildSmallClamped(*this, id, value, door_tempo_, 0, kReaderDoorTempoMax);
      return true;
    case kReaderZoneMode:
      StoreChildSmallClamped(*this, id, value, zone_mode_, 0, kReaderZoneModeMax);
      return true;
    case kReaderTempoWaitPIN:
      StoreChildSmallClamped(*this, id, value, tempo_wait_pin_, 1, kReaderTempoWaitPINMax);
      return true;
    case kReaderPINActif:
      StoreChildBoolean(*this, id, value, pin_actif_);
      return true;
    case kReaderDoorDI:
      StoreChildBoolean(*this, id, value, door_di_);
      return true;
    case kReaderDoorNotDO:
      StoreChildBoolean(*this, id, value, door_not_do_);
      return true;
    case kReaderDOFree:
      StoreChildBoolean(*this, id, value, do_free_);
      return true;
    case kReaderDoorConf:
      StoreChildBoolean(*this, id, value, door_conf_);
      return true;
    case kReaderExitFree:
      StoreChildBoolean(*this, id, value, exit_free_);
      return true;
    case kReaderDoorTL:
      StoreChildLongClamped(*this, id, value, door_tl_, 0, kReaderDoorTLMax);
      return true;
    case kReaderConfTL:
      StoreChildLongClamped(*this, id, value, conf_tl_, kConfTLMin, kConfTLMax);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// Reacts to changes of the node's own children; a change anywhere else goes straight to the base
// class.
void TNodRessEBKeyReader::NodeChanged(TNod* node) {
  if (node == nullptr || node->Parent() != this) {
    TNodRess::NodeChanged(node);
    return;
  }
  const int32_t id = node->Id();
  // A new value is a new code to judge, whatever wrote it. Before the start it is ignored, since
  // the configuration is not built yet.
  if (id == kReaderValue) {
    if (HasStarted()) Validate();
    return;
  }
  // The middle test covers the run of ids from DoorGroup to DoorConf, so an id inserted between
  // them also triggers a reconfiguration. ExitFree, ConfTL and ZoneMode are not in it because they
  // are read directly when a key is judged.
  if (id == kReaderCmdGroup || (id >= kReaderDoorGroup && id <= kReaderDoorConf) || id == kReaderZoneGroup)
    if (HasStarted()) Configure();
  if (id == kReaderDoorKind) {
    if (door_kind_ != kDoorStandard) {
      if (HasStarted())
        GetOrCreateIOPin(*this, kReaderAPBDisable, ClassTNodPropIOInBoolean, 8, true, false, "APBDisable");
    } else {
      door_conf_ = false;
      // Once the pin is gone InputPin reads it as false, so anti-passback is in force again if the
      // kind goes back to entry or exit with a new pin left off.
      DeleteChildById(kReaderAPBDisable, ClassTNodPropIOInBoolean);
    }
  }
  if (id == kReaderDoorConf && door_kind_ == kDoorStandard) door_conf_ = false;
  if ((id == kReaderDOFree || id == kReaderDoorConf) && door_conf_) do_free_ = false;
  TNodRess::NodeChanged(node);
}

TAttribSet TNodRessEBKeyReader::GroupSet(int32_t id) const {
  // A missing child counts as an empty set, which switches the function that uses it off.
  TNod* child = ChildByIdOfClass(id, ClassTNodPropAttribSetGroupe);
  return child != nullptr ? static_cast<TNodPropAttribSet*>(child)->GetSet() : TAttribSet();
}

TAttribSet TNodRessEBKeyReader::GetGroupUnion() const {
  TAttribSet set = GroupSet(kReaderCmdGroup);
  AttribSetAddAll(set, GroupSet(kReaderDoorGroup));
  AttribSetAddAll(set, GroupSet(kReaderZoneGroup));
  return set;
}

// Adds to the set passed in without emptying it first, so the caller can gather groups from
// several sources. With no registry the set is left as it was.
bool KeyReaderGroupUnion(TAttribSet& groups) {
  if (TNodFolderRessource* registry = ResourceRegistry(); registry != nullptr)
    for (TNod* node : registry->RegisteredNodes())
      if (node->IsOfClass(ClassTNodRessEBKeyReader))
        AttribSetAddAll(groups, static_cast<TNodRessEBKeyReader*>(node)->GetGroupUnion());
  return true;
}

// A missing pin reads as false, that is, as "not disabled".
bool TNodRessEBKeyReader::InputPin(int32_t id) {
  TNod* pin = ChildByIdOfClass(id, ClassTNodPropIOInBoolean);
  return pin != nullptr && static_cast<TNodPropIOInBoolean*>(pin)->GetValue();
}

// Rebuilds what is derived from the settings: which functions are on, the door byte sent with each
// poll, and the door points used for confirmation.
void TNodRessEBKeyReader::Configure() {
  // Choosing at least one group is what turns a function on; there is no separate switch.
  output_on_ = !AttribSetIsEmpty(GroupSet(kReaderCmdGroup));
  door_on_ = !AttribSetIsEmpty(GroupSet(kReaderDoorGroup));
  zone_on_ = !AttribSetIsEmpty(GroupSet(kReaderZoneGroup));
  keyreader::TDoorSettings s;
  s.DoorManagement = door_on_;
  s.ZoneManagement = zone_on_;
  s.DoorKind = static_cast<uint8_t>(door_kind_);
  s.DoorTempo = static_cast<uint8_t>(door_tempo_);
  s.DoorDI = door_di_;
  s.DoorNotDO = door_not_do_;
  s.DOFree = do_free_;
  s.DoorConf = door_conf_;
  door_config_ = keyreader::DoorConfigByte(s);
  // Cleared before the early return below, so that points found under former settings are not used
  // any more.
  door_do_serial_ = door_di_serial_ = 0;
  TNod* site = Parent();
  if (!door_on_ || door_kind_ == kDoorStandard || site == nullptr ||
      !site->IsOfClass(ClassTNodRessHalvoBusSite))
    return;
  // The first digital output and the first digital input among the site's children become the door
  // points, so the order of the children matters. Serials are kept instead of pointers, and
  // DoorOutput and DoorInput look the node up at each use.
  for (TNod* child = site->FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (door_do_serial_ == 0 && child->IsOfClass(ClassTNodRessHalvoBus_DO)) door_do_serial_ = SerialOf(child);
    if (door_di_serial_ == 0 && child->IsOfClass(ClassTNodRessHalvoBus_DI)) door_di_serial_ = SerialOf(child);
  }
  if (!door_conf_) return;
  for (TNod* point : {DoorOutput(), DoorInput()})
    if (point != nullptr) SetAsBoolean(*point, true);
  // Puts the door output at its rest level, which is DoorNotDO itself: with DoorNotDO true the
  // output rests on and is switched off to release the door.
  if (TNod* out = DoorOutput(); out != nullptr)
    if (TNod* pin = out->ChildById(kBasicDigInLink); pin != nullptr) SetAsBoolean(*pin, door_not_do_);
}

TNod* TNodRessEBKeyReader::DoorOutput() const {
  return door_do_serial_ != 0 && Parent() != nullptr
             ? FindBySerial(Parent(), static_cast<int32_t>(door_do_serial_))
             : nullptr;
}

TNod* TNodRessEBKeyReader::DoorInput() const {
  return door_di_serial_ != 0 && Parent() != nullptr
             ? FindBySerial(Parent(), static_cast<int32_t>(door_di_serial_))
             : nullptr;
}

bool TNodRessEBKeyReader::SelfLearning() const {
  // The learning windows run on UTC time, unlike the PIN, duplication and confirmation deadlines,
  // which run on uptime. A value of 0 means closed.
  return NowUtc() < self_learning_until_;
}

bool TNodRessEBKeyReader::FallbackLearning() const {
  return NowUtc() < fallback_learning_until_;
}

void TNodRessEBKeyReader::StartSelfLearning(bool on) {
  // Starting again while the window is open restarts the full duration.
  self_learning_until_ = on ? NowUtc() + kReaderSelfLearningSeconds : 0;
}

void TNodRessEBKeyReader::StartFallbackLearning(bool on) {
  fallback_learning_until_ = on ? NowUtc() + kReaderSelfLearningSeconds : 0;
  // Closing the window does not set ReadingOn back; it only stops the capture of codes.
  if (on) fallback_.ReadingOn = false;
}

bool TNodRessEBKeyReader::PinBlocked(uint32_t number) const {
  // Keys without wrong codes have no entry. The block ends at BlockedUntil itself, as the test is
  // strict.
  const auto it = pin_failures_.find(number);
  return it != pin_failures_.end() && GetUptime() < it->second.BlockedUntil;
}

// ---- validation

void TNodRessEBKeyReader::Validate() {
  // Judging writes children and pulses nodes, which may lead back here; the nested call returns at
  // once. Every way out below must clear the flag, or the reader would ignore all later codes.
  if (validating_) return;
  validating_ = true;
  // Every code starts as one being judged, whether the module read it or a page or a link wrote it: a
  // write never inherits the verdict of the code before it.
  key_state_ = keyreader::kKeyStateJudging;
  count_run_ = std::min(count_run_ + 1, kReaderCountMax);
  // KeySearch is on for the length of the judgement and is switched off again on each way out.
  UpdateByteField(*this, kReaderKeySearch, true, key_search_);
  TJudgement j;
  j.Result = key_state_;
  TEKeyRec* key = nullptr;
  TNodEKeyFolder* node = KeyBoxNode();
  // Without a key box nothing is judged, and the undecided state becomes a refusal further down.
  if (node != nullptr && node->Box() != nullptr) {
    TEKeyBox& box = *node->Box();
    // True means the code was stored as a new PIN and there is nothing left to judge. Otherwise
    // value_ may now hold the code of the key whose PIN was typed, so the search below finds that
    // key again.
    if (PinPhase(box, key, j)) {
      validating_ = false;
      return;
    }
    key = box.GetKey(box.FindKey(value_, true, keyreader::ReaderKeyKind(format_)));
    // While fallback learning is open a code is captured and not judged, so even a known key ends
    // refused.
    if (FallbackLearning()) {
      fallback_.Capture(raw_);
    } else if (key != nullptr) {
      JudgeKey(box, *key, j);
    } else {
      pin_awaited_ = false;
      // An unknown code shown during the duplication window becomes a copy of the source key. The
      // window closes after this one code, in time or not, and takes precedence over
      // self-learning. The new key is not let through on this pass.
      if (dup_deadline_ > 0 || dup_source_ != 0) {
        if (GetUptime() <= dup_deadline_) key = box.CopyKey(value_, dup_source_);
        dup_deadline_ = 0;
        dup_source_ = 0;
        del_deadline_ = 0;
      } else if (SelfLearning()) {
        // A self-learned key is stored as New, and JudgeKey admits Enabled keys only, so it opens
        // nothing until its status is changed.
        key = box.AddKey(value_, keyreader::ReaderKeyKind(format_), true);
        if (key != nullptr) {
          key->Label.Set(GetText(kTextReaderSelfLearningCard));
          key->KeyStatus = kKeyNew;
          key->LastUseTime = NowUtc();
        }
      }
    }
  }
  // Whatever is still undecided is refused: an unknown code, a disabled key, a master key or a key
  // waiting for its PIN. For example, a disabled key leaves JudgeKey early with both values at
  // Judging, and both become Refused here.
  if (key_state_ == keyreader::kKeyStateJudging) key_state_ = keyreader::kKeyStateRefused;
  if (j.Result == keyreader::kKeyStateJudging) j.Result = keyreader::kKeyStateRefused;
  // With door confirmation the count and the group pulses wait for the door input, in
  // ConfirmationCycle.
  if (!door_conf_ && j.Result == keyreader::kKeyStateAccepted) {
    count_ack_ = std::min(count_ack_ + 1, kReaderCountMax);
    ChildChanged(kReaderKeyCountAck);
    PulseGroups(j.Groups);
  }
  UpdateByteField(*this, kReaderKeySearch, false, key_search_);
  status_ = StatusText(key, j);
  // With confirmation only a refusal may pulse the witness now; the pulse of an acceptance comes
  // when the passage is confirmed.
  if (!door_conf_ || key_state_ == keyreader::kKeyStateRefused) {
    const bool accepted = j.Result == keyreader::kKeyStateAccepted;
    if (key_wmode_ == kKeyWBoth || (key_wmode_ == kKeyWOnAccept && accepted) ||
        (key_wmode_ == kKeyWOnRefusal && j.Result == keyreader::kKeyStateRefused))
      WitnessPulse();
  }
  ChildChanged(kReaderKeyCountRun);
  validating_ = false;
}

// Handles a code typed while a PIN is expected. Returns true only when it was stored as a new PIN;
// otherwise the caller goes on with the normal search and finds the verdict in j.Confirmed.
bool TNodRessEBKeyReader::PinPhase(TEKeyBox& box, TEKeyRec*& key, TJudgement& j) {
  if (GetUptime() >= pin_deadline_) return false;
  // One code uses the window up, right or wrong, so it is closed before anything else.
  pin_deadline_ = 0;
  key = box.GetKey(pin_key_);
  // The awaited key has been removed meanwhile; the code is then judged like any other.
  if (key == nullptr) return false;
  // Leading zeros are dropped both when a PIN is stored here and when it is compared, so "0042"
  // and "42" are the same PIN.
  const std::string typed = WithoutLeadingZeros(value_).substr(0, kKeyTextMax);
  if (pin_set_mode_) {
    key->KeyPIN.Set(typed);
    key_state_ = keyreader::kKeyStateAccepted;
    pin_set_mode_ = false;
    UpdateByteField(*this, kReaderKeySearch, false, key_search_);
    ChildChanged(kReaderKeyCountRun);
    return true;
  }
  // A key refused for too many wrong codes matches no code until its back-off ends.
  j.Confirmed = !PinBlocked(key->Number) && !key->KeyPIN.Empty() && SameText(key->KeyPIN.View(), typed);
  // Creates the entry if there is none. The erase below ends this reference, so only the
  // wrong-code branch may use it.
  TPinFailures& failures = pin_failures_[key->Number];
  if (j.Confirmed) {
    pin_failures_.erase(key->Number);
  } else {
    // Setting the refusal here also keeps JudgeDoor and JudgeZoneAndOutput from asking for the PIN
    // again on the same pass, as they ask only while the state is Judging.
    key_state_ = keyreader::kKeyStateRefused;
    j.Result = keyreader::kKeyStateRefused;
    // The count restarts at 0 when the block begins, so the key has its full number of tries once
    // the back-off is over.
    if (++failures.Count >= kPinFailuresMax) {
      failures.Count = 0;
      failures.BlockedUntil = GetUptime() + kPinBackOffSeconds;
    }
  }
  // Puts the key's own code back in place of the PIN, for the search that follows and so that the
  // status text shows the code and not the PIN.
  value_ = key->Code.Str();
  return false;
}

// Returning early leaves the state at Judging, which Validate turns into a refusal. The master
// keys for duplication and deletion use this: they open a window and are not let through.
void TNodRessEBKeyReader::JudgeKey(TEKeyBox& box, TEKeyRec& key, TJudgement& j) {
  const int32_t uptime = GetUptime();
  // With PINs in use, a known key shown during the duplication window gets a new PIN: the next
  // code typed within the PIN wait is stored by PinPhase.
  if (dup_source_ != 0 && dup_deadline_ > 0 && pin_actif_) {
    if (uptime <= dup_deadline_) {
      pin_set_mode_ = true;
      pin_key_ = key.Number;
      pin_deadline_ = uptime + tempo_wait_pin_;
    }
    dup_deadline_ = 0;
  }
  if (key.KeyStatus != kKeyEnabled) return;
  // In the deletion window the next enabled key becomes Obsolete, unless it holds the duplication
  // or deletion right itself. One such key uses the window up, even when it comes too late.
  if (del_deadline_ > 0 && (key.KeyApplic & (kKeyApplicDuplication | kKeyApplicDeletion)) == 0) {
    if (uptime <= del_deadline_) {
      key.KeyStatus = kKeyObsolete;
      key.LastUseTime = NowUtc();
    }
    del_deadline_ = 0;
  }
  if (!box.CheckValidity(&key)) return;
  // Opening the duplication window closes the deletion window, and the other way round below, so
  // at most one of them is pending.
  if ((key.KeyApplic & kKeyApplicDuplication) != 0) {
    dup_deadline_ = uptime + kReaderDuplicationSeconds;
    dup_source_ = key.Number;
    del_deadline_ = 0;
    return;
  }
  if ((key.KeyApplic & kKeyApplicDeletion) != 0) {
    dup_deadline_ = 0;
    dup_source_ = 0;
    del_deadline_ = uptime + kReaderDuplicationSeconds;
    return;
  }
  // A key whose confirmation codes were wrong too often is refused for a while.
  if (pin_actif_ && !j.Confirmed && PinBlocked(key.Number)) return;
  TNodEKeyFolder* node = KeyBoxNode();
  j.Zone = GetZone();
  j.Present = node != nullptr ? node->FindZone(key.ZoneSerial) : nullptr;
  j.Groups = key.Groups;
  // The door comes first because it may settle key_state_, which the zone and output step reads to
  // know whether it may still ask for a PIN.
  JudgeDoor(key, j.Groups, j);
  JudgeZoneAndOutput(key, j.Groups, j);
  // A use counts when the key state ended as accepted. With confirmation the use is counted once
  // the door input has answered.
  if (!door_conf_ && key_state_ != keyreader::kKeyStateJudging && key_state_ != keyreader::kKeyStateRefused)
    CountUse(key);
}

void TNodRessEBKeyReader::CountUse(TEKeyRec& key) {
  ++key.KeyUseCount;
  key.LastUseTime = NowUtc();
  // A limit of 0 means no limit. With a limit of 3 the third use is still granted but leaves the
  // key Obsolete, so the fourth is refused.
  if (key.KeyUseLimit != 0 && key.KeyUseCount >= key.KeyUseLimit) key.KeyStatus = kKeyObsolete;
}

// Sets both key_state_ and j.Result, or asks for the PIN and leaves the state at Judging. With no
// door groups it touches nothing and leaves the decision to the next step.
void TNodRessEBKeyReader::JudgeDoor(TEKeyRec& key, const TAttribSet& groups, TJudgement& j) {
  if (!door_on_) return;
  // The passage is judged when no PIN is needed or when the right one has just been typed.
  if ((!pin_actif_ && !pin_set_mode_) || (pin_actif_ && j.Confirmed)) {
    if ((key.KeyApplic & kKeyApplicPassage) != 0 && !InputPin(kReaderDoorDisable) &&
        AttribSetIntersects(groups, GroupSet(kReaderDoorGroup))) {
      const bool apb = InputPin(kReaderAPBDisable);
      TNodAttribZone* z = j.Zone;
      TNodAttribZone* k = j.Present;
      // A standard door has no anti-passback test: the right, a shared group and an idle
      // DoorDisable are enough, and the key is recorded in the reader's zone if there is one.
      if (door_kind_ == kDoorStandard) {
        if (z != nullptr) EKeySetZone(&key, SerialOf(z), SerialOf(this), kPassageStd);
        key_state_ = keyreader::kKeyStateAccepted;
      } else if (door_conf_) {
        StartConfirmation(key, j);
      } else if (door_kind_ == kDoorEntry) {
        // A key may enter when it is not already recorded inside the reader's zone. A second entry
        // without leaving is thus refused as anti-passback, unless APBDisable is on.
        if ((z != nullptr && (k == nullptr || !IsInside(k, z))) || apb) {
          if (z != nullptr) EKeySetZone(&key, SerialOf(z), SerialOf(this), kPassagePBIn);
          key_state_ = keyreader::kKeyStateAccepted;
        } else {
          j.AntiPassback = true;
        }
      } else if (z == nullptr) {
        j.AntiPassback = true;
      } else {
        // A key recorded in no zone can leave only with ExitFree or APBDisable on.
        const bool passes = k != nullptr ? IsInside(k, z) : (exit_free_ || apb);
        if (passes) {
          // Leaving moves the key to the zone above, or to no zone when the reader's zone is a top
          // one.
          EKeySetZone(&key, SerialOf(ZoneAbove(z)), SerialOf(this), kPassagePBOut);
          key_state_ = keyreader::kKeyStateAccepted;
        } else {
          j.AntiPassback = true;
        }
      }
      // DoorTL is in seconds, and 0 sets no deadline. With DoorTL at 3600, a key entering now gets
      // a deadline one hour ahead; a standard door clears it.
      if (door_kind_ == kDoorStandard ||
          (!door_conf_ && key_state_ == keyreader::kKeyStateAccepted && z != nullptr))
        key.ZoneDeadline = door_tl_ != 0 && door_kind_ != kDoorStandard ? NowUtc() + door_tl_ : 0;
    }
    // Reached without acceptance when a right or a shared group is missing, the door is disabled
    // or anti-passback applies.
    if (key_state_ == keyreader::kKeyStateJudging) key_state_ = keyreader::kKeyStateRefused;
    j.Result = key_state_;
  } else if (pin_actif_ && !j.Confirmed && key_state_ == keyreader::kKeyStateJudging) {
    AskPin(key, j);
  }
}

// Both parts may act for the same key: it can toggle the zone and pulse the output in one pass.
void TNodRessEBKeyReader::JudgeZoneAndOutput(TEKeyRec& key, const TAttribSet& groups, TJudgement& j) {
  TNodAttribZone* z = j.Zone;
  // Turns a door refusal into an overall acceptance in j.Result, but leaves a Refused key_state_
  // alone, so the poll does not report the door as granted.
  const auto accept = [&] {
    if (key_state_ == keyreader::kKeyStateJudging) key_state_ = keyreader::kKeyStateAccepted;
    if (j.Result == keyreader::kKeyStateJudging || j.Result == keyreader::kKeyStateRefused)
      j.Result = keyreader::kKeyStateAccepted;
  };
  const bool pin_free = !pin_actif_ || j.Confirmed;
  // Computed once, before the zone part, because a toggle there moves key_state_ on from Judging
  // and would otherwise hide from the output part that a PIN may be asked.
  const bool may_ask =
      pin_actif_ && !j.Confirmed && key_state_ == keyreader::kKeyStateJudging && !pin_set_mode_;
  if (zone_on_ && z != nullptr && (key.KeyApplic & kKeyApplicZone) != 0 && !InputPin(kReaderZoneDisable) &&
      AttribSetIntersects(groups, GroupSet(kReaderZoneGroup))) {
    const bool in_service = z->InService();
    const auto toggle = [&] {
      SetAsBoolean(*z, !GetAsBoolean(*z));
      accept();
    };
    if (pin_free) {
      toggle();
    } else if (may_ask) {
      // ZoneMode says when a zone change needs the PIN: 0 never, 1 when the zone is out of
      // service, 2 when it is in service, 3 in both cases. In mode 1 a zone in service is toggled
      // at once.
      const bool ask = zone_mode_ == 3 || (zone_mode_ == 1 && !in_service) || (zone_mode_ == 2 && in_service);
      if (ask)
        AskPin(key, j);
      else
        toggle();
    }
  }
  if (output_on_ && (key.KeyApplic & kKeyApplicOutput) != 0 &&
      AttribSetIntersects(groups, GroupSet(kReaderCmdGroup))) {
    if (pin_free) {
      PulseOutput();
      accept();
    } else if (may_ask && z != nullptr && zone_mode_ != 0) {
      const bool in_service = z->InService();
      const bool ask = zone_mode_ == 3 || (zone_mode_ == 1 && !in_service) || (zone_mode_ == 2 && in_service);
      if (ask) {
        AskPin(key, j);
      } else {
        PulseOutput();
        accept();
      }
    }
  }
}

// Opens the wait for the PIN without changing the state, so this pass ends refused and the next
// code goes to PinPhase. With a wait of 10 at uptime 500, codes up to 509 are taken as the PIN.
void TNodRessEBKeyReader::AskPin(TEKeyRec& key, TJudgement& j) {
  pin_awaited_ = true;
  pin_deadline_ = GetUptime() + tempo_wait_pin_;
  pin_key_ = key.Number;
  j.Confirmed = false;
  j.PinAsked = true;
}

void TNodRessEBKeyReader::PulseOutput() {
  // Only starts the pulse; Process switches the output off when the timer has expired.
  UpdateByteField(*this, kReaderOutput, true, output_);
  MsTimerArm(output_timer_, kReaderPulseMs);
}

void TNodRessEBKeyReader::PulseGroups(const TAttribSet& groups) {
  TAttribSet shared;
  // Only groups held by both this node and the key are pulsed.
  AttribSetIntersection(GetGroupSet(), groups, shared);
  if (!AttribSetIsEmpty(shared)) AttribGroupsPulse(GroupFolder(), shared);
}

void TNodRessEBKeyReader::WitnessPulse() {
  SetRawState(true);
  MsTimerArm(witness_timer_, kReaderPulseMs);
  // Tells Process that the raw state is on because of a pulse and must be cleared after it.
  witness_pulse_ = true;
}

void TNodRessEBKeyReader::StartConfirmation(TEKeyRec& key, TJudgement& j) {
  // One passage at a time: a key shown during a pending confirmation stays undecided here, and
  // JudgeDoor refuses it.
  if (confirming_) return;
  const bool apb = InputPin(kReaderAPBDisable);
  TNodAttribZone* z = j.Zone;
  TNodAttribZone* k = j.Present;
  const bool allowed = door_kind_ == kDoorEntry ? (apb || (z != nullptr && (k == nullptr || !IsInside(k, z))))
                                                : (k != nullptr || exit_free_ || apb);
  if (!allowed) {
    j.AntiPassback = true;
    return;
  }
  confirming_ = true;
  // The key number is kept instead of the record, as the record may be gone when the door answers.
  conf_key_ = key.Number;
  if (TNod* out = DoorOutput(); out != nullptr) {
    // Moves the output away from its rest level to release the door; ConfirmationCycle brings it
    // back.
    if (TNod* pin = out->ChildById(kBasicDigInLink); pin != nullptr) SetAsBoolean(*pin, !door_not_do_);
    TNod* in = DoorInput();
    // If the input is on already, it does not prove a passage yet; it counts only once the guard
    // time has run out.
    guard_running_ = in != nullptr && GetChildBoolean(*in, kBasicDigOutput);
    if (guard_running_) MsTimerArm(guard_timer_, kReaderPulseMs);
  }
  conf_deadline_ = GetUptime() + conf_tl_;
  // The key is accepted for the poll, but its use, its zone and its pulses wait for the
  // confirmation.
  key_state_ = keyreader::kKeyStateAccepted;
}

// Completes or gives up the pending passage; does nothing when there is none.
void TNodRessEBKeyReader::ConfirmationCycle() {
  if (!confirming_) return;
  TNod* out = DoorOutput();
  const auto rest = [&] {
    if (out != nullptr)
      if (TNod* pin = out->ChildById(kBasicDigInLink); pin != nullptr) SetAsBoolean(*pin, door_not_do_);
    confirming_ = false;
    conf_key_ = 0;
  };
  // No answer in time: the output goes back to rest and neither the use nor the zone of the key
  // changes. With a wait of 5 from uptime 100, the input still counts at 105 and the passage is
  // dropped at 106.
  if (GetUptime() > conf_deadline_) {
    rest();
    return;
  }
  TNod* in = DoorInput();
  if (in == nullptr || !GetChildBoolean(*in, kBasicDigOutput)) return;
  if (guard_running_ && !MsTimerExpired(guard_timer_)) return;
  TNodEKeyFolder* node = KeyBoxNode();
  TEKeyRec* key = node != nullptr && node->Box() != nullptr ? node->Box()->GetKey(conf_key_) : nullptr;
  TNodAttribZone* z = GetZone();
  if (key != nullptr && z != nullptr) {
    // Must come before the deadline is set below, because it refreshes LastUseTime, from which the
    // deadline is counted.
    CountUse(*key);
    if (door_kind_ == kDoorEntry) {
      TNodAttribZone* k = node->FindZone(key->ZoneSerial);
      // Tested again because the key may have been recorded elsewhere since the passage began.
      if (k == nullptr || !IsInside(k, z) || InputPin(kReaderAPBDisable)) {
        EKeySetZone(key, SerialOf(z), SerialOf(this), kPassagePBIn);
        key->ZoneDeadline = door_tl_ != 0 ? key->LastUseTime + door_tl_ : 0;
      }
    } else {
      EKeySetZone(key, SerialOf(ZoneAbove(z)), SerialOf(this), kPassagePBOut);
      key->ZoneDeadline = 0;
    }
  }
  count_ack_ = std::min(count_ack_ + 1, kReaderCountMax);
  ChildChanged(kReaderKeyCountAck);
  if (key != nullptr) PulseGroups(key->Groups);
  if (key_wmode_ != kKeyWOnRefusal) WitnessPulse();
  rest();
}

// Besides building the text it ends the PIN wait mark, so it is meant to run once for each
// judgement.
std::string TNodRessEBKeyReader::StatusText(const TEKeyRec* key, const TJudgement& j) {
  TNodEKeyFolder* node = KeyBoxNode();
  TEKeyBox* box = node != nullptr ? node->Box() : nullptr;
  TTemplateArgs args;
  ClearTemplateArgs(args);
  // The order is the numbering of the template arguments: key number, label, anti-passback mark,
  // use count, code, codes read, codes accepted. An unknown key shows "?" for its own values.
  args[0] = key != nullptr ? UIntToStr(key->Number) : "?";
  args[1] = key != nullptr ? key->Label.Str() : "?";
  args[2] = key != nullptr ? "" : "?";
  args[3] = key != nullptr ? UIntToStr(key->KeyUseCount) : "?";
  const std::string significant =
      box != nullptr ? box->SignificantCode(value_, format_ == keyreader::kFormatWiegand) : value_;
  args[4] = node != nullptr ? node->CodeToDisplay(significant, true) : significant;
  args[5] = IntToStr(count_run_);
  args[6] = IntToStr(count_ack_);
  const std::string quoted = "\"" + args[4] + "\"";
  std::string text;
  if (j.Result == keyreader::kKeyStateAccepted) {
    if (j.Confirmed) pin_awaited_ = false;
    text = !str_ack_.empty() ? ExpandTemplate(str_ack_, args)
                             : GetText(kTextReaderKeyAllowed) + " " + quoted + " !";
  } else if (j.Result == keyreader::kKeyStateRefused && j.PinAsked && pin_awaited_) {
    text = args[4] + " " + GetText(kTextReaderWaitPin);
  } else if (j.Result == keyreader::kKeyStateRefused) {
    // A refusal that is not a request for the PIN ends the wait, unless the typed PIN was right.
    if (!j.Confirmed) pin_awaited_ = false;
    const std::string mark = GetText(kTextReaderAntiPassback);
    if (!str_nak_.empty()) {
      // Filled in before the template is expanded; in other cases a known key leaves this argument
      // empty.
      if (door_kind_ != kDoorStandard && j.AntiPassback) args[2] = "(" + mark + ")";
      text = ExpandTemplate(str_nak_, args);
    } else {
      text = "### " + GetText(kTextReaderKeyRefused) + (j.AntiPassback ? " (" + mark + ")" : "") + " " +
             quoted + " ###";
    }
  } else {
    text = "---";
  }
  return text.substr(0, kStatusMax);
}

std::string TNodRessEBKeyReader::GetStateText() {
  return status_;
}

uint32_t TNodRessEBKeyReader::GetCurrentPicture() {
  return TNodRess::GetCurrentPicture();
}

// ---- cycle and exchange

void TNodRessEBKeyReader::Process() {
  if (auto* site = dynamic_cast<TNodRessHalvoBusSite*>(Parent()); site != nullptr)
    site_connected_ = site->Connected();
  fallback_.TrackConnection(site_connected_);
  // Refreshes the zone flags that AppendPoll sends, so the module learns of a zone change at the
  // next poll after this cycle.
  if (TNodAttribZone* z = GetZone(); z != nullptr) {
    zone_oos_ = !GetAsBoolean(*z);
    zone_alarm_is_ = z->AlarmIS();
    // This alarm is reported only while the zone is out of service.
    zone_alarm_os_ = z->AlarmOS() && zone_oos_;
  } else {
    zone_oos_ = zone_alarm_is_ = zone_alarm_os_ = false;
  }
  // Ends the pulse begun by PulseOutput.
  if (output_ && MsTimerExpired(output_timer_)) UpdateByteField(*this, kReaderOutput, false, output_);
  ConfirmationCycle();
  fallback_.Step(site_connected_, GetUptime(), requests_);
  if (witness_pulse_ && MsTimerExpired(witness_timer_)) {
    witness_pulse_ = false;
    SetRawState(false);
  }
}

keyreader::TSiteRequests TNodRessEBKeyReader::TakeSiteRequests() {
  // Reading the requests clears them, so each one is handed out once.
  const keyreader::TSiteRequests r = requests_;
  requests_ = {};
  return r;
}

// The first byte carries the format, a flag and the mark that a code follows. Without that mark
// only this byte is consumed.
void TNodRessEBKeyReader::ReadStatus(std::span<const uint8_t> frame, size_t& position) {
  if (position >= frame.size()) return;
  const uint8_t s = frame[position++];
  format_ = (s >> keyreader::kStatusFormatShift) & keyreader::kStatusFormatMask;
  reader_flag_ = (s & keyreader::kStatusFlag) != 0;
  if ((s & keyreader::kStatusCodeRead) == 0) return;
  const std::span<const uint8_t> code = frame.subspan(position);
  // The code takes the rest of the frame, so the position moves to its end even when the code is
  // then ignored.
  position = frame.size();
  // A code arriving before the former one has its verdict is dropped, not queued.
  if (key_state_ == keyreader::kKeyStateJudging) return;
  keyreader::TDecodedCode decoded;
  // A code that cannot be decoded leaves the former value and verdict in place.
  if (!keyreader::DecodeKeyCode(code, static_cast<uint8_t>(key_encode_), format_, decoded)) return;
  value_ = decoded.Value;
  raw_ = decoded.Raw;
  block2_ = decoded.Block2;
  // Value, raw code and format must all be in place before the change is announced, since the
  // validation it starts reads them.
  key_state_ = keyreader::kKeyStateJudging;
  ChildChanged(kReaderValue);
}

// Appends two bytes: the verdict with the zone flags, then the door byte built by Configure.
void TNodRessEBKeyReader::AppendPoll(std::string& out) const {
  keyreader::TPollState s;
  s.KeyState = key_state_;
  s.SelfLearning = SelfLearning();
  s.ZoneOutOfService = zone_oos_;
  s.ZoneAlarmIS = zone_alarm_is_;
  s.ZoneAlarmOS = zone_alarm_os_;
  s.ReaderFlag = reader_flag_;
  out += static_cast<char>(keyreader::PollByte(s));
  out += static_cast<char>(door_config_);
}

void TNodRessEBKeyReader::TakeReaderReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  // The frame is cut to the reply actually received, so an end beyond it is harmless here.
  const std::span<const uint8_t> frame = reply.first(std::min(end, reply.size()));
  ReadStatus(frame, position);
  // Skips what ReadStatus left unread, so the next reader of the reply starts after this frame;
  // the position does not move back.
  position = std::max(position, frame.size());
}

void TNodRessEBKeyReader::AppendReaderPoll(halvobus::TBusBytes& request) {
  std::string poll;
  AppendPoll(poll);
  for (char c : poll) request.Push(static_cast<uint8_t>(c));
}

bool TNodRessEBKeyReader::TakeReaderRequest(bool& write) {
  // Taking the requests clears them, so a caller that gets true has to send the block now. A write
  // is chosen when both are pending.
  const keyreader::TSiteRequests r = TakeSiteRequests();
  write = r.Write;
  return r.Read || r.Write;
}

void TNodRessEBKeyReader::AppendReaderRequest(halvobus::TBusBytes& request, bool write) {
  std::string block;
  if (write)
    AppendWriteRequest(block);
  else
    AppendReadRequest(block);
  for (char c : block) request.Push(static_cast<uint8_t>(c));
}
