/*
 * Tracks whether a module answers in its slot and wraps its data in entries, with a check-sum
 * where the module uses one. BuildEntry asks the derived class for data while the module is
 * present and otherwise sends an identification request; HandleReplyEntry checks the answer,
 * strips the CRC and passes data on to ParseReply. The stored identification decides on check-sums
 * in both directions and survives an absence. Accepted entries push lost_deadline_ forward, and
 * Process lets presence lapse once it has passed. One type table serves the lookups, the selector
 * and the module's own type and category.
 */
#include "fieldbus/gateway/slot_module.h"

#include "fieldbus/gateway/texts.h"
#include "kernel/checksums.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodRessKEDA, TNodRess, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, kTextKedaClass),
                      nullptr);

namespace {

struct TKedaTypeRow {
  uint32_t ClassId;
  uint8_t Category;
  const char* Label;
};

// The position of a row is its type code, so rows must not be moved or sorted. Class ids do not
// follow the same order: code 19 is class 214, code 20 is class 212.
constexpr TKedaTypeRow kTypes[kKedaTypeCount] = {
    {0, kKedaCategoryNone, ""},
    {199, kKedaCategoryInterface, ""},
    {200, kKedaCategoryPower, "KEDA508  Power 12/24v AC/DC"},
    {197, kKedaCategoryIO, "KEDA505  7.0.0.0  (7 DI Free-Contact)"},
    {193, kKedaCategoryIO, "KEDA501  4.0.0.0  (4 DI Opto.5-48v)"},
    {194, kKedaCategoryIO, "KEDA502  0.4.0.0  (4 DO Relay)"},
    {195, kKedaCategoryIO, "KEDA503  0.0.4.0"},
    {198, kKedaCategorySecondaryPower, "KEDA508  Power 12/24v (Secondaire)"},
    {201, kKedaCategoryPower, "KEDA510  Power 230v AC"},
    {202, kKedaCategoryIO, "KEDA511  0.0.2.2"},
    {203, kKedaCategoryIO, "KEDA512  4.0.0.0  (4 DI Opto.230v)"},
    {204, kKedaCategoryIO, "KEDA513  0.7.0.0  (7 DO Static 5-48v)"},
    {205, kKedaCategoryIO, "KEDA514  0.4.0.0  (4 DO Static 230v)"},
    {206, kKedaCategoryIO, "KEDA515  EURIDIS & T\xE9l\xE9-Information Client"},
    {207, kKedaCategoryIO, "KEDA516  4S"},
    {208, kKedaCategoryIO, "KEDA519  6 FP"},
    {209, kKedaCategoryIO, "KEDA520  3.2.0.0"},
    {210, kKedaCategoryIO, "KEDA521  6S"},
    {211, kKedaCategoryPower, "KEDA522  KEDA Power II 230V"},
    {214, kKedaCategoryPower, "KEDA523  KEDA Power II 24V"},
    {212, kKedaCategoryIO, "KEDA524  M-Bus 5 slaves"},
    {213, kKedaCategoryIO, "KEDA525  M-Bus 30 slaves"},
    {215, kKedaCategoryIO, "KEDA527  DALI"},
};

// The order of the slot type selector (code 12 is not offered).
constexpr uint8_t kOfferedTypes[] = {4, 10, 3, 5, 11, 6, 9, 13, 14, 15, 16, 17, 20, 21, 22, 2, 7, 8, 18, 19};
// The order of the base-unit selector.
constexpr uint8_t kOfferedBaseKinds[] = {1, 3, 4, 6, 8, 5, 7};

// DALI modules up to this firmware (12 bits) never use check-sums.
constexpr uint16_t kDaliLastVersionWithoutCrc = 0x210;

}  // namespace

uint32_t KedaClassIdOfType(int type) {
  // Codes come in as plain int, so both ends are tested: -1 and 23 give 0 instead of reading
  // outside the table.
  return type >= 0 && type < kKedaTypeCount ? kTypes[type].ClassId : 0;
}

uint8_t KedaCategoryOfType(int type) {
  return type >= 0 && type < kKedaTypeCount ? kTypes[type].Category : 0;
}

uint8_t KedaTypeOfClassId(uint32_t class_id) {
  // Class ids occur once in the table, so the first match is the only one. An id of 0 matches row
  // 0 and gives the same result as an unknown id.
  for (int t = 0; t < kKedaTypeCount; ++t)
    if (kTypes[t].ClassId == class_id) return static_cast<uint8_t>(t);
  return 0;
}

uint8_t KedaCategoryOfClassId(uint32_t class_id) {
  for (const TKedaTypeRow& row : kTypes)
    if (row.ClassId == class_id) return row.Category;
  return 0;
}

std::string_view KedaTypeLabel(int type) {
  return type >= 0 && type < kKedaTypeCount ? kTypes[type].Label : "";
}

