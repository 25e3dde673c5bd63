/*
 * Turns formula text into a list of items in postfix order and computes its value as often as
 * wanted. Setting the text compiles at once: the lexer holds one token, the nested parse methods
 * append operands before their operator, and a purely numeric list also gets a program of its own.
 * Evaluation tries that numeric program first and starts over on the general list when it meets
 * something the program can't read. The general run reads the list from its end, with a work stack
 * for waiting items. Both runs must agree, so a changed operator has to change in both.
 */
#include "functions/formula/evaluator.h"

#include <algorithm>
#include <array>

#include "functions/formula/function_table.h"
#include "functions/formula/math.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/zod.h"
#include "nodes/node.h"
#include "nodes/paths.h"

// Constant-initialised, so it is usable whatever the order in which static objects are built. Call
// is tested before use in Evaluate; without it a routine call yields error 1.
constinit TScriptRoutineHooks ScriptRoutineHooks;

// Overwritten at the end of each Evaluate, nested ones included, so read it right after the
// evaluation it is meant for. An empty formula yields kEaNone and counts as not failed.
bool LastEvalFailed = false;

namespace {

// One row of the "#" constants. Tag decides which of the other fields FindNamedConstant reads.
struct TNamedConstant {
  const char* Name;
  uint8_t Tag;
  double Number;     // digital (0/1) and analog constants
  const char* Text;  // text constants (nullptr: one character, code Number)
};

// The size is written out, so change it together with the rows: a size too large would leave rows
// with a null Name for the lookup to compare. A new name must consist of at most 19 ASCII letters
// and digits, because the lexer takes nothing else after "#".
constexpr std::array<TNamedConstant, 55> kConstants = {{
    {"True", kEaDigital, 1, nullptr},
    {"False", kEaDigital, 0, nullptr},
    {"Pi", kEaAnalog, 3.141592653589793, nullptr},
    {"e", kEaAnalog, 2.718281828, nullptr},
    {"Paste", kEaAnalog, 0, nullptr},
    {"Futur", kEaAnalog, 1893455999, nullptr},
    {"NUL", kEaText, 0, nullptr},
    {"SOH", kEaText, 1, nullptr},
    {"STX", kEaText, 2, nullptr},
    {"ETX", kEaText, 3, nullptr},
    {"EOT", kEaText, 4, nullptr},
    {"ENQ", kEaText, 5, nullptr},
    {"ACK", kEaText, 6, nullptr},
    {"BEL", kEaText, 7, nullptr},
    {"BS", kEaText, 8, nullptr},
    {"HT", kEaText, 9, nullptr},
    {"LF", kEaText, 10, nullptr},
    {"VT", kEaText, 11, nullptr},
    {"FF", kEaText, 12, nullptr},
    {"CR", kEaText, 13, nullptr},
    {"SO", kEaText, 14, nullptr},
    {"SI", kEaText, 15, nullptr},
    {"DLE", kEaText, 16, nullptr},
    {"DC1", kEaText, 17, nullptr},
    {"DC2", kEaText, 18, nullptr},
    {"DC3", kEaText, 19, nullptr},
    {"DC4", kEaText, 20, nullptr},
    {"NAK", kEaText, 21, nullptr},
    {"SYN", kEaText, 22, nullptr},
    {"ETB", kEaText, 23, nullptr},
    {"CAN", kEaText, 24, nullptr},
    {"EM", kEaText, 25, nullptr},
    {"SUB", kEaText, 26, nullptr},
    {"ESC", kEaText, 27, nullptr},
    {"FS", kEaText, 28, nullptr},
    {"GS", kEaText, 29, nullptr},
    {"RS", kEaText, 30, nullptr},
    {"US", kEaText, 31, nullptr},
    {"SPACE", kEaText, 32, nullptr},
    {"DEL", kEaText, 127, nullptr},
    {"TAB", kEaText, 9, nullptr},
    {"MaskDate", kEaText, 0, "!00/00/0000;0;_"},
    {"MaskTime", kEaText, 0, "!00:00:00;0;_"},
    {"MaskDateTime", kEaText, 0, "!00/00/0000 00:00:00;0;_"},
    {"MaskPhone", kEaText, 0, "!00\\ 00\\ 00\\ 00\\ 00;0;_"},
    {"MaskZipCode", kEaText, 0, "!00000;0;_"},
    {"MaskCB", kEaText, 0, "!0000 0000 0000 0000;0;_"},
    {"MaskSecu", kEaText, 0, "!0000000000000\\-99;0;_"},
    {"Boolean", kEaAnalog, 1, nullptr},
    {"Small", kEaAnalog, 2, nullptr},
    {"Short", kEaAnalog, 3, nullptr},
    {"Long", kEaAnalog, 4, nullptr},
    {"Single", kEaAnalog, 5, nullptr},
    {"Double", kEaAnalog, 6, nullptr},
    {"String", kEaAnalog, 7, nullptr},
}};

// Steps of the numeric form.
enum : uint8_t { kNumPush, kNumArg, kNumPath, kNumApply };

// ApplyBinaryOperator on numbers and Booleans (every operator but the concatenation), with its results.
TEvalNumber ApplyNumeric(uint8_t code, TEvalNumber l, TEvalNumber r) {
  // A Boolean is held as 0 or 1 in Number, so it needs only a test against 0; a real number goes
  // through FloatToBool.
  auto boolean = [](TEvalNumber v) { return v.Digital ? v.Number != 0 : FloatToBool(v.Number); };
  // Intermediate results are sanitised too, as TEvalArg::Of(double) does in the general run, so
  // the next operator starts from the same number in both.
  auto number = [](double x) { return TEvalNumber{SanitizeFloat(x), false}; };
  auto digital = [](bool b) { return TEvalNumber{b ? 1.0 : 0.0, true}; };
  // Answers 0 equal, 1 left greater, 2 left smaller, like CompareValues. One Boolean side makes it
  // a Boolean comparison; otherwise the numbers are compared with tolerance 0.
  auto compare = [&] {
    return l.Digital || r.Digital ? CompareBool(boolean(l), boolean(r)) : CompareFloat(l.Number, r.Number, 0);
  };
  switch (code) {
    case kOpPower:
      return number(GuardedPower(l.Number, r.Number));
    case kOpMultiply:
      return number(l.Number * r.Number);
    case kOpDivide:
      // Division by zero yields 0 instead of an infinity: 5 / 0 is 0.
      return number(r.Number == 0 ? 0.0 : l.Number / r.Number);
    case kOpAdd:
      return number(l.Number + r.Number);
    case kOpSubtract:
      return number(l.Number - r.Number);
    case kOpOr:
      return digital(boolean(l) || boolean(r));
    case kOpXor:
      return digital(boolean(l) != boolean(r));
    case kOpAnd:
      return digital(boolean(l) && boolean(r));
    case kOpEqual:
      return digital(compare() == 0);
    case kOpGreater:
      return digital(compare() == 1);
    case kOpGreaterEqual:
      return digital(compare() != 2);
    case kOpLess:
      return digital(compare() == 2);
    case kOpLessEqual:
      return digital(compare() != 1);
    // Any code not listed above lands here, so a new operator that CompileNumeric lets through
    // needs its own case.
    default:  // kOpDifferent
      return digital(compare() != 0);
  }
}

}  // namespace

