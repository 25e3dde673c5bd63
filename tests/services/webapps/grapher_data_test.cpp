// The grapher's data: series source names read and written, the item objects of traces and store fields
// (with the stores the data-center client lists), and the points of an interval, at most 5,000, oldest
// first.
#include "services/webapps/grapher_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/clock.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"
#include "services/histories/trace_blocks.h"
#include "testing/resources.h"

namespace grapher_data_test {

// The table is indexed by the field type number, so its 14 entries must keep pace with
// kZCATypeCount when a type is added.
TEST(GrapherTexts, KindsOfFieldTypesAndDates) {
  const char* expected[] = {"-", "DIGITAL", "ANALOG", "ANALOG", "ANALOG", "STRING", "STRING",
                            "-", "STRING",  "STRING", "STRING", "STRING", "STRING", "STRING"};
  for (uint8_t t = 0; t < kZCATypeCount; ++t) EXPECT_EQ(ZCAFieldKindName(t), expected[t]) << int(t);
  // A number beyond the known types gives "-", the same text as types 0 and 7, so callers can't
  // tell the two apart by the text.
  EXPECT_EQ(ZCAFieldKindName(99), "-");
  EXPECT_EQ(GrapherDateText(EncodeDateTime(2026, 1, 2, 3, 4, 5)), "2026-01-02T03:04:05Z");
  EXPECT_EQ(ParseGrapherDate("2026-01-02T03:04:05Z"), EncodeDateTime(2026, 1, 2, 3, 4, 5));
  EXPECT_EQ(ParseGrapherDate(""), 0);
}

// A client that lists the stores it was given as its senders of kind 2.
class TListingClient : public TExchangeClient {
 public:
  void Subscribe(bool, TExchangeHandler&) override {}
  void Request(int32_t) override {}
  void RewindSenders() override { At = 0; }
  // The kind asked for is ignored. Null marks the end of the list, and At stays there until
  // RewindSenders, so a second walk sees the stores only after a rewind.
  TExchangeHandler* NextSender(uint8_t) override { return At < Senders.size() ? Senders[At++] : nullptr; }
  // Borrowed pointers: the stores belong to the test's rig, and this client frees none of them.
  std::vector<TExchangeHandler*> Senders;
  size_t At = 0;
};

// The rig's clock starts here, and the store tests count their record times from it. Those times
// are compared as they stand, while trace samples are appended in local time and need LocalToUtc.
constexpr int32_t kStart = 851428830;

class GrapherData : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<TResourceRig>(kStart);
    saved_client_ = RunningExchangeClient();
    // The running exchange client is shared by the whole process. With none set, no store is
    // listed until a test installs its own client.
    SetRunningExchangeClient(nullptr);
    TNodRess* boiler = rig_->AddResource("Boiler");
    trace_ = dynamic_cast<TNodFnctTrace*>(
        boiler->FnctFolder()->FindOrCreateChild(&ClassTNodFnctTraceAnalog, "T1", false));
    TZODValue title;
    // The title has two parts, and the item's name is expected to be the one after the bar, "12".
    ValueFromStr(title, "Heat|12");
    trace_->SetChildValue(kTraceTitle, title);
    trace_->RunStage(kNodStageStart);
    // The capacity must exceed the 6,000 samples of the largest test. A smaller ring could lose
    // the oldest ones, and the test would no longer show which end the 5,000 limit cuts.
    trace_->SetCapacity(7000);
    flux_ = static_cast<TNodRessZCA*>(rig_->AddResource("Meter", nullptr, ClassTNodRessZCA));
    TZODValue flux_title;
    ValueFromStr(flux_title, "Meter room");
    flux_->SetChildValue(kRessTitle, flux_title);
    store_ = flux_->Store();
    TZCAFieldList list;
    InitZCABaseFields(list);
    // These two come on top of the base fields and are the only data fields of the store, which is
    // why its bare name gives 2 items further down.
    for (const char* name : {"Energy", "Power"}) {
      TZCAFieldDescriptor f;
      f.Name = name;
      f.Type = kZCADouble;
      list.push_back(f);
    }
    store_->ApplyFieldList(list);
    rig_->Root().NumberUnnumbered();  // the program numbers its tree when it loads it
    rig_->RunSeconds(12);             // rings take no sample in the first 10 s of uptime
  }
  void TearDown() override {
    // A listing client is a local of its test and is already destroyed here, so the saved pointer
    // must go back before anything asks for the running client again.
    SetRunningExchangeClient(saved_client_);
    rig_.reset();
  }
  // Appends one sample a minute from a local time. Sample i has the value i + 0.5, so a value in
  // the output tells which sample it came from: 1.5 is the one at first_local + 60.
  void AddSamples(int n, int32_t first_local) {
    auto* ring = dynamic_cast<TTraceAnalog*>(trace_->Trace());
    for (int i = 0; i < n; ++i) ring->Append({kTraceSampleFlag, first_local + i * 60, 0.5 + i});
  }
  // Gives the points as bare objects without enclosing brackets. The bounds are UTC, and count
  // receives the number of points the writer reports.
  std::string Points(const std::string& name, int32_t from, int32_t to, int* count = nullptr) {
    std::string out;
    const int n = WriteGrapherPoints(out, rig_->Root(), Source(name), from, to);
    if (count != nullptr) *count = n;
    return out;
  }
  static TSeriesSource Source(const std::string& name) {
    TSeriesSource source;
    ParseSeriesSourceName(name, source);
    return source;
  }
  std::string TraceName() const { return "TRA_" + trace_->GetPath(); }
  // With serial 7, "Energy" gives "ZCI_7_Energy" and an empty field gives "ZCI_7", which stands
  // for the whole store.
  std::string StoreName(const std::string& field) const {
    return "ZCI_" + std::to_string(store_->Serial()) + (field.empty() ? "" : "_" + field);
  }

  std::unique_ptr<TResourceRig> rig_;
  TExchangeClient* saved_client_ = nullptr;
  TNodFnctTrace* trace_ = nullptr;
  TNodRessZCA* flux_ = nullptr;
  TNodZCA* store_ = nullptr;
};

