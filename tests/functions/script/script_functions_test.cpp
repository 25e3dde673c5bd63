// The built-in functions on buffers, tables, nodes, sets, subtree copies, files and the communication link,
// called from a running script: each case evaluates one expression with the script as caller, in order, on
// the same script and tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "functions/formula/array_variable.h"
#include "functions/formula/function_args.h"
#include "functions/script/script.h"
#include "functions/script/script_nodes.h"
#include "functions/script/script_resources.h"
#include "host/host_files.h"
#include "host/program_start.h"
#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/hard.h"
#include "kernel/zod.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/files.h"
#include "testing/hard.h"
#include "testing/process_state.h"
#include "testing/resources.h"
#include "tree/sets/node_sets.h"

namespace {

namespace fs = std::filesystem;

// The host's files of a temporary data folder, as the program's hardware object gives them to scripts; the
// settings a test sets.
class THostHard : public THard {
 public:
  bool Open(const std::string& folder) {
    std::string error;
    return files_.Open(folder, error);
  }
  bool FileExists(const std::string& name, bool create) override { return files_.FileExists(name, create); }
  uint32_t FileSize(const std::string& name) override { return files_.FileSize(name); }
  bool WriteFile(const std::string& name, TBuffer& buffer) override {
    return files_.WriteFile(name, buffer.Data(), buffer.Size());
  }
  bool AppendFile(const std::string& name, TBuffer& buffer) override {
    return files_.AppendFile(name, buffer.Data(), buffer.Size());
  }
  bool ReadFile(const std::string& name, TBuffer& buffer) override {
    std::string content;
    buffer.SetSize(0);
    return files_.ReadFile(name, content) && buffer.AppendStr(content);
  }
  bool RenameFile(const std::string& a, const std::string& b) override { return files_.RenameFile(a, b); }
  bool EmptyFile(const std::string& name) override { return files_.EmptyFile(name); }
  bool DeleteFile(const std::string& name) override { return files_.DeleteFile(name); }
  int32_t FileDate(const std::string& name) override { return files_.FileDate(name); }
  bool DirectoryExists(const std::string& folder) override { return files_.DirectoryExists(folder); }
  std::string ConfigReadStr(const std::string& section, const std::string& key,
                            const std::string& def) override {
    auto it = Settings.find(section + "." + key);
    return it != Settings.end() ? it->second : def;
  }
  std::map<std::string, std::string> Settings;

 private:
  THostFiles files_;
};

struct TCase {
  std::string Expression;
  std::string Result;  // the value as text; "error" for an evaluation that fails
};

class ScriptFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = rig_.Add(ClassTNodFolder, "Home", &rig_.Root());
    script_ = std::make_unique<TScript>(
        home_, CategorySet({kFnctCatScript, kFnctCatFormula, kFnctCatCommunication}), false, false);
    ASSERT_TRUE(script_->LoadAndCompile("var Blob B\rvar Blob C\rvar Analog N"));
  }
  std::string Eval(const std::string& expression) {
    TEval eval(expression, home_, CategorySet({kFnctCatScript, kFnctCatFormula, kFnctCatCommunication}));
    const TEvalArg value = eval.Evaluate(script_->FirstVariable(), script_.get());
    return LastEvalFailed ? "error" : ValueToString(value);
  }
  void RunCases(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) EXPECT_EQ(Eval(c.Expression), c.Result) << c.Expression;
  }
  std::string Blob(const char* name) {
    auto* v = static_cast<TMathArgBLOB*>(script_->FindVariable(name));
    return std::string(v->Buffer()->View());
  }
  TResourceRig rig_;
  TNod* home_ = nullptr;
  std::unique_ptr<TScript> script_;
};

