// What the e-mail agent's pages tell a new installer about the two System settings a mail needs: while the
// site's "Adresse e-mail" is empty, every tab of the agent warns (every mail fails with MAIL FROM:"???") and
// links to the System page; while its Identity is empty, the format tab notes beside the examples that ^8
// stays empty, and the System page says under Identity what names the site by it. Once both are set on the
// System page, the warnings go and the examples show the Identity.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/encodings.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/program_pages_fixture.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace mail_agent_pages_e2e {

constexpr const char* kPassword = "Mail-Agent-Pw1";
constexpr const char* kNoSender = "« Adresse e-mail » de la page Système est vide";
constexpr const char* kNoIdentity = "« Identité » de la page Système est vide : ^8 reste vide";
constexpr const char* kSystemLink = "/System\"";  // the link's address ends with the System node's path

class MailAgentPages : public TProgramPagesFixture {
 protected:
  MailAgentPages() : TProgramPagesFixture("mail-agent-pages", kPassword) {}
  // The pages are written in the program's code page (Windows-1252).
  static bool Shows(const std::string& page, const std::string& text) {
    return page.find(Utf8ToAnsi(text)) != std::string::npos;
  }
};

TEST_F(MailAgentPages, TheAgentNamesTheSystemSettingsAMailNeedsUntilTheyAreSet) {
  Post("/orvo/Telegestion-2?ZIRClass=113");
  const std::string parameters = Get("/orvo/Telegestion/T001");
  const std::string format = Get("/orvo/Telegestion/T001-4");
  for (const std::string* tab : {&parameters, &format}) {
    EXPECT_TRUE(Shows(*tab, kNoSender)) << *tab;
    EXPECT_TRUE(Shows(*tab, "MAIL FROM:&quot;???&quot;")) << *tab;
    EXPECT_TRUE(Shows(*tab, "Ouvrir la page Système")) << *tab;
    EXPECT_TRUE(Shows(*tab, kSystemLink)) << *tab;
  }
  // The subject's example names no site, and the note says why.
  EXPECT_TRUE(Shows(format, "Notification de   &quot;&quot;")) << format;
  EXPECT_TRUE(Shows(format, kNoIdentity)) << format;
  EXPECT_FALSE(Shows(parameters, kNoIdentity));
  EXPECT_TRUE(Shows(Get("/System"), "nomment le site par cette identité")) << Get("/System");

  // What a person sees of it in a browser.
  if (BrowserToolsPresent()) {
    const fs::path out = ScreenshotFolder("look/mail_agent",
                                          {"mail_parameters.png", "mail_format.png", "system_identity.png"});
    const TCaptured look = RunPageScript("tests/e2e/look/mail_agent_pages.mjs",
                                         {program_.Url(), "admin", kPassword, out.string()});
    ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
    EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
    ExpectPageSteps(
        look.Out,
        {{"mail_parameters",
          {"Adresse e-mail » de la page Système est vide", "MAIL FROM:\"???\"", "Ouvrir la page Système"}},
         {"mail_format", {"Notification de \"\"", "^8 reste vide ici"}},
         {"system_identity", {"nomment le site par cette identité"}}});
  }

  Post("/System", {"System.Identity=Usine-Nord", "System.Mail=alarm@plant.test"});
  const std::string set_parameters = Get("/orvo/Telegestion/T001");
  const std::string set_format = Get("/orvo/Telegestion/T001-4");
  for (const std::string* tab : {&set_parameters, &set_format}) {
    EXPECT_FALSE(Shows(*tab, kNoSender)) << *tab;
    EXPECT_FALSE(Shows(*tab, kNoIdentity)) << *tab;
  }
  EXPECT_TRUE(Shows(set_format, "Notification de   &quot;Usine-Nord&quot;")) << set_format;
}

}  // namespace mail_agent_pages_e2e
