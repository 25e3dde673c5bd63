#include "services/histories/trace_blocks.h"

#include <gtest/gtest.h>

#include "kernel/buffer.h"
#include "nodes/values.h"
#include "testing/resources.h"

namespace {

class TraceBlocks : public ::testing::Test {
 protected:
  TraceBlocks() {
    resource_ = rig_.AddResource("Pump");
    rig_.RunSeconds(12);  // past the first 10 s of uptime
  }
  template <class T>
  T* AddBlock(const char* name) {
    return dynamic_cast<T*>(rig_.Add(*ClassOf<T>(), name, resource_->FnctFolder()));
  }
  template <class T>
  static const TNodClass* ClassOf() {
    if constexpr (std::is_same_v<T, TNodFnctTraceAnalog>) return &ClassTNodFnctTraceAnalog;
    return &ClassTNodFnctTraceDigital;
  }
  static void Set(TNod& block, int32_t id, double x) {
    TZODValue v;
    ValueFromDouble(v, x);
    block.ChildById(id)->SetValue(v);
    block.SetChildValue(id, v);
  }

  TResourceRig rig_;
  TNodRess* resource_ = nullptr;
};

TEST_F(TraceBlocks, TopMinuteSamplesOnceAMinute) {
  auto* b = AddBlock<TNodFnctTraceAnalog>("F1");
  ASSERT_NE(b, nullptr);
  Set(*b, kTraceTop, 5);
  rig_.RunSeconds(180);
  EXPECT_GE(b->SampleCount(), 3u);
  EXPECT_LE(b->SampleCount(), 4u);
}

TEST_F(TraceBlocks, HysteresisCmdEdgeAndHold) {
  auto* b = AddBlock<TNodFnctTraceAnalog>("F2");
  ASSERT_NE(b, nullptr);
  Set(*b, kTraceChanged, 1);
  Set(*b, kTraceHysteresis, -0.5);  // stored as its absolute value
  EXPECT_EQ(GetChildDouble(*b, kTraceHysteresis), 0.5);
  const uint32_t before = b->SampleCount();
  Set(*b, kTraceIn, 0.5);
  rig_.RunSeconds(2);
  EXPECT_EQ(b->SampleCount(), before) << "a change of exactly 0.5 takes no sample";
  Set(*b, kTraceIn, 1.01);
  rig_.RunSeconds(2);
  EXPECT_EQ(b->SampleCount(), before + 1) << "0.51 does";

  auto* d = AddBlock<TNodFnctTraceDigital>("F3");
  ASSERT_NE(d, nullptr);
  Set(*d, kTraceCmd, 1);
  rig_.RunSeconds(3);
  EXPECT_EQ(d->Count(), 1) << "a command that stays true samples once";
  Set(*d, kTraceCmd, 0);
  rig_.RunSeconds(2);
  EXPECT_EQ(d->Count(), 1);
  Set(*d, kTraceHold, 1);
  Set(*d, kTraceCmd, 1);
  rig_.RunSeconds(2);
  EXPECT_EQ(d->Count(), 1) << "Hold stores nothing";
}

TEST_F(TraceBlocks, FileNamesAreCleanedAndAStepChangeRefusesTheOldFile) {
  EXPECT_EQ(TraceFileNameOf("R00012.F1"), "Traces&R00012_F1.BIN");
  EXPECT_EQ(TraceFileNameOf("a/b\\c..d\x01"), "Traces&a_b_c__d_.BIN");
  auto* b = AddBlock<TNodFnctTraceAnalog>("F4");
  ASSERT_NE(b, nullptr);
  auto* ring = dynamic_cast<TTraceAnalog*>(b->Trace());
  ASSERT_NE(ring, nullptr);
  for (int i = 1; i <= 150; ++i) ring->Append({kTraceSampleFlag, 1000 + i, double(i)});
  std::unique_ptr<TBuffer> image = ring->SaveToBuffer();
  ASSERT_NE(image, nullptr);
  auto same = TTrace::Create(nullptr, 100, kTraceKindAnalog);
  ASSERT_TRUE(same->LoadFromBuffer(image.get()));
  EXPECT_EQ(same->OldestSampleTime(), 1051);
  auto bigger = TTrace::Create(nullptr, 200, kTraceKindAnalog);
  EXPECT_FALSE(bigger->LoadFromBuffer(image.get()));
  // A valid check value over indexes the ring could not have written is refused.
  image->Data()[18] = 0xFF;  // write index
  image->Data()[0] = image->Data()[1] = image->Data()[2] = image->Data()[3] = 0;
  const uint32_t crc = image->CRC32();
  for (int k = 0; k < 4; ++k) image->Data()[k] = static_cast<uint8_t>(crc >> (8 * k));
  EXPECT_FALSE(same->LoadFromBuffer(image.get()));
  // Any flipped byte fails the check.
  std::unique_ptr<TBuffer> fresh = ring->SaveToBuffer();
  fresh->Data()[300] ^= 1;
  EXPECT_FALSE(same->LoadFromBuffer(fresh.get()));
}

}  // namespace
