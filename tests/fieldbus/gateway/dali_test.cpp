// The DALI master module with its sectors and ballasts in the resource rig, against a line of control gear
// of our own (answers modelled on the IEC 62386-102 commands the module sends): search and rebuild,
// the commands queued for sectors and ballasts, group synchronisation, answers, supervision, short
// circuits, winks and the level conversions.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fieldbus/gateway/dali.h"
#include "fieldbus/gateway/dali_queue.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "nodes/values.h"
#include "testing/resources.h"

namespace dali_test {

// One control gear on the line.
struct TGear {
  uint16_t Groups = 0;
  uint8_t Status = 0;         // the QUERY STATUS answer
  uint8_t PhysMin = 1;        // arc level
  uint8_t Level = 0;          // arc power level
  std::map<int, int> Stored;  // store command -> value
};

// The line: every item of a request is executed and answered; the commands seen are kept as text
// "<address hex>:<data hex>" (DTR entries included).
class TLine {
 public:
  std::map<uint8_t, TGear> Gear;
  std::vector<std::string> Seen;
  bool Mute = false;
  uint8_t StatusByte = 0x04;

  // The reply entry to a request entry (length, 8, control, sequence, items).
  std::vector<uint8_t> Answer(std::span<const uint8_t> request) {
    std::vector<uint8_t> reply = {0, 0, 22, StatusByte};
    const size_t length = request[0];
    for (size_t at = 4; at + dali::kItemSize <= length; at += dali::kItemSize) {
      const uint8_t id = request[at + 1];
      const uint8_t address = Byte(request, at + 2);
      const uint8_t data = Byte(request, at + 4);
      Seen.push_back(ByteToHex(address) + ":" + ByteToHex(data));
      if (Mute) continue;
      const int answer = Execute(address, data);
      const std::string text = "FF" + ByteToHex(static_cast<uint8_t>(answer < 0 ? 0 : answer));
      reply.push_back(dali::kStx);
      reply.push_back(id);
      reply.insert(reply.end(), text.begin(), text.end());
    }
    reply[0] = static_cast<uint8_t>(reply.size());
    return reply;
  }

 private:
  static uint8_t Byte(std::span<const uint8_t> r, size_t at) {
    return static_cast<uint8_t>(DecodeHexDigit(static_cast<char>(r[at]), kHexUpperCase) * 16 +
                                DecodeHexDigit(static_cast<char>(r[at + 1]), kHexUpperCase));
  }
  int Execute(uint8_t address, uint8_t data) {
    if (address == dali::kDtrAddress) {
      dtr_ = data;
      return -1;
    }
    int answer = -1;
    for (auto& [a, gear] : Gear) {
      const bool mine =
          (address & 0x80) == 0 ? (address >> 1) == a : (gear.Groups >> ((address >> 1) & 0x0F)) & 1;
      if (!mine) continue;
      if ((address & 1) == 0) {
        gear.Level = data;
        continue;
      }
      if (data >= 42 && data <= 46) gear.Stored[data] = dtr_;
      if (data >= 96 && data < 112) gear.Groups |= static_cast<uint16_t>(1u << (data - 96));
      if (data >= 112 && data < 128) gear.Groups &= static_cast<uint16_t>(~(1u << (data - 112)));
      if (data == 144) answer = gear.Status;
      if (data == 154) answer = gear.PhysMin;
      if (data == 192) answer = gear.Groups & 0xFF;
      if (data == 193) answer = gear.Groups >> 8;
    }
    return answer;
  }
  uint8_t dtr_ = 0;
};

class Dali : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.RunSeconds(4);
    module_ = dynamic_cast<TNodRessKEDADali*>(rig_.Add(ClassTNodRessKEDADali, "KEDA01"));
    ASSERT_NE(module_, nullptr);
    sector_ = module_->FirstSector();
    ASSERT_NE(sector_, nullptr);
  }
  // One request and its reply from the line; answers the request as text (header, then items).
  std::vector<uint8_t> Exchange(uint16_t room = 64) {
    std::vector<uint8_t> entry(256, 0);
    module_->BuildRequest(entry, room);
    entry.resize(entry[0]);
    if (!entry.empty()) {
      std::vector<uint8_t> reply = line_.Answer(entry);
      module_->ParseReply(reply);
    }
    return entry;
  }
  // Seconds of exchanges, one request every 100 ms.
  void Run(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      Exchange();
      rig_.RunMs(100);
    }
  }
  void Reply(std::vector<uint8_t> reply) {
    reply.insert(reply.begin(), {static_cast<uint8_t>(reply.size() + 3), 0, 22});
    module_->ParseReply(reply);
  }
  // Ballasts at the addresses, found by a search.
  void Found(std::vector<uint8_t> addresses) {
    std::vector<uint8_t> bits(8, 0);
    for (uint8_t a : addresses) {
      bits[a / 8] |= static_cast<uint8_t>(1u << (a % 8));
      line_.Gear[a];
    }
    module_->StartSearch();
    Reply({0x05});  // accepted
    bits.insert(bits.begin(), 0x06);
    Reply(bits);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (TNodBallastDali* b : module_->Ballasts())
      out.push_back(b->GetName() + "@" + std::to_string(b->Address()) +
                    (b->SectorTarget() != nullptr ? "/" + b->SectorTarget()->GetName() : ""));
    return out;
  }
  size_t Count(const std::string& command) {
    size_t n = 0;
    for (const std::string& s : line_.Seen) n += s == command;
    return n;
  }

  TResourceRig rig_;
  TNodRessKEDADali* module_ = nullptr;
  TNodRessSecteurDali* sector_ = nullptr;
  TLine line_;
};

