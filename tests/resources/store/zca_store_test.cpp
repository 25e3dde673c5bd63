// The record store of a resource: made by its owner, readings on a rising trigger and at period
// boundaries, capacity through its property, the buffer's checks when it is given, and field-list changes.
#include "resources/store/zca_store.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "resources/resource_pages.h"
#include "testing/process_state.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace zca_store_test {

// A resource that owns an editable store and answers its data fields from a table.
class TStoreOwner : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    if (stage == kNodStageCreate) AddKindOptions(kZCACapable | kZCAAutoFlux);
    TNodRess::HandleStage(stage);
  }
  bool GetZCAInputValue(std::string_view field, TZODValue& value, int32_t& code) override {
    code = 0;
    auto it = Values.find(std::string(field));
    if (it == Values.end()) {
      ValueClear(value);
      code = 2;
      return false;
    }
    ValueFromDouble(value, it->second);
    return true;
  }
  std::map<std::string, double> Values;
};
ORVO_NOD_CLASS_DEFINE(TStoreOwner, TNodRess, NodInfoDefault(kKindBoolean, 62));

// One minute (period choice 7).
constexpr int kOneMinute = 7;
// 2026-12-19 12:00:30 UTC: half a minute after a boundary.
constexpr int32_t kStart = 851428830;

TZCAFieldDescriptor Field(const char* name, uint8_t type, const char* label = "") {
  TZCAFieldDescriptor f;
  f.Name = name;
  f.Type = type;
  f.Label = label;
  return f;
}

class ZCAStore : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<TResourceRig>(kStart);
    owner_ = static_cast<TStoreOwner*>(rig_->AddResource("Flux", nullptr, ClassTStoreOwner));
    TZODValue on;
    ValueFromBool(on, true);
    owner_->SetChildValue(kRessZCAEnabled, on);
    store_ = dynamic_cast<TNodZCA*>(owner_->ChildById(kRessZCA));
    ASSERT_NE(store_, nullptr);
    TZCAFieldList list;
    InitZCABaseFields(list);
    list.push_back(Field("Energy", kZCADouble));
    list.push_back(Field("Level", kZCAByte));
    store_->ApplyFieldList(list);
  }
  void TearDown() override { rig_.reset(); }
  void SetLong(int32_t id, int32_t n) {
    TZODValue v;
    ValueFromLong(v, n);
    store_->SetChildValue(id, v);
  }
  int Kind(int slot) { return int(store_->Ring().FieldAsDouble(slot, 2)); }
  // Seconds later on the manual clock, one step at a time, calling CheckStep each second.
  int StepSeconds(int seconds, bool trigger) {
    int added = 0;
    for (int i = 0; i < seconds; ++i) {
      rig_->RunMs(1000);
      added += store_->CheckStep(trigger, false) ? 1 : 0;
    }
    return added;
  }

  TKeptProcessState kept_;
  std::unique_ptr<TResourceRig> rig_;
  TStoreOwner* owner_ = nullptr;
  TNodZCA* store_ = nullptr;
};

TEST_F(ZCAStore, TheOwnerMakesItsStoreInFaultUntilAnExchange) {
  EXPECT_EQ(store_->GetName(), "ZCA");
  EXPECT_EQ(store_->ExchangeStatus(), kZCAExchangeNone);
  EXPECT_TRUE(store_->Editable());
  EXPECT_EQ(store_->Capacity(), kZCAInitialCapacity);
  EXPECT_EQ(store_->Ring().Count(), 0);
  SetLong(kZCAErrorProp, 40);
  EXPECT_EQ(store_->ExchangeStatus(), 15);
}

