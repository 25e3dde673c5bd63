// The typed import/export points: a Boolean (TNodRessIEDigital), a 32-bit integer (TNodRessIEInteger), a
// double (TNodRessIEReal) and a text (TNodRessIEString). Each carries one value between a protocol site and
// the tree with three stages on its pins: on the export side Input (from the InLink pin) becomes Export; on
// the import side the last Import becomes the processed Output. Kind decides which sides run. Protocols
// derive their own points from these and talk to them only through the contract of import_export.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/points/import_export.h"
#include "resources/points/regulation.h"

// Child ids of the digital point.
enum : int32_t {
  // These numbers are reused: 46 is kIEDigTrueStr here, kIEAnaUnit on the numeric points and
  // kIEStrLen on the text point. An id therefore means something only together with the class of
  // the point it is passed to.
  kIEDigTrueStr = 46,
  kIEDigFalseStr = 47,
  kIEDigExport = 48,
  kIEDigImport = 49,
  kIEDigOutput = 50,
  kIEDigOutUpDelay = 51,
  kIEDigOutDownDelay = 52,
  kIEDigOutMinDelay = 53,
  kIEDigOutMaxDelay = 54,
  kIEDigReverse = 55,
};

// Child ids of the integer and real points.
enum : int32_t {
  // The conversion settings form two blocks in the same order, export side 50 to 56 and import
  // side 59 to 65, so an import id is its export twin plus 9: kIEAnaInFA 51 pairs with kIEAnaOutFA
  // 60. Inserting an id in one block breaks that spacing.
  kIEAnaUnit = 46,
  kIEAnaWMin = 47,
  kIEAnaWMax = 48,
  kIEAnaWHysteresis = 49,
  kIEAnaInFArg = 50,
  kIEAnaInFA = 51,
  kIEAnaInFB = 52,
  kIEAnaInHyst = 53,
  kIEAnaInMVal = 54,
  kIEAnaInLMin = 55,
  kIEAnaInLMax = 56,
  kIEAnaExport = 57,
  kIEAnaImport = 58,
  kIEAnaOutFArg = 59,
  kIEAnaOutFA = 60,
  kIEAnaOutFB = 61,
  kIEAnaOutHyst = 62,
  kIEAnaOutMVal = 63,
  kIEAnaOutLMin = 64,
  kIEAnaOutLMax = 65,
  kIEAnaOutput = 66,
  kIEAnaInteger = 67,
  kIEAnaDecimal = 68,
};

// Child ids of the string point.
enum : int32_t {
  // Counted from 46 again, and unscoped like the two lists above, so the prefix is what keeps
  // kIEStrExport (48) apart from kIEDigExport (also 48) and kIEAnaExport (57).
  kIEStrLen = 46,
  kIEStrManualVal = 47,
  kIEStrExport = 48,
  kIEStrImport = 49,
  kIEStrOutput = 50,
};

// Value types (GetValueType).
enum : uint8_t { kIEValueBoolean = 1, kIEValueNumber = 2, kIEValueText = 3 };

// Fourteen nines, below 2 to the power 53, so a double still holds each whole number up to this
// bound exactly. ExportMax gives it to points that are not integer points.
constexpr double kIEAnalogMax = 99999999999999.0;
constexpr size_t kIEUnitMax = 15;
constexpr size_t kIEFormulaArgMax = 63;
constexpr size_t kIELegendMax = 31;
constexpr int16_t kIEStringLenDefault = 20;

// Witness-mode positions: what the raw state watches.
enum : uint8_t { kIEWatchExport = 0, kIEWatchImport = 1, kIEWatchOutput = 2 };

// Shared by the four typed points: witness modes, status template defaults, kind category.
// NOLINTNEXTLINE(readability-identifier-naming): abstract, named with a trailing "_".
class TNodRessIEStandard_ : public TNodRessImportExport_ {
 public:
  const TNodClass& Class() const override;
  // The digital, analog and string classes override this again, while the integer and real points
  // do not and so run the analog version.
  void HandleStage(uint8_t stage) override;
  void GetKindRecord(TKindRecord& record) override;
  void UpdatePinsForKind() override;
  void WriteWModeSelector(THTMLBuffer& page, bool editable) override;
  uint32_t GetCurrentPicture() override;

 protected:
  // The three witness-mode choice texts of the typed point (Export, Import, Output watched).
  virtual void WModeTexts(uint32_t (&texts)[3]) const = 0;
  // The default status template for Kind 0 and 1 ("^5" here).
  virtual std::string_view DefaultTemplate() const { return "^5"; }
};

