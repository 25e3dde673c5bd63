// The script language: reading words, compiling, the listing as stored form, running tasks, routines and
// page events, and the script nodes with their editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "functions/formula/function_table.h"
#include "functions/script/script.h"
#include "functions/script/script_nodes.h"
#include "functions/script/script_resources.h"
#include "kernel/clock.h"
#include "kernel/zod.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/pins.h"
#include "testing/clock.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "tree/process/process_root.h"

namespace {

// A clock whose monotonic reading moves on by a millisecond at every read: a script's time budget runs
// out after that many instructions, without waiting.
class TSteppingClock final : public TClockSource {
 public:
  // Declaring one as a local installs it as the process clock, and the destructor passes nullptr
  // to take it out again. It must therefore be alive during the runs it times, and two of them
  // must not overlap, because the first to die would remove the other.
  TSteppingClock() { SetClockSource(this); }
  ~TSteppingClock() override { SetClockSource(nullptr); }
  // Real time is derived from the same counter but does not advance it, so asking for the date
  // costs a script none of its time budget.
  bool ReadRealtimeMs(int64_t& ms) override {
    ms = 946684800000 + monotonic_;
    return true;
  }
  int64_t ReadMonotonicMs() override { return monotonic_++; }
  // The counter starts at 0 and is increased after its value is returned, so it also equals the
  // number of monotonic reads made so far. Tests subtract two readings to get the cost of one
  // slice.
  int64_t Reads() const { return monotonic_; }

