// The pages of the agents: the folder's list with its drop zone and the commands it takes (an installer's
// POST only), an agent's tabs, a user's diffusion links with their agent, and the status resource's agent
// choice.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/version.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "services/alarms/action.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/mail_agent.h"
#include "services/alarms/status_resource.h"
#include "services/users/user.h"
#include "testing/alarms.h"
#include "testing/process.h"
#include "testing/web_client.h"
#include "tree/process/process_root.h"

namespace alarms_pages_test {

// A status resource narrowed to mail agents, used to check that its page offers agents of the
// accepted class and leaves out other children of the folder.
class TPageAgentStatus : public TNodRessTelegestion {
 public:
  const TNodClass& Class() const override;

 protected:
  const TNodClass& AcceptedAgentClass() const override { return ClassTNodAgentTeleAlarmMail; }
};
ORVO_NOD_CLASS_DEFINE(TPageAgentStatus, TNodRessTelegestion, NodInfoDefault(kKindBoolean, 0));

// Each test starts with one mail agent, the user Bob and a diffusion link from Bob to the agent,
// and reads the pages through a web client on the rig's root. The level passed with a request
// decides what is shown or allowed; 3 is the installer's.
class AgentPages : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_ = rig_.AddMailAgent();
    bob_ = rig_.AddUser("Bob", "bob@x.test");
    // Needs both the user and the agent, so it comes after them.
    link_ = rig_.Link(*bob_, *agent_, "");
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
  }
  // The client was built on the rig's root, so it is given up while the rig still stands.
  void TearDown() override { client_.reset(); }
  std::string FolderUrl(int32_t code, const std::string& query = "") {
    // A page is addressed by the node's path, a dash and the page code, with the query directly
    // after it.
    return GetUrlPath(&rig_.Folder()) + "-" + std::to_string(code) + query;
  }
  // The page as a person reads it: escaped blanks and apostrophes as they show.
  static std::string Plain(std::string page) {
    page = AsRead(std::move(page));
    // Each pass replaces one escaped apostrophe, five characters long, until none is left, so the
    // tests can search for plain French text.
    for (size_t at; (at = page.find("&#39;")) != std::string::npos;) page.replace(at, 5, "'");
    return page;
  }
  std::string Get(const std::string& url, int level = 3) { return Plain(client_->Get(url, level).Body); }
  std::string Post(const std::string& url, int level = 3) {
    // The body is empty: a command and its arguments travel in the URL, for POST as for GET.
    return Plain(client_->Post(url, "", level).Body);
  }
  int Agents() { return static_cast<int>(rig_.Folder().ChildCount()); }
  // An action of the agent for Bob, in phase 2 as while its mail is being sent.
  TATAction* SendingAction() {
    // Built by hand instead of through an alarm, which puts the action in a known phase without
    // sending a mail.
    auto* a = new TATAction();
    a->Create(agent_, link_, bob_);
    a->SetInitializing();
    return a;
  }

  TAlarmRig rig_;
  TNodAgentTeleAlarmMail* agent_ = nullptr;
  TNodUser* bob_ = nullptr;
  TNodPropUserDiffArg* link_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(AgentPages, TheListShowsTheAgentsAndADropZoneThatPosts) {
  SetAsText(*agent_->ChildById(TNodAgentTelegestion::kTitle), "Astreinte");
  const std::string page = Get(FolderUrl(0));
  // The searched texts often stop just before an accented letter, so they do not depend on how the
  // page encodes it.
  EXPECT_NE(page.find("Liste des agents de t"), std::string::npos) << page;
  EXPECT_NE(page.find("Notification par e-mail"), std::string::npos);
  EXPECT_NE(page.find("Astreinte"), std::string::npos);
  EXPECT_NE(page.find("class=\"WDDDropSubmit\""), std::string::npos);
  EXPECT_NE(page.find("-2?ZIRClass=',true)"), std::string::npos) << page;
  // Below the installer's level there is no drop zone (and no page at all below level 3).
  EXPECT_EQ(Get(FolderUrl(0), 2).find("WDDDropSubmit"), std::string::npos);
}