// ---- TPileEvalArg

void TPileEvalArg::Push(const TEvalArg& item) {
  // Slots left behind by Pop are overwritten before the storage grows, so count_ can be smaller
  // than the number of slots.
  if (count_ < items_.size()) {
    items_[count_] = item;
  } else {
    items_.push_back(item);
  }
  ++count_;
}

// Only lowers the count; the popped item stays in its slot until a later Push overwrites it.
// Evaluate relies on this to hand call arguments over after popping them. An empty stack answers
// error 1 instead of failing.
TEvalArg TPileEvalArg::Pop() {
  if (count_ == 0) return TEvalArg::Error(kEvalErrorSyntax);
  return items_[--count_];
}

// Positions start at 1. The upper bound is the number of slots, not count_, so items already
// popped can still be read.
TEvalArg TPileEvalArg::GetItem(uint32_t i) const {
  if (i < 1 || i > items_.size()) return TEvalArg::Error(kEvalErrorSyntax);
  return items_[i - 1];
}

// Same bounds as GetItem, without the copy. The pointer refers to the slot itself, so don't rely
// on it after another Push.
const TEvalArg* TPileEvalArg::ItemAt(uint32_t i) const {
  if (i < 1 || i > items_.size()) return nullptr;
  return &items_[i - 1];
}

