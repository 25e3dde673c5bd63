#include "tree/system/display_preferences.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/zod.h"
#include "kit/emit.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/tree.h"
#include "testing/web_client.h"
#include "tree/process/process_root.h"

// A tree top that names its child 19 as the system node does.
class TPrefTop : public TTestTop {
 public:
  const TNodClass& Class() const override;
  std::string GetChildName(int32_t id) const override {
    return id == 19 ? "Pref" : TTestTop::GetChildName(id);
  }
};
ORVO_NOD_CLASS_DEFINE(TPrefTop, TTestTop, NodInfoDefault(0, 0));

namespace {

// Graph kinds passed to the menu hook, oldest first. The hook takes a plain function, so the
// record lives outside the fixture and SetUp has to empty it for each test.
std::vector<int> MenuUpdates;
void RecordMenuUpdate(uint8_t kind) {
  MenuUpdates.push_back(kind);
}

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MenuUpdates.clear();
    saved_ = GraphMenuUpdateHook;
    GraphMenuUpdateHook.Install(&RecordMenuUpdate);
    top_ = Make();
    pref_ = Declare(top_);
  }
  // Destroys the trees made through Make(), including those a test body adds, and only then puts
  // the old hook back.
  void TearDown() override {
    for (TNod* t : tops_) t->Destroy();
    GraphMenuUpdateHook = saved_;
  }
  TNod* Make() {
    TNod* t = TNod::Create(ClassTPrefTop, ":", nullptr);
    t->RunStage(kNodStageStart);
    tops_.push_back(t);
    return t;
  }
  // Declared the way the system node declares it, then started with its tree.
  TNodSystemPreferences* Declare(TNod* parent) {
    // The cast proves that the class object really creates the preferences type. A null result is
    // reported as a failure and the start stage is skipped, so the fixture itself does not crash.
    auto* p = dynamic_cast<TNodSystemPreferences*>(
        parent->DeclareProperty(19, ClassTNodSystemPreferences, 0xB7, 0));
    EXPECT_NE(p, nullptr);
    if (p != nullptr) p->RunStage(kNodStageStart);
    return p;
  }
  // Dereferences without a check, so it may only be given the id of an existing child: 2, for
  // example, has none.
  TNod& Child(int32_t id) { return *pref_->ChildById(id); }

  decltype(GraphMenuUpdateHook) saved_;
  std::vector<TNod*> tops_;
  TNod* top_ = nullptr;
  TNodSystemPreferences* pref_ = nullptr;
};

TEST_F(PreferencesTest, ChildrenDefaultsAndClamps) {
  ASSERT_NE(pref_, nullptr);
  EXPECT_EQ(SystemPreferences(), pref_);
  struct Row {
    int32_t Id;
    const char* Name;
    const char* Value;
  } const children[] = {{1, "DefZOPPort", "81"},
                        {3, "DOTestDelay", "300"},
                        {4, "ScSize", "0"},
                        {5, "Ping", "False"},
                        {6, "Graph", "0"}};
  for (const Row& c : children) {
    ASSERT_NE(pref_->ChildById(c.Id), nullptr) << c.Name;
    EXPECT_EQ(pref_->ChildById(c.Id)->GetName(), c.Name);
    EXPECT_EQ(GetAsText(Child(c.Id)), c.Value) << c.Name;
  }
  EXPECT_EQ(pref_->ChildById(2), nullptr);
  EXPECT_FALSE(pref_->Ping());
  EXPECT_EQ(EffectiveGraphKind(), kGraphHtml5);  // the default 0 counts as "HTML 5"

  // Graph: clamped to 0..4; a change tells the graph folder's menu.
  SetAsLong(Child(kPrefGraph), 9);
  EXPECT_EQ(GraphKind(), kGraphNone);
  EXPECT_EQ(MenuUpdates, std::vector<int>{4});
  SetAsLong(Child(kPrefGraph), 4);  // unchanged: nothing told
  SetAsLong(Child(kPrefGraph), -3);
  EXPECT_EQ(GraphKind(), 0);
  // Three writes after the first change would give more entries if each were told: 4 over 4 adds
  // nothing, and -3 is stored as 0 and adds one entry.
  EXPECT_EQ(MenuUpdates, (std::vector<int>{4, 0}));
  // ScSize: clamped to 0..3, tells nobody.
  SetAsLong(Child(kPrefScSize), 7);
  EXPECT_EQ(WorkAreaSize(), 3);
  EXPECT_EQ(GetAsLong(Child(kPrefScSize)), 3);
  EXPECT_EQ(MenuUpdates.size(), 2u);
  // DOTestDelay below 1 is set back to 1.
  SetAsLong(Child(kPrefDOTestDelay), 0);
  EXPECT_EQ(GetAsLong(Child(kPrefDOTestDelay)), 1);
  SetAsLong(Child(kPrefDOTestDelay), 45);
  EXPECT_EQ(GetAsLong(Child(kPrefDOTestDelay)), 45);
  SetAsBoolean(Child(kPrefPing), true);
  EXPECT_TRUE(pref_->Ping());
}