std::string KedaVersionText(uint16_t version) {
  // Each hex digit is one part of the version: 0xA210 becomes "v2.1.0 Alpha". The first digit is
  // not printed as a number.
  const std::string hex = IntToHex(version, 4);
  std::string text = "v";
  text += hex[1];
  text += '.';
  text += hex[2];
  text += '.';
  text += hex[3];
  if (hex[0] == 'A') text += " Alpha";
  if (hex[0] == 'B') text += " Beta";
  return text;
}

std::string KedaBaseUnitName(int kind) {
  if (kind == 0) return GetText(kTextKedaNone);
  if (kind < 1 || kind > kKedaBaseKindMax) return GetText(kTextKedaUnknownBase);
  // Relies on the eight names having consecutive text ids: kind 1 takes the first, kind 8 the one
  // seven further on.
  return GetText(kTextKedaBaseUnit1 + static_cast<uint32_t>(kind - 1));
}

void WriteKedaTypeSelect(THTMLBuffer& page, std::string_view name, int current, TKedaCategorySet categories) {
  page.BeginSelect(1, 0, name, false, "", false);
  page.AddOption("0", GetText(kTextKedaNone), current == 0, "");
  for (uint8_t code : kOfferedTypes) {
    // An empty set switches the filter off. A set of 0x08, the bit of category 3, leaves codes 2,
    // 8, 18 and 19.
    if (categories != 0 && (categories & KedaCategoryBit(KedaCategoryOfType(code))) == 0) continue;
    const std::string_view label = KedaTypeLabel(code);
    if (label.empty()) continue;
    page.AddOption(IntToStr(code), label, code == current, "");
  }
  page.EndSelect();
}

void WriteBaseUnitSelect(THTMLBuffer& page, TNod* property, int current) {
  if (property == nullptr) return;
  // Values outside the range are pulled to the nearest end, so -3 selects 0 and 12 selects 8. Kind
  // 2 has a name but is not among the offered kinds.
  if (current < 0 || current > kKedaBaseKindMax) current = current < 0 ? 0 : kKedaBaseKindMax;
  page.BeginSelect(1, 0, property->GetPath(), false, "", false);
  page.AddOption("0", GetText(kTextKedaNone), current == 0, "");
  for (uint8_t kind : kOfferedBaseKinds)
    page.AddOption(IntToStr(kind), KedaBaseUnitName(kind), kind == current, "");
  page.EndSelect();
}

uint16_t KedaEntryCrc(std::span<const uint8_t> bytes) {
  return Crc16Update(0, bytes.data(), bytes.size());
}

// ---- TNodRessKEDA

void TNodRessKEDA::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ActivationText = kTextKedaIfUnconnected;
  // Own type and category follow from the class of this node; ReportedType() is what the module
  // itself last sent. The two can differ when another card sits in the slot.
  own_type_ = KedaTypeOfClassId(GetClassId());
  own_category_ = KedaCategoryOfClassId(GetClassId());
  GetOrCreateIOPin(*this, kKedaConnected, ClassTNodPropIOOutVirtualDigital, 9, true, false, "Connected");
}

std::string TNodRessKEDA::GetChildName(int32_t id) const {
  return id == kKedaConnected ? "Connected" : TNodRess::GetChildName(id);
}

bool TNodRessKEDA::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kKedaConnected) return TNodRess::GetChildValue(id, value);
  ValueFromBool(value, present_);
  return true;
}

bool TNodRessKEDA::SetChildValue(int32_t id, const TZODValue& value) {
  // Presence follows from replies and the timer alone, so a write from outside is refused.
  if (id == kKedaConnected) return false;
  return TNodRess::SetChildValue(id, value);
}

uint16_t TNodRessKEDA::Version() const {
  // Low byte first: the bytes 0x10, 0x02 give 0x0210. Before the first identification the array is
  // all zero and the version is 0.
  return static_cast<uint16_t>(identification_[3] | (identification_[4] << 8));
}

uint32_t TNodRessKEDA::ModuleZid() const {
  // The bytes are widened before the shift, as a plain byte would become a signed int and 0x80 or
  // more shifted by 24 would run into its sign bit.
  return static_cast<uint32_t>(identification_[5]) | (static_cast<uint32_t>(identification_[6]) << 8) |
         (static_cast<uint32_t>(identification_[7]) << 16) |
         (static_cast<uint32_t>(identification_[8]) << 24);
}

bool TNodRessKEDA::UsesChecksum() const {
  // Read from the stored identification, so the answer is false until a module has identified
  // itself.
  if ((identification_[kKedaEntryFlags] & kKedaFlagChecksum) == 0) return false;
  // The mask drops the Alpha or Beta digit: 0xA210 counts as 0x210 and goes without a check-sum,
  // 0xA211 may use one.
  return !(ReportedType() == kKedaTypeDali && (Version() & 0xFFF) <= kDaliLastVersionWithoutCrc);
}

bool TNodRessKEDA::ParseReply(std::span<uint8_t> entry) {
  (void)entry;
  // A class without its own parsing accepts any data entry, which is enough to keep its module
  // present.
  return true;
}