// ---- constants and operators

TEvalArg FindNamedConstant(std::string_view name) {
  for (const TNamedConstant& c : kConstants) {
    if (!SameText(c.Name, name)) continue;
    if (c.Tag == kEaDigital) return TEvalArg::Of(c.Number != 0);
    if (c.Tag == kEaAnalog) return TEvalArg::Of(c.Number);
    if (c.Text != nullptr) return TEvalArg::OfText(c.Text);
    // The length 1 is given explicitly because the character may be code 0: "#NUL" is a text of
    // one character, not an empty one.
    char one = static_cast<char>(static_cast<int>(c.Number));
    return TEvalArg::OfText(std::string_view(&one, 1));
  }
  return TEvalArg::Error(kEvalErrorUnknown);
}

// The operator decides the type: arithmetic converts both sides to double, logic to Boolean and
// "&&" to text, whatever the tags were. An unknown code gives error 1.
TEvalArg ApplyBinaryOperator(uint8_t code, const TEvalArg& left, const TEvalArg& right) {
  switch (code) {
    case kOpPower:
      return TEvalArg::Of(GuardedPower(ValueToDouble(left), ValueToDouble(right)));
    case kOpMultiply:
      return TEvalArg::Of(ValueToDouble(left) * ValueToDouble(right));
    case kOpDivide: {
      double divisor = ValueToDouble(right);
      return TEvalArg::Of(divisor == 0 ? 0.0 : ValueToDouble(left) / divisor);
    }
    case kOpAdd:
      return TEvalArg::Of(ValueToDouble(left) + ValueToDouble(right));
    case kOpSubtract:
      return TEvalArg::Of(ValueToDouble(left) - ValueToDouble(right));
    case kOpOr:
      return TEvalArg::Of(ValueToBoolean(left) || ValueToBoolean(right));
    case kOpXor:
      return TEvalArg::Of(ValueToBoolean(left) != ValueToBoolean(right));
    case kOpAnd:
      return TEvalArg::Of(ValueToBoolean(left) && ValueToBoolean(right));
    case kOpEqual:
      return TEvalArg::Of(CompareValues(left, right) == 0);
    case kOpGreater:
      return TEvalArg::Of(CompareValues(left, right) == 1);
    case kOpGreaterEqual:
      return TEvalArg::Of(CompareValues(left, right) != 2);
    case kOpLess:
      return TEvalArg::Of(CompareValues(left, right) == 2);
    case kOpLessEqual:
      return TEvalArg::Of(CompareValues(left, right) != 1);
    case kOpDifferent:
      return TEvalArg::Of(CompareValues(left, right) != 0);
    case kOpConcat: {
      TEvalArg result;
      result.Tag = kEaText;
      std::string l = ValueToString(left);
      result.SetText(l);
      std::string r = ValueToString(right);
      // The left text has priority for the 255 bytes. With 250 bytes on the left and 10 on the
      // right, room is 5, so 5 bytes of the right text are copied and Length ends at 255.
      size_t room = kEvalTextMax - result.Length;
      size_t n = std::min(room, r.size());
      std::memcpy(result.Text + result.Length, r.data(), n);
      result.Length = static_cast<uint8_t>(result.Length + n);
      return result;
    }
    default:
      return TEvalArg::Error(kEvalErrorSyntax);
  }
}

// ---- TEval

TEval::TEval(std::string_view text, TNod* context, uint8_t categories)
    : context_(context), categories_(categories) {
  // Must come after the members are set: SetText compiles, and the lexer uses categories_ to
  // decide which names are built-in functions.
  SetText(text);
}

// Text beyond kEvalFormulaMax is cut off before compiling, so the list describes only the part
// that is kept.
void TEval::SetText(std::string_view text) {
  text_ = CutText(text, kEvalFormulaMax);
  Compile();
}

