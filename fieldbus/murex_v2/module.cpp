/*
 * Drives a bus module that measures three sectors, and mirrors its configuration as child values
 * of one node. A value set from outside is stored by SetChildValue, then NodeChanged adapts the
 * sector's energy nodes and marks a write. BuildPoll asks for the sectors in turn and then for
 * rest polls until the period changes; ParseReply hands the answers to the energy nodes, the
 * serial port, the read-back methods or the firmware transfer. Configuration and labels carry date
 * stamps, and the side with the newer stamp wins. Pending exchanges wait as bits in write_flags_
 * and read_flags_ until BuildExtraRequest turns one of them into a request.
 */
#include "fieldbus/murex_v2/module.h"

#include <algorithm>
#include <string>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/module_port.h"
#include "fieldbus/murex/texts.h"
#include "fieldbus/murex_v2/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/core/network.h"
#include "net/core/protocols.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/registry.h"

using halvobus::TBusBytes;

ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBusMurex, TNodRessHalvoBusSite,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbSensorModule, kIconRess, kTextMxClass));

namespace {

// The largest request: the frame's body without its CRC.
constexpr size_t kMxRequestMax = 253;
// Keeps the code within six digits, the exact length that the radio block takes.
constexpr int kMxCodeMax = 999999;

// Refuses separators, the drive colon and the two dot names, so a name cannot lead out of its
// folder. An empty name is refused as well, so an unset file name ends in the file access result.
bool IsBaseName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..";
}

// The length is passed explicitly, so zero bytes inside the text are sent like the others.
void PushText(TBusBytes& request, const std::string& bytes) {
  request.Append({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// Whether the sensor's port carries the meter protocol: the first switched-on connection of its network.
bool SensorPortRunsMeterProtocol(const TNodHalvoBUS_COM& port) {
  const TNodNet* net = port.Network();
  if (net == nullptr) return false;
  for (TNod* c = net->FirstChild(); c != nullptr; c = c->NextSibling()) {
    const auto* cnx = dynamic_cast<const TNodConnexion*>(c);
    // The first live, switched-on connection decides alone: if it runs another protocol, the
    // answer is false even when a later one would match.
    if (cnx != nullptr && !cnx->PendingFree && cnx->Value()) return cnx->CnxProtocol() == kProtocolPmePmi;
  }
  return false;
}

}  // namespace

// ======== life and properties

void TNodRessHalvoBusMurex::HandleStage(uint8_t stage) {
  TNodRessHalvoBusSite::HandleStage(stage);
  if (stage == kNodStageCreate) {
    GetOrCreateIOPin(*this, kMxToggleBLE, ClassTNodPropIOInBoolean, 4, true, true, "ToggleBLE");
    GetOrCreateIOPin(*this, kMxMurex3U, ClassTNodPropIOOutVirtualDigital, 10, true, false, "Murex3U");
    GetOrCreateIOPin(*this, kMxRunBLE, ClassTNodPropIOOutVirtualDigital, 12, true, false, "RunBLE");
    ConfigureIOPin(*this, kRessWitness, false, true, 1);
    ConfigureIOPin(*this, kHlbSiteConnected, false, true, 8);
    DeclareProperty(kMxCode, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kMxVirtVolt, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kMxDateConfig, ClassTNodPropVirtualLong, kNodDeclared, 0);
    DeclareProperty(kMxDateLibelle, ClassTNodPropVirtualLong, kNodDeclared, 0);
    DeclareProperty(kMxCycleKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    // The ids of sector types, phase counts, voltage references and sensor types follow each other
    // up to kMxFileUpd. This loop and the range tests in the methods below depend on that order.
    for (int32_t id = kMxSectorType1; id < kMxFileUpd; ++id)
      DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kMxFileUpd, ClassTNodPropVirtualString, kNodDeclared, 0);
    ExtraTabText1 = kTextMxBluetooth;
  } else if (stage == kNodStageStart) {
    // The energy nodes that already exist are found again by name, since slots_ holds plain
    // pointers that must be set before polls are built.
    BindSectorNodes();
    // Polling begins with the first sector, and a code typed earlier is forgotten.
    poll_number_ = 0;
    code_.clear();
  }
}

std::string TNodRessHalvoBusMurex::GetChildName(int32_t id) const {
  switch (id) {
    case kMxToggleBLE:
      return "ToggleBLE";
    case kMxMurex3U:
      return "Murex3U";
    case kMxRunBLE:
      return "RunBLE";
    case kMxCode:
      return "Code";
    case kMxVirtVolt:
      return "VirtVolt";
    case kMxDateConfig:
      return "DateConfig";
    case kMxDateLibelle:
      return "DateLibelle";
    case kMxCycleKind:
      return "CycleKind";
    case kMxFileUpd:
      return "FileUpd";
    default:
      break;
  }
  // Names count from 1 while ids count from 0 within their run: kMxMapU1 + 4 gives "MapU5".
  if (id >= kMxSectorType1 && id < kMxPhaseCount1) return "SectorType" + IntToStr(id - kMxSectorType1 + 1);
  if (id >= kMxPhaseCount1 && id < kMxMapU1) return "PhaseCount" + IntToStr(id - kMxPhaseCount1 + 1);
  if (id >= kMxMapU1 && id < kMxSensorType1) return "MapU" + IntToStr(id - kMxMapU1 + 1);
  if (id >= kMxSensorType1 && id < kMxFileUpd) return "SensorType" + IntToStr(id - kMxSensorType1 + 1);
  return TNodRessHalvoBusSite::GetChildName(id);
}

bool TNodRessHalvoBusMurex::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMxMurex3U:
      ValueFromBool(value, murex3u_);
      return true;
    case kMxRunBLE:
      ValueFromBool(value, run_ble_);
      return true;
    case kMxCode:
      ValueFromStr(value, code_);
      return true;
    case kMxVirtVolt:
      ValueFromBool(value, config_.VirtVolt);
      return true;
    case kMxDateConfig:
      ValueFromLong(value, date_config_);
      return true;
    case kMxDateLibelle:
      ValueFromLong(value, date_libelle_);
      return true;
    case kMxCycleKind:
      ValueFromSmall(value, cycle_kind_);
      return true;
    case kMxFileUpd:
      ValueFromStr(value, file_upd_);
      return true;
    default:
      break;
  }
  // The four runs map onto the arrays of config_ by subtracting the first id of the run; the tests
  // go upwards, so each needs only its upper bound.
  if (id >= kMxSectorType1 && id < kMxFileUpd) {
    uint8_t v = 0;
    if (id < kMxPhaseCount1)
      v = config_.Type[id - kMxSectorType1];
    else if (id < kMxMapU1)
      v = config_.Count[id - kMxPhaseCount1];
    else if (id < kMxSensorType1)
      v = config_.MapU[id - kMxMapU1];
    else
      v = config_.Loop[id - kMxSensorType1];
    ValueFromSmall(value, static_cast<int8_t>(v));
    return true;
  }
  return TNodRessHalvoBusSite::GetChildValue(id, value);
}

