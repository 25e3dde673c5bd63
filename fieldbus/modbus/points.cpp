/*
 * Presents resource variables as Modbus data and converts their values to and from the bytes on
 * the wire. A variable's address, kind and format are not stored with it but derived from the
 * address range it sits in. The 16-bit word keeps an export and an import word beside its bit
 * children: a changed bit marks the word, and Process later rebuilds the export word from all
 * bits. In the other direction ImportModbus16Bits sets the import word first and then hands each
 * bit its share. The free functions at the end choose the value to send or import and leave the
 * byte order to the Put and Get helpers.
 */
#include "fieldbus/modbus/points.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "fieldbus/modbus/site.h"
#include "fieldbus/modbus/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/ie_texts.h"
#include "resources/registry.h"

namespace {
// The stored class id of the digital point, which the bits of a 16-bit word are stored under.
constexpr uint32_t kClassIdIEDigitalPoint = 612;
}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodRessIEModBusDigital, TNodRessIEDigital,
                      NodInfoSystemOnly(kKindBoolean, kClassIdModbusDigital, kIconRess, kTextMBDigital));
ORVO_NOD_CLASS_DEFINE(TNodRessIEModBusMOT, TNodRessIEInteger,
                      NodInfoSystemOnly(kKindBoolean, kClassIdModbusWord, kIconRess, kTextMBWord));
// Derives directly from the general import/export class, so it supplies the value access in all
// types itself, further below.
ORVO_NOD_CLASS_DEFINE(TNodRessIEModBusMOT16B, TNodRessImportExport_,
                      NodInfoSystemOnly(kKindBoolean, kClassIdModbusWord16B, kIconRess, kTextMBWord16B));
// Stored as a digital point: the word finds its bits again by name when it is made.
ORVO_NOD_CLASS_DEFINE(TNodRessIEModBusMOT16BDigital, TNodRessIEDigital,
                      NodInfo(kKindBoolean, kClassIdIEDigitalPoint, kIconRess, kTextIEDigitalClass));
ORVO_NOD_CLASS_DEFINE(TNodRessIEModBusAnalog, TNodRessIEReal,
                      NodInfoSystemOnly(kKindBoolean, kClassIdModbusAnalog, kIconRess, kTextMBAnalog));
// Nothing of its own is stored: saved as the plain address property.
ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressModBus, TNodPropIEAddress, NodInfo(kKindString, 23, kIconRess, 0));

// ---- address

TNodRessIEModBusAddRange* TNodPropIEAddressModBus::Range() const {
  // The property hangs under the variable and the variable under its range, so the range is two
  // levels up. It is looked up on each call, and a variable placed elsewhere yields null, for
  // which the getters answer 0.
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
  // Only indexes from 1 on are turned into an address; anything else counts as not placed in the
  // range and gives 0.
  return i > 0 ? range->AddressOf(i) : 0;
}

std::string TNodPropIEAddressModBus::GetAddressText() {
  return IntToHex(GetAddress(), 4);
}

// Shows the address without input fields, whatever editable says, because it follows from the
// range and the variable's position in it.
void TNodPropIEAddressModBus::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  (void)editable;
  page.WriteSubtitleRowById(kTextMBVarAddress);
  const uint8_t kind = GetKind();
  std::string family = ModbusKindLabel(kind);
  if ((kind >= 4 && kind <= 7) || kind == 11) family += ", " + ModbusFormatText(GetFormat());
  page.WriteLabelNoteRow(GetText(kTextMBFamily), family);
  page.WriteLabelNoteRow(GetText(kTextMBAddressHex), IntToHex(GetAddress(), 4));
}

// ---- 16-bit word with bit access

namespace {

// Tells whether the node has left its first two states. SetChildValue uses this to separate stored
// values being loaded from writes at run time.
bool Started(const TNod& node) {
  return node.State() != kNodStateNew && node.State() != kNodStateCreated;
}

}  // namespace