 private:
  int64_t monotonic_ = 0;
};

// Scripts run with a folder as their context node.
class Script : public ::testing::Test {
 protected:
  // The uptime of 100 is the base of the WAIT test, where a wait of 10 falls due at 110. The
  // variable is created before the start stage runs, so that stage covers the folder and its child
  // together. Scripts reach the variable as ":Value".
  void SetUp() override {
    SetTestUptime(100);
    top_ = TNod::Create(ClassTNodFolder, ":", nullptr);
    value_ = TNod::Create(ClassTNodVarDouble, "Value", top_);
    top_->RunStage(kNodStageStart);
  }
  // Destroying the folder is the whole cleanup of the tree, as value_ was created under it. The
  // scripts are locals of the test bodies, so they are gone before their context node is.
  void TearDown() override { top_->Destroy(); }
  // Without arguments this makes a task script. The routine flag turns on "result" and "arg" as
  // keywords, and not_task takes away WAIT and RAZ, which then compile as ordinary words.
  std::unique_ptr<TScript> Make(bool routine = false, bool not_task = false) {
    return std::make_unique<TScript>(top_, CategorySet({kFnctCatScript, kFnctCatFormula}), routine, not_task);
  }
  // Both flags off gives the plain text with carriage returns, which is the form that can be
  // compiled again.
  static std::string Listing(const TScript& s) {
    std::string out;
    s.WriteListing(out, false, false);
    return out;
  }
  // A variable that does not exist reads as -999, a value no test expects, so a missing
  // declaration shows up as a failed comparison instead of a null dereference.
  static double Var(const TScript& s, const char* name) {
    TMathArg* v = s.FindVariable(name);
    return v != nullptr ? v->GetDouble() : -999;
  }
  TNod* top_ = nullptr;
  TNod* value_ = nullptr;
};

// ---- reading words and statements

TEST_F(Script, StatementLinesCompileToTheirInstructions) {
  struct TCase {
    const char* Line;
    uint8_t Opcode;
    const char* Target;  // assignment target, or "" when none
    const char* Formula;
  };
  // A word ends at a blank unless the blank lies inside quotes or parentheses. That is why "if a >
  // 3 then" keeps just "a", while "(a > 3)" and "a>3" survive whole. An assignment takes the rest
  // of the line when the equals sign stands apart, but "MyX=a + 1" stops after "a". The sign may
  // also be missing or doubled. In the StrLen target the apostrophe inside double quotes does not
  // open a new text.
  const TCase cases[] = {
      {"MyX = a + 1", kScrAssign, "MyX", "a + 1"},
      {"MyX=a + 1", kScrAssign, "MyX", "a"},
      {"MyX 5", kScrAssign, "MyX", "5"},
      {"MyX == 5", kScrAssign, "MyX", "5"},
      {"  :Value = Min(1; 2) + 3", kScrAssign, ":Value", "Min(1; 2) + 3"},
      {"StrLen('a b')", kScrExpression, "", "StrLen('a b')"},
      {"StrLen(\"it's\") x", kScrAssign, "StrLen(\"it's\")", "x"},
      {"if a > 3 then", kScrIf, "", "a"},
      {"if (a > 3) then", kScrIf, "", "(a > 3)"},
      {"IF a>3 THEN", kScrIf, "", "a>3"},
      {"while (MyI < 3) do", kScrWhile, "", "(MyI < 3)"},
      {"wait = 10", kScrWait, "", "10"},
      {"result = 1 + 2", kScrResult, "", "1 + 2"},
      {"@StrCat('My','X') = 4", kScrAssign, "", "4"},
  };
  for (const TCase& c : cases) {
    // A routine is needed for the "result" line, which a task would compile as an assignment.
    auto s = Make(true);
    // IF and WHILE open a block, and an unclosed block does not compile, so these lines get an END
    // of their own.
    const std::string text =
        std::string(c.Line) + (c.Opcode == kScrIf || c.Opcode == kScrWhile ? "\rend" : "");
    ASSERT_TRUE(s->LoadAndCompile(text)) << c.Line;
    const TScriptInstr* i = s->Instruction(0);
    ASSERT_NE(i, nullptr) << c.Line;
    EXPECT_EQ(i->Opcode, c.Opcode) << c.Line;
    // An assignment keeps its right-hand side in Value, whereas conditions, waits, results and
    // plain expressions keep theirs in Eval.
    const TEval* formula = c.Opcode == kScrAssign ? i->Value.get() : i->Eval.get();
    ASSERT_NE(formula, nullptr) << c.Line;
    EXPECT_EQ(Trim(formula->Text()), c.Formula) << c.Line;
    // The computed "@" target has an empty entry in the table, so its text is not compared.
    if (c.Opcode == kScrAssign && c.Target[0] != '\0') {
      EXPECT_EQ(i->Text, c.Target) << c.Line;
    }
  }
}

TEST_F(Script, CommentsKeywordsAndOptions) {
  auto task = Make();
  // Nine lines give six instructions: the empty comment, the stray "then" and the "for" line leave
  // nothing behind. A comment loses one blank after its slashes, so of the two blanks one remains.
  ASSERT_TRUE(
      task->LoadAndCompile("//  two blanks\r//\rthen\rfor x\rraz\rexit\rwait\rresult = 1\rarg Digital A"));
  // "result" and "arg" are ordinary words outside routines: an assignment to "result" and one to "arg".
  std::vector<uint8_t> ops;
  for (int i = 0; i < task->InstructionCount(); ++i) ops.push_back(task->Instruction(i)->Opcode);
  EXPECT_EQ(ops, (std::vector<uint8_t>{kScrComment, kScrRaz, kScrExit, kScrWait, kScrAssign, kScrAssign}));
  EXPECT_EQ(task->Instruction(0)->Text, " two blanks");
  // A WAIT without a value has no formula at all, so code that runs or lists it must accept a null
  // Eval.
  EXPECT_EQ(task->Instruction(3)->Eval, nullptr);
  // Routines and page scripts take no IN, OUT, WAIT or RAZ; every script may EXIT.
  auto routine = Make(true, true);
  // The words a routine does not take are still legal text: "raz" alone becomes an expression and
  // "wait = 3" an assignment to a name.
  ASSERT_TRUE(routine->LoadAndCompile("raz\rwait = 3\rexit"));
  EXPECT_EQ(routine->Instruction(0)->Opcode, kScrExpression);
  EXPECT_EQ(routine->Instruction(1)->Opcode, kScrAssign);
  EXPECT_EQ(routine->Instruction(2)->Opcode, kScrExit);
}

TEST_F(Script, CompileErrorsKeepNoInstructionsAndTheText) {
  struct TCase {
    const char* Text;
    bool Ok;
    uint8_t Error;
    int Count;
  };
  // The "else" case fails with error 0, so the return value tells success or failure and the error
  // code alone does not. BREAK needs a loop somewhere around it, and an IF does not count as one.
  // The accepted BREAK case has four instructions, namely WHILE, IF, BREAK and the loop's end,
  // because the END of an IF produces none.
  const TCase cases[] = {
      {"MyA = 1\rend\rMyB = 2\rnot even ( parsed", true, 0, 1},  // a top-level END ends the text
      {"else\rMyA = 1", false, 0, 0},
      {"if then\rend", false, kScriptErrIfCondition, 0},
      {"if\rend", false, kScriptErrIfCondition, 0},
      {"if a then\rMyA = 1", false, kScriptErrBlock, 0},
      {"if a then\relse\relse\rend", false, kScriptErrBlock, 0},
      {"while a do\runtil b", false, kScriptErrBlock, 0},
      {"until a", false, kScriptErrUntil, 0},
      {"repeat\rMyA = 1", false, kScriptErrRepeat, 0},
      {"repeat\rMyA = 1\rend", false, kScriptErrRepeat, 0},
      {"break", false, kScriptErrBreak, 0},
      {"if a then\rbreak\rend", false, kScriptErrBreak, 0},
      {"while a do\rif b then\rbreak\rend\rend", true, 0, 4},
      {"var Analog", false, kScriptErrVar, 0},
      {"in Digital", false, kScriptErrDeclaration, 0},
      {"in Digital .", false, kScriptErrDeclaration, 0},
      {"", true, 0, 0},
  };
  for (const TCase& c : cases) {
    auto s = Make();
    EXPECT_EQ(s->LoadAndCompile(c.Text), c.Ok) << c.Text;
    EXPECT_EQ(s->CompileError(), c.Error) << c.Text;
    EXPECT_EQ(s->InstructionCount(), c.Count) << c.Text;
    // A rejected text is kept word for word so that it can be shown again. An accepted one is
    // dropped, since the listing can be produced from the instructions.
    EXPECT_EQ(s->HasSource(), !c.Ok) << c.Text;
    if (!c.Ok) {
      EXPECT_EQ(s->Source(), c.Text);
    }
    EXPECT_EQ(s->RunState(), kScriptWaiting);
  }
}

TEST_F(Script, BlocksLinkTheirRanges) {
  auto s = Make();
  // ELSE and the END of an IF take no number, so the sequence is IF 0, its branches 1 and 2 to 3,
  // REPEAT 4, body 5, UNTIL 6, WHILE 7, body 8, loop end 9.
  ASSERT_TRUE(
      s->LoadAndCompile("if a then\rMyA = 1\relse\rMyA = 2\rMyA = 3\rend\rrepeat\rMyB = 1\runtil b\r"
                        "while c do\rMyC = 1\rend"));
  const TScriptInstr* i = s->Instruction(0);
  // First and Second are where the two branches start, and End is one past the last instruction of
  // the block. Here the true branch is 1, the ELSE branch is 2 and 3, and execution goes on at 4.
  EXPECT_EQ((std::vector<int>{i->First, i->Second, i->End}), (std::vector<int>{1, 2, 4}));
  i = s->Instruction(4);  // REPEAT
  EXPECT_EQ((std::vector<int>{i->Opcode, i->First, i->End}), (std::vector<int>{kScrRepeat, 5, 7}));
  // UNTIL carries the same range as its REPEAT, so it holds both the place to loop back to, 5, and
  // the place to leave for, 7.
  i = s->Instruction(6);  // UNTIL
  EXPECT_EQ((std::vector<int>{i->Opcode, i->First, i->End}), (std::vector<int>{kScrUntil, 5, 7}));
  i = s->Instruction(7);  // WHILE, its body and its end
  EXPECT_EQ((std::vector<int>{i->Opcode, i->First, i->End}), (std::vector<int>{kScrWhile, 8, 10}));
  // Unlike an IF, a WHILE closes with an instruction of its own at 9, which is why its End is 10.
  EXPECT_EQ(s->Instruction(9)->Opcode, kScrWhileEnd);
}

TEST_F(Script, DeclarationsNameVariablesOnce) {
  auto s = Make(true);
  // VAR puts "My" before a name and ARG puts "The", unless the name already begins that way:
  // "Counter" becomes "MyCounter", but "Mystery" and "TheY" stay as written. Repeating a name adds
  // no second variable, even with another type, and an unknown type such as "Whatever" still
  // declares one.
  ASSERT_TRUE(
      s->LoadAndCompile("var Analog Counter = 12.5\rvar Analog Mystery\rvar Digital Counter\r"
                        "var String S = \"a b\"\rarg Analog X\rarg Analog X\rarg String TheY\r"
                        "var Blob B\rvar Whatever W"));
  std::vector<std::string> names;
  for (TMathArg* v = s->FirstVariable(); v != nullptr; v = v->NextArg()) names.push_back(v->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"MyCounter", "Mystery", "MyS", "TheX", "TheY", "MyB", "MyW"}));
  EXPECT_EQ(s->FindVariable("MyCounter")->GetKind(), 2);  // the second declaration is the first variable
  EXPECT_EQ(Var(*s, "MyCounter"), 12.5);                  // a number keeps its decimals
  EXPECT_EQ(s->FindVariable("MyS")->GetString(), "a b");
  EXPECT_EQ(s->FindVariable("MyB")->GetKind(), 4);
  EXPECT_EQ(s->FindVariable("MyW")->GetKind(), 3);
  // The argument list holds the ARG names in the order of declaration, without the VAR names
  // between them.
  EXPECT_EQ(s->GetArgumentList(), "TheX;TheY");
}