TEST(DaliLevels, ConversionsFollowTheLogarithmicCurve) {
  struct Case {
    int Percent;
    int Arc;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 85}, Case{10, 170}, Case{20, 195}, Case{50, 229}, Case{100, 254},
                        Case{150, 254}, Case{-5, 0}})
    EXPECT_EQ(PercentToArcLevel(c.Percent), c.Arc) << c.Percent;
  struct Back {
    int Arc;
    int Percent;
  };
  for (const Back& c :
       {Back{229, 51}, Back{254, 100}, Back{255, 100}, Back{85, 1}, Back{0, 0}, Back{195, 20}})
    EXPECT_EQ(ArcLevelToPercent(c.Arc), c.Percent) << c.Arc;
  EXPECT_EQ(DaliFadeValue(3), 8);
  EXPECT_EQ(DaliFadeValue(9), 12);
}

TEST_F(Dali, ASearchCreatesRecordsInTheFirstSectorAndEnds) {
  EXPECT_EQ(module_->ControlByte(), 0);
  module_->StartSearch();
  EXPECT_EQ(module_->ControlByte(), 0x01);
  // Until acknowledged the control byte says so, and no item goes out.
  std::vector<uint8_t> request = Exchange();
  EXPECT_EQ(request, (std::vector<uint8_t>{4, 8, 1, 1}));
  Reply({0x05});
  EXPECT_FALSE(module_->SearchCommandPending());
  EXPECT_TRUE(module_->SearchRunning());
  EXPECT_EQ(Exchange()[2], 0);
  Reply({0x06, 0x23, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(module_->SearchRunning());
  const std::string s = "/" + sector_->GetName();
  EXPECT_EQ(Names(), (std::vector<std::string>{"B01@0" + s, "B02@1" + s, "B03@5" + s}));
  for (TNodBallastDali* b : module_->Ballasts()) EXPECT_TRUE(b->Value());
  // A result of another length is ignored, but the search still ends.
  module_->StartSearch();
  Reply({0x06, 0xFF, 0xFF});
  EXPECT_FALSE(module_->SearchRunning());
  EXPECT_EQ(module_->Ballasts().size(), 3u);
  // The search also ends after 270 s.
  module_->StartSearch();
  rig_.RunSeconds(269);
  EXPECT_TRUE(module_->SearchRunning());
  rig_.RunSeconds(2);
  EXPECT_FALSE(module_->SearchRunning());
}

TEST_F(Dali, ARebuildReusesTheRecordsInFolderOrderAndMakesTheRest) {
  Found({10, 11, 12});
  ASSERT_EQ(module_->Ballasts().size(), 3u);
  module_->StartRebuild();
  EXPECT_EQ(module_->ControlByte(), 0x03);
  for (TNodBallastDali* b : module_->Ballasts()) {
    EXPECT_EQ(b->Address(), 255);
    EXPECT_FALSE(b->Connected());
  }
  Reply({0x05});
  Reply({0x06, 0x1F, 0, 0, 0, 0, 0, 0, 0});
  const std::string s = "/" + sector_->GetName();
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"B01@0" + s, "B02@1" + s, "B03@2" + s, "B04@3" + s, "B05@4" + s}));
}

