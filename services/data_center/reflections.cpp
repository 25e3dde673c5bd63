#include "services/data_center/reflections.h"

#include <algorithm>
#include <cmath>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/class_factory.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/pins.h"
#include "resources/point_codes.h"
#include "tree/units/units.h"

ORVO_NOD_CLASS_DEFINE(TNodRessPTS, TNodRess, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessPTS_Digital, TNodRessPTS,
                      NodInfoSystemOnly(kKindBoolean, 704, kIconRess, 992710));
ORVO_NOD_CLASS_DEFINE(TNodRessPTS_Analog, TNodRessPTS,
                      NodInfoSystemOnly(kKindBoolean, 705, kIconRess, 992711));
ORVO_NOD_CLASS_DEFINE(TNodRessPTS_Text, TNodRessPTS, NodInfoSystemOnly(kKindBoolean, 708, kIconRess, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessPTS_Etat, TNodRessPTS, NodInfoSystemOnly(kKindBoolean, 709, kIconRess, 0));

namespace {

constexpr size_t kPtsPointKeyMax = 15;
constexpr size_t kPtsLabelMax = 63;
constexpr uint32_t kTextPtsManual = 992712;  // "Manuel"
constexpr uint32_t kTextPtsError = 992713;   // "Erreur"

// The lines of a description, each ended by CR (a last line without CR counts too).
std::vector<std::string_view> SplitLines(std::string_view data) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\r', start);
    if (end == std::string_view::npos) end = data.size();
    lines.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string DigitText(bool on) {
  return on ? "1" : "0";
}

}  // namespace

std::vector<std::optional<std::string>> ReadPresentFields(std::string_view body) {
  std::vector<std::optional<std::string>> fields;
  std::string field;
  for (char c : body) {
    if (c == kRecordLineEnd) break;
    if (c == kRecordFieldEnd) {
      fields.emplace_back(field);
      field.clear();
    } else if (c == kRecordEmptyField) {
      fields.emplace_back(std::nullopt);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  return fields;
}

const TNodClass* ReflectionClassOfKind(uint16_t kind) {
  switch (kind) {
    case kPointDigital:
      return &ClassTNodRessPTS_Digital;
    case kPointAnalog:
      return &ClassTNodRessPTS_Analog;
    case kPointText:
      return &ClassTNodRessPTS_Text;
    case kPointState:
      return &ClassTNodRessPTS_Etat;
    default: {
      // The other kinds by their stored class: a reflection when it is built, else none.
      const int id = ReflectionClassOfPointType(kind);
      const TNodClass* cls = id != 0 ? &NodClassById(static_cast<uint32_t>(id)) : nullptr;
      return cls != nullptr && NodClassInherits(cls, ClassTNodRessPTS) ? cls : nullptr;
    }
  }
}

// ---- base

void TNodRessPTS::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  if (stage == kNodStageCreate) {
    info_ |= kPtsCommandableBit;
    DeclareProperty(kPtsInfo, ClassTNodPropVirtualString, kNodDeclared, 0);
    GetOrCreateIOPin(*this, kPtsStatus, ClassTNodPropIOOutVirtualInteger, 1, true, false, "_Status");
    GetOrCreateIOPin(*this, kPtsCmdPh, ClassTNodPropIOOutVirtualInteger, 2, true, false, "_CmdPh");
    GetOrCreateIOPin(*this, kPtsCmdSend, ClassTNodPropIOInBoolean, 3, true, false, "_CmdSend");
    GetOrCreateIOPin(*this, kPtsCmdCancel, ClassTNodPropIOInBoolean, 4, true, false, "_CmdCancel");
    DeclareProperty(kPtsParLocal, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  } else if (stage == kNodStageStart) {
    UpdateStatus();
  }
}

std::string TNodRessPTS::GetChildName(int32_t id) const {
  switch (id) {
    case kPtsInfo:
      return "_PTInfo";
    case kPtsParLocal:
      return "_ParLocal";
    default:
      return TNodRess::GetChildName(id);
  }
}

std::string TNodRessPTS::InfoText() const {
  return IntToStr(static_cast<int32_t>(info_)) + "|" + point_key_ + "|" + IntToStr(number_) + "|" +
         BoolToStr(flag_) + "|";
}

void TNodRessPTS::SetInfoText(std::string_view text) {
  uint32_t info = static_cast<uint32_t>(StrToInt(GetField(text, 1, '|')));
  if ((info & 0xFFFF) >= kPointKindCount) info = 0;
  const std::string key = CutText(GetField(text, 2, '|'), kPtsPointKeyMax);
  const auto number = static_cast<uint16_t>(StrToIntClamped(GetField(text, 3, '|'), 0, 65535));
  const bool flag = StrToBool(GetField(text, 4, '|'));
  if (info == info_ && key == point_key_ && number == number_ && flag == flag_) return;
  info_ = info;
  point_key_ = key;
  number_ = number;
  flag_ = flag;
  ChildChanged(kPtsInfo);
  UpdateStatus();
}

bool TNodRessPTS::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPtsInfo:
      ValueFromStr(value, InfoText());
      return true;
    case kPtsStatus:
      ValueFromLong(value, status_);
      return true;
    case kPtsCmdPh:
      ValueFromLong(value, cmd_state_);
      return true;
    case kPtsParLocal:
      ValueFromBool(value, par_local_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessPTS::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPtsInfo:
      SetInfoText(ValueAsStr(value));
      return true;
    case kPtsStatus:
      UpdateLongField(*this, id, std::clamp(ValueAsLong(value), 0, 99), status_);
      return true;
    case kPtsCmdPh:  // read-only: the state machine sets it
      return true;
    case kPtsParLocal:
      SetParLocal(ValueAsBool(value));
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessPTS::SetParLocal(bool on) {
  if (on == par_local_) return;
  par_local_ = on;
  ChildChanged(kPtsParLocal);
  // Back to the unit's labels: its next values are answered "Need schema", so its description comes again.
  if (!on && !TreeLoading(*this)) {
    point_key_.clear();
    ChildChanged(kPtsInfo);
  }
}

void TNodRessPTS::NodeChanged(TNod* node) {
  TNodRess::NodeChanged(node);
  if (node == nullptr || node->Parent() != this || TreeLoading(*this)) return;
  if (node->Id() == kPtsCmdSend) {
    const bool on = GetChildBoolean(*this, kPtsCmdSend);
    if (on && !cmd_send_) SetExchangeState(kCmdWaiting);
    cmd_send_ = on;
  } else if (node->Id() == kPtsCmdCancel) {
    const bool on = GetChildBoolean(*this, kPtsCmdCancel);
    if (on && !cmd_cancel_) SetExchangeState(kCmdModified);
    cmd_cancel_ = on;
  }
}

bool TNodRessPTS::SetExchangeState(uint8_t state) {
  if (!InService() || !CommandClassAllows()) {
    cmd_key_.clear();
    if (cmd_state_ == kCmdNone) return false;
    cmd_state_ = kCmdNone;
    ChildChanged(kPtsCmdPh);
    return true;
  }
  if (state == cmd_state_) return false;
  if (state == kCmdModified && cmd_state_ == kCmdSent) {
    // A cancel cannot call back a command already sent.
    ChildChanged(kPtsCmdPh);
    return true;
  }
  if (state == kCmdWaiting) {
    cmd_key_ = PTCAckText(cmd_counter_ + 1);
  } else if (state == kCmdSent) {
    ++cmd_counter_;
  } else {
    cmd_key_.clear();
  }
  cmd_state_ = state;
  ChildChanged(kPtsCmdPh);
  return true;
}

void TNodRessPTS::UpdateStatus() {
  const bool commandable = Commandable();
  ShowIOPin(*this, kPtsCmdSend, commandable);
  ShowIOPin(*this, kPtsCmdCancel, commandable);
}

bool TNodRessPTS::ApplyItem(int n, const TPtsItem& item) {
  (void)n, (void)item;
  return true;
}

bool TNodRessPTS::AppendValue(std::string& data, int32_t& time) {
  (void)data, (void)time;
  return false;
}

std::string TNodRessPTS::ValueText() {
  return "---";
}

std::string TNodRessPTS::GetStateText() {
  std::string text = ValueText();
  if (status_ >= 10 && status_ <= 19) {
    text += " (" + GetText(kTextPtsManual) + ")";
  } else if (status_ >= 20) {
    text += " (" + GetText(kTextPtsError) + ":" + IntToStr(status_) + ")";
  }
  return text;
}

void TNodRessPTS::SetInfoWord(uint32_t info) {
  if (info == info_) return;
  info_ = info;
  ChildChanged(kPtsInfo);
  UpdateStatus();
}

bool TNodRessPTS::ApplyDateOrCommandItem(int n, const TPtsItem& item, int32_t& value_date) {
  if (n == 7) {
    ApplyItemAttributes(item, kPtsValueDate);
    if (item.Value) UpdateLongField(*this, kPtsValueDate, ShortTextToTime(*item.Value), value_date);
    return true;
  }
  if (n == 8) {
    ApplyItemAttributes(item, kPtsValueCmd);
    return true;
  }
  return false;
}

void TNodRessPTS::AppendCommandItem(std::string& data, const std::optional<std::string>& value) {
  AppendRecordEmpty(data);
  AppendRecordEmpty(data);
  if (value)
    AppendRecordField(data, *value);
  else
    AppendRecordEmpty(data);
}

bool TNodRessPTS::PinLinked(int32_t pin) const {
  TNod* node = ChildById(pin);
  return node != nullptr && node->IsOfClass(ClassTNodPropIOIn) &&
         static_cast<TNodPropIOIn*>(node)->IsLinked();
}

void TNodRessPTS::ApplyItemAttributes(const TPtsItem& item, int32_t pin) {
  TNod* node = ChildById(pin);
  if (node == nullptr) return;
  if (item.Unit) node->SetUnit(*item.Unit);
  if (item.Attribute) node->SetAuxAttribute(static_cast<int16_t>(*item.Attribute));
}

int TNodRessPTS::ApplyElement(const TZepCommand& element, TZepCommand& answer) {
  const std::string_view data = element.Data != nullptr ? element.Data->View() : std::string_view();
  if (element.Command == kZepPTPAR) {
    SetAsBoolean(*this, true);
    point_key_ = CutText(GetField(element.Argument, 3, '|'), kPtsPointKeyMax);
    const uint16_t number = number_;
    const bool flag = flag_;
    const std::vector<std::string_view> lines = SplitLines(data);
    for (size_t i = 0; i < lines.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      if (n == 1 && !par_local_) SetChildText(*this, kRessTitle, CutText(lines[i], kPtsLabelMax));
      if (n == 3) number_ = static_cast<uint16_t>(StrToIntClamped(lines[i], 0, 65535));
      if (n == 4) flag_ = StrToBool(lines[i]);
      if (n == 5) SetChildLong(*this, kPtsStatus, StrToIntClamped(lines[i], 0, 99));
      if (n >= 6) ApplyItem(n, ReadZepItemLine(lines[i]));
    }
    if (number != number_ || flag != flag_) ChildChanged(kPtsInfo);
    return kExchangeStatusOk;
  }
  if (element.Command != kZepPTVAL) return 2;
  SetAsBoolean(*this, true);
  const std::string received = CutText(GetField(element.Argument, 2, '|'), kPtsPointKeyMax);
  if (cmd_state_ == kCmdSent) {
    // The unit names the command it took by number: "PTCK<n>" taken, "PTCK-<n>" refused.
    const int32_t executed = PTCAckNumber(GetField(element.Argument, 3, '|'));
    SetExchangeState(executed > 0 && executed == cmd_counter_ ? kCmdConfirmed : kCmdError);
  }
  if (received != point_key_ || point_key_.empty()) return kExchangeStatusNeedSchema;
  const std::vector<std::optional<std::string>> fields = ReadPresentFields(data);
  if (!fields.empty() && fields[0])
    SetChildLong(*this, kPtsStatus, std::clamp(std::clamp(StrToInt(*fields[0]), -128, 127), 0, 99));
  for (size_t i = 1; i < fields.size(); ++i) {
    if (!fields[i]) continue;
    TPtsItem item;
    item.Value = *fields[i];
    ApplyItem(static_cast<int>(i) + 5, item);
  }
  if (answer.Data != nullptr) answer.Data->Clear();
  if (!CommandClassAllows()) {
    SetExchangeState(kCmdNone);
  } else if (cmd_state_ == kCmdWaiting && answer.Data != nullptr) {
    std::string record(1, kRecordEmptyField);
    int32_t time = 0;
    if (AppendValue(record, time)) {
      record += kRecordLineEnd;
      answer.Data->AppendStr(record);
      answer.Argument = cmd_key_ + "|";
      if (time != 0) answer.Status = TimeToShortText(time) + "|";
      SetExchangeState(kCmdSent);
    }
  }
  return kExchangeStatusOk;
}

// ---- digital

void TNodRessPTS_Digital::HandleStage(uint8_t stage) {
  TNodRessPTS::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // Not commandable until a description says so.
  SetInfoWord(kPointDigital);
  GetOrCreateIOPin(*this, kPtsValue, ClassTNodPropIOOutVirtualDigital, 5, true, false, "_Value");
  GetOrCreateIOPin(*this, kPtsValueDate, ClassTNodPropIOOutVirtualString, 6, true, false, "_ValueDate");
  GetOrCreateIOPin(*this, kPtsValueCmd, ClassTNodPropIOInBoolean, 7, true, false, "_ValueCmd");
  DeclareProperty(kPtsTextFalse, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kPtsTextTrue, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodRessPTS_Digital::GetChildName(int32_t id) const {
  if (id == kPtsTextFalse) return "_Value_TextFalse";
  if (id == kPtsTextTrue) return "_Value_TextTrue";
  return TNodRessPTS::GetChildName(id);
}

bool TNodRessPTS_Digital::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPtsValue:
      ValueFromBool(value, value_);
      return true;
    case kPtsValueDate:
      ValueFromStr(value, TimeToShortText(value_date_));
      return true;
    case kPtsTextFalse:
      ValueFromStr(value, text_false_);
      return true;
    case kPtsTextTrue:
      ValueFromStr(value, text_true_);
      return true;
    default:
      return TNodRessPTS::GetChildValue(id, value);
  }
}

bool TNodRessPTS_Digital::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPtsValue:
      UpdateByteField(*this, id, ValueAsBool(value), value_);
      return true;
    case kPtsValueDate:
      UpdateLongField(*this, id, ShortTextToTime(ValueAsStr(value)), value_date_);
      return true;
    case kPtsTextFalse:
      UpdateTruncatedField(*this, id, ValueAsStr(value), text_false_, kPtsLabelMax);
      return true;
    case kPtsTextTrue:
      UpdateTruncatedField(*this, id, ValueAsStr(value), text_true_, kPtsLabelMax);
      return true;
    default:
      return TNodRessPTS::SetChildValue(id, value);
  }
}

void TNodRessPTS_Digital::NodeChanged(TNod* node) {
  TNodRessPTS::NodeChanged(node);
  if (node == nullptr || node->Parent() != this || node->Id() != kPtsValueCmd || TreeLoading(*this)) return;
  const bool on = GetChildBoolean(*this, kPtsValueCmd);
  const bool rising = on && !last_cmd_;
  last_cmd_ = on;
  // A pulse is asked by a rising edge; a new value of a two-state command makes the command "modified".
  if (!PulseCommand()) {
    SetExchangeState(kCmdModified);
  } else if (rising) {
    pulse_pending_ = true;
  }
}

bool TNodRessPTS_Digital::PulseCommand() const {
  const TNod* pin = ChildById(kPtsValueCmd);
  return pin != nullptr && UnpackUnitCode(static_cast<uint32_t>(pin->Unit())).Function == kPtsPulseFunction;
}

bool TNodRessPTS_Digital::SetExchangeState(uint8_t state) {
  const bool changed = TNodRessPTS::SetExchangeState(state);
  const uint8_t now = CommandState();
  if (now == kCmdModified || now == kCmdConfirmed || now == kCmdError) pulse_pending_ = false;
  return changed;
}

bool TNodRessPTS_Digital::ApplyItem(int n, const TPtsItem& item) {
  switch (n) {
    case 6:
      ApplyItemAttributes(item, kPtsValue);
      if (item.Value) UpdateByteField(*this, kPtsValue, StrToBool(*item.Value), value_);
      if (item.Extra && !ParLocal()) {
        UpdateTruncatedField(*this, kPtsTextFalse, GetField(*item.Extra, 1, '|'), text_false_, kPtsLabelMax);
        UpdateTruncatedField(*this, kPtsTextTrue, GetField(*item.Extra, 2, '|'), text_true_, kPtsLabelMax);
      }
      return true;
    default:
      return ApplyDateOrCommandItem(n, item, value_date_);
  }
}

bool TNodRessPTS_Digital::AppendValue(std::string& data, int32_t& time) {
  time = 0;
  if (!PulseCommand())
    AppendCommandItem(data, DigitText(GetChildBoolean(*this, kPtsValueCmd)));
  else
    AppendCommandItem(data, pulse_pending_ ? std::optional<std::string>("1") : std::nullopt);
  return true;
}

std::string TNodRessPTS_Digital::ValueText() {
  return value_ ? text_true_ : text_false_;
}

void TNodRessPTS_Digital::UpdateStatus() {
  TNodRessPTS::UpdateStatus();
  ShowIOPin(*this, kPtsValueCmd, Commandable());
}

// ---- analog

void TNodRessPTS_Analog::HandleStage(uint8_t stage) {
  TNodRessPTS::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  SetInfoWord(kPointAnalog);
  GetOrCreateIOPin(*this, kPtsValue, ClassTNodPropIOOutVirtualAnalog, 5, true, false, "_Value");
  GetOrCreateIOPin(*this, kPtsValueDate, ClassTNodPropIOOutVirtualString, 6, true, false, "_ValueDate");
  GetOrCreateIOPin(*this, kPtsValueCmd, ClassTNodPropIOInAnalog, 7, true, false, "_ValueCmd");
  DeclareProperty(kPtsLimitMax, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kPtsLimitMin, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kPtsLimitDecimal, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kPtsUnit, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodRessPTS_Analog::GetChildName(int32_t id) const {
  switch (id) {
    case kPtsLimitMax:
      return "_LimitMax";
    case kPtsLimitMin:
      return "_LimitMin";
    case kPtsLimitDecimal:
      return "_LimitDecimal";
    case kPtsUnit:
      return "_Unit";
    default:
      return TNodRessPTS::GetChildName(id);
  }
}

bool TNodRessPTS_Analog::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPtsValue:
      ValueFromDouble(value, value_);
      return true;
    case kPtsValueDate:
      ValueFromStr(value, TimeToShortText(value_date_));
      return true;
    case kPtsLimitMax:
      ValueFromDouble(value, limit_max_);
      return true;
    case kPtsLimitMin:
      ValueFromDouble(value, limit_min_);
      return true;
    case kPtsLimitDecimal:
      ValueFromSmall(value, static_cast<int8_t>(decimals_));
      return true;
    case kPtsUnit:
      ValueFromStr(value, unit_text_);
      return true;
    default:
      return TNodRessPTS::GetChildValue(id, value);
  }
}

void TNodRessPTS_Analog::StoreValue(double x) {
  if (!std::isfinite(x)) return;
  if (limit_min_ != limit_max_)
    x = std::clamp(x, std::min(limit_min_, limit_max_), std::max(limit_min_, limit_max_));
  if (decimals_ >= 0) x = RoundTo(x, decimals_);
  UpdateDoubleField(*this, kPtsValue, x, value_);
}

bool TNodRessPTS_Analog::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPtsValue:
      StoreValue(ValueAsDouble(value));
      return true;
    case kPtsValueDate:
      UpdateLongField(*this, id, ShortTextToTime(ValueAsStr(value)), value_date_);
      return true;
    case kPtsLimitMax:
      UpdateDoubleField(*this, id, ValueAsDouble(value), limit_max_);
      return true;
    case kPtsLimitMin:
      UpdateDoubleField(*this, id, ValueAsDouble(value), limit_min_);
      return true;
    case kPtsLimitDecimal: {
      const int decimals = std::clamp(ValueAsLong(value), -1, 8);
      if (decimals != decimals_) {
        decimals_ = decimals;
        ChildChanged(id);
      }
      return true;
    }
    case kPtsUnit:
      UpdateTruncatedField(*this, id, ValueAsStr(value), unit_text_, 15);
      return true;
    default:
      return TNodRessPTS::SetChildValue(id, value);
  }
}

