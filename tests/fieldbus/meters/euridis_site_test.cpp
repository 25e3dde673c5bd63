// The Euridis bus site: its reading request (periodic, Frequence 0, the Refresh pulse), the failed readings
// counted from the Error pulse, the variables made from the kind's entries, and its pages: the kind fixed
// once there are variables, the address consistency warning, the check boxes, select all and unselect all.
#include "fieldbus/meters/euridis/site.h"

#include <gtest/gtest.h>

#include <string>

#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/import_export.h"
#include "resources/resource_pages.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"

namespace euridis_site_test {

// The pages are written in ISO 8859-1.
const char* const Warning = "Incoh\xE9rence possible!";
// The closing quote is part of the search text, so it matches only where .EKind ends a quoted
// attribute value, whatever node path comes before it.
const char* const KindSelector = ".EKind\"";

class EuridisSite : public ::testing::Test {
 protected:
  void SetUp() override { rig_.Root().SetReadLevel(0); }
  // The values go through SetChildValue, so the limits of the properties apply: kind 9 is stored
  // as 5. The cast is unchecked and relies on the class given to rig_.Add.
  TNodRessIESiteEuridisBUS* Add(int kind, const char* address, const char* name = "E") {
    auto* site = static_cast<TNodRessIESiteEuridisBUS*>(rig_.Add(ClassTNodRessIESiteEuridisBUS, name));
    site->SetChildValue(kEuridisEKind, Long(kind));
    site->SetChildValue(kEuridisAddress, Str(address));
    return site;
  }
  // Counts direct children only. The site's properties are children too, so the class test is what
  // keeps them out of the number.
  static int Variables(TNod* site) {
    int n = 0;
    for (TNod* c = site->FirstChild(); c != nullptr; c = c->NextSibling())
      n += c->IsOfClass(ClassTNodRessImportExport_) ? 1 : 0;
    return n;
  }
  // A page's address is the site's URL path, a hyphen and the page code in decimal; level is the
  // access level the request is made with.
  std::string Get(TNod* site, int32_t code, int level) {
    std::string page = client_.Get(GetUrlPath(site) + "-" + std::to_string(code), level).Body;
    page = AsRead(std::move(page));
    return page;
  }
  void Post(TNod* site, int32_t code, const std::string& body, int level) {
    client_.Post(GetUrlPath(site) + "-" + std::to_string(code), body, level);
  }
  // Must stay declared before client_, whose initializer takes the address of this rig's root.
  TResourceRig rig_;
  webtest::TWebClient client_{&rig_.Root()};
};

TEST_F(EuridisSite, ReadingRequestFollowsTheTimerAndTheRefreshPin) {
  TNodRessIESiteEuridisBUS* site = Add(0, "123456789012");
  EXPECT_TRUE(site->ReadRequest());  // asked at once
  EXPECT_EQ(site->Frequence(), 10);
  // Nothing here performs the reading, so the test clears the request by hand. With a period of 10
  // s, 2 s are too few to ask again and 12 s are enough.
  site->ClearReadRequest();
  rig_.RunSeconds(2);
  EXPECT_FALSE(site->ReadRequest());
  rig_.RunSeconds(10);
  EXPECT_TRUE(site->ReadRequest());

  // A Refresh pulse seen as two changes leaves the request as it was; one change inverts it.
  site->ClearReadRequest();
  // From a cleared request, the change to true sets it and the change to false clears it again.
  // The pin is then back at false, so the next write of true is a single change and leaves the
  // request set.
  site->ChildById(kEuridisRefresh)->SetValue(Bool(true));
  site->ChildById(kEuridisRefresh)->SetValue(Bool(false));
  EXPECT_FALSE(site->ReadRequest());
  site->ChildById(kEuridisRefresh)->SetValue(Bool(true));
  EXPECT_TRUE(site->ReadRequest());

  // Frequence 0: asked again at every second of uptime.
  site->SetChildValue(kEuridisFrequence, Long(0));
  rig_.RunSeconds(2);
  for (int i = 0; i < 3; ++i) {
    site->ClearReadRequest();
    // Slightly more than a second, so that a one-second boundary is crossed wherever the round
    // starts.
    rig_.RunSeconds(1.1);
    EXPECT_TRUE(site->ReadRequest()) << i;
  }
}

TEST_F(EuridisSite, ErrorPulsesAreCountedAndKindIsClamped) {
  TNodRessIESiteEuridisBUS* site = Add(9, "");
  EXPECT_EQ(site->EKind(), 5);
  rig_.RunSeconds(4);  // the registry's start
  site->RaiseError();
  rig_.RunSeconds(2);
  EXPECT_EQ(site->CountError(), 1);
  EXPECT_FALSE(GetAsBoolean(*site->ChildById(kEuridisError)));
  // RaiseError sets the pin at once, but the count and the pin's return to false come only as time
  // runs, hence the checks on both sides of RunSeconds.
  site->RaiseError();
  EXPECT_TRUE(GetAsBoolean(*site->ChildById(kEuridisError)));
  rig_.RunSeconds(2);
  EXPECT_EQ(site->CountError(), 2);
  EXPECT_FALSE(GetAsBoolean(*site->ChildById(kEuridisError)));
  site->SetChildValue(kEuridisCountError, Long(2100000000));
  EXPECT_EQ(site->CountError(), 2000000000);
}

TEST_F(EuridisSite, VariablesTakeTheEntryOffsetAndCount) {
  TNodRessIESiteEuridisBUS* site = Add(0, "123456789012");
  site->SetEntryVariable(12, false);
  site->SetEntryVariable(99, false);  // beyond the kind's 18 entries: nothing
  ASSERT_EQ(Variables(site), 1);
  TNodRessImportExport_* v = site->EntryVariable(12);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetName(), "EUR12");
  EXPECT_EQ(v->Kind(), kIEImportOnly);
  auto* address = dynamic_cast<TNodPropIEAddressEuridisBUS*>(v->AddressProp());
  ASSERT_NE(address, nullptr);
  // Offset and count come from the entry, not from its index: entry 12 starts at offset 14 and
  // takes 3.
  EXPECT_EQ(address->Offset(), 14);
  EXPECT_EQ(address->Octet(), 3);
  EXPECT_EQ(address->Description(), "Index 1");
  EXPECT_EQ(GetAsText(*v->ChildById(kRessTitle)), "Index 1");
  // The 18 entries are numbered 0 to 17, so 40 becomes 17, and the offset follows to 29.
  address->SetAddressText("40");  // clamped to the last entry
  EXPECT_EQ(address->EntryIndex(), 17);
  EXPECT_EQ(address->Offset(), 29);
}