TEST_F(ScriptFunctions, BlobFunctionsOnTheCurrentBlob) {
  RunCases({
      // Without a current BLOB every function gives its default.
      {"BLOBSize()", "0"},
      {"BLOBFind('a')", "-1"},
      {"BLOBRead()", ""},
      {"BLOBWrite('a')", "False"},
      {"BLOB('Missing')", "False"},
      {"BLOB('MyN')", "False"},  // not a BLOB variable
      {"BLOB('MyB')", "True"},
      {"BLOBWrite('123456789')", "True"},
      {"BLOBCRC(16)", "19255"},
      {"BLOBCRC(8)", "35"},
      {"BLOBCRC()", "873187033"},  // CRC-32 without final inversion
      {"BLOBCRC(7)", "0"},
      {"BLOBAddCRC(16)", "True"},
      {"BLOBSize()", "11"},
      {"BLOBTestCRC(16)", "True"},
      {"BLOBSize()", "9"},
      {"BLOBAddCRC(32)", "True"},
      {"BLOBTestCRC(32)", "True"},
      {"BLOBAddCRC(8)", "True"},
      {"BLOBTestCRC(8)", "True"},
      {"BLOBTestCRC(16)", "False"},
      {"BLOBRead(2; 3)", "345"},
      {"BLOBRead(9)", ""},
      {"BLOBRead(-1; 2)", ""},
      {"BLOBRead(0; 0)", ""},
      {"BLOBFind('67')", "5"},
      {"BLOBFind('67'; 6)", "-1"},
      {"BLOBFind('x')", "-1"},
      {"BLOBClear()", "True"},
      {"BLOBWrite('abc'; 0; 10)", "True"},  // Len 10 writes the 3 characters
      {"BLOBSize()", "3"},
      {"BLOBFill('xy')", "False"},  // the text alone overwrites the start
      {"BLOBRead()", "xyc"},
      {"BLOBFill('-'; 2)", "False"},  // a count without position appends
      {"BLOBRead()", "xyc--"},
      {"BLOBInsert('Q'; 1)", "True"},
      {"BLOBRead()", "xQyc--"},
      {"BLOBInsert('Q'; 99)", "False"},
      {"BLOBExtract(1; 1)", "True"},
      {"BLOBRead()", "xyc--"},
      {"BLOBExtract(9)", "False"},
      {"BLOBExtract(-1)", "False"},
      {"BLOBExtract(0; 0)", "True"},
      {"BLOBExtract(3)", "True"},
      {"BLOBRead()", "xyc"},
      {"BLOBWrite('ab'; 1; 1)", "True"},
      {"BLOBRead()", "xac"},
      {"BLOBClear()", "True"},
      {"BLOBWrite('a;b;c')", "True"},
      {"BLOBReadField(2; ';')", "b"},
      {"BLOBReadFieldToBlob('MyC'; 3; ';')", "True"},
      {"BLOBReadToBlob('MyC'; 2; 2)", "True"},
      {"BLOBWriteFromBlob('MyC')", "True"},
      {"BLOBRead()", "a;b;cb;"},
      {"BLOBInsertFromBlob('MyC'; 0; 1)", "True"},
      {"BLOBRead()", "ba;b;cb;"},
      {"BLOBSwap('MyC')", "True"},
      {"BLOBRead()", "b;"},
      {"BLOBSwap('MyN')", "False"},
  });
  EXPECT_EQ(Blob("MyC"), "ba;b;cb;");
}

TEST_F(ScriptFunctions, EveryBufferStaysWithinTenMebibytes) {
  RunCases({
      {"BLOB('MyB')", "True"},
      {"BLOBSize(20000000)", "10485760"},
      {"BLOBRead(10485750)", std::string(10, '\0')},
      {"BLOBWrite('x')", "False"},
      {"BLOBWrite('x'; 10485760)", "False"},
      {"BLOBInsert('x'; 0)", "False"},
      {"BLOBFill('ab'; 10; 10485759)", "False"},
      {"BLOBWriteFromBlob('MyB')", "False"},
      {"BLOBSave('MyC')", "True"},
      {"BLOBSave('MyC')", "False"},  // a BLOB variable appends: twice would pass the cap
      {"BLOBSize(-5)", "0"},
      {"BLOBWrite('z'; 4)", "True"},
      {"BLOBSize()", "5"},
  });
  EXPECT_EQ(Blob("MyB"), std::string("\0\0\0\0z", 5));  // the gap before a far write is zeros
}