class TNodRessIEDigital : public TNodRessIEStandard_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void Process() override;
  bool GetManualState(bool& manual) override;
  void SetFromRemoteText(std::string_view text) override;
  bool GetTraceSource(TTraceSource& source) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // Fixed per class, not taken from the current value, so a caller can pick the matching typed
  // getter before any value has arrived.
  uint8_t GetValueType() override { return kIEValueBoolean; }
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void FillHyperStatusTags(TTemplateArgs& args) override;
  bool ImportBoolean(bool value, uint16_t number) override;
  bool ImportBLOB(int32_t value, uint16_t number) override;
  bool ImportDouble(double value, uint16_t number) override;
  bool ImportString(std::string_view text, uint16_t number) override;
  std::string GetImportedValueText() override;
  std::string GetExportValueText() override;
  bool GetExportBoolean(bool& value, uint16_t& number) override;
  bool GetExportBLOB(int32_t& value, uint16_t& number) override;
  bool GetExportDouble(double& value, uint16_t& number) override;
  bool GetExportString(std::string& text, size_t max_length, uint16_t& number) override;
  bool GetExportValue(TZODValue& record, uint16_t& number, std::string& address) override;
  bool GetImportedBoolean(bool& value, uint16_t& number) override;
  bool GetImportedInteger(int32_t& value, uint16_t& number) override;
  bool GetImportedDouble(double& value, uint16_t& number) override;
  bool GetImportedString(std::string& text, size_t max_length, uint16_t& number) override;

  // The four accessors only read the stored stage values. They run no processing, so between two
  // passes they show what the last update left behind.
  bool Input() const { return input_; }
  bool Export() const { return export_; }
  bool Import() const { return import_; }
  bool Output() const { return output_; }

 protected:
  // The parameter is a reference to an array of exactly three, so an array of another size does
  // not compile. The slots follow the kIEWatch values: 0 export, 1 import, 2 output.
  void WModeTexts(uint32_t (&texts)[3]) const override;
  void WriteStateRows(THTMLBuffer& page, bool editable) override;
  void WriteOperationValueRows(THTMLBuffer& page, bool editable) override;

 private:
  // Returns a copy, so the text stays valid if the legends are edited later. With the defaults,
  // true gives "ON" and false gives "OFF".
  std::string Legend(bool value) const { return value ? true_str_ : false_str_; }

  // The stages are kept apart instead of sharing one flag, because the export side and the import
  // side can hold different states at the same moment.
  bool input_ = false;
  bool export_ = false;
  bool import_ = false;
  bool output_ = false;
  bool reverse_ = false;
  std::string true_str_ = "ON";
  std::string false_str_ = "OFF";
  // The four delay settings start at 0 and are plain configuration. The running state of the
  // timing belongs in delay_, so the two must not be mixed.
  int32_t up_delay_ = 0;
  int32_t down_delay_ = 0;
  int32_t min_delay_ = 0;
  int32_t max_delay_ = 0;
  // Held by value, so each point times its own changes and one point's pending delay cannot
  // disturb another's.
  TOnOffDelay delay_;
};

