// Module sites and the module folder in the resource rig: sites made from descriptors, the requests a site
// builds, module status reports, the polling pass with its counts, alarm and loop statistics, and the
// master's ring of new modules when more modules answer than it holds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/gsm_site.h"
#include "fieldbus/halvobus/network.h"
#include "fieldbus/halvobus/site.h"
#include "fieldbus/halvobus/texts.h"
#include "kernel/texts.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/hard.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace halvobus_folder_test {

using namespace halvobus;

std::vector<uint8_t> Bytes(const TBusBytes& b) {
  return std::vector<uint8_t>(b.View().begin(), b.View().end());
}

class HalvoBusFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.RunSeconds(4);
    folder_ = static_cast<TNodRessHalvoBusFolder*>(rig_.Add(ClassTNodRessHalvoBusFolder, "BUS"));
  }
  // The request the site has built, taken as the master takes it.
  std::vector<uint8_t> Take(TNodRessHalvoBusSite* site) {
    TBusBytes r;
    site->TakeRequest(r);
    return Bytes(r);
  }

  TResourceRig rig_;
  TNodRessHalvoBusFolder* folder_ = nullptr;
};

TEST_F(HalvoBusFolder, SitesAreMadeByKind) {
  TNodRessHalvoBusSite* a = folder_->AddOrUpdateSite(DescriptorFromKind(6, 0x00070001));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetName(), "EXT001");
  EXPECT_EQ(GetChildText(*a, kRessTitle), "Expension 2.2.3.1");
  EXPECT_EQ(GetChildText(*a, kHlbSiteKind), "Expension 2.2.3.1");
  // The GSM modules and the radio bridge get their own site classes.
  TNodRessHalvoBusSite* gsm = folder_->AddOrUpdateSite(DescriptorFromKind(32, 0x00070002));
  ASSERT_NE(gsm, nullptr);
  EXPECT_EQ(&gsm->Class(), &ClassTNodRessHalvoBusGSM);
  TNodRessHalvoBusSite* bridge = folder_->AddOrUpdateSite(DescriptorFromKind(58, 0x00070003));
  ASSERT_NE(bridge, nullptr);
  EXPECT_EQ(&bridge->Class(), &ClassTNodRessHalvoBusBEO);
  EXPECT_EQ(bridge->GetName(), "EXT003");
  // An unknown kind (3 DI, no type code) gets no site; the same ZID updates its site.
  TDescriptor unknown{};
  SetDescriptorZid(unknown, 0x00070004);
  unknown[kDescDI] = 3;
  EXPECT_EQ(folder_->AddOrUpdateSite(unknown), nullptr);
  EXPECT_EQ(folder_->AddOrUpdateSite(DescriptorFromKind(7, 0x00070001)), a);
  EXPECT_EQ(a->Kind(), 7);
  EXPECT_EQ(GetChildText(*a, kHlbSiteFormat).substr(0, 8), "01000700");
  // A version change alone keeps the kind.
  TDescriptor v = a->Descriptor();
  v[kDescVersion] = 0x21;
  a->SetDescriptor(v);
  EXPECT_EQ(a->Descriptor()[kDescVersion], 0x21);
  EXPECT_EQ(a->Kind(), 7);
}