// Returns true for every id handled here, even when the value is clamped, refused or unchanged;
// other ids go to the base class.
bool TNodRessHalvoBusMurex::SetChildValue(int32_t id, const TZODValue& value) {
  // Stored before the change is told, so that the reactions read the new value.
  auto store_small = [&](uint8_t& field, int lo, int hi) {
    // Clamped before the comparison, so a value out of range that clamps to the stored one causes
    // no reaction.
    const auto v = static_cast<uint8_t>(Clamp(ValueAsSmall(value), lo, hi));
    if (v != field) {
      field = v;
      ChildChanged(id);
    }
    return true;
  };
  switch (id) {
    // These two outputs follow the poll replies; a write from outside is accepted and dropped.
    case kMxMurex3U:
    case kMxRunBLE:
      return true;
    case kMxCode: {
      const std::string text = ValueAsStr(value);
      std::string code;
      // Zero-filled to six digits: 42 becomes "000042" and 1234567 becomes "999999". An empty text
      // stays empty and means that there is no code to send.
      if (!text.empty()) code = IntToZeroFilled(std::clamp<int64_t>(StrToInt64(text), 0, kMxCodeMax), 6);
      if (code != code_) {
        code_ = code;
        ChildChanged(kMxCode);
      }
      return true;
    }
    case kMxVirtVolt:
      StoreChildBoolean(*this, id, value, config_.VirtVolt);
      return true;
    case kMxDateConfig:
      StoreChildLong(*this, id, value, date_config_);
      return true;
    case kMxDateLibelle:
      StoreChildLong(*this, id, value, date_libelle_);
      return true;
    case kMxCycleKind:
      StoreChildSmallClamped(*this, id, value, cycle_kind_, 1, 3);
      return true;
    case kMxFileUpd:
      StoreChildString(*this, id, value, file_upd_, 255);
      return true;
    default:
      break;
  }
  if (id >= kMxSectorType1 && id < kMxPhaseCount1)
    return store_small(config_.Type[id - kMxSectorType1], 0, 2);
  if (id >= kMxPhaseCount1 && id < kMxMapU1) {
    const int s = id - kMxPhaseCount1;
    const int type = config_.Type[s];
    // The allowed range depends on the sector's type: exactly 3 for type 1, 1 to 3 for type 2,
    // exactly 1 for type 0. Writing 2 to a type 1 sector therefore stores 3.
    return store_small(config_.Count[s], type == 1 ? 3 : 1, type == 2 ? 3 : type == 1 ? 3 : 1);
  }
  if (id >= kMxMapU1 && id < kMxSensorType1) {
    const int n = id - kMxMapU1;
    // The old value is kept because store_small does not tell whether it changed anything.
    const uint8_t before = config_.MapU[n];
    store_small(config_.MapU[n], 0, 2);
    // A voltage reference of a three-phase sector's input is the same in every three-phase sector.
    if (config_.MapU[n] != before && config_.Type[n / 3] == 1) {
      for (int s = 0; s < 3; ++s) {
        // n / 3 is the sector and n % 3 the input within it. For n = 4 (sector 1, input 1) the
        // matching inputs are 1 and 7, and they are changed only if their sectors are of type 1
        // too.
        const int other = 3 * s + n % 3;
        if (s == n / 3 || config_.Type[s] != 1 || config_.MapU[other] == config_.MapU[n]) continue;
        config_.MapU[other] = config_.MapU[n];
        ChildChanged(kMxMapU1 + other);
      }
    }
    return true;
  }
  if (id >= kMxSensorType1 && id < kMxFileUpd) {
    SetSensorType(id - kMxSensorType1, value);
    return true;
  }
  return TNodRessHalvoBusSite::SetChildValue(id, value);
}

// Values are clamped to 0 to 2, and a sector of type 0 accepts none, so its loops keep the 0 that
// SetSectorType gave them.
void TNodRessHalvoBusMurex::SetSensorType(int n, const TZODValue& value) {
  const int s = n / 3;
  if (config_.Type[s] == 0) return;
  const auto v = static_cast<int8_t>(Clamp(ValueAsSmall(value), 0, 2));
  // Only the first input may move the sector between 0 and the larger loops, because NodeChanged
  // copies its value to the other two. From 0, 0, 0, writing 1 to the second input is dropped;
  // writing 1 to the first gives 1, 1, 1, and then the second may become 2.
  if (n % 3 != 0) {
    // The 90 A loop is not mixed with the larger loops within a sector.
    const uint8_t current = config_.Loop[n];
    const bool large = v == 1 || v == 2;
    if (large != (current == 1 || current == 2)) return;
  }
  if (static_cast<uint8_t>(v) == config_.Loop[n]) return;
  config_.Loop[n] = static_cast<uint8_t>(v);
  ChildChanged(kMxSensorType1 + n);
}

