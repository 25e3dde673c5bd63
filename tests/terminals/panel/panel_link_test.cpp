// The panel terminal over real loopback UDP against the panel of our own (tests/net/zgp/zgp_panel.py): the
// panel reports its start and its identification, is shown its home screen, is touched, asks the code and
// gets "000042"; the operator whose profile holds 42 then sees the main menu, chooses the journal and, on
// the selection page, the sets: the list of sets, which the panel draws as
// build/test-runs/<test>/look/panel/panel_sets_screen.png.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <csignal>
#include <memory>
#include <string>

#include "kernel/conversions.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/zgp/zgp.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "terminals/panel/panel_terminal.h"
#include "testing/clock.h"
#include "testing/live_client.h"
#include "testing/live_lan.h"
#include "testing/process.h"
#include "testing/values.h"
#include "tests/terminals/panel/panel_peer_events.h"
#include "tree/sets/node_sets.h"

namespace panel_link_test {

TEST(PanelLink, APanelCodeTypedOnTheLoopbackPanelOpensTheMenuAndTheSetChoice) {
  SetTestUptime(100);
  auto lan = std::make_unique<TLiveLan>("Top");
  lan->OnFault = [](const char* message) { ADD_FAILURE() << message; };
  ASSERT_TRUE(lan->Opened());
  KeepLiveTrace(*lan);
  auto* users = static_cast<TNodFolderUser*>(TNod::Create(ClassTNodFolderUser, "User", lan->Top));
  auto* panel = static_cast<TNodRessVisual2*>(TNod::Create(ClassTNodRessVisual2, "Panel", lan->Top));
  auto* sets = static_cast<TNodFolderSet*>(TNod::Create(ClassTNodFolderSet, "Set", lan->Top));
  panel->ChildById(kPanelMessHome)->SetValue(Str("Bienvenue"));
  lan->Top->RunStage(kNodStageStart);
  TNodUser* user = users->CreateUser("", kUserKindInstaller, false);
  user->SetValue(Bool(true));
  user->ChildById(kUserVisual2Ena)->SetValue(Bool(true));
  PanelProfileOf(user)->ChildById(kProfileCode)->SetValue(Long(42));
  for (const char* title : {"Pompes", "Chaudieres", "Eclairage"}) sets->CreateSet(title, nullptr, false);

  const std::string png = panel_peer::ScreenPicture("panel_sets_screen.png");
  TProcess peer;
  ASSERT_TRUE(
      peer.Start({"/usr/bin/python3", std::string(ORVO_TEST_SOURCE_DIR) + "/tests/net/zgp/zgp_panel.py",
                  "--png", png, "--events", "0902", "--events", panel_peer::IdentEvent(), "--events", "fd01",
                  "--events", "2606" + panel_peer::Hex("000042"), "--events", "fd09", "--events", "fd09"}));
  const uint16_t port = peer.WaitListeningPort(20, SOCK_DGRAM);
  ASSERT_NE(port, 0) << peer.Output();
  TNodConnexionTCP* cnx = AddLiveCustomer(*lan, "PANEL", kProtocolZgpIp, port, true);
  TNod* alias = panel->ChildById(kPanelConnexion);
  static_cast<TNodAlias*>(alias)->SetPath(GetRelativePath(alias, cnx));
  ASSERT_TRUE(cnx->OwnerCallback());
  cnx->SetStatus(kCnxOpening);
  ASSERT_TRUE(lan->RunUntil(
      [&] {
        auto* selection = static_cast<TNodVisual2_PSelection*>(panel->Page(kPanelPSelect));
        return panel->Nav().Page == kPanelPSelect && panel->Nav().Step == kPanelStepKeys &&
               selection->ListKind() == kPanelListSets;
      },
      30000))
      << peer.Output() << LiveTrace(*lan);
  EXPECT_TRUE(panel->Connected());
  EXPECT_EQ(panel->Session().Level, kUserKindInstaller);
  EXPECT_EQ(panel->VersionText(), "V2.7");
  EXPECT_EQ(panel->Nav().Third, kPanelPJrnl);
  // The set list's packet reaches the panel: the title bar, then a line button for each set.
  ASSERT_TRUE(lan->RunUntil([&] { return peer.WaitFor("codes=250,22,27,54,27,251", 0.01); }, 10000))
      << peer.Output();
  peer.Signal(SIGTERM);
  ASSERT_EQ(peer.Wait(20), 0) << peer.Output();
  const std::string& out = peer.Output();
  // What the panel was sent, in order: the status request, the configuration, the home screen (a button
  // over the whole surface), the code entry of six digits, the menu, the choice screen, the set list.
  const size_t config = out.find("codes=21,10,5,13,3");
  const size_t home = out.find("codes=250,251,61,22,31");
  const size_t entry = out.find("codes=5,62");
  const size_t menu = out.find("codes=250,50,23,61");
  const size_t choice = out.find("codes=250,22,27,54,61,31");
  const size_t list = out.find("codes=250,22,27,54,27,251");
  ASSERT_NE(config, std::string::npos) << out;
  ASSERT_NE(home, std::string::npos) << out;
  ASSERT_NE(entry, std::string::npos) << out;
  ASSERT_NE(menu, std::string::npos) << out;
  EXPECT_LT(config, home);
  EXPECT_LT(home, entry);
  EXPECT_LT(entry, menu);
  EXPECT_LT(menu, choice);
  EXPECT_LT(choice, list);
  EXPECT_NE(out.find("PNG " + png), std::string::npos) << out;
  lan.reset();
}

}  // namespace panel_link_test
