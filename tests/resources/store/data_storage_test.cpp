// The data-storage resource: its input pins follow the store's structure, Cmd and the period record
// readings once a second, its outputs publish them, and it is in fault until an exchange is OK.
#include "resources/store/data_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/store/zca_store.h"
#include "testing/process_state.h"
#include "testing/resources.h"

namespace data_storage_test {

// 2026-12-19 12:00:30 UTC.
constexpr int32_t kStart = 851428830;
// The value goes into kZCATopPeriodProp as it stands: it is the property's code for a period, not
// a number of seconds or minutes.
constexpr int kOneMinute = 7;

TZCAFieldDescriptor Field(const char* name, uint8_t type) {
  TZCAFieldDescriptor f;
  f.Name = name;
  f.Type = type;
  return f;
}

// Each test gets its own rig with one data-storage resource and the record store that belongs to
// it.
class DataStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(0);
    rig_ = std::make_unique<TResourceRig>(kStart);
    flux_ = static_cast<TNodRessZCA*>(rig_->AddResource("Flux", nullptr, ClassTNodRessZCA));
    store_ = flux_->Store();
    ASSERT_NE(store_, nullptr);
    // Readings address fields by position from 1, and the three step fields come first, so Energy
    // is field 4, Count field 5 and LocalTime field 6.
    TZCAFieldList list;
    InitZCABaseFields(list);
    list.push_back(Field("Energy", kZCADouble));
    list.push_back(Field("Count", kZCAByte));
    list.push_back(Field("LocalTime", kZCADate));
    store_->ApplyFieldList(list);
  }
  void TearDown() override { rig_.reset(); }
  // A failed ASSERT leaves only this helper; the test that called it goes on with the pin unset.
  void SetPin(std::string_view name, double x) {
    TNod* pin = flux_->FindChildByName(name);
    ASSERT_NE(pin, nullptr) << name;
    TZODValue v;
    ValueFromDouble(v, x);
    pin->SetValue(v);
  }
  void SetCmd(bool on) {
    TZODValue v;
    ValueFromBool(v, on);
    flux_->ChildById(kFluxCmd)->SetValue(v);
  }
  std::string Output(int32_t id) {
    TZODValue v;
    flux_->GetChildValue(id, v);
    return ValueAsStr(v);
  }
  // Field 2 of a record is StepKind; slots count from 1, so Kind(1) is the first reading of a ring
  // that has not wrapped.
  int Kind(int slot) { return int(store_->Ring().FieldAsDouble(slot, 2)); }

  // Declared before rig_, so it is built first and destroyed last, around everything the rig does.
  TKeptProcessState kept_;
  std::unique_ptr<TResourceRig> rig_;
  TNodRessZCA* flux_ = nullptr;
  TNodZCA* store_ = nullptr;
};

TEST_F(DataStorage, PinsFollowTheStructure) {
  // A pin is named after its field with a leading underscore. The field type picks the pin class:
  // Double gives an analog input, Byte an integer input, and Date no pin.
  EXPECT_NE(dynamic_cast<TNodPropIOInAnalog*>(flux_->FindChildByName("_Energy")), nullptr);
  EXPECT_NE(dynamic_cast<TNodPropIOInInteger*>(flux_->FindChildByName("_Count")), nullptr);
  EXPECT_EQ(flux_->FindChildByName("_LocalTime"), nullptr);
  TZCAFieldList list = store_->FieldList();
  // Index 3 is Energy, the first entry after the three step fields. Applying the shorter list must
  // remove its pin and leave the one of Count.
  list.erase(list.begin() + 3);
  store_->ApplyFieldList(list);
  EXPECT_EQ(flux_->FindChildByName("_Energy"), nullptr);
  EXPECT_NE(flux_->FindChildByName("_Count"), nullptr);
}

