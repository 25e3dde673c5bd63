// The ZOP publication under load: 2,000 published variables change once each and their changes go to a
// subscriber (the subscription folder of the same tree, reading each message as a peer's would, with the
// site and its 2,000 variables already built); reported: changes per second, bytes per change and
// messages. The change ring's cost per change: a published variable's change (the change, its listener
// call and the ring record) beside the same change of a variable nobody publishes (the anchor).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/zod.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "services/zop/publication.h"
#include "services/zop/subscription.h"
#include "testing/resources.h"

namespace {

// The subscriber finds a value line's variable by walking its site: 2,000 keep the set-up short.
constexpr int kItems = 2000;

struct TPublishRig {
  TPublishRig() {
    TNodRessZOPExport::RingSize = 2 * kItems + 100;
    TNod* folder = Rig.Add(ClassTNodFolder, "Items");
    for (int i = 0; i < kItems; ++i) {
      TNod* item = Rig.Add(ClassTNodVarLong, "V" + std::to_string(i), folder);
      item->SetFlags(static_cast<uint8_t>(item->Flags() | 0x30));
      Items.push_back(item);
    }
    Plain = Rig.Add(ClassTNodVarLong, "Plain");
    TNod* connection = Rig.Add(ClassTNodVarBoolean, "Cnx");
    Publication = static_cast<TNodRessZOPExport*>(Rig.AddResource("Pub", nullptr, ClassTNodRessZOPExport));
    SetChildText(*Publication, TNodRessZOPExport::kPushCnx, connection->GetPath());
    SetChildText(*Publication, TNodRessZOPExport::kPushIdentity, "BENCH");
    for (TNod* item : Items) Publication->AddItem(item);
    Rig.RunSeconds(4);
    // The first build makes the subscriber's site and its variables.
    while (Drain(nullptr) > 0 || Publication->Ring()->Waiting() > 0) Rig.RunSeconds(0.1);
  }
  // Every waiting message to the subscriber; the messages sent, their bytes added to `bytes`.
  int Drain(uint64_t* bytes) {
    int messages = 0;
    for (;;) {
      std::unique_ptr<TBuffer> message = Publication->BuildNextMessage();
      if (message == nullptr) return messages;
      if (bytes != nullptr) *bytes += message->Size();
      TZODValue record;
      ValueFromBlob(record, message.get());
      Publication->AcknowledgeMessage(SubscriptionFolder()->HandlePublication(nullptr, nullptr, record));
      ++messages;
    }
  }

  TResourceRig Rig;
  std::vector<TNod*> Items;
  TNod* Plain = nullptr;
  TNodRessZOPExport* Publication = nullptr;
};

TPublishRig& Shared() {
  static TPublishRig rig;
  return rig;
}

void BM_PublishToSubscriber(benchmark::State& state) {
  TPublishRig& rig = Shared();
  int32_t value = 0;
  uint64_t bytes = 0;
  int64_t changes = 0;
  int64_t messages = 0;
  for (auto _ : state) {
    ++value;
    for (TNod* item : rig.Items) SetAsLong(*item, value);
    messages += rig.Drain(&bytes);
    changes += kItems;
  }
  state.counters["changes/s"] = benchmark::Counter(static_cast<double>(changes), benchmark::Counter::kIsRate);
  state.counters["bytes/change"] = static_cast<double>(bytes) / static_cast<double>(changes);
  state.counters["messages"] = static_cast<double>(messages) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PublishToSubscriber)->Unit(benchmark::kMillisecond);

// The anchor: the same change of a variable nobody publishes.
void BM_ChangeUnpublished(benchmark::State& state) {
  TPublishRig& rig = Shared();
  int32_t value = 0;
  for (auto _ : state) SetAsLong(*rig.Plain, ++value);
}
BENCHMARK(BM_ChangeUnpublished);

// A published variable's change: the listener call and its record in the ring (dropped from time to time
// so the ring never fills).
void BM_ChangeRecorded(benchmark::State& state) {
  TPublishRig& rig = Shared();
  TNod* item = rig.Items[0];
  int32_t value = 0;
  for (auto _ : state) {
    SetAsLong(*item, ++value);
    if ((value & 0x3FF) == 0) {
      state.PauseTiming();
      TExportIOJrnl* ring = rig.Publication->Ring();
      ring->Read = ring->LastSent = ring->Write;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_ChangeRecorded);

}  // namespace
