/*
 * Builds, searches and edits the ordered field lists that describe the records of a store.
 * Constant tables hold the field types and the built-in classes; BuildClassFieldList turns a class
 * from 10 to 21 into a list by placing the step fields first and then passing table rows through
 * BuiltInField and AddField. The look-ups take or return 1-based field numbers and answer 0 or an
 * empty text when nothing fits. TZCAFieldsEdite starts from such a list and changes its own copy;
 * its insert, move and delete operations leave fields 1 to 3 in place.
 */
#include "resources/store/zca_fields.h"

#include <algorithm>
#include <utility>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "tree/units/units.h"

namespace {

struct TZCATypeRow {
  std::string_view Name;
  uint8_t ValueKind;
  int RecordBytes;
};
// Indexed directly by type code, so the row order must match the enum: code 4 reads the Double row
// and its 8 bytes. A size of 0 means the type takes no room in a record. Str255 gets the same 32
// bytes as Str31, so it stores no longer text.
constexpr TZCATypeRow kZCATypes[kZCATypeCount] = {
    {"", kKindNil, 0},           {"Boolean", kKindBoolean, 1}, {"Byte", kKindLong, 1},
    {"Integer", kKindLong, 4},   {"Double", kKindDouble, 8},   {"Str31", kKindString, 32},
    {"Str255", kKindString, 32}, {"Blob", kKindBlob, 0},       {"Date", kKindString, 4},
    {"ZDate", kKindString, 4},   {"ZID", kKindString, 0},      {"ZSK", kKindString, 0},
    {"ZLabel", kKindString, 0},  {"DateTime", kKindString, 8},
};

constexpr std::string_view kStepNames[kZCAStepFieldCount] = {"StepTime", "StepKind", "StepLevel"};
constexpr uint8_t kStepTypes[kZCAStepFieldCount] = {kZCADate, kZCAByte, kZCAByte};

// Class names: 973540 + class for 0 and 10..21.
constexpr int32_t kTextZCAClass0 = 973540;
constexpr int kZCAClassLast = 21;
constexpr int kZCAClassFirstBuiltIn = 10;

// ---- electricity (classes 10..18)
enum : uint8_t {
  // These values index kElectric and are also added to the first label id, so a new quantity needs
  // the same position here, in the table and among the texts. kFrequency is 9 and gives 973579,
  // right below kTextZCATotal, which leaves no free id between them.
  kActiveEnergy,
  kReactiveEnergy,
  kApparentEnergy,
  kActivePower,
  kReactivePower,
  kApparentPower,
  kCurrent,
  kVoltage,
  kCosPhi,
  kFrequency,
};
struct TElectricTemplate {
  std::string_view Name;
  uint8_t UnitKind;  // 0 instantaneous, 1 cumulated
  uint16_t UnitKey;
};
constexpr TElectricTemplate kElectric[] = {
    {"Active_Energy", 1, 108}, {"Reactive_Energy", 1, 118}, {"Apparent_Energy", 1, 114},
    {"Active_Power", 0, 138},  {"Reactive_Power", 0, 146},  {"Apparent_Power", 0, 144},
    {"Current", 0, 128},       {"Voltage", 0, 168},         {"Cos_Phi", 0, 0},
    {"Frequency", 0, 25},
};
// Single-phase labels 973570 + template; the word of the totals.
constexpr int32_t kTextElectricLabel0 = 973570;
constexpr int32_t kTextZCATotal = 973580;
constexpr uint8_t kMaterialElectricity = 10;
constexpr uint8_t kElectricFormatKind = 2;
// A phase of 0 is the single-phase field, 1..3 a per-phase field, kTotal the total.
constexpr int kTotal = 4;

// ---- production unit (class 19), dashboards (20, 21)
struct TNamedFieldRow {
  std::string_view Name;
  uint8_t Type;
  uint8_t UnitKind;
  uint8_t UnitFunction;
  uint16_t UnitKey;
  uint8_t Material;
  uint32_t Flags;
};
// The twelve rows use the label ids 973590 to 973601. A row inserted in the middle shifts the
// label of the rows after it. Flags 0x08 leaves only the material of the unit editable.
constexpr TNamedFieldRow kProductionUnit[] = {
    {"RunID", kZCAInteger, 0, 4, 0, 0, 0},       {"Return", kZCABoolean, 0, 0, 0, 0, 0},
    {"Ready", kZCABoolean, 0, 0, 0, 0, 0},       {"Abort", kZCABoolean, 0, 0, 0, 0, 0},
    {"Warning", kZCABoolean, 0, 0, 0, 0, 0},     {"InstantPower", kZCADouble, 0, 0, 136, 0, 0x08},
    {"Coupling", kZCABoolean, 0, 0, 0, 0, 0},    {"Run", kZCABoolean, 0, 7, 0, 0, 0},
    {"Stop", kZCABoolean, 0, 7, 0, 0, 0},        {"CanPreheat", kZCABoolean, 0, 6, 0, 0, 0},
    {"PowerSP", kZCADouble, 0, 1, 136, 0, 0x08}, {"TotalRunTime", kZCAInteger, 1, 3, 55, 0, 0},
};
constexpr int32_t kTextProductionUnitLabel0 = 973590;
// Flags 0x06 sets bits 1 and 2, so function and key of the unit can be edited but not its kind or
// material. The labels end at 973612, directly before kTextSeries.
constexpr TNamedFieldRow kMultiEnergy[] = {
    {"Water", kZCADouble, 1, 0, 43, 1, 0x06},
    {"Gas", kZCADouble, 1, 0, 43, 8, 0x06},
    {"Elec", kZCADouble, 1, 0, 105, 10, 0x06},
};
constexpr int32_t kTextMultiEnergyLabel0 = 973610;
constexpr int32_t kTextSeries = 973613;
constexpr int kSeriesCount = 3;
// 0x4F is kZCASeriesFlag (0x40) plus the four edit bits (0x0F).
constexpr uint32_t kSeriesFlags = 0x4F;

// Last step for the built-in data fields: it applies the list limit and the text lengths, so its
// callers need no checks of their own. Once the list holds kZCAFieldMax fields, a further one is
// dropped and the caller is not told.
void AddField(TZCAFieldList& list, TZCAFieldDescriptor field) {
  if (static_cast<int>(list.size()) >= kZCAFieldMax) return;
  field.Name = CutText(field.Name, kZCANameMax);
  field.Label = CutText(field.Label, kZCALabelMax);
  list.push_back(std::move(field));
}

// The flags are set explicitly because the descriptor's default would leave all four unit parts
// editable. The electricity fields pass 0 and so keep their unit fixed.
TZCAFieldDescriptor BuiltInField(std::string_view name, uint8_t type, std::string label, uint32_t unit_code,
                                 uint8_t format_kind, uint32_t flags) {
  TZCAFieldDescriptor f;
  f.Name = name;
  f.Type = type;
  f.Label = std::move(label);
  f.UnitCode = static_cast<int32_t>(unit_code);
  f.FormatKind = format_kind;
  f.Flags = flags;
  return f;
}

// The phase shapes both texts. Active power on phase 2 becomes Active_Power_2 with a label ending
// in L2. With kTotal the name stays Active_Power and only the label gets an extra word, so a class
// must not list both the single-phase field and the total of one quantity: their names would be
// equal.
void AddElectric(TZCAFieldList& list, uint8_t which, int phase) {
  const TElectricTemplate& t = kElectric[which];
  std::string name(t.Name);
  std::string label = GetText(kTextElectricLabel0 + which);
  if (phase >= 1 && phase <= 3) {
    name += "_" + IntToStr(phase);
    label += " L" + IntToStr(phase);
  } else if (phase == kTotal) {
    label += " " + GetText(kTextZCATotal);
  }
  AddField(list, BuiltInField(name, kZCADouble, label,
                              MakeUnitCode(t.UnitKind, 0, t.UnitKey, kMaterialElectricity, false),
                              kElectricFormatKind, 0));
}

void AddElectricSet(TZCAFieldList& list, std::initializer_list<uint8_t> which, int phase) {
  for (uint8_t w : which) AddElectric(list, w, phase);
}

// The phase is the outer loop, so the fields come grouped by phase: the whole set for phase 1,
// then for 2, then for 3.
void AddPhases(TZCAFieldList& list, std::initializer_list<uint8_t> which) {
  for (int phase = 1; phase <= 3; ++phase) AddElectricSet(list, which, phase);
}

// Row i takes the text first_label + i, which ties the order of the rows to the order of the text
// ids.
void AddNamedRows(TZCAFieldList& list, const TNamedFieldRow* rows, size_t n, int32_t first_label) {
  for (size_t i = 0; i < n; ++i) {
    const TNamedFieldRow& r = rows[i];
    AddField(list, BuiltInField(r.Name, r.Type, GetText(first_label + static_cast<int32_t>(i)),
                                MakeUnitCode(r.UnitKind, r.UnitFunction, r.UnitKey, r.Material, false), 0,
                                r.Flags));
  }
}

// Gives the names Serie001 to Serie003, while the labels carry the plain number. The edit bits in
// kSeriesFlags allow each part of the unit to be changed later.
void AddSeries(TZCAFieldList& list) {
  for (int s = 1; s <= kSeriesCount; ++s)
    AddField(list,
             BuiltInField("Serie" + IntToStrPad(s, 3), kZCADouble, GetText(kTextSeries) + " " + IntToStr(s),
                          MakeUnitCode(1, 0, 0, 0, false), 0, kSeriesFlags));
}

// The data fields of the electricity classes 10..18.
void AddElectricClass(TZCAFieldList& list, int record_class) {
  constexpr int kSingle = 0;
  switch (record_class) {
    case 10:
      AddElectricSet(list,
                     {kActiveEnergy, kReactiveEnergy, kApparentEnergy, kActivePower, kReactivePower,
                      kApparentPower, kCurrent, kVoltage, kCosPhi, kFrequency},
                     kSingle);
      break;
    // Nine fields for each phase, seven totals and the frequency: with the step fields 3 + 27 + 7
    // + 1 = 38. Active_Energy_1 is field 4, Active_Energy_2 field 13 and the total Active_Energy
    // field 31. Voltage and Cos_Phi have no total.
    case 11:
      AddPhases(list, {kActiveEnergy, kReactiveEnergy, kApparentEnergy, kActivePower, kReactivePower,
                       kApparentPower, kCurrent, kVoltage, kCosPhi});
      AddElectricSet(list,
                     {kActiveEnergy, kReactiveEnergy, kApparentEnergy, kActivePower, kReactivePower,
                      kApparentPower, kCurrent},
                     kTotal);
      AddElectric(list, kFrequency, kSingle);
      break;
    case 12:
      // Only Voltage_1 and Voltage_3 exist in this class; the other quantities appear as totals.
      AddElectric(list, kVoltage, 1);
      AddElectric(list, kVoltage, 3);
      AddElectricSet(list,
                     {kActiveEnergy, kReactiveEnergy, kApparentEnergy, kActivePower, kReactivePower,
                      kApparentPower, kCurrent},
                     kTotal);
      AddElectric(list, kFrequency, kSingle);
      break;
    case 13:
      AddElectricSet(list, {kActiveEnergy, kReactiveEnergy, kActivePower, kReactivePower, kCosPhi}, kSingle);
      break;
    case 14:
      AddPhases(list, {kActiveEnergy, kReactiveEnergy, kActivePower, kReactivePower, kCosPhi});
      AddElectricSet(list, {kActiveEnergy, kReactiveEnergy, kActivePower, kReactivePower}, kTotal);
      break;
    case 15:
      // The names equal those of the single-phase fields in class 13; only the labels show that
      // these are totals.
      AddElectricSet(list, {kActiveEnergy, kReactiveEnergy, kActivePower, kReactivePower}, kTotal);
      break;
    case 16:
      AddElectricSet(list, {kActiveEnergy, kActivePower}, kSingle);
      break;
    case 17:
      AddPhases(list, {kActiveEnergy, kActivePower});
      AddElectricSet(list, {kActiveEnergy, kActivePower}, kTotal);
      break;
    case 18:
      AddElectricSet(list, {kActiveEnergy, kActivePower}, kTotal);
      break;
    default:
      break;
  }
}

int ZCAListCount(const TZCAFieldList& list) {
  return static_cast<int>(list.size());
}

}  // namespace

