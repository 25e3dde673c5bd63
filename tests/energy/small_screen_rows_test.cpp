// The small-screen resource page of the energy resources, served by the HTTP server: the transfer law, the
// degree-days calculator and the thermal integrator write their own rows under the status, read-only for a
// user who may not command them; the report lists a link to the newest table of each kind that is on, for
// a user who may change it only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "energy/hvac.h"
#include "energy/reports/report.h"
#include "energy/reports/summary_tables.h"
#include "energy/transfer_law/transfer_law.h"
#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/small_screen/small_screen_page.h"
#include "testing/resources.h"
#include "testing/web_client.h"

namespace small_screen_rows_test {

class SmallScreenRows : public ::testing::Test {
 protected:
  void SetUp() override {
    language_ = CurrentLanguage();
    SetLanguage(kLangFrench);
    rig_.Root().SetReadLevel(0);
    rig_.RunSeconds(4);
    ppc_ = rig_.Add(ClassTNodPPC, "PPC", &rig_.Root());
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
  }
  void TearDown() override {
    client_.reset();
    SetLanguage(language_);
  }
  // The resource tab of the small-screen page, with its non-breaking blanks read as blanks.
  std::string Page(TNod& resource, int level) {
    std::string page = client_
                           ->Get(GetUrlPath(ppc_) + "-" + std::to_string(kPPCPageResource) + "?PPCScreen=1&" +
                                     AppendUrlParamNodeName("ITEM", &resource),
                                 level)
                           .Body;
    for (size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at))
      page.replace(at, 6, " ");
    return page;
  }

  int language_ = 0;
  TResourceRig rig_;
  TNod* ppc_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

// Each kind's rows as a person reads them, in order; none of them is an input for a user without command
// rights, and a plain resource writes no rows at all.
TEST_F(SmallScreenRows, EachKindWritesItsRowsUnderTheStatus) {
  TNod* law = rig_.AddResource("Law", nullptr, ClassTNodRessLT);
  SetChildText(*law, kLawCurve, "0;0|||||||||100;20");
  SetChildDouble(*law, kLawWMax, 18);
  SetChildDouble(*law, kLawWMin, 2);
  TNod* dju = rig_.AddResource("DJU", nullptr, ClassTNodRessHVAC_DJU);
  SetChildSmall(*dju, kDJUMode, kDJUMean);
  SetChildDouble(*dju, kDJUReference, 17);
  TNod* iet = rig_.AddResource("IET", nullptr, ClassTNodRessHVAC_IET);
  SetChildSmall(*iet, kIETUnit, kIETUnitKWh);
  TNod* plain = rig_.AddResource("Plain");
  rig_.RunSeconds(1);
  struct TCase {
    TNod* Resource;
    std::vector<std::string> Rows;  // in page order
  };
  const TCase cases[] = {
      {law,
       {"<b>Automatique/Manuel: </b>Automatique", "<b>Seuil maximum: </b>18,00", "<b>Seuil minimum: </b>2,00",
        "<b>Hystérésis des seuils: </b>1,00"}},
      {dju,
       {"<b>Mode: </b>Moyenne", "<b>Température extérieure (°C): </b>", "<b>Seuil (°C): </b>17,00",
        "<b>Heure de début d&#39;un cycle: </b>08:00", "<b>Degré jour unifié actuel: </b>",
        "<b>Degré jour unifié d&#39;hier: </b>", "<b>Totalisateur: </b>0", "<b>Compteur: </b>0",
        "<b>Température maximum (°C): </b>", "<b>Température minimum (°C): </b>"}},
      {iet,
       {"<b>Période: </b>10 Secondes", "<b>Totalisateur d&#39;énergie (kWh): </b>0",
        "<b>Compteur d&#39;énergie (kWh): </b>0", "<b>Energie (kWh): </b>0",
        "<b>Température de départ (°C): </b>", "<b>Température de retour (°C): </b>", "<b>Delta (°C): </b>",
        "<b>Débit (L/h): </b>"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Resource->GetName());
    const std::string page = Page(*c.Resource, 3);
    size_t at = page.find("lastcell");
    for (const std::string& row : c.Rows) {
      const size_t found = page.find(Utf8ToAnsi(row), at);
      ASSERT_NE(found, std::string::npos) << row << "\n" << page;
      at = found + row.size();
    }
    EXPECT_EQ(page.find("<input"), std::string::npos);
    EXPECT_EQ(page.find("<select", page.find("lastcell")), std::string::npos);
  }
  EXPECT_EQ(Page(*plain, 3).find("<b>Seuil"), std::string::npos);
}

// The report's detail: the newest table of each kind that is on, its link and its title, for a user who may
// change the report; nothing for one who may only read it.
TEST_F(SmallScreenRows, TheReportLinksItsNewestTablesForAnEditor) {
  auto* report = static_cast<TNodRessBilan*>(rig_.AddResource("Boiler", nullptr, ClassTNodRessBilan));
  rig_.RunSeconds(6);
  std::vector<TNodBilan*> tables;
  for (int k = 0; k < kSummaryKindCount; ++k)
    if (TNodBilan* table = report->KindOn(k) ? report->NewestTable(k) : nullptr) tables.push_back(table);
  ASSERT_FALSE(tables.empty());
  const std::string editor = Page(*report, 3);
  for (TNodBilan* table : tables) {
    SCOPED_TRACE(table->GetName());
    const size_t link = editor.find(NodePageUrl(table, kBilanPageTable) + "\"");
    ASSERT_NE(link, std::string::npos) << editor;
    EXPECT_NE(editor.find("</a> <b>", link), std::string::npos);
  }
  for (int k = 0; k < kSummaryKindCount; ++k) {
    TNodBilan* table = report->KindOn(k) ? report->NewestTable(k) : nullptr;
    if (table == nullptr) continue;
    EXPECT_NE(editor.find("<b>" + TNodRessBilan::KindTitle(k, table->Date()) + "</b>"), std::string::npos)
        << k;
  }
  const std::string reader = Page(*report, 1);
  EXPECT_EQ(reader.find(NodePageUrl(tables.front(), kBilanPageTable)), std::string::npos) << reader;
  EXPECT_EQ(reader.find("class=\"lastcell\"></td>"), std::string::npos) << reader;  // no empty row either
}

}  // namespace small_screen_rows_test
