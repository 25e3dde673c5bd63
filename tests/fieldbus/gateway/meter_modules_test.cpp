// The meter-interface slot module behind the gateway: tele-information bytes into "Compteur_TIC" and the
// monitor (its cap, escaping and download), the overrun count and its wrap, the mode switches that delete
// the other mode's meters, and the Euridis cycle (requests with the packed address and CRC, keep-alives,
// answers spread over the import points, short answers, bad CRCs and timeouts counted as frame errors).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/gateway/meter_modules.h"
#include "fieldbus/meters/catalogue.h"
#include "fieldbus/meters/euridis/frames.h"
#include "fieldbus/meters/site.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/points/import_export.h"
#include "testing/values.h"
#include "tests/fieldbus/gateway/gateway_rig.h"
#include "tests/fieldbus/meters/tic_text.h"

namespace meter_modules_test {

using gateway_rig::Hex;
using namespace tic_text;

constexpr uint8_t kType515 = 13;

class MeterModule : public gateway_rig::GatewayRig {
 protected:
  TNodRessKEDA515* Make() {
    auto* module = dynamic_cast<TNodRessKEDA515*>(Module(kType515));
    EXPECT_NE(module, nullptr);
    return module;
  }
  // A tele-information data reply: status, sequence, the bytes.
  bool TicReply(uint8_t sequence, std::string_view bytes, uint8_t status = 0x01) {
    std::vector<uint8_t> data = {status, sequence};
    data.insert(data.end(), bytes.begin(), bytes.end());
    return DataReply(kType515, data);
  }
  static double Number(TNodRessIEEuridisXXX* site, int index) {
    TNodRessImportExport_* v = site->CatalogueVariable(index);
    double x = -1;
    uint16_t number = 0;
    if (v != nullptr) v->GetImportedDouble(x, number);
    return x;
  }
};

TEST_F(MeterModule, TicBytesFillTheMeterAndTheMonitorAndCountOverruns) {
  TNodRessKEDA515* module = Make();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetClassId(), 206u);
  EXPECT_EQ(module->Mode(), kKeda515ModeTic);
  TNodRessIECptEuridisTIC* meter = module->TicMeter();
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->GetName(), "Compteur_TIC");
  // Without an import point the meter is not polled.
  EXPECT_EQ(Request(), "");
  meter->SetChildValue(kMeterEKind, Long(1));
  meter->SetCatalogueVariable(2, false);  // ISOUSC
  rig_.RunMs(200);
  const std::vector<uint8_t> poll = gateway_rig::Bytes(Request());
  ASSERT_EQ(poll.size(), 4u);
  EXPECT_EQ(Hex(std::span(poll).first(3)), "04 08 01");
  // A frame in two replies: decoded once its end came.
  const std::string frame = Frame({Historic("ADCO", "42"), Historic("ISOUSC", "30")});
  EXPECT_TRUE(TicReply(3, frame.substr(0, 9)));
  rig_.RunMs(200);
  EXPECT_EQ(Number(meter, 2), 0);
  EXPECT_TRUE(TicReply(5, frame.substr(9)));
  EXPECT_EQ(module->ExchangeState(), kKeda515Received);
  EXPECT_EQ(Request(), "") << "no poll while the frame waits to be cut";
  rig_.RunMs(200);
  EXPECT_EQ(Number(meter, 2), 30);
  EXPECT_EQ(module->ExchangeState(), kKeda515Ready);
  EXPECT_EQ(module->Monitor(), frame);
  // Sequences 3, then 5: 5 overruns; a wrap from 255 to 0 adds nothing.
  EXPECT_EQ(GetChildLong(*module, kKeda515OverRun), 5);
  EXPECT_TRUE(TicReply(255, ""));
  EXPECT_EQ(module->OverRun(), 255u);
  EXPECT_TRUE(TicReply(0, ""));
  EXPECT_TRUE(TicReply(0, ""));
  EXPECT_EQ(module->OverRun(), 255u);
  // The Clear pin resets the count.
  SetAsBoolean(*module->ChildById(kKeda515Clear), true);
  EXPECT_EQ(module->OverRun(), 0u);
  // The reset flag (bit 7) empties the partial frame: the rest of it is no frame.
  EXPECT_TRUE(TicReply(0, frame.substr(0, 9)));
  EXPECT_TRUE(TicReply(0, "", 0x81));
  EXPECT_TRUE(TicReply(0, frame.substr(9)));
  EXPECT_EQ(module->ExchangeState(), kKeda515Ready);
  // Every byte received is in the monitor all the same.
  EXPECT_EQ(module->Monitor().size(), 2 * frame.size());
}