TEST_F(Dali, BallastsAnswerTheStatusPollThenGetTheirSettingsAndGroup) {
  Found({0, 1});
  line_.Gear[1].Groups = 0x0009;  // groups 0 and 3 from an earlier life
  EXPECT_EQ(sector_->Group(), 0);
  Run(25);
  for (TNodBallastDali* b : module_->Ballasts()) EXPECT_TRUE(b->Connected()) << b->GetName();
  EXPECT_EQ(GetChildLong(*sector_, kSectCountOk), 2);
  EXPECT_EQ(GetChildLong(*module_, kDaliCountOk), 2);
  // Each ballast got its settings by DTR and store, its physical minimum was asked, and it joined group 0.
  EXPECT_EQ(line_.Gear[0].Stored[42], 254);
  EXPECT_EQ(line_.Gear[0].Stored[45], 229);
  EXPECT_EQ(line_.Gear[0].Stored[46], 0);
  EXPECT_EQ(Count("01:9A"), 1u);
  EXPECT_EQ(line_.Gear[0].Groups, 0x0001);
  EXPECT_EQ(line_.Gear[1].Groups, 0x0001);
  EXPECT_EQ(Count("03:73"), 1u);  // REMOVE FROM GROUP 3
  EXPECT_EQ(Count("03:70"), 0u);
  // A set point on the synchronised sector goes out once, as group arc power.
  line_.Seen.clear();
  SetChildLong(*sector_, kSectSetPoint, 50);
  Run(1);
  EXPECT_EQ(line_.Seen, (std::vector<std::string>{"80:E5"}));
  EXPECT_EQ(line_.Gear[0].Level, 229);
  EXPECT_EQ(line_.Gear[1].Level, 229);
}

TEST_F(Dali, WithoutAGroupEveryAnsweringBallastGetsItsOwnArcPower) {
  SetChildBoolean(*sector_, kSectSyncSector, false);
  EXPECT_EQ(sector_->Group(), kDaliNoGroup);
  Found({4, 7});
  Run(25);
  line_.Seen.clear();
  SetChildLong(*sector_, kSectSetPoint, 20);
  Run(1);
  EXPECT_EQ(line_.Seen, (std::vector<std::string>{"08:C3", "0E:C3"}));
}

TEST_F(Dali, TurningSyncOffRemovesTheBallastsFromTheOldGroup) {
  Found({2});
  Run(25);
  ASSERT_EQ(line_.Gear[2].Groups, 0x0001);
  SetChildBoolean(*sector_, kSectSyncSector, false);
  Run(1);
  EXPECT_EQ(Count("05:70"), 1u);
  EXPECT_EQ(line_.Gear[2].Groups, 0);
}

TEST_F(Dali, TheSeventeenthSynchronisedSectorFallsBackToNoGroup) {
  std::vector<TNodRessSecteurDali*> sectors = {sector_};
  for (int i = 0; i < 16; ++i) sectors.push_back(module_->AddSector());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(sectors[i]->Group(), i);
  EXPECT_EQ(sectors[16]->Group(), kDaliNoGroup);
  EXPECT_FALSE(sectors[16]->SyncSector());
  // A freed group is taken again by the next sector synchronised.
  SetChildBoolean(*sectors[3], kSectSyncSector, false);
  SetChildBoolean(*sectors[16], kSectSyncSector, true);
  EXPECT_EQ(sectors[16]->Group(), 3);
}