// Reads one token at position_ into token_ and moves position_ past it. The parse methods look one
// token ahead, so they call this after taking a token.
void TEval::NextToken() {
  const std::string& s = text_;
  const size_t size = s.size();
  // If only skipped characters remain, this kEaNone token stands, and it is what marks the end of
  // the text.
  token_ = TEvalArg();
  while (position_ < size) {
    const char c = s[position_];
    if (c == '\'' || c == '"') {
      size_t end = s.find(c, position_ + 1);
      // An unclosed text runs to the end of the formula. There is no escape for the quote itself:
      // a text containing one kind of quote has to be enclosed in the other kind.
      size_t stop = end == std::string::npos ? size : end;
      token_ = TEvalArg::OfText(std::string_view(s).substr(position_ + 1, stop - position_ - 1),
                                c == '\'' ? kEaText : kEaQuotedText);
      position_ = end == std::string::npos ? size : end + 1;
      return;
    }
    if (c == '#') {
      size_t start = ++position_;
      while (position_ < size && (IsAsciiLetter(s[position_]) || IsAsciiDigit(s[position_]))) ++position_;
      std::string_view name = std::string_view(s).substr(start, position_ - start);
      // A constant name holds at most 19 characters: a longer one is refused as an unknown constant.
      if (name.size() > kEvalNameMax) {
        token_ = TEvalArg::Error(kEvalErrorUnknown);
      } else {
        token_ = TEvalArg::OfText(name, kEaConstName);
      }
      return;
    }
    if (IsAsciiDigit(c)) {
      size_t start = position_;
      // Spaces and commas belong to the number, so "10 000" is one token and "1,2" is not two
      // arguments; arguments are separated by ";". There is no exponent: "1e5" reads as the number
      // 1 and the name "e5".
      while (position_ < size && (IsAsciiDigit(s[position_]) || s[position_] == '.' || s[position_] == ',' ||
                                  s[position_] == ' '))
        ++position_;
      token_ = TEvalArg::Of(StrToFloat(std::string_view(s).substr(start, position_ - start)));
      return;
    }
    if (c == '.' || c == ':' || c == '_' || IsAsciiLetter(c)) {
      size_t start = position_;
      while (position_ < size && (s[position_] == '.' || s[position_] == ':' || s[position_] == '_' ||
                                  IsAsciiDigit(s[position_]) || IsAsciiLetter(s[position_])))
        ++position_;
      std::string_view name = std::string_view(s).substr(start, position_ - start);
      std::string own;
      // Script routines are tried before built-in functions, so a routine hides a built-in
      // function of the same name. What Find puts in own is stored, not the spelling in the
      // formula.
      if (ScriptRoutineHooks.Find(name, own)) {
        token_ = TEvalArg::OfText(own, kEaRoutineCall);
        // OfText allows up to 255 characters; this second write cuts the routine name to 19.
        token_.SetText(own, kEvalNameMax);
        return;
      }
      // The index is stored in the one-byte Code, so the function table can't grow past 255
      // entries.
      int index = FindBuiltinFunction(name, categories_);
      if (index > 0) {
        token_ = TEvalArg::Mark(kEaFunctionCall, static_cast<uint8_t>(index));
        return;
      }
      // A plain name followed by "(" calls a routine even when none has the name yet: a script compiled while
      // the application file loads may name a routine that is loaded after it. An unknown routine still
      // fails when it is called.
      size_t next = position_;
      while (next < size && s[next] == ' ') ++next;
      if (next < size && s[next] == '(' && name.find_first_of(".:") == std::string_view::npos) {
        token_ = TEvalArg::OfText(name, kEaRoutineCall);
        token_.SetText(name, kEvalNameMax);
        return;
      }
      // Neither a routine nor a function: the name is kept as text and looked up at each
      // evaluation, so it may name something that doesn't exist yet.
      token_ = TEvalArg::OfText(name, kEaName);
      return;
    }
    ++position_;
    switch (c) {
      case '(':
        token_ = TEvalArg::Mark(kEaMarker, kMarkOpen);
        return;
      case ')':
        token_ = TEvalArg::Mark(kEaMarker, kMarkClose);
        return;
      case ',':
        token_ = TEvalArg::Mark(kEaMarker, kMarkComma);
        return;
      case ';':
        token_ = TEvalArg::Mark(kEaMarker, kMarkSemicolon);
        return;
      case '^':
        token_ = TEvalArg::Mark(kEaOperator, kOpPower);
        return;
      case '*':
        token_ = TEvalArg::Mark(kEaOperator, kOpMultiply);
        return;
      case '/':
        token_ = TEvalArg::Mark(kEaOperator, kOpDivide);
        return;
      case '+':
        token_ = TEvalArg::Mark(kEaOperator, kOpAdd);
        return;
      case '-':
        token_ = TEvalArg::Mark(kEaOperator, kOpSubtract);
        return;
      case '=':
        token_ = TEvalArg::Mark(kEaOperator, kOpEqual);
        return;
      case '|':
        token_ = TEvalArg::Mark(kEaOperator, kOpOr);
        // For two-character operators the second character is checked at once, so "||" never reads
        // as two "|" tokens.
        if (position_ < size && s[position_] == '|') {
          token_.Code = kOpXor;
          ++position_;
        }
        return;
      case '&':
        token_ = TEvalArg::Mark(kEaOperator, kOpAnd);
        if (position_ < size && s[position_] == '&') {
          token_.Code = kOpConcat;
          ++position_;
        }
        return;
      case '>':
        token_ = TEvalArg::Mark(kEaOperator, kOpGreater);
        if (position_ < size && s[position_] == '=') {
          token_.Code = kOpGreaterEqual;
          ++position_;
        }
        return;
      case '<':
        token_ = TEvalArg::Mark(kEaOperator, kOpLess);
        if (position_ < size && s[position_] == '=') {
          token_.Code = kOpLessEqual;
          ++position_;
        } else if (position_ < size && s[position_] == '>') {
          token_.Code = kOpDifferent;
          ++position_;
        }
        return;
      default:
        break;  // any other character is skipped
    }
  }
}