uint8_t ZCATypeByName(std::string_view name) {
  // Row 0 is passed over, and an empty or unknown name ends in kZCANone.
  for (uint8_t t = 1; t < kZCATypeCount; ++t)
    if (SameText(name, kZCATypes[t].Name)) return t;
  return kZCANone;
}

std::string_view ZCATypeName(uint8_t type) {
  return type < kZCATypeCount ? kZCATypes[type].Name : std::string_view();
}

uint8_t ZCATypeValueKind(uint8_t type) {
  return type < kZCATypeCount ? kZCATypes[type].ValueKind : static_cast<uint8_t>(kKindNil);
}

int ZCATypeRecordBytes(uint8_t type) {
  return type < kZCATypeCount ? kZCATypes[type].RecordBytes : 0;
}

std::string_view ZCASourceKindName(uint8_t kind) {
  return kind == kZCASourceNodePath ? "NodPath" : "";
}

uint8_t ZCASourceKindByName(std::string_view name) {
  // An exact comparison: case matters here, unlike in ZCATypeByName.
  return name == "NodPath" ? kZCASourceNodePath : kZCASourceNone;
}

int32_t ZCAClassTextId(int record_class) {
  // Class 16 gives 973556. The classes 1 to 9 have no text, although they lie inside the numeric
  // range.
  if (record_class == 0 || (record_class >= kZCAClassFirstBuiltIn && record_class <= kZCAClassLast))
    return kTextZCAClass0 + record_class;
  return 0;
}