TEST_F(MeterModule, TheMonitorStaysWithin10000BytesAndIsEscapedAndDownloaded) {
  TNodRessKEDA515* module = Make();
  ASSERT_NE(module, nullptr);
  const std::string chunk(200, 'A');
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(TicReply(0, chunk));
    ASSERT_LE(module->Monitor().size(), kKeda515MonitorMax);
  }
  EXPECT_GE(module->Monitor().size(), kKeda515MonitorMax - kKeda515MonitorDrop);
  module->ClearMonitor();
  // The meter's bytes are text of the page, never markup.
  ASSERT_TRUE(TicReply(0, "</textarea><script>x</script>"));
  SetChildText(*module, kRessTitle, "Main/../Meter \"1\"");
  THTMLBuffer page;
  page.UserLevel = 3;
  page.WritePermission = true;
  EXPECT_TRUE(module->HandlePageAction(page, kKeda515PageMonitor));
  const std::string html(page.View());
  EXPECT_NE(html.find("&lt;/textarea&gt;&lt;script&gt;"), std::string::npos) << html;
  EXPECT_EQ(html.find("<script>x"), std::string::npos);
  const size_t area =
      html.find("<textarea cols=\"50\" rows=\"40\" Style=\"background-color:transparent\" readonly>");
  ASSERT_NE(area, std::string::npos) << html;
  EXPECT_EQ(html.find("</textarea>"), html.size() - std::string("</textarea>").size()) << "nothing after it";
  // The download carries the monitor under a flat name.
  EXPECT_EQ(module->MonitorFileName(), "MonitorTIC_Main____Meter__1_");
}

TEST_F(MeterModule, RepliesOfTheOtherModeAreRefusedAndShortOnesToo) {
  TNodRessKEDA515* module = Make();
  ASSERT_NE(module, nullptr);
  const struct {
    int Mode;
    std::vector<uint8_t> Data;
    bool Taken;
  } cases[] = {
      {kKeda515ModeTic, {0x00, 0x01, 0x10}, false},  // a Euridis answer in tele-information mode
      {kKeda515ModeTic, {0x01}, false},              // shorter than 5 bytes
      {kKeda515ModeTic, {0x01, 0x00}, true},
      {kKeda515ModeEuridis, {0x01, 0x00, 0x41}, false},  // tele-information data in Euridis mode
      {kKeda515ModeEuridis, {0x00, 0x00}, true},         // no data: accepted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Data));
    module->SetMode(c.Mode);
    rig_.RunMs(100);
    EXPECT_EQ(DataReply(kType515, c.Data), c.Taken);
  }
}

TEST_F(MeterModule, SwitchingModesDeletesTheOtherModesMeters) {
  TNodRessKEDA515* module = Make();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->AddEuridisMeter(), nullptr) << "no Euridis meter in tele-information mode";
  module->SetMode(kKeda515ModeEuridis);
  rig_.RunMs(200);
  EXPECT_EQ(module->TicMeter(), nullptr);
  ASSERT_NE(module->AddEuridisMeter(), nullptr);
  ASSERT_NE(module->AddEuridisMeter(), nullptr);
  EXPECT_EQ(module->EuridisMeterCount(), 2);
  module->SetMode(kKeda515ModeTic);
  rig_.RunMs(200);
  EXPECT_EQ(module->EuridisMeterCount(), 0);
  EXPECT_NE(module->TicMeter(), nullptr);
  for (TNod* c = module->FirstChild(); c != nullptr; c = c->NextSibling())
    EXPECT_EQ(dynamic_cast<TNodRessIECptEuridisBUS*>(c), nullptr) << c->GetName();
}

