/*
 * Runs the digital, integer, real and text import/export points. On the export side each cycle
 * copies the InLink pin into Input, derives Export from it or from the manual value, and reports a
 * changed Export for sending. On the import side a received value goes into Import once
 * ImportReceived accepts it, and the next cycle derives Output. The value chosen by WMode then
 * sets the raw state. Child pins and properties hold nothing themselves: their values are fields
 * of the point, reached by child id through GetChildValue and SetChildValue, so HandleStage must
 * create the children first.
 */
#include "resources/points/ie_points.h"

#include <cmath>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/values.h"
#include "resources/points/ie_texts.h"
#include "resources/sprite_common.h"

// The bases with a trailing underscore are registered as system-only with 0 where the four
// concrete points have a number of their own. The value kind is boolean for the number and text
// points too; their typed values live in the child pins.
ORVO_NOD_CLASS_DEFINE(TNodRessIEStandard_, TNodRessImportExport_,
                      NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessIEDigital, TNodRessIEStandard_,
                      NodInfo(kKindBoolean, 612, kIconRess, kTextIEDigitalClass));
ORVO_NOD_CLASS_DEFINE(TNodRessIEAnalog_, TNodRessIEStandard_,
                      NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessIEInteger, TNodRessIEAnalog_,
                      NodInfo(kKindBoolean, 639, kIconRess, kTextIEIntegerClass));
ORVO_NOD_CLASS_DEFINE(TNodRessIEReal, TNodRessIEAnalog_,
                      NodInfo(kKindBoolean, 613, kIconRess, kTextIERealClass));
ORVO_NOD_CLASS_DEFINE(TNodRessIEString, TNodRessIEStandard_,
                      NodInfo(kKindBoolean, 614, kIconRess, kTextIEStringClass));

namespace {

// A node that belongs to no tree counts as not loading.
bool Loading(const TNod& node) {
  TNodTreeState* tree = node.TreeState();
  return tree != nullptr && tree->Loading;
}

// The value of the input pin with the id, or the neutral value without one.
bool InLinkBoolean(TNod& owner) {
  // The GetValue without arguments reads a pulled source again before it answers, so this call can
  // change the pin's cache. The pin does not exist when the point was created with kIENoInputPins.
  TNod* pin = owner.ChildByIdOfClass(kIEInLink, ClassTNodPropIOInBoolean);
  return pin != nullptr && static_cast<TNodPropIOInBoolean*>(pin)->GetValue();
}
double InLinkDouble(TNod& owner) {
  TNod* pin = owner.ChildByIdOfClass(kIEInLink, ClassTNodPropIOInAnalog);
  // The source may deliver NaN or an infinity; it is filtered here, before the formula and the
  // change test of RunAnalogCycle see it.
  return pin != nullptr ? SanitizeFloat(static_cast<TNodPropIOInAnalog*>(pin)->GetValue()) : 0.0;
}
std::string InLinkText(TNod& owner) {
  TNod* pin = owner.ChildByIdOfClass(kIEInLink, ClassTNodPropIOInString);
  return pin != nullptr ? static_cast<TNodPropIOInString*>(pin)->GetValue() : std::string();
}

// Sets the InLink pin from a text command when the pin exists and no link drives it.
TNodPropIOIn* FreeInLink(TNod& owner) {
  // The lookup uses the common base class, so one helper serves the boolean, analog and string
  // pins. It only hands out the pin and the caller does the write. IsLinked is false while a
  // link's path is unresolved, so such a pin still takes a remote text.
  TNod* pin = owner.ChildByIdOfClass(kIEInLink, ClassTNodPropIOIn);
  if (pin == nullptr || static_cast<TNodPropIOIn*>(pin)->IsLinked()) return nullptr;
  return static_cast<TNodPropIOIn*>(pin);
}

// "^1": the Export text, or the Import text, or both joined by " > ".
std::string SummaryTag(uint8_t kind, const std::string& exported, const std::string& imported) {
  if (kind == kIEImportOnly) return imported;
  // The comparison ignores case but the answer keeps the export spelling: "On" and "ON" give "On",
  // while "5" and "7" give "5 > 7".
  if (kind == kIEExportOnly || UpperCase(exported) == UpperCase(imported)) return exported;
  return exported + " > " + imported;
}

std::string ForcedText(std::string_view value) {
  return GetText(kTextIEForced) + ": " + std::string(value);
}

// A double property: NaN and infinities never reach the field; the range is clamped.
void StoreFiniteNumberInRange(TNod& owner, int32_t id, const TZODValue& value, double& field, double low,
                              double high) {
  // The value is rewritten as a double in a copy, since the caller's value is const. Cleaning
  // comes before clamping because a NaN compares false with both bounds and so could pass a plain
  // range test.
  TZODValue clean = value;
  ValueFromDouble(clean, SanitizeFloat(ValueAsDouble(value)));
  StoreChildDoubleClamped(owner, id, clean, field, low, high);
}

}  // namespace

// ======== TNodRessIEStandard_

void TNodRessIEStandard_::HandleStage(uint8_t stage) {
  // The option is set before the base class handles the stage, so the base already finds it there.
  // The choices themselves are added after the base has run.
  if (stage == kNodStageCreate) AddKindOptions(kHasWMode);
  TNodRessImportExport_::HandleStage(stage);
  if (stage == kNodStageCreate) {
    uint32_t texts[3] = {};
    WModeTexts(texts);
    // The choice number is also the index into the watched values of the cycles, so every
    // WModeTexts must list export, import and output in that order. The last argument is true for
    // the import choice alone.
    for (int i = 0; i < 3; ++i) AddWModeChoice(texts[i], i, i == kIEWatchImport);
  } else if (stage == kNodStageStart) {
    // The tag "^1" is args[0] of FillHyperStatusTags, "^2" is args[1], and so on. An export-only
    // point gets just the summary; other kinds take the class's own template.
    DefaultHyperStatus(Kind() == kIEExportOnly ? std::string_view("^1") : DefaultTemplate());
  }
}

void TNodRessIEStandard_::GetKindRecord(TKindRecord& record) {
  TNodRessImportExport_::GetKindRecord(record);
  record.CategoryText = kTextIECategory;
}

void TNodRessIEStandard_::UpdatePinsForKind() {
  TNodRessImportExport_::UpdatePinsForKind();
  SetSpriteDirection(Sprite(), Kind());
  // Keeps the watch mode on a side that runs. An import-only point that watched Export moves to
  // Import but may keep watching Output; an export-only point is always put back to Export. The
  // write goes through the child property, not straight into a field.
  if (Kind() == kIEImportOnly && WMode() == kIEWatchExport) SetChildSmall(*this, kRessWMode, kIEWatchImport);
  if (Kind() == kIEExportOnly && WMode() != kIEWatchExport) SetChildSmall(*this, kRessWMode, kIEWatchExport);
  // The value pins of the sides that do not run are hidden.
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    // The pins are found by name because the digital, analog and text points use different child
    // ids for the same three pins. Renaming one in HandleStage would silently exclude it here.
    // ShowIOPin acts only when the shown flag changes, and hiding a pin also withdraws it from
    // publication.
    if (!c->IsOfClass(ClassTNodPropIO)) continue;
    const std::string name = c->GetName();
    if (name == "Export") ShowIOPin(*this, c->Id(), Kind() != kIEImportOnly);
    if (name == "Import" || name == "Output") ShowIOPin(*this, c->Id(), Kind() != kIEExportOnly);
  }
}