bool BuildClassFieldList(int record_class, TZCAFieldList& list) {
  ClearZCAFieldList(list);
  // Class 0 is valid but has no built-in fields: the list stays empty, without the step fields,
  // and the answer is still true.
  if (record_class == 0) return true;
  if (record_class < kZCAClassFirstBuiltIn || record_class > kZCAClassLast) return false;
  // Must come before the class fields, because it empties the list and because data fields have to
  // start at position 4.
  InitZCABaseFields(list);
  if (record_class <= 18) AddElectricClass(list, record_class);
  if (record_class == 19)
    AddNamedRows(list, kProductionUnit, std::size(kProductionUnit), kTextProductionUnitLabel0);
  if (record_class == 20) AddNamedRows(list, kMultiEnergy, std::size(kMultiEnergy), kTextMultiEnergyLabel0);
  if (record_class == 21) AddSeries(list);
  return true;
}

void ClearZCAFieldList(TZCAFieldList& list) {
  list.clear();
}

// Drops the data fields too. The labels stay empty, so ZCAFieldLabel falls back to the names.
void InitZCABaseFields(TZCAFieldList& list) {
  list.clear();
  for (int i = 0; i < kZCAStepFieldCount; ++i) {
    TZCAFieldDescriptor f;
    f.Name = kStepNames[i];
    f.Type = kStepTypes[i];
    list.push_back(std::move(f));
  }
}