TEST_F(Dali, LevelsStayInTheirRanges) {
  struct Case {
    int32_t Id;
    int32_t Written;
    int32_t Kept;
  };
  // MaxLevel 60 first: the other levels then lie within MinLevel..60 (or 0).
  const Case cases[] = {{kSectMaxLevel, 60, 60}, {kSectMinLevel, 80, 60},   {kSectMinLevel, 10, 10},
                        {kSectMaxLevel, 5, 10},  {kSectMaxLevel, 120, 100}, {kSectPwOnLevel, 5, 10},
                        {kSectPwOnLevel, 0, 0},  {kSectDefLevel, 101, 100}, {kSectFadeTime, 7, 5},
                        {kSectManual, -1, 0},    {kSectGroupDali, 40, 16}};
  for (const Case& c : cases) {
    SetChildLong(*sector_, c.Id, c.Written);
    EXPECT_EQ(GetChildLong(*sector_, c.Id), c.Kept) << sector_->GetChildName(c.Id) << " " << c.Written;
  }
}

TEST_F(Dali, AReportedPhysicalMinimumLiftsTheSectorMinimumAndResendsIt) {
  SetChildBoolean(*sector_, kSectSyncSector, false);
  Found({3});
  line_.Gear[3].PhysMin = 195;  // 20 %
  Run(25);
  EXPECT_EQ(sector_->MinLevel(), 20);
  EXPECT_EQ(module_->Ballasts()[0]->PhysicalMinimum(), 20);
  EXPECT_EQ(line_.Gear[3].Stored[43], 195);
  // Below the highest physical minimum nothing is taken.
  SetChildLong(*sector_, kSectMinLevel, 5);
  EXPECT_EQ(sector_->MinLevel(), 20);
}

TEST_F(Dali, AQueryStatusAnswerSetsTheFaultAndTheTexts) {
  Found({6});
  line_.Gear[6].Status = 0x02;
  SetChildLong(*sector_, kRessWMode, 1);
  Run(25);
  TNodBallastDali* b = module_->Ballasts()[0];
  EXPECT_EQ(b->FaultId(), 2);
  EXPECT_EQ(b->StatusText(),
            "Connect\xE9 (D\xE9"
            "faut lampe)");
  EXPECT_TRUE(sector_->LampFailure());
  EXPECT_TRUE(sector_->SectorFault());
  EXPECT_EQ(sector_->GetStateText(),
            "D\xE9"
            "faut (D\xE9"
            "faut lampe)");
}

TEST_F(Dali, AShortCircuitStopsTheItemsAndShowsInTheStatus) {
  Found({0});
  Run(25);
  ASSERT_TRUE(module_->Ballasts()[0]->Connected());
  line_.StatusByte = 0x14;
  Exchange();
  EXPECT_TRUE(module_->DetectedCC());
  SetChildLong(*sector_, kSectSetPoint, 70);
  line_.Seen.clear();
  Run(2);
  EXPECT_TRUE(line_.Seen.empty());
  EXPECT_FALSE(module_->Ballasts()[0]->Connected());
  EXPECT_NE(module_->GetStateText().find(" (Bus en court-circuit)"), std::string::npos);
  line_.StatusByte = 0x04;
  Run(30);
  EXPECT_FALSE(module_->DetectedCC());
  EXPECT_TRUE(module_->Ballasts()[0]->Connected());
}

TEST_F(Dali, UnansweredBallastsLapseAfter120SecondsAndShowTheTransactionErrors) {
  Found({9});
  Run(25);
  TNodBallastDali* b = module_->Ballasts()[0];
  ASSERT_TRUE(b->Connected());
  line_.Mute = true;
  Run(60);
  EXPECT_TRUE(b->Connected());
  Run(65);
  EXPECT_FALSE(b->Connected());
  EXPECT_EQ(GetChildLong(*sector_, kSectCountOk), 0);
  EXPECT_TRUE(sector_->SectorFault());
  EXPECT_EQ(sector_->GetStateText(),
            "D\xE9"
            "faut (0/1) (Pas de r\xE9"
            "ponse)");
  // An answer with transaction errors: the status text names them.
  dali::TDaliEntry entry;
  entry.Address = 0x13;
  entry.Data = kDaliCmdQueryStatus;
  b->ApplyAnswer(entry, 0x09, 0);
  EXPECT_EQ(b->StatusText(),
            "D\xE9"
            "connect\xE9 (Error col,Error No answer)");
}

