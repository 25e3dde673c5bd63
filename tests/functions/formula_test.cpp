// The formula language: values and their conversions, the evaluator's edge list, the built-in functions and
// the math functions, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "functions/formula/eval_arg.h"
#include "functions/formula/evaluator.h"
#include "functions/formula/function_table.h"
#include "functions/formula/math.h"
#include "kernel/buffer.h"
#include "kernel/hook.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/clock.h"

namespace {

// What a formula gives: the tag ('n' none, 'e' error, 'd' digital, 'a' analog, 't' text) and its text.
std::string Show(const TEvalArg& a) {
  // The prefix keeps kinds apart that would otherwise print alike: the number 3 shows as "a:3",
  // the text '3' as "t:3". A failed evaluation shows only its code, as in "e1" or "e3".
  switch (a.Tag) {
    case kEaNone:
      return "n";
    case kEaError:
      return "e" + std::to_string(a.Code);
    case kEaDigital:
      return a.Digital ? "d:1" : "d:0";
    case kEaAnalog: {
      char text[64];
      // Fifteen significant digits hide the last-bit noise of a double, so 2^0.5*2^0.5 shows as 2,
      // yet they still print the saturation value 99999999999999 in full, without an exponent.
      std::snprintf(text, sizeof text, "a:%.15g", a.Analog);
      return text;
    }
    // Any tag without a case above is shown as a text as well, so a new kind of value needs its
    // own case here.
    default:
      return "t:" + std::string(a.TextView());
  }
}

// Gives each test a fresh small tree: a root ":" holding the number Twelve, an empty Folder and
// the text Name. Formulas are evaluated with the root as context, so ":Twelve" finds the first of
// them.
class Formula : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTestUptime(100);
    top_ = TNod::Create(ClassTNodFolder, ":", nullptr);
    TNod* twelve = TNod::Create(ClassTNodVarDouble, "Twelve", top_);
    SetAsDouble(*twelve, 12);
    TNod::Create(ClassTNodFolder, "Folder", top_);
    TNod* name = TNod::Create(ClassTNodVarString, "Name", top_);
    SetAsText(*name, "Pump");
    // The start stage runs once the three children are in place. Tests that add a node later run
    // the stage on that node themselves.
    top_->RunStage(kNodStageStart);
  }
  void TearDown() override { top_->Destroy(); }
  // Compiles the text anew on every call, so the cases of a table share no compiled state. Tests
  // that need one formula held over several evaluations build their own TEval.
  std::string Eval(const std::string& text, TMathArg* args = nullptr) {
    // Both categories are admitted because a function is only found through a category it belongs
    // to: Min is not found with 1 alone, nor BLOBWrite with 2 alone.
    TEval eval(text, top_, CategorySet({1, 2}));
    TEvalArg result = eval.Evaluate(args);
    // The LastEvalFailed flag must agree with the tag of the result, for successes as well as
    // failures. It tells of the latest evaluation, so it is compared before anything else is
    // evaluated.
    EXPECT_EQ(LastEvalFailed, result.Tag == kEaError) << text;
    return Show(result);
  }
  TNod* top_ = nullptr;
};