TEST_F(PreferencesTest, KernelWideValuesComeBackFromTheApplicationFile) {
  SetAsLong(Child(kPrefGraph), 2);
  SetAsLong(Child(kPrefScSize), 1);
  SetAsLong(Child(kPrefDefZOPPort), 8081);
  TZOD stream(0, 4096);
  ASSERT_TRUE(SaveToStream(top_, &stream, true));
  // Both values are cleared after saving, so the 2 and the 1 expected below can only come from the
  // stream.
  SetAsLong(Child(kPrefGraph), 0);
  SetAsLong(Child(kPrefScSize), 0);
  TNod* other = Make();
  TNodSystemPreferences* loaded = Declare(other);
  ASSERT_TRUE(LoadTree(other, &stream));
  // Two preferences nodes exist now, and the global reference follows the one declared last.
  EXPECT_EQ(SystemPreferences(), loaded);
  EXPECT_EQ(GraphKind(), 2);
  EXPECT_EQ(WorkAreaSize(), 1);
  EXPECT_EQ(GetAsLong(*loaded->ChildById(kPrefDefZOPPort)), 8081);
  // Freeing the node clears the reference.
  loaded->Destroy();
  // The reference becomes null although the first node, pref_, still exists: it does not fall back
  // to it.
  EXPECT_EQ(SystemPreferences(), nullptr);
  // Written through the first node's children, which still reach the kernel-wide values after the
  // reference is gone.
  SetAsLong(Child(kPrefGraph), 0);
  SetAsLong(Child(kPrefScSize), 0);
}

}  // namespace

// ---- the page, served by the HTTP server

namespace {

int AssignCalls = 0;
// Stands in for the numbering of traces. The report holds "->" and "<ok>" so that a page that
// shows it unescaped can be told from one that escapes it.
bool AssignTraceNumbers(std::string& report) {
  ++AssignCalls;
  report += "R1 -> 12\r\nR2 -> 13 <ok>\r\n";
  return true;
}

class PreferencesPageTest : public PreferencesTest {
 protected:
  void SetUp() override {
    PreferencesTest::SetUp();
    SetTestUptime(100);
    // Reading is open from level 0 and writing needs 3, so the posts at levels 1 and 2 in the
    // tests must change nothing.
    top_->SetReadLevel(0);
    top_->SetWriteLevel(3);
    process_ = CreateProcessRoot(*top_);
    ASSERT_NE(process_, nullptr);
    AssignCalls = 0;
    saved_assign_ = NumberTracesFromLabelsHook;
    NumberTracesFromLabelsHook.Install(&AssignTraceNumbers);
  }
  void TearDown() override {
    // The client was built on top_, so it goes before the base class destroys the tree.
    client_.reset();
    NumberTracesFromLabelsHook = saved_assign_;
    PreferencesTest::TearDown();
  }
  // The client is made at the first request, when SetUp has finished the tree it serves.
  webtest::TWebClient& Client() {
    if (!client_) client_ = std::make_unique<webtest::TWebClient>(top_);
    return *client_;
  }
  std::string Url() { return GetUrlPath(pref_); }

