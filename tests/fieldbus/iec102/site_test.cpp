// The IEC 60870-5-102 meter site: the access code's range and its masked page field, the chosen pins
// (ProfilChoice, a value of an unchosen pin dropped, select all and unselect all), the widths values are
// kept in, and the battery charge kept out of the saved configuration.
#include "fieldbus/iec102/site.h"

#include <gtest/gtest.h>

#include <string>

#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace iec102_site_test {

class Iec102Site : public ::testing::Test {
 protected:
  void SetUp() override { rig_.Root().SetReadLevel(0); }
  TNodRessIESiteIEC102* Add() {
    return static_cast<TNodRessIESiteIEC102*>(rig_.Add(ClassTNodRessIESiteIEC102, "M"));
  }
  static int Pins(TNod* site) {
    int n = 0;
    for (TNod* c = site->FirstChild(); c != nullptr; c = c->NextSibling())
      n += c->Id() >= kIec102FirstPin && c->Id() < kIec102FirstPin + kIec102Values ? 1 : 0;
    return n;
  }
  std::string Get(TNod* site, int32_t code, int level) {
    std::string page = client_.Get(GetUrlPath(site) + "-" + std::to_string(code), level).Body;
    page = AsRead(std::move(page));
    return page;
  }
  void Post(TNod* site, int32_t code, const std::string& body, int level) {
    client_.Post(GetUrlPath(site) + "-" + std::to_string(code), body, level);
  }
  TResourceRig rig_;
  webtest::TWebClient client_{&rig_.Root()};
};

TEST_F(Iec102Site, CodeAndCycleRanges) {
  TNodRessIESiteIEC102* site = Add();
  const struct {
    double In;
    uint32_t Out;
  } codes[] = {{4294967296.0, 4294967295u}, {12.6, 12}, {-3, 0}, {4711, 4711}};
  for (const auto& c : codes) {
    site->SetChildValue(kIec102Code, Dbl(c.In));
    EXPECT_EQ(site->Code(), c.Out) << c.In;
  }
  EXPECT_EQ(site->CycleRd(), 15);
  site->SetChildValue(kIec102CycleRd, Long(40000000));
  EXPECT_EQ(site->CycleRd(), 31536000);
  EXPECT_EQ(site->AdrLink(), 1);
  EXPECT_EQ(site->Address(), 1);
}

TEST_F(Iec102Site, ChosenPinsTakeTheValuesInTheirWidths) {
  TNodRessIESiteIEC102* site = Add();
  EXPECT_EQ(Pins(site), 28);
  EXPECT_EQ(site->ProfilChoice(), std::string(28, '1'));
  site->SetValuePin(19, true);
  EXPECT_EQ(site->FindChildByName("CosPhi"), nullptr);
  EXPECT_EQ(site->ProfilChoice()[19], '0');
  site->StoreValue(19, 0.5);
  EXPECT_EQ(site->Value(19), 0);
  site->StoreValue(6, 300);   // 8 bits
  site->StoreValue(20, 3.7);  // 16 bits
  site->StoreValue(10, 230.5);
  site->StoreValue(23, 1);
  EXPECT_EQ(site->Value(6), 255);
  EXPECT_EQ(site->Value(20), 3);
  EXPECT_EQ(site->Value(10), 230.5);
  EXPECT_TRUE(GetAsBoolean(*site->FindChildByName("V_L1_OK")));
  // A stored choice decides which pins exist.
  site->SetChildValue(kIec102ProfilChoice, Str("1100"));
  EXPECT_EQ(Pins(site), 2);
  EXPECT_NE(site->FindChildByName("kWh_Total_i"), nullptr);
  // The battery charge is not saved with the configuration.
  site->SetBatteryLoad(77);
  EXPECT_EQ(site->BatLoad(), 77);
  EXPECT_EQ(site->ChildById(kIec102BatLoad)->Flags() & kNodDeclaredValueNotSaved, kNodDeclaredValueNotSaved);
}

TEST_F(Iec102Site, PagesMaskTheCodeAndChooseThePins) {
  TNodRessIESiteIEC102* site = Add();
  site->SetChildValue(kIec102Code, Dbl(4711));
  std::string page = Get(site, kIec102ServiceParameters, 3);
  EXPECT_NE(page.find("type=\"password\""), std::string::npos);
  EXPECT_EQ(page.find("4711"), std::string::npos);
  EXPECT_NE(page.find("Connexion IEC 60870-5-102"), std::string::npos);
  // An empty code field keeps the code; digits change it; anything else is ignored.
  Post(site, kIec102ServiceParameters, "C_00080000=", 3);
  EXPECT_EQ(site->Code(), 4711u);
  Post(site, kIec102ServiceParameters, "C_00080000=12x", 3);
  EXPECT_EQ(site->Code(), 4711u);
  Post(site, kIec102ServiceParameters, "C_00080000=99", 2);
  EXPECT_EQ(site->Code(), 4711u);
  Post(site, kIec102ServiceParameters, "C_00080000=99", 3);
  EXPECT_EQ(site->Code(), 99u);

  page = Get(site, kIec102ServiceVariables, 3);
  EXPECT_NE(page.find("Alarme non critique"), std::string::npos);
  Post(site, kIec102ServiceVariables, "C_00070019=0&C_00070000=0", 3);
  EXPECT_EQ(Pins(site), 26);
  Post(site, kIec102PageUnselectAll, "", 3);
  EXPECT_EQ(Pins(site), 0);
  EXPECT_EQ(site->ProfilChoice(), std::string(28, '0'));
  Post(site, kIec102PageSelectAll, "", 3);
  EXPECT_EQ(Pins(site), 28);
}

}  // namespace iec102_site_test
