// The record store as a sender of the data-center client, asked the client's questions one by one: the
// registration, the full header until a data center acknowledged the schema, only the readings it has not
// accepted, the size rule of a data section, the statuses 10 and 11 and a failed call.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/encodings.h"
#include "kernel/exchange_elements.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"
#include "testing/process.h"
#include "testing/process_state.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace zca_exchange_test {

constexpr int32_t kStart = 851428830;
// Any number would do: the store learns it from the header of the registration reply, and the
// tests compare against it.
constexpr int32_t kCustomer = 4242;

// What the store wrote for an element.
struct TSent {
  uint8_t Kind = 0;
  std::string Header;
  std::string Body;
};

// The fixture plays the client. Ask passes one event to the store, Build fetches the element it
// wants to send, and Reply hands back a data center's answer. The side argument tells one data
// center from the other.
class ZCAExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<TResourceRig>(kStart);
    flux_ = static_cast<TNodRessZCA*>(rig_->AddResource("Boiler", nullptr, ClassTNodRessZCA));
    store_ = flux_->Store();
    ASSERT_NE(store_, nullptr);
    TZCAFieldList list;
    InitZCABaseFields(list);
    TZCAFieldDescriptor energy;
    energy.Name = "Energy";
    energy.Type = kZCADouble;
    list.push_back(energy);
    store_->ApplyFieldList(list);
  }
  void TearDown() override { rig_.reset(); }
  // Returns the store's yes or no. The mode is copied from the event after the call whatever the
  // answer was, so a test can read it on a refusal too.
  bool Ask(uint8_t kind, int side = 0, TExchangeItem* item = nullptr, uint8_t* mode = nullptr) {
    TExchangeEvent event;
    event.Kind = kind;
    event.Server = static_cast<uint8_t>(side);
    event.Item = item;
    const bool answer = store_->HandleExchangeEvent(event);
    if (mode != nullptr) *mode = event.Status;
    return answer;
  }
  // The answer of Ask is dropped: a store with nothing to send shows as Kind kZepNone. The body is
  // copied into a string because the item ends with this function.
  TSent Build(int side = 0) {
    TExchangeItem item;
    Ask(kExchangeBuild, side, &item);
    return {item.Kind, item.Header, std::string(item.Body.View())};
  }
  // The answer repeats the kind of the element it belongs to and names the customer and the schema
  // in its header. For a registration this header is what gives the store its customer number.
  void Reply(const TSent& sent, const std::string& status, int side = 0) {
    TExchangeItem answer;
    answer.Kind = sent.Kind;
    answer.Status = status;
    answer.Header = CustomerCodeText(kCustomer) + "|" + store_->SchemaName() + "|";
    Ask(kExchangeReply, side, &answer);
  }
  // Leaves the store with a customer number and no readings, because the accepted registration
  // drops those taken earlier. Tests therefore add their readings after this call.
  void Register() {
    TSent item = Build();
    ASSERT_EQ(item.Kind, kZepZCANew);
    Reply(item, "1|");
    ASSERT_EQ(store_->Customer(), kCustomer);
  }
  // The reading lines of a data element (after its "[ZCAD]" line).
  static int Readings(const TSent& item) {
    const std::string& body = item.Body;
    // -1 means the body has no data section, which is different from a section with 0 readings.
    const size_t data = body.find("[ZCAD]");
    if (data == std::string::npos) return -1;
    int lines = 0;
    // Starts after the end of the "[ZCAD]" line and counts one line per carriage return:
    // "[ZCAD]\rA\rB\r" gives 2. Each line must end in \r, the last one too, since the loop stops
    // when the position reaches the body size.
    for (size_t at = body.find('\r', data) + 1; at < body.size(); at = body.find('\r', at) + 1) ++lines;
    return lines;
  }
  // The ZID line stands only in the full header; the \r before it makes sure that the match is at
  // the start of a line.
  static bool FullHeader(const TSent& item) { return item.Body.find("\rZID\t") != std::string::npos; }
  // n readings, a second apart.
  void AddReadings(int n) {
    for (int i = 0; i < n; ++i) {
      // The clock must move before each reading, because the ring refuses one that is not newer
      // than its newest.
      Tick();
      ASSERT_TRUE(store_->AddRecord(kZCAPeriodic, 0)) << i;
    }
  }
  void Tick() { rig_->Clock().Tick(1000); }

  TKeptProcessState kept_;
  std::unique_ptr<TResourceRig> rig_;
  TNodRessZCA* flux_ = nullptr;
  TNodZCA* store_ = nullptr;
};