// Splits the word into high and low byte for reading: 0x0103 becomes 00000001.00000011. Bits above
// the sixteenth are cut off.
std::string ToBinaryWordText(int32_t word) {
  const auto w = static_cast<uint32_t>(word);
  return IntToBinary((w >> 8) & 0xFF, 8) + "." + IntToBinary(w & 0xFF, 8);
}

void TNodRessIEModBusMOT16B::HandleStage(uint8_t stage) {
  TNodRessImportExport_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kMBWordExport, ClassTNodPropIOOutVirtualInteger, 16, true, false, "Export");
  GetOrCreateIOPin(*this, kMBWordImport, ClassTNodPropIOOutVirtualInteger, 10, true, false, "Import");
  if (TNodFolderRessource* registry = ResourceRegistry()) {
    // Bit n is named with two digits and gets number n + 1: bit 0 is WBIT00 with number 1. Bit()
    // builds the same name, so both must change together.
    for (int n = 0; n < kMBWordBits; ++n)
      registry->GetOrCreateChild(ClassTNodRessIEModBusMOT16BDigital, this, "WBIT" + IntToStrPad(n, 2), n + 1);
  }
  CopyKindToBits();
  // Makes the first Process build the export word from the bits, even if none of them has changed
  // yet.
  recompute_ = true;
}

std::string TNodRessIEModBusMOT16B::GetChildName(int32_t id) const {
  switch (id) {
    case kMBWordExport:
      return "Export";
    case kMBWordImport:
      return "Import";
    default:
      return TNodRessImportExport_::GetChildName(id);
  }
}

// Both pins are read straight from the member words; other ids go to the base class.
bool TNodRessIEModBusMOT16B::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMBWordExport:
      ValueFromLong(value, export_word_);
      return true;
    case kMBWordImport:
      ValueFromLong(value, import_word_);
      return true;
    default:
      return TNodRessImportExport_::GetChildValue(id, value);
  }
}

bool TNodRessIEModBusMOT16B::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMBWordExport:
    case kMBWordImport:
      // Computed; the stored words come back with the configuration before the word starts.
      if (!Started(*this)) (id == kMBWordExport ? export_word_ : import_word_) = ValueAsLong(value);
      // Answers true even when the value was ignored, so a write at run time is not reported as a
      // failure.
      return true;
    case kIEKind:
      // The base class must store the new kind first, because CopyKindToBits reads it back through
      // Kind().
      TNodRessImportExport_::SetChildValue(id, value);
      CopyKindToBits();
      return true;
    default:
      return TNodRessImportExport_::SetChildValue(id, value);
  }
}

void TNodRessIEModBusMOT16B::CopyKindToBits() {
  for (int n = 0; n < kMBWordBits; ++n) {
    TNodRessIEModBusMOT16BDigital* bit = Bit(n);
    // Bits that are missing or already have the kind are skipped, so repeated calls cause no
    // needless writes.
    if (bit == nullptr || bit->Kind() == Kind()) continue;
    if (TNod* kind = bit->ChildById(kIEKind)) {
      TZODValue v;
      ValueFromLong(v, Kind());
      kind->SetValue(v);
    }
  }
}

// Looks the bit up by name on each call. Null means it is absent or of another class, which every
// loop over the bits has to expect.
TNodRessIEModBusMOT16BDigital* TNodRessIEModBusMOT16B::Bit(int n) const {
  TNod* child = FindChildByName("WBIT" + IntToStrPad(n, 2));
  return child != nullptr && child->IsOfClass(ClassTNodRessIEModBusMOT16BDigital)
             ? static_cast<TNodRessIEModBusMOT16BDigital*>(child)
             : nullptr;
}

void TNodRessIEModBusMOT16B::Process() {
  TNodRessImportExport_::Process();
  // Several bit changes between two runs are folded into one rebuild. While the word does not
  // export, the mark stays set, so the rebuild is made up for once it does.
  if (!Exports() || !recompute_) return;
  recompute_ = false;
  int32_t word = 0;
  for (int n = 0; n < kMBWordBits; ++n) {
    TNodRessIEModBusMOT16BDigital* bit = Bit(n);
    // Each bit adds its own power of two: bits 0 and 3 on give 9. A missing bit counts as off.
    if (bit != nullptr && bit->Export()) word |= 1 << n;
  }
  if (UpdateLongField(*this, kMBWordExport, word, export_word_)) ExportValueChanged();
}