void TNodRessHalvoBusMurex::NodeChanged(TNod* node) {
  TNodRessHalvoBusSite::NodeChanged(node);
  // Reacts only to direct children of a running node. The read-back guard matters: without it,
  // values taken from the module would be stamped as new local changes and written back to it.
  if (node == nullptr || node->Parent() != this || State() != kNodStateRunning || taking_read_back_) return;
  const int32_t id = node->Id();
  if (id == kRessTitle) {
    const std::string title = GetAsText(*node);
    // The title is part of the configuration block, so it is held to the module's length and its
    // change counts as a configuration change.
    if (title.size() > murexv2::kModuleNameMax) SetAsText(*node, CutText(title, murexv2::kModuleNameMax));
    MarkConfigChanged();
  } else if (id == kHlbSiteConnected) {
    // Pending writes are dropped with the connection. A configuration or label change still has
    // its newer stamp, so CompareStamps raises its flag again after reconnection.
    if (!Connected()) write_flags_ = 0;
  } else if (id == kMxToggleBLE) {
    const bool on = GetAsBoolean(*node);
    // Only the rising edge asks for a toggle; holding the pin on does not repeat it, and it must
    // go off before it can ask again.
    if (on && !toggle_pin_) RequestRadioToggle();
    toggle_pin_ = on;
  } else if (id >= kMxSectorType1 && id < kMxPhaseCount1) {
    // SetSectorType must come first, because SyncSectorNodes reads the count it sets. Going from
    // type 0 to type 2 starts with a count of 1 and so creates one node; coming from type 1 keeps
    // 3 and creates three.
    SetSectorType(id - kMxSectorType1, config_.Type[id - kMxSectorType1]);
    SyncSectorNodes(id - kMxSectorType1 + 1, true);
    MarkConfigChanged();
  } else if (id >= kMxPhaseCount1 && id < kMxMapU1) {
    SyncSectorNodes(id - kMxPhaseCount1 + 1, true);
    MarkConfigChanged();
  } else if (id >= kMxSensorType1 && id < kMxFileUpd) {
    const int n = id - kMxSensorType1;
    // The first input sets the whole sector, which keeps the three loops in one group for the
    // check in SetSensorType.
    if (n % 3 == 0) config_.Loop[n + 1] = config_.Loop[n + 2] = config_.Loop[n];
    MarkConfigChanged();
  } else if (id == kMxVirtVolt || (id >= kMxMapU1 && id < kMxSensorType1)) {
    MarkConfigChanged();
  }
}

void TNodRessHalvoBusMurex::SetSectorType(int s, int type) {
  // Stored directly: the sector's counts, references and loops follow its type without their own reactions.
  if (type == 1) {
    config_.Count[s] = 3;
    // A three-phase sector starts with the references 0, 1, 2, one for each input.
    for (int k = 0; k < 3; ++k) config_.MapU[3 * s + k] = static_cast<uint8_t>(k);
  } else if (type == 0) {
    config_.Count[s] = 1;
    for (int k = 0; k < 3; ++k) config_.Loop[3 * s + k] = 0;
  } else {
    // Type 2 keeps a count that is already valid instead of resetting it.
    config_.Count[s] = std::clamp<uint8_t>(config_.Count[s], 1, 3);
  }
}

// ======== the energy nodes

void TNodRessHalvoBusMurex::BindSectorNodes() {
  for (int s = 1; s <= 3; ++s) {
    const int b = 4 * (s - 1) + 1;
    slots_[b - 1] =
        dynamic_cast<TNodRessNEM*>(FindChildByNameOfClass("NEMTri" + IntToStr(s), ClassTNodRessNEMTri));
    for (int j = 1; j <= 3; ++j) {
      TNod* node = FindChildByNameOfClass("NEM" + IntToStr(3 * (s - 1) + j), ClassTNodRessNEM);
      // A three-phase node found under a single node's name must not take a single slot.
      if (node != nullptr && node->IsOfClass(ClassTNodRessNEMTri)) node = nullptr;
      slots_[b - 1 + j] = dynamic_cast<TNodRessNEM*>(node);
      if (slots_[b - 1 + j] != nullptr) slots_[b - 1 + j]->SetPhaseNumber(j);
    }
    // Phase number 0 marks the three-phase node; single nodes have 1 to 3.
    if (slots_[b - 1] != nullptr) slots_[b - 1]->SetPhaseNumber(0);
  }
}

void TNodRessHalvoBusMurex::FreeSlot(int slot) {
  TNodRessNEM*& node = slots_[slot - 1];
  if (node == nullptr) return;
  TNodRessNEM* gone = node;
  // The slot is emptied before the node is destroyed, so code that runs during the destruction
  // finds no pointer to the dying node in slots_.
  node = nullptr;
  gone->Destroy();
}

void TNodRessHalvoBusMurex::KeepSectorNodesFirst() {
  // Runs from the last slot to the first: each move puts a node in front of those moved before, so
  // the nodes end up in slot order.
  for (int slot = kMxSlots; slot >= 1; --slot)
    if (slots_[slot - 1] != nullptr) MoveAmongSiblings(slots_[slot - 1], kMoveFirst);
}