class EuridisCycle : public MeterModule {
 protected:
  void SetUp() override {
    MeterModule::SetUp();
    module_ = Make();
    ASSERT_NE(module_, nullptr);
    module_->SetMode(kKeda515ModeEuridis);
    meter_ = module_->AddEuridisMeter();
    ASSERT_NE(meter_, nullptr);
    SetChildText(*meter_, kMeterAddress, "123456789012");
    meter_->SetCatalogueVariable(5, false);   // offset 5, 2 bytes
    meter_->SetCatalogueVariable(9, false);   // offset 10, 1 byte
    meter_->SetCatalogueVariable(12, false);  // offset 14, 3 bytes: past an 11-byte answer
    rig_.RunMs(200);
  }
  // Asks the meter's points for values and turns until the module built its request.
  std::vector<uint8_t> Ask() {
    meter_->ImportAll();
    rig_.RunMs(200);
    return gateway_rig::Bytes(Request());
  }
  // The meter's answer frame, as the module passes it: L, address, 0, status, 0, data, CRC.
  static std::vector<uint8_t> Answer(std::string_view address, const std::vector<uint8_t>& data,
                                     uint8_t status = 2) {
    std::vector<uint8_t> frame = {0};
    const euridis::TAddress packed = euridis::PackAddress(address);
    frame.insert(frame.end(), packed.begin(), packed.end());
    frame.insert(frame.end(), {0, status, 0});
    frame.insert(frame.end(), data.begin(), data.end());
    frame[0] = static_cast<uint8_t>(frame.size() + 2);
    const uint16_t crc = euridis::Crc(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    std::vector<uint8_t> reply = {0x00, 0x00};
    reply.insert(reply.end(), frame.begin(), frame.end());
    return reply;
  }

  TNodRessKEDA515* module_ = nullptr;
  TNodRessIECptEuridisBUS* meter_ = nullptr;
};

TEST_F(EuridisCycle, ARequestWithPackedAddressAndCrcThenItsAnswerFillsThePoints) {
  const std::vector<uint8_t> request = Ask();
  ASSERT_EQ(request.size(), 16u) << Hex(request);
  EXPECT_EQ(Hex(std::span(request).first(3)), "10 08 00");
  const euridis::TRequest frame = euridis::BuildRequest(euridis::PackAddress("123456789012"), 0);
  EXPECT_EQ(Hex(std::span(request).subspan(4)), Hex(frame));
  EXPECT_EQ(Hex(std::span(request).subspan(4, 7)), "0C 12 90 78 56 34 12");
  EXPECT_EQ(request[13], 0x11) << "kind 6 asks with 0x11";
  // Sent: keep-alives until the answer.
  rig_.RunMs(200);
  EXPECT_EQ(module_->ExchangeState(), kKeda515Waiting);
  const std::vector<uint8_t> alive = gateway_rig::Bytes(Request());
  ASSERT_EQ(alive.size(), 4u);
  EXPECT_EQ(Hex(std::span(alive).first(3)), "04 08 00");
  EXPECT_EQ(alive[3], static_cast<uint8_t>(request[3] + 1));
  // An answer of another meter changes nothing.
  EXPECT_TRUE(DataReply(kType515, Answer("999999999999", {1, 2, 3})));
  EXPECT_EQ(module_->ExchangeState(), kKeda515Waiting);
  EXPECT_TRUE(DataReply(kType515, Answer("123456789012", {0, 1, 2, 3, 4, 0x34, 0x12, 7, 8, 9, 0x2A})));
  EXPECT_EQ(module_->ExchangeState(), kKeda515Received);
  rig_.RunMs(200);
  EXPECT_EQ(Number(meter_, 5), 0x1234) << "the field's bytes last first";
  EXPECT_EQ(Number(meter_, 9), 0x2A);
  // The answer is shorter than the third point's field: its import error code is 3.
  EXPECT_EQ(meter_->CatalogueVariable(12)->ImportFaultCode(), 3);
  // The meter's first point has its value: no meter waits, no request goes out.
  rig_.RunMs(200);
  EXPECT_EQ(module_->ExchangeState(), kKeda515Idle);
  EXPECT_EQ(Request(), "");
}

TEST_F(EuridisCycle, ThreeFailuresCountOneFrameError) {
  const struct {
    const char* What;
    int Kind;  // 0 bad CRC, 1 timeout, 2 status not valid
  } failures[] = {{"bad CRC", 0}, {"timeout", 1}, {"bad status", 2}};
  for (const auto& f : failures) {
    SCOPED_TRACE(f.What);
    const int32_t before = meter_->Error();
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(Ask().size(), 16u);
      rig_.RunMs(200);
      ASSERT_EQ(module_->ExchangeState(), kKeda515Waiting);
      if (f.Kind == 0) {
        std::vector<uint8_t> answer = Answer("123456789012", {1, 2, 3});
        answer.back() ^= 0x55;
        EXPECT_FALSE(DataReply(kType515, answer));
      } else if (f.Kind == 1) {
        EXPECT_TRUE(DataReply(kType515, {0x00, 0x00})) << "the module stays present";
        rig_.RunSeconds(6);
      } else {
        EXPECT_FALSE(DataReply(kType515, Answer("123456789012", {1, 2, 3}, 3)));
        // A bad status counts a frame error at once.
        EXPECT_EQ(meter_->Error(), before + i + 1);
      }
      rig_.RunMs(200);
      EXPECT_NE(module_->ExchangeState(), kKeda515Waiting);
    }
    EXPECT_EQ(meter_->Error(), before + (f.Kind == 2 ? 3 : 1));
  }
}

}  // namespace meter_modules_test