TEST_F(GrapherData, SixThousandSamplesGiveTheOldestFiveThousand) {
  const int32_t first = EncodeDateTime(2026, 3, 1, 0, 0, 0);
  AddSamples(6000, first);
  int count = 0;
  const std::string out = Points(TraceName(), 0, kGrapherOpenEnd, &count);
  EXPECT_EQ(count, kGrapherPointsMax);
  const std::string oldest = "{\"T\":\"" + GrapherDateText(LocalToUtc(first)) + "\",\"V\":0.5}";
  // A reverse search limited to position 0 is a "starts with" check, so it proves that the oldest
  // sample comes first.
  EXPECT_EQ(out.rfind(oldest, 0), 0u) << out.substr(0, 80);
  // The 5,000th point is sample 4999, hence the value 4999.5. The next line checks that the output
  // ends with exactly this object, with no separator after it.
  const std::string last = "{\"T\":\"" + GrapherDateText(LocalToUtc(first + 4999 * 60)) + "\",\"V\":4999.5}";
  EXPECT_EQ(out.size() - out.rfind(last), last.size());
}

TEST_F(GrapherData, IntervalsOfATrace) {
  const int32_t first = EncodeDateTime(2026, 3, 1, 0, 0, 0);
  AddSamples(5, first);
  // t1 and t3 are the exact times of samples 1 and 3, so an interval that includes both bounds
  // holds samples 1, 2 and 3.
  const int32_t t1 = LocalToUtc(first + 60);
  const int32_t t3 = LocalToUtc(first + 180);
  struct TCase {
    const char* What;
    std::string Name;
    int32_t From, To;
    int Count;
  };
  const TCase cases[] = {
      {"inside, bounds included", TraceName(), t1, t3, 3},
      {"From after To", TraceName(), t3, t1, 0},
      {"no such trace", "TRA_:Proc.Unknown", 0, kGrapherOpenEnd, 0},
      {"after the newest", TraceName(), t3 + 3600, kGrapherOpenEnd, 0},
      {"a store that is not there", "ZCI_999999_Energy", 0, kGrapherOpenEnd, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    int count = -1;
    const std::string out = Points(c.Name, c.From, c.To, &count);
    EXPECT_EQ(count, c.Count);
    if (c.Count == 0) {
      EXPECT_EQ(out, "");
    }
  }
  // An interval of a single instant still gives the sample at that instant.
  EXPECT_EQ(Points(TraceName(), t1, t1), "{\"T\":\"" + GrapherDateText(t1) + "\",\"V\":1.5}");
}

TEST_F(GrapherData, StoreFieldsFromTheirFirstRecord) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart + 100 + i * 10));
  int count = 0;
  const std::string out = Points(StoreName("Energy"), 1, kGrapherOpenEnd, &count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out.rfind("{\"T\":\"" + GrapherDateText(kStart + 100) + "\",\"V\":", 0), 0u) << out;
  // The opening {"T":" is 6 characters long, so a date found at 6 belongs to the first point. The
  // window from 105 to 115 leaves out the records at 100 and 120.
  EXPECT_EQ(
      Points(StoreName("Energy"), kStart + 105, kStart + 115, &count).find(GrapherDateText(kStart + 110)),
      6u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Points(StoreName("Nothing"), 0, kGrapherOpenEnd, &count), "");
}