// Brings the energy nodes of sector s (1 to 3) in line with its type and count. Surplus nodes are
// destroyed, missing ones created, and existing ones left alone with their titles. Without a
// registry nothing is created, but surplus nodes still go. set_titles gives new nodes a default
// title; a read-back passes false.
void TNodRessHalvoBusMurex::SyncSectorNodes(int s, bool set_titles) {
  if (s < 1 || s > 3) return;
  const int b = 4 * (s - 1) + 1;
  const int type = config_.Type[s - 1];
  TNodFolderRessource* registry = ResourceRegistry();
  if (type == 1) {
    // The single nodes go before the three-phase node is created, so both kinds do not stand for
    // one sector at once.
    for (int j = 1; j <= 3; ++j) FreeSlot(b + j);
    if (slots_[b - 1] == nullptr && registry != nullptr) {
      TNod* node = registry->GetOrCreateChild(ClassTNodRessNEMTri, this, "NEMTri" + IntToStr(s), 0);
      slots_[b - 1] = dynamic_cast<TNodRessNEM*>(node);
      if (slots_[b - 1] != nullptr) {
        if (set_titles) SetChildText(*node, kRessTitle, "TRI" + IntToStr(s));
        slots_[b - 1]->SetPhaseNumber(0);
        KeepSectorNodesFirst();
      }
    }
  } else if (type == 2) {
    FreeSlot(b);
    for (int j = 1; j <= 3; ++j) {
      // With a count of 2 the first two nodes stay or are created and the third is destroyed.
      if (j > config_.Count[s - 1]) {
        FreeSlot(b + j);
        continue;
      }
      if (slots_[b - 1 + j] != nullptr || registry == nullptr) continue;
      // Single nodes are numbered across the sectors: the first of sector 3 is NEM7.
      const int n = 3 * (s - 1) + j;
      TNod* node = registry->GetOrCreateChild(ClassTNodRessNEM, this, "NEM" + IntToStr(n), 0);
      slots_[b - 1 + j] = dynamic_cast<TNodRessNEM*>(node);
      if (slots_[b - 1 + j] == nullptr) continue;
      if (set_titles) SetChildText(*node, kRessTitle, "I" + IntToStr(n));
      slots_[b - 1 + j]->SetPhaseNumber(j);
      KeepSectorNodesFirst();
    }
  } else {
    // A sector of type 0 has no nodes, so all four slots are emptied.
    for (int slot = b; slot <= b + 3; ++slot) FreeSlot(slot);
  }
}

// Works from the last digit of the node's name, not from its title. "NEMTri2" gives Loop[3], the
// first input of sector 2, and "NEM5" gives Loop[4]. Returns -1 when the digit is out of range or
// the name is empty.
int TNodRessHalvoBusMurex::LoopTypeOfNode(const TNodRessNEM& node) const {
  const std::string name = CutText(node.GetName(), 19);
  if (name.empty()) return -1;
  const int d = name.back() - '0';
  if (node.IsOfClass(ClassTNodRessNEMTri)) return d >= 1 && d <= 3 ? config_.Loop[3 * (d - 1)] : -1;
  return d >= 1 && d <= 9 ? config_.Loop[d - 1] : -1;
}

// ======== stamps and pending exchanges

void TNodRessHalvoBusMurex::SetStamp(int32_t id, int32_t& field, int32_t value) {
  // An unchanged stamp is not told, so listeners hear of real changes only.
  if (field == value) return;
  field = value;
  ChildChanged(id);
}

// A change is stamped and written while the module is connected only: a site made afresh (its title set by
// the folder) keeps the stamps 0, so that it reads a configured module's configuration back.
void TNodRessHalvoBusMurex::MarkConfigChanged() {
  if (!Connected()) return;
  // Set apart from the stamp: two changes within the same second give the same stamp, yet the
  // second one still has to be written.
  write_flags_ |= kMxWriteConfig;
  SetStamp(kMxDateConfig, date_config_, NowUtc());
}

void TNodRessHalvoBusMurex::MarkLabelsChanged() {
  // Taking labels from the module sets titles too, and those must not count as local changes.
  if (taking_read_back_ || !Connected()) return;
  write_flags_ |= kMxWriteLabels;
  SetStamp(kMxDateLibelle, date_libelle_, NowUtc());
}

// The node itself is not needed: building the index block searches every slot for pending entries.
void TNodRessHalvoBusMurex::RequestIndexWrite(TNodRessNEM& node) {
  (void)node;
  write_flags_ |= kMxWriteIndex;
}

// The toggle and the code travel in the same block and share one write flag, so requests for both
// made before it is built go out together.
void TNodRessHalvoBusMurex::RequestRadioToggle() {
  radio_toggle_ = true;
  write_flags_ |= kMxWriteRadio;
}

void TNodRessHalvoBusMurex::RequestCodeWrite() {
  // Without a code there is nothing to send, and a pending toggle stays as it is.
  if (code_.empty()) return;
  code_write_ = true;
  write_flags_ |= kMxWriteRadio;
}

// Sets no write flag and does not ask for a connection. The fresh stamps alone make the local side
// newer, so CompareStamps orders the writes at the next sector reply.
void TNodRessHalvoBusMurex::StampConfigAndLabels() {
  SetStamp(kMxDateConfig, date_config_, NowUtc());
  SetStamp(kMxDateLibelle, date_libelle_, NowUtc());
}

// The newer side wins and equal stamps cause nothing. With 1000 here and 0 in the module the
// configuration is written; a fresh node with 0 reads the module's 1000 back. Flags are only
// added, so a request already pending is kept.
void TNodRessHalvoBusMurex::CompareStamps(int32_t module_config, int32_t module_labels) {
  if (module_config < date_config_)
    write_flags_ |= kMxWriteConfig;
  else if (module_config > date_config_)
    read_flags_ |= kMxReadConfig;
  // When the module's labels are older as a whole, every label is sent, not just those marked as
  // changed.
  if (module_labels < date_libelle_)
    write_flags_ |= kMxWriteLabels | kMxWriteAllLabels;
  else if (module_labels > date_libelle_)
    read_flags_ |= kMxReadLabels;
}