// The walks over a buffer work in place (fills copy what they wrote behind itself, copies into another
// buffer keep its storage, reads of the BLOB into itself take a copy first): fills past the end, of several
// bytes, up to the cap, and copies whose source is the BLOB itself.
TEST_F(ScriptFunctions, InPlaceWalksGiveTheSameBytes) {
  RunCases({
      {"BLOB('MyB')", "True"},
      {"BLOBFill('abc'; 3; 2)", "False"},  // past the end of an empty BLOB: the gap is zeros
      {"BLOBSize()", "11"},
      {"BLOBRead(0; 11)", std::string("\0\0abcabcabc", 11)},
      {"BLOBFill('xy'; 0)", "False"},
      {"BLOBSize()", "11"},
      {"BLOBFill('xy'; 1; 10)", "False"},  // overwrites the last byte and grows by one
      {"BLOBRead(8)", "abxy"},
      {"BLOBFill('0123456789'; 3; 1)", "False"},
      {"BLOBRead()", std::string(1, '\0') + "012345678901234567890123456789"},
      {"BLOBClear()", "True"},
      {"BLOBFill('ab'; 5242880; 0)", "False"},  // exactly the cap
      {"BLOBSize()", "10485760"},
      {"BLOBRead(10485756)", "abab"},
      {"BLOBFill('ab'; 1)", "False"},  // one more copy would pass it
      {"BLOBSize()", "10485760"},
      {"BLOBClear()", "True"},
      {"BLOBWrite('a;bc;def')", "True"},
      {"BLOBReadFieldToBlob('MyB'; 2; ';')", "True"},  // the BLOB becomes its own field
      {"BLOBRead()", "bc"},
      {"BLOBWrite('-x')", "True"},
      {"BLOBReadToBlob('MyB'; 1; 2)", "True"},
      {"BLOBRead()", "c-"},
      {"BLOBWriteFromBlob('MyB'; 1)", "True"},  // its own bytes written one further on
      {"BLOBRead()", "cc-"},
      {"BLOBInsertFromBlob('MyB'; 1)", "True"},
      {"BLOBRead()", "ccc-c-"},
      {"BLOBReadFieldToBlob('MyC'; 9; ';')", "True"},  // a missing field empties the destination
      {"BLOBWrite('q;r')", "True"},
      {"BLOBReadFieldToBlob('MyC'; 2; ';')", "True"},
      {"BLOBReadToBlob('MyC'; 0; 2)", "True"},
  });
  EXPECT_EQ(Blob("MyC"), "cc");
}

// One call's work is linear in the bytes it touches: each call below ran for seconds (or hours) when a fill
// wrote its copies one by one, a search compared the text at every position again, and a table fill wrote
// cell after cell, moving the rest of the store each time. The work is measured in this thread's processor
// time (a loaded machine does not count) and the bound is generous; the work that was quadratic is far beyond
// it. The input that stalled the loop has the loop's own bound.
TEST_F(ScriptFunctions, EachCallCostsTimeLinearInWhatItTouches) {
  rig_.Add(ClassTNodVarTableau, "T", home_);
  const std::string needle = std::string(199, 'a') + "b";
  struct TTimedCase {
    std::string Expression;
    std::string Result;
    double Bound = 2.0;  // seconds of processor time
  };
  const std::vector<TTimedCase> cases = {
      {"BLOB('MyB')", "True"},
      // The input that stalled the loop: a short text written 16,800 times behind a small content.
      {"BLOBWrite('123456789')", "True"},
      {"BLOBFill('@-'; 16800; 2)", "False", 0.01},
      {"BLOBSize()", "33602"},
      {"BLOBRead(0; 6)", "12@-@-"},
      {"BLOBFill('x'; 10000000; 0)", "False"},
      {"BLOBSize()", "10000000"},
      // A text that almost matches everywhere, searched with and without letter case.
      {"BLOBFill('a'; 10000000; 0)", "False"},
      {"BLOBFind('" + needle + "')", "-1"},
      {"BLOBFind('" + needle + "'; 0; 1)", "-1"},
      {"BLOBWrite('B'; 9999999)", "True"},
      {"BLOBFind('" + needle + "')", "9999800"},  // without letter case by default
      {"BLOBFind('" + needle + "'; 0; 1)", "-1"},
      // The largest table, filled whole, then past what its store may hold.
      {"TABLE('.T')", "True"},
      {"TABLEDim(1000; 10000)", "True"},
      {"CELLFill(1; 1; 1000; 10000; 1 = 1)", "True"},
      {"CELLRead(1000; 10000)", "True"},
      {"CELLFill(1; 1; 1000; 10000; 'a text too long for ten million cells')", "False"},
      {"CELLRead(1000; 10000)", "True"},
      {"CELLClear(1; 1; 1000; 10000)", "True"},
      {"CELLValid(1000; 10000)", "False"},
  };
  auto work_seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  for (const TTimedCase& c : cases) {
    const double start = work_seconds();
    EXPECT_EQ(Eval(c.Expression), c.Result) << c.Expression.substr(0, 60);
    EXPECT_LT(work_seconds() - start, c.Bound) << c.Expression.substr(0, 60);
  }
}