TEST_F(ZCAStore, ReadingKindsOnPeriodsAndTriggerEdges) {
  SetLong(kZCATopPeriodProp, kOneMinute);
  store_->CheckStep(false, true);  // primes the period as the start does
  EXPECT_EQ(StepSeconds(29, false), 0);
  EXPECT_EQ(StepSeconds(1, false), 1);  // the boundary
  EXPECT_EQ(Kind(1), kZCAFirstPeriodic);
  EXPECT_EQ(StepSeconds(60, false), 1);
  EXPECT_EQ(Kind(2), kZCAPeriodic);
  // A rising trigger records once, however long it stays up.
  EXPECT_EQ(StepSeconds(3, true), 1);
  EXPECT_EQ(Kind(3), kZCAEvent);
  // A rise while inhibited records nothing, not even when the inhibit falls.
  store_->CheckStep(false, false);
  rig_->RunMs(1000);
  EXPECT_FALSE(store_->CheckStep(true, true));
  rig_->RunMs(1000);
  EXPECT_FALSE(store_->CheckStep(true, false));
  EXPECT_EQ(store_->TopCount(), 3);
}

TEST_F(ZCAStore, FirstEventReadingOfANewStore) {
  rig_->RunMs(1000);
  EXPECT_TRUE(store_->CheckStep(true, false));
  EXPECT_EQ(Kind(1), kZCAFirstEvent);
  // Without a period and without an edge nothing is ever recorded.
  EXPECT_EQ(StepSeconds(200, true), 0);
}

TEST_F(ZCAStore, CapacityThroughItsPropertyKeepsTheNewest) {
  SetLong(kZCACapacityProp, 5);
  for (int k = 1; k <= 7; ++k) {
    owner_->Values["Energy"] = k;
    owner_->Values["Level"] = 300;
    ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart + k));
  }
  EXPECT_EQ(store_->Ring().NewestSlot(), 2);
  EXPECT_EQ(store_->Ring().OldestSlot(), 3);
  EXPECT_EQ(store_->Ring().FieldAsDouble(2, 5), 255);
  SetLong(kZCACapacityProp, 8);
  EXPECT_EQ(store_->Ring().NewestSlot(), 5);
  EXPECT_EQ(store_->Ring().FieldAsDouble(1, 4), 3);
  SetLong(kZCACapacityProp, 1);  // the property's least capacity is 5
  EXPECT_EQ(store_->Capacity(), 5);
  EXPECT_EQ(store_->Ring().Count(), 5);
}

TEST_F(ZCAStore, BrokenBuffersAreRebuiltAndNotPersistSavesNothing) {
  for (int k = 1; k <= 3; ++k) ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart + k));
  TZODValue saved;
  ASSERT_TRUE(store_->GetValue(saved));
  std::unique_ptr<TBuffer> copy = saved.Value.Blob->Clone();
  copy->Data()[12] = 200;  // count over the capacity
  TZODValue broken;
  ValueFromBlob(broken, copy.get());
  store_->SetValue(broken);
  EXPECT_EQ(store_->Ring().Count(), 0);
  EXPECT_TRUE(store_->AddRecord(kZCAPeriodic, kStart + 10));
  EXPECT_EQ(store_->Ring().Count(), 1);

  TZODValue on;
  ValueFromBool(on, true);
  store_->SetChildValue(kZCANotPersistProp, on);
  TZODValue empty;
  ASSERT_TRUE(store_->GetValue(empty));
  EXPECT_EQ(ValueAsBuffer(empty)->Size(), 0u);
}

TEST_F(ZCAStore, RenamingAFieldEmptiesTheStoreALabelKeepsIt) {
  ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart + 1));
  TZCAFieldList list = store_->FieldList();
  list[3].Label = "Compteur";
  store_->ApplyFieldList(list);
  EXPECT_EQ(store_->Ring().Count(), 1);
  list[3].Name = "Energie";
  store_->ApplyFieldList(list);
  EXPECT_EQ(store_->Ring().Count(), 0);
}

TEST_F(ZCAStore, FieldListTextRoundTrips) {
  TBuffer text;
  store_->ExportFieldList(text);
  TZCAFieldList before = store_->FieldList();
  TZCAFieldList three;
  InitZCABaseFields(three);
  store_->ApplyFieldList(three);
  ASSERT_EQ(store_->FieldList().size(), 3u);
  EXPECT_TRUE(store_->ImportFieldList(text.View()));
  EXPECT_EQ(store_->FieldList(), before);
}

