// The trace blocks' text export for the script function TraceFnctExportBlob.
#include "functions/formula/function_args.h"
#include "functions/formula/function_hooks.h"
#include "kernel/buffer.h"
#include "services/histories/trace_blocks.h"

namespace {

// Enough lines to fill the largest buffer a script keeps.
constexpr uint32_t kMostLines = kScriptBufferMax / 24;

int32_t ExportForScript(TNod& trace, TBuffer& out, int32_t start, int32_t end, bool ymdhms) {
  if (!trace.IsOfClass(ClassTNodFnctTrace)) return -1;
  return static_cast<int32_t>(
      static_cast<TNodFnctTrace&>(trace).ExportText(out, kMostLines, ymdhms ? 8 : 2, start, end));
}

const bool ScriptHooksInstalled = (TraceExportHook.Install(&ExportForScript), true);

}  // namespace