TEST_F(AgentPages, AnInstallersPostCreatesTheDroppedAgentAndNothingElseDoes) {
  ASSERT_EQ(Agents(), 1);
  // Refused means that the page says so. A GET gets that message, while a level too low or an
  // unsuitable class changes nothing and shows no such text.
  struct {
    std::string Query;
    bool Post;
    int Level;
    int Agents;
    bool Refused;
  } const cases[] = {
      {"?ZIRClass=113&", false, 3, 1, true},         // by GET
      {"?ZIRClass=113&", true, 2, 1, false},         // below the installer's level: not even the page
      {"?ZIRClass=12&", true, 3, 1, false},          // the process root is no agent class
      {"?ZIRClass=:orvo.RESS&", true, 3, 1, false},  // a dragged node, no class
      {"?ZIRClass=113&", true, 3, 2, false},
  };
  // The rows share one folder, so the one that creates an agent comes last and the count stays at
  // 1 until then.
  for (const auto& c : cases) {
    const std::string page = c.Post ? Post(FolderUrl(kAgentsPageCreate, c.Query), c.Level)
                                    : Get(FolderUrl(kAgentsPageCreate, c.Query), c.Level);
    EXPECT_EQ(Agents(), c.Agents) << c.Query << c.Post << c.Level;
    EXPECT_EQ(page.find("Commande refus") != std::string::npos, c.Refused) << c.Query << c.Post << page;
  }
  // The new agent takes the next free name after T001, the one made by the set-up.
  EXPECT_NE(rig_.Folder().FindChildByName("T002"), nullptr);
}

// Deletion takes two steps. The first POST aborts an action still at work and leaves it listed as
// failed; the second, on the finished action, removes it.
TEST_F(AgentPages, DeletingAnActionStillAtWorkAbortsItAndDeletingAgainRemovesIt) {
  TATAction* a = SendingAction();
  const std::string url =
      FolderUrl(kAgentsPageAction, "?ID=" + std::to_string(a->Id) + "&BACK=" + GetUrlPath(agent_) + "-2&");
  Get(url);  // a GET changes nothing
  EXPECT_EQ(a->Phase, kActionInitializing);
  const std::string back = Post(url);
  // The BACK argument of the query returns as a script redirection, with its slashes escaped.
  EXPECT_NE(back.find("setUrl(window,\"\\/WSID0000000003\\/orvo\\/Telegestion\\/T001-2\")"),
            std::string::npos)
      << back;  // sent back to the tab it came from
  EXPECT_EQ(a->Phase, kActionFailed);
  EXPECT_EQ(a->Result, kResultAbort);
  // The abort is also noted on the user's link, which keeps the result of the diffusion.
  EXPECT_EQ(link_->State(), kResultAbort);
  Post(url);
  // The action is gone from the folder by now, so it is looked up by its number and the pointer is
  // no longer used.
  EXPECT_EQ(rig_.Folder().FindActionById(1), nullptr);
}

TEST_F(AgentPages, TheAgentPageHasItsTabsAndTheRunningActionsCanBeStopped) {
  // Without a page code the agent's address opens its parameters.
  const std::string params = Get(GetUrlPath(agent_));
  for (const char* shows : {"Limites", "Conservation d'une action r", "Temps entre chaque essai (s)",
                            "Nombre de tentatives", "Age maximum d'un ", "Blocage des actions", "Annuler",
                            "Supprimer", "Connexion", "Format", "Utilisateur", "Start"})
    EXPECT_NE(params.find(shows), std::string::npos) << shows;
  EXPECT_EQ(params.find("Actions en cours"), std::string::npos);  // no action queued: no tab
  // One queued action is enough to make the tab of running actions appear.
  SendingAction();
  const std::string running = Get(GetUrlPath(agent_) + "-2");
  EXPECT_NE(running.find("Actions en cours"), std::string::npos);
  // Action numbers are shown with ten digits; this is the first action, number 1.
  EXPECT_NE(running.find("0000000001"), std::string::npos);
  // The stop button posts its command, because the folder refuses to act on a GET.
  EXPECT_NE(running.find("ZEL.H.postUrl(window,"), std::string::npos) << running;
  EXPECT_NE(running.find(std::to_string(kPicActionStop)), std::string::npos);  // unfinished: the stop picture
  const std::string clients = Get(GetUrlPath(agent_) + "-1");
  EXPECT_NE(clients.find("Bob"), std::string::npos);
  // The picture is found by adding the phase to the first picture number, so the pictures must
  // follow the order of the phases.
  EXPECT_NE(clients.find(std::to_string(static_cast<int32_t>(kPicPhaseFirst) + kActionInitializing)),
            std::string::npos);
}