// Occurrences of the text in the page.
size_t CountOf(std::string_view page, std::string_view text) {
  size_t n = 0;
  for (size_t at = page.find(text); at != std::string_view::npos; at = page.find(text, at + 1)) ++n;
  return n;
}

TEST_F(ZCAStore, TheRecordsPageShowsTheNewestThousand) {
  SetLanguage(0);
  SetLong(kZCACapacityProp, 2000);
  for (int k = 1; k <= 1500; ++k) {
    owner_->Values["Energy"] = k;
    ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart + 60 * k));
  }
  THTMLBuffer page;
  {
    TCurrentPageScope scope(&page);
    page.WritePermission = true;
    store_->WritePage();
  }
  const std::string text = AsRead(std::string(page.View()));
  EXPECT_NE(text.find(Utf8ToAnsi("Relevés du flux: Flux")), std::string::npos);
  EXPECT_NE(text.find(Utf8ToAnsi("Nombre de relevés en mémoire")), std::string::npos);
  EXPECT_EQ(CountOf(text, "<tr><td>"), 1000u);
  // Newest first: 1500 down to 501.
  const size_t newest = text.find(">1500<");
  const size_t oldest_shown = text.find(">501<");
  ASSERT_NE(newest, std::string::npos);
  ASSERT_NE(oldest_shown, std::string::npos);
  EXPECT_LT(newest, oldest_shown);
  EXPECT_EQ(text.find(">500<"), std::string::npos);
  // A store not registered with a data center yet shows every reading waiting.
  ASSERT_EQ(store_->Customer(), 0);
  EXPECT_EQ(CountOf(text, "En attente d&#39;envoi au Data-Center"), 1000u);
}

// A capable kind whose remaining options are chosen by the test; the options live above the 16 low bits too.
class TFlaggedOwner : public TNodRess {
 public:
  const TNodClass& Class() const override;
  static inline uint32_t NextOptions = 0;
  void HandleStage(uint8_t stage) override {
    if (stage == kNodStageCreate) AddKindOptions(kZCACapable | NextOptions);
    TNodRess::HandleStage(stage);
  }
};
ORVO_NOD_CLASS_DEFINE(TFlaggedOwner, TNodRess, NodInfoDefault(kKindBoolean, 62));

// Which kind options offer the "Gestion du flux" choice on the identity tab and bind the store editable.
TEST(ZCAKindOptions, FieldEditorAndHidingTakeTheirOwnBits) {
  struct Case {
    uint32_t Options;
    bool ChoiceShown;
    bool Editable;
  };
  const Case cases[] = {
      {0, true, false},
      {kZCAFieldEditor, false, true},
      {kZCAAutoFlux, false, true},
      {kHideZCAChoice, false, false},
      {kHideZCATabs, false, false},
      {kSmallScreenRows, true, false},
  };
  TKeptProcessState kept;
  SetLanguage(0);
  TResourceRig rig(kStart);
  rig.Root().SetReadLevel(0);
  webtest::TWebClient client(&rig.Root());
  int n = 0;
  for (const Case& c : cases) {
    TFlaggedOwner::NextOptions = c.Options;
    auto* r = static_cast<TNodRess*>(
        rig.AddResource(("R" + std::to_string(++n)).c_str(), nullptr, ClassTFlaggedOwner));
    TFlaggedOwner::NextOptions = 0;
    EXPECT_EQ(r->KindOptions(), kZCACapable | c.Options) << "options are kept whole: " << c.Options;
    const std::string page =
        AsRead(client.Get(GetUrlPath(r) + "-" + std::to_string(kRessServiceIdentity), 3).Body);
    EXPECT_EQ(page.find("Gestion du flux") != std::string::npos, c.ChoiceShown) << c.Options;
    TZODValue on;
    ValueFromBool(on, true);
    r->SetChildValue(kRessZCAEnabled, on);
    auto* store = dynamic_cast<TNodZCA*>(r->ChildById(kRessZCA));
    ASSERT_NE(store, nullptr) << c.Options;
    EXPECT_EQ(store->Editable(), c.Editable) << c.Options;
  }
}

}  // namespace zca_store_test