// Builds at most one exchange per call, in this order: configuration write, radio, configuration
// read, index, label write, label read. An empty request means that there is nothing to send.
void TNodRessHalvoBusMurex::BuildExtraRequest(TBusBytes& request) {
  request.Clear();
  uint8_t block = 0;
  if ((write_flags_ & kMxWriteConfig) != 0) {
    // Cleared when the request is built, not when it is answered. If the write is lost, the module
    // still reports its older stamp and CompareStamps sets the flag again.
    write_flags_ &= static_cast<uint8_t>(~kMxWriteConfig);
    block = murexv2::kBlockConfig;
  } else if ((write_flags_ & kMxWriteRadio) != 0) {
    write_flags_ &= static_cast<uint8_t>(~kMxWriteRadio);
    block = murexv2::kBlockRadio;
  } else if ((read_flags_ & kMxReadConfig) == 0) {
    if ((write_flags_ & kMxWriteIndex) != 0) {
      write_flags_ &= static_cast<uint8_t>(~kMxWriteIndex);
      block = murexv2::kBlockIndex;
    } else if ((write_flags_ & kMxWriteLabels) != 0) {
      // The flag stays set here; BuildConfigBlock clears it once the loop has passed all slots.
      block = murexv2::kBlockLabels;
    } else if ((read_flags_ & kMxReadLabels) != 0) {
      StartRequest(request, halvobus::kCmdKeyReader);
      BuildReadRequest(request);
      read_flags_ &= static_cast<uint8_t>(~kMxReadLabels);
      return;
    } else {
      return;
    }
  } else {
    StartRequest(request, halvobus::kCmdKeyReader);
    // BuildReadRequest looks at the kMxReadConfig bit to choose the block, so the bit may be
    // cleared only afterwards.
    BuildReadRequest(request);
    read_flags_ &= static_cast<uint8_t>(~kMxReadConfig);
    return;
  }
  StartRequest(request, halvobus::kCmdConfigure);
  BuildConfigBlock(request, block);
}

// Appends one block to a request whose head is already there. The block is collected in a separate
// text first, so that an empty one can cancel the whole request.
void TNodRessHalvoBusMurex::BuildConfigBlock(TBusBytes& request, uint8_t block) {
  std::string out;
  switch (block) {
    case murexv2::kBlockConfig:
      murexv2::AppendConfigBlock(out, date_config_, static_cast<int8_t>(GetTimeZoneHours()), GetSummerTime(),
                                 config_, GetLabel());
      break;
    case murexv2::kBlockIndex: {
      out.push_back(static_cast<char>(block));
      bool all = true;
      // The condition on all ends the outer loop too; the break below leaves only the inner one.
      for (int slot = 1; slot <= kMxSlots && all; ++slot) {
        TNodRessNEM* node = slots_[slot - 1];
        if (node == nullptr) continue;
        for (int e = 1; e <= 9; ++e) {
          TEnergyIndexEntry& entry = node->IndexEntry(e);
          if (!entry.Pending) continue;
          // Counts the head, the block so far and 6 bytes for the next entry. With a head of 2
          // bytes and the block byte, 41 entries fit: they make 249 bytes, and one more would make
          // 255.
          if (request.Size + out.size() + 6 > kMxRequestMax) {
            all = false;  // the rest go in a later request
            break;
          }
          // Turns a slot into its sector: slots 5 to 8 give 2.
          murexv2::AppendIndexEntry(out, (slot - 1) / 4 + 1, e, entry.Value);
          // Cleared as soon as the entry is in the request, so a later request carries only the
          // remaining ones.
          entry.Pending = false;
        }
      }
      if (!all) write_flags_ |= kMxWriteIndex;
      // Only the block byte was written, so no entry was pending and nothing is sent.
      if (out.size() == 1) out.clear();
      break;
    }
    case murexv2::kBlockLabels: {
      out.push_back(static_cast<char>(block));
      murexv2::PutU32(out, static_cast<uint32_t>(date_libelle_));
      const bool every = (write_flags_ & kMxWriteAllLabels) != 0;
      bool all = true;
      size_t entries = 0;
      for (int slot = 1; slot <= kMxSlots; ++slot) {
        TNodRessNEM* node = slots_[slot - 1];
        if (node == nullptr || (!every && !node->LabelChanged())) continue;
        // The tag is the slot counted from 0; TakeLabelReadBack adds 1 to return to the slot.
        std::string entry(1, static_cast<char>(slot - 1));
        murexv2::AppendCountedText(entry, node->GetLabel(), murexv2::kLabelMax);
        // Checked with the whole entry before it is appended, so a label is not split between
        // requests.
        if (request.Size + out.size() + entry.size() > kMxRequestMax) {
          all = false;
          break;
        }
        out += entry;
        node->ClearLabelChanged();
        ++entries;
      }
      if (all) write_flags_ &= static_cast<uint8_t>(~(kMxWriteLabels | kMxWriteAllLabels));
      if (entries == 0) out.clear();
      break;
    }
    case murexv2::kBlockRadio:
      out.push_back(static_cast<char>(block));
      // The block has a fixed shape: block byte, toggle byte, six characters.
      out.push_back(radio_toggle_ ? 1 : 0);
      radio_toggle_ = false;
      if (code_write_ && code_.size() == 6) {
        out += code_;
        // The code is used once: it is erased here as soon as it is in the request, and the change
        // is told so that the shown value empties too.
        code_.clear();
        ChildChanged(kMxCode);
      } else {
        // Six blanks hold the place of the code when only the radio is toggled.
        out += "      ";
      }
      code_write_ = false;
      break;
    default:
      break;
  }
  if (out.empty()) {
    // Removes the head that was already started, so the caller sees an empty request.
    request.Clear();
    return;
  }
  PushText(request, out);
}

// Asks for one block and sends the current clock along: four bytes of UTC time, one of time zone,
// one of summer time.
void TNodRessHalvoBusMurex::BuildReadRequest(TBusBytes& request) {
  request.Push((read_flags_ & kMxReadConfig) != 0 ? murexv2::kBlockConfig : murexv2::kBlockLabels);
  std::string clock;
  murexv2::PutU32(clock, static_cast<uint32_t>(NowUtc()));
  clock.push_back(static_cast<char>(static_cast<int8_t>(GetTimeZoneHours())));
  clock.push_back(GetSummerTime() ? 1 : 0);
  PushText(request, clock);
}

