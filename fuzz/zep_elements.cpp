// The ZEP element reader on any bytes: each element read is written again and must read back the same
// (status and argument as the writer cleans them), every call moves the read position on or ends the body,
// and no block is larger than the reader's cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/buffer.h"
#include "kernel/exchange_elements.h"

namespace {

void CheckZepRewrite(const TZepCommand& read) {
  if (read.ID.empty() || read.Command == kZepNone) return;
  TBuffer again;
  if (!again.AppendZepCmd(read)) abort();
  TBuffer back_data;
  TZepCommand back;
  back.Data = &back_data;
  if (!again.ParseZepCmd(back)) abort();
  const bool with_data = read.Data->Size() > 0;
  if (back.ID != read.ID || back.Command != read.Command ||
      back.Status != ZepAttributeText(read.Status, kZepStatusMax) ||
      back.Argument != ZepAttributeText(read.Argument, kZepArgumentMax) ||
      (with_data && back.Encoding != read.Encoding) || back_data.View() != read.Data->View())
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBuffer body;
  if (!body.Append(data, static_cast<uint32_t>(size))) return 0;
  TBuffer block;
  TZepCommand cmd;
  cmd.Data = &block;
  for (;;) {
    const uint32_t before = body.Position();
    if (!body.ParseZepCmd(cmd)) break;
    if (body.Position() <= before || body.Position() > body.Size()) abort();
    if (block.Size() > kZepDataMax || cmd.ID.size() > kZepIdMax || cmd.Status.size() > kZepStatusMax ||
        cmd.Argument.size() > kZepArgumentMax || cmd.Command > kZepCommandCount)
      abort();
    CheckZepRewrite(cmd);
  }
  if (body.Position() != body.Size()) abort();
  return 0;
}
