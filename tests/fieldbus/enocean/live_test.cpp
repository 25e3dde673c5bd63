// The EnOcean link on a serial port, against a receiver of our own (tests/fieldbus/enocean/esp_sender.py)
// on the far end of a socat pseudo-terminal pair: ESP3 telegrams with a repeat, then ESP2 telegrams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/enocean/answered.h"
#include "fieldbus/enocean/session.h"
#include "fieldbus/enocean/site.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/serial_fixture.h"
#include "testing/values.h"

namespace enocean_live_test {

const std::string Sender = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/enocean/esp_sender.py";

// A network site that keeps what it hears.
class TLiveNetwork : public TNodRessIESite, public TEnOceanNetwork {
 public:
  const TNodClass& Class() const override;
  bool ReceiveTelegram(const TEnOceanTelegram& t, TEnOceanAnswerer*& device) override {
    Heard.push_back(t);
    device = nullptr;
    return false;
  }
  std::vector<TEnOceanTelegram> Heard;
};
ORVO_NOD_CLASS_DEFINE(TLiveNetwork, TNodRessIESite, NodInfoDefault(0, 0));

class EnOceanLive : public TSerialLinkFixture {
 protected:
  // The link on COM1 at 57600 8N1, its site found through the connection alias.
  TNodConnexion* Serial(TPtyPair& pair, bool esp3) {
    return TSerialLinkFixture::Serial(pair, "COM1|57600|N|8|1", kProtocolEnOcean, [&](TNodConnexion* c) {
      SetAsBoolean(*c->ChildById(kCnxProtocEsp3), esp3);
      site_ = static_cast<TLiveNetwork*>(rig_.Add(ClassTLiveNetwork, "Radio"));
      static_cast<TNodAlias*>(site_->ChildById(kIESiteConnexion))->SetPath(c->GetPath());
    });
  }
  void Send(TPtyPair& pair, const std::vector<std::string>& frames) {
    std::vector<std::string> args{"/usr/bin/python3", Sender, "--to", pair.Far()};
    args.insert(args.end(), frames.begin(), frames.end());
    const TCaptured run = RunCaptured(args, [&] { loop_.RunOnce(2); });
    EXPECT_EQ(run.Status, 0) << run.Err;
  }

  TLiveNetwork* site_ = nullptr;
};

TEST_F(EnOceanLive, Esp3TelegramsAndARepeat) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  rig_.RunSeconds(4);
  TNodConnexion* cnx = Serial(pair, true);
  ASSERT_TRUE(RunUntil([&] { return dynamic_cast<TSocketEnOcean*>(cnx->AttachedSocket()) != nullptr; }));
  // A rocker, its repeat at once, a temperature sensor, a VLD telegram.
  Send(pair, {"esp3:rps:FEFB1234:30:30", "esp3:rps:FEFB1234:30:31", "esp3:4bs:01820001:0000FF08:00:60",
              "esp3:vld:01020304:11223344:00"});
  ASSERT_TRUE(RunUntil([&] { return site_->Heard.size() >= 3; })) << site_->Heard.size();
  EXPECT_EQ(site_->Heard[0].SenderId, 0xFEFB1234u);
  EXPECT_EQ(site_->Heard[1].Data(), 0x0000FF08u);
  EXPECT_EQ(site_->Heard[1].Rssi, 60);
  EXPECT_EQ(site_->Heard[2].VldLength, 4);
  EXPECT_EQ(site_->Heard.size(), 3u);
}

TEST_F(EnOceanLive, Esp3TelegramsAfterAStraySyncAndACutFrame) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  rig_.RunSeconds(4);
  TNodConnexion* cnx = Serial(pair, true);
  ASSERT_TRUE(RunUntil([&] { return dynamic_cast<TSocketEnOcean*>(cnx->AttachedSocket()) != nullptr; }));
  // A stray sync byte before a rocker, the first bytes of a frame cut short before a sensor telegram.
  Send(pair, {"hex:55", "esp3:rps:FEFB1234:30:30", "hex:55000A07", "esp3:4bs:01820001:0000FF08:00:60"});
  ASSERT_TRUE(RunUntil([&] { return site_->Heard.size() >= 2; })) << site_->Heard.size();
  EXPECT_EQ(site_->Heard[0].SenderId, 0xFEFB1234u);
  EXPECT_EQ(site_->Heard[1].SenderId, 0x01820001u);
  EXPECT_EQ(site_->Heard[1].Data(), 0x0000FF08u);
}