// Tests a range of codes, so the comparison operators must stay numbered without a gap from
// kOpEqual to kOpDifferent, with no other operator between them.
bool TEval::TokenIsOperator(uint8_t lo, uint8_t hi) const {
  return token_.Tag == kEaOperator && token_.Code >= lo && token_.Code <= hi;
}

bool TEval::TokenIsOperatorOf(std::initializer_list<uint8_t> codes) const {
  if (token_.Tag != kEaOperator) return false;
  return std::find(codes.begin(), codes.end(), token_.Code) != codes.end();
}

// Lowest of four levels: comparison, then + - | ||, then * / & &&, then ^. Since "|" binds tighter
// than "=", "a = 1 | b = 2" compiles as (a = (1 | b)) = 2 and needs parentheses to mean otherwise.
// depth grows only through parentheses and call arguments, which are what make the parser recurse.
void TEval::ParseComparison(int depth) {
  if (depth > kEvalMaxDepth) {
    // Too deep: the formula fails instead of nesting further.
    Append(TEvalArg::Error(kEvalErrorSyntax));
    compile_failed_ = true;
    // Moving to the end with an empty token makes the callers still open see the end of the text
    // and return without reading on.
    position_ = text_.size();
    token_ = TEvalArg();
    return;
  }
  ParseSum(depth);
  while (TokenIsOperator(kOpEqual, kOpDifferent)) {
    TEvalArg op = token_;
    NextToken();
    // An operator with nothing behind it is dropped: "a +" compiles to a alone.
    if (AtEnd()) return;
    ParseSum(depth);
    // Appended after its right operand, which makes equal levels group from the left: "a - b - c"
    // becomes a b - c -.
    Append(op);
  }
}

void TEval::ParseSum(int depth) {
  ParseProduct(depth);
  while (TokenIsOperatorOf({kOpAdd, kOpSubtract, kOpOr, kOpXor})) {
    TEvalArg op = token_;
    NextToken();
    if (AtEnd()) return;
    ParseProduct(depth);
    Append(op);
  }
}

void TEval::ParseProduct(int depth) {
  ParsePower(depth);
  while (TokenIsOperatorOf({kOpMultiply, kOpDivide, kOpAnd, kOpConcat})) {
    TEvalArg op = token_;
    NextToken();
    if (AtEnd()) return;
    ParsePower(depth);
    Append(op);
  }
}

// Grouped from the left as well: "2 ^ 3 ^ 2" becomes 2 3 ^ 2 ^, which is 8 ^ 2 = 64, not 2 ^ 9.
void TEval::ParsePower(int depth) {
  ParsePrimary(depth);
  while (TokenIsOperator(kOpPower, kOpPower)) {
    TEvalArg op = token_;
    NextToken();
    if (AtEnd()) return;
    ParsePrimary(depth);
    Append(op);
  }
}

