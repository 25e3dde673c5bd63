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

// A 16-bit word read and written whole; its value is an unsigned word.
class TNodRessIEModBusMOT16B : public TNodRessIEInteger {
 public:
  const TNodClass& Class() const override;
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
bool ImportModbus16Bits(TNodRessImportExport_& variable, const uint8_t* in, uint16_t number);
bool ImportModbusFloat(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range,
                       const uint8_t* in, uint16_t number);
bool ImportModbusLong(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range,
                      const uint8_t* in, uint16_t number);
