// The I/O points of bus modules in the resource rig: the points a site makes from its descriptor, the bytes
// each point takes from a reply and puts into a poll or a write, their conversions, short replies, and the
// display output kept across a save and a load.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/points.h"
#include "fieldbus/halvobus/site.h"
#include "kernel/zod.h"
#include "nodes/values.h"
#include "resources/points/local_points.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace halvobus_points_test {

using namespace halvobus;

std::vector<uint8_t> Bytes(const TBusBytes& b) {
  return std::vector<uint8_t>(b.View().begin(), b.View().end());
}

class HalvoBusPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.RunSeconds(4);
    folder_ = static_cast<TNodRessHalvoBusFolder*>(rig_.Add(ClassTNodRessHalvoBusFolder, "BUS"));
  }
  TNodRessHalvoBusSite* Site(int kind, uint32_t zid = 0x01020304, uint8_t version = 0x10) {
    TDescriptor d = DescriptorFromKind(kind, zid);
    d[kDescVersion] = version;
    return folder_->AddOrUpdateSite(d);
  }
  template <class T>
  T* Point(TNodRessHalvoBusSite* site, const char* name) {
    return dynamic_cast<T*>(site->FindChildByName(name));
  }
  // A point switched on, run through its cycles.
  void SwitchOn(TNod* point) {
    point->SetValue(Bool(true));
    rig_.RunMs(300);
  }
  // The data reply of a module: command 0x44, length, ZID, payload.
  static std::vector<uint8_t> Reply(std::vector<uint8_t> payload, uint32_t zid = 0x01020304) {
    std::vector<uint8_t> r = {0x44, static_cast<uint8_t>(4 + payload.size())};
    for (uint8_t b : ZidToBytes(zid)) r.push_back(b);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
  }
  // The reply parsed by the site the way its cycle does.
  static void Parse(TNodRessHalvoBusSite* site, const std::vector<uint8_t>& reply) {
    size_t position = 6;
    site->ParseReply(reply, reply.size(), position);
  }
  static std::vector<uint8_t> Poll(TNodRessHalvoBusSite* site) {
    TBusBytes r;
    site->StartRequest(r, kCmdPoll);
    site->BuildPoll(r);
    return std::vector<uint8_t>(r.View().begin() + 6, r.View().end());
  }
  // The tree saved and read back (as the application file is); the site of the ZID in it, or nullptr.
  TNodRessHalvoBusSite* Reloaded(uint32_t zid = 0x01020304) {
    TZOD stream;
    if (!rig_.Save(stream) || !rig_.Reload(stream)) return nullptr;
    rig_.RunSeconds(4);
    auto* folder = dynamic_cast<TNodRessHalvoBusFolder*>(rig_.Registry().FindChildByName("BUS"));
    return folder != nullptr ? folder->FindSite(zid) : nullptr;
  }
  // The next request the site builds (the previous one answered).
  std::vector<uint8_t> NextRequest(TNodRessHalvoBusSite* site) {
    TBusBytes r;
    site->TakeRequest(r);
    const uint8_t ok[] = {0x43, 5, 0x01, 0x02, 0x03, 0x04, 1};
    site->TakeStatus(ok);
    rig_.RunMs(30);
    site->TakeRequest(r);
    return Bytes(r);
  }

  TResourceRig rig_;
  TNodRessHalvoBusFolder* folder_ = nullptr;
};