  TNodProcess* process_ = nullptr;
  decltype(NumberTracesFromLabelsHook) saved_assign_;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(PreferencesPageTest, PageOffersTheSettingsAndAppliesThemAtTheWriteLevel) {
  webtest::TAnswer a = Client().Get(Url(), 3);
  ASSERT_EQ(a.Status(), "HTTP/1.1 200 Ok");
  EXPECT_NE(a.Body.find("<select name=\"" + Child(kPrefGraph).GetPath() + "\""), std::string::npos);
  EXPECT_NE(a.Body.find(">HTML&nbsp;5<"), std::string::npos);
  EXPECT_NE(a.Body.find("<select name=\"" + Child(kPrefScSize).GetPath() + "\""), std::string::npos);
  // This control belongs to a child of the process root, so the page edits more than the
  // preferences node's own children.
  EXPECT_NE(a.Body.find("name=\"" + process_->ChildById(kProcessZelNet)->GetPath() + "\""),
            std::string::npos);
  EXPECT_NE(a.Body.find("name=\"" + MakeControlName(0, 1) + "\""), std::string::npos);
  EXPECT_EQ(a.Body.find("Ip.name='BP_25'"), std::string::npos);  // only while ZelNet is set

  // The graph select and the full-screen box, posted by a reader and by an editor.
  // The GUI node of the web frameset holds a text; a text variable stands in for it here.
  ASSERT_NE(process_->ChildById(38), nullptr);
  // The existing child 38 has to go first, so that a lookup of id 38 finds the text variable made
  // next.
  process_->DeleteChild(process_->ChildById(38));
  TNod* gui = TNod::Create(ClassTNodVarString, "GUI", process_);
  gui->SetId(38);
  gui->RunStage(kNodStageStart);
  // One body carries both changes: 9 for the graph kind, which ends as 4, and 1 for the
  // full-screen box.
  const std::string body = Child(kPrefGraph).GetPath() + "=9&" + MakeControlName(0, 1) + "=1";
  Client().Post(Url(), body, 1);
  EXPECT_EQ(GraphKind(), 0);
  EXPECT_EQ(GetAsText(*gui), "");
  Client().Post(Url(), body, 3);
  EXPECT_EQ(GraphKind(), kGraphNone);
  // The ticked box is stored as the text "SYN" in child 38; posting 0 below empties it again.
  EXPECT_EQ(GetAsText(*gui), "SYN");
  Client().Post(Url(), MakeControlName(0, 1) + "=0", 3);
  EXPECT_EQ(GetAsText(*gui), "");
  SetAsLong(Child(kPrefGraph), 0);
}

TEST_F(PreferencesPageTest, TraceNumberReportIsShownInThePage) {
  Client().Post(Url(), "BP_25.x=1&BP_25.y=1", 3);
  EXPECT_EQ(AssignCalls, 0);  // ZelNet is off
  SetChildBoolean(*process_, kProcessZelNet, true);
  webtest::TAnswer page = Client().Get(Url(), 3);
  EXPECT_NE(page.Body.find("Ip.name='BP_25'"), std::string::npos);
  Client().Post(Url(), "BP_25.x=1&BP_25.y=1", 2);
  EXPECT_EQ(AssignCalls, 0);  // below level 3
  webtest::TAnswer a = Client().Post(Url(), "BP_25.x=1&BP_25.y=1", 3);
  EXPECT_EQ(AssignCalls, 1);
  // The report comes back in the answer to the post itself, with its markup characters escaped.
  EXPECT_NE(a.Body.find("R2 -&gt; 13 &lt;ok&gt;"), std::string::npos) << a.Body.substr(a.Body.find("<FORM"));
}

}  // namespace