// Shared by the integer and real points: conversions A·x+B with hysteresis, manual values, limits, alarm
// thresholds, unit and number formats.
// NOLINTNEXTLINE(readability-identifier-naming): abstract, named with a trailing "_".
class TNodRessIEAnalog_ : public TNodRessIEStandard_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void Process() override;
  bool GetManualState(bool& manual) override;
  char GetStateChar() override;
  std::string GetShortStatus() override;
  void SetFromRemoteText(std::string_view text) override;
  bool GetTraceSource(TTraceSource& source) override;
  void WriteWitnessDelayRows(THTMLBuffer& page, bool editable) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WriteConversionRows(THTMLBuffer& page, int32_t x, int32_t y, bool import_side) override;

  // Integer and real points both answer 2 here, so this value cannot tell them apart. Inside the
  // class family that is the job of IsInteger.
  uint8_t GetValueType() override { return kIEValueNumber; }
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void FillHyperStatusTags(TTemplateArgs& args) override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  // Boolean, BLOB and text imports are declared once here for both numeric points. ImportDouble is
  // absent from this group because the integer and real classes each bring their own.
  bool ImportBoolean(bool value, uint16_t number) override;
  bool ImportBLOB(int32_t value, uint16_t number) override;
  bool ImportString(std::string_view text, uint16_t number) override;
  std::string GetImportedValueText() override;
  std::string GetExportValueText() override;

  // Export, Import, Output, manual texts (31 characters each).
  virtual void GetValueTexts(std::string& export_text, std::string& import_text, std::string& output_text,
                             std::string& manual_text);

  // These return double on the integer point too, with no rounding at this step, so a caller that
  // needs an int32_t has to use the typed getters.
  double Input() const { return input_; }
  double Export() const { return export_; }
  double Import() const { return import_; }
  double Output() const { return output_; }
  // Hands out a reference to the member, not a copy: it follows later changes to the thresholds
  // and must not outlive the point.
  const THysteresis& Thresholds() const { return thresholds_; }

 protected:
  void WModeTexts(uint32_t (&texts)[3]) const override;
  void WriteStateRows(THTMLBuffer& page, bool editable) override;
  void WriteOperationValueRows(THTMLBuffer& page, bool editable) override;
  std::string_view DefaultTemplate() const override { return "^5 ^7"; }
  // The integer point rounds its export side to whole numbers and keeps Export and Import as integers.
  virtual bool IsInteger() const { return false; }
  // Stores an imported number (served already) and signals Import when it changed.
  void StoreImport(double value);
  // One pass of the analog cycle (also run once at stage 2).
  void RunAnalogCycle();
  // The bounds come in as arguments, so the function is not tied to either side and can serve the
  // in_ limits as well as the out_ limits.
  double ClampLimit(double value, double low, double high) const;
  // 2147483647 is the largest int32_t, the type GetExportBLOB returns. An export of 3000000000
  // fits under kIEAnalogMax but not in that type, hence the lower bound for integer points. The
  // choice goes through a virtual call, so during construction of this base class it would give
  // the real bound.
  double ExportMax() const { return IsInteger() ? 2147483647.0 : kIEAnalogMax; }

  // Doubles serve both numeric points: each int32_t value fits in a double exactly, so the integer
  // point loses nothing by sharing these fields.
  double input_ = 0;
  double export_ = 0;
  double import_ = 0;
  double output_ = 0;
  // The working values are members, not locals, so they survive from one cycle to the next. They
  // have no public accessor, unlike export_ and output_.
  double export_work_ = 0;
  double output_work_ = 0;
  std::string unit_;
  THysteresis thresholds_;
  std::string in_farg_;
  // Factor 1 and offset 0 make A·x+B the identity, so a new point passes 12.5 on as 12.5. With A =
  // 0.1 and B = -40 an input of 900 becomes 50. A starting factor of 0 would turn each input into
  // B.
  double in_fa_ = 1;
  double in_fb_ = 0;
  double in_hyst_ = 0;
  double in_mval_ = 0;
  // Both limits start at 0. A literal clamp to the range 0 to 0 would turn 25 into 0, so keep this
  // starting pair in mind when changing ClampLimit or its callers.
  double in_lmin_ = 0;
  double in_lmax_ = 0;
  std::string out_farg_;
  // The import side has its own factor and offset, and they are not derived from the export side.
  // Setting in_fa_ to 2 leaves out_fa_ at 1, so a value sent out and read back is not scaled back
  // by itself.
  double out_fa_ = 1;
  double out_fb_ = 0;
  double out_hyst_ = 0;
  double out_mval_ = 0;
  double out_lmin_ = 0;
  double out_lmax_ = 0;
  // An int8_t holds -128 to 127, so a wider number must be range checked before it is stored.
  // Written to a C++ stream it appears as a character unless converted to int first.
  int8_t integer_digits_ = 0;
  int8_t decimals_ = 0;
  char state_char_ = '=';
};

// Adds no fields: its values live in the doubles of the analog base, and the class supplies only
// the integer flag and the typed conversions in and out.
class TNodRessIEInteger : public TNodRessIEAnalog_ {
 public:
  const TNodClass& Class() const override;
  bool ImportDouble(double value, uint16_t number) override;
  bool GetExportBoolean(bool& value, uint16_t& number) override;
  bool GetExportBLOB(int32_t& value, uint16_t& number) override;
  bool GetExportDouble(double& value, uint16_t& number) override;
  bool GetExportString(std::string& text, size_t max_length, uint16_t& number) override;
  bool GetExportValue(TZODValue& record, uint16_t& number, std::string& address) override;
  bool GetImportedBoolean(bool& value, uint16_t& number) override;
  bool GetImportedInteger(int32_t& value, uint16_t& number) override;
  bool GetImportedDouble(double& value, uint16_t& number) override;
  bool GetImportedString(std::string& text, size_t max_length, uint16_t& number) override;
  void GetValueTexts(std::string& export_text, std::string& import_text, std::string& output_text,
                     std::string& manual_text) override;