void TEval::ParsePrimary(int depth) {
  // A sign is taken here, below the power level, so it binds tighter than "^": "-2 ^ 2" becomes -2
  // 2 ^, the square of -2.
  if (TokenIsOperatorOf({kOpAdd, kOpSubtract})) {
    bool negate = token_.Code == kOpSubtract;
    NextToken();
    if (token_.Tag == kEaAnalog) {
      if (negate) token_.Analog = -token_.Analog;
      Append(token_);
    }
    // A sign before anything but a number drops that token with it.
    NextToken();
    return;
  }
  if (token_.Tag == kEaRoutineCall || token_.Tag == kEaFunctionCall) {
    ParseCall(depth);
    return;
  }
  if (TokenIsMarker(kMarkOpen)) {
    NextToken();
    if (!AtEnd()) {
      ParseComparison(depth + 1);
      NextToken();  // taken as the closing parenthesis, unchecked
    }
    return;
  }
  Append(token_);
  NextToken();
}

// Puts an opening marker in front of the arguments and the call behind them: "F(a;b)" becomes ( a
// ; b F. Read from the end, the call comes first and the marker last, when the arguments are
// already resolved on the stack.
void TEval::ParseCall(int depth) {
  TEvalArg call = token_;
  NextToken();
  // Added even when the call has no parentheses, because it is this marker that makes Evaluate run
  // the call.
  Append(TEvalArg::Mark(kEaMarker, kMarkOpen));
  if (TokenIsMarker(kMarkOpen)) {
    for (;;) {
      NextToken();
      ParseComparison(depth + 1);
      if (!TokenIsMarker(kMarkSemicolon)) break;
      // The separator stays in the list to keep neighbouring arguments apart: without it Evaluate
      // would meet two values in a row and look for an operator below them.
      Append(token_);
    }
    NextToken();  // taken as the closing parenthesis, unchecked
  }
  Append(call);
}

void TEval::Compile() {
  compile_failed_ = false;
  compiled_.Reset();
  work_.Reset();
  position_ = 0;
  if (!text_.empty()) {
    NextToken();
    // Several comparisons in one text all go into the same list. Evaluate reads from the end and
    // stops at the first complete value, so the last one gives the result.
    while (!AtEnd()) {
      ParseComparison(0);
      if (!AtEnd()) NextToken();  // the token left over after a comparison is dropped
    }
  }
  // Catches a text without any token, such as one made only of spaces.
  if (!text_.empty() && compiled_.Stored() == 0) compile_failed_ = true;
  compiled_.Shrink();
  // Must follow the parse: the numeric steps refer to compiled items by position, so they are
  // valid only for this list.
  CompileNumeric();
}

// The numeric form of a well-formed postfix list of three items or more (a lone item is read as it is):
// numbers, Booleans, numeric constants, names and every operator but the concatenation. Anything else
// leaves it empty.
void TEval::CompileNumeric() {
  numeric_.clear();
  numeric_stack_.clear();
  const uint32_t size = compiled_.Stored();
  if (size < 3) return;
  uint32_t depth = 0, deepest = 0;
  for (uint32_t i = 1; i <= size; ++i) {
    const TEvalArg& item = *compiled_.ItemAt(i);
    TNumStep step;
    step.Item = i;
    TEvalArg constant;
    const TEvalArg* value = &item;
    if (item.Tag == kEaConstName) {
      // Numeric constants are looked up once here and become plain pushes. A text or unknown
      // constant matches no branch below and leaves the formula to the general run.
      constant = FindNamedConstant(item.TextView());
      value = &constant;
    }
    if (value->Tag == kEaAnalog || value->Tag == kEaDigital) {
      step.Kind = kNumPush;
      step.Value.Digital = value->Tag == kEaDigital;
      step.Value.Number = step.Value.Digital ? (value->Digital ? 1.0 : 0.0) : value->Analog;
    } else if (item.Tag == kEaName && item.Length > 0) {
      step.Kind = item.Text[0] == '.' || item.Text[0] == ':' ? kNumPath : kNumArg;
    } else if (item.Tag == kEaOperator && item.Code < kOpConcat && depth >= 2) {
      step.Kind = kNumApply;
      step.Code = item.Code;
      depth -= 2;  // the push below counts the result
    } else {
      numeric_.clear();
      return;
    }
    numeric_.push_back(step);
    // Tracks the highest stack level: "1 + 2 * 3" becomes 1 2 3 * +, so the level goes 1, 2, 3, 2,
    // 1 and deepest is 3.
    deepest = std::max(deepest, ++depth);
  }
  // More than one value left means several comparisons in the text; the general run picks the
  // last.
  if (depth != 1) {
    numeric_.clear();
    return;
  }
  numeric_.shrink_to_fit();
  // EvaluateNumeric writes through a bare pointer without checking bounds, so this size must cover
  // the deepest level counted above.
  numeric_stack_.resize(deepest);
}

