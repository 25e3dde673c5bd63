// The data-storage script resource: its pins follow the store's structure, each new StepTime date records
// a reading at that date (the same date twice, a text that is no date or an older date record nothing),
// StepCount follows the store, periods record nothing, and the witness shows a storage fault.
#include "functions/script/script_zca.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"
#include "testing/process.h"
#include "testing/process_state.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace script_zca_test {

// 2026-12-19 12:00:30 UTC.
constexpr int32_t kStart = 851428830;
// This value goes as it stands into kZCATopPeriodProp; it is not a count of seconds. The 70
// seconds run in APeriodRecordsNothing are chosen to outlast the minute it is named for.
constexpr int kOneMinute = 7;

// Only the name and the type are set; the rest of the descriptor stays as its default construction
// leaves it.
TZCAFieldDescriptor Field(const char* name, uint8_t type) {
  TZCAFieldDescriptor f;
  f.Name = name;
  f.Type = type;
  return f;
}

// Each test gets a fresh resource named Meter whose store holds the base fields followed by
// Energy, On and LocalTime. Tests write to the resource's pins and read the outcome from the
// store's ring or from StepCount.
class ScriptZCA : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(0);
    rig_ = std::make_unique<TResourceRig>(kStart);
    rig_->Root().SetReadLevel(0);
    res_ = static_cast<TNodRessScriptZCA*>(rig_->AddResource("Meter", nullptr, ClassTNodRessScriptZCA));
    store_ = res_->Store();
    // A fatal failure here makes GoogleTest skip the test body, so the tests use store_ without
    // checking it again.
    ASSERT_NE(store_, nullptr);
    TZCAFieldList list;
    // The base fields must come first, because the tests count on positions: Energy is at index 3
    // of the list and in column 4 of the ring, On at index 4 and in column 5.
    InitZCABaseFields(list);
    list.push_back(Field("Energy", kZCADouble));
    list.push_back(Field("On", kZCABoolean));
    list.push_back(Field("LocalTime", kZCADate));
    store_->ApplyFieldList(list);
  }
  void TearDown() override { rig_.reset(); }
  // A missing pin fails the test but returns only from this helper; the calling test goes on.
  void SetPin(std::string_view name, const TZODValue& v) {
    TNod* pin = res_->FindChildByName(name);
    ASSERT_NE(pin, nullptr) << name;
    pin->SetValue(v);
  }
  // The text is not parsed here, so malformed dates reach the resource just as a user of the pin
  // would send them.
  void SetStepTime(const std::string& text) {
    TZODValue v;
    ValueFromStr(v, text);
    SetPin("StepTime", v);
  }
  std::string StepCount() {
    TZODValue v;
    res_->GetChildValue(TNodRessScriptZCA::kStepCount, v);
    return ValueAsStr(v);
  }
  TZCARing Ring() { return store_->Ring(); }

  // Declared before rig_, so it is destroyed after it.
  TKeptProcessState kept_;
  std::unique_ptr<TResourceRig> rig_;
  // Both raw pointers point into the rig's tree and dangle once TearDown resets rig_.
  TNodRessScriptZCA* res_ = nullptr;
  TNodZCA* store_ = nullptr;
};

TEST_F(ScriptZCA, IsAStorageKindWithTheStoresPins) {
  TKindRecord record;
  res_->GetKindRecord(record);
  EXPECT_EQ(NodClassIdOf(res_->Class()), 335u);
  EXPECT_EQ(GetText(record.NameText), "Script Flux");
  EXPECT_EQ(GetText(record.CategoryText), Utf8ToAnsi("Stockage de données"));
  EXPECT_EQ(record.GridWidth, 26);
  EXPECT_EQ(record.GridHeight, 29);
  EXPECT_TRUE(res_->HasOption(kZCACapable));
  EXPECT_TRUE(res_->HasOption(kZCAAutoFlux));
  EXPECT_TRUE(store_->Editable());
  // No D.I.Y. inputs; the task, StepTime and StepCount; one input per data field from child 43 on.
  for (int32_t id :
       {TNodRessDIY::kInStatus, TNodRessDIY::kInFault, TNodRessDIY::kInSynchro, TNodRessDIY::kInWitness})
    EXPECT_EQ(res_->ChildById(id), nullptr) << id;
  EXPECT_NE(res_->Task(), nullptr);
  // A dynamic_cast of a null pointer gives null, so this checks both that the pin exists and that
  // it has the right type.
  EXPECT_NE(dynamic_cast<TNodPropIOInString*>(res_->ChildById(TNodRessScriptZCA::kStepTime)), nullptr);
  EXPECT_NE(dynamic_cast<TNodPropIOOutVirtualInteger*>(res_->ChildById(TNodRessScriptZCA::kStepCount)),
            nullptr);
  TNod* energy = res_->FindChildByName("_Energy");
  TNod* on = res_->FindChildByName("_On");
  ASSERT_NE(energy, nullptr);
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(energy->Id(), 43);
  EXPECT_EQ(on->Id(), 44);
  EXPECT_NE(dynamic_cast<TNodPropIOInAnalog*>(energy), nullptr);
  EXPECT_NE(dynamic_cast<TNodPropIOInBoolean*>(on), nullptr);
  // A date field gets no input, although it is in the field list.
  EXPECT_EQ(res_->FindChildByName("_LocalTime"), nullptr);
  // A field that goes takes its pin with it.
  TZCAFieldList list = store_->FieldList();
  // Index 3 is Energy, just after the three base fields.
  list.erase(list.begin() + 3);
  store_->ApplyFieldList(list);
  EXPECT_EQ(res_->FindChildByName("_Energy"), nullptr);
  EXPECT_NE(res_->FindChildByName("_On"), nullptr);
}

