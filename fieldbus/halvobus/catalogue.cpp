/*
 * Holds one fixed table of module kinds and translates between a kind, which is a row number, and
 * the 28-byte descriptor of a module. DescriptorFromIdentify builds a descriptor from a reply,
 * IdentifyKind finds its row, and DescriptorFromKind goes the other way. Lookups by kind or slot
 * type turn a number out of range into row 0, so callers get a usable row without testing first.
 * Nothing here keeps state between calls.
 */
#include "fieldbus/halvobus/catalogue.h"

#include <algorithm>

#include "fieldbus/halvobus/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"

namespace halvobus {

namespace {

constexpr uint32_t kPicDefault = 421026;

// The position of a row is its kind number. It must agree with the kKind constants, the numbers
// IdentifyKind returns and the option values of the kind choice, so a row put in the middle would
// shift them all. Type code 0 marks rows that cannot be found by a type code.
constexpr TKindRow kRows[kKindCount] = {
    {0, 0, 0, 0, 0, 0, true, 421026, "?"},
    {0, 8, 0, 0, 0, 0, true, 402845, "8.0.0.0"},
    {128, 8, 0, 0, 0, 0, true, kPicDefault, "8.0.0.0s"},
    {0, 15, 0, 0, 0, 0, true, 372435, "15.0.0.0"},
    {0, 0, 8, 0, 0, 0, true, 369900, "0.8.0.0"},
    {0, 0, 0, 4, 0, 0, true, 367427, "0.0.4.0"},
    {0, 2, 2, 3, 1, 0, true, 377600, "2.2.3.1"},
    {0, 4, 4, 0, 0, 0, true, 390077, "4.4.0.0"},
    {0, 6, 2, 0, 0, 0, true, 397706, "6.2.0.0"},
    {0, 5, 1, 2, 0, 0, true, 395141, "5.1.2.0"},
    {0, 0, 3, 2, 0, 0, false, kPicDefault, "OPV"},
    {0, 0, 0, 0, 4, 0, true, 364944, "0.0.0.4"},
    {0, 7, 2, 1, 0, 0, true, 400262, "7.2.1.0"},
    {0, 2, 5, 3, 0, 0, true, 380184, "2.5.3.0"},
    {2, 2, 0, 3, 1, 0, true, 405379, "RGX"},
    {3, 0, 0, 0, 0, 0, true, 392639, "4SVA"},
    {4, 3, 4, 1, 0, 0, true, kPicDefault, "Visual Lumo"},
    {5, 0, 0, 0, 0, 0, false, kPicDefault, "DCF77"},
    {6, 4, 0, 0, 0, 0, true, kPicDefault, "4DI,2SVA"},
    {7, 0, 0, 0, 0, 0, false, kPicDefault, "orvoBox"},
    {1, 1, 1, 0, 0, 0, true, kPicDefault, "Key Reader"},
    {101, 0, 0, 0, 0, 0, false, kPicDefault, "Dallas Key Reader"},
    {102, 0, 0, 0, 0, 0, false, kPicDefault, "ISO2 Key Reader"},
    {103, 0, 0, 0, 0, 0, false, kPicDefault, "2Blocs Key Reader"},
    {104, 0, 0, 0, 0, 0, false, kPicDefault, "Wiegand 26 bits Key Reader"},
    {105, 0, 0, 0, 0, 0, false, kPicDefault, "Wiegand 30 bits Key Reader"},
    {106, 0, 0, 0, 0, 0, false, kPicDefault, "Future Key Reader 1"},
    {107, 0, 0, 0, 0, 0, false, kPicDefault, "Future Key Reader 2"},
    {127, 0, 0, 1, 0, 1, true, 2515598, "Visual"},
    {129, 0, 0, 0, 0, 0, false, kPicDefault, "TeleInfo"},
    {0, 0, 0, 0, 0, 2, false, 382773, "2COM"},
    {141, 0, 0, 0, 0, 2, true, kPicDefault, "2COM"},
    {130, 0, 0, 0, 0, 2, true, 385263, "2COM GSM"},
    {134, 0, 0, 0, 0, 1, true, 374988, "1COM GSM"},
    {131, 6, 0, 1, 0, 0, true, 407940, "Power-HalvoBUS"},
    {132, 0, 0, 0, 0, 0, false, kPicDefault, "RVL470"},
    {133, 0, 0, 0, 0, 1, true, kPicDefault, "1COM LS"},
    {135, 0, 0, 0, 0, 2, false, kPicDefault, "Ethernet"},
    {136, 0, 0, 0, 0, 0, true, kPicDefault, "Fil Pilote"},
    {143, 7, 0, 1, 0, 0, true, kPicDefault, "7.1FP.1.0"},
    {137, 2, 6, 0, 0, 0, true, kPicDefault, "Velk"},
    {139, 0, 0, 0, 0, 1, true, 387775, "GSM Torq"},
    {140, 0, 0, 0, 0, 0, false, kPicDefault, "RTC/1COM"},
    {192, 0, 0, 0, 0, 0, false, kPicDefault, "ORVO"},
    {110, 0, 0, 0, 0, 0, false, kPicDefault, "Refrigeration Controller 1"},
    {114, 0, 0, 0, 0, 0, false, kPicDefault, "Refrigeration Controller 2"},
    {115, 0, 0, 0, 0, 0, false, kPicDefault, "Refrigeration Controller 3"},
    {112, 0, 0, 0, 0, 0, false, kPicDefault, "Refrigeration Controller 4"},
    {117, 0, 0, 0, 0, 0, false, kPicDefault, "Refrigeration Controller 5"},
    {116, 0, 0, 0, 0, 0, false, kPicDefault, "Refrigeration Controller 6"},
    {119, 0, 0, 0, 0, 0, false, kPicDefault, "Refrigeration Controller 7"},
    {116, 0, 0, 0, 0, 0, false, kPicDefault, "Refrigeration Controller 8"},
    {8, 0, 0, 0, 0, 1, true, kPicDefault, "KEDA507 HalvoBUS/1COM RS232"},
    {9, 0, 0, 0, 0, 1, true, kPicDefault, "KEDA517 HalvoBUS/1COM RS232"},
    {10, 0, 0, 0, 0, 1, true, kPicDefault, "KEDA518 HalvoBUS/1COM RS485"},
    {138, 0, 0, 0, 0, 1, true, kPicDefault, "Euridis"},
    {142, 6, 1, 2, 0, 0, true, 407940, "PowerII-HalvoBUS"},
    {11, 0, 0, 0, 0, 1, true, kPicDefault, "Murex 9I"},
    {12, 0, 0, 0, 0, 1, true, 410417, "Bridge EnOcean"},
};

// Types 0 and 5 have no channels of their own, so all their counts are zero.
constexpr TSlotType kSlotTypes[6] = {
    {0, 0, 0, 0, "?"},         {4, 0, 0, 0, "Keda 4 Di"}, {0, 4, 0, 0, "Keda 4 Do"},
    {0, 0, 4, 0, "Keda 4 Ai"}, {0, 0, 0, 4, "Keda 4 Ao"}, {0, 0, 0, 0, "BRIK"},
};

int Clip(int kind) {
  return kind >= 0 && kind < kKindCount ? kind : 0;
}

}  // namespace

const TKindRow& KindRow(int kind) {
  return kRows[Clip(kind)];
}

// A nonzero type code decides first, and a code that no row has falls through to the counts. With
// 8 DI, code 128 gives kind 2, while code 0 gives kind 1.
int IdentifyKind(const TDescriptor& d) {
  if (d[kDescType] != 0) {
    // The first matching row wins: code 116 stands in rows 49 and 51 and gives 49.
    for (int row = 0; row < kKindCount; ++row)
      if (kRows[row].TypeCode == d[kDescType]) return row;
  }
  // This has to come before the switch: a plain 2COM descriptor has no DI, DO or AI, and case 0
  // would take it for kind 11.
  if (d[kDescPorts] == 2) return kKind2Com;
  const uint8_t dout = d[kDescDO];
  // The DI count picks the case. Only 0 and 2 need further counts: DI 0, DO 0 and AI 4 give kind
  // 5, DI 2 and DO 5 give kind 13. From 4 DI on, the remaining counts are not looked at.
  switch (d[kDescDI]) {
    case 0:
      if (dout == 3) return 10;
      if (dout == 8) return 4;
      if (dout > 0) return 0;
      if (d[kDescAI] == 0) return 11;
      return d[kDescAI] == 4 ? 5 : 0;
    case 2:
      return dout == 2 ? 6 : dout == 5 ? 13 : 0;
    case 4:
      return 7;
    case 5:
      return 9;
    case 6:
      return 8;
    case 7:
      return 12;
    case 8:
      return 1;
    case 15:
      return 3;
    default:
      return 0;
  }
}

uint8_t KindTypeCode(int kind) {
  return KindRow(kind).TypeCode;
}

uint32_t KindPicture(int kind) {
  return KindRow(kind).Picture;
}

std::string KindDisplayName(int kind) {
  return GetText(kTextHlbExpension) + " " + KindRow(kind).Name;
}

uint32_t DescriptorZid(const TDescriptor& d) {
  // Each byte is widened before the shift, because a plain uint8_t would become a signed int and a
  // high byte from 0x80 up would not fit after the shift by 24. Bytes 78 56 34 12 (hex) give
  // 0x12345678.
  return uint32_t{d[0]} | (uint32_t{d[1]} << 8) | (uint32_t{d[2]} << 16) | (uint32_t{d[3]} << 24);
}

void SetDescriptorZid(TDescriptor& d, uint32_t zid) {
  for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(zid >> (8 * i));
}

// Version, reserved byte and slot bytes stay zero, since the table knows nothing of them. Kind 6
// yields the counts 2, 2, 3 and 1 with type code 0, which IdentifyKind turns back into 6.
TDescriptor DescriptorFromKind(int kind, uint32_t zid) {
  const TKindRow& row = KindRow(kind);
  TDescriptor d{};
  SetDescriptorZid(d, zid);
  d[kDescDI] = row.DI;
  d[kDescDO] = row.DO;
  d[kDescAI] = row.AI;
  d[kDescAO] = row.AO;
  d[kDescPorts] = row.Ports;
  d[kDescType] = row.TypeCode;
  return d;
}

TDescriptor DescriptorFromIdentify(uint32_t zid, std::span<const uint8_t> payload) {
  TDescriptor d{};
  SetDescriptorZid(d, zid);
  // A short payload leaves the rest of the descriptor zero, and a long one is cut at 24 bytes.
  // Payload byte 0 becomes the version and byte 6 the type code.
  const size_t n = std::min<size_t>(payload.size(), kDescriptorSize - 4);
  std::copy_n(payload.begin(), n, d.begin() + 4);
  return d;
}

const TSlotType& SlotTypeCounts(int slot_type) {
  return kSlotTypes[slot_type >= 0 && slot_type <= 5 ? slot_type : 0];
}

void WriteKindChoice(THTMLBuffer& page, int selected, std::string_view name, bool filter) {
  page.BeginSelect(1, 0, name, false, "", false);
  for (int row = 0; row < kKindCount; ++row) {
    const TKindRow& r = kRows[row];
    // Row 0 skips both tests, so the list has an entry for an unknown kind even with the filter
    // on.
    if (row != 0) {
      if (!r.Offered) continue;
      // The filter drops offered rows without channels or ports, such as row 38. If the selected
      // row is left out here or above, no option is marked as selected.
      if (filter && r.DI + r.DO + r.AI + r.AO + r.Ports == 0) continue;
    }
    page.AddOption(IntToStr(row), r.Name, row == selected, "");
  }
  page.EndSelect();
}

}  // namespace halvobus
