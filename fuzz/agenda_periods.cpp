// The agenda's posted periods text (JSON) on any bytes, read into a fresh agenda resource: the reader gives
// one of its results, never crashes, and the periods text it then writes stays readable by it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "services/agenda/agenda.h"
#include "services/agenda/agenda_documents.h"
#include "testing/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TResourceRig rig(EncodeDateTime(2024, 3, 6, 6, 0, 0));
  rig.Root().SetReadLevel(0);
  rig.RunSeconds(1);
  auto* agenda = dynamic_cast<TNodRessSetPointsPlannedList*>(
      rig.AddResource("Heating", nullptr, ClassTNodRessSetPointsPlannedList));
  if (agenda == nullptr) std::abort();
  rig.Root().NumberUnnumbered();
  rig.RunSeconds(1);
  const int result = agenda->ReadAgendaPeriods(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result < 0 || result > 3) std::abort();
  agenda->ClearParseErrors();
  TBuffer out;
  WriteAgendaPeriods(out, *agenda);
  // What the agenda writes is its own document form, not a post: read back, it is refused or read, and the
  // reader still ends.
  agenda->ReadAgendaPeriods(out.View());
  agenda->ClearParseErrors();
  return 0;
}
