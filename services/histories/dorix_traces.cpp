// The DORIX server's trace commands read the history blocks of the resource tree: "T?" the samples of one
// block after a date, "TP?" the list of the numbered blocks. A block is found by its Id, walking the tree
// below the resource registry; the first match answers.
//
// The "A"/"M" letter of both answers says whether the block samples by itself ("A": an acquisition block,
// sampled on its tick, command or change) or gets its samples from elsewhere ("M": imported blocks).
#include <algorithm>
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "net/dorix/frames.h"
#include "net/dorix/server.h"
#include "nodes/paths.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "services/histories/trace.h"
#include "services/histories/trace_blocks.h"

namespace {

// One answer of the samples stays below the 64 KiB a DORIX line may hold (a sample takes at most 32
// characters): a larger count asked for is cut to this.
constexpr int32_t kDorixTraceSamplesMax = 1800;

TNodFnctTrace* FirstTraceBlock(int32_t number, bool any) {
  TNod* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  for (TNod* n = NextInTreeOfClass(registry, registry, ClassTNodFnctTrace); n != nullptr;
       n = NextInTreeOfClass(n, registry, ClassTNodFnctTrace)) {
    auto* block = static_cast<TNodFnctTrace*>(n);
    if (any ? block->Id() != 0 : block->Id() == number) return block;
  }
  return nullptr;
}

bool IsDigitalTraceBlock(const TNodFnctTrace& block) {
  return block.TraceKind() == kTraceKindDigital;
}

char TraceModeLetter(const TNodFnctTrace& block) {
  return dynamic_cast<const TNodFnctTraceAcq*>(&block) != nullptr ? 'A' : 'M';
}

uint8_t ReadDorixTraceSamples(int32_t number, int32_t count, int32_t start_date, int32_t limit,
                              std::string& answer) {
  answer.clear();
  TNodFnctTrace* block = FirstTraceBlock(number, false);
  if (block == nullptr) return dorix::kAnswerParameter;
  TTrace* ring = block->Trace();
  if (ring == nullptr) return dorix::kAnswerEnd;
  const auto held = static_cast<int32_t>(std::min(ring->SampleCount(), ring->DeclaredCapacity()));
  int32_t n =
      count > 0 && held >= count ? std::min(count, kDorixTraceSamplesMax) : std::clamp(held, 1, limit);
  if (held == 0) n = 0;
  // Nothing after the start date: the window cannot be placed.
  if (n <= 0 || ring->LastSampleTime() <= start_date ||
      !ring->SelectTimeWindow(start_date, kTraceOpenEnd, kTraceForward, kTraceWindowInside))
    return dorix::kAnswerEnd;
  n = std::min<int32_t>(n, static_cast<int32_t>(ring->WindowCount()));
  const bool digital = IsDigitalTraceBlock(*block);
  // Oldest first, each right after the header: the answer lists them newest first.
  std::string samples;
  int32_t newest = 0;
  for (int32_t i = 0; i < n; ++i) {
    std::string sample = "\t";
    int32_t time = 0;
    if (digital) {
      TTraceDigitalRecord r;
      if (!ring->ReadDigitalSample(r)) break;
      time = r.Time;
      sample += FormatSecs(time, 8) + (r.Value != 0 ? "=1" : "=0");
    } else {
      TTraceAnalogRecord r;
      if (!ring->ReadAnalogSample(r)) break;
      time = r.Time;
      sample += FormatSecs(time, 8) + "=" + FloatToStr(r.Value);
    }
    newest = time;
    samples.insert(0, sample);
  }
  if (newest == 0) return dorix::kAnswerEnd;
  const TDateRecord d = SecsToDateRecord(newest);
  answer = "T=\t" + IntToStrPad(number, number < 100 ? 2 : 3) + (digital ? "\t1\t" : "\t2\t") +
           TraceModeLetter(*block) + "\t0\t" + TwoDigits(d.Day) + "\t" + TwoDigits(d.Month) + "\t" +
           IntToStr(2000 + d.Year) + "\t" + TwoDigits(d.Hour) + "\t" + TwoDigits(d.Minute) + "\t" +
           TwoDigits(d.Second) + samples;
  return 0;
}

// The label of the node an acquisition block's input is linked to, empty when unlinked; the title of any
// other block.
std::string TraceSourceLabel(const TNodFnctTrace& block) {
  if (dynamic_cast<const TNodFnctTraceAcq*>(&block) == nullptr) return block.Title();
  const auto* pin = dynamic_cast<const TNodPropIOIn*>(block.ChildById(kTraceIn));
  TNod* source = pin != nullptr && pin->Link() != nullptr ? pin->Link()->Target() : nullptr;
  return source != nullptr ? source->GetLabel() : std::string();
}

uint8_t ListDorixTraces(int32_t number, std::string& answer) {
  answer.clear();
  TNod* registry = ResourceRegistry();
  if (registry == nullptr || FirstTraceBlock(0, true) == nullptr) return dorix::kAnswerEnd;
  for (TNod* n = NextInTreeOfClass(registry, registry, ClassTNodFnctTrace); n != nullptr;
       n = NextInTreeOfClass(n, registry, ClassTNodFnctTrace)) {
    const auto& block = *static_cast<TNodFnctTrace*>(n);
    if (block.Id() == 0 || (number != 0 && block.Id() != number)) continue;
    if (answer.empty()) answer = "TP=";
    // Labels and titles are free texts: a control character in them would break the fields.
    answer += "\t" + IntToStrPad(block.Id(), 3) + "\t" + TraceModeLetter(block) + "\t" +
              RemoveControlChars(TraceSourceLabel(block)) + "\t0\t5\t0\t\t" +
              (IsDigitalTraceBlock(block) ? "1" : "2") + "\t" + RemoveControlChars(block.Title());
    if (number != 0) break;
  }
  return answer.empty() ? dorix::kAnswerEnd : 0;
}

// Installed once: the history blocks answer the DORIX server's trace commands.
struct TDorixTraceInstaller {
  TDorixTraceInstaller() {
    DorixTraceHooks.ReadSamples.Install(&ReadDorixTraceSamples);
    DorixTraceHooks.ListTraces.Install(&ListDorixTraces);
  }
} DorixTraceInstaller;

}  // namespace