// Type and name must both match at positions 1 to 3. One mismatch costs the whole list: if
// StepKind were an Integer, the data fields would go as well and just the three step fields would
// remain.
bool CheckZCABaseFields(TZCAFieldList& list) {
  bool valid = ZCAListCount(list) >= kZCAStepFieldCount;
  for (int i = 0; valid && i < kZCAStepFieldCount; ++i)
    valid = list[i].Type == kStepTypes[i] && SameText(list[i].Name, kStepNames[i]);
  if (!valid) InitZCABaseFields(list);
  return valid;
}

bool ZCAFieldListHasName(const TZCAFieldList& list, std::string_view name) {
  return ZCAFieldIndex(list, name, kZCANone) != 0;
}

// With kZCANone any type matches. The result is the vector index plus 1, which keeps 0 free for
// "not found"; ZCAFieldListHasName builds on that.
int ZCAFieldIndex(const TZCAFieldList& list, std::string_view name, uint8_t type) {
  for (int i = 0; i < ZCAListCount(list); ++i)
    if (SameText(list[i].Name, name) && (type == kZCANone || list[i].Type == type)) return i + 1;
  return 0;
}

std::string NextFreeZCAFieldName(const TZCAFieldList& list, std::string_view prefix) {
  const std::string base = Trim(prefix);
  constexpr int kGeneratedNames = 100;
  // Gaps are filled first: with F001 and F003 taken the answer is F002. A list that still has room
  // holds at most 99 data fields behind its step fields, so one of the 100 candidates is free when
  // the editor inserts.
  for (int k = 1; k <= kGeneratedNames; ++k) {
    std::string name = base + IntToStrPad(k, 3);
    if (!ZCAFieldListHasName(list, name)) return name;
  }
  return base + IntToStr(kGeneratedNames);
}