// ---- the listing is the stored form

TEST_F(Script, ListingLayout) {
  auto s = Make();
  ASSERT_TRUE(
      s->LoadAndCompile("var Analog N = 2\r// note\rif MyN>1 then\rwhile (MyN < 5) do\rMyN = MyN + 1\r"
                        "end\relse\rrepeat\rwait=1\runtil MyN\rend\r@'My'&&'N' = 3\rMyN"));
  // The listing normalises more than indentation: the declaration shows its full name "MyN",
  // "wait=1" gains blanks around the sign, and empty lines set off the declarations and the outer
  // blocks. Formula text such as "MyN>1" is left as typed. Nested lines move in by two blanks per
  // level.
  EXPECT_EQ(Listing(*s),
            "\r\r var Analog MyN = 2\r\r // note\r if MyN>1 then\r   while (MyN < 5) do\r     MyN = MyN + 1\r"
            "   end\r else\r   repeat\r     wait = 1\r   until MyN\r end\r\r @'My'&&'N' = 3\r MyN\r");
  std::string html;
  // With both flags on, the same listing comes out as HTML, with keywords in bold, formula
  // characters escaped and a numeric field that is all zeros for this script, which has not run.
  s->WriteListing(html, true, true);
  EXPECT_NE(html.find("<span style=\"font-family:courier new;font-size:13px;\"><br>"), std::string::npos);
  EXPECT_NE(html.find("<B>if </B>MyN&gt;1<B> then</B>"), std::string::npos) << html;
  EXPECT_NE(html.find("<font style=\"background-color:#D0D0D0;\">&nbsp;000000000&nbsp;</font>"),
            std::string::npos);
}