// Reads the number or Boolean at a step's path, looking the node up again only when none is held,
// NodPathChanges has moved or the context differs. False sends the whole formula to the general
// run.
bool TEval::ReadPathValue(TNumStep& step, TEvalNumber& out) {
  if (context_ == nullptr) return false;
  TNod* node = step.Node;
  if (node == nullptr || step.Changes != NodPathChanges || step.Context != context_) {
    node = FindByPath(context_, compiled_.ItemAt(step.Item)->TextView());
    if (node == nullptr) return false;
    // Held only when every name a path to it matched is kept by its node.
    const bool keep = NamesKeptUpTo(node, nullptr);
    step.Node = keep ? node : nullptr;
    step.Context = context_;
    step.Changes = NodPathChanges;
  }
  TZODValue value;
  if (!node->GetValueIfStored(value)) return false;
  switch (value.Kind) {
    case kKindBoolean:
      out = {ValueAsBool(value) ? 1.0 : 0.0, true};
      return true;
    case kKindSmall:
    case kKindShort:
    case kKindLong:
    case kKindSingle:
    case kKindDouble:
      out = {SanitizeFloat(ValueAsDouble(value)), false};
      return true;
    default:
      return false;  // a text, or no value: the general evaluation says what it is
  }
}

// The numeric form's run; false when it meets what only the general evaluation reads (a text value, an
// unknown name, a missing node).
bool TEval::EvaluateNumeric(TMathArg* args, TEvalArg& result) {
  TEvalNumber* stack = numeric_stack_.data();
  uint32_t depth = 0;
  for (TNumStep& step : numeric_) {
    switch (step.Kind) {
      case kNumPush:
        stack[depth++] = step.Value;
        break;
      case kNumArg: {
        // Arguments are looked up by name at each run, since the caller may pass a different list
        // every time. Only digital (1) and analog (2) kinds fit the numeric stack.
        TMathArg* arg =
            args != nullptr ? FindMathArg(args, compiled_.ItemAt(step.Item)->TextView()) : nullptr;
        if (arg == nullptr) return false;
        const int kind = arg->GetKind();
        if (kind == 1) {
          stack[depth++] = {arg->GetBoolean() ? 1.0 : 0.0, true};
        } else if (kind == 2) {
          stack[depth++] = {SanitizeFloat(arg->GetDouble()), false};
        } else {
          return false;
        }
        break;
      }
      case kNumPath:
        if (!ReadPathValue(step, stack[depth++])) return false;
        break;
      default:
        // The right operand is on top; the result takes the left operand's slot.
        --depth;
        stack[depth - 1] = ApplyNumeric(step.Code, stack[depth - 1], stack[depth]);
        break;
    }
  }
  // result is written only here, so a run that gives up earlier leaves nothing behind for the
  // general one.
  result = stack[0].Digital ? TEvalArg::Of(stack[0].Number != 0) : TEvalArg::Of(stack[0].Number);
  return true;
}

TEvalArg TEval::ResolveItem(TPileEvalArg& stack, TMathArg* args) {
  return Resolve(stack.Pop(), args);
}

// Gives the current value of a constant or name; other items pass through unchanged, so resolving
// twice does no harm. A name is a path only if it starts with "." or ":"; "a.b" is searched among
// the arguments.
TEvalArg TEval::Resolve(const TEvalArg& item, TMathArg* args) {
  if (item.Tag == kEaConstName) return FindNamedConstant(item.TextView());
  if (item.Tag == kEaName && item.Length > 0) {
    if (item.Text[0] == '.' || item.Text[0] == ':') return ResolvePathValue(item.TextView(), context_);
    TMathArg* arg = args != nullptr ? FindMathArg(args, item.TextView()) : nullptr;
    return arg != nullptr ? ValueFromMathArg(*arg) : TEvalArg::Error(kEvalErrorUnknown);
  }
  return item;
}