bool TNodRessPTS_Analog::ApplyItem(int n, const TPtsItem& item) {
  switch (n) {
    case 6:
      ApplyItemAttributes(item, kPtsValue);
      if (item.Extra && !ParLocal()) {
        const std::string& extra = *item.Extra;
        SetChildSmall(*this, kPtsLimitDecimal,
                      static_cast<int8_t>(StrToIntClamped(GetField(extra, 3, '|'), -1, 8)));
        SetChildDouble(*this, kPtsLimitMin, StrToFloat(GetField(extra, 1, '|')));
        SetChildDouble(*this, kPtsLimitMax, StrToFloat(GetField(extra, 2, '|')));
        SetChildText(*this, kPtsUnit, GetField(extra, 4, '|'));
      }
      if (item.Value) StoreValue(StrToFloat(*item.Value));
      return true;
    default:
      return ApplyDateOrCommandItem(n, item, value_date_);
  }
}

bool TNodRessPTS_Analog::AppendValue(std::string& data, int32_t& time) {
  time = 0;
  AppendCommandItem(data,
                    FloatToTextSep(GetChildDouble(*this, kPtsValueCmd), std::max(decimals_, 0), '.', false));
  return true;
}

std::string TNodRessPTS_Analog::ValueText() {
  return decimals_ >= 0 ? FloatToStrDec(value_, decimals_) : FloatToStr(value_);
}

void TNodRessPTS_Analog::UpdateStatus() {
  TNodRessPTS::UpdateStatus();
  ShowIOPin(*this, kPtsValueCmd, Commandable());
}