std::string ZCAFieldLabel(const TZCAFieldList& list, int n) {
  if (n < 1 || n > ZCAListCount(list)) return {};
  const TZCAFieldDescriptor& f = list[static_cast<size_t>(n - 1)];
  return f.Label.empty() ? f.Name : f.Label;
}

int32_t ZCAFieldUnitCode(const TZCAFieldList& list, int n) {
  if (n < 1 || n > ZCAListCount(list)) return 0;
  return list[static_cast<size_t>(n - 1)].UnitCode;
}

std::string ZCAFieldUnitText(const TZCAFieldList& list, int n, bool name_wanted) {
  if (n < 1 || n > ZCAListCount(list)) return {};
  const TUnitParts parts = UnpackUnitCode(static_cast<uint32_t>(ZCAFieldUnitCode(list, n)));
  // A code marked as having no unit gives an empty text, whatever its key part holds.
  if (parts.NoUnit) return {};
  return UnitSymbolByKey(parts.Key, name_wanted);
}

// ---- the editor

TZCAFieldsEdite::TZCAFieldsEdite(int record_class, std::string_view name_prefix, uint8_t new_type,
                                 int32_t new_unit_code, int minimum_count, int maximum_count)
    : record_class_(record_class),
      name_prefix_(name_prefix),
      new_type_(new_type),
      new_unit_code_(new_unit_code),
      minimum_count_(minimum_count),
      maximum_count_(std::min(maximum_count, kZCAFieldMax)) {
  // Class 0 and unknown classes leave fields_ empty. InsertField then refuses until the step
  // fields have been put in through Fields().
  BuildClassFieldList(record_class, fields_);
}

// Places the new field right after field n, but not before position 4: n = 2 gives 4, n = 5 gives
// 6, and an n above the count appends. On refusal n keeps its value.
bool TZCAFieldsEdite::InsertField(int& n) {
  if (Count() < kZCAStepFieldCount || Count() >= maximum_count_) return false;
  // The check above ensures a count of at least 3, so the range given to std::clamp is valid.
  n = std::clamp(n, 1, Count());
  const int at = n < kZCAStepFieldCount + 1 ? kZCAStepFieldCount + 1 : n + 1;
  TZCAFieldDescriptor f;
  f.Name = NextFreeZCAFieldName(fields_, name_prefix_);
  f.Type = new_type_;
  f.UnitCode = new_unit_code_;
  fields_.insert(fields_.begin() + (at - 1), std::move(f));
  n = at;
  return true;
}

bool TZCAFieldsEdite::AddNamedField(int& n, std::string_view name, std::string_view label, int32_t unit_code,
                                    uint32_t flags) {
  // The name is tested first because InsertField already changes the list. On success n points to
  // the new field, whose generated name is then replaced; its type stays new_type_.
  if (ZCAFieldListHasName(fields_, name) || !InsertField(n)) return false;
  TZCAFieldDescriptor& f = fields_[static_cast<size_t>(n - 1)];
  f.Name = CutText(name, kZCANameMax);
  f.Label = CutText(label, kZCALabelMax);
  f.UnitCode = unit_code;
  f.Flags = flags;
  return true;
}