TEST_F(HalvoBusPoints, ASiteMakesItsPointsFromItsDescriptor) {
  // Kind 6: 2 DI, 2 DO, 3 AI, 1 AO, in slot (child) order, out of service.
  TNodRessHalvoBusSite* site = Site(6);
  ASSERT_NE(site, nullptr);
  std::vector<std::string> names;
  for (TNod* c = site->FirstChild(); c != nullptr; c = c->NextSibling())
    if (dynamic_cast<TNodRess*>(c) != nullptr) names.push_back(c->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"DI1", "DI2", "DO1", "DO2", "AI1", "AI2", "AI3", "AO1"}));
  EXPECT_EQ(site->PointCount(), 8);
  EXPECT_NE(Point<TNodRessHalvoBus_DI>(site, "DI2"), nullptr);
  EXPECT_NE(Point<TNodRessHalvoBus_AO>(site, "AO1"), nullptr);
  EXPECT_FALSE(Point<TNodRess>(site, "DI1")->InService());
  EXPECT_FALSE(Point<TNodRess>(site, "AO1")->InService());
  // The poll: one byte a point.
  EXPECT_EQ(Poll(site).size(), 8u);
  // A module of another kind: the points it has no more go, those it keeps stay.
  TNod* di1 = site->FindChildByName("DI1");
  folder_->AddOrUpdateSite(DescriptorFromKind(7, 0x01020304));  // 4 DI, 4 DO
  rig_.RunMs(100);
  EXPECT_EQ(site->FindChildByName("DI1"), di1);
  EXPECT_EQ(site->FindChildByName("AI1"), nullptr);
  EXPECT_NE(site->FindChildByName("DO4"), nullptr);
  // The display module: one display output named AO1.
  TNodRessHalvoBusSite* display = Site(kHlbKindDisplay, 0x0505);
  ASSERT_EQ(display->Kind(), kHlbKindDisplay);
  EXPECT_NE(Point<TNodRessHalvoBus_AOAF>(display, "AO1"), nullptr);
}

TEST_F(HalvoBusPoints, DigitalInputCountsHoldsAndInverts) {
  TNodRessHalvoBusSite* site = Site(1);  // 8 DI
  auto* di = Point<TNodRessHalvoBus_DI>(site, "DI1");
  ASSERT_NE(di, nullptr);
  SwitchOn(di);
  // Counter bytes 250 then 3: 9 more; the same byte again: nothing.
  Parse(site, Reply({0x00, 250}));
  const int32_t base = di->CountIndex();
  EXPECT_EQ(base, 250);
  Parse(site, Reply({0x00, 3}));
  EXPECT_EQ(di->CountIndex(), base + 9);
  Parse(site, Reply({0x00, 3}));
  EXPECT_EQ(di->CountIndex(), base + 9);
  // While Clear is on the count stays 0 and the byte is tracked: releasing it adds nothing seen meanwhile.
  SetAsBoolean(*di->ChildById(kHlbDiClear), true);
  rig_.RunMs(200);
  EXPECT_EQ(di->CountIndex(), 0);
  Parse(site, Reply({0x00, 10}));
  EXPECT_EQ(di->CountIndex(), 0);
  SetAsBoolean(*di->ChildById(kHlbDiClear), false);
  Parse(site, Reply({0x00, 10}));
  EXPECT_EQ(di->CountIndex(), 0);
  // The count stops at its top.
  di->SetChildValue(kHlbDiCountIndex, Long(2147483640));
  Parse(site, Reply({0x00, 30}));
  EXPECT_EQ(di->CountIndex(), 2147483647);
  // The fault bit follows bit 4 and goes back into the poll.
  Parse(site, Reply({0x10, 30}));
  EXPECT_TRUE(di->Fault());
  EXPECT_EQ(Poll(site)[0] & 0x10, 0x10);
  Parse(site, Reply({0x00, 30}));
  EXPECT_FALSE(di->Fault());

  // MinPulse 5: on and off within a second is seen on for 5 s, then off at the first reply after.
  di->SetChildValue(kHlbDiMinPulse, Long(5));
  Parse(site, Reply({0x01, 30}));
  rig_.RunMs(500);
  Parse(site, Reply({0x00, 30}));
  rig_.RunMs(200);
  EXPECT_TRUE(di->Input());
  rig_.RunSeconds(3);
  Parse(site, Reply({0x00, 30}));
  rig_.RunMs(200);
  EXPECT_TRUE(di->Input());
  rig_.RunSeconds(2);
  Parse(site, Reply({0x00, 30}));
  rig_.RunMs(200);
  EXPECT_FALSE(di->Input());
  // Integration index 3 and the debounced state go into the poll.
  di->SetChildValue(kHlbDiIntegration, Long(3));
  EXPECT_EQ(Poll(site)[0], 0x06);
}

