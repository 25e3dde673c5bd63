// The grapher service: the launcher's parameters, the preparation commands (made, read, changed, deleted)
// with the level they need and the check of their JSON texts, and the graph folder's mode 3 through it.
#include "services/webapps/grapher_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/graphs/graph_folder.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace grapher_service_test {

TEST(GrapherLauncher, ExtraParameters) {
  struct TCase {
    const char* Trace;
    const char* Prep;
    int Mode;
    bool ReadOnly, Hn, Hl;
    const char* Extra;
  };
  // Slashes in a trace path become dots, and "#" is written as %23 so that it can't cut the URL
  // short, while ":" and "." stay as they are. Mode 0 adds no ff parameter, mode 2 gives ff=true,
  // and modes 1 and 4 give ff=false.
  const TCase cases[] = {
      {":Proc.T1", "", 0, false, false, false, "&api=102&dataID=TRA_:Proc.T1"},
      {"/Proc/T1", "", 0, false, false, false, "&api=102&dataID=TRA_:Proc.T1"},
      {":A.B#1", "", 2, true, false, false, "&api=102&dataID=TRA_:A.B%231&ff=true&ro"},
      {"", "My#Prep", 1, false, true, true, "&api=102&pf=My%23Prep&as&hl&hn&ff=false"},
      {"", "", 4, false, false, false, "&api=102&ff=false"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Extra);
    EXPECT_EQ(GrapherLauncherParams(c.Trace, c.Prep, c.Mode, c.ReadOnly, c.Hn, c.Hl), c.Extra);
  }
}

class GrapherService : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<TResourceRig>();
    service_ = dynamic_cast<TNodRIASGrph*>(rig_->Add(ClassTNodRIASGrph, "Grph", &rig_->Root()));
    ASSERT_NE(service_, nullptr);
    rig_->Root().NumberUnnumbered();
  }
  void TearDown() override { rig_.reset(); }

  // The answer of a command to a request of a user of the level (0: no user), with the query and body.
  std::string Ask(const char* command, int level, const std::string& query, const std::string& body = "",
                  uint16_t* status = nullptr) {
    THTMLBuffer page;
    page.SiteRoot = &rig_->Root();
    // The body alone decides the method: with one the request is a POST with posted actions,
    // without one a GET. KillPrep is therefore tested as a GET with its ID in the query.
    page.RequestMethod = body.empty() ? kHttpGet : kHttpPost;
    page.PostedActions = !body.empty();
    if (level > 0) {
      // The service node merely serves as a user that is not null. At level 0 the page keeps no
      // user at all.
      page.User = service_;
      page.UserLevel = static_cast<uint8_t>(level);
    }
    page.Query = query;
    page.Write(body);
    {
      // WritePage takes no page argument, so the page must be made the current one around the
      // call. The inner block ends that before the status and answer are read.
      TCurrentPageScope scope(&page);
      // Each command is a child node of the service, found by its name relative to the service.
      FindByPath(service_, std::string(".") + command)->WritePage();
    }
    if (status != nullptr) *status = page.StatusOverride;
    return Content(page);
  }
  // Reads the first "id" in the answer. A refused command answers with an empty object, which has
  // none and gives 0, so a test can tell failure by 0.
  int32_t NewPrepId(const std::string& answer) {
    const size_t at = answer.find("\"id\":");
    return at == std::string::npos ? 0 : std::stoi(answer.substr(at + 5));
  }

  std::unique_ptr<TResourceRig> rig_;
  TNodRIASGrph* service_ = nullptr;
};

TEST_F(GrapherService, PreparationsRoundTrip) {
  EXPECT_EQ(Ask("GetPreps", 0, ""), "{\"ro\":true,\"p\":[]}");
  const std::string made =
      Ask("NewPrep", 3, "", "Name=Caf%C3%A9+%22A%22&ConfigurationParameters=%7B%22a%22%3A1%7D");
  const int32_t id = NewPrepId(made);
  ASSERT_GT(id, 0) << made;
  // The configuration comes back as JSON itself, not as quoted text, while the quotes in the name
  // are escaped. Data parameters that were not sent read as an empty object.
  const std::string one = "{\"configurationParameter\":{\"a\":1},\"id\":" + std::to_string(id) +
                          ",\"name\":\"Caf\xC3\xA9 \\\"A\\\"\",\"dataParameter\":{}}";
  EXPECT_EQ(made, "{\"ro\":false,\"p\":[" + one + "]}");
  EXPECT_NE(FindByPath(service_, ".Preps.Prep_" + std::to_string(id)), nullptr);
  EXPECT_EQ(Ask("GetPrep", 1, "preparationID=" + std::to_string(id)), "{\"ro\":true,\"p\":[" + one + "]}");
  // An empty ID gives an answer with one empty object, not an empty list.
  EXPECT_EQ(Ask("GetPrep", 1, "preparationID="), "{\"ro\":true,\"p\":[{}]}");

  const std::string saved =
      Ask("SavePrep", 4, "",
          "PreparationID=" + std::to_string(id) + "&ConfigurationParameters=%5B2%5D&DataParameters=%7B%7D");
  // Saving replaces the whole preparation: the request carries no Name, so the earlier name is now
  // empty.
  EXPECT_EQ(saved, "{\"ro\":false,\"p\":[{\"configurationParameter\":[2],\"id\":" + std::to_string(id) +
                       ",\"name\":\"\",\"dataParameter\":{}}]}");
  EXPECT_EQ(Ask("SavePrep", 3, "", "PreparationID=0&ConfigurationParameters=%7B%7D"),
            "{\"ro\":false,\"p\":[{}]}");

  // A deletion answers with the ID it removed. Repeating it, or naming an ID that doesn't exist,
  // answers 0.
  EXPECT_EQ(Ask("KillPrep", 3, "preparationID=" + std::to_string(id)),
            "{\"p\":[{\"id\":" + std::to_string(id) + "}]}");
  EXPECT_EQ(Ask("KillPrep", 3, "preparationID=" + std::to_string(id)), "{\"p\":[{\"id\":0}]}");
  EXPECT_EQ(Ask("KillPrep", 3, "preparationID=99999"), "{\"p\":[{\"id\":0}]}");
}