void TNodRessHalvoBusMurex::TakeConfigReadBack(std::span<const uint8_t> payload) {
  int32_t date = 0;
  // Starts as a copy, so a field that the parser leaves alone keeps its present value.
  murexv2::TSectorConfig c = config_;
  std::string name;
  // Only a strictly newer configuration is taken; a repeated read-back with the same date changes
  // nothing.
  if (!murexv2::ParseConfigReadBack(payload, date, c, name) || date <= date_config_) return;
  taking_read_back_ = true;
  SetStamp(kMxDateConfig, date_config_, date);
  // Compared and told before the whole configuration is copied, because afterwards the two values
  // would be equal.
  if (c.VirtVolt != config_.VirtVolt) {
    config_.VirtVolt = c.VirtVolt;
    ChildChanged(kMxVirtVolt);
  }
  config_ = c;
  // Must follow the copy, since the nodes are built from the types and counts in config_.
  for (int s = 1; s <= 3; ++s) SyncSectorNodes(s, false);
  SetChildText(*this, kRessTitle, CutText(name, 63));
  taking_read_back_ = false;
}

void TNodRessHalvoBusMurex::TakeLabelReadBack(std::span<const uint8_t> payload) {
  // The length is checked before the date is read from bytes 1 to 4.
  if (payload.size() < murexv2::kLabelReadBackMin) return;
  const int32_t date = static_cast<int32_t>(murexv2::ReadU32(payload, 1));
  if (date <= date_libelle_) return;
  taking_read_back_ = true;
  SetStamp(kMxDateLibelle, date_libelle_, date);
  // Entries begin after the block byte and the four bytes of the date.
  size_t position = 5;
  uint8_t tag = 0;
  std::string label;
  while (murexv2::NextLabelEntry(payload, position, tag, label)) {
    TNodRessNEM* node = SlotNode((tag & 0x0F) + 1);
    if (node == nullptr) continue;
    SetChildText(*node, kRessTitle, label);
    // Setting the title may mark the label as changed; clearing the mark keeps a label that came
    // from the module from being sent back.
    node->ClearLabelChanged();
  }
  taking_read_back_ = false;
}

// ======== polls and replies

int TNodRessHalvoBusMurex::PeriodTick() {
  const TDateRecord d = SecsToDateRecord(NowUtc());
  // A firmware update forces the slowest kind, which leaves more rest polls for the transfer.
  const int kind = update_requested_ ? 3 : cycle_kind_;
  switch (kind) {
    case 1:
      return d.Second;
    case 2:
      return d.Second / 5;
    case 3:
      return d.Second / 10;
    default:
      return period_tick_ == 0 ? 1 : 0;
  }
}

TNodHalvoBUS_COM* TNodRessHalvoBusMurex::SensorPort() const {
  // The first live port among the children is used; one waiting to be freed is passed over.
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* port = dynamic_cast<TNodHalvoBUS_COM*>(c); port != nullptr && !c->PendingFree) return port;
  return nullptr;
}

void TNodRessHalvoBusMurex::BuildPoll(TBusBytes& request) {
  // The flags byte, then the section of the module's serial port.
  if (fw_step_due_) {
    FirmwareStep(request);
    return;
  }
  // Numbers 0 to 2 ask for the sectors, 3 is the rest poll. It stays at 3 until the period tick
  // changes.
  if (poll_number_ > 2) {
    const int tick = PeriodTick();
    if (tick != period_tick_) {
      period_tick_ = tick;
      poll_number_ = 0;
    }
  }
  // A measurement cycle keeps the period tick of its first poll.
  if (poll_number_ == 0) period_tick_ = PeriodTick();
  // Bits 2 and 3 carry the poll number. Sector 1 of type 2 with two circuits gives 4 + 2 = 6; a
  // rest poll gives 12.
  uint8_t flags = static_cast<uint8_t>(poll_number_ * 4);
  if (poll_number_ > 2) {
    // The firmware transfer takes every other rest poll.
    if (fw_state_ != kMxFwIdle) {
      // The request was withdrawn while a file was loaded, so the transfer counts as interrupted.
      if (!update_requested_ && fw_loaded_) fw_result_ = kMxFwInterrupted;
      // FirmwareStep clears this again, so the call after the step builds an ordinary poll.
      fw_step_due_ = true;
    } else if (update_requested_) {
      fw_step_due_ = true;
      fw_state_ = kMxFwStart;
    }
  } else {
    const int s = poll_number_;
    if (config_.Type[s] == 1) {
      // three-phase: bits 0-1 stay 0
    } else if (config_.Type[s] == 2 && config_.Count[s] >= 1 && config_.Count[s] <= 3) {
      flags = static_cast<uint8_t>(flags + config_.Count[s]);
    } else {
      flags = static_cast<uint8_t>(flags + murexv2::kFlagUnused);
    }
  }
  TNodHalvoBUS_COM* port = SensorPort();
  if (port != nullptr && SensorPortRunsMeterProtocol(*port)) flags |= murexv2::kFlagMeterPort;
  request.Push(flags);
  // Kept so that ParsePollReply can tell whether a reply belongs to this poll.
  last_poll_flags_ = flags;
  // The port's section follows; a port to configure turns the request into its configuration request.
  if (port != nullptr) port->AppendPoll(request);
  // Moves on whether or not a reply comes; a sector that did not answer is asked again in the next
  // cycle.
  if (poll_number_ <= 2) ++poll_number_;
}