bool TZCAFieldsEdite::DuplicateField(int& n) {
  if (n <= kZCAStepFieldCount || n > Count() || Count() >= maximum_count_) return false;
  // A copy and not a reference, since the insertion below may move the elements.
  TZCAFieldDescriptor copy = fields_[static_cast<size_t>(n - 1)];
  copy.Name = NextFreeZCAFieldName(fields_, name_prefix_);
  // As n is 1-based, begin() + n is the place directly behind the original.
  fields_.insert(fields_.begin() + n, std::move(copy));
  ++n;
  return true;
}

bool TZCAFieldsEdite::DeleteField(int& n) {
  // minimum_count_ is compared with the whole count, step fields included: a minimum of 4 protects
  // the last data field.
  if (n <= kZCAStepFieldCount || n > Count() || Count() <= minimum_count_) return false;
  fields_.erase(fields_.begin() + (n - 1));
  // After the last field is deleted, n moves to the new last one. Deleting field 4 of 4 leaves n
  // at 3, a step field, which a further call refuses.
  if (n > Count()) n = Count();
  return true;
}

bool TZCAFieldsEdite::DeleteNamedField(std::string_view name) {
  int n = ZCAFieldIndex(fields_, name, kZCANone);
  // The local n absorbs the index change. A step field is found by name too, but DeleteField
  // refuses it.
  return n != 0 && DeleteField(n);
}

bool TZCAFieldsEdite::MoveUp(int& n) {
  // Field 4 cannot move up, as it would trade places with StepLevel.
  if (n <= kZCAStepFieldCount + 1 || n > Count()) return false;
  std::swap(fields_[static_cast<size_t>(n - 1)], fields_[static_cast<size_t>(n - 2)]);
  --n;
  return true;
}

bool TZCAFieldsEdite::MoveDown(int& n) {
  // The last field has no successor to trade with, and a step field must keep its place.
  if (n <= kZCAStepFieldCount || n >= Count()) return false;
  std::swap(fields_[static_cast<size_t>(n - 1)], fields_[static_cast<size_t>(n)]);
  ++n;
  return true;
}

void TZCAFieldsEdite::ApplyCommonUnit(const TZCACommonUnitParts& parts) {
  if (Count() <= kZCAStepFieldCount) return;
  const TUnitParts first = UnpackUnitCode(static_cast<uint32_t>(fields_[kZCAStepFieldCount].UnitCode));
  TUnitParts unit = UnpackUnitCode(static_cast<uint32_t>(new_unit_code_));
  // A first data field without a unit has no parts to hand on, so new_unit_code_ stays as it was.
  if (first.NoUnit) return;
  // The first data field has a unit, so the new-field code gets one as well, even when no part is
  // common.
  unit.NoUnit = false;
  if (parts.Kind) unit.Type = first.Type;
  if (parts.Function) unit.Function = first.Function;
  if (parts.Key) unit.Key = first.Key;
  if (parts.Material) unit.Material = first.Material;
  new_unit_code_ = static_cast<int32_t>(PackUnitCode(unit));
}

void TZCAFieldsEdite::SetCommonUnit(int32_t code, const TZCACommonUnitParts& parts) {
  new_unit_code_ = code;
  const TUnitParts common = UnpackUnitCode(static_cast<uint32_t>(code));
  for (size_t i = kZCAStepFieldCount; i < fields_.size(); ++i) {
    TUnitParts unit = UnpackUnitCode(static_cast<uint32_t>(fields_[i].UnitCode));
    // A field ends without a unit only if neither it nor the common code has one. A common code
    // with a unit therefore gives one to each data field, while a common code without a unit does
    // not take an existing one away.
    unit.NoUnit = common.NoUnit && unit.NoUnit;
    if (parts.Kind) unit.Type = common.Type;
    if (parts.Function) unit.Function = common.Function;
    if (parts.Key) unit.Key = common.Key;
    if (parts.Material) unit.Material = common.Material;
    fields_[i].UnitCode = static_cast<int32_t>(PackUnitCode(unit));
  }
}