TEST_F(ScriptFunctions, BlobNodesAndTheirSelectionFollowTheNode) {
  TNod* data = rig_.Add(ClassTNodVarBLOB, "Data", home_);
  TNod* text = rig_.Add(ClassTNodVarString, "Text", home_);
  SetAsText(*text, "hello");
  RunCases({
      {"BLOB('.Data')", "True"},
      {"BLOBLoad('.Text')", "True"},
      {"BLOBRead()", "hello"},
      {"BLOBSave('.Text')", "True"},
      {"BLOBSave('MyB')", "True"},
      {"BLOBSave('MyB')", "True"},
      {"BLOBLoad('.Nothing')", "False"},
  });
  EXPECT_EQ(Blob("MyB"), "hellohello");
  EXPECT_EQ(GetAsText(*data), "hello");
  EXPECT_EQ(script_->BLOBNode(), data);
  home_->DeleteChild(data);  // the selection drops with the node
  EXPECT_EQ(script_->BLOBNode(), nullptr);
  EXPECT_EQ(Eval("BLOBSize()"), "0");
  // A formula without a script has no BLOB at all.
  TEval formula("BLOB('MyB')", home_, CategorySet({kFnctCatScript, kFnctCatFormula}));
  EXPECT_FALSE(formula.AsBoolean());
}

// A node's BLOB goes into the application file: what it gains is admitted by the storage like every other
// writer's bytes (here 100 bytes more at a time), a script variable's BLOB is not.
TEST_F(ScriptFunctions, ANodesBlobGrowsOnlyWithinTheRoomTheStorageKeepsForTheTree) {
  TKeptProcessState kept;  // the hardware object resets the kernel's counters and clock
  auto& hard = *static_cast<TRoomHard*>(THard::Create<TRoomHard>());
  hard.Room = 100;
  TNod* data = rig_.Add(ClassTNodVarBLOB, "Data", home_);
  SetAsText(*rig_.Add(ClassTNodVarString, "Text", home_), std::string(200, 't'));
  RunCases({
      {"BLOB('MyB')", "True"},
      {"BLOBFill('x'; 1000; 0)", "False"},  // a variable's: taken
      {"BLOBSize()", "1000"},
      {"BLOBSave('.Data')", "False"},  // 1000 bytes more for the tree: refused
      {"BLOB('.Data')", "True"},
      {"BLOBFill('y'; 100; 0)", "False"},  // 100 bytes more: within the room
      {"BLOBSize()", "100"},
      {"BLOBFill('y'; 201; 0)", "False"},  // 101 more: refused
      {"BLOBSize()", "100"},
      {"BLOBWrite('z'; 200)", "False"},
      {"BLOBInsert('z'; 0)", "True"},
      {"BLOBSize(5000)", "101"},
      {"BLOBLoad('.Text')", "True"},  // 99 more: taken
      {"BLOBSize()", "200"},
      {"BLOBSize(50)", "50"},  // shrinking is always taken
  });
  EXPECT_EQ(GetAsBuffer(*data)->Size(), 50u);
  hard.Room = 2000;
  RunCases({{"BLOBSize(2050)", "2050"}, {"BLOBSize(4051)", "2050"}});
  hard.Destroy();
}

// Every call that writes into a BLOB it names takes the storage's room when that BLOB is a node's: a swap,
// a read into it, a copied subtree, a list of children (here 100 bytes more at a time).
TEST_F(ScriptFunctions, CallsWritingIntoANodesBlobAreAdmittedByTheStorage) {
  TKeptProcessState kept;  // the hardware object resets the kernel's counters and clock
  auto& hard = *static_cast<TRoomHard*>(THard::Create<TRoomHard>());
  hard.Room = 100;
  TNod* data = rig_.Add(ClassTNodVarBLOB, "Data", home_);
  SetAsText(*rig_.Add(ClassTNodVarString, "Text", home_), std::string(300, 't'));
  TNod* many = rig_.Add(ClassTNodFolder, "Many", home_);
  for (int i = 0; i < 20; ++i) rig_.Add(ClassTNodVarLong, "Long" + std::to_string(i), many);
  RunCases({
      {"BLOB('MyB')", "True"},
      {"BLOBFill('x'; 1000; 0)", "False"},
      {"BLOBSwap('.Data')", "False"},  // 1000 bytes into the node: refused
      {"BLOBSize()", "1000"},
      {"BLOBReadToBlob('.Data'; 0; 150)", "False"},
      {"BLOBReadToBlob('.Data'; 0; 100)", "True"},
      {"BLOBReadFieldToBlob('.Data'; 1)", "False"},
      {"ZODCopyToBLOB('.Text'; '.Data')", "False"},
      {"ChildPathList('.Many'; 36; '.Data')", "False"},
      {"BLOBSwap('.Data')", "False"},  // 900 more for the node, 900 less in memory: refused
      {"BLOB('.Data')", "True"},
      {"BLOBSwap('MyB')", "False"},  // the same swap seen from the node's BLOB
      {"BLOBSize()", "100"},
  });
  EXPECT_EQ(GetAsBuffer(*data)->Size(), 100u);
  hard.Room = 5000;
  RunCases({
      {"ZODCopyToBLOB('.Text'; '.Data')", "True"},
      {"ChildPathList('.Many'; 36; '.Data')", "True"},
      {"BLOBSwap('MyB')", "True"},
      {"BLOBSize()", "1000"},
  });
  hard.Destroy();
}