// Each corpus text is compiled, listed and compiled again. Since the listing is what gets stored,
// a difference in opcode, jump range, formula or text here would mean that saving a script changes
// it.
TEST_F(Script, CompilingTheListingGivesTheSameInstructions) {
  const std::filesystem::path dir =
      std::filesystem::path(ORVO_TEST_SOURCE_DIR) / "tests/functions/script/corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    // The compiler is fed carriage returns as line ends, so the line feeds of the corpus files are
    // replaced after a binary read.
    for (char& c : source)
      if (c == '\n') c = '\r';
    const std::string name = entry.path().filename().string();
    // The file name picks the kind of script: a corpus text that uses ARG or RESULT as keywords
    // must have a name starting with "routine".
    const bool routine = name.starts_with("routine");
    auto first = Make(routine, routine);
    ASSERT_TRUE(first->LoadAndCompile(source)) << name << " error " << int(first->CompileError());
    const std::string listing = Listing(*first);
    auto second = Make(routine, routine);
    ASSERT_TRUE(second->LoadAndCompile(listing)) << name;
    ASSERT_EQ(second->InstructionCount(), first->InstructionCount()) << name;
    for (int i = 0; i < first->InstructionCount(); ++i) {
      const TScriptInstr& a = *first->Instruction(i);
      const TScriptInstr& b = *second->Instruction(i);
      // A missing formula is shown as "-", so it cannot pass for one whose text is empty.
      auto text_of = [](const std::unique_ptr<TEval>& e) { return e ? Trim(e->Text()) : std::string("-"); };
      EXPECT_EQ((std::vector<int>{a.Opcode, a.First, a.Second, a.End}),
                (std::vector<int>{b.Opcode, b.First, b.Second, b.End}))
          << name << " #" << i;
      EXPECT_EQ(text_of(a.Eval), text_of(b.Eval)) << name << " #" << i;
      EXPECT_EQ(text_of(a.Value), text_of(b.Value)) << name << " #" << i;
      EXPECT_EQ(a.Text, b.Text) << name << " #" << i;
    }
    // Listing the second script must give the same text again, so repeated saving and loading does
    // not drift.
    EXPECT_EQ(Listing(*second), listing) << name;
    ++files;
  }
  // An empty or nearly empty corpus folder would let the loop pass without checking anything.
  EXPECT_GE(files, 5);
}

// ---- running

TEST_F(Script, AssignmentsToNodesVariablesAndNothing) {
  auto s = Make(true);
  // "MYA" does not reach the variable "MyA", which stays at 6, and yet the run ends without an
  // error.
  ASSERT_TRUE(s->LoadAndCompile("var Analog A\rarg Analog X\r:Value = 7\rMyA = 2 * 3\rMYA = 9"));
  s->RunTask(s.get());
  EXPECT_EQ(s->RunState(), kScriptOk);
  EXPECT_EQ(GetAsDouble(*value_), 7.0);
  EXPECT_EQ(Var(*s, "MyA"), 6.0);
  struct TCase {
    const char* Line;
    uint8_t State;
  };
  // An argument cannot be assigned even though it is declared, and an undeclared "MyNone" is an
  // unknown destination. "MYX", with the prefix in capitals, is accepted silently. A computed name
  // that comes out empty is an unknown destination too.
  const TCase cases[] = {
      {"TheX = 1", kScriptUnknownDest},
      {"Counter = 1", kScriptUnknownDest},
      {"MyNone = 1", kScriptUnknownDest},
      {":Nowhere = 1", kScriptUnknownDest},
      {"MYX = 1", kScriptOk},
      {"MyA = :Nowhere", kScriptEvaluation},
      {"@'' = 1", kScriptUnknownDest},
  };
  for (const TCase& c : cases) {
    auto t = Make(true);
    ASSERT_TRUE(t->LoadAndCompile(std::string("var Analog A\rarg Analog X\r") + c.Line + "\r:Value = 8"))
        << c.Line;
    // The variable is reset for each case so that the 8 found afterwards proves the last line was
    // reached in this run.
    SetAsDouble(*value_, 0);
    t->RunTask(t.get());
    EXPECT_EQ(t->RunState(), c.State) << c.Line;
    EXPECT_EQ(GetAsDouble(*value_), 8.0) << c.Line;  // an error does not stop the run
    // The VAR and ARG lines produce no instructions, so number 0 is the line under test. Its
    // status is 1 after success, otherwise the same code as the run state.
    EXPECT_EQ(t->Instruction(0)->Status, c.State == kScriptOk ? 1 : c.State) << c.Line;
  }
}

TEST_F(Script, LoopsBranchesAndBreak) {
  auto s = Make();
  // IF takes a single word as its condition, hence "MyI>=4" without blanks, while UNTIL takes the
  // rest of its line: with "MyJ" alone it would stop after the first pass. MyK goes 1, 11, 12,
  // because the second of three passes adds 10 and the others add 1.
  ASSERT_TRUE(
      s->LoadAndCompile("var Analog I\rvar Analog J\rvar Analog K\r"
                        "while 1 do\rMyI = MyI + 1\rif MyI>=4 then\rbreak\rend\rend\r"
                        "repeat\rMyJ = MyJ + 1\rif MyJ=2 then\rMyK = MyK + 10\relse\rMyK = MyK + 1\rend\r"
                        "until MyJ >= 3"));
  s->RunTask(s.get());
  EXPECT_EQ(s->RunState(), kScriptOk);
  EXPECT_EQ(Var(*s, "MyI"), 4.0);
  EXPECT_EQ(Var(*s, "MyJ"), 3.0);
  EXPECT_EQ(Var(*s, "MyK"), 12.0);
  EXPECT_EQ(s->Instruction(0)->Counter, 4u);  // the WHILE tested 4 times: the fourth body breaks
}