uint32_t TNodRessIEStandard_::GetCurrentPicture() {
  if (Kind() == kIEImportOnly) return kPicIEImport;
  if (Kind() == kIEExportOnly) return kPicIEExport;
  return kPicIEBoth;
}

// ======== TNodRessIEDigital

void TNodRessIEDigital::WModeTexts(uint32_t (&texts)[3]) const {
  texts[0] = kTextIEDigWatchExport;
  texts[1] = kTextIEDigWatchImport;
  texts[2] = kTextIEDigWatchOutput;
}

void TNodRessIEDigital::HandleStage(uint8_t stage) {
  TNodRessIEStandard_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // InLink is the real input, which can be linked and published. Input is an output-type pin that
  // lets others read the value the point took from InLink, which is why writes to it are ignored.
  // The numbers 6 and 18 are drawing positions.
  if (!HasIEOption(kIENoInputPins)) {
    GetOrCreateIOPin(*this, kIEInLink, ClassTNodPropIOInBoolean, 6, true, true, "InLink");
    GetOrCreateIOPin(*this, kIEInput, ClassTNodPropIOOutVirtualDigital, 18, true, false, "Input");
  }
  // These properties are declared by id alone. A new one needs its case in GetChildName,
  // GetChildValue and SetChildValue, and in GetChildRange when it is bounded.
  DeclareProperty(kIEDigTrueStr, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kIEDigFalseStr, ClassTNodPropVirtualString, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kIEDigExport, ClassTNodPropIOOutVirtualDigital, 16, true, false, "Export");
  GetOrCreateIOPin(*this, kIEDigImport, ClassTNodPropIOOutVirtualDigital, 10, true, false, "Import");
  GetOrCreateIOPin(*this, kIEDigOutput, ClassTNodPropIOOutVirtualDigital, 6, true, true, "Output");
  for (int32_t id : {kIEDigOutUpDelay, kIEDigOutDownDelay, kIEDigOutMinDelay, kIEDigOutMaxDelay})
    DeclareProperty(id, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kIEDigReverse, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
}

// The loader finds children by name, so changing a text here cuts the link to values stored under
// the old one.
std::string TNodRessIEDigital::GetChildName(int32_t id) const {
  switch (id) {
    case kIEDigTrueStr:
      return "TrueStr";
    case kIEDigFalseStr:
      return "FalseStr";
    case kIEDigExport:
      return "Export";
    case kIEDigImport:
      return "Import";
    case kIEDigOutput:
      return "Output";
    case kIEDigOutUpDelay:
      return "OutUpDelay";
    case kIEDigOutDownDelay:
      return "OutDownDelay";
    case kIEDigOutMinDelay:
      return "OutMinDelay";
    case kIEDigOutMaxDelay:
      return "OutMaxDelay";
    case kIEDigReverse:
      return "Reverse";
    default:
      return TNodRessIEStandard_::GetChildName(id);
  }
}

bool TNodRessIEDigital::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kIEInput:
      ValueFromBool(value, input_);
      return true;
    case kIEDigTrueStr:
      ValueFromStr(value, true_str_);
      return true;
    case kIEDigFalseStr:
      ValueFromStr(value, false_str_);
      return true;
    case kIEDigExport:
      ValueFromBool(value, export_);
      return true;
    case kIEDigImport:
      ValueFromBool(value, import_);
      return true;
    case kIEDigOutput:
      ValueFromBool(value, output_);
      return true;
    case kIEDigOutUpDelay:
      ValueFromLong(value, up_delay_);
      return true;
    case kIEDigOutDownDelay:
      ValueFromLong(value, down_delay_);
      return true;
    case kIEDigOutMinDelay:
      ValueFromLong(value, min_delay_);
      return true;
    case kIEDigOutMaxDelay:
      ValueFromLong(value, max_delay_);
      return true;
    case kIEDigReverse:
      ValueFromBool(value, reverse_);
      return true;
    default:
      return TNodRessIEStandard_::GetChildValue(id, value);
  }
}

bool TNodRessIEDigital::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kIEDigOutUpDelay, 0, kRessDelayMax},
      {kIEDigOutDownDelay, 0, kRessDelayMax},
      {kIEDigOutMinDelay, 0, kRessDelayMax},
      {kIEDigOutMaxDelay, 0, kRessDelayMax},
  };
  // The rows repeat the bounds that SetChildValue clamps to, so both places must change together.
  // Ids without a row are left to the base class.
  return FindChildRange(kRanges, id, range) || TNodRessIEStandard_::GetChildRange(id, range);
}

bool TNodRessIEDigital::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kIEInput:
      return true;  // computed from InLink
    case kIEDigTrueStr:
      StoreChildTruncated(*this, id, value, true_str_, kIELegendMax);
      return true;
    case kIEDigFalseStr:
      StoreChildTruncated(*this, id, value, false_str_, kIELegendMax);
      return true;
    case kIEDigExport:
      // A stored value that comes back before the start does not count as a new export. On an
      // exporting point a value written later lasts until the next Process, which sets Export
      // again from Input or the manual state.
      if (StoreChildBoolean(*this, id, value, export_) && HasStarted()) ExportValueChanged();
      return true;
    case kIEDigImport:
    case kIEDigOutput:
      // Read only; the stored values come back with the configuration before the point starts.
      if (!HasStarted()) (id == kIEDigImport ? import_ : output_) = ValueAsBool(value);
      return true;
    case kIEDigOutUpDelay:
      StoreChildLongClamped(*this, id, value, up_delay_, 0, kRessDelayMax);
      return true;
    case kIEDigOutDownDelay:
      StoreChildLongClamped(*this, id, value, down_delay_, 0, kRessDelayMax);
      return true;
    case kIEDigOutMinDelay:
      StoreChildLongClamped(*this, id, value, min_delay_, 0, kRessDelayMax);
      return true;
    case kIEDigOutMaxDelay:
      StoreChildLongClamped(*this, id, value, max_delay_, 0, kRessDelayMax);
      return true;
    case kIEDigReverse:
      StoreChildBoolean(*this, id, value, reverse_);
      return true;
    default:
      return TNodRessIEStandard_::SetChildValue(id, value);
  }
}

