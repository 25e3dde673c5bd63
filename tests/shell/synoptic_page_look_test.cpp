// A synoptic page as a person makes and watches it: the program's own tree serves the pages on a loopback
// port to headless Chromium (tests/shell/look/synoptic_page.mjs), where an installer drops a text actor on
// the layout page, binds its text to a variable on the actor's property window and opens the view; the test
// then changes the variable and the view shows the new text from its refresh frame (Refresh 2: every 2 s).
// Screenshots under the build folder (look/synoptic/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/event_loop.h"
#include "net/core/connection.h"
#include "net/host/host_sockets.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "shell/tree_link.h"
#include "synoptics/synoptic_page.h"
#include "synoptics/text_actors.h"
#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/pc.h"
#include "testing/process_state.h"
#include "testing/run_folder.h"
#include "testing/tcp_client.h"
#include "testing/values.h"
#include "web/http_server.h"

namespace fs = std::filesystem;

namespace synopticpagelook {

void InstallerSession(THTMLBuffer& page, int32_t id) {
  page.UserLevel = 4;
  page.SessionId = id;
}

class TSynopticLoop final : public TLoopClient {
 public:
  explicit TSynopticLoop(TTreeKernelLink& link) : link_(link) {}
  void LoopTick() override {
    link_.KernelTick();
    link_.RunCycle();
  }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override { ADD_FAILURE() << message; }

 private:
  TTreeKernelLink& link_;
};

TEST(SynopticPageLook, AnInstallerDropsAndBindsATextAndTheViewShowsItsVariableLive) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TKeptProcessState kept;
  TPcSettings settings;
  settings.UseMemoryFlash();
  TTreeKernelLink link;
  TSynopticLoop client(link);
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  SetHostSocketLoop(&loop);
  WebSessionHooks = TWebSessionHooks();
  WebSessionHooks.BindSession.Install(&InstallerSession);
  link.SetKernelRunning();
  ASSERT_TRUE(link.BuildRootTree());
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
  auto* page = static_cast<TNodSynoptique*>(TNod::Create(ClassTNodSynoptique, "SYN_1", SynopticFolder()));
  page->RunStage(kNodStageStart);
  page->SetChildValue(kSynRefresh, Long(2));
  TNod* vars = TNod::Create(ClassTNodFolder, "Vars", root);
  vars->RunStage(kNodStageStart);
  TNod* message = TNod::Create(ClassTNodVarString, "Message", vars);
  message->RunStage(kNodStageStart);
  SetAsText(*message, "Before");

  const fs::path out = ScreenshotFolder(
      "look/synoptic",
      {"synoptic_edit.png", "synoptic_editor.png", "synoptic_view.png", "synoptic_changed.png", "ready"});
  bool changed = false;
  TCaptured run = RunPageScript(
      "tests/shell/look/synoptic_page.mjs",
      {"http://127.0.0.1:" + std::to_string(port), GetUrlPath(page), message->GetPath(), out}, 300, [&] {
        loop.RunOnce(2);
        if (!changed && fs::exists(out / "ready")) {
          changed = true;
          SetAsText(*message, "After");
        }
      });
  auto* actor = dynamic_cast<TNodWebActStatic*>(page->FindChildByName("ACT_1"));
  const std::string text = actor != nullptr ? actor->Text() : "";

  WebSessionHooks = TWebSessionHooks();
  link.FreeRootTree();
  SetHostSocketLoop(nullptr);
  loop.Close();

  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // The drop made the text actor at the drop point; bound to the variable, it holds its value.
  ASSERT_NE(actor, nullptr);
  EXPECT_EQ(LineOf(run.Out, "PLACED"), "10,20");
  EXPECT_EQ(text, "After");
  // The editor's panel: its four sections, the actor in the list and the text class in the class tree.
  const std::string editor = LineOf(run.Out, "STEP synoptic_editor");
  for (const char* shows : {"Synoptiques", "Propriétés du synoptique", "Acteurs", "Ajouter un acteur",
                            "ACT_1", "Texte", "Saisie De Texte", "Liste de zones"})
    EXPECT_NE(editor.find(shows), std::string::npos) << shows << "\n" << editor;
  // What a person sees: the text on the view, then its new value within the refresh period and a load.
  EXPECT_NE(LineOf(run.Out, "STEP synoptic_view").find("Before"), std::string::npos) << run.Out;
  const std::string changed_line = LineOf(run.Out, "CHANGED");
  ASSERT_FALSE(changed_line.empty()) << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP synoptic_changed").find("After"), std::string::npos) << run.Out;
  for (const char* shot :
       {"synoptic_edit.png", "synoptic_editor.png", "synoptic_view.png", "synoptic_changed.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace synopticpagelook
