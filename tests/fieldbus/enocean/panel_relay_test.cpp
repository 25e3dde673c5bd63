// The radio frames a graphic panel relays over its link reach the radio network site linked to the
// panel's connection, read as ESP2 frames; a frame whose checksum fails reaches nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/enocean/site.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/zgp/zgp.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "testing/loopback.h"
#include "testing/resources.h"
#include "testing/text.h"
#include "testing/values.h"

namespace enocean_panel_relay_test {

// The radio site of the test: it records the telegrams it is given.
class TTestRadioSite : public TNodRessIE_OSENet {
 public:
  const TNodClass& Class() const override;
  bool ReceiveTelegram(const TEnOceanTelegram& t, TEnOceanAnswerer*& device) override {
    Heard.push_back(t);
    device = nullptr;
    return false;
  }
  std::vector<TEnOceanTelegram> Heard;
};
ORVO_NOD_CLASS_DEFINE(TTestRadioSite, TNodRessIE_OSENet, NodInfoDefault(0, 0));

std::string Datagram(uint8_t seq, const std::string& data) {
  return std::string{0, static_cast<char>(seq), 0, static_cast<char>(data.size()), 0} + data;
}

TEST(PanelRadioRelay, ARadioFrameOfThePanelReachesTheLinkedSite) {
  TResourceRig rig;
  auto* net = static_cast<loopback::TUpNet*>(rig.Add(loopback::ClassTUpNet, "LAN", &rig.Root()));
  net->SetValue(Bool(true));
  net->RunStage(kNodStageRun);
  auto* cnx = static_cast<TNodConnexionTCP*>(rig.Add(ClassTNodConnexionTCP, "PANEL", net));
  cnx->ChildById(kCnxProtocol)->SetValue(Long(kProtocolZgpIp));
  auto* site = static_cast<TTestRadioSite*>(rig.Add(ClassTTestRadioSite, "Radio"));
  static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
  cnx->SetValue(Bool(true));
  cnx->SetStatus(kCnxOpening);
  ASSERT_NE(cnx->AttachedSocket(), nullptr);
  auto* cv = static_cast<loopback::TCvLoop*>(net->FirstCv());
  struct Case {
    const char* Name;
    std::string Frame;
    size_t Heard;
  } cases[] = {
      {"a 4BS telegram", BytesOfHex("A55A0B07082802800180F1A200D8"), 1},
      {"a bad checksum", BytesOfHex("A55A0B07082802800180F1A200D9"), 1},
  };
  uint8_t seq = 1;
  for (const Case& c : cases) {
    cv->Deliver(Datagram(seq++, "\x51" + c.Frame));
    ASSERT_EQ(site->Heard.size(), c.Heard) << c.Name;
  }
  EXPECT_EQ(site->Heard[0].SenderId, 0x0180F1A2u);
  EXPECT_EQ(site->Heard[0].Db3, 0x08);
}

}  // namespace enocean_panel_relay_test