TEST_F(Script, WaitSuspendsTheTaskForItsSeconds) {
  auto s = Make();
  // The wait begins at uptime 100, so the call at 109 must change nothing and the one at 110 must
  // go on.
  ASSERT_TRUE(s->LoadAndCompile("var Analog Step\rMyStep = 1\rwait = 10\rMyStep = 2\rwait\rMyStep = 3"));
  s->RunTask(s.get());
  EXPECT_EQ(s->RunState(), kScriptRunning);
  EXPECT_EQ(Var(*s, "MyStep"), 1.0);
  SetTestUptime(109);
  s->RunTask(s.get());
  EXPECT_EQ(Var(*s, "MyStep"), 1.0);
  SetTestUptime(110);
  s->RunTask(s.get());  // continues after the WAIT, and "wait" alone yields to the next run
  EXPECT_EQ(Var(*s, "MyStep"), 2.0);
  EXPECT_EQ(s->RunState(), kScriptRunning);
  s->RunTask(s.get());
  EXPECT_EQ(Var(*s, "MyStep"), 3.0);
  EXPECT_EQ(s->RunState(), kScriptOk);
  // Four calls have been made but they belong to one run, as resuming does not count. The next
  // call brings the counter to 2 although it stops at the first WAIT again, so a run is counted
  // when it starts.
  EXPECT_EQ(s->RunCount(), 1u);
  s->RunTask(s.get());  // a new run from the top
  EXPECT_EQ(s->RunCount(), 2u);
}

TEST_F(Script, ATaskSliceEndsAfterTenMillisecondsAndResumes) {
  TSteppingClock clock;
  auto s = Make();
  ASSERT_TRUE(s->LoadAndCompile("var Analog I\rwhile (MyI < 100) do\rMyI = MyI + 1\rend\r:Value = MyI"));
  int slices = 0;
  do {
    const int64_t before = clock.Reads();
    s->RunTask(s.get());
    // About ten clock reads a slice on this clock; the clock is read every 16 instructions, so the 300
    // instructions of the loop take a few slices.
    EXPECT_LE(clock.Reads() - before, 12);
    // The cap on slices turns a script that never finishes into a failed test instead of a hang.
    ++slices;
  } while (s->RunState() == kScriptRunning && slices < 1000);
  EXPECT_EQ(s->RunState(), kScriptOk);
  // Ten reads at 16 instructions apart cover about 160 instructions, so the loop's 300 cannot fit
  // into one slice.
  EXPECT_GT(slices, 1);
  EXPECT_EQ(Var(*s, "MyI"), 100.0);
  // The assignment after the loop shows that the last slice left the loop in the right place, not
  // just that the counter was kept.
  EXPECT_EQ(GetAsDouble(*value_), 100.0);
  EXPECT_EQ(s->RunCount(), 1u);
}

TEST_F(Script, BreakLeavesALoopResumedAfterASliceEndOrAWait) {
  TSteppingClock clock;
  auto s = Make();
  // The WAIT at 3 suspends the task inside an IF inside the loop, so the open blocks must be
  // restored on the next call. UNTIL 0 never ends the loop, which leaves the BREAK at 40 as the
  // sole way to reach MyAfter.
  ASSERT_TRUE(
      s->LoadAndCompile("var Analog I\rvar Analog After\rrepeat\rMyI = MyI + 1\rif MyI=3 then\r"
                        "wait\rend\rif MyI=40 then\rbreak\rend\runtil 0\rMyAfter = 1"));
  for (int slice = 0; slice < 200 && s->RunState() != kScriptOk; ++slice) s->RunTask(s.get());
  EXPECT_EQ(s->RunState(), kScriptOk);
  EXPECT_EQ(Var(*s, "MyI"), 40.0);
  EXPECT_EQ(Var(*s, "MyAfter"), 1.0);
}

// A task that loops for ever is not stopped with an error. It stays in the running state and gives
// control back at the end of each slice, all within one run.
TEST_F(Script, AnEndlessTaskLoopIsCutEverySlice) {
  TSteppingClock clock;
  auto s = Make();
  ASSERT_TRUE(s->LoadAndCompile("while 1 do\rend"));
  for (int slice = 0; slice < 5; ++slice) {
    const int64_t before = clock.Reads();
    s->RunTask(s.get());
    EXPECT_EQ(s->RunState(), kScriptRunning);
    EXPECT_LE(clock.Reads() - before, 12);
  }
  EXPECT_EQ(s->RunCount(), 1u);
}

TEST_F(Script, RazAndExitEndTheRun) {
  struct TCase {
    const char* Text;
    uint8_t State;
  };
  // Both words end the run before the last assignment, but they differ in what they leave: EXIT
  // keeps the error set by "MyNone = 1", while RAZ clears it to kScriptOk. The third case leaves
  // an endless loop through EXIT from inside an IF.
  const TCase cases[] = {
      {"MyNone = 1\rexit\r:Value = 1", kScriptUnknownDest},
      {"MyNone = 1\rraz\r:Value = 1", kScriptOk},
      {"while 1 do\rif 1 then\rexit\rend\rend\r:Value = 1", kScriptOk},
  };
  for (const TCase& c : cases) {
    auto s = Make();
    ASSERT_TRUE(s->LoadAndCompile(c.Text));
    SetAsDouble(*value_, 0);
    s->RunTask(s.get());
    EXPECT_EQ(s->RunState(), c.State) << c.Text;
    EXPECT_EQ(GetAsDouble(*value_), 0.0) << c.Text;
    s->RunTask(s.get());
    EXPECT_EQ(s->RunCount(), 2u) << c.Text;  // the next run starts at the top
  }
}