TEST_F(ZCAExchange, ANewStoreRegistersThenSendsTheFullHeaderAndTheReadingsSince) {
  AddReadings(1);
  uint8_t mode = 0;
  EXPECT_TRUE(Ask(kExchangeBegin, 0, nullptr, &mode));
  EXPECT_EQ(mode, kExchangeModeStore);
  TSent item = Build();
  EXPECT_EQ(item.Kind, kZepZCANew);
  EXPECT_EQ(item.Header, "Boiler|");
  Reply(item, "1|");
  EXPECT_EQ(store_->Customer(), kCustomer);
  EXPECT_EQ(store_->Ring().Count(), 0) << "the readings taken before the registration go";
  Tick();
  AddReadings(1);
  item = Build();
  EXPECT_EQ(item.Kind, kZepZCAData);
  EXPECT_TRUE(FullHeader(item));
  EXPECT_EQ(Readings(item), 1);
  EXPECT_EQ(item.Header, CustomerCodeText(kCustomer) + "|" + store_->SchemaName() + "|");
  Reply(item, "1|");
  // The accepted element covered both the schema and the only reading, so the store declines to
  // start another exchange with this data center.
  EXPECT_FALSE(Ask(kExchangeBegin)) << "nothing more to send to this data center";
  Tick();
  AddReadings(1);
  EXPECT_TRUE(Ask(kExchangeBegin));
  item = Build();
  EXPECT_FALSE(FullHeader(item));
  EXPECT_EQ(Readings(item), 1) << "only the reading not yet accepted";
}

TEST_F(ZCAExchange, EachDataCenterAcknowledgesForItself) {
  Register();
  AddReadings(1);
  // The registration went through data center 0 only, yet data center 1 gets a data element at
  // once: the customer number is shared, while the acknowledged schema and readings are kept for
  // each side.
  TSent a = Build(0);
  Reply(a, "1|", 0);
  EXPECT_FALSE(Ask(kExchangeBegin, 0));
  EXPECT_TRUE(Ask(kExchangeBegin, 1));
  TSent b = Build(1);
  EXPECT_TRUE(FullHeader(b));
  EXPECT_EQ(Readings(b), 1);
}

