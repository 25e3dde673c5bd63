// The regulation outputs of bus modules in the resource rig: the valve, pilot-wire and PID output points a
// site makes from its kind and option bits, the bytes each takes from a reply (the valves in two passes) and
// puts into a poll or a write, the valve write (command 11) with its mask, saturated commands and short
// replies.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/points.h"
#include "fieldbus/halvobus/regulation_points.h"
#include "fieldbus/halvobus/site.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace halvobus_regulation_test {

using namespace halvobus;

class HalvoBusRegulation : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.RunSeconds(4);
    folder_ = static_cast<TNodRessHalvoBusFolder*>(rig_.Add(ClassTNodRessHalvoBusFolder, "BUS"));
  }
  // A site of the kind whose option bits are set before its points are made.
  TNodRessHalvoBusSite* Site(int kind, uint8_t version = 0x21, uint32_t option = 0,
                             uint32_t zid = 0x01020304) {
    TDescriptor d = DescriptorFromKind(kind, zid);
    d[kDescVersion] = version;
    TNodRessHalvoBusSite* site = folder_->AddOrUpdateSite(d);
    if (site != nullptr && option != 0) {
      SetChildLong(*site, kHlbSiteOption, static_cast<int32_t>(option));
      rig_.RunMs(200);
    }
    return site;
  }
  template <class T>
  static T* Point(TNodRessHalvoBusSite* site, const char* name) {
    return dynamic_cast<T*>(site->FindChildByName(name));
  }
  static std::vector<uint8_t> Reply(std::vector<uint8_t> payload) {
    std::vector<uint8_t> r = {0x44, static_cast<uint8_t>(4 + payload.size()), 1, 2, 3, 4};
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
  }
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
  // The next request the site builds (the previous one answered).
  std::vector<uint8_t> NextRequest(TNodRessHalvoBusSite* site) {
    TBusBytes r;
    site->TakeRequest(r);
    const uint8_t ok[] = {0x43, 5, 0x01, 0x02, 0x03, 0x04, 1};
    site->TakeStatus(ok);
    rig_.RunMs(30);
    site->TakeRequest(r);
    return std::vector<uint8_t>(r.View().begin(), r.View().end());
  }
  // The payload of the first of the next few requests with the command (empty when none comes).
  std::vector<uint8_t> PayloadOf(TNodRessHalvoBusSite* site, uint8_t command) {
    for (int i = 0; i < 8; ++i) {
      const std::vector<uint8_t> r = NextRequest(site);
      if (r.size() >= 6 && r[0] == command) return std::vector<uint8_t>(r.begin() + 6, r.end());
    }
    return {};
  }
  static std::vector<std::string> PointNames(TNodRessHalvoBusSite* site) {
    std::vector<std::string> names;
    for (TNod* c = site->FirstChild(); c != nullptr; c = c->NextSibling())
      if (dynamic_cast<TNodRess*>(c) != nullptr && !c->PendingFree)
        names.push_back(c->GetName() + ":" + c->Class().Name);
    return names;
  }

  TResourceRig rig_;
  TNodRessHalvoBusFolder* folder_ = nullptr;
};

TEST_F(HalvoBusRegulation, SitesMakeTheirRegulationPoints) {
  struct Case {
    int Kind;
    uint32_t Option;
    std::vector<std::string> Points;
  };
  const Case cases[] = {
      {14,
       0,
       {"DI1:TNodRessHalvoBus_DI", "DI2:TNodRessHalvoBus_DI", "SV1:TNodRessHalvoBus_PID_SVA",
        "AI1:TNodRessHalvoBus_AI", "AI2:TNodRessHalvoBus_AI", "AI3:TNodRessHalvoBus_AI",
        "AO1:TNodRessHalvoBus_AO"}},
      // Option bits 3 and 7: the valve is a double output, the analog output a PID output.
      {14,
       (1u << 2) | (1u << 6),
       {"DI1:TNodRessHalvoBus_DI", "DI2:TNodRessHalvoBus_DI", "SV1:TNodRessHalvoBus_SV2DO",
        "AI1:TNodRessHalvoBus_AI", "AI2:TNodRessHalvoBus_AI", "AI3:TNodRessHalvoBus_AI",
        "AO1:TNodRessHalvoBus_AV"}},
      {15,
       1u << 1,
       {"SV1:TNodRessHalvoBus_PID_SVA", "SV2:TNodRessHalvoBus_SV2DO", "SV3:TNodRessHalvoBus_PID_SVA",
        "SV4:TNodRessHalvoBus_PID_SVA"}},
      {38,
       0,
       {"FP1:TNodRessHalvoBus_FP", "FP2:TNodRessHalvoBus_FP", "FP3:TNodRessHalvoBus_FP",
        "FP4:TNodRessHalvoBus_FP"}},
  };
  uint32_t zid = 0x100;
  for (const Case& c : cases) {
    TNodRessHalvoBusSite* site = Site(c.Kind, 0x21, c.Option, ++zid);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(PointNames(site), c.Points) << c.Kind << " " << c.Option;
  }
  TNodRessHalvoBusSite* single = Site(39, 0x21, 0, ++zid);
  EXPECT_NE(Point<TNodRessHalvoBus_FP>(single, "FP1"), nullptr);
  EXPECT_EQ(single->FindChildByName("AO1"), nullptr);
}

