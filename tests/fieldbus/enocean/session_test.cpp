// The EnOcean link on a loopback circuit with the manual clock: the test is the receiver module, writing the
// frames of tests/fieldbus/enocean/esp_sender.py (a receiver of our own) and reading what the socket sends.
// A small network site of the test takes the telegrams and holds one answering device.
#include "fieldbus/enocean/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "testing/loopback.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/text.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace enocean_session_test {

constexpr uint32_t kValveId = 0x0180F1A2;

// A device that answers with a fixed valve answer.
class TTestValve : public TEnOceanAnswerer {
 public:
  bool AnswersTelegrams() const override { return true; }
  uint8_t SenderNumber() const override { return Number; }
  uint16_t BuildAnswer(bool teach_in, uint8_t type_code, std::array<uint8_t, 5>& data) override {
    TeachIn = teach_in;
    data = {type_code, 0x32, 0x00, 0x00, 0x08};
    return 7;
  }
  void AnswerDone(uint16_t number) override { Done.push_back(number); }
  uint8_t Number = 5;
  bool TeachIn = false;
  std::vector<uint16_t> Done;
};

// The site: the valve is known, every other sender is not.
class TTestNetwork : public TNodRessIESite, public TEnOceanNetwork {
 public:
  const TNodClass& Class() const override;
  bool ReceiveTelegram(const TEnOceanTelegram& t, TEnOceanAnswerer*& device) override {
    Heard.push_back(t);
    device = t.SenderId == kValveId ? &Valve : nullptr;
    return device != nullptr;
  }
  std::vector<TEnOceanTelegram> Heard;
  TTestValve Valve;
};
ORVO_NOD_CLASS_DEFINE(TTestNetwork, TNodRessIESite, NodInfoDefault(0, 0));

const std::string RpsTelegram = "55000707017AF630FEFB12343001FFFFFFFF4A00D6";
const std::string ValveTelegram = "55000A0701EBA5082802800180F1A20001FFFFFFFF4A00FB";

class EnOceanLink : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    net_ = static_cast<loopback::TUpNet*>(rig_.Add(loopback::ClassTUpNet, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    net_->RunStage(kNodStageRun);
    cnx_ = static_cast<TNodConnexionTCP*>(rig_.Add(ClassTNodConnexionTCP, "RADIO", net_));
    cnx_->ChildById(kCnxProtocol)->SetValue(Long(kProtocolEnOcean));
    site_ = static_cast<TTestNetwork*>(rig_.Add(ClassTTestNetwork, "Radio"));
    static_cast<TNodAlias*>(site_->ChildById(kIESiteConnexion))->SetPath(cnx_->GetPath());
  }
  void Open(bool esp3, const char* base_id = "") {
    ASSERT_NE(cnx_->ChildById(kCnxProtocEsp3), nullptr);
    SetAsBoolean(*cnx_->ChildById(kCnxProtocEsp3), esp3);
    SetChildText(*cnx_, kCnxReceptAdr, base_id);
    rig_.RunSeconds(4);
    cnx_->SetValue(Bool(true));
    cnx_->SetStatus(kCnxOpening);
    ASSERT_NE(Session(), nullptr) << int(cnx_->Status()) << " " << int(cnx_->Error());
  }
  TSocketEnOcean* Session() { return dynamic_cast<TSocketEnOcean*>(cnx_->AttachedSocket()); }
  loopback::TCvLoop* Cv() { return static_cast<loopback::TCvLoop*>(net_->FirstCv()); }
  void Hex(const std::string& hex) { Cv()->Deliver(BytesOfHex(hex)); }
  std::string Sent() {
    rig_.RunMs(20);
    std::string out = HexOfBytes(Cv()->Wire);
    Cv()->Wire.clear();
    std::erase(out, ' ');
    return out;
  }

  TResourceRig rig_;
  loopback::TUpNet* net_ = nullptr;
  TNodConnexionTCP* cnx_ = nullptr;
  TTestNetwork* site_ = nullptr;
};

TEST_F(EnOceanLink, TheConnectionPropertiesAndTheStoredBaseId) {
  EXPECT_EQ(GetChildText(*cnx_, kCnxReceptType), "0");
  EXPECT_FALSE(GetChildBoolean(*cnx_, kCnxProtocEsp3));  // not below a radio bridge module
  EXPECT_EQ(cnx_->ChildById(kCnxReceptAdr)->GetName(), "ReceptAdr");
  Open(true, "ff80000012");
  EXPECT_EQ(GetChildText(*cnx_, kCnxReceptAdr), "FF800000");
  EXPECT_EQ(Session()->BaseId(), "FF800000");
}

TEST_F(EnOceanLink, Esp3IsTheDefaultBelowARadioBridgeModule) {
  TNod* bridge = rig_.Add(NodClassById(kClassIdRadioBridgeSite), "Bridge", &rig_.Root());
  ASSERT_NE(bridge, nullptr);
  auto* net = static_cast<loopback::TUpNet*>(rig_.Add(loopback::ClassTUpNet, "Net", bridge));
  auto* radio = static_cast<TNodConnexionTCP*>(rig_.Add(ClassTNodConnexionTCP, "PORT", net));
  radio->ChildById(kCnxProtocol)->SetValue(Long(kProtocolEnOcean));
  EXPECT_TRUE(GetChildBoolean(*radio, kCnxProtocEsp3));
  // A choice made stays when the protocol is set again.
  SetAsBoolean(*radio->ChildById(kCnxProtocEsp3), false);
  radio->ChildById(kCnxProtocol)->SetValue(Long(kProtocolEnOcean));
  EXPECT_FALSE(GetChildBoolean(*radio, kCnxProtocEsp3));
}