TEST_F(Script, ABlockNested51DeepDoesNotRun) {
  for (int depth : {49, 50}) {
    // The first line clears the 1 that the previous depth left in the variable, so the 0 expected
    // at depth 50 comes from the skipped block.
    std::string text = ":Value = 0\r";
    for (int i = 0; i < depth; ++i) text += "if 1 then\r";
    text += ":Value = 1\r";
    for (int i = 0; i < depth; ++i) text += "end\r";
    auto s = Make();
    ASSERT_TRUE(s->LoadAndCompile(text));
    s->RunTask(s.get());
    // The top block is the first of the 50; IF number 49 opens block 50, IF number 50 would open block 51.
    EXPECT_EQ(GetAsDouble(*value_), depth == 49 ? 1.0 : 0.0) << depth;
    // A block beyond the limit is passed over silently, and the run state does not tell that part
    // of the script was left out.
    EXPECT_EQ(s->RunState(), kScriptOk);
  }
  std::string deep;
  // These 300 blocks are also unclosed, but the size error is reported, so that limit is met
  // before the missing END is noticed.
  for (int i = 0; i < 300; ++i) deep += "if 1 then\r";
  auto s = Make();
  EXPECT_FALSE(s->LoadAndCompile(deep));
  EXPECT_EQ(s->CompileError(), kScriptErrTooLarge);
}

TEST_F(Script, ARoutineOrPageScriptStopsAfterItsBudget) {
  TSteppingClock clock;
  auto s = Make(true, true);
  // The result is set before the endless loop to show that a routine cut off by its budget still
  // answers with the last result it had.
  ASSERT_TRUE(s->LoadAndCompile("result = 'half'\rwhile 1 do\rend"));
  TPileEvalArg stack;
  const TEvalArg r = s->RunRoutine(stack, 0, 1, nullptr);
  EXPECT_EQ(s->RunState(), kScriptEndlessLoop);
  EXPECT_EQ(r.TextView(), "half");
  // The clock moves by one millisecond a read, so the 5000 ms budget passes without real waiting.
  // The margin of 10 allows for the few reads around the loop.
  EXPECT_GE(s->LastMs(), 5000);
  EXPECT_LE(s->LastMs(), 5010);
}

// ---- routines and page events through the nodes

class ScriptNodes : public ::testing::Test {
 protected:
  // Calls find a routine by name in the library folder, so it has to be created there. Writing the
  // text to its source child is what compiles it. The tree owns the node, and the returned pointer
  // is just for looking at it.
  TNodScriptRoutine* Routine(const char* name, const std::string& text) {
    auto* r = static_cast<TNodScriptRoutine*>(
        rig_.Add(ClassTNodScriptRoutine, name, rig_.Process().LibraryFolder()));
    SetAsText(*r->ChildById(kScriptSource), text);
    return r;
  }
  TResourceRig rig_;
};

TEST_F(ScriptNodes, RoutinesAreCalledByNameWithTheirArguments) {
  Routine("Join", "arg Analog A\rarg String B\rarg Digital C\rresult = TheA && '/' && TheB && '/' && TheC");
  Routine("Self", "result = 'in'\rSelf()\rresult = 'out'");
  // Arguments are handed over by position. The number turns into text with a decimal comma and the
  // comparison into "True".
  TEval call("Join(1.5; 'x'; 1=1)", &rig_.Root(), CategorySet({kFnctCatScript, kFnctCatFormula}));
  EXPECT_EQ(call.AsString(), "1,5/x/True");
  // Routine names are matched without regard to case, both in formulas and by FindRoutine.
  TEval fewer("JOIN(2)", &rig_.Root(), CategorySet({kFnctCatScript, kFnctCatFormula}));
  EXPECT_EQ(fewer.AsString(), "2//False");  // missing arguments are empty texts
  TEval self("Self()", &rig_.Root(), CategorySet({kFnctCatScript, kFnctCatFormula}));
  EXPECT_EQ(self.AsString(), "out");  // the busy routine answers nothing to its own call
  // The inner call is refused before it counts as a run, so the counter shows the outer one alone.
  EXPECT_EQ(FindRoutine("self")->Script()->RunCount(), 1u);
  TNodScriptRoutine* join = FindRoutine("JOIN");
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(join->GetName(), "Join");
  EXPECT_EQ(join->GetLabel(), "Join(TheA;TheB;TheC)");
  // The value of the routine's node is the result of its latest call, here the one with a single
  // argument.
  EXPECT_EQ(GetAsText(*join), "2//False");
  EXPECT_EQ(join->Script()->RunCount(), 2u);
}

TEST_F(ScriptNodes, ARejectedTextKeepsTheRunningScriptAndItsStoredForm) {
  auto* task = static_cast<TNodScriptTsk*>(rig_.Add(ClassTNodScriptTsk, "Task", &rig_.Root()));
  TNod* source = task->ChildById(kScriptSource);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetName(), "Script");
  // The first run takes Level from 0 to 1. After the rejected text, a second run brings it to 2,
  // which shows that the old script is still the one running: the rejected one would have set it
  // to 0.
  SetAsText(*source, "out Analog .Level\r.Level = .Level + 1");
  task->Run(nullptr);
  const std::string good = GetAsText(*source);
  EXPECT_EQ(good, "\r\r out Analog .Level\r\r .Level = .Level + 1\r");
  // The missing END makes this text fail. It goes to FailedScript, while reading the source child
  // still gives the listing of the good script.
  SetAsText(*source, "while 1 do\r.Level = 0");
  EXPECT_NE(task->FailedScript(), nullptr);
  EXPECT_EQ(task->FailedScript()->Source(), "while 1 do\r.Level = 0");
  task->Run(nullptr);
  EXPECT_EQ(GetAsDouble(*task->FindChildByName("Level")), 2.0);
  EXPECT_EQ(GetAsText(*source), good);
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  // After the reload the task is looked up again in the tree, as the earlier pointers belong to
  // the nodes from before. The rejected text is not part of what was saved, so the loaded task has
  // no failed script.
  ASSERT_TRUE(rig_.Reload(stream));
  auto* loaded = static_cast<TNodScriptTsk*>(rig_.Root().FindChildByName("Task"));
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(loaded->IsOfClass(ClassTNodScriptTsk));  // stored under 3, not under the reported 6
  EXPECT_EQ(GetAsText(*loaded->ChildById(kScriptSource)), good);
  EXPECT_EQ(loaded->FailedScript(), nullptr);
  EXPECT_TRUE(loaded->FindChildByName("Level")->IsOfClass(ClassTNodPropIOOutAnalog));
}