TEST_F(HalvoBusRegulation, PIDOutputExchangesItsByte) {
  TNodRessHalvoBusSite* site = Site(14, 0x21, 1u << 6);
  auto* av = Point<TNodRessHalvoBus_AV>(site, "AO1");
  ASSERT_NE(av, nullptr);
  EXPECT_FALSE(IsPinPublished(*av->ChildById(kPIDOutput)));
  SetChildSmall(*av, kAVDefAO, 50);
  SetChildSmall(*av, kPIDManual, kPIDForcedOpen);
  rig_.RunSeconds(10.5);  // a forced mode acts at the next step
  EXPECT_EQ(av->Output(), 100);
  EXPECT_EQ(av->OutputByte(), 255);
  // Poll: DI 1 + 1, valve 2, AI 1 + 1 + 1, then the fallback byte of the PID output.
  const std::vector<uint8_t> poll = Poll(site);
  ASSERT_EQ(poll.size(), 8u);
  EXPECT_EQ(poll[7], 127);
  // Reply: DI 2 + 2, valve 4, AI 2 + 2 + 2, AV 2 (the module applies 0), then the valve's motion.
  Parse(site, Reply({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(site->AnalogWritePending());
  EXPECT_EQ(PayloadOf(site, kCmdWriteAnalog), (std::vector<uint8_t>{0, 255}));
}

TEST_F(HalvoBusRegulation, RegulatedValveSendsItsCommandOnce) {
  TNodRessHalvoBusSite* site = Site(14);
  auto* sv = Point<TNodRessHalvoBus_PID_SVA>(site, "SV1");
  ASSERT_NE(sv, nullptr);
  rig_.RunMs(300);
  NextRequest(site);
  SetChildSmall(*sv, kPIDManual, kPIDForcedOpen);  // +1200: the whole stroke
  EXPECT_TRUE(site->ValveWritePending());
  EXPECT_EQ(PayloadOf(site, kCmdConfigure), (std::vector<uint8_t>{2, 0x04, 0xB0}));
  EXPECT_FALSE(sv->CommandPending());
  EXPECT_TRUE(sv->Open());  // applied at once until the next reply
  EXPECT_EQ(sv->GetStateText().substr(sv->GetStateText().size() - 4), " <+>");
  // A second valve write with nothing pending sends 0, 0.
  site->RequestValveWrite();
  EXPECT_EQ(PayloadOf(site, kCmdConfigure), (std::vector<uint8_t>{2, 0, 0}));
}

TEST_F(HalvoBusRegulation, ValveWriteMaskAndSaturation) {
  TNodRessHalvoBusSite* site = Site(15);
  auto* sv2 = Point<TNodRessHalvoBus_PID_SVA>(site, "SV2");
  auto* sv4 = Point<TNodRessHalvoBus_PID_SVA>(site, "SV4");
  ASSERT_NE(sv4, nullptr);
  rig_.RunMs(300);
  NextRequest(site);
  sv2->SetModuleCommand(40000);
  sv4->SetModuleCommand(-60);
  // Kind 15: code 3, the mask of the valves whose command goes out, then four blocks.
  EXPECT_EQ(PayloadOf(site, kCmdConfigure),
            (std::vector<uint8_t>{3, 0x0A, 0, 0, 0x7F, 0xFF, 0, 0, 0xFF, 0xC4}));
  const std::pair<int32_t, int16_t> cases[] = {{40000, 32767},   {-40000, -32768}, {32767, 32767},
                                               {-32768, -32768}, {0, 0},           {-1, -1}};
  for (auto [in, out] : cases) EXPECT_EQ(SaturatedValveCommand(in), out) << in;
}

TEST_F(HalvoBusRegulation, ValvesReadTheirMotionInASecondPass) {
  TNodRessHalvoBusSite* site = Site(18, 0x20);
  auto* sv1 = Point<TNodRessHalvoBus_PID_SVA>(site, "SV1");
  auto* sv2 = Point<TNodRessHalvoBus_PID_SVA>(site, "SV2");
  ASSERT_NE(sv2, nullptr);
  // DI 4 x 2 bytes, valves 2 x 4 skipped, then the motions: +5 and -3.
  Parse(site, Reply({0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 0x00, 0x05, 0xFF, 0xFD}));
  EXPECT_EQ(sv1->ModuleState(), 5);
  EXPECT_TRUE(sv1->Open());
  EXPECT_FALSE(sv1->Close());
  EXPECT_EQ(sv2->ModuleState(), -3);
  EXPECT_TRUE(sv2->Close());
  // The module sprite shows each valve's motion.
  std::array<THlbSpritePoint, kHlbMaxPoints> views;
  ASSERT_EQ(site->SpritePointViews(views), 6);
  EXPECT_EQ(views[4].Class, THlbSpritePointClass::kValve);
  EXPECT_EQ(views[4].Motion, kHlbValveOpening);
  EXPECT_EQ(views[5].Motion, kHlbValveClosing);
  // Polls: DI 4 x 1, valves 2 x 2.
  EXPECT_EQ(Poll(site).size(), 8u);
  // A kind-14 module below version 0x21 does not serve the regulated valve: it is not polled.
  TNodRessHalvoBusSite* old = folder_->AddOrUpdateSite([] {
    TDescriptor d = DescriptorFromKind(14, 0x05060708);
    d[kDescVersion] = 0x20;
    return d;
  }());
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(Poll(old).size(), 2u + 3u + 1u);
}

TEST_F(HalvoBusRegulation, DoubleOutputFollowsItsPinsOrItsHand) {
  TNodRessHalvoBusSite* site = Site(14, 0x21, 1u << 2);
  auto* two = Point<TNodRessHalvoBus_SV2DO>(site, "SV1");
  ASSERT_NE(two, nullptr);
  EXPECT_FALSE(two->InService());
  two->SetValue(Bool(true));
  SetAsBoolean(*two->ChildById(kSv2DO1In), true);
  SetAsBoolean(*two->ChildById(kSv2DO2In), true);
  SetChildSmall(*two, kSv2DO1Manual, 2);
  SetChildBoolean(*two, kSv2DO2Def, true);
  rig_.RunMs(300);
  EXPECT_FALSE(two->DO(0));
  EXPECT_TRUE(two->DO(1));
  EXPECT_TRUE(two->GetDigitalState());
  EXPECT_EQ(two->GetStateText(), "DO1:OFF (Manuel), DO2:ON");
  // Poll: DI 1 + 1, the outputs with their fallback in bit 7, AI 3, AO 1.
  const std::vector<uint8_t> poll = Poll(site);
  ASSERT_EQ(poll.size(), 8u);
  EXPECT_EQ(poll[2], 0x00);
  EXPECT_EQ(poll[3], 0x81);
  // The module applies both off: the outputs are written with command 6 (the module has no DO points).
  Parse(site, Reply({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(site->DigitalWritePending());
  EXPECT_EQ(PayloadOf(site, kCmdWriteDigital), (std::vector<uint8_t>{0, 1}));
}

TEST_F(HalvoBusRegulation, PilotWireSendsItsOrder) {
  TNodRessHalvoBusSite* site = Site(38);
  auto* fp = Point<TNodRessHalvoBus_FP>(site, "FP2");
  ASSERT_NE(fp, nullptr);
  fp->SetValue(Bool(true));
  SetAsBoolean(*fp->ChildById(kFPRun), true);
  SetChildSmall(*fp, kFPDefValue, 1);
  rig_.RunMs(300);
  EXPECT_EQ(fp->Mode(), kFPComfort);
  EXPECT_EQ(Poll(site), (std::vector<uint8_t>{2, 1, 2, 2}));
  // The module applies Stop (3) on each wire: the orders are written with command 8.
  Parse(site, Reply({0, 3, 0, 3, 0, 3, 0, 3}));
  EXPECT_TRUE(site->AnalogWritePending());
  EXPECT_EQ(PayloadOf(site, kCmdWriteAnalog), (std::vector<uint8_t>{0, 3, 0, 0, 0, 3, 0, 3}));
}

TEST_F(HalvoBusRegulation, ShortRepliesAreRefusedQuietly) {
  TNodRessHalvoBusSite* site = Site(14, 0x21, 1u << 6);
  auto* sv = Point<TNodRessHalvoBus_PID_SVA>(site, "SV1");
  ASSERT_NE(sv, nullptr);
  const std::vector<uint8_t> whole = Reply({0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 255, 0x00, 0x07});
  const int32_t state = sv->ModuleState();
  for (size_t n = 6; n < whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    Parse(site, cut);
    EXPECT_EQ(sv->ModuleState(), state) << n;
  }
  Parse(site, whole);
  EXPECT_EQ(sv->ModuleState(), 7);
}

}  // namespace halvobus_regulation_test