TEST_F(ScriptFunctions, TableFunctionsOnTheCurrentTable) {
  rig_.Add(ClassTNodVarTableau, "T", home_);
  RunCases({
      {"TABLEDim(2; 2)", "error"},  // no current table
      {"TABLE('.Missing')", "False"},   {"TABLE('.T')", "True"},
      {"TABLEDim(3; 2)", "True"},       {"TABLEDim(0; 2)", "False"},
      {"TABLEDim(3; 2)", "True"},       {"CELLValid(2; 1)", "False"},
      {"CELLWrite(2; 1; 'x')", "True"}, {"CELLValid(2; 1)", "True"},
      {"CELLRead(2; 1)", "x"},          {"CELLFill(1; 1; 3; 2; 5)", "True"},
      {"CELLRead(3; 2) + 1", "6"},      {"CELLWrite(1; 1; '=1+2')", "True"},
      {"CELLRead(1; 1)", "3"},          {"CELLRead(1; 1; 1)", "=1+2"},
      {"CELLClear(3; 2)", "True"},      {"CELLValid(3; 2)", "False"},
      {"CELLWrite(1; 1)", "error"},  // the value is needed
      {"TABLEClear()", "True"},         {"CELLValid(2; 1)", "False"},
  });
  EXPECT_GT(std::stod(Eval("TABLESize()")), 0);
}

TEST_F(ScriptFunctions, ObjectFunctions) {
  TNod* folder = rig_.Add(ClassTNodFolder, "Box", home_);
  TNod* x = rig_.Add(ClassTNodVarDouble, "X", folder);
  SetAsDouble(*x, 4);
  rig_.Add(ClassTNodVarDouble, "Y", folder);
  x->SetSerial(4242);
  const std::string x_class = IntToStr(static_cast<int32_t>(x->GetClassId()));
  const std::string serial = IntToStr(x->Serial());
  RunCases({
      {"Self()", home_->GetPath()},
      {"ObjectLabel('.Box.X')", "X"},
      {"ParentLabel('.Box.X')", "Box"},
      {"ObjectPath(' .Box ')", folder->GetPath()},
      {"ObjectLabel('.None')", ""},
      {"ChildLabel('.Box'; 0)", "Box"},
      {"ChildLabel('.Box'; 2)", "Y"},
      {"ChildLabel('.Box'; 3)", ""},
      {"ObjectExist('.Box')", "True"},
      {"Value('.Box')", "error"},  // a folder has no value
      {"Value('.Box.X') * 2", "8"},
      {"Value()", "error"},
      {("ObjectClass('.Box.X') = " + x_class), "True"},
      {("ChildCount('.Box'; " + x_class + ")"), "2"},
      {("ChildCreate('.Box'; 'new one'; " + x_class + ")"), "True"},
      {"ObjectExist('.Box.new_one')", "True"},
      {"ChildCreate('.Box'; ''; 1)", "False"},
      {("ChildLabelList('.Box'; " + x_class + "; 'MyB')"), "True"},
      {"ObjectIDByPath('.Box.X')", serial},
      {("ObjectPathByID(" + serial + ")"), x->GetPath()},
      {"ObjectPathByID(-7)", ""},
  });
  EXPECT_EQ(Blob("MyB"), "X\rY\rnew_one");
}