std::string TNodRessIEModBusMOT16B::GetShortStatus() {
  // Only the import side is shown, masked to 16 bits so that the text keeps its width.
  return Imports() ? IntToBinary(static_cast<uint32_t>(import_word_) & 0xFFFF, 16) : std::string();
}

void TNodRessIEModBusMOT16B::FillHyperStatusTags(TTemplateArgs& args) {
  const std::string export_text = ToBinaryWordText(export_word_);
  const std::string import_text = ToBinaryWordText(import_word_);
  // The summary shows one word when there is only one direction or both words agree, and otherwise
  // export and import with an arrow between them.
  if (Kind() == kIEImportOnly) {
    args[0] = import_text;
  } else if (Kind() == kIEExportOnly || export_word_ == import_word_) {
    args[0] = export_text;
  } else {
    args[0] = export_text + " > " + import_text;
  }
  if (Exports()) args[3] = export_text;
  if (Imports()) args[4] = import_text;
}

void TNodRessIEModBusMOT16B::WriteHyperStatusHelp(THTMLBuffer& page) {
  // The tag numbers start at 1, so ^1, ^4 and ^5 stand for args[0], args[3] and args[4] of
  // FillHyperStatusTags. The conditions have to match there as well.
  page.WriteLabelNoteRow("^1", GetText(kTextIESummary));
  if (Exports()) page.WriteLabelNoteRow("^4", GetText(kTextIEExportTag));
  if (Imports()) page.WriteLabelNoteRow("^5", GetText(kTextIEImportTag));
}

// The boolean, double and string imports all end here. If ImportReceived turns the number down,
// the word stays unchanged. The bits are not touched; ImportModbus16Bits takes care of them.
bool TNodRessIEModBusMOT16B::ImportBLOB(int32_t value, uint16_t number) {
  if (!ImportReceived(number)) return false;
  UpdateLongField(*this, kMBWordImport, value, import_word_);
  return true;
}
bool TNodRessIEModBusMOT16B::ImportBoolean(bool value, uint16_t number) {
  // A boolean fills the whole word: true sets it to 1, thus bit 0 alone.
  return ImportBLOB(value ? 1 : 0, number);
}
bool TNodRessIEModBusMOT16B::ImportDouble(double value, uint16_t number) {
  return ImportBLOB(FloatToInt(value), number);
}
bool TNodRessIEModBusMOT16B::ImportString(std::string_view text, uint16_t number) {
  return ImportBLOB(StrToInt(text), number);
}

std::string TNodRessIEModBusMOT16B::GetImportedValueText() {
  return Imports() ? IntToStr(import_word_) : std::string();
}
std::string TNodRessIEModBusMOT16B::GetExportValueText() {
  return Exports() ? IntToStr(export_word_) : std::string();
}

bool TNodRessIEModBusMOT16B::ExportDone(uint16_t number) {
  const bool done = TNodRessImportExport_::ExportDone(number);
  // The bits are part of the word that was sent, so they are completed with it. Each gets its own
  // export number, since the number passed in belongs to the word. Only the word's result is
  // returned.
  for (int n = 0; n < kMBWordBits; ++n)
    if (TNodRessIEModBusMOT16BDigital* bit = Bit(n)) bit->ExportDone(bit->ExportNo());
  return done;
}