TEST_F(GrapherData, ItemSchemasOfTracesAndListedStores) {
  AddSamples(2, EncodeDateTime(2026, 3, 1, 0, 0, 0));
  ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, kStart + 100));
  std::string out;
  WriteAllItemSchemas(out, rig_->Root());
  // Without a data-center client no store is listed.
  EXPECT_EQ(out.find("ZCI_"), std::string::npos) << out;
  // The expected text stops after firstDataDate and is compared as a prefix, because what follows
  // is not fixed by this test.
  const std::string trace_item = "{\"id\":\"" + TraceName() + "\",\"name\":\"12\",\"label\":\"" +
                                 trace_->GetPath() + "\",\"Kind\":\"ANALOG\",\"firstDataDate\":\"" +
                                 GrapherDateText(LocalToUtc(EncodeDateTime(2026, 3, 1, 0, 0, 0))) + "\"";
  EXPECT_EQ(out.rfind(trace_item, 0), 0u) << out;
  EXPECT_NE(out.find("\"Flux\":{\"Name\":\"Trace\",\"ZCI\":\"-\"},\"description\":\"\"}"), std::string::npos);

  TListingClient client;
  client.Senders.push_back(store_);
  // From here the same call also lists the store, since the listing goes through the running
  // client. The output is cleared first because the writer appends.
  SetRunningExchangeClient(&client);
  out.clear();
  WriteAllItemSchemas(out, rig_->Root());
  // The store holds a single record, so its first and last dates are the same.
  const std::string energy = "{\"id\":\"" + StoreName("Energy") +
                             "\",\"name\":\"Energy\",\"label\":\"Energy\"," +
                             "\"Kind\":\"ANALOG\",\"firstDataDate\":\"" + GrapherDateText(kStart + 100) +
                             "\",\"lastDataDate\":\"" + GrapherDateText(kStart + 100) + "\"";
  EXPECT_NE(out.find(energy), std::string::npos) << out;
  EXPECT_NE(out.find("\"Flux\":{\"Name\":\"Meter room\""), std::string::npos) << out;
  EXPECT_NE(out.find(StoreName("Power")), std::string::npos);

  struct TCase {
    std::string Name;
    int Items;
  };
  const TCase cases[] = {
      {StoreName(""), 2},          // every data field
      {StoreName("power"), 1},     // a field by name, any case
      {StoreName("StepKind"), 0},  // a step field is no item
      {StoreName("Unknown"), 0},  {TraceName(), 1}, {"TRA_:Proc.Unknown", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string one;
    WriteItemSchemasOf(one, rig_->Root(), Source(c.Name));
    int items = 0;
    // Counts the items by their opening text. Each search starts one character past the last
    // match, so no item is counted twice.
    for (size_t at = one.find("{\"id\""); at != std::string::npos; at = one.find("{\"id\"", at + 1)) ++items;
    EXPECT_EQ(items, c.Items) << one;
  }
}

}  // namespace grapher_data_test
