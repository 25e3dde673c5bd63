// What the e-mail agent's pages tell a new installer about the two System settings a mail needs: while the
// site's "Adresse e-mail" is empty, every tab of the agent warns (every mail fails with MAIL FROM:"???") and
// links to the System page. Once it is set on the System page, the warning goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/encodings.h"
#include "testing/program_pages_fixture.h"

namespace mail_agent_pages_e2e {

constexpr const char* kPassword = "Mail-Agent-Pw1";
constexpr const char* kNoSender = "« Adresse e-mail » de la page Système est vide";
constexpr const char* kSystemLink = "/System\"";  // the link's address ends with the System node's path

class MailAgentPages : public TProgramPagesFixture {
 protected:
  MailAgentPages() : TProgramPagesFixture("mail-agent-pages", kPassword) {}
  // The pages are written in the program's code page (Windows-1252).
  static bool Shows(const std::string& page, const std::string& text) {
    return page.find(Utf8ToAnsi(text)) != std::string::npos;
  }
};

TEST_F(MailAgentPages, WhileTheSiteHasNoMailAddressTheAgentWarnsAndLinksToTheSystemPage) {
  Post("/orvo/Telegestion-2?ZIRClass=113");
  const std::string parameters = Get("/orvo/Telegestion/T001");
  const std::string format = Get("/orvo/Telegestion/T001-4");
  for (const std::string* tab : {&parameters, &format}) {
    EXPECT_TRUE(Shows(*tab, kNoSender)) << *tab;
    EXPECT_TRUE(Shows(*tab, "MAIL FROM:&quot;???&quot;")) << *tab;
    EXPECT_TRUE(Shows(*tab, "Ouvrir la page Système")) << *tab;
    EXPECT_TRUE(Shows(*tab, kSystemLink)) << *tab;
  }

  Post("/System", {"System.Mail=alarm@plant.test"});
  const std::string set_parameters = Get("/orvo/Telegestion/T001");
  const std::string set_format = Get("/orvo/Telegestion/T001-4");
  for (const std::string* tab : {&set_parameters, &set_format}) {
    EXPECT_FALSE(Shows(*tab, kNoSender)) << *tab;
  }
}

}  // namespace mail_agent_pages_e2e
