// The picture, button, choice and menu actors of a synoptic page as a person uses them: the program's own
// tree serves a page of them on a loopback port to headless Chromium (tests/shell/look/synoptic_actors.mjs).
// The person clicks the signal lamp (its Value toggles and the lamp changes at the next refresh), watches
// the zone link take its colour when the test sets its ColorCmd variable, pushes the button that opens its
// page in two steps and the agenda button, picks "High" in the drop-down, picks a site in the site list of
// one session while a second session keeps "All", switches a Boolean from the menu and follows a menu link.
// Bad input stays text: quotes and "</script>" in a frame's name and URL and in menu titles, the item list
// "=|==". Menu roles 1..3 asked by a level-1 session navigate nowhere. Screenshots under the build folder
// (look/synoptic_actors/).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "host/event_loop.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/host/host_sockets.h"
#include "nodes/aliases.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "resources/registry.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "shell/tree_link.h"
#include "synoptics/button_actors.h"
#include "synoptics/choice_actors.h"
#include "synoptics/frame_actors.h"
#include "synoptics/menu_actors.h"
#include "synoptics/synoptic_page.h"
#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/pc.h"
#include "testing/process_state.h"
#include "testing/run_folder.h"
#include "testing/tcp_client.h"
#include "testing/values.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attributes.h"
#include "web/http_server.h"
#include "web/styles/web_styles.h"

namespace fs = std::filesystem;

namespace synopticactorslook {

// Every request is the installer's, but for the level-1 operator's requests at the end; each session id
// (the "/WSID" prefix of the browser's addresses) has its own variables.
int SessionLevel = 4;
TNod* Operator = nullptr;
void BindSession(THTMLBuffer& page, int32_t id) {
  page.UserLevel = static_cast<uint8_t>(SessionLevel);
  page.SessionId = id;
  page.User = SessionLevel < 3 ? Operator : nullptr;
}
std::map<int32_t, TSessionVariables> Sessions;
TSessionVariables* SessionVariables(const THTMLBuffer& page) {
  return &Sessions[page.SessionId];
}

class TActorsLoop final : public TLoopClient {
 public:
  explicit TActorsLoop(TTreeKernelLink& link) : link_(link) {}
  void LoopTick() override {
    link_.KernelTick();
    link_.RunCycle();
  }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override { ADD_FAILURE() << message; }

 private:
  TTreeKernelLink& link_;
};

template <class T>
T* Add(const TNodClass& cls, const std::string& name, TNod* parent) {
  TNod* n = TNod::Create(cls, name, parent);
  n->RunStage(kNodStageStart);
  return static_cast<T*>(n);
}

void Place(TNodWebActeur* a, int left, int top) {
  a->SetChildValue(kActLeft, Long(left));
  a->SetChildValue(kActTop, Long(top));
}

// The answer of a plain GET on the loopback port (the request's session is bound at SessionLevel).
std::string HttpGet(TEventLoop& loop, uint16_t port, const std::string& path) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return std::string();
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(fd, request.data(), request.size(), 0) < 0) {
    ::close(fd);
    return std::string();
  }
  std::string answer;
  char buffer[4096];
  for (const double end = Deadline(10); Now() < end;) {
    loop.RunOnce(2);
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) answer.append(buffer, static_cast<size_t>(n));
    if (n == 0) break;
  }
  ::close(fd);
  return answer;
}