TEST_F(HalvoBusPoints, AnInvertedInputStartsFalse) {
  TNodRessHalvoBusSite* site = Site(1);
  auto* di = Point<TNodRessHalvoBus_DI>(site, "DI2");
  di->SetChildValue(kHlbDiNot, Bool(true));
  SwitchOn(di);
  // Started again (a load): false until the module reports, then the contact inverted.
  site = Reloaded();
  ASSERT_NE(site, nullptr);
  di = Point<TNodRessHalvoBus_DI>(site, "DI2");
  ASSERT_NE(di, nullptr);
  EXPECT_TRUE(di->InService());
  EXPECT_FALSE(di->Input());
  Parse(site, Reply({0x00, 0, 0x00, 0}));
  rig_.RunMs(200);
  EXPECT_TRUE(di->Input());
  Parse(site, Reply({0x00, 0, 0x01, 0}));
  rig_.RunMs(200);
  EXPECT_FALSE(di->Input());
}

TEST_F(HalvoBusPoints, AnalogInputReadings) {
  struct Case {
    int kind;
    std::vector<uint8_t> bytes;
    int32_t offset;
    double input;
  };
  const Case cases[] = {
      {5, {0xC0, 0x12}, 0, -16383},  // negative and over range
      {5, {0x40, 0x00}, 0, 16383},   // over range
      {5, {0x81, 0x00}, 0, -256},    {5, {0x01, 0x02}, 4, 262},
      {28, {0x01, 0x90}, -16, 24.0},  // 400 - 16 in sixteenths
  };
  uint32_t zid = 0x100;
  for (const Case& c : cases) {
    TNodRessHalvoBusSite* site = Site(c.kind, ++zid);
    auto* ai = Point<TNodRessHalvoBus_AI>(site, "AI1");
    ASSERT_NE(ai, nullptr) << c.kind;
    ai->SetChildValue(kHlbAiOffset, Long(c.offset));
    SwitchOn(ai);
    Parse(site, Reply(c.bytes));
    rig_.RunMs(200);
    EXPECT_DOUBLE_EQ(ai->Input(), c.input) << c.kind << " " << int(c.bytes[0]);
  }
  // A resistive conversion asks the module for it in the poll.
  TNodRessHalvoBusSite* site = Site(5, 0x200);
  SetAsLong(*Point<TNodRess>(site, "AI2")->ChildById(kHlbAiConvert), 3);
  EXPECT_EQ(Poll(site), (std::vector<uint8_t>{0x00, 0x80, 0x00, 0x00}));
}

TEST_F(HalvoBusPoints, ShortRepliesLeaveThePointsAlone) {
  TNodRessHalvoBusSite* site = Site(5);
  auto* ai1 = Point<TNodRessHalvoBus_AI>(site, "AI1");
  auto* ai2 = Point<TNodRessHalvoBus_AI>(site, "AI2");
  Parse(site, Reply({0x00, 0x10, 0x00, 0x20}));
  EXPECT_EQ(ai1->Raw(), 16);
  EXPECT_EQ(ai2->Raw(), 32);
  // One byte short of AI2: AI1 is read, AI2 keeps its value; an empty payload changes nothing.
  Parse(site, Reply({0x00, 0x11, 0x00}));
  EXPECT_EQ(ai1->Raw(), 17);
  EXPECT_EQ(ai2->Raw(), 32);
  Parse(site, Reply({}));
  EXPECT_EQ(ai1->Raw(), 17);
}