// Uses up the whole reply: position goes to end on every path. The methods called from here get a
// payload of at least one byte, which is why they read payload[0] without a check of their own.
void TNodRessHalvoBusMurex::ParseReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  end = std::min(end, reply.size());
  if (position >= end || reply.empty()) {
    position = end;
    return;
  }
  const std::span<const uint8_t> payload = reply.subspan(position, end - position);
  position = end;
  // The low five bits of the first byte name the command; a reply to a command not listed here is
  // dropped.
  switch (reply[0] & 0x1F) {
    case halvobus::kCmdKeyReader:
      if (payload[0] == murexv2::kBlockConfig)
        TakeConfigReadBack(payload);
      else if (payload[0] == murexv2::kBlockLabels)
        TakeLabelReadBack(payload);
      return;
    case halvobus::kCmdData31:
      TakeFirmwareAnswer(payload);
      return;
    case halvobus::kCmdPoll:
      ParsePollReply(payload);
      return;
    default:
      return;
  }
}

void TNodRessHalvoBusMurex::ParsePollReply(std::span<const uint8_t> payload) {
  const uint8_t echo = payload[0];
  // The low five bits repeat the sector and circuit bits of the poll. A late reply to another poll
  // would otherwise put its measures into the wrong sector.
  if ((echo & 0x1F) != (last_poll_flags_ & 0x1F)) return;
  const int sector = (echo >> 2) & 3;
  // A reply shorter than its fixed fields is not taken.
  if (payload.size() < (sector <= 2 ? murexv2::kSectorReplyHead : size_t{2})) return;
  const bool voltage_module = (echo & murexv2::kEchoVoltageModule) != 0;
  if (voltage_module != murex3u_) {
    murex3u_ = voltage_module;
    ChildChanged(kMxMurex3U);
  }
  module_status_ = payload[1];
  const bool radio = (module_status_ & murexv2::kStatusRadio) != 0;
  if (radio != run_ble_) {
    run_ble_ = radio;
    ChildChanged(kMxRunBLE);
  }
  // A rest poll has no stamps and no measures; the port's section starts right after the status
  // byte.
  if (sector > 2) {
    TakePortSection(payload, 2);
    return;
  }
  // Bytes 2 to 5 hold the configuration stamp, 6 to 9 the label stamp, and 10 and 11 the status,
  // low byte first.
  const int32_t module_config = static_cast<int32_t>(murexv2::ReadU32(payload, 2));
  const int32_t module_labels = static_cast<int32_t>(murexv2::ReadU32(payload, 6));
  TEnergyMeasureRecord record;
  record.Status = static_cast<uint16_t>(payload[10] | payload[11] << 8);
  // With a configuration error reported, the measures are not decoded at all.
  bool failed = (module_status_ & murexv2::kStatusConfigError) != 0;
  const bool unused = (echo & murexv2::kFlagUnused) != 0;
  if (!failed && !unused)
    failed = !murexv2::DecodeMeasureBlock(payload.subspan(murexv2::kSectorReplyHead), echo, record);
  if (!failed && !unused) {
    const int b = 4 * sector + 1;
    if (config_.Type[sector] == 1) {
      // A three-phase sector gives the whole record to its one node; otherwise circuit j goes to
      // the node in slot b + j, and empty slots are passed over.
      if (slots_[b - 1] != nullptr) slots_[b - 1]->ApplyPhaseMeasures(record, 1);
    } else if (config_.Type[sector] == 2) {
      for (int j = 1; j <= config_.Count[sector]; ++j)
        if (slots_[b - 1 + j] != nullptr) slots_[b - 1 + j]->ApplyPhaseMeasures(record, j);
    }
  }
  // Done even after a failure, so that a module reporting a configuration error can still receive
  // a newer configuration.
  CompareStamps(module_config, module_labels);
  // A failed reply's port data are dropped: the module sends them again.
  if (failed) return;
  size_t port_at = murexv2::kSectorReplyHead;
  // The port's section follows the measures, whose length depends on the circuits in the echo; an
  // unused sector has no measures to skip.
  if (!unused) port_at += murexv2::MeasureBlockSize(murexv2::MeasureCircuits(echo));
  TakePortSection(payload, port_at);
}

void TNodRessHalvoBusMurex::TakePortSection(std::span<const uint8_t> payload, size_t at) {
  TNodHalvoBUS_COM* port = SensorPort();
  // The top bit of the section's first byte names the port: 0 for port 1, 1 for port 2. A section
  // for another port than the one configured is ignored. The length test must come before that
  // byte is read.
  if (port == nullptr || at >= payload.size() || port->PortNumber() != 1 + (payload[at] >> 7)) return;
  port->TakeReply(payload, payload.size(), at);
}

void TNodRessHalvoBusMurex::CreatePoints() {
  TNodRessHalvoBusSite::CreatePoints();
}

void TNodRessHalvoBusMurex::Process() {
  // Raised only while the node is in service but not connected; out of service it is off.
  SetRawState(InService() && !Connected());
}

void TNodRessHalvoBusMurex::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.Picture = kPicMxModule;
}

uint32_t TNodRessHalvoBusMurex::GetCurrentPicture() {
  return kPicMxModule;
}

// ======== firmware