TEST(SynopticActorsLook, APersonUsesTheLampsButtonsChoicesAndMenuOfAPage) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TKeptProcessState kept;
  TPcSettings settings;
  settings.UseMemoryFlash();
  TTreeKernelLink link;
  TActorsLoop client(link);
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  SetHostSocketLoop(&loop);
  WebSessionHooks = TWebSessionHooks();
  SessionLevel = 4;
  WebSessionHooks.BindSession.Install(&BindSession);
  link.SetKernelRunning();
  ASSERT_TRUE(link.BuildRootTree());
  Sessions.clear();
  SessionPageHooks.Variables.Install(&SessionVariables);
  TNod* root = link.Root();
  TNod* lan = root->ChildById(kRootNet)->FindChildByName("LAN");
  ASSERT_NE(lan, nullptr);
  for (TNod* c = lan->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* cnx = dynamic_cast<TNodConnexion*>(c);
    if (cnx != nullptr && cnx->GetName() != "HTTP") cnx->SetValue(Bool(false));
  }
  const uint16_t port = FreePort();
  link.SetHttpPort(port);
  for (const double end = Deadline(20); Now() < end && !Listening(port);) loop.RunOnce(10);

  ASSERT_NE(SynopticFolder(), nullptr);
  auto* page = Add<TNodSynoptique>(ClassTNodSynoptique, "SYN_1", SynopticFolder());
  page->SetChildValue(kSynRefresh, Long(2));
  TNod* vars = Add<TNod>(ClassTNodFolder, "Vars", root);
  TNod* alarm = Add<TNod>(ClassTNodVarBoolean, "Alarm", vars);
  TNod* lamp = Add<TNod>(ClassTNodVarBoolean, "Lamp", vars);
  SetAsBoolean(*alarm, false);
  SetAsBoolean(*lamp, false);
  // The zone's colours: red cells while ColorCmd is true, green otherwise.
  ASSERT_NE(WebStyleFolder(), nullptr);
  TNod* style = Add<TNod>(ClassTNodWebStyle, "Zone", WebStyleFolder());
  style->SetChildValue(kStyleBackColor, Str("#FF0000"));
  style->SetChildValue(kStyleFrameColor, Str("#00AA00"));
  // A site of every group, and a resource of serial number 42 for the agenda.
  TNodFolderRessource* registry = ResourceRegistry();
  ASSERT_NE(registry, nullptr);
  ASSERT_NE(GroupFolder(), nullptr);
  const TAttribSet groups = GroupFolder()->Existing();
  auto* site = Add<TNodRessIESite>(ClassTNodRessIESite, "North", registry);
  static_cast<TNodPropAttribSet*>(site->ChildById(kRessGroup))->SetSet(groups);
  auto* room = Add<TNodRess>(ClassTNodRess, "Room", registry);
  room->SetSerial(42);
  // The operator of the level-1 requests views every group.
  ASSERT_NE(GlobalUserFolder(), nullptr);
  Operator = GlobalUserFolder()->CreateUser("operator1", kUserKindUser, false);
  ASSERT_NE(Operator, nullptr);
  static_cast<TNodPropAttribSet*>(Operator->ChildById(kUserGroupView))->SetSet(groups);

  auto* signal = Add<TNodWebActSignal>(ClassTNodWebActSignal, "ACT_1", page);
  Place(signal, 20, 20);
  auto* zone = Add<TNodWebActZoneLink>(ClassTNodWebActZoneLink, "ACT_2", page);
  Place(zone, 80, 20);
  SetAsText(*zone->ChildById(kActStyle), style->GetPath());
  SetAsText(*zone->ChildById(kActZoneColorCmd)->ChildById(kAliasLink), alarm->GetPath());
  auto* button = Add<TNodWebActBouton>(ClassTNodWebActBouton, "ACT_3", page);
  Place(button, 20, 90);
  button->SetChildValue(kActButtonIcon, Str(""));
  button->SetChildValue(kActTextValue, Str("Open"));
  button->SetChildValue(kActButtonUrl, Str(GetUrlPath(page) + "-5?opened=1"));
  button->SetChildValue(kActButtonFrame, Str("_self"));
  auto* agenda = Add<TNodWebActBtnAgenda>(ClassTNodWebActBtnAgenda, "ACT_4", page);
  Place(agenda, 240, 90);
  agenda->SetChildValue(kActAgendaSelect, Str("1"));
  agenda->SetChildValue(kActAgendaValue, Str(room->GetPath()));
  auto* drop = Add<TNodWebActDropDownList>(ClassTNodWebActDropDownList, "ACT_5", page);
  Place(drop, 20, 140);
  drop->SetChildValue(kActWidth, Long(120));
  drop->SetItemList("Low=1|High=2|Off");
  drop->SetChildValue(kActChoiceAutoValid, Bool(true));
  auto* bad_drop = Add<TNodWebActDropDownList>(ClassTNodWebActDropDownList, "ACT_6", page);
  Place(bad_drop, 160, 140);
  bad_drop->SetItemList("=|==");
  auto* sites = Add<TNodWebActSiteList>(ClassTNodWebActSiteList, "ACT_7", page);
  Place(sites, 300, 140);
  sites->SetChildValue(kActWidth, Long(120));
  static_cast<TNodPropAttribSet*>(sites->ChildById(kActSiteGroup))->SetSet(groups);
  auto* frame = Add<TNodWebActFrame>(ClassTNodWebActFrame, "ACT_8", page);
  Place(frame, 20, 190);
  frame->SetChildValue(kActWidth, Long(160));
  frame->SetChildValue(kActHeight, Long(60));
  frame->SetChildValue(kActFrameName, Str("x\"</script><b id=bad>"));
  frame->SetChildValue(kActFrameUrl, Str("/nowhere\"'</script><b id=bad2>"));
  auto* menu = Add<TNodWebActMenu>(ClassTNodWebActMenu, "ACT_9", page);
  Place(menu, 480, 20);
  menu->SetChildValue(kActWidth, Long(160));
  auto* switch_item = Add<TNodWebActMenuItem>(ClassTNodWebActMenuItem, "Switch", menu->ItemsFolder());
  switch_item->SetChildValue(kMenuItemKind, Long(kMenuItemVariable));
  switch_item->SetChildValue(kMenuItemTitle, Str("Lamp \"on\"</script>"));
  SetAsText(*switch_item->ChildById(kMenuItemPath), lamp->GetPath());
  auto* link_item = Add<TNodWebActMenuItem>(ClassTNodWebActMenuItem, "Go", menu->ItemsFolder());
  link_item->SetChildValue(kMenuItemTitle, Str("Go 'there'"));
  link_item->SetChildValue(kMenuItemLink, Str(GetUrlPath(page) + "-5?menu=1"));
  link_item->SetChildValue(kMenuItemFrame, Str("_self"));
  auto* graph = Add<TNodWebActGrph>(ClassTNodWebActGrph, "ACT_10", page);
  Place(graph, 20, 270);
  graph->SetChildValue(kActWidth, Long(500));
  graph->SetChildValue(kActHeight, Long(220));
  page->RenumberActors();
  if (auto* r = dynamic_cast<TNodRoot*>(root)) r->NumberUnnumbered();
  for (int i = 0; i < 20; ++i) loop.RunOnce(5);

  const fs::path out = ScreenshotFolder(
      "look/synoptic_actors", {"actors_view.png", "actors_clicked.png", "actors_after.png", "ready"});
  bool changed = false;
  TCaptured run = RunPageScript(
      "tests/shell/look/synoptic_actors.mjs",
      {"http://127.0.0.1:" + std::to_string(port), GetUrlPath(page), std::to_string(site->Serial()), out},
      300, [&] {
        loop.RunOnce(2);
        if (!changed && fs::exists(out / "ready")) {
          changed = true;
          SetAsBoolean(*alarm, true);
        }
      });
  const bool signal_value = signal->Value();
  const std::string drop_value = drop->Value;
  const bool lamp_value = GetAsBoolean(*lamp);
  const std::string agenda_url = agenda->Url;
  // Menu roles 1..3 from a level-1 session: the live page, and no navigation.
  SessionLevel = 1;
  std::string refused[3];
  for (int role = 1; role <= 3; ++role)
    refused[role - 1] =
        HttpGet(loop, port, GetUrlPath(page) + "-7?ITEM=C_000" + std::to_string(role) + "0009");
  const std::string followed = HttpGet(loop, port, GetUrlPath(page) + "-7?ITEM=C_00050009");

  WebSessionHooks = TWebSessionHooks();
  SessionPageHooks.Variables.Remove();
  Operator = nullptr;
  link.FreeRootTree();
  Sessions.clear();
  SetHostSocketLoop(nullptr);
  loop.Close();

  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // The lamp was clicked once; the drop-down posted "2"; the menu switched the lamp variable on.
  EXPECT_TRUE(signal_value);
  EXPECT_EQ(drop_value, "2");
  EXPECT_TRUE(lamp_value);
  EXPECT_EQ(agenda_url, "/orvo/RIA/Agenda?resourceFilter=42&resourceId=42");
  EXPECT_NE(LineOf(run.Out, "LAMP").find("ZIL0307"), std::string::npos) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "ZONE"), "rgb(0, 170, 0) rgb(255, 0, 0)") << run.Out;
  EXPECT_NE(LineOf(run.Out, "BUTTON").find("opened=1"), std::string::npos) << run.Out;
  EXPECT_NE(LineOf(run.Out, "AGENDA").find("/orvo/RIA/Agenda?resourceFilter=42&resourceId=42"),
            std::string::npos)
      << run.Out;
  EXPECT_EQ(LineOf(run.Out, "DROP"), "High") << run.Out;
  EXPECT_EQ(LineOf(run.Out, "SITES"), std::to_string(site->Serial()) + " 0") << run.Out;
  EXPECT_NE(LineOf(run.Out, "MENULINK").find("menu=1"), std::string::npos) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "BAD"), "none") << run.Out;
  // What a person reads: the menu titles as typed, the drop-down's captions. (The program's grapher service
  // answers the graph: it shows the grapher's launcher in a frame of its own.)
  const std::string view = LineOf(run.Out, "STEP actors_view");
  for (const char* shows : {"Lamp \"on\"</script>", "Go 'there'", "Low", "Open", "Agenda", "Tous", "North"})
    EXPECT_NE(view.find(shows), std::string::npos) << shows << "\n" << view;
  for (const std::string& answer : refused) {
    EXPECT_NE(answer.find("200"), std::string::npos) << answer.substr(0, 200);
    EXPECT_EQ(answer.find("menu=1"), std::string::npos) << answer;
  }
  EXPECT_NE(followed.find("document.location.href='"), std::string::npos) << followed.substr(0, 300);
  EXPECT_NE(followed.find("menu=1"), std::string::npos);
  for (const char* shot : {"actors_view.png", "actors_clicked.png", "actors_after.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace synopticactorslook