TEST_F(HalvoBusPoints, OutputsAreWrittenWhenTheModuleDiffers) {
  TNodRessHalvoBusSite* site = Site(6);
  auto* dout = Point<TNodRessHalvoBus_DO>(site, "DO1");
  auto* ao = Point<TNodRessHalvoBus_AO>(site, "AO1");
  // DO with NotDO and Output false: bit 0 of its poll byte, write 0x01 in command 6.
  dout->SetChildValue(kHlbDoNot, Bool(true));
  SwitchOn(dout);
  EXPECT_FALSE(dout->Output());
  EXPECT_EQ(Poll(site)[2], 0x01);
  // AO at 50 %: byte 127; the module reports 0 for both outputs.
  SetAsDouble(*ao->ChildById(kBasicAnaInLink), 50);
  SwitchOn(ao);
  EXPECT_EQ(ao->OutputByte(), 127);
  Parse(site, Reply({0, 0, 0, 0, 0x00, 0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}));
  EXPECT_TRUE(site->DigitalWritePending());
  EXPECT_TRUE(site->AnalogWritePending());
  // Command 6 first, then a poll, then command 8.
  EXPECT_EQ(NextRequest(site), (std::vector<uint8_t>{6, 6, 1, 2, 3, 4, 0x01, 0x00}));
  EXPECT_EQ(NextRequest(site)[0], kCmdPoll);
  EXPECT_EQ(NextRequest(site), (std::vector<uint8_t>{8, 6, 1, 2, 3, 4, 0x00, 127}));
  EXPECT_EQ(NextRequest(site)[0], kCmdPoll);
  // A module that still does not follow is written again; one that follows is not.
  Parse(site, Reply({0, 0, 0, 0, 0x00, 0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 127}));
  EXPECT_TRUE(site->DigitalWritePending());
  EXPECT_FALSE(site->AnalogWritePending());
  EXPECT_EQ(NextRequest(site)[0], kCmdWriteDigital);
  Parse(site, Reply({0, 0, 0, 0, 0x01, 0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 127}));
  EXPECT_FALSE(site->DigitalWritePending());
  // The read-back is the output pin BackValue.
  EXPECT_TRUE(GetChildBoolean(*dout, kHlbDoBackValue));
  // Full scale and the safety byte.
  SetAsDouble(*ao->ChildById(kBasicAnaInLink), 100);
  ao->SetChildValue(kHlbAoDefault, Long(100));
  rig_.RunMs(200);
  EXPECT_EQ(ao->OutputByte(), 255);
  EXPECT_EQ(Poll(site).back(), 255);
  ao->SetChildValue(kHlbAoDefault, Long(150));
  EXPECT_EQ(GetChildLong(*ao, kHlbAoDefault), 100);
}

TEST_F(HalvoBusPoints, DisplayOutputModesAndItsStoredIdentity) {
  TNodRessHalvoBusSite* site = Site(kHlbKindDisplay);
  auto* af = Point<TNodRessHalvoBus_AOAF>(site, "AO1");
  ASSERT_NE(af, nullptr);
  EXPECT_EQ(af->GetClassId(), kClassIdHlbAO);
  struct Case {
    int8_t mode;
    double in;
    uint8_t out;
  };
  const Case cases[] = {{2, -99, 29}, {1, 25.5, 255}, {0, 300, 255}, {3, 120, 99}, {0, -5, 0}};
  SwitchOn(af);
  for (const Case& c : cases) {
    af->SetChildValue(kHlbAoScreenMode, Long(c.mode));
    SetAsDouble(*af->ChildById(kBasicAnaInLink), c.in);
    rig_.RunMs(200);
    EXPECT_EQ(af->OutputByte(), c.out) << int(c.mode) << " " << c.in;
    const std::vector<uint8_t> poll = Poll(site);
    EXPECT_EQ(std::vector<uint8_t>(poll.end() - 2, poll.end()),
              (std::vector<uint8_t>{c.out, static_cast<uint8_t>(c.mode)}));
  }
  // Three reply bytes after those of the other points (3 DI, 4 DO, 1 AI); the second is compared.
  std::vector<uint8_t> reply(16, 0);
  reply.insert(reply.end(), {0, 7, 0});
  Parse(site, Reply(reply));
  EXPECT_TRUE(site->AnalogWritePending());

  // Saved under the analog output's id and loaded back: the display output with its mode and settings.
  af->SetChildValue(kHlbAoScreenMode, Long(2));
  af->SetChildValue(kHlbAoDefault, Long(-40));
  TNodRessHalvoBusSite* loaded = Reloaded();
  ASSERT_NE(loaded, nullptr);
  auto* back = Point<TNodRessHalvoBus_AOAF>(loaded, "AO1");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ScreenMode(), 2);
  EXPECT_EQ(GetChildLong(*back, kHlbAoDefault), -40);
  EXPECT_TRUE(back->InService());
  int outputs = 0;
  for (TNod* c = loaded->FirstChild(); c != nullptr; c = c->NextSibling())
    outputs += dynamic_cast<TNodRessHalvoBus_AO*>(c) != nullptr && !c->PendingFree ? 1 : 0;
  EXPECT_EQ(outputs, 1);
}

}  // namespace halvobus_points_test
