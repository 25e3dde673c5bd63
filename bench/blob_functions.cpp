// The script built-ins that walk a buffer, each at the buffers' 10 MiB cap (the table's at its largest): one
// call must fit the loop's 10 ms tick. Each case prepares the script's current BLOB (MyB) and its second
// buffer (MyC), then times one call per iteration; a call that changes what the next one sees has the change
// undone outside the timing.
//   ./bench_blob_functions --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "functions/formula/array_variable.h"
#include "functions/formula/evaluator.h"
#include "functions/script/script.h"
#include "kernel/buffer.h"
#include "nodes/named.h"
#include "nodes/variables.h"

namespace {

constexpr const char* kCap = "10485760";  // the buffers' cap: 10 MiB

struct TBlobCase {
  const char* Name;
  std::vector<std::string> Setup;  // evaluated once, in order
  std::string Call;                // the call timed
  std::string Undo;                // evaluated after each call, outside the timing ("" for none)
};

// The 10 MiB buffer of one byte, and that buffer with a separator every 8 bytes.
const std::string FillA = std::string("BLOBFill('a'; ") + kCap + "; 0)";
const std::string FillAb = "BLOBFill('ab'; 5242880; 0)";
// (ab) 100 times and "aa": it matches the buffer of FillAb for 201 bytes at every other place.
const std::string Periodic = [] {
  std::string t;
  for (int i = 0; i < 100; ++i) t += "ab";
  return t + "aa";
}();
// The same with the break in the middle: (ab) 50 times, "aa", (ab) 50 times.
const std::string Break = Periodic.substr(0, 100) + "aa" + Periodic.substr(0, 100);
// A setup step done on the current BLOB directly: a flaw every 150 bytes of the buffer of FillAb ("a" where
// a "b" was).
const std::string Flaws = "<flaws>";
const std::string FillFields = std::string("BLOBFill('abcdefg;'; 1310720; 0)");

const std::vector<TBlobCase>& Cases() {
  static const std::vector<TBlobCase> cases = {
      {"BLOBFill_1byte_over_cap", {FillA}, std::string("BLOBFill('x'; ") + kCap + "; 0)", ""},
      {"BLOBFill_1byte_from_empty", {}, std::string("BLOBFill('x'; ") + kCap + "; 0)", "BLOBClear()"},
      {"BLOBFill_3bytes_over_cap", {FillA}, "BLOBFill('xyz'; 3495253; 0)", ""},
      {"BLOBFill_append_to_cap", {}, std::string("BLOBFill('x'; ") + kCap + ")", "BLOBClear()"},
      {"BLOBCRC_8", {FillA}, "BLOBCRC(8)", ""},
      {"BLOBCRC_16", {FillA}, "BLOBCRC(16)", ""},
      {"BLOBCRC_32", {FillA}, "BLOBCRC(32)", ""},
      {"BLOBAddCRC_16", {"BLOBSize(10485758)"}, "BLOBAddCRC(16)", "BLOBSize(10485758)"},
      {"BLOBTestCRC_16", {"BLOBSize(10485758)", "BLOBAddCRC(16)"}, "BLOBTestCRC(16)", "BLOBAddCRC(16)"},
      {"BLOBTestCRC_32", {"BLOBSize(10485756)", "BLOBAddCRC(32)"}, "BLOBTestCRC(32)", "BLOBAddCRC(32)"},
      {"BLOBReadField_no_separator", {FillA}, "BLOBReadField(2; ';')", ""},
      {"BLOBReadField_last_of_many", {FillFields}, "BLOBReadField(1310720; ';')", ""},
      {"BLOBReadFieldToBlob_whole", {FillA}, "BLOBReadFieldToBlob('MyC'; 1; ';')", ""},
      {"BLOBFind_case_blind_absent", {FillA}, "BLOBFind('needle')", ""},
      {"BLOBFind_case_blind_near_misses", {FillA}, "BLOBFind('aaaaaaaaaaaaaaab')", ""},
      {"BLOBFind_case_blind_letters", {FillFields}, "BLOBFind('ABCDEFGH')", ""},
      {"BLOBFind_case_sensitive_absent", {FillA}, "BLOBFind('needle'; 0; 1)", ""},
      {"BLOBFind_case_sensitive_near_misses", {FillA}, "BLOBFind('aaaaaaaaaaaaaaab'; 0; 1)", ""},
      // A buffer that nearly repeats the text everywhere: each place's check fails late, so the search goes
      // over to its linear walk.
      {"BLOBFind_case_sensitive_periodic", {FillAb}, "BLOBFind('" + Periodic + "'; 0; 1)", ""},
      {"BLOBFind_case_blind_periodic", {FillAb}, "BLOBFind('" + Periodic + "')", ""},
      {"BLOBFind_case_sensitive_periodic_break", {FillAb}, "BLOBFind('" + Break + "'; 0; 1)", ""},
      // Each place fails its check at another byte: the search ends on its linear walk (the worst case).
      {"BLOBFind_case_sensitive_flawed_repeats",
       {FillAb, Flaws},
       "BLOBFind('" + Periodic.substr(0, 200) + "'; 0; 1)",
       ""},
      {"BLOBFind_case_blind_flawed_repeats",
       {FillAb, Flaws},
       "BLOBFind('" + Periodic.substr(0, 200) + "')",
       ""},
      {"BLOBSize_grow_to_cap", {}, std::string("BLOBSize(") + kCap + ")", "BLOBClear()"},
      {"BLOBInsert_at_start", {"BLOBSize(10485759)"}, "BLOBInsert('x'; 0)", "BLOBExtract(0; 1)"},
      {"BLOBExtract_first_byte", {FillA}, "BLOBExtract(0; 1)", "BLOBInsert('a'; 0)"},
      {"BLOBWriteFromBlob_whole",
       {"BLOBSize(10485760)", "BLOBSwap('MyC')"},
       "BLOBWriteFromBlob('MyC'; 0)",
       ""},
      {"BLOBInsertFromBlob_append",
       {"BLOBSize(10485760)", "BLOBSwap('MyC')"},
       "BLOBInsertFromBlob('MyC')",
       "BLOBClear()"},
      {"BLOBReadToBlob_whole", {FillA}, "BLOBReadToBlob('MyC')", ""},
      {"BLOBSave_node", {FillA}, "BLOBSave('.Data')", ""},
      {"BLOBLoad_node", {FillA, "BLOBSave('.Data')"}, "BLOBLoad('.Data')", ""},
      // The table ".T" at its largest, 1000 x 10000 cells: a fill or a clear of its last rows walks every
      // cell before them.
      {"CELLFill_last_rows",
       {"TABLE('.T')", "TABLeDim(1000; 10000)"},
       "CELLFill(1; 9999; 1000; 10000; 'abc')",
       ""},
      {"CELLClear_last_rows",
       {"TABLE('.T')", "TABLeDim(1000; 10000)", "CELLFill(1; 9999; 1000; 10000; 'abc')"},
       "CELLClear(1; 9999; 1000; 10000)",
       "CELLFill(1; 9999; 1000; 10000; 'abc')"},
      {"CELLClear_first_rows", {"TABLE('.T')", "TABLeDim(1000; 10000)"}, "CELLClear(1; 1; 1000; 100)", ""},
      {"CELLFill_first_rows",
       {"TABLE('.T')", "TABLeDim(1000; 10000)"},
       "CELLFill(1; 1; 1000; 2; 'abc')",
       "CELLClear(1; 1; 1000; 2)"},
      {"CELLWrite_last_cell",
       {"TABLE('.T')", "TABLeDim(1000; 10000)"},
       "CELLWrite(1000; 10000; 'abc')",
       "CELLClear(1000; 10000)"},
      {"CELLRead_last_cell", {"TABLE('.T')", "TABLeDim(1000; 10000)"}, "CELLRead(1000; 10000)", ""},
  };
  return cases;
}

void BmBlobFunction(benchmark::State& state, const TBlobCase& c) {
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  top->RunStage(kNodStageStart);
  TNod::Create(ClassTNodVarBLOB, "Data", top);
  TNod::Create(ClassTNodVarTableau, "T", top);
  const uint8_t categories = CategorySet({kFnctCatScript, kFnctCatFormula});
  TScript script(top, categories, false, true);
  if (!script.LoadAndCompile("var Blob B\rvar Blob C")) {
    state.SkipWithError("the script did not compile");
    top->Destroy();
    return;
  }
  auto run = [&](const std::string& text) {
    TEval eval(text, top, categories);
    return ValueToString(eval.Evaluate(script.FirstVariable(), &script));
  };
  run("BLOB('MyB')");
  for (const std::string& s : c.Setup) {
    if (s != Flaws) {
      run(s);
      continue;
    }
    TBuffer* blob = script.BLOBBuffer();
    for (uint32_t at = 1; at < blob->Size(); at += 150) blob->Data()[at] = 'a';
  }
  TEval call(c.Call, top, categories);
  std::string result;
  for (auto _ : state) {
    result = ValueToString(call.Evaluate(script.FirstVariable(), &script));
    if (!c.Undo.empty()) {
      state.PauseTiming();
      run(c.Undo);
      state.ResumeTiming();
    }
  }
  state.SetLabel("result " + result.substr(0, 20) + ", size " + run("BLOBSize()"));
  top->Destroy();
}

const bool Registered = [] {
  for (const TBlobCase& c : Cases())
    benchmark::RegisterBenchmark(c.Name, [&c](benchmark::State& s) {
      BmBlobFunction(s, c);
    })->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