TEST_F(EnOceanLive, Esp2Telegrams) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  rig_.RunSeconds(4);
  TNodConnexion* cnx = Serial(pair, false);
  ASSERT_TRUE(RunUntil([&] { return dynamic_cast<TSocketEnOcean*>(cnx->AttachedSocket()) != nullptr; }));
  // A frame with a bad checksum between two good ones.
  Send(pair,
       {"esp2:07:0180F1A2:08280280:00", "hex:A55A0B07082802800180F1A200D9", "esp2:05:FEFB1234:30000000:30"});
  ASSERT_TRUE(RunUntil([&] { return site_->Heard.size() >= 2; })) << site_->Heard.size();
  EXPECT_EQ(site_->Heard[0].Data(), 0x08280280u);
  EXPECT_EQ(site_->Heard[1].Type, kOrgRps);
  EXPECT_EQ(site_->Heard[1].SenderId, 0xFEFB1234u);
}

// The real radio network site on the link: a temperature sensor decoded, the valve actuator answered with
// its set point from the receiver's base ID + its sender number, addressed to the valve.
class EnOceanLiveSite : public TSerialLinkFixture {};

TEST_F(EnOceanLiveSite, TheSiteDecodesAndTheValveIsAnswered) {
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  rig_.RunSeconds(4);
  TNodRessIE_OSENet* site = nullptr;
  TNodRessIEEOM* sensor = nullptr;
  TNodRessIEEOM_SAB05* valve = nullptr;
  TNodConnexion* cnx =
      TSerialLinkFixture::Serial(pair, "COM1|57600|N|8|1", kProtocolEnOcean, [&](TNodConnexion* c) {
        SetAsBoolean(*c->ChildById(kCnxProtocEsp3), true);
        SetChildText(*c, kCnxReceptAdr, "FF800000");
        site = static_cast<TNodRessIE_OSENet*>(rig_.Add(ClassTNodRessIE_OSENet, "Radio"));
        static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(c->GetPath());
        sensor = static_cast<TNodRessIEEOM*>(rig_.Add(ClassTNodRessIEEOM_SR04, "Room", site));
        SetAsText(*sensor->AddressProp(), "01820001");
        valve = static_cast<TNodRessIEEOM_SAB05*>(rig_.Add(ClassTNodRessIEEOM_SAB05, "Valve", site));
        SetAsText(*valve->AddressProp(), "0180F1A2");
        SetChildShort(*valve, kTxNumId, 3);
        SetChildBoolean(*valve, kValveSPKind, true);
        SetAsDouble(*valve->ChildById(kValveSetPoint), 20);
        SetAsDouble(*valve->ChildById(kValveMeasure), 21);
      });
  ASSERT_TRUE(RunUntil([&] { return dynamic_cast<TSocketEnOcean*>(cnx->AttachedSocket()) != nullptr; }));
  std::vector<std::string> args{"/usr/bin/python3",
                                Sender,
                                "--to",
                                pair.Far(),
                                "--gap",
                                "0.05",
                                "--listen",
                                "1.5",
                                "esp3:4bs:01820001:00008008:00:80",
                                "esp3:4bs:0180F1A2:32108008:00:60"};
  const TCaptured run = RunCaptured(args, [&] { loop_.RunOnce(2); });
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(sensor->RxCount(), 1);
  EXPECT_EQ(sensor->Rssi(), 80);
  EXPECT_EQ(valve->RxCount(), 1);
  // 55 00 0A 07 01 EB, A5 80 79 04 08, sender FF800003, status 00, sub-telegram 01, destination 0180F1A2.
  EXPECT_NE(run.Out.find("55000A0701EBA580790408FF8000030001"
                         "0180F1A2FF00"),
            std::string::npos)
      << run.Out;
}

}  // namespace enocean_live_test