 protected:
  // This one answer switches the shared analog code to integer behaviour, including the 2147483647
  // bound in ExportMax.
  bool IsInteger() const override { return true; }
};

// Leaves IsInteger at false, so the shared cycle treats it as a real number and ExportMax stays at
// kIEAnalogMax.
class TNodRessIEReal : public TNodRessIEAnalog_ {
 public:
  const TNodClass& Class() const override;
  bool ImportDouble(double value, uint16_t number) override;
  bool GetExportBoolean(bool& value, uint16_t& number) override;
  // A real export may reach 99999999999999, far beyond int32_t. In C++ converting a double that
  // does not fit is undefined, so the range has to be settled before the cast. The same holds for
  // GetImportedInteger.
  bool GetExportBLOB(int32_t& value, uint16_t& number) override;
  bool GetExportDouble(double& value, uint16_t& number) override;
  bool GetExportString(std::string& text, size_t max_length, uint16_t& number) override;
  bool GetExportValue(TZODValue& record, uint16_t& number, std::string& address) override;
  bool GetImportedBoolean(bool& value, uint16_t& number) override;
  bool GetImportedInteger(int32_t& value, uint16_t& number) override;
  bool GetImportedDouble(double& value, uint16_t& number) override;
  bool GetImportedString(std::string& text, size_t max_length, uint16_t& number) override;
  void GetValueTexts(std::string& export_text, std::string& import_text, std::string& output_text,
                     std::string& manual_text) override;
};

// Derives straight from the common base, so scaling, hysteresis, numeric limits and thresholds do
// not exist here. It is also the one point class in this header that overrides NodeChanged.
class TNodRessIEString : public TNodRessIEStandard_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  void SetFromRemoteText(std::string_view text) override;

  uint8_t GetValueType() override { return kIEValueText; }
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void FillHyperStatusTags(TTemplateArgs& args) override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;
  bool ImportBoolean(bool value, uint16_t number) override;
  bool ImportBLOB(int32_t value, uint16_t number) override;
  bool ImportDouble(double value, uint16_t number) override;
  bool ImportString(std::string_view text, uint16_t number) override;
  std::string GetImportedValueText() override;
  std::string GetExportValueText() override;
  bool GetExportBoolean(bool& value, uint16_t& number) override;
  bool GetExportBLOB(int32_t& value, uint16_t& number) override;
  bool GetExportDouble(double& value, uint16_t& number) override;
  bool GetExportString(std::string& text, size_t max_length, uint16_t& number) override;
  bool GetExportValue(TZODValue& record, uint16_t& number, std::string& address) override;
  bool GetImportedBoolean(bool& value, uint16_t& number) override;
  bool GetImportedInteger(int32_t& value, uint16_t& number) override;
  bool GetImportedDouble(double& value, uint16_t& number) override;
  bool GetImportedString(std::string& text, size_t max_length, uint16_t& number) override;

  // The four accessors return references to the stored strings. Copy the text if it is needed
  // after the point may have changed, since an update alters what the reference shows.
  const std::string& Input() const { return input_; }
  const std::string& Export() const { return export_; }
  const std::string& Import() const { return import_; }
  const std::string& Output() const { return output_; }

 protected:
  void WModeTexts(uint32_t (&texts)[3]) const override;
  void WriteStateRows(THTMLBuffer& page, bool editable) override;
  void WriteOperationValueRows(THTMLBuffer& page, bool editable) override;

 private:
  std::string input_;
  std::string export_;
  std::string import_;
  std::string output_;
  // One manual text serves the whole point, where the numeric points keep separate manual values
  // for the export and import sides.
  std::string manual_;
  int16_t len_ = kIEStringLenDefault;
};

// One line per class, the two abstract ones included, matching the Class override that each of the
// six declares. A new point class needs both parts to fit this pattern.
ORVO_NOD_CLASS(TNodRessIEStandard_);
ORVO_NOD_CLASS(TNodRessIEDigital);
ORVO_NOD_CLASS(TNodRessIEAnalog_);
ORVO_NOD_CLASS(TNodRessIEInteger);
ORVO_NOD_CLASS(TNodRessIEReal);
ORVO_NOD_CLASS(TNodRessIEString);
