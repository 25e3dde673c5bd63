/*
 * Carries values between formulas, nodes and script variables. A TEvalArg is a tagged value whose
 * readers turn whatever it holds into the type a function asks for, with a neutral result instead
 * of a failure. Script variables are TMathArg objects chained in their owner's list; each kind
 * stores one native form and converts on the way in and out, so a caller can set or read it as any
 * type. FindMathArg finds a variable by name and ValueFromMathArg turns it into a TEvalArg. The
 * communication link at the end is one global record that the script's link functions work on.
 */
#include "functions/formula/eval_arg.h"

#include <algorithm>
#include <limits>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/zod.h"
#include "nodes/node.h"
#include "nodes/paths.h"

namespace {

constexpr uint32_t kBlobGrowStep = 1024;

// The view points into the buffer's own bytes, so it holds only while the buffer is neither
// changed nor freed; null gives an empty view.
std::string_view First255(const TBuffer* buffer) {
  if (buffer == nullptr) return std::string_view();
  std::string_view all = buffer->View();
  return all.substr(0, std::min<size_t>(all.size(), kEvalTextMax));
}

std::unique_ptr<TBuffer> BufferHolding(std::string_view text) {
  return TBuffer::CreateFromBytes(text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

// ---- TEvalArg

void TEvalArg::SetText(std::string_view text, size_t limit) {
  // Longer text is cut without an error. Length is one byte, so kEvalTextMax must not exceed 255
  // or the stored length would wrap.
  size_t n = std::min({text.size(), limit, kEvalTextMax});
  std::memcpy(Text, text.data(), n);
  Length = static_cast<uint8_t>(n);
}

TEvalArg TEvalArg::Error(uint8_t code) {
  return Mark(kEaError, code);
}

TEvalArg TEvalArg::Of(bool b) {
  TEvalArg a;
  a.Tag = kEaDigital;
  a.Digital = b;
  return a;
}

TEvalArg TEvalArg::Of(double x) {
  TEvalArg a;
  a.Tag = kEaAnalog;
  a.Analog = SanitizeFloat(x);
  return a;
}

TEvalArg TEvalArg::OfText(std::string_view text, uint8_t tag) {
  TEvalArg a;
  a.Tag = tag;
  a.SetText(text);
  return a;
}

TEvalArg TEvalArg::Mark(uint8_t tag, uint8_t code) {
  TEvalArg a;
  a.Tag = tag;
  a.Code = code;
  return a;
}

// ---- conversions

bool ValueToBoolean(const TEvalArg& a) {
  switch (a.Tag) {
    case kEaDigital:
      return a.Digital;
    case kEaAnalog:
      return FloatToBool(a.Analog);
    case kEaText:
    case kEaQuotedText:
      return StrToBool(a.TextView());
    default:
      return false;
  }
}

// Empty and error values read as 0, so a caller that must tell them from a real 0 has to look at
// the tag first.
int32_t ValueToInteger(const TEvalArg& a) {
  switch (a.Tag) {
    case kEaDigital:
      return a.Digital ? 1 : 0;
    case kEaAnalog:
      return FloatToInt(a.Analog);
    case kEaText:
    case kEaQuotedText:
      return StrToInt(a.TextView());
    default:
      return 0;
  }
}

// Out-of-range numbers stop at the limits instead of wrapping: 300 gives 127, where a plain cast
// would give 44.
int8_t ValueToSmall(const TEvalArg& a) {
  return static_cast<int8_t>(std::clamp(ValueToInteger(a), -128, 127));
}

int16_t ValueToShort(const TEvalArg& a) {
  return static_cast<int16_t>(std::clamp(ValueToInteger(a), -32768, 32767));
}

double ValueToDouble(const TEvalArg& a) {
  switch (a.Tag) {
    case kEaDigital:
      return a.Digital ? 1.0 : 0.0;
    case kEaAnalog:
      return a.Analog;
    case kEaText:
    case kEaQuotedText:
      return SanitizeFloat(StrToFloat(a.TextView()));
    default:
      return 0.0;
  }
}

// Empty and error values give an empty string, which the argument readers treat as a missing name
// or path.
std::string ValueToString(const TEvalArg& a) {
  switch (a.Tag) {
    case kEaDigital:
      return BoolToStr(a.Digital);
    case kEaAnalog:
      return FloatToStr(a.Analog);
    case kEaText:
    case kEaQuotedText:
      return std::string(a.TextView());
    default:
      return std::string();
  }
}

char FirstCharOf(const TEvalArg& a) {
  if (a.Tag == kEaText || a.Tag == kEaQuotedText) return a.Length > 0 ? a.Text[0] : '\0';
  std::string text = ValueToString(a);
  return text.empty() ? '\0' : text[0];
}

// The stronger type decides how both sides are compared: Boolean first, then number, then text.
// The number 10 against the text "9" compares as 10 and 9, so 10 is greater, though as text "10"
// would sort before "9".
int CompareValues(const TEvalArg& a, const TEvalArg& b) {
  if (a.Tag == kEaDigital || b.Tag == kEaDigital) return CompareBool(ValueToBoolean(a), ValueToBoolean(b));
  if (a.Tag == kEaAnalog || b.Tag == kEaAnalog) return CompareFloat(ValueToDouble(a), ValueToDouble(b), 0);
  if ((a.Tag == kEaText || a.Tag == kEaQuotedText) && (b.Tag == kEaText || b.Tag == kEaQuotedText))
    return CompareStrBytes(a.TextView(), b.TextView());
  // Reached only when at least one side is empty or an error. That side counts as empty text, so
  // two errors with different codes compare as equal.
  return CompareStrBytes(ValueToString(a), ValueToString(b));
}

// A missing context, an unknown path, a node without a stored value and a kind not listed below
// all end in the same kEvalErrorUnknown. Every numeric kind becomes a double, and long text is cut
// by SetText.
TEvalArg ResolvePathValue(std::string_view path, TNod* context) {
  TEvalArg result = TEvalArg::Error(kEvalErrorUnknown);
  if (context == nullptr) return result;
  TNod* node = FindByPath(context, path);
  if (node == nullptr) return result;
  TZODValue value;
  if (!node->GetValueIfStored(value)) return result;
  switch (value.Kind) {
    case kKindBoolean:
      return TEvalArg::Of(ValueAsBool(value));
    case kKindSmall:
    case kKindShort:
    case kKindLong:
    case kKindSingle:
    case kKindDouble:
      return TEvalArg::Of(ValueAsDouble(value));
    case kKindString:
    case kKindBlob:
      return TEvalArg::OfText(ValueAsStr(value));
    default:
      return result;
  }
}

// ---- script arguments

TMathArg* TMathArgList::First() const {
  return static_cast<TMathArg*>(Head);
}

// Leaves the value unset because a SetString call made here would run the base version, not the
// derived one; each derived constructor calls its own. A null owner makes a variable that is in no
// list.
TMathArg::TMathArg(TMathArgList* owner, std::string_view name, uint8_t role, TNoInitialValue)
    : owner_(owner), name_(CutText(name, kEvalNameMax)), role_(role) {
  if (owner_ != nullptr) owner_->Head = Link(owner_->Head, true);
}

TMathArg::TMathArg(TMathArgList* owner, std::string_view initial, std::string_view name, uint8_t role)
    : TMathArg(owner, name, role, TNoInitialValue{}) {
  SetString(initial);
}

// Writes to the owner's Head, so the list must still exist when its variables are destroyed.
TMathArg::~TMathArg() {
  if (owner_ != nullptr) owner_->Head = Unlink(owner_->Head);
}

// Kinds without their own SetBLOB take only the start of the buffer, converted as text; a null
// buffer sets the empty text.
void TMathArg::SetBLOB(const TBuffer* buffer) {
  SetString(First255(buffer));
}

std::unique_ptr<TBuffer> TMathArg::GetBLOB() const {
  return nullptr;
}

TMathArgDigital::TMathArgDigital(TMathArgList* owner, std::string_view initial, std::string_view name,
                                 uint8_t role)
    : TMathArg(owner, name, role, TNoInitialValue{}) {
  SetString(initial);
}
void TMathArgDigital::SetDouble(double x) {
  // Zero and negative numbers become false, so -1 stores false.
  value_ = x > 0;
}
double TMathArgDigital::GetDouble() const {
  return value_ ? 1.0 : 0.0;
}
void TMathArgDigital::SetString(std::string_view s) {
  value_ = StrToBool(s);
}
std::string TMathArgDigital::GetString() const {
  return BoolToStr(value_);
}
std::unique_ptr<TBuffer> TMathArgDigital::GetBLOB() const {
  return BufferHolding(GetString());
}

TMathArgAnalog::TMathArgAnalog(TMathArgList* owner, std::string_view initial, std::string_view name,
                               uint8_t role)
    : TMathArg(owner, name, role, TNoInitialValue{}) {
  SetString(initial);
}
void TMathArgAnalog::SetBoolean(bool b) {
  value_ = b ? 1.0 : 0.0;
}
bool TMathArgAnalog::GetBoolean() const {
  return value_ > 0;
}
void TMathArgAnalog::SetDouble(double x) {
  value_ = SanitizeFloat(x);
}
void TMathArgAnalog::SetString(std::string_view s) {
  value_ = SanitizeFloat(StrToFloat(s));
}
std::string TMathArgAnalog::GetString() const {
  return FloatToStr(value_);
}
std::unique_ptr<TBuffer> TMathArgAnalog::GetBLOB() const {
  return BufferHolding(GetString());
}

TMathArgString::TMathArgString(TMathArgList* owner, std::string_view initial, std::string_view name,
                               uint8_t role)
    : TMathArg(owner, name, role, TNoInitialValue{}) {
  SetString(initial);
}
void TMathArgString::SetBoolean(bool b) {
  value_ = BoolToStr(b);
}
bool TMathArgString::GetBoolean() const {
  return StrToBool(value_);
}
void TMathArgString::SetDouble(double x) {
  value_ = FloatToStr(x);
}
double TMathArgString::GetDouble() const {
  return SanitizeFloat(StrToFloat(value_));
}
void TMathArgString::SetString(std::string_view s) {
  value_ = CutText(s, kEvalTextMax);
}
// An empty text gives null rather than an empty buffer, so callers must check the result.
std::unique_ptr<TBuffer> TMathArgString::GetBLOB() const {
  if (value_.empty()) return nullptr;
  return BufferHolding(value_);
}

// The buffer is made in the initializer list because SetString goes through Replace, which does
// nothing without one.
TMathArgBLOB::TMathArgBLOB(TMathArgList* owner, std::string_view initial, std::string_view name, uint8_t role)
    : TMathArg(owner, name, role, TNoInitialValue{}), buffer_(std::make_unique<TBuffer>(0, kBlobGrowStep)) {
  SetString(initial);
}
TMathArgBLOB::~TMathArgBLOB() {
  buffer_.reset();
}
// The bytes must not lie in this variable's own buffer, since it is cleared before they are
// appended.
void TMathArgBLOB::Replace(std::string_view bytes) {
  if (buffer_ == nullptr) return;
  buffer_->Clear();
  buffer_->Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
}
void TMathArgBLOB::SetBoolean(bool b) {
  Replace(BoolToStr(b));
}
// Only the first kEvalTextMax bytes are converted, however large the buffer is.
bool TMathArgBLOB::GetBoolean() const {
  return StrToBool(First255(buffer_.get()));
}
void TMathArgBLOB::SetDouble(double x) {
  Replace(FloatToStr(x));
}
double TMathArgBLOB::GetDouble() const {
  return SanitizeFloat(StrToFloat(First255(buffer_.get())));
}
void TMathArgBLOB::SetString(std::string_view s) {
  Replace(s);
}
std::string TMathArgBLOB::GetString() const {
  return std::string(First255(buffer_.get()));
}
// Appends instead of replacing: 10 bytes held and 4 given make 14. That is why the BLOB save
// function checks the sum of both sizes before it calls this.
void TMathArgBLOB::SetBLOB(const TBuffer* buffer) {
  if (buffer_ == nullptr || buffer == nullptr) return;
  buffer_->Append(buffer->Data(), buffer->Size());
}
std::unique_ptr<TBuffer> TMathArgBLOB::GetBLOB() const {
  if (buffer_ == nullptr || buffer_->Size() == 0) return nullptr;
  return TBuffer::CreateFromBytes(buffer_->Data(), buffer_->Size());
}

// Walks the list from the given variable; with duplicate names the first match wins, and a null
// start finds nothing.
TMathArg* FindMathArg(TMathArg* first, std::string_view name) {
  for (TMathArg* a = first; a != nullptr; a = a->NextArg()) {
    if (SameText(a->Name(), name)) return a;
  }
  return nullptr;
}

TEvalArg ValueFromMathArg(const TMathArg& arg) {
  switch (arg.GetKind()) {
    case 1:
      return TEvalArg::Of(arg.GetBoolean());
    case 2:
      return TEvalArg::Of(arg.GetDouble());
    case 3:
      return TEvalArg::OfText(arg.GetString());
    // A BLOB variable (kind 4) ends here: it has no direct value in a formula and is reached
    // through the BLOB functions.
    default:
      return TEvalArg::Error(kEvalErrorSyntax);
  }
}

// Without both buffers the link stays inactive. The buffers are only pointed to, so they must
// outlive the link's use.
TScriptCommLink MakeScriptCommLink(char end_of_line, TBuffer* receive, TBuffer* transmit) {
  TScriptCommLink link;
  if (receive == nullptr || transmit == nullptr) return link;
  link.Active = true;
  link.EndOfLine = end_of_line;
  link.Receive = receive;
  link.Transmit = transmit;
  return link;
}

// CallLinkFunction works on this object by reference, so a disconnect request from a script is
// left in it as a flag.
TScriptCommLink CurrentScriptCommLink;

// Only returns a fresh inactive link; CurrentScriptCommLink changes when the caller assigns the
// result to it.
TScriptCommLink ClearScriptCommLink() {
  return TScriptCommLink();
}