TEST_F(GrapherService, ChangesNeedLevelThreeAndJson) {
  struct TCase {
    const char* What;
    int Level;
    const char* Body;
    uint16_t Status;
  };
  // A level below 3 gives status 403. Texts that are missing or not JSON leave the status at 0, so
  // only the empty object in the answer shows the refusal.
  const TCase cases[] = {
      {"no user", 0, "ConfigurationParameters=%7B%7D", 403},
      {"level 2", 2, "ConfigurationParameters=%7B%7D", 403},
      {"no configuration", 3, "Name=x", 0},
      {"configuration not JSON", 3, "ConfigurationParameters=%7Bx", 0},
      {"configuration with a script", 3, "ConfigurationParameters=%3Cscript%3E", 0},
      {"data not JSON", 3, "ConfigurationParameters=%7B%7D&DataParameters=%5B", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    uint16_t status = 0;
    const std::string answer = Ask("NewPrep", c.Level, "", c.Body, &status);
    // The comparison starts at "p" because the ro flag before it depends on the user's level.
    EXPECT_EQ(answer.substr(answer.find("\"p\":")), "\"p\":[{}]}");
    EXPECT_EQ(status, c.Status);
  }
  // None of the refused requests may leave a preparation behind.
  EXPECT_EQ(Ask("GetPreps", 3, ""), "{\"ro\":false,\"p\":[]}");
  const int32_t id = NewPrepId(Ask("NewPrep", 3, "", "ConfigurationParameters=%7B%7D"));
  ASSERT_GT(id, 0);
  uint16_t status = 0;
  // The ID is that of an existing preparation, so the 0 in the answer comes from the level and not
  // from a failed lookup.
  EXPECT_EQ(Ask("KillPrep", 2, "preparationID=" + std::to_string(id), "", &status), "{\"p\":[{\"id\":0}]}");
  EXPECT_EQ(status, 403);
  EXPECT_EQ(Ask("SavePrep", 3, "", "PreparationID=" + std::to_string(id) + "&ConfigurationParameters=%7B"),
            "{\"ro\":false,\"p\":[{}]}");
}

TEST_F(GrapherService, ClosedServiceListsNothing) {
  // One preparation exists before the service closes, so the empty list below comes from the
  // closing and not from a lack of preparations.
  ASSERT_GT(NewPrepId(Ask("NewPrep", 3, "", "ConfigurationParameters=%7B%7D")), 0);
  // The service's own boolean value opens and closes it. Even a user of level 3 then gets empty
  // answers.
  SetAsBoolean(*service_, false);
  EXPECT_EQ(Ask("GetPreps", 3, ""), "{\"ro\":false,\"p\":[]}");
  EXPECT_EQ(Ask("GetData", 3, "DataIDs=TRA_:A"), "{\"points\":[]}");
  EXPECT_EQ(Ask("NewPrep", 3, "", "ConfigurationParameters=%7B%7D"), "{\"ro\":false,\"p\":[{}]}");
  THTMLBuffer page;
  page.PageCode = 1;
  {
    TCurrentPageScope scope(&page);
    // Written directly because Ask only reaches the commands below the service, not the service's
    // own page.
    service_->WritePage();
  }
  EXPECT_EQ(Content(page), "Grapher Service Closed !");
}

TEST_F(GrapherService, GraphModeThreeGoesToTheService) {
  // The fixture sets no hook itself: it is there because the service node exists, and it must go
  // with that node.
  ASSERT_TRUE(static_cast<bool>(BuildGrapherUrlHook));
  const std::string url = BuildGrapherUrlHook(":Proc.T1", true);
  // Here the dot of the trace path is written as %2E, unlike in the launcher's parameters, where
  // it stays a dot.
  EXPECT_NE(url.find("-1?MOTRA=:Proc%2ET1"), std::string::npos) << url;
  rig_.reset();  // the service goes: mode 3 draws in the page again
  EXPECT_FALSE(static_cast<bool>(BuildGrapherUrlHook));
}

}  // namespace grapher_service_test

namespace grapher_service_test {

// The launcher's two settings are children of the service: defaults, a change kept, a text cut to 255.
TEST_F(GrapherService, TheLauncherSettingsAreChildrenOfTheService) {
  // These defaults hold before any setting is written.
  EXPECT_EQ(service_->WebPageName(), "index.html");
  EXPECT_EQ(service_->Version(), "Latest");
  TNod* page = service_->ChildById(kGrphWebPageName);
  TNod* version = service_->ChildById(kGrphVersion);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(version, nullptr);
  SetAsText(*page, "start.html");
  // 300 characters are accepted without an error but cut to the first 255. The checks read each
  // setting through both the service and its child, so the two must agree.
  SetAsText(*version, std::string(300, 'v'));
  EXPECT_EQ(service_->WebPageName(), "start.html");
  EXPECT_EQ(GetAsText(*page), "start.html");
  EXPECT_EQ(service_->Version(), std::string(255, 'v'));
  EXPECT_EQ(GetAsText(*version), std::string(255, 'v'));
}

}  // namespace grapher_service_test