void TNodRessHalvoBusMurex::FirmwareStep(TBusBytes& request) {
  fw_step_due_ = false;
  switch (fw_state_) {
    case kMxFwStart: {
      request.Clear();
      fw_file_.clear();
      fw_loaded_ = false;
      TBuffer content;
      THard* hard = Hard();
      // Only a file of the data folder, named by its base name.
      if (!IsBaseName(file_upd_) || hard == nullptr || !hard->ReadFile(file_upd_, content) ||
          content.Size() == 0) {
        fw_result_ = kMxFwFileAccess;
        fw_state_ = kMxFwEnd;
        return;
      }
      fw_file_.assign(content.View());
      fw_loaded_ = true;
      uint32_t version = 0;
      // The cancel offset doubles as a command, so a file must be smaller than it; otherwise the
      // offset of a real block could be read as a cancel.
      if (murexv2::CheckFirmwareHeader(fw_file_, version) != 0 ||
          fw_file_.size() >= murexv2::kFirmwareCancelOffset) {
        fw_result_ = kMxFwBadFormat;
        fw_state_ = kMxFwEnd;
      } else if (version != 0 && version == Descriptor()[halvobus::kDescVersion]) {
        fw_result_ = kMxFwUpToDate;
        fw_state_ = kMxFwEnd;
      } else {
        fw_tries_ = 0;
        fw_last_block_ = false;
        fw_position_ = 0;
        fw_result_ = kMxFwRunning;
        fw_state_ = kMxFwSend;
      }
      return;
    }
    case kMxFwSend: {
      if (!fw_loaded_) {
        fw_last_block_ = true;
        request.Clear();
        fw_state_ = kMxFwEnd;
        return;
      }
      // A cancel that came after this step was scheduled counts for this block already.
      if (!update_requested_) fw_result_ = kMxFwInterrupted;
      fw_block_offset_ = static_cast<uint32_t>(fw_position_);
      const size_t n = std::min(murexv2::kFirmwareBlock, fw_file_.size() - fw_position_);
      const std::string block = fw_file_.substr(fw_position_, n);
      fw_position_ += n;
      // A cancel is sent as a block with the reserved offset in place of its own.
      if (fw_result_ == kMxFwInterrupted) fw_block_offset_ = murexv2::kFirmwareCancelOffset;
      std::string payload;
      murexv2::PutU32(payload, fw_block_offset_);
      payload += block;
      fw_last_block_ = fw_position_ >= fw_file_.size();
      StartRequest(request, halvobus::kCmdData31);
      PushText(request, payload);
      // Set before any answer. If the state is still Sent at the next step, no answer moved the
      // transfer on.
      fw_state_ = kMxFwSent;
      return;
    }
    case kMxFwSent:
      request.Clear();
      // A block is sent up to four times: once, then after tries 1, 2 and 3. The fourth failure
      // ends the transfer. A confirmed block sets the count back to 0.
      if (++fw_tries_ <= 3) {
        fw_state_ = kMxFwSend;
        // Goes back to the start of the same block, which the next step sends. After a cancel the
        // offset lies beyond the file, so the position stops at its end and the repeat carries no
        // data.
        fw_position_ = std::min<size_t>(fw_block_offset_, fw_file_.size());
      } else {
        fw_state_ = kMxFwEnd;
        fw_result_ = kMxFwCommFailure;
      }
      return;
    case kMxFwEnd:
    default:
      // fw_result_ is left alone, so FirmwareText can still show the outcome after the transfer.
      fw_file_.clear();
      fw_file_.shrink_to_fit();
      fw_loaded_ = false;
      fw_last_block_ = false;
      fw_state_ = kMxFwIdle;
      update_requested_ = false;
      request.Clear();
      return;
  }
}

// Only moves the state; the next FirmwareStep acts on it.
void TNodRessHalvoBusMurex::TakeFirmwareAnswer(std::span<const uint8_t> payload) {
  // An answer outside a transfer is ignored.
  if (fw_state_ == kMxFwIdle || !fw_loaded_) return;
  switch (payload[0]) {
    case 1:
      // The confirmation of the last block ends the transfer; an earlier one releases the next
      // block with a fresh count of tries.
      if (fw_last_block_) {
        fw_state_ = kMxFwEnd;
        fw_result_ = kMxFwDone;
      } else {
        fw_state_ = kMxFwSend;
        fw_tries_ = 0;
      }
      return;
    case 2:
      // The module wants the block again. This takes the same path as a missing answer and counts
      // as a try.
      fw_state_ = kMxFwSent;
      return;
    case 3:
      fw_state_ = kMxFwEnd;
      fw_result_ = kMxFwFlashFailure;
      return;
    case 4:
      fw_state_ = kMxFwEnd;
      // After a cancel this answer keeps the interrupted result instead of reporting a checksum
      // error.
      if (fw_result_ != kMxFwInterrupted) fw_result_ = kMxFwChecksum;
      return;
    default:
      return;
  }
}

std::string TNodRessHalvoBusMurex::FirmwareText() const {
  auto wrap = [](std::string text) { return " (" + text + ")"; };
  auto error = [&](uint32_t id) { return wrap(GetText(kTextMxError) + ": " + GetText(id)); };
  switch (fw_result_) {
    case kMxFwRunning:
      // Also guards the division below against an empty file.
      if (!fw_loaded_ || fw_file_.empty()) return {};
      return wrap(GetText(kTextDownloading) + "... " +
                  IntToStr(static_cast<int>(fw_position_ * 100 / fw_file_.size())) + "%");
    case kMxFwDone:
      return wrap(GetText(kTextResult2));
    case kMxFwInterrupted:
      return wrap(GetText(kTextResult2 + 1));
    case kMxFwUpToDate:
      return wrap(GetText(kTextMxUpToDate));
    case kMxFwCommFailure:
      // The error texts have consecutive ids from kTextResult5 on, so their order must match the
      // offsets used here.
      return error(kTextResult5);
    case kMxFwFlashFailure:
      return error(kTextResult5 + 1);
    case kMxFwChecksum:
      return error(kTextResult5 + 2);
    case kMxFwFileAccess:
      return error(kTextResult5 + 3);
    case kMxFwBadFormat:
      return error(kTextResult5 + 4);
    default:
      return {};
  }
}

std::string TNodRessHalvoBusMurex::GetStateText() {
  std::string text = TNodRessHalvoBusSite::GetStateText();
  if (InService()) {
    std::string details;
    // Both details can apply at once and then share one pair of brackets, separated by a comma.
    if ((module_status_ & murexv2::kStatusConfigError) != 0) details = GetText(kTextMxConfigError);
    if ((module_status_ & murexv2::kStatusPhone) != 0)
      details += (details.empty() ? "" : ", ") + GetText(kTextMxPhoneConnected);
    if (!details.empty()) text += " (" + details + ")";
  }
  // Added outside the service test, so the outcome of a transfer shows even when the node is out
  // of service.
  return text + FirmwareText();
}