TEST_F(HalvoBusFolder, ASiteBuildsItsRequests) {
  TNodRessHalvoBusSite* site = folder_->AddOrUpdateSite(DescriptorFromKind(6, 0x0A0B0C0D));
  // Identified (status 1), the module is polled at the site's first cycle.
  rig_.RunSeconds(0.1);
  // A poll carries one byte a point (2 DI, 2 DO, 3 AI, 1 AO).
  EXPECT_EQ(Take(site), (std::vector<uint8_t>{0x04, 12, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(site->Stats().TxFrames, 1u);
  // A wink is asked before the next poll, once the answer came (status ok stops the answer timer).
  site->SetChildValue(kHlbSiteWink, Bool(true));
  const uint8_t ok[] = {0x43, 5, 0x0A, 0x0B, 0x0C, 0x0D, 1};
  site->TakeStatus(ok);
  rig_.RunMs(30);
  EXPECT_EQ(Take(site), (std::vector<uint8_t>{27, 4, 0x0A, 0x0B, 0x0C, 0x0D}));
  // Module errors: busy (6) is counted and raises bit 4 of Error.
  const uint8_t busy[] = {0x43, 5, 0x0A, 0x0B, 0x0C, 0x0D, 6};
  site->TakeStatus(busy);
  rig_.RunMs(30);
  EXPECT_EQ(site->Stats().ModBusy, 1u);
  EXPECT_EQ(site->ErrorBits(), 1u << 4);
  EXPECT_TRUE(site->HasErrors());
  // Without exchange for 20 s the module is lost; it is then asked to identify itself.
  rig_.RunSeconds(21);
  EXPECT_FALSE(site->Connected());
  EXPECT_TRUE(site->RawState());
  (void)Take(site);
  rig_.RunSeconds(1.1);
  EXPECT_EQ(Take(site), (std::vector<uint8_t>{0x01, 4, 0x0A, 0x0B, 0x0C, 0x0D}));
  // Not connected, it is due at every 500th turn only.
  int due = 0;
  for (int i = 0; i < 1000; ++i) due += site->IsDue() ? 1 : 0;
  EXPECT_EQ(due, 2);
}

TEST_F(HalvoBusFolder, PollingPassCountsAndAlarm) {
  TNodRessHalvoBusSite* s[3];
  for (uint32_t i = 0; i < 3; ++i) s[i] = folder_->AddOrUpdateSite(DescriptorFromKind(1, 0x100 + i));
  THalvoBusStats link = THalvoBusStats::Fresh(false);
  // The first pass after start: the loop statistics begin (average 100, minimum not yet known).
  for (int i = 0; i < 4; ++i) EXPECT_EQ(folder_->NextSiteToPoll(link), s[i % 3]);
  EXPECT_EQ(folder_->LoopAverage(), 100);
  EXPECT_EQ(folder_->LoopMinimum(), 0xFFFF);
  EXPECT_EQ(link.Valid, 1);
  // Two modules keep answering, the third falls silent.
  for (int second = 0; second < 22; ++second) {
    s[0]->MarkExchange(0);
    s[1]->MarkExchange(0);
    rig_.RunSeconds(1);
  }
  for (int i = 0; i < 6; ++i) folder_->NextSiteToPoll(link);
  rig_.RunSeconds(0.2);
  EXPECT_EQ(folder_->Count(), 3);
  EXPECT_EQ(folder_->CountOk(), 2);
  EXPECT_TRUE(folder_->RawState());
  folder_->SetChildValue(kHlbFolderConnected, Bool(true));
  EXPECT_EQ(folder_->GetStateText(), GetText(kTextHlbConnected) + " (2/3)");
  // The controller-side errors of the link go to the site just polled.
  link.Crc = 5;
  TNodRessHalvoBusSite* polled = folder_->CurrentSite();
  folder_->NextSiteToPoll(link);
  EXPECT_EQ(polled->Stats().Crc, 5u);
  // A site marked for deletion is passed over.
  s[1]->FreeLater(true);
  std::vector<TNodRessHalvoBusSite*> order;
  for (int i = 0; i < 4; ++i) order.push_back(folder_->NextSiteToPoll(link));
  for (TNodRessHalvoBusSite* o : order) EXPECT_NE(o, s[1]);
}

// The polling pass and the look-up by ZID follow the folder's children in their order as sites are moved,
// freed, made, taken out of the folder and taken out of service.
TEST_F(HalvoBusFolder, ThePassFollowsTheChildrenAsTheyChange) {
  for (uint32_t i = 1; i <= 3; ++i) folder_->AddOrUpdateSite(DescriptorFromKind(1, 0x100 + i));
  const auto site = [&](const char* name) {
    return static_cast<TNodRessHalvoBusSite*>(folder_->FindChildByName(name));
  };
  struct TStep {
    const char* What;
    std::function<void()> Edit;
    std::vector<std::string> Pass;  // the sites of one pass, by name
    bool ToServe;
  };
  const TStep steps[] = {
      {"made", [] {}, {"EXT001", "EXT002", "EXT003"}, true},
      {"the third moved first",
       [&] { MoveAmongSiblings(site("EXT003"), kMoveFirst); },
       {"EXT003", "EXT001", "EXT002"},
       true},
      {"the first freed", [&] { site("EXT001")->Destroy(); }, {"EXT003", "EXT002"}, true},
      {"a new module",
       [&] { folder_->AddOrUpdateSite(DescriptorFromKind(1, 0x104)); },
       {"EXT003", "EXT002", "EXT001"},
       true},
      {"one moved out of the folder",
       [&] { Reparent(site("EXT002"), &rig_.Registry(), true, ""); },
       {"EXT003", "EXT001"},
       true},
      {"both out of service",
       [&] {
         site("EXT003")->SetValue(Bool(false));
         site("EXT001")->SetValue(Bool(false));
         rig_.RunMs(20);
       },
       {"EXT003", "EXT001"},
       false},
      {"one back in service",
       [&] {
         site("EXT001")->SetValue(Bool(true));
         rig_.RunMs(20);
       },
       {"EXT003", "EXT001"},
       true},
      {"the last freed later and the other freed",
       [&] {
         site("EXT001")->FreeLater(true);
         site("EXT003")->Destroy();
       },
       {},
       false},
  };
  THalvoBusStats link = THalvoBusStats::Fresh(false);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    step.Edit();
    folder_->ResetRound();
    std::vector<std::string> pass;
    for (size_t i = 0; i < step.Pass.size(); ++i)
      if (TNodRessHalvoBusSite* s = folder_->NextSiteToPoll(link)) pass.push_back(s->GetName());
    EXPECT_EQ(pass, step.Pass);
    // The pass starts again at the first.
    TNodRessHalvoBusSite* again = folder_->NextSiteToPoll(link);
    EXPECT_EQ(again != nullptr ? again->GetName() : "", step.Pass.empty() ? "" : step.Pass.front());
    EXPECT_EQ(folder_->HasSiteToServe(), step.ToServe);
    for (const std::string& name : step.Pass)
      EXPECT_EQ(folder_->FindSite(site(name.c_str())->Zid()), site(name.c_str()));
  }
  EXPECT_EQ(folder_->FindSite(0x102), nullptr);  // moved out of the folder
  EXPECT_EQ(folder_->FindSite(0x104), nullptr);  // being freed
}

// The site being polled freed at once (not marked for a later pass): the pass goes on at the first site
// left, not from the freed one.
TEST_F(HalvoBusFolder, ThePolledSiteFreedLeavesThePassAtTheFirstSiteLeft) {
  TNodRessHalvoBusSite* s[3];
  for (uint32_t i = 0; i < 3; ++i) s[i] = folder_->AddOrUpdateSite(DescriptorFromKind(1, 0x100 + i));
  THalvoBusStats link = THalvoBusStats::Fresh(false);
  ASSERT_EQ(folder_->NextSiteToPoll(link), s[0]);
  ASSERT_EQ(folder_->NextSiteToPoll(link), s[1]);
  s[1]->Destroy();
  EXPECT_EQ(folder_->NextSiteToPoll(link), s[0]);
  EXPECT_EQ(folder_->NextSiteToPoll(link), s[2]);
}

// A master on a pseudo-terminal whose far end stays silent.
class HalvoBusMaster : public ::testing::Test {
 protected:
  void Open(bool multi_master) {
    ASSERT_TRUE(pty_.Ready());
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    hard_->Settings["SERIAL.COM1"] = pty_.Follower();
    rig_.RunSeconds(4);
    master_ = static_cast<TNodNetHlBMaster*>(rig_.Add(ClassTNodNetHlBMaster, "HLB", &rig_.Root()));
    master_->SetChildValue(kHlbNetFormat, Str("COM1|96000"));
    master_->SetChildValue(kHlbNetMultiM, Bool(multi_master));
    master_->SetValue(Bool(true));
    rig_.RunMs(20);
    ASSERT_NE(master_->Link(), nullptr);
  }
  void TearDown() override {
    if (master_ != nullptr) master_->Destroy();
    if (hard_ != nullptr) hard_->Destroy();
  }

  TResourceRig rig_;
  TPtyLeader pty_;
  TMemHard* hard_ = nullptr;
  TNodNetHlBMaster* master_ = nullptr;
};

TEST_F(HalvoBusMaster, ANewModuleRingHoldsTwentyNine) {
  Open(false);
  TResourceRig& rig = rig_;
  TNodNetHlBMaster* master = master_;
  // Identify broadcasts begin after the three init broadcasts.
  rig.RunSeconds(1.6);
  ASSERT_EQ(master->Phase(), kHlbPhaseGetIdent);
  // 31 modules answer before the ring is drained: 29 are stored and acknowledged, the others wait.
  int acknowledged = 0;
  for (uint32_t zid = 1; zid <= 31; ++zid) {
    TBusBytes body, answer;
    const uint8_t payload[8] = {0x10, 8, 0, 0, 0, 0, 0, 0};
    BuildBusFrame(body, kReply | kCmdIdentify, zid, payload);
    master->OnFrame(body.View(), answer);
    if (!answer.Empty()) {
      ++acknowledged;
      EXPECT_EQ(Bytes(answer), (std::vector<uint8_t>{0x02, 4, 0, 0, 0, static_cast<uint8_t>(zid)}));
    }
  }
  EXPECT_EQ(acknowledged, 29);
  EXPECT_EQ(master->NewModulesWaiting(), 29);
  rig.RunMs(20);
  EXPECT_EQ(master->NewModulesWaiting(), 0);
  EXPECT_NE(master->Folder()->FindSite(29), nullptr);
  EXPECT_EQ(master->Folder()->FindSite(30), nullptr);
}

TEST_F(HalvoBusMaster, AnUntakenTokenOfferedWhileWaitingReturnsToScan) {
  Open(true);
  TResourceRig& rig = rig_;
  TNodNetHlBMaster* master = master_;
  // Another master-capable controller is known and connected.
  const uint32_t other = 0x00C0FFEE;
  TNodRessHalvoBusSite* site = master->Folder()->AddOrUpdateSite(DescriptorFromKind(kKindMaster, other));
  ASSERT_NE(site, nullptr);
  // Wait-Silence (3 s without a command byte), the broadcasts, then Scan and a poll that waits for its
  // answer.
  bool waiting = false;
  for (int i = 0; i < 1000 && !waiting; ++i) {
    rig.RunMs(10);
    waiting = master->Phase() == kHlbPhaseWaitAnswer && master->Folder()->CurrentSite() == site;
  }
  ASSERT_TRUE(waiting);
  site->MarkExchange(0);
  rig.RunMs(30);
  // Its identify reply arrives meanwhile: the token is offered.
  TBusBytes body, answer;
  const uint8_t payload[8] = {0x10, 0, 0, 0, 0, 0, 192, 0};
  BuildBusFrame(body, kReply | kCmdIdentify, other, payload);
  master->OnFrame(body.View(), answer);
  ASSERT_EQ(answer.Size, 10);
  EXPECT_EQ(answer.Bytes[0], kCmdToken);
  EXPECT_EQ(master->Phase(), kHlbPhaseWaitToken);
  // Not taken within 1000 ms: back to Scan, not to a wait for nothing.
  bool scanning = false;
  for (int i = 0; i < 150 && !scanning; ++i) {
    rig.RunMs(10);
    scanning = master->Phase() == kHlbPhaseScan || master->Phase() == kHlbPhaseWaitAnswer;
  }
  EXPECT_TRUE(scanning) << int(master->Phase());
}

// The module folder is a resource a person may delete while the bus runs: the master drops it, keeps
// running without it, makes it again when the bus is switched on again, and frees that one when it goes.
TEST_F(HalvoBusMaster, TheModuleFolderMayBeDeletedBeforeTheBus) {
  Open(false);
  TResourceRig& rig = rig_;
  TNodNetHlBMaster* master = master_;
  const auto folder_in_registry = [&] { return rig.Registry().FindChildByName(kHlbFolderName); };
  ASSERT_NE(master->Folder(), nullptr);
  ASSERT_EQ(folder_in_registry(), master->Folder());
  ASSERT_NE(master->Folder()->AddOrUpdateSite(DescriptorFromKind(kKindMaster, 0x00C0FFEE)), nullptr);
  // Deleted as the explorer page deletes a node: freed by the scheduler at its next pass.
  master->Folder()->FreeLater(true);
  rig.RunSeconds(2);
  EXPECT_EQ(folder_in_registry(), nullptr);
  EXPECT_EQ(master->Folder(), nullptr);
  EXPECT_TRUE(GetAsBoolean(*master));
  // Switched off and on: the folder is made again.
  master->SetValue(Bool(false));
  rig.RunMs(100);
  master->SetValue(Bool(true));
  rig.RunMs(100);
  ASSERT_NE(master->Folder(), nullptr);
  EXPECT_EQ(folder_in_registry(), master->Folder());
  // The bus deleted: its folder goes with it.
  master->FreeLater(true);
  master_ = nullptr;
  rig.RunSeconds(1);
  EXPECT_EQ(rig.Root().FindChildByName("HLB"), nullptr);
  EXPECT_EQ(folder_in_registry(), nullptr);
}

// A whole tree freed with a running master in it, whichever of the bus and its module folder goes first: the
// bus in a folder of the process node declared before the resource folder "RESS", or after it.
TEST(HalvoBusFreedTree, TheBusAndItsFolderGoInEitherOrder) {
  for (const char* parent_name : {"Explore", "LIB"}) {
    SCOPED_TRACE(parent_name);
    TPtyLeader pty;
    ASSERT_TRUE(pty.Ready());
    auto* hard = static_cast<TMemHard*>(THard::Create<TMemHard>());
    hard->Settings["SERIAL.COM1"] = pty.Follower();
    {
      TResourceRig rig;
      rig.RunSeconds(4);
      TNod* parent = rig.Process().FindChildByName(parent_name);
      ASSERT_NE(parent, nullptr);
      auto* master = static_cast<TNodNetHlBMaster*>(rig.Add(ClassTNodNetHlBMaster, "HLB", parent));
      master->SetChildValue(kHlbNetFormat, Str("COM1|96000"));
      master->SetValue(Bool(true));
      rig.RunMs(100);
      ASSERT_NE(master->Link(), nullptr);
      ASSERT_NE(master->Folder(), nullptr);
      EXPECT_EQ(master->Folder()->Parent(), &rig.Registry());
      EXPECT_EQ(rig.Registry().Parent(), &rig.Process());
      rig.RunMs(100);
    }
    hard->Destroy();
  }
}

// A bus network that is on when its tree starts (saved on and loaded, as in every start) is switched off 5 s
// later and on again 5 s after that, its link closed and opened again: the master identifies the bus
// afresh. One switched on in a running tree is left alone, and a save made while the restart holds the
// bus off stores it on.
TEST(HalvoBusRestart, ABusOnWhenTheTreeStartsIsSwitchedOffThenOnAgain) {
  for (const TNodClass* cls : {&ClassTNodNetHlBMaster, &ClassTNodNetHlBSlave}) {
    SCOPED_TRACE(GetText(cls->Info.NameText));
    TPtyLeader pty;
    ASSERT_TRUE(pty.Ready());
    auto* hard = static_cast<TMemHard*>(THard::Create<TMemHard>());
    hard->Settings["SERIAL.COM1"] = pty.Follower();
    TResourceRig rig;
    rig.RunSeconds(4);
    auto* net = static_cast<TNodNetHlB*>(rig.Add(*cls, "HLB", &rig.Root()));
    net->SetChildValue(kHlbNetFormat, Str("COM1|96000"));
    net->SetValue(Bool(true));
    EXPECT_FALSE(net->RestartPending());
    rig.RunSeconds(12);
    EXPECT_TRUE(GetAsBoolean(*net));
    EXPECT_NE(net->Link(), nullptr);
    // Saved on, loaded: on, off from the 6th second to the 11th, then on with its link open again. Then
    // loaded again and saved in the middle of its restart: loaded on from that save, and restarted again.
    for (double save_at : {-1.0, 8.0, -1.0}) {
      TZOD stream;
      rig.Root().Saving = true;  // as the application file is written
      ASSERT_TRUE(rig.Save(stream));
      rig.Root().Saving = false;
      ASSERT_TRUE(rig.Reload(stream));
      net = static_cast<TNodNetHlB*>(rig.Root().FindChildByName("HLB"));
      ASSERT_NE(net, nullptr);
      EXPECT_TRUE(net->RestartPending());
      const struct {
        double At;
        bool On;
      } steps[] = {{2, true}, {7, false}, {8, false}, {11, false}, {13, true}, {20, true}};
      double at = 0;
      for (const auto& step : steps) {
        rig.RunSeconds(step.At - at);
        at = step.At;
        EXPECT_EQ(GetAsBoolean(*net), step.On) << at << " s after the load";
        EXPECT_EQ(net->Link() != nullptr, step.On) << at << " s after the load";
        if (step.At == 13 && cls == &ClassTNodNetHlBMaster) {
          // The master is back at its first broadcasts: every module identifies again.
          const uint8_t phase = static_cast<TNodNetHlBMaster*>(net)->Phase();
          EXPECT_TRUE(phase == kHlbPhaseInitIdent || phase == kHlbPhaseGetIdent) << int(phase);
        }
        if (step.At == save_at) break;
      }
      EXPECT_EQ(net->RestartPending(), save_at > 0);
    }
    rig.Root().FindChildByName("HLB")->Destroy();
    hard->Destroy();
  }
}

}  // namespace halvobus_folder_test