TEST_F(ScriptFunctions, SetFunctionsScanTheCurrentSet) {
  ASSERT_NE(SetFolder(), nullptr);
  rig_.Add(ClassTNodSet, "Pumps", SetFolder());
  rig_.Add(ClassTNodVarDouble, "P1", home_);
  rig_.Add(ClassTNodVarDouble, "P2", home_);
  const std::string p1 = home_->GetPath() + ".P1";
  RunCases({
      {"SETCountObject()", "0"},
      {"SETScanInit('Nothing')", "False"},
      {"SETScanInit(' Pumps ')", "True"},
      {"SETAddObject('.P1')", "True"},
      {"SETAddObject('.P2')", "True"},
      {"SETAddObject('.P9')", "False"},
      {"SETCountObject()", "2"},
      {"SETExistsObject('.P2')", "True"},
      {"SETScanNext()", p1},
      {"SETScanInit('Pumps')", "True"},  // the same set again: the scan starts over
      {"SETScanNext()", p1},
      {"SETSubObject('.P1')", "True"},
      {"SETExistsObject('.P1')", "False"},
      {"SETScanNext()", ""},
      {"SETClear()", "True"},
      {"SETCountObject()", "0"},
      {"SETScanInit()", "True"},
      {"SETCountObject()", "0"},
  });
}

TEST_F(ScriptFunctions, SubtreeCopiesAndTheRunningScriptsAncestors) {
  TNod* source = rig_.Add(ClassTNodFolder, "Src", home_);
  SetAsDouble(*rig_.Add(ClassTNodVarDouble, "V", source), 12);
  TNod* target = rig_.Add(ClassTNodFolder, "Dst", &rig_.Root());
  RunCases({
      {"ZODCopyToBLOB('.Src'; 'MyB')", "True"},
      {"ZODAppendFromBLOB('MyB'; ':Dst'; 'Copy')", "True"},
      {"Value(':Dst.Copy.V')", "12"},
      {"ZODPasteFromBLOB('MyB'; ':')", "False"},  // the root holds the running script
      {"ZODPasteFromBLOB('MyB'; '.')", "False"},
      {"ZODDelete(':')", "False"},
      {"ZODDelete('.')", "False"},
      {"ZODRename(':Dst.Copy'; 'Kept')", "True"},
      {"ZODDuplicate(':Dst.Kept'; 'Twin')", "True"},
      {"ZODExist(':Dst.Twin.V')", "True"},
      {"ZODDelete(':Dst.Twin')", "True"},
  });
  EXPECT_GT(Blob("MyB").size(), 0u);
  EXPECT_TRUE(target->FindChildByName("Twin")->PendingFree);  // freed by the scheduler
  EXPECT_EQ(home_->Parent(), &rig_.Root());
}

TEST_F(ScriptFunctions, TheLinkFunctionsWorkOnTheTasksLink) {
  TBuffer rx, tx;
  rx.AppendStr("AB\rC");
  EXPECT_EQ(Eval("RxLine()"), "");  // no task link: inactive
  CurrentScriptCommLink = MakeScriptCommLink('\r', &rx, &tx);
  RunCases({
      {"RxSize()", "4"},
      {"RxLine()", "AB"},
      {"RxSize()", "1"},
      {"RxLine()", ""},  // no end of line yet
      {"RxChar()", "C"},
      {"TxLine('hi')", "True"},
      {"TxString('!')", "True"},
      {"TxSize()", "4"},
      {"Connected()", "False"},
      {"Disconnect()", "False"},
  });
  EXPECT_EQ(tx.View(), "hi\r!");
  EXPECT_TRUE(CurrentScriptCommLink.DisconnectRequest);
  rx.AppendStr("line\rrest");
  EXPECT_EQ(Eval("BLOB('MyB')"), "True");
  EXPECT_EQ(Eval("RxBLOB()"), "True");
  EXPECT_EQ(Blob("MyB"), "line\r");
  EXPECT_EQ(rx.View(), "rest");
  CurrentScriptCommLink = ClearScriptCommLink();
}

// ---- files