TEST_F(ScriptZCA, EachNewStepTimeDateRecordsAReadingAtThatDate) {
  TZODValue x;
  ValueFromDouble(x, 12.5);
  SetPin("_Energy", x);
  ValueFromBool(x, true);
  SetPin("_On", x);
  rig_->RunSeconds(4);
  // Parsed with the resource's own format, so the expected times below rest on the same reading of
  // the text.
  const int32_t noon = ParseDateTime("20261219120000", TNodRessScriptZCA::kStepTimeFormat);
  ASSERT_GT(noon, 0);
  struct Case {
    const char* Text;
    int Count;  // readings held afterwards
  } const cases[] = {
      {"20261219120000", 1},                                  // the first reading: kind 3 at noon
      {"20261219120000", 1},                                  // the same date again
      {"no date", 1},        {"", 1}, {"20261219110000", 1},  // older than the newest reading
      {"20261219121000", 2},                                  // a later one: kind 4
  };
  // The cases build on each other, so their order matters: 11:00 is refused only because noon is
  // already held. No time is run between a write and its check, so the reading must be recorded by
  // the write itself.
  for (const Case& c : cases) {
    SetStepTime(c.Text);
    EXPECT_EQ(Ring().Count(), c.Count) << c.Text;
  }
  TZCARing ring = Ring();
  EXPECT_EQ(ring.RecordTime(1), noon);
  EXPECT_EQ(int(ring.FieldAsDouble(1, 2)), kZCAFirstEvent);
  EXPECT_EQ(ring.FieldAsDouble(1, 4), 12.5);
  EXPECT_EQ(ring.FieldAsDouble(1, 5), 1);
  // 12:10 less 12:00 is 600 seconds, though the rig ran no time between the two: the date comes
  // from StepTime, not from the clock.
  EXPECT_EQ(ring.RecordTime(2), noon + 600);
  EXPECT_EQ(int(ring.FieldAsDouble(2, 2)), kZCAEvent);
  // Unlike the ring, StepCount is read after another second of running. Six writes left two
  // readings, hence "2".
  rig_->RunSeconds(1);
  EXPECT_EQ(StepCount(), "2");
}

TEST_F(ScriptZCA, APeriodRecordsNothing) {
  TZODValue period;
  ValueFromLong(period, kOneMinute);
  store_->SetChildValue(kZCATopPeriodProp, period);
  rig_->RunSeconds(70);
  EXPECT_EQ(Ring().Count(), 0);
  EXPECT_EQ(StepCount(), "0");
}

TEST_F(ScriptZCA, TheWitnessShowsAStorageFault) {
  rig_->RunSeconds(4);
  EXPECT_TRUE(res_->Fault());
  store_->SetExchangeStatus(kZCAExchangeOk);
  rig_->RunSeconds(1);
  // Seeing the fault clear first shows that the one expected at the end comes from the loss of the
  // store.
  EXPECT_FALSE(res_->Fault());
  // Without its store the resource is in fault.
  store_->Destroy();
  // store_ must not be used from here on; the resource itself is asked whether it still has a
  // store.
  ASSERT_EQ(res_->Store(), nullptr);
  rig_->RunSeconds(1);
  EXPECT_TRUE(res_->Fault());
}

TEST_F(ScriptZCA, ItsPagesCarryTheStore) {
  webtest::TWebClient client(&rig_->Root());
  // The record is added straight to the store, without StepTime, so that the pages have a reading
  // to show.
  ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart + 1));
  const std::string url = GetUrlPath(res_) + "-";
  const std::string state = AsRead(client.Get(url + std::to_string(kRessServiceState), 3).Body);
  EXPECT_NE(state.find(Utf8ToAnsi("Relevés du flux")), std::string::npos);
  EXPECT_NE(state.find(Utf8ToAnsi("Nombre de relevés en mémoire")), std::string::npos);
  // The settings tab has no period row for this kind, and the class-model button.
  const std::string settings = AsRead(client.Get(url + std::to_string(kZCATabSettings), 3).Body);
  EXPECT_NE(settings.find(Utf8ToAnsi("Modèle de flux")), std::string::npos);
  EXPECT_NE(settings.find(Utf8ToAnsi("Nombre de relevés maximum en mémoire")), std::string::npos);
  // The absence means something only because the two checks above have found this page's other
  // texts.
  EXPECT_EQ(settings.find(Utf8ToAnsi("Relevé périodique")), std::string::npos);
  // The file name is looked for in the answer's head, not its body; it contains the name Meter
  // given in SetUp.
  const webtest::TAnswer file = client.Get(url + std::to_string(kZCATabExport), 3);
  EXPECT_NE(file.Head.find("FLUX_Meter.Txt"), std::string::npos) << file.Head;
}

}  // namespace script_zca_test
