// The variables of a Modbus address range and how their values become Modbus data bytes and back. One
// class per family of range kinds (bits, 16-bit words, 16-bit words read bit by bit, 32-bit values); each
// variable's address property tells where it sits in the Modbus address space, computed from its range.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "resources/points/ie_points.h"
#include "resources/points/ie_site.h"

class TNodRessIEModBusAddRange;

constexpr uint32_t kClassIdModbusDigital = 618;
constexpr uint32_t kClassIdModbusAnalog = 619;
constexpr uint32_t kClassIdModbusWord = 647;
constexpr uint32_t kClassIdModbusWord16B = 648;
// The saturated marks of a float that is infinite or not a number.
constexpr double kModbusFloatInfinite = 99999999999999.0;

class TNodRessIEModBusDigital : public TNodRessIEDigital {
 public:
  const TNodClass& Class() const override;
};

class TNodRessIEModBusMOT : public TNodRessIEInteger {
 public:
  const TNodClass& Class() const override;
};

class TNodRessIEModBusMOT16BDigital;

// Child ids of the 16-bit word with bit access.
enum : int32_t { kMBWordExport = 46, kMBWordImport = 47 };
constexpr int kMBWordBits = 16;

// A 16-bit word read and written whole whose sixteen bits are variables of their own (WBIT00..WBIT15, bit n
// in the child of creation tag n + 1). An imported word is kept (pin Import) and each bit then imports its
// bit; the word to export (pin Export) is built from the bits' export values in the word's cycle.
class TNodRessIEModBusMOT16B : public TNodRessImportExport_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  // A change of Kind is copied into the sixteen bits.
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  char GetStateChar() override { return '.'; }
  std::string GetShortStatus() override;

  uint8_t GetValueType() override { return kIEValueNumber; }
  void FillHyperStatusTags(TTemplateArgs& args) override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  bool ImportBoolean(bool value, uint16_t number) override;
  bool ImportBLOB(int32_t value, uint16_t number) override;
  bool ImportDouble(double value, uint16_t number) override;
  bool ImportString(std::string_view text, uint16_t number) override;
  std::string GetImportedValueText() override;
  std::string GetExportValueText() override;
  bool ExportDone(uint16_t number) override;
  bool GetExportBoolean(bool& value, uint16_t& number) override;
  bool GetExportBLOB(int32_t& value, uint16_t& number) override;
  bool GetExportDouble(double& value, uint16_t& number) override;
  bool GetExportString(std::string& text, size_t max_length, uint16_t& number) override;
  bool GetExportValue(TZODValue& record, uint16_t& number, std::string& address) override;
  bool GetImportedBoolean(bool& value, uint16_t& number) override;
  bool GetImportedInteger(int32_t& value, uint16_t& number) override;
  bool GetImportedDouble(double& value, uint16_t& number) override;
  bool GetImportedString(std::string& text, size_t max_length, uint16_t& number) override;

  // Bit variable n (0..15); nullptr when missing.
  TNodRessIEModBusMOT16BDigital* Bit(int n) const;
  // The word is built again from its bits in its next cycle.
  void MarkRecompute() { recompute_ = true; }
  int32_t ImportWord() const { return import_word_; }
  int32_t ExportWord() const { return export_word_; }

 private:
  void CopyKindToBits();

  int32_t import_word_ = 0;
  int32_t export_word_ = 0;
  bool recompute_ = true;
};

// One bit of a 16-bit word: a digital point whose import request and export change are also the word's.
// Stored under the class id of the digital point and found again by name when the word starts.
class TNodRessIEModBusMOT16BDigital : public TNodRessIEDigital {
 public:
  const TNodClass& Class() const override;
  void NewImportRequest() override;
  void ExportValueChanged() override;

 private:
  TNodRessIEModBusMOT16B* Word() const;
};

class TNodRessIEModBusAnalog : public TNodRessIEReal {
 public:
  const TNodClass& Class() const override;
};

// The address of a range variable: kind, format and address from its range (nothing stored).
class TNodPropIEAddressModBus : public TNodPropIEAddress {
 public:
  const TNodClass& Class() const override;
  std::string GetAddressText() override;
  void WriteAddressEditor(THTMLBuffer& page, bool editable) override;
  uint8_t GetKind() const;
  uint8_t GetFormat() const;
  uint16_t GetAddress() const;

 private:
  TNodRessIEModBusAddRange* Range() const;
};

ORVO_NOD_CLASS(TNodRessIEModBusDigital);
ORVO_NOD_CLASS(TNodRessIEModBusMOT);
ORVO_NOD_CLASS(TNodRessIEModBusMOT16B);
ORVO_NOD_CLASS(TNodRessIEModBusMOT16BDigital);
ORVO_NOD_CLASS(TNodRessIEModBusAnalog);
ORVO_NOD_CLASS(TNodPropIEAddressModBus);

// ---- encodings (a value and the bytes that carry it)
// A 32-bit pattern in wire order by format: 0 "4 3 2 1", 1 "1 2 3 4", 2 "2 1 4 3", 3 "3 4 1 2".
void PutModbus32(uint32_t pattern, uint8_t format, uint8_t* out);
uint32_t GetModbus32(const uint8_t* in, uint8_t format);
// The word saturated to the signed or unsigned 16-bit range, most significant byte first.
void PutModbusWord(int32_t value, bool is_signed, uint8_t* out);
int32_t GetModbusWord(const uint8_t* in, bool is_signed);
// A float pattern as a value: infinities and NaN as +-99999999999999, else rounded to 8 digits.
double ModbusFloatValue(uint32_t pattern);

// ---- variables and bytes. `number` is the export number read (to acknowledge) or the import number.
// Bytes of the value a variable sends: its export value (Kind 0, 2) or its last import (Kind 1). False when
// the variable gives none.
bool ModbusBitValue(TNodRessImportExport_& variable, bool& value, uint16_t& number);
bool ModbusWordBytes(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range, uint8_t* out,
                     uint16_t& number);
bool Modbus16BitsWordBytes(TNodRessImportExport_& variable, uint8_t* out, uint16_t& number);
bool Modbus32BitBytes(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range, uint8_t* out,
                      uint16_t& number);
bool ImportModbusWord(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range,
                      const uint8_t* in, uint16_t number);
// The word imported whole; once accepted, each bit variable of a word with bit access imports its bit.
bool ImportModbus16Bits(TNodRessImportExport_& variable, const uint8_t* in, uint16_t number);
// A word as two groups of 8 binary digits joined by "." ("00000000.00001000").
std::string ToBinaryWordText(int32_t word);
bool ImportModbusFloat(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range,
                       const uint8_t* in, uint16_t number);
bool ImportModbusLong(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range,
                      const uint8_t* in, uint16_t number);
