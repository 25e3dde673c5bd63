#include "fieldbus/modbus/points.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "fieldbus/modbus/site.h"
#include "fieldbus/modbus/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "web/kit/page_kit.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIEModBusDigital, TNodRessIEDigital,
                      NodInfoSystemOnly(kKindBoolean, kClassIdModbusDigital, kIconRess, kTextMBDigital));
ORVO_NOD_CLASS_DEFINE(TNodRessIEModBusMOT, TNodRessIEInteger,
                      NodInfoSystemOnly(kKindBoolean, kClassIdModbusWord, kIconRess, kTextMBWord));
ORVO_NOD_CLASS_DEFINE(TNodRessIEModBusMOT16B, TNodRessIEInteger,
                      NodInfoSystemOnly(kKindBoolean, kClassIdModbusWord16B, kIconRess, kTextMBWord16B));
ORVO_NOD_CLASS_DEFINE(TNodRessIEModBusAnalog, TNodRessIEReal,
                      NodInfoSystemOnly(kKindBoolean, kClassIdModbusAnalog, kIconRess, kTextMBAnalog));
// Nothing of its own is stored: saved as the plain address property.
ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressModBus, TNodPropIEAddress, NodInfo(kKindString, 23, kIconRess, 0));

// ---- address

TNodRessIEModBusAddRange* TNodPropIEAddressModBus::Range() const {
  TNod* variable = Parent();
  TNod* range = variable != nullptr ? variable->Parent() : nullptr;
  if (range == nullptr || !range->IsOfClass(ClassTNodRessIEModBusAddRange)) return nullptr;
  return static_cast<TNodRessIEModBusAddRange*>(range);
}

uint8_t TNodPropIEAddressModBus::GetKind() const {
  const auto* range = Range();
  return range != nullptr ? range->Kind() : 0;
}

uint8_t TNodPropIEAddressModBus::GetFormat() const {
  const auto* range = Range();
  return range != nullptr ? range->Format() : 0;
}

uint16_t TNodPropIEAddressModBus::GetAddress() const {
  const auto* range = Range();
  if (range == nullptr || Parent() == nullptr) return 0;
  const int32_t i = TNodRessIEModBusAddRange::IndexOf(*Parent());
  return i > 0 ? range->AddressOf(i) : 0;
}

std::string TNodPropIEAddressModBus::GetAddressText() {
  return IntToHex(GetAddress(), 4);
}

void TNodPropIEAddressModBus::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  (void)editable;
  page.WriteSubtitleRowById(kTextMBVarAddress);
  const uint8_t kind = GetKind();
  std::string family = ModbusKindLabel(kind);
  if ((kind >= 4 && kind <= 7) || kind == 11) family += ", " + ModbusFormatText(GetFormat());
  page.WriteLabelNoteRow(GetText(kTextMBFamily), family);
  page.WriteLabelNoteRow(GetText(kTextMBAddressHex), IntToHex(GetAddress(), 4));
}

// ---- encodings

void PutModbus32(uint32_t pattern, uint8_t format, uint8_t* out) {
  const uint8_t b4 = static_cast<uint8_t>(pattern >> 24), b3 = static_cast<uint8_t>(pattern >> 16);
  const uint8_t b2 = static_cast<uint8_t>(pattern >> 8), b1 = static_cast<uint8_t>(pattern);
  const uint8_t orders[4][4] = {{b4, b3, b2, b1}, {b1, b2, b3, b4}, {b2, b1, b4, b3}, {b3, b4, b1, b2}};
  for (int i = 0; i < 4; ++i) out[i] = orders[format & 3][i];
}

uint32_t GetModbus32(const uint8_t* in, uint8_t format) {
  // Positions of bytes 4, 3, 2, 1 (most significant first) on the wire.
  static constexpr uint8_t kAt[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}};
  const uint8_t* at = kAt[format & 3];
  return static_cast<uint32_t>(in[at[0]]) << 24 | static_cast<uint32_t>(in[at[1]]) << 16 |
         static_cast<uint32_t>(in[at[2]]) << 8 | in[at[3]];
}

void PutModbusWord(int32_t value, bool is_signed, uint8_t* out) {
  const int32_t v = is_signed ? std::clamp(value, -32768, 32767) : std::clamp(value, 0, 65535);
  out[0] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
  out[1] = static_cast<uint8_t>(v);
}

int32_t GetModbusWord(const uint8_t* in, bool is_signed) {
  const auto word = static_cast<uint16_t>(in[0] << 8 | in[1]);
  return is_signed ? static_cast<int16_t>(word) : word;
}

double ModbusFloatValue(uint32_t pattern) {
  const bool negative = (pattern & 0x80000000u) != 0;
  if ((pattern & 0x7F800000u) == 0x7F800000u) return negative ? -kModbusFloatInfinite : kModbusFloatInfinite;
  return RoundToDigits(static_cast<double>(std::bit_cast<float>(pattern)), 8);
}

namespace {

bool ExportedDouble(TNodRessImportExport_& variable, double& value, uint16_t& number) {
  if (variable.Kind() == kIEImportOnly) {
    variable.GetImportedDouble(value, number);
  } else {
    variable.GetExportDouble(value, number);
  }
  return true;
}

}  // namespace

bool ModbusBitValue(TNodRessImportExport_& variable, bool& value, uint16_t& number) {
  if (variable.Kind() == kIEImportOnly) {
    variable.GetImportedBoolean(value, number);
  } else {
    variable.GetExportBoolean(value, number);
  }
  return true;
}

bool ModbusWordBytes(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range, uint8_t* out,
                     uint16_t& number) {
  if (!ModbusWordKind(range.Kind())) return false;
  double value = 0;
  ExportedDouble(variable, value, number);
  PutModbusWord(FloatToInt(value), range.Signed(), out);
  return true;
}

bool Modbus16BitsWordBytes(TNodRessImportExport_& variable, uint8_t* out, uint16_t& number) {
  double value = 0;
  ExportedDouble(variable, value, number);
  PutModbusWord(FloatToInt(value), false, out);
  return true;
}

bool Modbus32BitBytes(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range, uint8_t* out,
                      uint16_t& number) {
  const uint8_t kind = range.Kind();
  if (!ModbusFloatKind(kind) && kind != 6 && kind != 7 && kind != 10) return false;
  double value = 0;
  ExportedDouble(variable, value, number);
  const uint32_t pattern = ModbusFloatKind(kind) ? std::bit_cast<uint32_t>(static_cast<float>(value))
                                                 : static_cast<uint32_t>(FloatToInt(value));
  PutModbus32(pattern, range.Format(), out);
  return true;
}

bool ImportModbusWord(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range,
                      const uint8_t* in, uint16_t number) {
  return variable.ImportBLOB(GetModbusWord(in, range.Signed()), number);
}

bool ImportModbus16Bits(TNodRessImportExport_& variable, const uint8_t* in, uint16_t number) {
  return variable.ImportBLOB(GetModbusWord(in, false), number);
}

bool ImportModbusFloat(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range,
                       const uint8_t* in, uint16_t number) {
  return variable.ImportDouble(ModbusFloatValue(GetModbus32(in, range.Format())), number);
}

bool ImportModbusLong(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range,
                      const uint8_t* in, uint16_t number) {
  return variable.ImportDouble(static_cast<int32_t>(GetModbus32(in, range.Format())), number);
}