TEST_F(EuridisSite, ParametersShowTheWarningAndFixTheKindOnceThereAreVariables) {
  TNodRessIESiteEuridisBUS* site = Add(0, "123456789012");  // device code 56
  std::string page = Get(site, kEuridisServiceParameters, 3);
  EXPECT_NE(page.find(Warning), std::string::npos);
  EXPECT_NE(page.find("Connexion EURIDIS"), std::string::npos);
  EXPECT_NE(page.find(KindSelector), std::string::npos);

  // The device code is the fifth and sixth digits: 56 in the first address, 01 here. Code 01
  // agrees with kind 0 but not with kind 2, so changing the kind alone brings the warning back.
  site->SetChildValue(kEuridisAddress, Str("000001000000"));
  EXPECT_EQ(Get(site, kEuridisServiceParameters, 3).find(Warning), std::string::npos);
  site->SetChildValue(kEuridisEKind, Long(2));
  EXPECT_NE(Get(site, kEuridisServiceParameters, 3).find(Warning), std::string::npos);

  site->SetEntryVariable(0, false);
  page = Get(site, kEuridisServiceParameters, 3);
  EXPECT_EQ(page.find(KindSelector), std::string::npos);
  EXPECT_NE(page.find("Concentrateur Elec"), std::string::npos);
  // A reader sees neither tab.
  EXPECT_EQ(Get(site, kEuridisServiceParameters, 2).find("Connexion EURIDIS"), std::string::npos);
}

TEST_F(EuridisSite, CheckBoxesSelectAllAndUnselectAll) {
  TNodRessIESiteEuridisBUS* site = Add(3, "000003000000");
  const std::string page = Get(site, kEuridisServiceVariables, 3);
  EXPECT_NE(page.find("Liste des variables : Concentrateur Gaz"), std::string::npos);
  EXPECT_NE(page.find("Ind. gaz en cours"), std::string::npos);

  // The last four digits of a field name are the entry index. Three fields make two variables, as
  // the value 2 does not count as a tick.
  Post(site, kEuridisServiceVariables, "C_00070012=1&C_00070001=1&C_00070002=2", 3);
  EXPECT_EQ(Variables(site), 2);
  EXPECT_NE(site->EntryVariable(12), nullptr);
  // Entries missing from the body keep their state: only entry 12 goes.
  Post(site, kEuridisServiceVariables, "C_00070012=0", 3);
  EXPECT_EQ(Variables(site), 1);
  Post(site, kEuridisServiceVariables, "C_00070005=1", 2);  // a reader changes nothing
  EXPECT_EQ(Variables(site), 1);

  // One variable is still there at this point, so 13 is the total, not the number added.
  Post(site, kEuridisPageSelectAll, "", 3);
  EXPECT_EQ(Variables(site), 13);
  EXPECT_EQ(site->FirstChild() != nullptr, true);
  Post(site, kEuridisPageUnselectAll, "", 3);
  EXPECT_EQ(Variables(site), 0);
}

}  // namespace euridis_site_test