void TNodRessKEDA::BuildRequest(std::span<uint8_t> entry, uint16_t room) {
  (void)entry;
  (void)room;
}

bool TNodRessKEDA::BuildEntry(std::span<uint8_t, kKedaEntryMax> entry, uint16_t room) {
  if (present_) {
    BuildRequest(entry, room);
    if (UsesChecksum()) {
      // The length byte as built is inside the CRC; the raise by 2 comes after. An entry that leaves no room
      // for its CRC in the scratch is dropped.
      const size_t length = entry[kKedaEntryLength];
      // The raised length must still fit its single byte: 253 becomes 255 and passes, 254 is
      // dropped.
      if (length + 2 > kKedaEntryMax - 1) {
        entry[kKedaEntryLength] = 0;
        return false;
      }
      const uint16_t crc = KedaEntryCrc(std::span<const uint8_t>(entry.data(), length));
      entry[length] = static_cast<uint8_t>(crc & 0xFF);
      entry[length + 1] = static_cast<uint8_t>(crc >> 8);
      // Must come after the two CRC bytes. For an empty entry, length 0, the low CRC byte lands on
      // byte 0 itself, and this line then replaces it with 2.
      entry[kKedaEntryLength] = static_cast<uint8_t>(length + 2);
    }
  } else {
    ResetWhileAbsent();
    // An identification request carries no CRC, whatever the module used before. Its four payload
    // bytes are the last known identifier, or zeros if none was received yet: 6, 13, 0, 0, 0, 0.
    entry[0] = 6;
    entry[1] = kKedaCmdIdentify;
    for (size_t i = 0; i < 4; ++i) entry[2 + i] = identification_[5 + i];
  }
  return entry[kKedaEntryLength] != 0;
}

bool TNodRessKEDA::HandleReplyEntry(std::span<uint8_t> entry) {
  if (entry.size() < 3) return false;
  const size_t length = entry[kKedaEntryLength];
  // Tested before flags and check-sum, because an empty slot has no module whose rules could apply
  // to the entry.
  if (entry[kKedaEntryType] == kKedaTypeNone) {
    EndPresence();
    return false;
  }
  if ((entry[kKedaEntryFlags] & kKedaFlagIdentification) != 0) {
    // Taken without a CRC check, since this entry is what tells whether the module uses one. A
    // wrong length leaves the former identification untouched.
    if (length != kKedaIdentificationLength || entry.size() < kKedaIdentificationLength) return false;
    for (size_t i = 0; i < kKedaIdentificationLength; ++i) identification_[i] = entry[i];
    MarkPresent();
    return true;
  }
  if (UsesChecksum()) {
    // CRC-16/ARC run over data followed by its own CRC, low byte first, ends at 0, so no separate
    // comparison is needed. The length byte goes in as received, with the CRC counted, whereas
    // BuildEntry uses the length before the raise.
    if (length < 3 || KedaEntryCrc(entry.first(length)) != 0) return false;
    entry[kKedaEntryLength] = static_cast<uint8_t>(length - 2);
    entry = entry.first(length - 2);
  }
  // A refused entry does not end presence. It only fails to renew the deadline, so one bad reply
  // within the 20 s has no visible effect.
  if (!ParseReply(entry)) return false;
  MarkPresent();
  return true;
}

void TNodRessKEDA::MarkPresent() {
  SecTimerArm(lost_deadline_, kKedaPresenceSeconds);
  SetPresent(true);
}

void TNodRessKEDA::EndPresence() {
  // Leaves present_ as it is; the change and its signal come from Process, which finds the
  // deadline expired.
  SecTimerArm(lost_deadline_, 0);
}

void TNodRessKEDA::SetPresent(bool on) {
  if (on == present_) return;
  present_ = on;
  ChildChanged(kKedaConnected);
}

void TNodRessKEDA::Process() {
  // This can only take presence away. Getting it back needs an accepted entry through MarkPresent.
  SetPresent(present_ && !SecTimerExpired(lost_deadline_));
  // A module out of service does not raise the state, even when it is absent.
  SetRawState(!present_ && InService());
}

std::string TNodRessKEDA::GetStateText() {
  if (!InService()) return GetText(kTextKedaInhibited);
  return GetText(present_ ? kTextKedaConnected : kTextKedaUnconnected);
}

void TNodRessKEDA::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRess::WritePageBody(page, service);
  // Version 0 stands for "not identified yet" and hides the block. Later it stays visible during
  // an absence, as the identification is kept.
  if (service == kRessServiceIdentity && Version() != 0) {
    page.BeginTableRightColWide();
    page.WriteSubtitleRowById(kTextKedaRelease);
    page.WriteLabelNoteRowById(kTextKedaZid, IdToText(static_cast<int32_t>(ModuleZid())));
    page.WriteLabelNoteRowById(kTextKedaSoftware, KedaVersionText(Version()));
    page.EndTable();
  } else if (service == kRessServiceState) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRowById(kTextKedaStatus, GetStatusText());
    page.WriteHrRow();
    page.EndTable();
  }
}