TEST_F(Dali, AWinkFreezesTheQueueAndRoomFifteenCarriesOnlyTheHeader) {
  Found({0, 2});
  Run(25);
  TNodBallastDali* b = module_->Ballasts()[1];
  b->ToggleWink();
  EXPECT_EQ(module_->WinkAddress(), 2);
  EXPECT_EQ(Exchange(15).size(), 4u);
  std::vector<uint8_t> request = Exchange();
  ASSERT_EQ(request.size(), 5u);
  EXPECT_EQ(request[2], 0x08);
  EXPECT_EQ(request[4], 2);
  // Ending the wink sends level and fade time again and re-adds the group.
  line_.Seen.clear();
  b->ToggleWink();
  EXPECT_EQ(module_->WinkAddress(), 255);
  Run(1);
  EXPECT_EQ(line_.Seen, (std::vector<std::string>{"A3:00", "05:2E", "04:00", "05:60"}));
}

TEST_F(Dali, TheWinkEndsAfterFiveMinutes) {
  Found({1});
  Run(25);
  TNodBallastDali* b = module_->Ballasts()[0];
  b->ToggleWink();
  Run(299);
  EXPECT_TRUE(b->Winks());
  Run(2);
  EXPECT_FALSE(b->Winks());
  EXPECT_TRUE(b->Connected());
}

TEST_F(Dali, TypingAnotherBallastsAddressSwapsAddressSectorAndMinimum) {
  TNodRessSecteurDali* other = module_->AddSector();
  Found({1, 2});
  std::vector<TNodBallastDali*> b = module_->Ballasts();
  b[1]->SetSectorLink(other);
  b[0]->SetPhysicalMinimum(7);
  module_->TakeAddress(*b[0], 2);
  EXPECT_EQ(b[0]->Address(), 2);
  EXPECT_EQ(b[1]->Address(), 1);
  EXPECT_EQ(b[0]->SectorTarget(), other);
  EXPECT_EQ(b[1]->SectorTarget(), sector_);
  EXPECT_EQ(b[1]->PhysicalMinimum(), 7);
  // In the same post the other field no longer changes them.
  module_->TakeAddress(*b[1], 5);
  EXPECT_EQ(b[1]->Address(), 1);
  // -1 removes the address; other values are clamped to 0..63.
  struct Case {
    int32_t Written;
    int Kept;
  };
  for (const Case& c : {Case{-1, 255}, Case{64, 63}, Case{0, 0}, Case{255, 255}}) {
    SetChildLong(*b[0], kBallAddress, c.Written);
    EXPECT_EQ(b[0]->Address(), c.Kept) << c.Written;
  }
}

TEST_F(Dali, ABallastWithoutAnAddressNeverQueuesACommand) {
  TNodBallastDali* b = module_->AddBallast(255);
  ASSERT_NE(b, nullptr);
  b->AddPending(0xFFFF);
  Run(40);
  EXPECT_TRUE(line_.Seen.empty());
}

TEST_F(Dali, TheGroupCheckRemovesForeignGroupsAndAllGroupsOutOfService) {
  SetChildLong(*sector_, kSectGroupDali, 3);
  Found({5});
  TNodBallastDali* b = module_->Ballasts()[0];
  b->CheckGroups(0x09, 0x00FF);
  EXPECT_EQ(b->RemoveMask(), 0x0001);
  EXPECT_EQ(b->Pending() & kDaliPendAddGroup, 0);
  SetAsBoolean(*b, false);
  b->CheckGroups(0x09, 0x00FF);
  EXPECT_EQ(b->RemoveMask(), 0x0009);
  EXPECT_NE(b->Pending() & kDaliPendRemoveGroup, 0);
}

TEST_F(Dali, ABallastPutBackInServiceGetsItsSetPointAgain) {
  SetChildBoolean(*sector_, kSectSyncSector, false);
  Found({8});
  SetChildLong(*sector_, kSectSetPoint, 10);
  Run(25);
  TNodBallastDali* b = module_->Ballasts()[0];
  ASSERT_TRUE(b->Connected());
  SetAsBoolean(*b, false);
  line_.Seen.clear();
  SetAsBoolean(*b, true);
  Run(1);
  EXPECT_EQ(Count("10:AA"), 1u);  // direct arc power 10 % for short address 8
}

}  // namespace dali_test