// Operators of one rank group from the left, the power too: 2^3^2 is (2^3)^2 = 64, not 2^9 = 512.
// The comma is a decimal mark and only the semicolon separates arguments, so Min(3,1) has the
// single argument 3.1. Blanks inside a number are dropped, which makes "1 2" twelve. The doubled
// signs are operators of their own: && joins texts and || is an exclusive or, so 1||1 is false.
TEST_F(Formula, EvaluatorEdgeList) {
  // Unfinished input is mostly tolerated: a missing right operand or an unbalanced parenthesis
  // still gives the value read so far, while a lone "*" fails with e1. A name or path that yields
  // no value gives e3, and that includes :Folder, which exists but holds none. Division by zero is
  // no error and gives 0.
  struct {
    const char* Text;
    const char* Result;
  } const cases[] = {
      {"", "n"},
      {"2+3*4", "a:14"},
      {"(2+3)*4", "a:20"},
      {"2^3^2", "a:64"},
      {"1 000,5+1", "a:1001.5"},
      {"-x", "n"},
      {"2*-x", "e1"},
      {"2^-1", "a:0.5"},
      {"'ab'&&3", "t:ab3"},
      {"1=1.0", "d:1"},
      {"'1'='1.0'", "d:0"},
      {"#True=1", "d:1"},
      {"5/0", "a:0"},
      {"Min(3;1;2)", "a:1"},
      {"Min(3,1)", "a:3.1"},
      {"#Nothing", "e3"},
      {":Twelve", "a:12"},
      {":Twelve*2+1", "a:25"},
      {":Nowhere", "e3"},
      {":Folder", "e3"},
      {"variable", "e3"},
      {".5", "e3"},
      {"1 +", "a:1"},
      {"(1+2", "a:3"},
      {"1+2)", "a:3"},
      {"1 2", "a:12"},
      {"$1%+?2", "a:3"},
      {"7-2-1", "a:4"},
      {"8/2/2", "a:2"},
      {"1<2 & 2<3", "d:1"},
      {"1|0", "d:1"},
      {"1||1", "d:0"},
      {"2>=2", "d:1"},
      {"2<>2", "d:0"},
      {"3<=2", "d:0"},
      {"'b'>'a'", "d:1"},
      {"'a'='A'", "d:0"},
      {"\"x\"&&'y'", "t:xy"},
      {"#pi>3", "d:1"},
      {"#TAB", "t:\t"},
      {"#MaskDate", "t:!00/00/0000;0;_"},
      {"#String", "a:7"},
      {"#Futur", "a:1893455999"},
      {"#ABCDEFGHIJKLMNOPQRSTUVWXYZ", "e3"},
      {":Name&&'!'", "t:Pump!"},
      {"Clock>=0", "d:1"},
      {"StrLength('abc')+1", "a:4"},
      {"Sin()", "e1"},
      {"Max(1;Min(5;7);3)", "a:5"},
      {"*", "e1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.Text), c.Result) << c.Text;
}

TEST_F(Formula, BadInputStaysBounded) {
  // Deep nesting fails instead of recursing; texts and concatenations stop at 255 characters.
  EXPECT_EQ(Eval(std::string(200, '(') + "1" + std::string(200, ')')), "e1");
  // Twenty levels still evaluate while two hundred fail, so the limit on nesting must stay between
  // the two.
  EXPECT_EQ(Eval(std::string(20, '(') + "1" + std::string(20, ')')), "a:1");
  std::string long_text = "'" + std::string(300, 'x') + "'";
  TEval eval(long_text, top_, CategorySet({2}));
  // With its quotes the text has 302 characters. The 255 that are kept are the opening quote and
  // 254 times x; the closing quote is cut off.
  EXPECT_EQ(eval.Text().size(), 255u);
  // A text without its closing quote runs to the end of the formula, hence 254 characters: the 255
  // kept less the opening quote.
  EXPECT_EQ(eval.Evaluate().Length, 254);
  SetAsText(*top_->FindChildByName("Name"), std::string(200, 'p'));
  TEval concat(":Name&&:Name", top_, CategorySet({2}));
  // The two names give 200 + 200 = 400 characters, of which the joined text keeps 255.
  EXPECT_EQ(concat.Evaluate().Length, 255);
  // A long run of operators and calls still ends.
  std::string chain;
  // Sixty times four characters make 240, below the limit of 255, so the whole chain reaches the
  // evaluator and the failure comes from the nesting, not from a cut text.
  for (int i = 0; i < 60; ++i) chain += "Min(";
  EXPECT_EQ(Eval(chain), "e1");
  // The value itself is left open here; what counts is that the evaluation comes back with some
  // result.
  EXPECT_FALSE(Eval("1+++++++2-----3***/4").empty());
  EXPECT_EQ(Eval("10^400"), "a:99999999999999");  // beyond the double range: saturated, never NaN
}

// A formula compiled once and evaluated as the tree changes reads what its paths find at each evaluation:
// a new value, a node renamed away or back, deleted and made again, moved under another parent, a value
// turned to a text; Booleans and numbers mix as in the general evaluation.
TEST_F(Formula, HeldFormulaFollowsTheTree) {
  // The formula is compiled while Flag does not exist yet. That must not settle the outcome, since
  // the same object has to find the flag once it is made.
  TEval eval(":Twelve*2+:Folder.Flag", top_, CategorySet({2}));
  // Captures the evaluator by reference, so each call evaluates the one held formula again, in
  // whatever context it has by then.
  auto show = [&] { return Show(eval.Evaluate()); };
  EXPECT_EQ(show(), "e3");  // no flag yet
  TNod* folder = top_->FindChildByName("Folder");
  TNod* flag = TNod::Create(ClassTNodVarBoolean, "Flag", folder);
  flag->RunStage(kNodStageStart);
  SetAsBoolean(*flag, true);
  // 12 * 2 + 1, the flag counting as 1 in the sum.
  EXPECT_EQ(show(), "a:25");
  TNod* twelve = top_->FindChildByName("Twelve");
  SetAsDouble(*twelve, 1.5);
  EXPECT_EQ(show(), "a:4");
  twelve->SetName("Other");
  EXPECT_EQ(show(), "e3");
  twelve->SetName("Twelve");
  EXPECT_EQ(show(), "a:4");
  twelve->Destroy();
  // The node is gone, and the held formula must notice it instead of reading through what it found
  // before. The pointer twelve is not used from here on.
  EXPECT_EQ(show(), "e3");
  TNod* again = TNod::Create(ClassTNodVarDouble, "Twelve", top_);
  again->RunStage(kNodStageStart);
  SetAsDouble(*again, 5);
  // A new node under the old name is picked up by its path: 5 * 2 + 1.
  EXPECT_EQ(show(), "a:11");
  // Asserted rather than expected, as the checks below only make sense once the node stands under
  // Folder.
  ASSERT_TRUE(MoveByPath(top_, ":Twelve", ":Folder", false));
  EXPECT_EQ(show(), "e3");
  TEval moved(":Folder.Twelve*2+:Folder.Flag", top_, CategorySet({2}));
  // The moved node kept its value 5, so its new path gives 11 again.
  EXPECT_EQ(Show(moved.Evaluate()), "a:11");
  TNod* text = top_->FindChildByName("Name");
  TEval texts(":Name+1", top_, CategorySet({2}));
  EXPECT_EQ(Show(texts.Evaluate()), "a:1");  // a text that reads no number
  SetAsText(*text, "41");
  EXPECT_EQ(Show(texts.Evaluate()), "a:42");
  // The same formula in another context finds that context's nodes.
  eval.SetContext(folder);
  EXPECT_EQ(show(), "e3");
}

// In arithmetic a Boolean counts as 0 or 1. Compared with a number it is the number that turns
// Boolean, so on=2 and 0.5=#True are both true. The guards act on the partial result and the
// evaluation goes on: speed/0+1 is 0 + 1, and 10^400-1 is the saturated 99999999999999 less 1.
TEST_F(Formula, NumbersAndBooleansMixAsInTheGeneralEvaluation) {
  // Declared before its variables so that it outlives them: a variable links itself into the list
  // when made and unlinks when destroyed.
  TMathArgList list;
  TMathArgAnalog x(&list, "3", "Speed", TMathArg::kRoleLocal);
  TMathArgDigital on(&list, "1", "On", TMathArg::kRoleLocal);
  struct {
    const char* Text;
    const char* Result;
  } const cases[] = {
      {"#True+1", "a:2"},      {"1<2=#True", "d:1"},
      {"(1>0)*3", "a:3"},      {"speed>2 & speed<4", "d:1"},
      {"on=2", "d:1"},         {"on+speed", "a:4"},
      {"speed/0+1", "a:1"},    {"2^0.5*2^0.5", "a:2"},
      {"on|0", "d:1"},         {"on||on", "d:0"},
      {"0.5=#True", "d:1"},    {"speed<>3.0", "d:0"},
      {"speed*#Pi>9", "d:1"},  {"10^400-1", "a:99999999999998"},
      {"speed+nothing", "e3"}, {"speed+'1'", "a:4"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.Text, list.First()), c.Result) << c.Text;
}

TEST_F(Formula, ScriptArgumentsAndRoutines) {
  TMathArgList list;
  TMathArgAnalog x(&list, "3", "Speed", TMathArg::kRoleLocal);
  TMathArgString s(&list, "abc", "Label", TMathArg::kRoleArgument);
  TMathArgBLOB b(&list, "", "Raw", TMathArg::kRoleLocal);
  EXPECT_EQ(Eval("speed*2", list.First()), "a:6");
  EXPECT_EQ(Eval("LABEL&&'d'", list.First()), "t:abcd");
  // The name is found but has no value to give, hence e1; the unknown name below gives e3.
  EXPECT_EQ(Eval("raw", list.First()), "e1");  // a BLOB is no value
  EXPECT_EQ(Eval("other", list.First()), "e3");
  // A name that is a routine and a built-in function calls the routine.
  TScopedHook find(ScriptRoutineHooks.Find, [](std::string_view name, std::string& own) {
    // The comparison is exact, so only the lower-case spelling counts as a routine here. "Min" is
    // left to the built-in function, which lets the test tell the two ways apart.
    if (name != "min") return false;
    // The routine's own spelling is what the call hook then receives, as the result "MIN" shows.
    own = "MIN";
    return true;
  });
  // Answers with the name it was called by, so the result tells which routine was reached.
  TScopedHook call(ScriptRoutineHooks.Call, [](std::string_view name, TPileEvalArg&, uint32_t, TScriptCaller*,
                                               TNod*, uint32_t) { return TEvalArg::OfText(name); });
  EXPECT_EQ(Eval("min(1;2)"), "t:MIN");
  EXPECT_EQ(Eval("Min(1;2)"), "a:1");
  // A call of a name that no routine bears yet is a routine call, resolved when it runs.
  EXPECT_EQ(Eval("Later (1)"), "t:Later");
}

TEST(EvalArg, ConversionsAndComparisons) {
  // Beside a Boolean the text is read as a Boolean: "0" is false, and true ranks above it.
  EXPECT_EQ(CompareValues(TEvalArg::Of(true), TEvalArg::OfText("0")), 1);
  // Beside a number the text is read as a number. Two texts are compared as they stand, which is
  // why '1'='1.0' is false in a formula.
  EXPECT_EQ(CompareValues(TEvalArg::Of(1.0), TEvalArg::OfText("1.0")), 0);
  EXPECT_NE(CompareValues(TEvalArg::OfText("a"), TEvalArg::OfText("A")), 0);
  // Out-of-range numbers stop at the nearest limit instead of wrapping round; 300 cut to eight
  // bits would be 44.
  EXPECT_EQ(ValueToSmall(TEvalArg::Of(300.0)), 127);
  EXPECT_EQ(ValueToSmall(TEvalArg::Of(-300.0)), -128);
  EXPECT_EQ(ValueToShort(TEvalArg::Of(1e9)), 32767);
  EXPECT_EQ(ValueToString(TEvalArg::Of(true)), "True");
  EXPECT_EQ(ValueToString(TEvalArg::Of(2.5)), "2,5");
  EXPECT_EQ(ValueToDouble(TEvalArg::OfText("2,5")), 2.5);
  EXPECT_EQ(FirstCharOf(TEvalArg::OfText("")), '\0');
  EXPECT_EQ(ValueToBoolean(TEvalArg::Error(1)), false);
  // NaN is replaced by 0 as the value is made, so later steps need not expect it.
  EXPECT_EQ(TEvalArg::Of(std::nan("")).Analog, 0.0);
  // Without a context node a path is reported as unknown.
  EXPECT_EQ(ResolvePathValue(":x", nullptr).Code, kEvalErrorUnknown);
}

TEST(EvalArg, ScriptArgumentsConvertAndBlobsAppend) {
  TMathArgList list;
  // These two are allocated on the heap because the test deletes them one at a time to watch the
  // list; the third ends with the scope, before the list does.
  auto* d = new TMathArgDigital(&list, "True", "D", 0);
  auto* b = new TMathArgBLOB(&list, "ab", "B", 0);
  TMathArgString s(&list, "", "S", 0);
  EXPECT_EQ(FindMathArg(list.First(), "b"), b);
  EXPECT_TRUE(d->GetBoolean());
  // Not every number other than zero sets a digital variable: -1 leaves it false.
  d->SetDouble(-1);
  EXPECT_FALSE(d->GetBoolean());
  EXPECT_EQ(s.GetBLOB(), nullptr);  // an empty text gives no buffer
  TBuffer more;
  more.Append("cd", 2);
  b->SetBLOB(&more);
  // Setting a BLOB variable appends to its content: "ab" becomes "abcd", then "abcdcd".
  b->SetBLOB(&more);
  EXPECT_EQ(b->GetString(), "abcdcd");
  s.SetBLOB(b->Buffer());
  EXPECT_EQ(s.GetString(), "abcdcd");
  delete d;
  EXPECT_EQ(list.First(), b);  // the list keeps creation order, unlinked on destruction
  delete b;
  EXPECT_EQ(list.First(), &s);
  TBuffer rx;
  // A link needs both buffers. With one missing it is inactive and does not expose the other
  // either.
  EXPECT_FALSE(MakeScriptCommLink('\n', &rx, nullptr).Active);
  EXPECT_EQ(MakeScriptCommLink('\n', &rx, nullptr).Receive, nullptr);
  EXPECT_TRUE(MakeScriptCommLink('\n', &rx, &more).Active);
}

TEST(FunctionTable, OrderLookupAndCategories) {
  // Indexes start at 1, so the count is itself the index of the last entry. That leaves 0 free to
  // mean "not found" in the lookups below.
  EXPECT_EQ(BuiltinFunction(kBuiltinFunctionCount)->Name, std::string("Select"));
  EXPECT_EQ(BuiltinFunction(0), nullptr);
  struct {
    const char* Name;
    // These positions pin the order of the table: an entry inserted or removed shifts every anchor
    // behind it.
    int Index;
  } const anchors[] = {{"OnInit", 1},
                       {"OnClick", 6},
                       {"Boolean", 7},
                       {"Not", 14},
                       {"Min", 24},
                       {"StrLower", 32},
                       {"StrToSQLStr", 52},
                       {"BLOB", 53},
                       {"BLOBWrite", 60},
                       {"TABLE", 74},
                       {"WEBFileCreate", 83},
                       {"RadFromDeg", 89},
                       {"Log", 107},
                       {"Year", 110},
                       {"ClockSet", 125},
                       {"Self", 134},
                       {"SETScanInit", 157},
                       {"RessStatus", 164},
                       {"EventNew", 167},
                       {"ZODRename", 185},
                       {"FileExist", 198},
                       {"FlashReady", 212},
                       {"TraceFnctExportBlob", 222},
                       {"SessStop", 223},
                       {"Connected", 230},
                       {"TxLine", 243},
                       {"Index", 244}};
  for (const auto& a : anchors) EXPECT_EQ(BuiltinFunction(a.Index)->Name, std::string(a.Name)) << a.Index;
  // The lookup ignores letter case but not the category: the same name gives 0 when only category
  // 1 is admitted.
  EXPECT_EQ(FindBuiltinFunction("min", CategorySet({2})), kFnMin);
  EXPECT_EQ(FindBuiltinFunction("min", CategorySet({1})), 0);
  EXPECT_EQ(FindBuiltinFunction("BLOBWrite", CategorySet({1, 2})), kFnBLOBWrite);
  EXPECT_EQ(FindBuiltinFunction("Min", CategorySet({1, 2})), kFnMin);
  EXPECT_EQ(FindBuiltinFunction("BLOBWrite", CategorySet({2})), 0);
  EXPECT_EQ(std::string(BuiltinFunction(kFnMin)->Signature), "Value1;Value2~~ValueX");
}

// Round takes halves to the even neighbour (2.5 to 2, 3.5 to 4), RoundHalfUp takes them away from
// zero (-2.5 to -3). The bit functions work on 32 bits with a signed result: 1 shifted left by 31
// is -2147483648, by 32 it is 0. A right shift fills with zeros, so -1 shifted by 28 leaves 15.
TEST_F(Formula, BuiltinFunctions) {
  // Text positions count from 1; StrPos heeds letter case, StrFind does not. Select counts its
  // choices from 0 and falls back to the first when the number is too large: Select(5; 10; 20)
  // gives 10. Times are seconds from 01/01/2000 and dates are read day first, so 02/01/2000 is
  // 86400. A missing argument has no common rule: StrLength() gives 0, Hypot(3) fails.
  struct {
    const char* Text;
    const char* Result;
  } const cases[] = {
      {"Round(2.5)", "a:2"},
      {"Round(3.5)", "a:4"},
      {"Round(-2.5)", "a:-2"},
      {"RoundHalfUp(2.5)", "a:3"},
      {"RoundHalfUp(-2.5)", "a:-3"},
      {"RoundHalfUp(2.25;1)", "a:2.3"},
      {"BitShiftL(1; 31)", "a:-2147483648"},
      {"BitShiftL(1; 32)", "a:0"},
      {"BitShiftR(-1; 28)", "a:15"},
      {"BitTest(5; 2)", "d:1"},
      {"BitTest(5; 40)", "d:0"},
      {"BitSet(0; 40)", "a:0"},
      {"BitSet(0; 3)", "a:8"},
      {"BitCpl(7; 0)", "a:6"},
      {"BAnd(12; 10; 8)", "a:8"},
      {"BOr(1; 2)", "a:3"},
      {"BXOr(3)", "a:3"},
      {"Not(0)", "d:1"},
      {"Odd(3)", "d:1"},
      {"Exp(3)", "a:9"},
      {"Exp(2;10)", "a:1024"},
      {"SquareRoot(-4)", "a:0"},
      {"Absolute(-4)", "a:4"},
      {"Small(300)", "a:127"},
      {"Long('12')", "a:12"},
      {"String(#True)", "t:True"},
      {"Boolean()", "e1"},
      {"StrHexaFromValue(1; 5)", "t:0000803F"},
      {"StrHexaToValue('FF'; 2)", "a:-1"},
      {"StrHexaFromValue(-1; 3)", "t:FFFF"},
      {"StrHexaToValue('41'; 7)", "t:A"},
      {"StrHexaToValue('41')", "e1"},
      {"StrDeleteChar('  a b  ')", "t:a b"},
      {"StrDeleteChar('  a b c  '; #False; #True)", "t:  abc  "},
      {"StrDeleteChar('xxaxx'; #True; #False; #True; 'x')", "t:a"},
      {"StrDeleteChar('xxx'; #True; #False; #False; 'x')", "t:"},
      {"StrField('a;b;c'; 0; ';')", "t:"},
      {"StrField('a;b;c'; 2; ';')", "t:b"},
      {"StrFieldCount('a;b;c'; ';')", "a:3"},
      {"StrRec('a';'b';'c')", "t:a\tb\tc"},
      {"StrFind('UM'; 'Pump')", "d:1"},
      {"StrPos('m'; 'Pump')", "a:3"},
      {"StrPos('M'; 'Pump')", "a:0"},
      {"StrCopy('Pump'; 2; 2)", "t:um"},
      {"StrCopy('Pump'; 3)", "t:mp"},
      {"StrCopy('Pump')", "t:"},
      {"StrUpper('ab')", "t:AB"},
      {"StrLength()", "a:0"},
      {"StrDecimal(2.5; 2)", "t:2,50"},
      {"StrDigit(7; 3)", "t:007"},
      {"StrLabel('a b!')", "t:a_b"},
      {"StrPatchChar('a-b'; '-'; '+')", "t:a+b"},
      {"StrPatchChar('a-b'; '-')", "t:"},
      {"Char(65)", "t:A"},
      {"CharNum('A')", "a:65"},
      {"CharNum()", "a:0"},
      {"StrToSQLStr(\" it's \")", "t:'it''s'"},
      {"Index(2; 1; 2; 3)", "a:2"},
      {"Index(9; 1; 2)", "a:0"},
      {"Select(1; 10; 20; 30)", "a:20"},
      {"Select(5; 10; 20)", "a:10"},
      {"Select(1)", "e1"},
      {"Year(0)", "a:0"},
      {"Month(0)", "a:1"},
      {"Date(0)", "t:01/01/2000"},
      {"DayOfWeek(0)", "a:6"},
      {"MonthDayCount(0)", "a:31"},
      {"ZelTimeOfDate('02/01/2000')", "a:86400"},
      {"Hypot(3; -4)", "a:5"},
      {"Hypot(3)", "e1"},
      {"Log(8; 2)", "a:3"},
      {"Log(0)", "a:0"},
      {"Log10(1000)", "a:3"},
      {"ArcSin(1.5)", "a:0"},
      {"HArcTan(1)", "a:99999999999999"},
      {"OnInit", "d:0"},
      {"OnClick", "e3"},  // a page event: not a formula function
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.Text), c.Result) << c.Text;
  // Without a context node every function fails.
  TEval free_eval("Min(1;2)", nullptr, CategorySet({2}));
  // The same call gives 1 in a tree, so the failure here comes from the missing node alone.
  EXPECT_EQ(free_eval.Evaluate().Tag, kEaError);
}

// Arguments outside a function's domain give 0, and the poles of the inverse hyperbolic tangent
// give plus or minus 99999999999999. A negative base needs a whole exponent: -2 to the 3 is -8,
// but -8 to the 1/3 gives 0, not -2. GuardedLogN takes the base first, whereas Log in a formula
// takes it second: Log(8; 2).
TEST(MathFunctions, GuardsGiveTheirFixedValues) {
  struct {
    const char* Name;
    double Got, Want;
  } const cases[] = {
      {"pow(0,0)", GuardedPower(0, 0), 1},
      {"pow(0,3)", GuardedPower(0, 3), 0},
      {"pow(-2,3)", GuardedPower(-2, 3), -8},
      {"pow(-8,1/3)", GuardedPower(-8, 1.0 / 3), 0},
      {"pow(2,-2)", GuardedPower(2, -2), 0.25},
      {"pow(2,0.5)", GuardedPower(2, 0.5), 1.4142135623730951},
      {"arcsin(1.5)", GuardedArcSin(1.5), 0},
      {"arccos(-1)", GuardedArcCos(-1), M_PI},
      {"arctanh(1)", GuardedArcTanh(1), 99999999999999},
      {"arctanh(-1)", GuardedArcTanh(-1), -99999999999999},
      {"arccosh(1)", GuardedArcCosh(1), 0},
      {"arcsinh(-1)", GuardedArcSinh(-1), -0.881373587019543},
      {"logn(2,8)", GuardedLogN(2, 8), 3},
      {"logn(1,8)", GuardedLogN(1, 8), 0},
      {"logn(10,-5)", GuardedLogN(10, -5), 0},
      {"cotan(0)", GuardedCoTan(0), 0},
      {"hypot(3,-4)", MathHypot(3, -4), 5},
      {"hypot(0,0)", MathHypot(0, 0), 0},
      {"tanh(6000)", GuardedTanh(6000), 1},
      {"tanh(-6000)", GuardedTanh(-6000), -1},
      {"tanh(0.5)", GuardedTanh(0.5), std::tanh(0.5)},
      {"cosh(1)", MathCosh(1), std::cosh(1)},
      {"sinh(1)", MathSinh(1), std::sinh(1)},
      {"intpow(3,-2)", MathIntPower(3, -2), 1.0 / 9},
      {"log10(0)", GuardedLog10(0), 0},
      {"lnxp1(-1)", GuardedLnXP1(-1), 0},
      {"deg", DegToRad(180), M_PI},
      {"grad", RadToGrad(M_PI), 200},
  };
  // The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-12 for an expected
  // 0.25, but about 100 for 99999999999999.
  for (const auto& c : cases) EXPECT_NEAR(c.Got, c.Want, 1e-12 * std::max(1.0, std::fabs(c.Want))) << c.Name;
}

}  // namespace