TEvalArg TEval::Evaluate(TMathArg* args, TScriptCaller* caller) {
  TEvalArg result;
  if (!numeric_.empty() && EvaluateNumeric(args, result)) {
    LastEvalFailed = false;
    return result;
  }
  const uint32_t size = compiled_.Stored();
  if (size > 0) {
    // The program is read from the end of the compiled list down; a value that a call or an operator
    // makes is the next item read (it waits in `made`), so the list itself is never copied.
    uint32_t left = size;
    TEvalArg made;
    bool have_made = false;
    auto next = [&]() -> TEvalArg {
      // A value just computed is read before the rest of the list, as if it stood where its call
      // or operator was.
      if (have_made) {
        have_made = false;
        return Resolve(made, args);
      }
      // Reading past the start means an operand is missing.
      if (left == 0) return TEvalArg::Error(kEvalErrorSyntax);
      return Resolve(*compiled_.ItemAt(left--), args);
    };
    auto put_back = [&](const TEvalArg& value) {
      made = value;
      have_made = true;
    };
    if (size == 1) {
      result = next();
      // A lone operator, marker or call item is a malformed list.
      if (result.Tag != kEaNone && result.Tag != kEaError && !result.IsValue())
        result = TEvalArg::Error(kEvalErrorSyntax);
    } else {
      work_.Empty();
      // Every step consumes a program item or turns a call or an operator into one value: the list bounds
      // the steps; the budget stops anything beyond.
      uint32_t budget = 4 * size + 16;
      for (;;) {
        if (budget-- == 0) {
          result = TEvalArg::Error(kEvalErrorSyntax);
          break;
        }
        TEvalArg x = next();
        if (x.Tag == kEaNone || x.Tag == kEaError) {
          result = x;
          break;
        }
        if (x.Tag == kEaMarker && x.Code == kMarkOpen) {
          // Position of the first argument, as arguments were pushed last to first. For "1 +
          // F(a;b)" the stack holds + F b ; a, so n is 5.
          uint32_t n = work_.Count();
          TEvalArg call;
          bool found = false;
          while (work_.Count() > 0) {
            call = ResolveItem(work_, args);
            if (call.Tag == kEaRoutineCall || call.Tag == kEaFunctionCall) {
              found = true;
              break;
            }
          }
          if (!found) {
            result = TEvalArg::Error(kEvalErrorSyntax);
            continue;
          }
          // Position just above the call, where the last argument is. In the example only + is
          // left after popping, so first is 3 and the slots 3 to 5 hold b ; a. They are popped but
          // still readable. Without arguments first is greater than n.
          uint32_t first = work_.Count() + 2;
          TEvalArg value = call.Tag == kEaFunctionCall
                               ? CallBuiltinFunction(call.Code, work_, n, caller, context_, first)
                               : (ScriptRoutineHooks.Call ? ScriptRoutineHooks.Call(call.TextView(), work_, n,
                                                                                    caller, context_, first)
                                                          : TEvalArg::Error(kEvalErrorSyntax));
          put_back(value);
          continue;
        }
        // Operators, calls and separators wait on the stack until the values to their left have
        // been read.
        if (!x.IsValue()) {
          work_.Push(x);
          continue;
        }
        // A value with nothing waiting for it is the result; whatever stands before it in the list
        // is not read.
        if (work_.Count() == 0) {
          result = x;
          break;
        }
        // The stack holds resolved items only: the operand and the operator below it are read where they
        // are (dropping them leaves their slots as they are until the next push).
        const TEvalArg* y = work_.Top();
        // The item on top is not a value, so x is a right operand or an argument and has to wait.
        if (!y->IsValue()) {
          work_.Push(x);
          continue;
        }
        work_.Drop();
        const TEvalArg* z = work_.Top();
        if (z == nullptr || z->Tag != kEaOperator) {
          result = TEvalArg::Error(kEvalErrorSyntax);
          break;
        }
        work_.Drop();
        // Reading from the end meets the right operand first, so x is the left one: "7 - 2" is the
        // list 7 2 -, with y = 2 waiting when x = 7 arrives, giving 5.
        put_back(ApplyBinaryOperator(z->Code, x, *y));
      }
    }
  }
  // Set after any nested evaluation made by a called routine, so the flag describes this formula.
  LastEvalFailed = result.Tag == kEaError;
  return result;
}