// The export side runs first, then the import side, then the watch state, so the raw state is
// taken from values of this same cycle.
void TNodRessIEDigital::Process() {
  TNodRessImportExport_::Process();
  if (Exports()) {
    UpdateByteField(*this, kIEInput, InLinkBoolean(*this), input_);
    // InManual 0 means automatic, 1 forces true and any other value forces false. With InManual 2
    // Export becomes false whatever Input holds; Input itself still follows InLink.
    const bool value = InManual() != 0 ? InManual() == 1 : input_;
    if (UpdateByteField(*this, kIEDigExport, value, export_)) ExportValueChanged();
  }
  if (Imports()) {
    // The inequality of two booleans inverts on demand: Import true with Reverse set gives false,
    // and Import false gives true. A manual state replaces the result after the inversion, so it
    // is not reversed itself.
    bool value = import_ != reverse_;
    if (OutManual() != 0) value = OutManual() == 1;
    // The settings are copied anew in each cycle, so an edited delay counts from the next one. The
    // casts lose nothing because SetChildValue keeps the four fields at 0 or above.
    delay_.UpDelay = static_cast<uint32_t>(up_delay_);
    delay_.DownDelay = static_cast<uint32_t>(down_delay_);
    delay_.MinimumOn = static_cast<uint32_t>(min_delay_);
    delay_.MaximumOn = static_cast<uint32_t>(max_delay_);
    // The delay gets the wanted state and the present output and answers the output for this
    // cycle. A manual state passes through it as well, so forcing the output is subject to the
    // same delays.
    UpdateByteField(*this, kIEDigOutput, OnOffDelay(value, output_, delay_), output_);
  }
  switch (WMode()) {
    case kIEWatchExport:
      SetRawState(export_);
      break;
    case kIEWatchImport:
      SetRawState(import_);
      break;
    case kIEWatchOutput:
      SetRawState(output_);
      break;
    default:
      break;
  }
}

// A force on either side is enough, even on a side that the present kind does not run.
bool TNodRessIEDigital::GetManualState(bool& manual) {
  manual = InManual() != 0 || OutManual() != 0;
  return true;
}

void TNodRessIEDigital::SetFromRemoteText(std::string_view text) {
  // Only the pin is written. The value reaches Input and Export with the next Process, and only if
  // the point exports and is not forced. When a link drives the pin the text is dropped.
  if (TNodPropIOIn* pin = FreeInLink(*this)) SetAsBoolean(*pin, StrToBool(text));
}

bool TNodRessIEDigital::GetTraceSource(TTraceSource& source) {
  // The trace follows the Output child by its path, so the answer is false as long as the create
  // stage has not made that pin.
  TNod* output = ChildById(kIEDigOutput);
  if (output == nullptr) return false;
  source.Label = GetLabel();
  source.Kind = 1;
  source.Path = output->GetPath();
  source.Display1 = 1;
  source.Display2 = 0;
  source.Period = 1000;
  return true;
}

// Tags of a side that does not run are left as the caller passed them. Texts are the legends of
// the two states: Export true and Import false give the TrueStr text, " > " and the FalseStr text,
// while equal states give one legend.
void TNodRessIEDigital::FillHyperStatusTags(TTemplateArgs& args) {
  const uint8_t kind = Kind();
  if (kind == kIEImportOnly) {
    args[0] = Legend(import_);
  } else if (kind == kIEExportOnly || export_ == import_) {
    args[0] = Legend(export_);
  } else {
    args[0] = Legend(export_) + " > " + Legend(import_);
  }
  // An import-only point reports the force of its output side; the other kinds report that of the
  // input side.
  const uint8_t manual = kind == kIEImportOnly ? OutManual() : InManual();
  args[1] = manual == 0 ? GetText(kTextIEAutomatic) : ForcedText(manual == 1 ? true_str_ : false_str_);
  if (Imports()) {
    args[2] = Legend(output_);
    args[4] = Legend(import_);
  }
  if (Exports()) args[3] = Legend(export_);
}

bool TNodRessIEDigital::ImportBoolean(bool value, uint16_t number) {
  // The digital imports all end here, so ImportReceived is asked once per received value. A
  // refusal leaves Import as it was. Output is not touched; Process derives it in the next cycle.
  if (!ImportReceived(number)) return false;
  UpdateByteField(*this, kIEDigImport, value, import_);
  return true;
}
bool TNodRessIEDigital::ImportBLOB(int32_t value, uint16_t number) {
  // Only positive numbers are true: 3 gives true, 0 and -1 give false.
  return ImportBoolean(value > 0, number);
}
bool TNodRessIEDigital::ImportDouble(double value, uint16_t number) {
  return ImportBoolean(value > 0, number);  // false for NaN
}
bool TNodRessIEDigital::ImportString(std::string_view text, uint16_t number) {
  return ImportBoolean(StrToBool(text), number);
}

std::string TNodRessIEDigital::GetImportedValueText() {
  return Imports() ? BoolToStr(import_) : std::string();
}
std::string TNodRessIEDigital::GetExportValueText() {
  return Exports() ? BoolToStr(export_) : std::string();
}

