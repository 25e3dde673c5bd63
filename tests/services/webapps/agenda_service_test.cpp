// The agenda service: its resource list within the user's groups, its errors (code, message, status 500),
// the periods posted by a user with the agenda's write rights (an error list answered once), and the
// launcher's parameters.
#include "services/webapps/agenda_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/agenda/agenda.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace agenda_service_test {

struct TAnswer {
  std::string Body;
  uint16_t Status = 0;
  bool Cors = false;
};

class AgendaService : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<TResourceRig>();
    service_ = dynamic_cast<TNodRIASagenda*>(rig_->Add(ClassTNodRIASagenda, "Agenda", &rig_->Root()));
    ASSERT_NE(service_, nullptr);
    rig_->Root().NumberUnnumbered();
  }
  void TearDown() override { rig_.reset(); }
  TNodRessSetPointsPlannedList* AddAgenda(const char* name) {
    auto* a = dynamic_cast<TNodRessSetPointsPlannedList*>(
        rig_->AddResource(name, nullptr, ClassTNodRessSetPointsPlannedList));
    rig_->Root().NumberUnnumbered();
    return a;
  }
  // A request of a user of the level (0: no user).
  TAnswer Ask(const char* command, int level, const std::string& query, const std::string& body = "",
              uint8_t method = 0) {
    THTMLBuffer page;
    page.SiteRoot = &rig_->Root();
    page.RequestMethod = method != 0 ? method : static_cast<uint8_t>(body.empty() ? kHttpGet : kHttpPost);
    page.WritePermission = write_;
    if (level > 0) {
      page.User = service_;
      page.UserLevel = static_cast<uint8_t>(level);
    }
    page.Query = query;
    page.Write(body);
    {
      TCurrentPageScope scope(&page);
      FindByPath(service_, std::string(".") + command)->WritePage();
    }
    return {Content(page), page.StatusOverride, page.CorsAnswer};
  }
  static std::string Error(int code) { return AgendaErrorJson(code); }

  std::unique_ptr<TResourceRig> rig_;
  TNodRIASagenda* service_ = nullptr;
  bool write_ = true;
};

TEST_F(AgendaService, ErrorsAreObjectsWithStatus500) {
  AddAgenda("Heating");
  TNod* plain = rig_->AddResource("Pump");
  rig_->Root().NumberUnnumbered();
  struct TCase {
    const char* Command;
    int Level;
    std::string Query;
    int Code;
  };
  const TCase cases[] = {
      {"ressourceCPInfos", 0, "", 102},  // no user sees no agenda
      {"ressourceCPInfos", 3, "resourceFilter=0", 101},
      {"ressourceCPInfos", 3, "resourceFilter=999999", 100},
      {"periods", 3, "resourceId=0", 101},
      {"periods", 3, "resourceId=abc", 101},
      {"periods", 3, "", 101},
      {"periods", 3, "resourceId=999999", 106},
      {"instructions", 3, "resourceId=-4", 101},
      {"instructions", 3, "resourceId=999999", 106},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Command) + "?" + c.Query);
    const TAnswer a = Ask(c.Command, c.Level, c.Query);
    EXPECT_EQ(a.Body, Error(c.Code));
    EXPECT_EQ(a.Status, 500);
    EXPECT_TRUE(a.Cors);
  }
  EXPECT_EQ(Error(102),
            "{\"code\":102,\"message\":\"Aucune ressource agenda cr\xC3\xA9\xC3\xA9"
            "e\"}");
  EXPECT_EQ(Ask("periods", 3, "resourceId=" + std::to_string(plain->Serial())).Body, "{}");
  const TAnswer options = Ask("periods", 3, "resourceId=0", "", kHttpOptions);
  EXPECT_EQ(options.Body, "");
  EXPECT_TRUE(options.Cors);
}

TEST_F(AgendaService, TheListFollowsTheUsersGroups) {
  TNodRessSetPointsPlannedList* heating = AddAgenda("Heating");
  const TAnswer all = Ask("ressourceCPInfos", 3, "");
  EXPECT_EQ(all.Status, 0);
  EXPECT_EQ(all.Body.rfind("{\"resources\":[\r{", 0), 0u) << all.Body;
  EXPECT_EQ(all.Body.substr(all.Body.size() - 3), "\r]}");
  EXPECT_NE(all.Body.find(std::to_string(heating->Serial())), std::string::npos);
  // A user of level 1 whose groups meet none of the agenda's: "{}" in its place when asked by number.
  EXPECT_EQ(Ask("ressourceCPInfos", 1, "resourceFilter=" + std::to_string(heating->Serial())).Body,
            "{\"resources\":[\r{}\r]}");
  EXPECT_EQ(Ask("ressourceCPInfos", 1, "").Body, Error(102));
  EXPECT_EQ(Ask("periods", 1, "resourceId=" + std::to_string(heating->Serial())).Body, Error(106));
}

TEST_F(AgendaService, PostedPeriodsAndTheirErrorsAnsweredOnce) {
  TNodRessSetPointsPlannedList* heating = AddAgenda("Heating");
  SetChildSmall(*heating, kAgendaNbMaxPeriods, 1);
  const std::string id = "resourceId=" + std::to_string(heating->Serial());
  const std::string periods = Ask("periods", 3, id).Body;
  ASSERT_EQ(periods.front(), '{');

  TAnswer bad = Ask("periods", 3, id, "{not json");
  EXPECT_EQ(bad.Body, Error(200));
  EXPECT_EQ(bad.Status, 500);
  // A request without the write rights changes nothing; a user who does not see the agenda does not find it.
  write_ = false;
  EXPECT_EQ(Ask("periods", 3, id, "{\"pc\":1,\"p\":[]}").Status, 403);
  write_ = true;
  EXPECT_EQ(Ask("periods", 1, id, "{\"pc\":1,\"p\":[]}").Body, Error(106));

  // Two new periods where one fits, and a count the text does not hold: the errors stay for the next GET.
  const std::string too_many =
      "{\"pc\":3,\"p\":[{\"p.id\":0,\"p.p\":1,\"p.r\":null,\"p.c\":[]},"
      "{\"p.id\":0,\"p.p\":1,\"p.r\":null,\"p.c\":[]}]}";
  const TAnswer posted = Ask("periods", 3, id, too_many);
  EXPECT_EQ(posted.Status, 500);
  EXPECT_EQ(posted.Body.rfind(
                "{\"code\":999,\"message\":\"Plusieurs erreurs sont survenues\",\"errors\":[{\"code\":201,"
                "\"message\":\"Nombre maximum de p\xC3\xA9riodes atteint : Heating\",\"idOrigin\":",
                0),
            0u)
      << posted.Body;
  EXPECT_NE(posted.Body.find(", \"idItem\":0}"), std::string::npos);
  const TAnswer once = Ask("periods", 3, id);
  EXPECT_EQ(once.Body, posted.Body);
  EXPECT_EQ(once.Status, 500);
  const TAnswer then = Ask("periods", 3, id);
  EXPECT_EQ(then.Status, 0);
  EXPECT_EQ(then.Body.find("\"code\":999"), std::string::npos) << then.Body;
  EXPECT_EQ(Ask("instructions", 3, id).Body.front(), '{');
}

}  // namespace agenda_service_test