class ScriptFiles : public ScriptFunctions {
 protected:
  void SetUp() override {
    ScriptFunctions::SetUp();
    base_ = fs::temp_directory_path() / ("orvo-script-files-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "data" / "sub");
    fs::create_directories(base_ / "outside");
    fs::create_symlink(base_ / "outside", base_ / "data" / "link");
    hard_ = static_cast<THostHard*>(THard::Create<THostHard>());
    ASSERT_TRUE(hard_->Open((base_ / "data").string()));
  }
  void TearDown() override {
    hard_->Destroy();
    fs::remove_all(base_);
  }
  fs::path Data(const std::string& name) const { return base_ / "data" / name; }
  fs::path base_;
  THostHard* hard_ = nullptr;
};

TEST_F(ScriptFiles, FileFunctionsWorkInsideTheDataFolder) {
  RunCases({
      {"FileWrite('a.txt'; 'hello')", "True"},
      {"FileExist('a.txt')", "True"},
      {"FileSize('a.txt')", "5"},
      {"FileAppend('a.txt'; 'b.txt')", "True"},
      {"FileAppend('a.txt'; 'b.txt')", "True"},
      {"FileCopy('a.txt'; 'sub\\c.txt')", "True"},
      {"FileRename('sub/c.txt'; 'sub/d.txt')", "True"},
      {"FileExist('./sub/d.txt')", "True"},
      {"FileClear('b.txt')", "True"},
      {"FileSize('b.txt')", "0"},
      {"FileDelete('b.txt')", "True"},
      {"FileExist('b.txt')", "False"},
      {"FileDate('a.txt') > 0", "True"},
  });
  EXPECT_EQ(FileBytes(Data("sub/d.txt")), "hello");
}

TEST_F(ScriptFiles, NamesOutsideTheDataFolderAreRefused) {
  const std::string absolute = (base_ / "outside" / "x").string();
  const std::vector<std::string> names = {
      absolute, "/etc/passwd", "../outside/x", "sub/../../outside/x", "..", "C:\\x", "\\x", "link/x", ""};
  std::ofstream(base_ / "outside" / "x") << "secret";
  for (const std::string& name : names) {
    EXPECT_EQ(Eval("FileWrite('" + name + "'; 'x')"), "False") << name;
    EXPECT_EQ(Eval("FileExist('" + name + "')"), "False") << name;
    EXPECT_EQ(Eval("FileSize('" + name + "')"), "0") << name;
    EXPECT_EQ(Eval("FileDelete('" + name + "')"), "False") << name;
    EXPECT_EQ(Eval("FileCopy('" + name + "'; 'copy.txt')"), "False") << name;
    EXPECT_EQ(Eval("FlashFileSize('" + name + "')"), name == "link/x" ? "0" : "-1") << name;
  }
  EXPECT_EQ(FileBytes(base_ / "outside" / "x"), "secret");
  EXPECT_FALSE(fs::exists(Data("copy.txt")));
}

TEST_F(ScriptFiles, DirectorySetMovesTheScriptsOwnFolderOnly) {
  const fs::path cwd = fs::current_path();
  RunCases({
      {"DirectoryGet()", ""},
      {"DirectorySet('missing')", ""},
      {"DirectorySet('sub')", ""},
      {"DirectoryGet()", "sub"},
      {"FileWrite('in-sub.txt'; 'z')", "True"},
      {"DirectorySet('..')", ""},  // refused: the folder stays
      {"DirectorySet('/tmp')", ""},
      {"DirectoryGet()", "sub"},
      {"FileExist('in-sub.txt')", "True"},
      {"DirectorySet('')", "sub"},
      {"FileExist('sub/in-sub.txt')", "True"},
  });
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_TRUE(fs::exists(Data("sub/in-sub.txt")));
}

TEST_F(ScriptFiles, NodesBlobsAndSubtreesToAndFromFiles) {
  TNod* data = rig_.Add(ClassTNodVarBLOB, "Data", home_);
  TNod* source = rig_.Add(ClassTNodFolder, "Src", home_);
  SetAsDouble(*rig_.Add(ClassTNodVarDouble, "V", source), 7);
  rig_.Add(ClassTNodFolder, "Dst", &rig_.Root());
  std::ofstream(Data("in.bin"), std::ios::binary) << "0123456789";
  RunCases({
      {"FileToObject('in.bin'; '.Data'; 0; 2; 5)", "True"},
      {"FileToObject('in.bin'; '.Data'; 1; 8)", "True"},
      {"FileFromObject('.Data'; 'out.bin')", "True"},
      {"FileFromObject('.Data'; 'out.bin'; 1)", "True"},
      {"FileToObject('in.bin'; '.Missing')", "False"},
      {"BLOB('MyB')", "True"},
      {"FlashFileToBLOB('in.bin')", "True"},
      {"BLOBRead()", "0123456789"},
      {"FlashFileFromBLOB('flash.bin')", "True"},
      {"FlashFileExist('flash.bin')", "True"},
      {"FlashFileRename('flash.bin'; 'flash2.bin')", "True"},
      {"FlashFileSize('flash2.bin')", "10"},
      {"FlashFileKill('flash2.bin')", "True"},
      {"FlashFileExist('flash2.bin')", "False"},
      {"FlashFileConfig(1)", "False"},  // the machine settings operations are not there
      {"ZODCopyToFile('.Src'; 'src.zod')", "True"},
      {"ZODAppendFromFile('src.zod'; ':'; 'Loaded')", "False"},  // the root holds the running script
      {"ZODAppendFromFile('src.zod'; ':Dst'; 'Loaded')", "True"},
      {"Value(':Dst.Loaded.V')", "7"},
      {"ZODPasteFromFile('src.zod'; '.')", "False"},
  });
  EXPECT_EQ(GetAsText(*data), "2345689");
  EXPECT_EQ(FileBytes(Data("out.bin")), "23456892345689");
}

TEST_F(ScriptFiles, WinExecuteStartsOnlyListedProgramsWithoutAShell) {
  const fs::path made = base_ / "outside" / "x;touch y";
  const std::string arguments = "'\"" + made.string() + "\"'";
  EXPECT_EQ(Eval("WinExecute('/usr/bin/touch'; " + arguments + ")"), "False");  // nothing is listed
  hard_->Settings["SCRIPT.WinExecute"] = "touch; /usr/bin/touch";
  EXPECT_EQ(Eval("WinExecute('touch'; 'x')"), "False");  // a bare name is never searched
  EXPECT_EQ(Eval("WinExecute('/bin/sh'; '-c true')"), "False");
  EXPECT_EQ(Eval("WinExecute('/usr/bin/touch'; " + arguments + ")"), "True");
  // The program runs beside the loop; the test waits for it to end.
  for (int i = 0; i < 500 && StartedProgramCount() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ReapStartedPrograms();
  }
  EXPECT_EQ(StartedProgramCount(), 0u);
  EXPECT_TRUE(fs::exists(made));
  EXPECT_FALSE(fs::exists(base_ / "outside" / "y"));
}

// ---- the script nodes

TEST(ScriptNodeText, ATaskThatSetsItsOwnTextKeepsRunningToItsEnd) {
  TResourceRig rig;
  auto* task = static_cast<TNodScriptTsk*>(rig.Add(ClassTNodScriptTsk, "Task", &rig.Root()));
  rig.Add(ClassTNodVarDouble, "Count", &rig.Root());
  SetAsText(*task->ChildById(kScriptSource), ".Script = ':Count = 5'\r:Count = 1");
  task->Run(nullptr);
  EXPECT_EQ(GetAsDouble(*rig.Root().FindChildByName("Count")), 1.0);  // the old run went on
  task->Run(nullptr);
  EXPECT_EQ(GetAsDouble(*rig.Root().FindChildByName("Count")), 5.0);
}

TEST(ScriptNodeText, AResourceTaskCallsARoutineMadeAfterItAndKeepsItsTextOverAReload) {
  TResourceRig rig;
  auto* resource = static_cast<TNodRessScript*>(rig.AddResource("R00001", nullptr, ClassTNodRessScript));
  SetAsText(*resource->Task()->ChildById(kScriptSource), "if OnInit() then\r.InStatus = Later(2)\rend");
  auto* routine = rig.Add(ClassTNodScriptRoutine, "Later", rig.Process().LibraryFolder());
  SetAsText(*routine->ChildById(kScriptSource), "arg Analog X\rresult = TheX * 3");
  rig.RunSeconds(6);
  EXPECT_EQ(GetChildText(*resource, TNodRessDIY::kInStatus), "6");
  const std::string listing = GetAsText(*resource->Task()->ChildById(kScriptSource));
  EXPECT_NE(listing.find("Later(2)"), std::string::npos) << listing;
  TZOD stream;
  ASSERT_TRUE(rig.Save(stream));
  ASSERT_TRUE(rig.Reload(stream));
  auto* loaded = static_cast<TNodRessScript*>(rig.Registry().FindChildByName("R00001"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(GetAsText(*loaded->Task()->ChildById(kScriptSource)), listing);
}

}  // namespace

namespace {

TEST(ScriptConditions, AConditionThatLeavesAParenthesisOrQuoteOpenOrClosesOneTooManyDoesNotCompile) {
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  for (const char* text : {"if MyB<0(then\rend", "while (a do\rend", "if 'a then\rend", "if X0) then\rend",
                           "while (a)) do\rend"}) {
    TScript s(top, CategorySet({kFnctCatScript, kFnctCatFormula}), false, false);
    EXPECT_FALSE(s.LoadAndCompile(text)) << text;
    EXPECT_EQ(s.CompileError(), kScriptErrIfCondition) << text;
  }
  TScript s(top, CategorySet({kFnctCatScript, kFnctCatFormula}), false, false);
  EXPECT_TRUE(s.LoadAndCompile("if (a > (1)) then\rend\rwhile StrLen(')') do\rend"));
  top->Destroy();
}

}  // namespace