TEST_F(ScriptNodes, PinsFollowTheDeclarations) {
  auto* task = static_cast<TNodScriptTsk*>(rig_.Add(ClassTNodScriptTsk, "Task", &rig_.Root()));
  TNod* source = task->ChildById(kScriptSource);
  // IN and OUT create child nodes whose class follows the direction and the declared type. The
  // leading dot is optional and not part of the pin's name.
  SetAsText(*source, "in Digital .Start\rin Analog Level\rout String .State\r.State = .Start");
  EXPECT_TRUE(task->FindChildByName("Start")->IsOfClass(ClassTNodPropIOInBoolean));
  EXPECT_TRUE(task->FindChildByName("Level")->IsOfClass(ClassTNodPropIOInAnalog));
  EXPECT_EQ(static_cast<TNodPropIO*>(task->FindChildByName("State"))->DrawPosition(), 11);
  EXPECT_EQ(static_cast<TNodPropIO*>(task->FindChildByName("Level"))->DrawPosition(), 13);
  EXPECT_EQ(task->Script()->FirstVariable(), nullptr);  // pins are read by path
  // Compiling a new text brings the pins in line with it: Start changes class because its type
  // changed, and the two pins no longer declared disappear. The source child must outlast that
  // removal, since it is a child of the same task.
  SetAsText(*source, "in String .Start\r.Start = 1");
  EXPECT_TRUE(task->FindChildByName("Start")->IsOfClass(ClassTNodPropIOInString));
  EXPECT_EQ(task->FindChildByName("Level"), nullptr);
  EXPECT_EQ(task->FindChildByName("State"), nullptr);
  EXPECT_NE(task->ChildById(kScriptSource), nullptr);
}

TEST_F(ScriptNodes, SynopticEventsFillTheActorFields) {
  auto* syn = static_cast<TNodScriptSyn*>(rig_.Add(ClassTNodScriptSyn, "Page", &rig_.Root()));
  TNod* actor = rig_.Add(ClassTNodVarDouble, "Lamp", &rig_.Root());
  // One script serves all events of the page, and OnClick() is true just while a click is being
  // handled. The script answers by writing the page's own fields, which are handed back to the
  // caller when it ends.
  SetAsText(
      *syn->ChildById(kScriptSource),
      "if OnClick() then\r.SynURL = 'clicked ' && .ActorPath && ' ' && .ActorID\r.ActorValue = 'done'\rend");
  std::string result, text = "hello";
  // The text goes in as "hello" and comes back as the actor's new value, cut from "done" to "don"
  // by the length 3 passed after the actor.
  RunSynopticScriptEvent(*syn, kFnOnClick, 7, result, actor, 3, text, 1, 2);
  EXPECT_EQ(result, "clicked ..Lamp 7");
  EXPECT_EQ(text, "don");
  // Without an actor and with another event, the script sets nothing. The result must then be
  // empty and the actor fields blank, so that nothing of the earlier click is carried over.
  RunSynopticScriptEvent(*syn, 2, 0, result, nullptr, 255, text, 0, 0);
  EXPECT_EQ(result, "");
  EXPECT_EQ(syn->ActorPath, "");
  EXPECT_EQ(syn->ActorLabel, "");
}