bool TNodRessIEModBusMOT16B::GetExportBoolean(bool& value, uint16_t& number) {
  // True as soon as the word is above zero, whichever bit is set. Value and number are filled even
  // when no export is pending; the result tells only about the pending state, and the Modbus
  // helpers below rely on this.
  value = export_word_ > 0;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEModBusMOT16B::GetExportBLOB(int32_t& value, uint16_t& number) {
  value = export_word_;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEModBusMOT16B::GetExportDouble(double& value, uint16_t& number) {
  value = export_word_;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEModBusMOT16B::GetExportString(std::string& text, size_t max_length, uint16_t& number) {
  // The limit applies to the finished decimal text, so a small max_length shortens the number
  // itself.
  text = CutText(IntToStr(export_word_), max_length);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEModBusMOT16B::GetExportValue(TZODValue& record, uint16_t& number, std::string& address) {
  ValueClear(record);
  ValueFromLong(record, export_word_);
  number = ExportNo();
  address = GetExportAddressText();
  return HasPendingExport();
}
bool TNodRessIEModBusMOT16B::GetImportedBoolean(bool& value, uint16_t& number) {
  value = import_word_ > 0;
  // The imported value comes with the export number and pending state, because these getters serve
  // sending: an import-only variable is read through them when its value is put on the wire.
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEModBusMOT16B::GetImportedInteger(int32_t& value, uint16_t& number) {
  value = import_word_;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEModBusMOT16B::GetImportedDouble(double& value, uint16_t& number) {
  value = import_word_;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEModBusMOT16B::GetImportedString(std::string& text, size_t max_length, uint16_t& number) {
  text = CutText(IntToStr(import_word_), max_length);
  number = ExportNo();
  return HasPendingExport();
}

// Null when the bit has no parent or hangs under another class; the two callers then act on the
// bit alone.
TNodRessIEModBusMOT16B* TNodRessIEModBusMOT16BDigital::Word() const {
  TNod* parent = Parent();
  return parent != nullptr && parent->IsOfClass(ClassTNodRessIEModBusMOT16B)
             ? static_cast<TNodRessIEModBusMOT16B*>(parent)
             : nullptr;
}

void TNodRessIEModBusMOT16BDigital::NewImportRequest() {
  TNodRessIEDigital::NewImportRequest();
  // The bit receives its value when the whole word is imported, so the request is passed up to the
  // word.
  if (TNodRessIEModBusMOT16B* word = Word()) word->NewImportRequest();
}

void TNodRessIEModBusMOT16BDigital::ExportValueChanged() {
  TNodRessIEDigital::ExportValueChanged();
  if (TNodRessIEModBusMOT16B* word = Word()) {
    word->ExportValueChanged();
    // Without this mark Process would return early and the word would keep the old state of the
    // bit.
    word->MarkRecompute();
  }
}

// ---- encodings

void PutModbus32(uint32_t pattern, uint8_t format, uint8_t* out) {
  const uint8_t b4 = static_cast<uint8_t>(pattern >> 24), b3 = static_cast<uint8_t>(pattern >> 16);
  const uint8_t b2 = static_cast<uint8_t>(pattern >> 8), b1 = static_cast<uint8_t>(pattern);
  // One row per format, in wire order. For 0x11223344 format 0 sends 11 22 33 44, format 1 sends
  // 44 33 22 11, format 2 sends 33 44 11 22 and format 3 sends 22 11 44 33. The mask keeps the
  // index inside the table.
  const uint8_t orders[4][4] = {{b4, b3, b2, b1}, {b1, b2, b3, b4}, {b2, b1, b4, b3}, {b3, b4, b1, b2}};
  for (int i = 0; i < 4; ++i) out[i] = orders[format & 3][i];
}

uint32_t GetModbus32(const uint8_t* in, uint8_t format) {
  // Positions of bytes 4, 3, 2, 1 (most significant first) on the wire.
  static constexpr uint8_t kAt[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}};
  // Must stay the inverse of the table in PutModbus32: in format 2 the bytes 33 44 11 22 are
  // picked at 2, 3, 0, 1 and give 0x11223344 again.
  const uint8_t* at = kAt[format & 3];
  return static_cast<uint32_t>(in[at[0]]) << 24 | static_cast<uint32_t>(in[at[1]]) << 16 |
         static_cast<uint32_t>(in[at[2]]) << 8 | in[at[3]];
}

void PutModbusWord(int32_t value, bool is_signed, uint8_t* out) {
  // Values out of range stop at the limit instead of wrapping: unsigned 70000 is sent as FF FF,
  // not as 4464, and unsigned -1 as 00 00.
  const int32_t v = is_signed ? std::clamp(value, -32768, 32767) : std::clamp(value, 0, 65535);
  out[0] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
  out[1] = static_cast<uint8_t>(v);
}

int32_t GetModbusWord(const uint8_t* in, bool is_signed) {
  const auto word = static_cast<uint16_t>(in[0] << 8 | in[1]);
  // The same bytes FF FE read as -2 when signed and as 65534 when not.
  return is_signed ? static_cast<int16_t>(word) : word;
}

double ModbusFloatValue(uint32_t pattern) {
  const bool negative = (pattern & 0x80000000u) != 0;
  // An exponent of all ones means infinity or not-a-number. Both are replaced by the fixed limit
  // with the sign of the pattern, so no such value reaches the variables.
  if ((pattern & 0x7F800000u) == 0x7F800000u) return negative ? -kModbusFloatInfinite : kModbusFloatInfinite;
  // Widening a float to double brings out its rounding error: 0.1 would appear as 0.10000000149.
  // Rounding removes that tail.
  return RoundToDigits(static_cast<double>(std::bit_cast<float>(pattern)), 8);
}

namespace {

// An import-only variable gives its last imported value, the others their export value. The
// pending result is dropped on purpose of the return value true: the current value is available at
// any time.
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
  // For a kind that is not a word, out and number stay untouched. Otherwise out must have room for
  // two bytes.
  if (!ModbusWordKind(range.Kind())) return false;
  double value = 0;
  ExportedDouble(variable, value, number);
  PutModbusWord(FloatToInt(value), range.Signed(), out);
  return true;
}

bool Modbus16BitsWordBytes(TNodRessImportExport_& variable, uint8_t* out, uint16_t& number) {
  double value = 0;
  ExportedDouble(variable, value, number);
  // Unsigned, because the word is a bit pattern: with bit 15 alone set it is 32768 and goes out as
  // 80 00, where the signed limit would turn it into 7F FF.
  PutModbusWord(FloatToInt(value), false, out);
  return true;
}

bool Modbus32BitBytes(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range, uint8_t* out,
                      uint16_t& number) {
  const uint8_t kind = range.Kind();
  if (!ModbusFloatKind(kind) && kind != 6 && kind != 7 && kind != 10) return false;
  double value = 0;
  ExportedDouble(variable, value, number);
  // A float kind sends the bits of the single-precision value, the other kinds the integer itself:
  // 1 becomes 0x3F800000 in the first case and 0x00000001 in the second.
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
  const int32_t word = GetModbusWord(in, false);
  // If the word refuses the import, its bits are left alone too, so word and bits do not drift
  // apart.
  if (!variable.ImportBLOB(word, number)) return false;
  if (!variable.IsOfClass(ClassTNodRessIEModBusMOT16B)) return true;
  auto& word_variable = static_cast<TNodRessIEModBusMOT16B&>(variable);
  for (int n = 0; n < kMBWordBits; ++n) {
    TNodRessIEModBusMOT16BDigital* bit = word_variable.Bit(n);
    if (bit == nullptr) continue;
    uint16_t own = 0;
    // Each bit has its own import number, and the word's number would not fit it, so the bit is
    // asked for its own before the value is handed over.
    bit->GetPendingImport(own);
    // The shift binds before the mask: a word of 5 switches bits 0 and 2 on and the others off.
    bit->ImportBoolean((word >> n & 1) != 0, own);
  }
  return true;
}

bool ImportModbusFloat(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range,
                       const uint8_t* in, uint16_t number) {
  return variable.ImportDouble(ModbusFloatValue(GetModbus32(in, range.Format())), number);
}

bool ImportModbusLong(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range,
                      const uint8_t* in, uint16_t number) {
  // The cast to a signed type restores negative values, 0xFFFFFFFE becoming -2. A double holds
  // every 32-bit integer exactly, so nothing is lost on the way.
  return variable.ImportDouble(static_cast<int32_t>(GetModbus32(in, range.Format())), number);
}
