// A Tessel screen over real loopback UDP against the panel of our own (tests/net/zgp/zgp_panel.py): the
// operator logs in with a code, chooses Tessel in the main menu, opens the screen from the list and presses
// its set-point's button; the set-point turns on in the operator's name and the panel draws the screen again
// (build/test-runs/<test>/look/panel/panel_tessel_screen.png).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <csignal>
#include <memory>
#include <string>

#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/zgp/zgp.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "services/setpoints/setpoints.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "terminals/panel/tessel_screens.h"
#include "testing/clock.h"
#include "testing/live_client.h"
#include "testing/live_lan.h"
#include "testing/process.h"
#include "testing/values.h"
#include "tests/terminals/panel/panel_peer_events.h"
#include "tree/attributes/attributes.h"

namespace tessel_link_test {

TEST(TesselLink, ASetPointPressedOnALoopbackTesselScreenTurnsOnInTheOperatorsName) {
  SetTestUptime(100);
  auto lan = std::make_unique<TLiveLan>("Top");
  lan->OnFault = [](const char* message) { ADD_FAILURE() << message; };
  ASSERT_TRUE(lan->Opened());
  KeepLiveTrace(*lan);
  auto* users = static_cast<TNodFolderUser*>(TNod::Create(ClassTNodFolderUser, "User", lan->Top));
  auto* panel = static_cast<TNodRessVisual2*>(TNod::Create(ClassTNodRessVisual2, "Panel", lan->Top));
  auto* sp =
      static_cast<TNodRessSetPointDigital*>(TNod::Create(ClassTNodRessSetPointDigital, "SP", lan->Top));
  lan->Top->RunStage(kNodStageStart);
  panel->ChildById(kPanelPTesselList)->SetValue(Bool(true));
  auto* screen =
      static_cast<TNodTessel6Ress*>(TNod::Create(ClassTNodTessel6Ress, "Hall", TesselFolderOf(*panel)));
  screen->RunStage(kNodStageStart);
  // The pages find screens again by serial number, which the program's root gives; this tree has none.
  TesselFolderOf(*panel)->SetSerial(9001);
  screen->SetSerial(9002);
  TNod* link = screen->ChildById(kTesselLinkFirst);
  static_cast<TNodAlias*>(link)->SetPath(GetRelativePath(link, sp));
  ASSERT_EQ(screen->SlotResource(1), sp);
  TNodUser* user = users->CreateUser("", kUserKindInstaller, false);
  user->SetValue(Bool(true));
  user->ChildById(kUserVisual2Ena)->SetValue(Bool(true));
  PanelProfileOf(user)->ChildById(kProfileCode)->SetValue(Long(42));
  // The operator sees and commands the set-point's groups.
  for (int32_t id : {kUserGroupView, kUserGroupCmd})
    static_cast<TNodPropAttribSet*>(user->ChildById(id))->SetSet(sp->GetGroupSet());

  // One event after each data packet the panel is sent; the measure events only let a packet pass.
  const std::string pass = "0800000000";
  const std::string png = panel_peer::ScreenPicture("panel_tessel_screen.png");
  TProcess peer;
  ASSERT_TRUE(peer.Start({"/usr/bin/python3",
                          std::string(ORVO_TEST_SOURCE_DIR) + "/tests/net/zgp/zgp_panel.py",
                          "--png",
                          png,
                          "--events",
                          "0902",
                          "--events",
                          panel_peer::IdentEvent(0),
                          "--events",
                          "fd01",
                          "--events",
                          "2606" + panel_peer::Hex("000042"),
                          "--events",
                          "fd0c",
                          "--events",
                          pass,
                          "--events",
                          "fd08",
                          "--events",
                          pass,
                          "--events",
                          pass,
                          "--events",
                          "fd08"}));
  const uint16_t port = peer.WaitListeningPort(20, SOCK_DGRAM);
  ASSERT_NE(port, 0) << peer.Output();
  TNodConnexionTCP* cnx = AddLiveCustomer(*lan, "PANEL", kProtocolZgpIp, port, true);
  TNod* alias = panel->ChildById(kPanelConnexion);
  static_cast<TNodAlias*>(alias)->SetPath(GetRelativePath(alias, cnx));
  cnx->SetStatus(kCnxOpening);
  if (!lan->RunUntil([&] { return sp->Value(); }, 30000)) {
    peer.Signal(SIGTERM);
    peer.Wait(20);
    FAIL() << peer.Output() << LiveTrace(*lan);
  }
  EXPECT_EQ(panel->Nav().Page, kPanelPTesselDisp);
  EXPECT_EQ(sp->UserIdentity(), user->Identity());
  // The screen is drawn again after the press, its slot packet last.
  const size_t mark = peer.Output().size();
  ASSERT_TRUE(lan->RunUntil(
      [&] {
        peer.WaitFor("codes=22,27,251", 0.001);
        return peer.Output().find("codes=22,27,251", mark) != std::string::npos;
      },
      10000))
      << peer.Output();
  peer.Signal(SIGTERM);
  ASSERT_EQ(peer.Wait(20), 0) << peer.Output();
  EXPECT_NE(peer.Output().find("PNG " + png), std::string::npos) << peer.Output();
  lan.reset();
}

}  // namespace tessel_link_test