TEST_F(EnOceanLink, TheConnectionPageShowsTheReceiverRows) {
  rig_.Root().SetReadLevel(0);
  webtest::TWebClient client(&rig_.Root());
  auto page = [&] {
    std::string body = client.Get(GetUrlPath(cnx_), 3).Body;
    body = AsRead(std::move(body));
    return body;
  };
  std::string shown = page();
  EXPECT_NE(shown.find("Protocole ESP3"), std::string::npos);
  EXPECT_NE(shown.find("Adresse du r"), std::string::npos);
  EXPECT_NE(shown.find("STC"), std::string::npos);  // ESP2 on a TCP connection: the receiver type
  SetAsBoolean(*cnx_->ChildById(kCnxProtocEsp3), true);
  shown = page();
  EXPECT_EQ(shown.find("STC"), std::string::npos);
}

TEST_F(EnOceanLink, ARepeatWithinTwoSecondsIsTakenOnce) {
  Open(true);
  Hex(RpsTelegram);
  rig_.RunMs(1000);
  Hex(RpsTelegram);  // a repeater's copy
  rig_.RunMs(3000);
  Hex(RpsTelegram);
  rig_.RunMs(100);
  EXPECT_EQ(site_->Heard.size(), 2u);
  // A frame cut short, then a pause over 2 s: the next whole frame is read.
  Hex(RpsTelegram.substr(0, 20));
  rig_.RunMs(2500);
  Hex(ValveTelegram);
  rig_.RunMs(100);
  ASSERT_EQ(site_->Heard.size(), 3u);
  EXPECT_EQ(site_->Heard.back().SenderId, kValveId);
}

TEST_F(EnOceanLink, Esp3BaseIdExchangeThenTheValveAnswer) {
  Open(true);
  Hex(ValveTelegram);
  EXPECT_EQ(Sent(), "5500010005700838");  // the base ID is asked instead of an answer
  EXPECT_EQ(Session()->ExchangeState(), kEnOceanWaitBaseId);
  // A response without ID: state 0, no base ID.
  Hex("5500010002650000");
  rig_.RunMs(20);
  EXPECT_EQ(Session()->ExchangeState(), kEnOceanIdle);
  EXPECT_EQ(GetChildText(*cnx_, kCnxReceptAdr), "");
  rig_.RunSeconds(3);
  Hex(ValveTelegram);
  EXPECT_EQ(Sent(), "5500010005700838");
  Hex("5500050002CE00FF800000DA");
  rig_.RunMs(20);
  EXPECT_EQ(GetChildText(*cnx_, kCnxReceptAdr), "FF800000");
  EXPECT_EQ(Session()->ExchangeState(), kEnOceanIdle);
  // The valve's next telegram is answered from the base ID plus its number, addressed to the valve.
  rig_.RunSeconds(3);
  Hex(ValveTelegram);
  const std::string answer = Sent();
  EXPECT_EQ(answer.substr(0, 12 + 18), "55000A0701EBA532000008FF800005");
  EXPECT_EQ(answer.substr(32, 10), "010180F1A2");
  EXPECT_EQ(Session()->ExchangeState(), kEnOceanWaitResponse);
  // No answer was built while the base ID was asked: the export number was still 0.
  EXPECT_EQ(site_->Valve.Done, (std::vector<uint16_t>{0, 0, 7}));
  // Without a sender number nothing is sent and the state stays.
  site_->Valve.Number = 128;
  rig_.RunSeconds(3);
  Hex(ValveTelegram);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Session()->ExchangeState(), kEnOceanWaitResponse);
  // A frame no device takes ends the wait for the response.
  Hex(RpsTelegram);
  rig_.RunMs(20);
  EXPECT_EQ(Session()->ExchangeState(), kEnOceanIdle);
}

TEST_F(EnOceanLink, Esp2AsTextOnAnIpCircuit) {
  Open(false);
  ASSERT_TRUE(Session()->TextMode());
  Cv()->Deliver("A55A0B07082802800180F1A200D");  // the last character waits for its partner
  rig_.RunMs(20);
  EXPECT_TRUE(site_->Heard.empty());
  Cv()->Deliver("8");
  rig_.RunMs(20);
  ASSERT_EQ(site_->Heard.size(), 1u);
  EXPECT_EQ(site_->Heard[0].Data(), 0x08280280u);
  // The valve wants an answer: the ESP2 base-ID request goes out as text, and the answer of type 98 sets it.
  EXPECT_EQ(Cv()->Wire, "A55AAB5800000000000000000003");
  Cv()->Wire.clear();
  Cv()->Deliver("A55A0B98FF800000000000000022");
  rig_.RunMs(20);
  EXPECT_EQ(GetChildText(*cnx_, kCnxReceptAdr), "FF800000");
}

TEST_F(EnOceanLink, ClosesAfter1800SecondsWithoutATelegram) {
  Open(true);
  rig_.RunSeconds(1700);
  Hex(RpsTelegram);
  rig_.RunSeconds(1700);
  EXPECT_NE(Session(), nullptr);
  rig_.RunSeconds(150);
  EXPECT_EQ(cnx_->Error(), kResultTimeOut);
}

}  // namespace enocean_session_test
