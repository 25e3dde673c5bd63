// The rich web applications: the addresses and parameters of the launcher, and the launcher itself, which
// starts only an application served here or on the page's own origin and says otherwise that it is absent.
#include "web/ria/ria.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/binding.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/root.h"
#include "testing/values.h"
#include "web/files/user_files.h"

namespace {

class RiaLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SiteSettings();
    saved_id_ = CurrentIdentity().Id;
    SetLanguage(1);
  }
  void TearDown() override {
    SiteSettings() = saved_;
    CurrentIdentity().Id = saved_id_;
    SetLanguage(0);
    if (root_ != nullptr) root_->Destroy();
  }
  std::string Launcher(const std::string& host) {
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.HostText = host;
    page.SiteRoot = root_;
    WriteRiaLauncherScript(page, "agenda", "WAgendaRIA", "/v2/", false, "", "&x=1", "/calendar/week",
                           "index.html");
    return Content(page);
  }

  TSiteSettings saved_;
  int32_t saved_id_ = 0;
  TNodRoot* root_ = nullptr;
};

TEST_F(RiaLauncher, AddressesHaveSingleSlashesAndTheSiteIdIsEscaped) {
  SiteSettings().RootPath = "http://apps.example:8000/";
  SiteSettings().HostingRootDir = "/web/ria/";
  EXPECT_EQ(BuildRiaAppUrl("grapher", "/3.1/", "main.html"),
            "http://apps.example:8000/web/ria/grapher/3.1/main.html?lang=en");
  EXPECT_EQ(RiaHostOrigin(), "http://apps.example:8000");
  EXPECT_EQ(RiaHostOrigin("http://host"), "http://host");
  EXPECT_EQ(BuildRiaHostedUrl("agenda", "v1/").rfind("/web/ria/agenda/v1/index.html?lang=en&_=", 0), 0u);
  CurrentIdentity().Id = 0;  // no identity: the id text is "#####-#####"
  EXPECT_EQ(BuildRiaParams("/r", "&k=v"), "/r?wsid=&wid=%23%23%23%23%23-%23%23%23%23%23&k=v");
  EXPECT_EQ(RiaKindField(2), "\"Kind\":\"ANALOG\"");
  EXPECT_EQ(RiaKindField(9), "\"Kind\":\"-\"");
}

TEST_F(RiaLauncher, StartsOnlyAnApplicationOfItsOwnOrigin) {
  // The default application host is another site: the application is said to be absent.
  SiteSettings().RootPath = kDefaultRootPath;
  std::string foreign = Launcher("127.0.0.1:8080");
  EXPECT_EQ(foreign.find("<script"), std::string::npos);
  EXPECT_NE(foreign.find("Application&nbsp;absent"), std::string::npos) << foreign;
  SiteSettings().RootPath = "http://evil.example";
  EXPECT_EQ(Launcher("127.0.0.1:8080").find("<script"), std::string::npos);

  // RootPath on the page's own origin.
  SiteSettings().RootPath = "http://127.0.0.1:8080/";
  std::string own = Launcher("127.0.0.1:8080");
  EXPECT_NE(
      own.find("var srcBase = 'http:\\/\\/127.0.0.1:8080\\/web\\/ria\\/agenda\\/v2\\/index.html?lang=en#"),
      std::string::npos)
      << own;
  EXPECT_NE(own.find("\\/calendar\\/week?wsid=&wid="), std::string::npos) << own;
  EXPECT_NE(own.find("srcBase += '&apiRoot=' + origin;"), std::string::npos);
  EXPECT_NE(own.find("var container = document.body;"), std::string::npos);

  // An application served by the system itself, with OnPremisesEnabled.
  SiteSettings().RootPath = kDefaultRootPath;
  SiteSettings().OnPremises = true;
  root_ = CreateNodRoot();
  TNod* web = TNod::Create(ClassTNodFolder, "web", root_);
  TNod* folder = CreateWebFolderNode("ria", web);
  ASSERT_NE(folder, nullptr);
  TNod* app = CreateWebFolderNode("agenda", folder);
  TNod* version = CreateWebFolderNode("v2", app);
  ASSERT_NE(CreateWebFileNode("index.html", version), nullptr);
  std::string hosted = Launcher("127.0.0.1:8080");
  EXPECT_NE(hosted.find("var srcBase = '\\/web\\/ria\\/agenda\\/v2\\/index.html?lang=en&_="),
            std::string::npos)
      << hosted;
}

}  // namespace