TEST_F(DataStorage, CmdEdgesAndPeriodsRecordTheInputs) {
  SetPin("_Energy", 12.5);
  // 300 does not fit the Byte field, so the reading below holds 255: the value is clamped, not
  // wrapped to 44.
  SetPin("_Count", 300);
  rig_->RunSeconds(4);  // resources run from 3 s of uptime on
  EXPECT_EQ(store_->Ring().Count(), 0);
  SetCmd(true);
  rig_->RunSeconds(3);  // Cmd staying up records once
  ASSERT_EQ(store_->Ring().Count(), 1);
  EXPECT_EQ(Kind(1), kZCAFirstEvent);
  EXPECT_EQ(store_->Ring().FieldAsDouble(1, 4), 12.5);
  EXPECT_EQ(store_->Ring().FieldAsDouble(1, 5), 255);
  EXPECT_EQ(Output(kFluxStepCount), "1");
  EXPECT_EQ(Output(kFluxStepTime), FormatSecs(store_->Ring().NewestTime(), 8));
  // Cmd has to be down for a run of the resource before it goes up again, otherwise there is no
  // new rising edge. This second edge is recorded as kZCAEvent, where the first gave
  // kZCAFirstEvent.
  SetCmd(false);
  rig_->RunSeconds(1);
  SetCmd(true);
  rig_->RunSeconds(1);
  EXPECT_EQ(Kind(2), kZCAEvent);
  // A period set now is due at once, then at each minute.
  TZODValue period;
  ValueFromLong(period, kOneMinute);
  store_->SetChildValue(kZCATopPeriodProp, period);
  // 4 + 3 + 1 + 1 + 1 = 10 s have now run, so the clock is near 12:00:40 and the third reading
  // cannot come from a minute boundary.
  rig_->RunSeconds(1);
  ASSERT_EQ(store_->Ring().Count(), 3);
  EXPECT_EQ(Kind(3), kZCAPeriodic);
  rig_->RunSeconds(30);  // 12:00:30 + 40 s: past 12:01:00
  EXPECT_EQ(store_->Ring().Count(), 4);
  EXPECT_EQ(Output(kFluxStepCount), "4");
}

TEST_F(DataStorage, InFaultUntilAnExchangeIsOk) {
  // Runs past the 3 s start delay, so the fault seen here is that of a running resource.
  rig_->RunSeconds(4);
  EXPECT_TRUE(flux_->Fault());
  EXPECT_NE(flux_->GetStateText(), "Ok");
  store_->SetExchangeStatus(kZCAExchangeOk);
  rig_->RunSeconds(2);
  EXPECT_FALSE(flux_->Fault());
  EXPECT_EQ(flux_->GetStateText(), "Ok");
}

// The flux after a save and a reload of the tree.
TNodRessZCA* Reloaded(TResourceRig& rig, const std::string& path) {
  // Saves the tree into a stream and loads it back, then looks the node up by path, because
  // pointers taken before the reload must not be used after it. Null means that a step failed or
  // that the path leads to no data-storage resource.
  TZOD stream;
  if (!rig.Save(stream) || !rig.Reload(stream)) return nullptr;
  return dynamic_cast<TNodRessZCA*>(FindByPath(&rig.Root(), path));
}

TEST_F(DataStorage, ReadingsSurviveARestartUnlessNotPersist) {
  SetPin("_Energy", 4.25);
  // AddRecord is given its times here and reads the pins at the call, so the clock need not run.
  // The second time must be later than the first, since the ring refuses a reading that is not
  // newer.
  ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart - 10));
  ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart - 5));
  const std::string path = flux_->GetPath();
  flux_ = Reloaded(*rig_, path);
  ASSERT_NE(flux_, nullptr);
  store_ = flux_->Store();
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(store_->FieldList().size(), 6u);
  EXPECT_EQ(store_->Ring().Count(), 2);
  EXPECT_EQ(store_->Ring().FieldAsDouble(2, 4), 4.25);
  EXPECT_EQ(store_->TopCount(), 2);
  EXPECT_NE(flux_->FindChildByName("_Energy"), nullptr);

  TZODValue on;
  ValueFromBool(on, true);
  // With this property on, the next reload brings back the six fields but none of the readings.
  store_->SetChildValue(kZCANotPersistProp, on);
  flux_ = Reloaded(*rig_, path);
  ASSERT_NE(flux_, nullptr);
  EXPECT_EQ(flux_->Store()->Ring().Count(), 0);
  EXPECT_EQ(flux_->Store()->FieldList().size(), 6u);
}

TEST_F(DataStorage, ABrokenLoadedStoreIsEmptiedWithAJournalLine) {
  ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart - 10));
  ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart - 5));
  TZODValue saved;
  ASSERT_TRUE(store_->GetValue(saved));
  std::unique_ptr<TBuffer> copy = saved.Value.Blob->Clone();
  // Two readings in a ring that is not full must have slot 2 as the newest; 9 breaks that rule.
  // The change is made in a clone, so the store's own buffer stays intact until SetValue.
  copy->Data()[16] = 9;  // the newest slot out of order
  TZODValue broken;
  ValueFromBlob(broken, copy.get());
  rig_->RunSeconds(4);
  // Counted after the run, so that lines written while the resources start are not taken for the
  // one line expected from SetValue.
  const size_t before = rig_->Events().size();
  store_->SetValue(broken);
  EXPECT_EQ(store_->Ring().Count(), 0);
  ASSERT_EQ(rig_->Events().size(), before + 1);
  EXPECT_NE(std::string(rig_->Events().back().State.View()).find("Flux vide"), std::string::npos);
}

}  // namespace data_storage_test