TEST_F(AgentPages, TheFormatTabNotesASubjectThatCannotHeadAGatheredMail) {
  const std::string url = GetUrlPath(agent_) + "-" + std::to_string(TNodAgentTeleAlarmMail::kPageFormat);
  std::string page = Get(url);
  for (const char* shows : {"Plusieurs ", "Sujet de l'e-mail", "Corps du message", "Exemple de r", "Balises"})
    EXPECT_NE(page.find(shows), std::string::npos) << shows;
  // The default subject suits a mail that gathers several alarms, so no note is shown. It appears
  // after the subject is changed below.
  EXPECT_EQ(page.find("Le sujet n'est pas compatible"), std::string::npos);
  SetAsText(*agent_->ChildById(TNodAgentTeleAlarmMail::kHyperObject), "Alarme ^4");
  page = Get(url);
  EXPECT_NE(page.find("(Le sujet n'est pas compatible)"), std::string::npos) << page;
}

TEST_F(AgentPages, TheUsersDiffusionLinkNamesItsAgentAndAsksForTheAddress) {
  const std::string page = Get(GetUrlPath(bob_) + "-" + std::to_string(kUserPageDiffusion), 4);
  // Form fields are named by the path of the node they set, which is how the page is tied to this
  // link's agent setting.
  const std::string select = "name=\"" + link_->ChildById(TNodPropUserDiffArg::kAgent)->GetPath() + "\"";
  EXPECT_NE(page.find(select), std::string::npos) << page;
  EXPECT_NE(page.find("value=\"" + agent_->GetPath() + "\" selected"), std::string::npos) << page;
  EXPECT_NE(page.find(link_->ChildById(TNodPropUserDiffArg::kParam)->GetPath()), std::string::npos);
  // Without an agent there is no address to give.
  SetAsText(*link_->ChildById(TNodPropUserDiffArg::kAgent), "");
  const std::string none = Get(GetUrlPath(bob_) + "-" + std::to_string(kUserPageDiffusion), 4);
  // The address field is absent from the page, not just empty, as long as the link names no agent.
  EXPECT_EQ(none.find(link_->ChildById(TNodPropUserDiffArg::kParam)->GetPath()), std::string::npos);
  // The user's messages tab lists the user's actions without a user column.
  SendingAction();
  // The action was made with the agent directly, so it is listed although the link no longer names
  // one.
  const std::string messages = Get(GetUrlPath(bob_) + "-" + std::to_string(kUserPageMessages), 4);
  EXPECT_NE(messages.find("0000000001"), std::string::npos);
  EXPECT_EQ(messages.find(">Client<"), std::string::npos);
}

TEST_F(AgentPages, TheStatusResourceOffersTheAgentsOfItsClass) {
  TNod* registry = ProcessRoot()->ChildById(kProcessRESS);
  auto* status =
      static_cast<TPageAgentStatus*>(registry->FindOrCreateChild(&ClassTPageAgentStatus, "R1", true));
  // A child of the agents folder that is not an agent; the choice must go by class and not by
  // place.
  TNod* other = rig_.Folder().FindOrCreateChild(&ClassTNodVarBoolean, "Other", true);
  (void)other;
  const std::string page =
      Get(GetUrlPath(status) + "-" + std::to_string(TNodRessTelegestion::kServiceParameters));
  // The dashes are the entry for no agent at all.
  EXPECT_NE(page.find(">---<"), std::string::npos) << page;
  EXPECT_NE(page.find("value=\"" + agent_->GetPath() + "\""), std::string::npos) << page;
  EXPECT_EQ(page.find("value=\"" + other->GetPath() + "\""), std::string::npos);
  const std::string state = Get(GetUrlPath(status) + "-" + std::to_string(kRessServiceState));
  EXPECT_NE(state.find("Etat :"), std::string::npos) << state;
}

}  // namespace alarms_pages_test