// Answers with another status than 1 leave the readings unsent; 10 asks the full header again, 11 drops
// the customer number and the readings.
TEST_F(ZCAExchange, AnswerStatusesDecideWhatTheNextElementCarries) {
  // Registered, Full and Readings describe the store after the answer: whether it still has its
  // number, whether the next element has the full header, and how many readings that element
  // carries. The -1 of the last row is not compared, as the loop leaves that case earlier.
  const struct {
    const char* Status;
    bool Registered;
    bool Full;
    int Readings;
  } cases[] = {
      {"1|", true, false, 0},
      {"15|", true, false, 2},
      {"10|", true, true, 2},
      {"11|", false, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    // Puts each case back to an unregistered store, so that the status tried before has no
    // influence on the next.
    store_->ForgetCustomerNumber();
    Register();
    Tick();
    AddReadings(1);
    Reply(Build(), "1|");  // schema acknowledged
    Tick();
    AddReadings(2);
    // The two new readings are the ones at stake. After "1|" none is left, while after "15|" or
    // "10|" both must go again.
    Reply(Build(), c.Status);
    EXPECT_EQ(store_->Customer() == kCustomer, c.Registered);
    TSent next = Build();
    if (!c.Registered) {
      EXPECT_EQ(next.Kind, kZepZCANew);
      EXPECT_EQ(store_->Ring().Count(), 0);
      continue;
    }
    EXPECT_EQ(FullHeader(next), c.Full);
    // With no reading left and no full header asked for, there is nothing to send and the kind is
    // kZepNone.
    EXPECT_EQ(next.Kind, c.Readings == 0 && !c.Full ? kZepNone : kZepZCAData);
    if (next.Kind == kZepZCAData) {
      EXPECT_EQ(Readings(next), c.Readings);
    }
  }
}

TEST_F(ZCAExchange, AFailedCallForgetsWhatWasSent) {
  Register();
  AddReadings(1);
  TSent item = Build();
  // Ends the exchange without a reply to the element, as a failed call does. The store forgets the
  // time up to which it had sent, so the late "1|" below finds nothing to mark as accepted.
  Ask(kExchangeEnd);
  EXPECT_EQ(store_->NewestTimeSent(), 0);
  Reply(item, "1|");  // an answer that comes late
  EXPECT_TRUE(Ask(kExchangeBegin)) << "the reading goes again";
  EXPECT_EQ(Readings(Build()), 1);
}

// A data section stops once it reached 16,385 bytes; the rest goes in later elements.
TEST_F(ZCAExchange, ADataSectionStopsPast16385Bytes) {
  TZODValue capacity;
  // Must be above 1500: a smaller ring would overwrite its oldest readings before they are sent,
  // and the total would fall short.
  ValueFromLong(capacity, 2000);
  store_->SetChildValue(kZCACapacityProp, capacity);
  Register();
  for (int i = 0; i < 1500; ++i) {
    Tick();
    AddReadings(1);
  }
  int sent = 0;
  // Each accepted element moves the store on to the next readings until Begin answers false. The
  // limit of 10 rounds ends the loop if the store never gets there.
  for (int round = 0; round < 10 && Ask(kExchangeBegin); ++round) {
    TSent item = Build();
    ASSERT_EQ(item.Kind, kZepZCAData);
    // The section stops only once the limit is reached, so a body may run a little over it; 200
    // bytes is the room allowed.
    EXPECT_LT(item.Body.size(), kZCADataSoftMax + 200);
    sent += Readings(item);
    Reply(item, "1|");
  }
  EXPECT_EQ(sent, 1500);
  EXPECT_GT(sent, Readings(Build()));
}

TEST_F(ZCAExchange, AStoreOfAResourceOutOfServiceSendsNothing) {
  AddReadings(1);
  TZODValue off;
  ValueFromBool(off, false);
  // Setting the resource's own value to false takes it out of service. Its store then refuses to
  // begin although a reading waits, but still reports its mode.
  flux_->SetValue(off);
  uint8_t mode = 0;
  EXPECT_FALSE(Ask(kExchangeBegin, 0, nullptr, &mode));
  EXPECT_EQ(mode, kExchangeModeStore);
  EXPECT_EQ(Build().Kind, kZepNone);
}

TEST_F(ZCAExchange, TheInventoryLineNamesTheCustomerCodeAndTheClass) {
  Register();
  TExchangeItem item;
  EXPECT_TRUE(Ask(kExchangeInventory, 0, &item));
  EXPECT_EQ(item.Header, CustomerCodeText(kCustomer) + "|" + std::to_string(store_->RecordClass()) + "|");
  EXPECT_TRUE(store_->SchemaName().empty());
}

TEST_F(ZCAExchange, TheClientsSenderScanFindsTheStore) {
  ASSERT_TRUE(StartZCAStoreScan());
  TNodZCA* found = nullptr;
  // The scan is followed to its null end, and found keeps the match whatever its place in the
  // order.
  while (TNodZCA* store = NextZCAStore()) {
    if (store == store_) found = store;
  }
  EXPECT_EQ(found, store_);
}

// The records page of a store that exchanges: the readings a data center accepted on a green row, the
// others waiting.
TEST_F(ZCAExchange, TheRecordsPageShowsWhichReadingsTheDataCenterReceived) {
  // The texts looked for below are the French ones.
  SetLanguage(0);
  Register();
  AddReadings(2);
  Reply(Build(), "1|");
  AddReadings(3);
  THTMLBuffer page;
  {
    // WritePage takes no page argument and writes to the current one, so the scope has to surround
    // the call.
    TCurrentPageScope scope(&page);
    store_->WritePage();
  }
  const std::string text = AsRead(std::string(page.View()));
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // The page holds ANSI text, so the accented search text is converted first. Two readings were
  // accepted before the other three were added, which gives 2 received rows and 3 waiting.
  EXPECT_EQ(count(Utf8ToAnsi("Reçu par le Data-Center")), 2u);
  EXPECT_EQ(count("background-color:#AAFFAA"), 2u);
  EXPECT_EQ(count("En attente d&#39;envoi au Data-Center"), 3u);
  // Newest first: the waiting ones above the received ones.
  EXPECT_LT(text.find("En attente"), text.find(Utf8ToAnsi("Reçu par")));
}

}  // namespace zca_exchange_test