TEST_F(ScriptNodes, EditorPagesShowListingRejectedTextAndHelp) {
  auto* task = static_cast<TNodScriptTsk*>(rig_.Add(ClassTNodScriptTsk, "Task", &rig_.Process()));
  Routine("Add", "arg Analog A\rresult = TheA + 1");
  SetAsText(*rig_.Process().LibraryFolder()->FindChildByName("Add")->ChildById(kScriptLibrary), "Maths");
  SetAsText(*task->ChildById(kScriptSource), "var Analog N\rMyN = Add(MyN)");
  webtest::TWebClient client(&rig_.Root());
  // The number after the task's address picks the page: the bare address is the frame, 5 the
  // listing, 6 the editor, 8 the routines and 9 the help. The last argument of each request is the
  // user's level.
  const std::string url = GetUrlPath(task);
  std::string page = client.Get(url, 3).Body;
  EXPECT_NE(page.find("<frameset id=\"FrSWC\" cols=\"*,250\""), std::string::npos) << page;
  EXPECT_NE(page.find("name=\"FrScriptMenu\""), std::string::npos);
  page = client.Get(url + "-5", 3).Body;
  EXPECT_NE(page.find("&nbsp;MyN&nbsp;=&nbsp;Add(MyN)<br>"), std::string::npos) << page;
  // The block is not closed, so the editor must return the typed text with its error, and the
  // listing stored before must stay untouched.
  page = client.Post(url + "-6", "ScriptText=if+1+then%0D%0AMyN+%3D+2", 3).Body;
  EXPECT_NE(page.find("background-color:#FFC0C0"), std::string::npos) << page;
  EXPECT_NE(page.find("if 1 then\nMyN = 2</textarea>"), std::string::npos) << page;
  EXPECT_NE(page.find("Le&nbsp;script&nbsp;ne&nbsp;compile&nbsp;pas&nbsp;(erreur&nbsp;2)"),
            std::string::npos);
  EXPECT_NE(client.Get(url + "-1", 3).Body.find("Enregistrer"),
            std::string::npos);  // the menu stays on the editor
  EXPECT_NE(GetAsText(*task->ChildById(kScriptSource)).find("MyN = Add(MyN)"), std::string::npos);
  // A text that compiles replaces the script and also discards the rejected one.
  page = client.Post(url + "-6", "ScriptText=var+Analog+N%0D%0AMyN+%3D+3", 3).Body;
  EXPECT_EQ(task->FailedScript(), nullptr);
  EXPECT_NE(GetAsText(*task->ChildById(kScriptSource)).find("MyN = 3"), std::string::npos);
  // Level 2 may not change a script.
  client.Post(url + "-6", "ScriptText=MyN+%3D+4", 2);
  EXPECT_NE(GetAsText(*task->ChildById(kScriptSource)).find("MyN = 3"), std::string::npos);
  page = client.Get(url + "-8", 3).Body;
  EXPECT_NE(page.find("Add(TheA)"), std::string::npos) << page;
  EXPECT_NE(page.find("Maths"), std::string::npos);
  page = client.Get(url + "-9", 3).Body;
  EXPECT_NE(page.find("while x do"), std::string::npos) << page;
  EXPECT_NE(page.find("wait = x"), std::string::npos);
  EXPECT_NE(page.find("BLOBWrite"), std::string::npos);
  EXPECT_NE(page.find(" Add(TheA)"), std::string::npos);
  page = client.Get(url + "-7", 3).Body;
  EXPECT_NE(page.find("Nombre&nbsp;d"), std::string::npos) << page;
}

// ---- the D.I.Y. and script resources

TEST_F(ScriptNodes, AScriptResourceTaskDrivesTheDIYPinsAndTheWitnessFollows) {
  auto* resource = static_cast<TNodRessScript*>(rig_.AddResource("R00001", nullptr, ClassTNodRessScript));
  ASSERT_NE(resource->Task(), nullptr);
  EXPECT_EQ(resource->Task()->GetName(), "Script");
  // The context is the resource and not the task, so ".InStatus" and the other dotted names in the
  // script mean the resource's pins.
  EXPECT_EQ(resource->Task()->ScriptContext(), resource);
  // MyN keeps its value from one run to the next and thus counts runs, and the witness pin turns
  // on at the twentieth.
  SetAsText(*resource->Task()->ChildById(kScriptSource),
            "var Analog N\rMyN = MyN + 1\r.InStatus = 'step ' && MyN\r.InWitness = MyN>=20\r.InFault = 0");
  rig_.RunSeconds(4.9);  // the task waits for 5 s of uptime
  EXPECT_EQ(resource->Task()->Script()->RunCount(), 0u);
  EXPECT_FALSE(resource->Witness());
  rig_.RunSeconds(1.5);  // about 15 cycles: one run each
  EXPECT_FALSE(resource->Witness());
  EXPECT_NE(resource->GetStateText().find("step "), std::string::npos);
  // At about ten runs a second this adds some 20 to the earlier 15 or so, which passes the
  // threshold of 20. The raw state follows the pin first, and the witness comes later, after the
  // resource's own delay.
  rig_.RunSeconds(2);  // the pins the task sets are read at the next cycle
  EXPECT_TRUE(resource->RawState()) << resource->Task()->Script()->RunCount();
  rig_.RunSeconds(GetChildDouble(*resource, kRessWUpDelay) + 1);  // the witness after its delay
  EXPECT_TRUE(resource->Witness());
  EXPECT_EQ(GetChildText(*resource, TNodRessDIY::kStatus), resource->GetStateText());
  EXPECT_GE(resource->Task()->Script()->RunCount(), 20u);
  // The listing names the resource's own pins nowhere: they are not the script's.
  EXPECT_EQ(GetAsText(*resource->Task()->ChildById(kScriptSource)).find(" in "), std::string::npos);
}

TEST_F(ScriptNodes, DIYInputsAndTheRemoteText) {
  auto* diy = static_cast<TNodRessDIY*>(rig_.AddResource("R00001", nullptr, ClassTNodRessDIY));
  for (int32_t id : {TNodRessDIY::kInStatus, TNodRessDIY::kInFault, TNodRessDIY::kInSynchro,
                     TNodRessDIY::kInWitness, TNodRessDIY::kStatus})
    ASSERT_NE(diy->ChildById(id), nullptr) << id;
  EXPECT_EQ(diy->ChildById(TNodRessDIY::kInWitness)->GetName(), "InWitness");
  rig_.RunSeconds(4);
  EXPECT_FALSE(diy->Witness());  // an unlinked InWitness reads false
  // InStatus is not linked to anything here, so the text received from the remote side becomes the
  // state text.
  diy->SetFromRemoteText("remote");
  SetAsBoolean(*diy->ChildById(TNodRessDIY::kInFault), true);
  // Inputs are read during a cycle, so the fault set just before needs some running time to show.
  rig_.RunSeconds(0.5);
  EXPECT_EQ(diy->GetStateText(), "remote");
  EXPECT_TRUE(diy->Fault());
  TKindRecord record;
  diy->GetKindRecord(record);
  EXPECT_EQ(record.ClassId, 620u);
}

}  // namespace