// The value and the number are filled in whatever the answer is; the answer only tells whether an
// export is pending. A caller that ignores it still gets the present value. The other export
// getters follow the same contract.
bool TNodRessIEDigital::GetExportBoolean(bool& value, uint16_t& number) {
  value = export_;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEDigital::GetExportBLOB(int32_t& value, uint16_t& number) {
  value = export_ ? 1 : 0;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEDigital::GetExportDouble(double& value, uint16_t& number) {
  value = export_ ? 1.0 : 0.0;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEDigital::GetExportString(std::string& text, size_t max_length, uint16_t& number) {
  text = CutText(BoolToStr(export_), max_length);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEDigital::GetExportValue(TZODValue& record, uint16_t& number, std::string& address) {
  // The record may still hold a value of another type from earlier use, so it is emptied before
  // the boolean goes in.
  ValueClear(record);
  ValueFromBool(record, export_);
  number = ExportNo();
  address = GetExportAddressText();
  return HasPendingExport();
}
// The imported getters hand out Import, but the number and the answer are those of the export
// side. The result therefore does not tell whether an import has arrived.
bool TNodRessIEDigital::GetImportedBoolean(bool& value, uint16_t& number) {
  value = import_;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEDigital::GetImportedInteger(int32_t& value, uint16_t& number) {
  value = import_ ? 1 : 0;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEDigital::GetImportedDouble(double& value, uint16_t& number) {
  value = import_ ? 1.0 : 0.0;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEDigital::GetImportedString(std::string& text, size_t max_length, uint16_t& number) {
  text = CutText(BoolToStr(import_), max_length);
  number = ExportNo();
  return HasPendingExport();
}

// ======== TNodRessIEAnalog_

void TNodRessIEAnalog_::WModeTexts(uint32_t (&texts)[3]) const {
  texts[0] = kTextIEAnaWatchExport;
  texts[1] = kTextIEAnaWatchImport;
  texts[2] = kTextIEAnaWatchOutput;
}

void TNodRessIEAnalog_::HandleStage(uint8_t stage) {
  TNodRessIEStandard_::HandleStage(stage);
  // One cycle runs at the start, after the base class has started, so Output and the watch state
  // are worked out without waiting for the first Process. During a load the export half is
  // skipped.
  if (stage == kNodStageStart) {
    RunAnalogCycle();
    return;
  }
  if (stage != kNodStageCreate) return;
  // Only Export and Import take the integer type. Input comes before the input formula and Output
  // after the output formula, so both can have fractions even on an integer point.
  const TNodClass& value_pin =
      IsInteger() ? ClassTNodPropIOOutVirtualInteger : ClassTNodPropIOOutVirtualAnalog;
  if (!HasIEOption(kIENoInputPins)) {
    GetOrCreateIOPin(*this, kIEInLink, ClassTNodPropIOInAnalog, 6, true, true, "InLink");
    GetOrCreateIOPin(*this, kIEInput, ClassTNodPropIOOutVirtualAnalog, 18, true, false, "Input");
  }
  DeclareProperty(kIEAnaUnit, ClassTNodPropVirtualString, kNodDeclared, 0);
  TNod* wmin = DeclareProperty(kIEAnaWMin, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  TNod* wmax = DeclareProperty(kIEAnaWMax, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  for (TNod* published : {wmin, wmax}) {
    // The flag is added to those that DeclareProperty has already set, not put in their place.
    if (published != nullptr) published->SetFlags(published->Flags() | kNodMarked);
  }
  DeclareProperty(kIEAnaWHysteresis, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kIEAnaInFArg, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kIEAnaInFA, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kIEAnaInFB, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  // The input-side band, manual value and limits are compared with Export, so they share its type.
  // Their output-side counterparts are compared with Output and are doubles for both kinds of
  // point.
  const TNodClass& number_prop = IsInteger() ? ClassTNodPropVirtualLong : ClassTNodPropVirtualDouble;
  for (int32_t id : {kIEAnaInHyst, kIEAnaInMVal, kIEAnaInLMin, kIEAnaInLMax})
    DeclareProperty(id, number_prop, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kIEAnaExport, value_pin, 16, true, false, "Export");
  GetOrCreateIOPin(*this, kIEAnaImport, value_pin, 10, true, false, "Import");
  DeclareProperty(kIEAnaOutFArg, ClassTNodPropVirtualString, kNodDeclared, 0);
  for (int32_t id : {kIEAnaOutFA, kIEAnaOutFB, kIEAnaOutHyst, kIEAnaOutMVal, kIEAnaOutLMin, kIEAnaOutLMax})
    DeclareProperty(id, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kIEAnaOutput, ClassTNodPropIOOutVirtualAnalog, 6, true, true, "Output");
  DeclareProperty(kIEAnaInteger, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kIEAnaDecimal, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodRessIEAnalog_::GetChildName(int32_t id) const {
  static constexpr const char* kNames[] = {
      "Unit",    "WMin",    "WMax",    "WHysteresis", "InFArg", "InFA",    "InFB",   "InHyst",
      "InMVal",  "InLMin",  "InLMax",  "Export",      "Import", "OutFArg", "OutFA",  "OutFB",
      "OutHyst", "OutMVal", "OutLMin", "OutLMax",     "Output", "Integer", "Decimal"};
  // The name is picked by position, so the ids from kIEAnaUnit to kIEAnaDecimal must be
  // consecutive and in the order of the 23 names. The id kIEAnaUnit + 2 gives "WMax". An id
  // inserted in the middle needs its name at the same place.
  if (id >= kIEAnaUnit && id <= kIEAnaDecimal) return kNames[id - kIEAnaUnit];
  return TNodRessIEStandard_::GetChildName(id);
}

bool TNodRessIEAnalog_::GetChildValue(int32_t id, TZODValue& value) {
  // The fields are doubles in both classes; the integer point converts them only when they are
  // read as child values. The lambda answers true so that a case can return its result directly.
  auto number = [&](double x) {
    if (IsInteger()) {
      ValueFromLong(value, FloatToInt(x));
    } else {
      ValueFromDouble(value, x);
    }
    return true;
  };
  switch (id) {
    case kIEInput:
      ValueFromDouble(value, input_);
      return true;
    case kIEAnaUnit:
      ValueFromStr(value, unit_);
      return true;
    case kIEAnaWMin:
      ValueFromDouble(value, thresholds_.Low);
      return true;
    case kIEAnaWMax:
      ValueFromDouble(value, thresholds_.High);
      return true;
    case kIEAnaWHysteresis:
      ValueFromDouble(value, thresholds_.Hysteresis);
      return true;
    case kIEAnaInFArg:
      ValueFromStr(value, in_farg_);
      return true;
    case kIEAnaInFA:
      ValueFromDouble(value, in_fa_);
      return true;
    case kIEAnaInFB:
      ValueFromDouble(value, in_fb_);
      return true;
    case kIEAnaInHyst:
      return number(in_hyst_);
    case kIEAnaInMVal:
      return number(in_mval_);
    case kIEAnaInLMin:
      return number(in_lmin_);
    case kIEAnaInLMax:
      return number(in_lmax_);
    case kIEAnaExport:
      return number(export_);
    case kIEAnaImport:
      return number(import_);
    case kIEAnaOutFArg:
      ValueFromStr(value, out_farg_);
      return true;
    case kIEAnaOutFA:
      ValueFromDouble(value, out_fa_);
      return true;
    case kIEAnaOutFB:
      ValueFromDouble(value, out_fb_);
      return true;
    case kIEAnaOutHyst:
      ValueFromDouble(value, out_hyst_);
      return true;
    case kIEAnaOutMVal:
      ValueFromDouble(value, out_mval_);
      return true;
    case kIEAnaOutLMin:
      ValueFromDouble(value, out_lmin_);
      return true;
    case kIEAnaOutLMax:
      ValueFromDouble(value, out_lmax_);
      return true;
    case kIEAnaOutput:
      ValueFromDouble(value, output_);
      return true;
    case kIEAnaInteger:
      ValueFromSmall(value, integer_digits_);
      return true;
    case kIEAnaDecimal:
      ValueFromSmall(value, decimals_);
      return true;
    default:
      return TNodRessIEStandard_::GetChildValue(id, value);
  }
}

namespace {

// The number of integer digits shapes the value texts. The decimals also act on the values: they
// round Output of both points and Export of the real point.
constexpr int8_t kIEIntegerDigitsMax = 15;
constexpr int8_t kIEDecimalsMax = 7;

}  // namespace

bool TNodRessIEAnalog_::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kIEAnaInteger, 0, kIEIntegerDigitsMax},
      {kIEAnaDecimal, 0, kIEDecimalsMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRessIEStandard_::GetChildRange(id, range);
}

bool TNodRessIEAnalog_::SetChildValue(int32_t id, const TZODValue& value) {
  // Integer fields of the integer point are whole numbers in the 32-bit range.
  auto number = [&](double& field, double low, double high) {
    // The order matters: NaN and infinities go first, because they have no integer counterpart,
    // then the integer point makes the value whole, and the clamp comes last.
    TZODValue clean = value;
    double x = SanitizeFloat(ValueAsDouble(value));
    ValueFromDouble(clean, IsInteger() ? FloatToInt(x) : x);
    StoreChildDoubleClamped(*this, id, clean, field, low, high);
  };
  const double max = ExportMax();
  switch (id) {
    case kIEInput:
      return true;  // computed from InLink
    case kIEAnaUnit:
      StoreChildTruncated(*this, id, value, unit_, kIEUnitMax);
      return true;
    case kIEAnaWMin:
      StoreFiniteNumberInRange(*this, id, value, thresholds_.Low, -kIEAnalogMax, kIEAnalogMax);
      return true;
    case kIEAnaWMax:
      StoreFiniteNumberInRange(*this, id, value, thresholds_.High, -kIEAnalogMax, kIEAnalogMax);
      return true;
    case kIEAnaWHysteresis:
      // A negative width is taken by its size, so -2 is stored as 2.
      thresholds_.Hysteresis = std::fabs(SanitizeFloat(ValueAsDouble(value)));  // without signalling
      return true;
    case kIEAnaInFArg:
      StoreChildTruncated(*this, id, value, in_farg_, kIEFormulaArgMax);
      return true;
    case kIEAnaInFA:
      StoreFiniteNumberInRange(*this, id, value, in_fa_, -kIEAnalogMax, kIEAnalogMax);
      return true;
    case kIEAnaInFB:
      StoreFiniteNumberInRange(*this, id, value, in_fb_, -kIEAnalogMax, kIEAnalogMax);
      return true;
    case kIEAnaInHyst:
      number(in_hyst_, 0, max);
      return true;
    case kIEAnaInMVal:
      number(in_mval_, -max, max);
      return true;
    case kIEAnaInLMin:
      number(in_lmin_, -max, max);
      // Keeps InLMin at or below InLMax by moving the upper limit along: with limits 0 and 10,
      // writing InLMin 20 makes both 20. The write goes through the child, so it passes the InLMax
      // case below.
      if (in_lmax_ < in_lmin_) SetChildDouble(*this, kIEAnaInLMax, in_lmin_);
      return true;
    case kIEAnaInLMax:
      // The lower limit in force is the floor: with InLMin 20, writing InLMax 5 stores 20. To move
      // both limits down, write InLMin first.
      number(in_lmax_, in_lmin_, max);
      return true;
    case kIEAnaExport: {
      // The old value is kept because the lambda does not report a change. The comparison sees the
      // clamped result, so writing a too large value while Export is already at the maximum
      // reports nothing.
      const double before = export_;
      number(export_, -max, max);
      if (export_ != before && HasStarted()) ExportValueChanged();
      return true;
    }
    case kIEAnaImport:
      // This value may also be written while the point runs; the next cycle derives Output from
      // it.
      number(import_, -max, max);
      return true;
    case kIEAnaOutFArg:
      StoreChildTruncated(*this, id, value, out_farg_, kIEFormulaArgMax);
      return true;
    case kIEAnaOutFA:
      StoreFiniteNumberInRange(*this, id, value, out_fa_, -kIEAnalogMax, kIEAnalogMax);
      return true;
    case kIEAnaOutFB:
      StoreFiniteNumberInRange(*this, id, value, out_fb_, -kIEAnalogMax, kIEAnalogMax);
      return true;
    case kIEAnaOutHyst:
      StoreFiniteNumberInRange(*this, id, value, out_hyst_, 0, kIEAnalogMax);
      return true;
    case kIEAnaOutMVal:
      StoreFiniteNumberInRange(*this, id, value, out_mval_, -kIEAnalogMax, kIEAnalogMax);
      return true;
    case kIEAnaOutLMin:
      StoreFiniteNumberInRange(*this, id, value, out_lmin_, -kIEAnalogMax, kIEAnalogMax);
      if (out_lmax_ < out_lmin_) SetChildDouble(*this, kIEAnaOutLMax, out_lmin_);
      return true;
    case kIEAnaOutLMax:
      StoreFiniteNumberInRange(*this, id, value, out_lmax_, out_lmin_, kIEAnalogMax);
      return true;
    case kIEAnaOutput:
      // Both fields take the restored value, because the hysteresis of RunAnalogCycle measures
      // from output_work_. Setting output_ alone would let the first cycle compare with an
      // unrelated number. Writes after the start are ignored.
      if (!HasStarted()) output_ = output_work_ = SanitizeFloat(ValueAsDouble(value));
      return true;
    case kIEAnaInteger:
      StoreChildSmallClamped(*this, id, value, integer_digits_, 0, kIEIntegerDigitsMax);
      return true;
    case kIEAnaDecimal:
      StoreChildSmallClamped(*this, id, value, decimals_, 0, kIEDecimalsMax);
      return true;
    default:
      return TNodRessIEStandard_::SetChildValue(id, value);
  }
}

double TNodRessIEAnalog_::ClampLimit(double value, double low, double high) const {
  // Two zero limits mean no limit, so 250 passes unchanged. As soon as one differs from zero both
  // count: with -10 and 0 a value of 5 becomes 0.
  if (low == 0 && high == 0) return value;
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

void TNodRessIEAnalog_::Process() {
  TNodRessImportExport_::Process();
  RunAnalogCycle();
}

// The export_work_ and output_work_ fields carry the last accepted values from cycle to cycle, and
// the hysteresis measures against them. Export and Output are set from them only at the end of
// each half, after the limits, so listeners never see an intermediate value.
void TNodRessIEAnalog_::RunAnalogCycle() {
  if (Exports() && !Loading(*this)) {
    const double input = InLinkDouble(*this);
    const bool changed = UpdateDoubleField(*this, kIEInput, input, input_);
    // The input formula runs only when Input has changed. A new factor or offset therefore shows
    // in Export with the next change of Input. With factor 0.1 and offset 5 an input of 200 gives
    // 25.
    if (changed) {
      if (InManual() != 0) {
        export_work_ = in_mval_;
      } else {
        const double y = SanitizeFloat(input_ * in_fa_ + in_fb_);
        // The band is centred on the last accepted value, hence the doubled distance. With a band
        // of 10 and 100 accepted, 104 gives 8 and is held back, while 105 gives 10 and is taken. A
        // band of 0 lets everything through. The real point measures with the unrounded result and
        // rounds only what it accepts.
        if (IsInteger()) {
          const double e = FloatToInt(y);
          if (FloatToInt(std::fabs(e - export_work_) * 2) >= in_hyst_) export_work_ = e;
        } else if (std::fabs(y - export_work_) * 2 >= in_hyst_) {
          export_work_ = RoundTo(y, decimals_);
        }
      }
    } else if (InManual() != 0) {
      // The manual value is also taken without a change of Input, so forcing the point or editing
      // the value acts in the next cycle.
      export_work_ = in_mval_;
    }
    // The limits apply to the manual value too. The limited value is kept in export_work_, so the
    // next distance is measured from the limit and not from the value that exceeded it.
    export_work_ = ClampLimit(export_work_, in_lmin_, in_lmax_);
    if (UpdateDoubleField(*this, kIEAnaExport, export_work_, export_)) ExportValueChanged();
  }
  // Unlike the export half, this formula runs in every cycle, so new factors act at once. Import
  // arrives outside the cycle and is only read here. With a band of 2 and 20 accepted, 20.9 is
  // held back and 21 is taken.
  if (Imports()) {
    if (OutManual() != 0) {
      output_work_ = out_mval_;
    } else {
      const double y = SanitizeFloat(import_ * out_fa_ + out_fb_);
      if (std::fabs(y - output_work_) * 2 >= out_hyst_) output_work_ = RoundTo(y, decimals_);
    }
    output_work_ = ClampLimit(output_work_, out_lmin_, out_lmax_);
    UpdateDoubleField(*this, kIEAnaOutput, output_work_, output_);
  }
  // The order must match the watch modes, since WMode is the index. The test below it keeps a mode
  // beyond the three from reading past the array.
  const double watched[] = {export_, import_, output_};
  if (WMode() <= kIEWatchOutput) {
    SetRawState(HysteresisUpdate(thresholds_, watched[WMode()]));
    // The character follows the thresholds once the witness has taken the change over.
    if (RawState() == Witness())
      state_char_ = thresholds_.State == kHysteresisAbove   ? '+'
                    : thresholds_.State == kHysteresisBelow ? '-'
                                                            : '=';
  }
}

bool TNodRessIEAnalog_::GetManualState(bool& manual) {
  manual = InManual() != 0 || OutManual() != 0;
  return true;
}

char TNodRessIEAnalog_::GetStateChar() {
  // Repeats the rule of RunAnalogCycle because the witness may have caught up since the last
  // cycle. While it lags behind, the previous character is kept, so the sign does not change ahead
  // of the witness.
  if (RawState() == Witness())
    state_char_ = thresholds_.State == kHysteresisAbove   ? '+'
                  : thresholds_.State == kHysteresisBelow ? '-'
                                                          : '=';
  return state_char_;
}

std::string TNodRessIEAnalog_::GetShortStatus() {
  // The unit takes a fixed three places so that the values line up: between the limits, unit "m"
  // gives "= m  :" and then the number. Accents are stripped before the cut and the whole text
  // ends at 16 characters. Kinds that import show Output, not Import.
  std::string unit = PadRight(CutText(StripAccents(unit_), 3), 3);
  const double value = Kind() == kIEExportOnly ? export_ : output_;
  return CutText(std::string(1, GetStateChar()) + " " + unit + ":" + FormatAnalogText(decimals_, value), 16);
}

void TNodRessIEAnalog_::SetFromRemoteText(std::string_view text) {
  if (TNodPropIOIn* pin = FreeInLink(*this))
    SetAsDouble(*pin, IsInteger() ? StrToInt(text) : SanitizeFloat(StrToFloat(text)));
}

bool TNodRessIEAnalog_::GetTraceSource(TTraceSource& source) {
  TNod* output = ChildById(kIEAnaOutput);
  if (output == nullptr) return false;
  source.Label = GetLabel();
  source.Kind = 2;
  source.Path = output->GetPath();
  source.Display1 = 0;
  source.Display2 = 6;
  source.Period = 5000;
  return true;
}

// Both number points store their imports through here, so the filter for NaN and infinities sits
// in one place. Neither the formula nor the output limits apply to Import itself.
void TNodRessIEAnalog_::StoreImport(double value) {
  UpdateDoubleField(*this, kIEAnaImport, SanitizeFloat(value), import_);
}

bool TNodRessIEAnalog_::ImportBoolean(bool value, uint16_t number) {
  return IsInteger() ? ImportBLOB(value ? 1 : 0, number) : ImportDouble(value ? 1.0 : 0.0, number);
}

bool TNodRessIEAnalog_::ImportBLOB(int32_t value, uint16_t number) {
  // The number imports forward to one another until they reach the call that asks ImportReceived:
  // ImportBLOB for integer points, ImportDouble for real ones. The integer class sends
  // ImportDouble back to ImportBLOB, so IsInteger must be true there or the two would call each
  // other without end.
  if (!IsInteger()) return ImportDouble(value, number);
  if (!ImportReceived(number)) return false;
  StoreImport(value);
  return true;
}

bool TNodRessIEAnalog_::ImportString(std::string_view text, uint16_t number) {
  return IsInteger() ? ImportBLOB(StrToInt(text), number) : ImportDouble(StrToFloat(text), number);
}

void TNodRessIEAnalog_::GetValueTexts(std::string& export_text, std::string& import_text,
                                      std::string& output_text, std::string& manual_text) {
  // The base has no format of its own and answers empty texts. Each number class overrides this,
  // and the status tags and both value-text getters below take their texts from it.
  export_text.clear();
  import_text.clear();
  output_text.clear();
  manual_text.clear();
}

std::string TNodRessIEAnalog_::GetImportedValueText() {
  if (!Imports()) return {};
  std::string e, i, o, m;
  GetValueTexts(e, i, o, m);
  return i;
}

std::string TNodRessIEAnalog_::GetExportValueText() {
  if (!Exports()) return {};
  std::string e, i, o, m;
  GetValueTexts(e, i, o, m);
  return e;
}

// The texts come from GetValueTexts, so one code serves both number classes. The alarm tag args[5]
// is written only beyond a limit and names that limit in brackets; between the limits it stays as
// passed in. Input is shown in args[7] as read, before the formula.
void TNodRessIEAnalog_::FillHyperStatusTags(TTemplateArgs& args) {
  std::string e, i, o, m;
  GetValueTexts(e, i, o, m);
  args[0] = SummaryTag(Kind(), e, i);
  // GetValueTexts picks its manual text by the same test of the kind, so the forced state and the
  // forced value belong to the same side.
  const uint8_t manual = Kind() == kIEImportOnly ? OutManual() : InManual();
  args[1] = manual == 0 ? GetText(kTextIEAutomatic) : ForcedText(m);
  if (Imports()) {
    args[2] = o;
    args[4] = i;
  }
  if (Exports()) {
    args[3] = e;
    args[7] = FloatToStr(input_);
  }
  if (thresholds_.State == kHysteresisAbove) {
    args[5] = GetText(kTextIEMaxAlarm) + " (" + FloatToStr(thresholds_.High) + ")";
  } else if (thresholds_.State == kHysteresisBelow) {
    args[5] = GetText(kTextIEMinAlarm) + " (" + FloatToStr(thresholds_.Low) + ")";
  }
  args[6] = unit_;
}

// ======== TNodRessIEInteger

bool TNodRessIEInteger::ImportDouble(double value, uint16_t number) {
  // Cleaning comes first because NaN and infinities have no integer value. ImportReceived is left
  // to ImportBLOB, so the number is checked once.
  return ImportBLOB(FloatToInt(SanitizeFloat(value)), number);
}

bool TNodRessIEInteger::GetExportBoolean(bool& value, uint16_t& number) {
  // Negative values count as false, as with the digital import.
  value = export_ > 0;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEInteger::GetExportBLOB(int32_t& value, uint16_t& number) {
  value = FloatToInt(export_);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEInteger::GetExportDouble(double& value, uint16_t& number) {
  value = export_;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEInteger::GetExportString(std::string& text, size_t max_length, uint16_t& number) {
  text = CutText(IntToStr(FloatToInt(export_)), max_length);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEInteger::GetExportValue(TZODValue& record, uint16_t& number, std::string& address) {
  ValueClear(record);
  // The record carries a long, although the field is a double, so the receiver sees the type that
  // the Export pin has.
  ValueFromLong(record, FloatToInt(export_));
  number = ExportNo();
  address = GetExportAddressText();
  return HasPendingExport();
}
bool TNodRessIEInteger::GetImportedBoolean(bool& value, uint16_t& number) {
  value = import_ > 0;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEInteger::GetImportedInteger(int32_t& value, uint16_t& number) {
  value = FloatToInt(import_);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEInteger::GetImportedDouble(double& value, uint16_t& number) {
  value = import_;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEInteger::GetImportedString(std::string& text, size_t max_length, uint16_t& number) {
  text = CutText(IntToStr(FloatToInt(import_)), max_length);
  number = ExportNo();
  return HasPendingExport();
}

void TNodRessIEInteger::GetValueTexts(std::string& export_text, std::string& import_text,
                                      std::string& output_text, std::string& manual_text) {
  // Export and Import print as whole numbers. Output uses the configured digits and decimals
  // because the output formula can leave a fraction. The manual text takes the format of the side
  // it forces.
  export_text = CutText(IntToStr(FloatToInt(export_)), kIELegendMax);
  import_text = CutText(IntToStr(FloatToInt(import_)), kIELegendMax);
  output_text = CutText(FloatToStrFixed(output_, integer_digits_, decimals_), kIELegendMax);
  manual_text = Kind() == kIEImportOnly
                    ? CutText(FloatToStrFixed(out_mval_, integer_digits_, decimals_), kIELegendMax)
                    : CutText(IntToStr(FloatToInt(in_mval_)), kIELegendMax);
}

// ======== TNodRessIEReal

bool TNodRessIEReal::ImportDouble(double value, uint16_t number) {
  // A refused number stops here and leaves Import unchanged. The value needs no check at this
  // point because StoreImport cleans it.
  if (!ImportReceived(number)) return false;
  StoreImport(value);
  return true;
}

bool TNodRessIEReal::GetExportBoolean(bool& value, uint16_t& number) {
  // The test uses the unrounded value, so 0.4 already counts as true.
  value = export_ > 0;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEReal::GetExportBLOB(int32_t& value, uint16_t& number) {
  value = FloatToInt(export_);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEReal::GetExportDouble(double& value, uint16_t& number) {
  value = export_;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEReal::GetExportString(std::string& text, size_t max_length, uint16_t& number) {
  // The receiver gets the plain number text, not the fixed digits and decimals that GetValueTexts
  // uses for display.
  text = CutText(FloatToStr(export_), max_length);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEReal::GetExportValue(TZODValue& record, uint16_t& number, std::string& address) {
  ValueClear(record);
  ValueFromDouble(record, export_);
  number = ExportNo();
  address = GetExportAddressText();
  return HasPendingExport();
}
bool TNodRessIEReal::GetImportedBoolean(bool& value, uint16_t& number) {
  value = import_ > 0;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEReal::GetImportedInteger(int32_t& value, uint16_t& number) {
  value = FloatToInt(import_);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEReal::GetImportedDouble(double& value, uint16_t& number) {
  value = import_;
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEReal::GetImportedString(std::string& text, size_t max_length, uint16_t& number) {
  text = CutText(FloatToStr(import_), max_length);
  number = ExportNo();
  return HasPendingExport();
}

void TNodRessIEReal::GetValueTexts(std::string& export_text, std::string& import_text,
                                   std::string& output_text, std::string& manual_text) {
  export_text = CutText(FloatToStrFixed(export_, integer_digits_, decimals_), kIELegendMax);
  import_text = CutText(FloatToStrFixed(import_, integer_digits_, decimals_), kIELegendMax);
  output_text = CutText(FloatToStrFixed(output_, integer_digits_, decimals_), kIELegendMax);
  // An import-only point can only force its output, so its manual text is the output value; the
  // other kinds show the input-side one.
  manual_text =
      CutText(FloatToStrFixed(Kind() == kIEImportOnly ? out_mval_ : in_mval_, integer_digits_, decimals_),
              kIELegendMax);
}

// ======== TNodRessIEString

void TNodRessIEString::WModeTexts(uint32_t (&texts)[3]) const {
  texts[0] = kTextIEStrWatchExport;
  texts[1] = kTextIEStrWatchImport;
  texts[2] = kTextIEStrWatchOutput;
}

void TNodRessIEString::HandleStage(uint8_t stage) {
  // Set before the base class handles the create stage, like the watch option in the shared base.
  // Text changes are journaled in NodeChanged.
  if (stage == kNodStageCreate) AddKindOptions(kNoDelays | kSingleEventJournal | kNoCycleJournal);
  TNodRessIEStandard_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  if (!HasIEOption(kIENoInputPins)) {
    GetOrCreateIOPin(*this, kIEInLink, ClassTNodPropIOInString, 6, true, true, "InLink");
    GetOrCreateIOPin(*this, kIEInput, ClassTNodPropIOOutVirtualString, 18, true, false, "Input");
  }
  DeclareProperty(kIEStrLen, ClassTNodPropVirtualShort, kNodDeclared, 0);
  DeclareProperty(kIEStrManualVal, ClassTNodPropVirtualString, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kIEStrExport, ClassTNodPropIOOutVirtualString, 16, true, false, "Export");
  GetOrCreateIOPin(*this, kIEStrImport, ClassTNodPropIOOutVirtualString, 10, true, false, "Import");
  GetOrCreateIOPin(*this, kIEStrOutput, ClassTNodPropIOOutVirtualString, 6, true, true, "Output");
}

std::string TNodRessIEString::GetChildName(int32_t id) const {
  switch (id) {
    case kIEStrLen:
      return "Len";
    case kIEStrManualVal:
      return "ManualVal";
    case kIEStrExport:
      return "Export";
    case kIEStrImport:
      return "Import";
    case kIEStrOutput:
      return "Output";
    default:
      return TNodRessIEStandard_::GetChildName(id);
  }
}

bool TNodRessIEString::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kIEInput:
      ValueFromStr(value, input_);
      return true;
    case kIEStrLen:
      ValueFromShort(value, len_);
      return true;
    case kIEStrManualVal:
      ValueFromStr(value, manual_);
      return true;
    case kIEStrExport:
      ValueFromStr(value, export_);
      return true;
    case kIEStrImport:
      ValueFromStr(value, import_);
      return true;
    case kIEStrOutput:
      ValueFromStr(value, output_);
      return true;
    default:
      return TNodRessIEStandard_::GetChildValue(id, value);
  }
}

namespace {

// The type follows the short field, and 255 is also the length to which the point's texts are cut,
// so Len cannot ask for more than is kept.
constexpr int16_t kIEStrLenMax = 255;

}  // namespace

bool TNodRessIEString::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kIEStrLen, 0, kIEStrLenMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRessIEStandard_::GetChildRange(id, range);
}

bool TNodRessIEString::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kIEInput:
      return true;  // computed from InLink
    case kIEStrLen:
      StoreChildShortClamped(*this, id, value, len_, 0, kIEStrLenMax);
      return true;
    case kIEStrManualVal:
      StoreChildTruncated(*this, id, value, manual_, 255);
      return true;
    case kIEStrExport:
      // ExportValueChanged is not called here, unlike in the number points. The store signals the
      // change of the child, and NodeChanged reacts to it, whether the text came from here or from
      // Process.
      StoreChildTruncated(*this, id, value, export_, 255);
      return true;
    case kIEStrImport:
    case kIEStrOutput:
      // Restores the stored texts before the start. On a running point these two pins are read
      // only, and a write is accepted without effect.
      if (!HasStarted()) (id == kIEStrImport ? import_ : output_) = CutText(ValueAsStr(value), 255);
      return true;
    default:
      return TNodRessIEStandard_::SetChildValue(id, value);
  }
}

void TNodRessIEString::NodeChanged(TNod* node) {
  // Only direct children matter here. A null node, the point itself and deeper nodes go to the
  // base class.
  if (node != nullptr && node != this && node->Parent() == this) {
    const int32_t id = node->Id();
    if (id == kIEStrExport) ExportValueChanged();
    const int32_t watched[] = {kIEStrExport, kIEStrImport, kIEStrOutput};
    // The raw state only tells empty from non-empty, so a change from "A" to "B" would not show in
    // it. The event is therefore written for each signalled change of the watched pin: with mode 1
    // a new Import text is journaled, a new Output text is not.
    if ((id == kIEStrExport || id == kIEStrImport || id == kIEStrOutput) && WMode() <= kIEWatchOutput &&
        watched[WMode()] == id)
      WriteJournalEvent(kJrnlAppearance, Jrnl(), false, 0, "");
    // The three value pins are finished here and not passed to the base class.
    if (id == kIEStrExport || id == kIEStrImport || id == kIEStrOutput) return;
  }
  TNodRessIEStandard_::NodeChanged(node);
}

void TNodRessIEString::Process() {
  TNodRessImportExport_::Process();
  const size_t len = static_cast<size_t>(len_);
  if (Exports()) {
    // Len is applied on the way in: with Len 4 the text "ABCDEF" becomes "ABCD". Export can then
    // copy Input as it is, while the manual text needs its own cut.
    UpdateStringField(*this, kIEInput, CutText(InLinkText(*this), len), input_, 255);
    UpdateStringField(*this, kIEStrExport, InManual() != 0 ? CutText(manual_, len) : input_, export_, 255);
  }
  // Import keeps the full received text and only Output is shortened, so a larger Len brings back
  // more of it in the next cycle. There is no manual value on this side.
  if (Imports()) UpdateStringField(*this, kIEStrOutput, CutText(import_, len), output_, 255);
  switch (WMode()) {
    case kIEWatchExport:
      // For a text, the state is true as soon as it has any character, even "0".
      SetRawState(!export_.empty());
      break;
    case kIEWatchImport:
      SetRawState(!import_.empty());
      break;
    case kIEWatchOutput:
      SetRawState(!output_.empty());
      break;
    default:
      break;
  }
}

void TNodRessIEString::SetFromRemoteText(std::string_view text) {
  if (TNodPropIOIn* pin = FreeInLink(*this)) SetAsText(*pin, text);
}

void TNodRessIEString::FillHyperStatusTags(TTemplateArgs& args) {
  args[0] = SummaryTag(Kind(), export_, import_);
  if (Exports()) {
    // Only the export side can be forced, so this tag is set for exporting kinds alone.
    args[1] = InManual() == 0 ? GetText(kTextIEAutomatic) : ForcedText(manual_);
    args[3] = export_;
  }
  if (Imports()) {
    args[2] = output_;
    args[4] = import_;
  }
}

bool TNodRessIEString::ImportBoolean(bool value, uint16_t number) {
  // The other types are turned into text and end in ImportString, which alone asks ImportReceived,
  // so a value is checked once.
  return ImportString(BoolToStr(value), number);
}
bool TNodRessIEString::ImportBLOB(int32_t value, uint16_t number) {
  return ImportString(IntToStr(value), number);
}
bool TNodRessIEString::ImportDouble(double value, uint16_t number) {
  return ImportString(FloatToStr(SanitizeFloat(value)), number);
}
bool TNodRessIEString::ImportString(std::string_view text, uint16_t number) {
  if (!ImportReceived(number)) return false;
  // The text is limited to 255 characters but not to Len, which counts only for Output in Process.
  UpdateStringField(*this, kIEStrImport, CutText(text, 255), import_, 255);
  return true;
}

std::string TNodRessIEString::GetImportedValueText() {
  return Imports() ? import_ : std::string();
}
std::string TNodRessIEString::GetExportValueText() {
  return Exports() ? export_ : std::string();
}

bool TNodRessIEString::GetExportBoolean(bool& value, uint16_t& number) {
  // The text is converted at each read, so the answer follows the present Export text and no typed
  // copy has to be kept in step.
  value = StrToBool(export_);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEString::GetExportBLOB(int32_t& value, uint16_t& number) {
  value = StrToInt(export_);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEString::GetExportDouble(double& value, uint16_t& number) {
  // The text can come from a remote command or a link, so its number is cleaned before it goes out
  // as a double.
  value = SanitizeFloat(StrToFloat(export_));
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEString::GetExportString(std::string& text, size_t max_length, uint16_t& number) {
  text = CutText(export_, max_length);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEString::GetExportValue(TZODValue& record, uint16_t& number, std::string& address) {
  ValueClear(record);
  ValueFromStr(record, export_);
  number = ExportNo();
  address = GetExportAddressText();
  return HasPendingExport();
}
bool TNodRessIEString::GetImportedBoolean(bool& value, uint16_t& number) {
  // As in the other points, the value comes from Import while the number and the answer belong to
  // the export side.
  value = StrToBool(import_);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEString::GetImportedInteger(int32_t& value, uint16_t& number) {
  value = StrToInt(import_);
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEString::GetImportedDouble(double& value, uint16_t& number) {
  value = SanitizeFloat(StrToFloat(import_));
  number = ExportNo();
  return HasPendingExport();
}
bool TNodRessIEString::GetImportedString(std::string& text, size_t max_length, uint16_t& number) {
  text = CutText(import_, max_length);
  number = ExportNo();
  return HasPendingExport();
}
