// Feeds arbitrary bytes to the script compiler as a script text (a task, a routine or a page script by the
// first byte), with a small tree for paths, pins, buffers and tables (no hardware object: files stay shut).
// Whatever the bytes, compiling ends; a text that compiles has a listing that compiles again, and the listing
// of that is a fixed point; a slice of the task ends within its budget (in processor time, so that a busy
// machine does not count).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "functions/formula/array_variable.h"
#include "functions/script/script.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"

namespace {

// Milliseconds of this thread's processor time: the work done, whatever else the machine runs meanwhile.
int64_t WorkMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "script: %s\n%s\n", what, text.c_str());
  std::abort();
}

// A small tree for each input (a script may create, copy or free nodes of it): values, a BLOB node and an
// array variable for paths, pins and the buffer and table functions.
struct TTree {
  TTree() {
    Top = TNod::Create(ClassTNodFolder, ":", nullptr);
    SetAsDouble(*TNod::Create(ClassTNodVarDouble, "A", Top), 12.5);
    SetAsText(*TNod::Create(ClassTNodVarString, "S", Top), "text");
    TNod::Create(ClassTNodVarBLOB, "B", Top);
    TNod::Create(ClassTNodVarTableau, "T", Top);
    Top->RunStage(kNodStageStart);
  }
  ~TTree() { Top->Destroy(); }
  TNod* Top = nullptr;
};

std::string Listing(const TScript& script) {
  std::string out;
  script.WriteListing(out, false, false);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool routine = (data[0] & 1) != 0;
  const bool not_task = (data[0] & 2) != 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint8_t categories = CategorySet({kFnctCatScript, kFnctCatFormula});
  TTree tree;
  TScript first(tree.Top, categories, routine, not_task);
  if (!first.LoadAndCompile(text)) return 0;
  const std::string listing = Listing(first);
  TScript second(tree.Top, categories, routine, not_task);
  if (!second.LoadAndCompile(listing)) Fail("the listing does not compile", listing);
  const std::string again = Listing(second);
  TScript third(tree.Top, categories, routine, not_task);
  if (!third.LoadAndCompile(again) || Listing(third) != again) Fail("the listing is no fixed point", again);
  if (!not_task) {
    const int64_t start = WorkMs();
    first.RunTask(&first);
    if (WorkMs() - start > 1000) Fail("a task slice overran", listing);
  }
  return 0;
}
