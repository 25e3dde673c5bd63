// The object explorer, the explore page and the picking fields, served from a stand-alone tree: who sees
// which page, the trees' items, the explore page's child tools and the picking fields' mark-up.
#include <gtest/gtest.h>

#include <string>

#include "functions/formula/formula_property.h"
#include "kernel/fields.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/aliases.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/values.h"
#include "testing/web_fixture.h"
#include "web/explorer/explore_page.h"
#include "web/explorer/explorer.h"

namespace {

// Each test starts from a fresh tree: /Explore is the explorer, /Plant holds Speed (1450) and
// Note. The addresses and field names in the tests are built from these node names, so a node
// renamed here has to be renamed there too.
class Explorer : public WebPageTest {
 protected:
  void SetUp() override {
    WebPageTest::SetUp();
    top_->SetWriteLevel(4);
    explorer_ = TNod::Create(ClassTNodFolderExplore, "Explore", top_);
    plant_ = TNod::Create(ClassTNodFolder, "Plant", top_);
    speed_ = TNod::Create(ClassTNodVarLong, "Speed", plant_);
    speed_->SetValue(Long(1450));
    note_ = TNod::Create(ClassTNodVarString, "Note", plant_);
    note_->SetValue(Str("north <wing>"));
    top_->RunStage(kNodStageStart);
  }

  TNod* explorer_ = nullptr;
  TNod* plant_ = nullptr;
  TNod* speed_ = nullptr;
  TNod* note_ = nullptr;
};

TEST_F(Explorer, LevelsOfTheExplorerAndOfTheExplorePage) {
  struct TCase {
    const char* Path;
    int Level;
    const char* Shows;  // nullptr: nothing of the page
  } cases[] = {
      {"/Explore-1?SET=65536", 2, nullptr},
      {"/Explore-1?SET=65536", 3, "WTreeExecute("},
      {"/Explore-3", 2, nullptr},
      {"/Explore-3", 3, "WTreeExecute("},
      {"/Explore-7", 2, nullptr},
      {"/Plant?Explore", 3, nullptr},
      {"/Plant?Explore", 4, "name=\"C_00010001\" value=\"Plant\""},
  };
  for (const TCase& c : cases) {
    const std::string body = Client().Get(c.Path, c.Level).Body;
    if (c.Shows == nullptr) {
      // The status of the answer is not looked at: a refused page must lack the tree script, the
      // field names and the form alike. The explorer opens from level 3, the explore page of a
      // node from level 4.
      EXPECT_EQ(body.find("WTreeExecute("), std::string::npos) << c.Path << " " << c.Level;
      EXPECT_EQ(body.find("C_0001"), std::string::npos) << c.Path << " " << c.Level;
      EXPECT_EQ(body.find("<form"), std::string::npos) << c.Path << " " << c.Level << body;
    } else {
      EXPECT_NE(body.find(c.Shows), std::string::npos) << c.Path << " " << c.Level << "\n" << body;
    }
  }
}

TEST_F(Explorer, ObjectTypesCarryTheirClassIdsAndLeaveOutIds67And68) {
  // SET=65536 asks for the object types; the class row of the picking fields puts the same value
  // in its link. The blanks of the prompt become non-breaking ones in the title.
  const std::string body = Client().Get("/Explore-1?SET=65536&PROMPT=Pick%20a%20type", 3).Body;
  EXPECT_NE(body.find("<title>Pick&nbsp;a&nbsp;type</title>"), std::string::npos) << body.substr(0, 600);
  // The root "Nod", the folder class with its 4-digit id as value, never the ids 67 and 68.
  EXPECT_NE(body.find("\\tNod\\t"), std::string::npos);
  EXPECT_NE(body.find("[0002]&nbsp;"), std::string::npos);
  // Searches for a backslash followed by a "t", as written in the page's script, not for a tab
  // character.
  EXPECT_NE(body.find("\\t0002"), std::string::npos);
  EXPECT_EQ(body.find("[0067]"), std::string::npos);
  EXPECT_EQ(body.find("[0068]"), std::string::npos);
  // Items carry no link: picking does not navigate the explorer window.
  EXPECT_EQ(body.find("\\t/"), std::string::npos);
}

TEST_F(Explorer, PublicNodesArePickableAndTheWayToThemIsGrey) {
  // The mark is added to the flags Speed already has. Note gets none, so the tree must leave it
  // out.
  speed_->SetFlags(speed_->Flags() | kNodMarked);
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  b.CurrentNode = explorer_;
  THTMLPublicVarTree tree(explorer_, 0, 0, nullptr);
  TTreeItem* root = tree.AddNodeTree(nullptr, plant_, ClassTNod, 0, true);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->FirstChild, nullptr);
  EXPECT_EQ(root->FirstChild->Value, speed_->GetPath());
  EXPECT_EQ(root->FirstChild->NextItem, nullptr);  // the note is not public
}

// The number after the node's name picks the tool: 3 duplicates, 5 links. ITEM takes a full path
// or just the name of the child.
TEST_F(Explorer, ChildToolsDuplicateLinkAndRename) {
  // Duplicate (a POST; the same address as a GET copies nothing): the first free "Nod_<n>" under the same
  // parent, with the same value.
  Client().Get("/Plant-3?Explore&ITEM=/Plant/Speed", 4);
  EXPECT_EQ(plant_->FindChildByName("Nod_1"), nullptr);
  Client().Post("/Plant-3?Explore&ITEM=/Plant/Speed", "", 4);
  TNod* copy = plant_->FindChildByName("Nod_1");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(GetAsText(*copy), "1450");
  // A level-3 user changes nothing.
  Client().Post("/Plant-3?Explore&ITEM=Speed", "", 3);
  EXPECT_EQ(plant_->FindChildByName("Nod_2"), nullptr);
  // The link tool adds the "LinkAdd" link, then takes it away.
  Client().Get("/Plant-5?Explore&ITEM=Speed", 4);
  TNod* link = FirstChildOfClass(speed_, ClassTNodLinkR);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetName(), "LinkAdd");
  const std::string page = Client().Get("/Plant?Explore", 4).Body;
  EXPECT_NE(page.find("name=\":Plant.Speed.LinkAdd\""), std::string::npos) << page;
  Client().Get("/Plant-5?Explore&ITEM=Speed", 4);  // taking it away is posted
  EXPECT_NE(FirstChildOfClass(speed_, ClassTNodLinkR), nullptr);
  Client().Post("/Plant-5?Explore&ITEM=Speed", "", 4);
  EXPECT_EQ(FirstChildOfClass(speed_, ClassTNodLinkR), nullptr);
  // The name field renames; a name a sibling bears is refused.
  Client().Post("/Plant?Explore", "C_00010001=Works&BP_12=1", 4);
  EXPECT_EQ(plant_->GetName(), "Works");
  TNod::Create(ClassTNodFolder, "Taken", top_);
  Client().Post("/Works?Explore", "C_00010001=Taken&BP_12=1", 4);
  EXPECT_EQ(plant_->GetName(), "Works");
}

TEST_F(Explorer, RowsAreNumberedWithTheDigitsOfTheCount) {
  // Ten more children beside Speed and Note make 12 rows, hence two digits and "01" for the first.
  for (int i = 0; i < 10; ++i) TNod::Create(ClassTNodVarLong, "N" + std::to_string(i), plant_);
  const std::string page = Client().Get("/Plant?Explore", 4).Body;
  EXPECT_NE(page.find("<td>01</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>12</td>"), std::string::npos);
  EXPECT_NE(page.find("(12)"), std::string::npos);
}

TEST_F(Explorer, ValueExportIsADownloadOfTheValue) {
  // BP_2 posted to a variable sends its bare value, with the angle brackets unescaped; BP_1 posted
  // to the folder sends a .ZQ7 file that bears the folder's name.
  webtest::TAnswer a = Client().Post("/Plant/Note?Explore", "BP_2=1", 4);
  EXPECT_NE(a.Field("Content-Disposition").find("Nod_Note.Txt"), std::string::npos) << a.Head;
  EXPECT_EQ(a.Body, "north <wing>");
  // A password's value is never exported.
  TNod::Create(ClassTNodVarString, "MailPSWD", plant_)->SetValue(Str("s3cret"));
  EXPECT_EQ(Client().Post("/Plant/MailPSWD?Explore", "BP_2=1", 4).Body, "");
  webtest::TAnswer file = Client().Post("/Plant?Explore", "BP_1=1", 4);
  EXPECT_NE(file.Field("Content-Disposition").find("-Plant.ZQ7"), std::string::npos) << file.Head;
  EXPECT_GT(file.Body.size(), 36u);
}

class PickingFields : public Explorer {
 protected:
  // Writes one picking row for the child of plant_ with this id and returns its mark-up, which is
  // empty for an unknown id. The arguments can be traced in the output: 12 is the size of the
  // input, and the flags become the SET value of the explorer link, so 0x4000 appears as 16384.
  std::string Row(int32_t child_id, bool write, uint32_t flags) {
    THTMLBuffer b;
    // EmitExplorerPickRow is given no buffer and finds this one through the scope, which therefore
    // has to live until the row is written.
    TCurrentPageScope scope(&b);
    b.CurrentNode = plant_;
    b.SiteRoot = top_;
    b.WritePermission = write;
    b.UserLevel = 4;
    EmitExplorerPickRow(3668, child_id, 0, "Long", 12, flags);
    return Content(b);
  }
};

TEST_F(PickingFields, EditableFieldOpensTheExplorerAndAcceptsADrop) {
  speed_->SetId(5);
  note_->SetId(6);
  const std::string html = Row(5, true, 0x4000);
  const std::string id = "ZID_" + PickId(*speed_);
  // The input's id ends in an underscore, and the id without it must occur too. The closing quote
  // in both searches keeps them apart.
  EXPECT_NE(html.find("id=\"" + id + "_\" name=\":Plant.Speed\" value=\"1450\" size=\"12\""),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("id=\"" + id + "\""), std::string::npos);
  EXPECT_NE(
      html.find("class=\"WDDIconDrop\" ondragover=\"return WDD2(event);\" ondrop=\"return WDD3(event);\""),
      std::string::npos);
  EXPECT_NE(html.find("/Explore-1?PROMPT="), std::string::npos) << html;
  EXPECT_NE(html.find("SET=16384&amp;"), std::string::npos) << html;
  EXPECT_NE(html.find("WFExplorateur"), std::string::npos);
  EXPECT_NE(html.find(":&nbsp;Long)"), std::string::npos);
  // A second field has other ids.
  const std::string other = Row(6, true, 0x4000);
  EXPECT_EQ(other.find(id), std::string::npos);
  // Read only: the value as text, no input, no picture.
  const std::string read_only = Row(5, false, 0x4000);
  EXPECT_EQ(read_only.find("<input"), std::string::npos);
  EXPECT_EQ(read_only.find("WDDIconDrop"), std::string::npos);
  EXPECT_NE(read_only.find("1450"), std::string::npos);
  // No such child; no explorer.
  EXPECT_EQ(Row(99, true, 1), "");
  // explorer_ must not be used from here on. Without an explorer even a row with write permission
  // has no input.
  explorer_->Destroy();
  EXPECT_EQ(ExplorerFolder(), nullptr);
  EXPECT_EQ(Row(5, true, 1).find("<input"), std::string::npos);
}

TEST_F(PickingFields, ClassRowShowsTheKindAndResetsAnUnknownId) {
  speed_->SetId(5);
  speed_->SetValue(Long(2));
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  b.CurrentNode = plant_;
  b.WritePermission = true;
  b.UserLevel = 4;
  EmitClassPickRow(0, 5);
  const std::string html = Content(b);
  EXPECT_NE(html.find("SET=65536&amp;"), std::string::npos) << html;
  EXPECT_NE(html.find("size=\"5\""), std::string::npos);
  // 1023 names no class, so writing the row puts 0 into the variable itself, not just into the
  // mark-up.
  speed_->SetValue(Long(1023));
  b.Reset();
  EmitClassPickRow(0, 5);
  EXPECT_EQ(GetAsText(*speed_), "0");
}

TEST_F(PickingFields, ChildExplorerRowAndFormulaVariablePanelUseTheExplorer) {
  speed_->SetId(5);
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  b.CurrentNode = plant_;
  b.WritePermission = true;
  b.UserLevel = 4;
  // 5 selects Speed by its id and 30 becomes the size of the input. This function takes the buffer
  // as an argument, unlike the other rows.
  WriteChildExplorerRow(b, 6951, 5, 30);
  const std::string row = Content(b);
  EXPECT_NE(row.find("/Explore-7?PROMPT="), std::string::npos) << row;
  EXPECT_NE(row.find("size=\"30\""), std::string::npos);
  // The formula editor's "Variable" panel holds the tree of public variables.
  ASSERT_TRUE(static_cast<bool>(WritePublicVariableTreeHook));
  // Emptied so that the search below sees the panel alone and not the row written before.
  b.Reset();
  WritePublicVariableTreeHook(b, *plant_);
  EXPECT_NE(Content(b).find("<Table id=\"Menu"), std::string::npos) << Content(b);
}

// Kept outside the test because TestSession is a plain function that cannot capture a local, and
// the pointer it returns must stay valid while the hook is installed.
TSessionVariables Session;
TSessionVariables* TestSession(const THTMLBuffer&) {
  return &Session;
}

TEST_F(PickingFields, PictureLibraryFiltersGivenAsZeroKeepEarlierValues) {
  // The variables outlive a single test run, so earlier values have to go first.
  Session.clear();
  SessionPageHooks.Variables.Install(&TestSession);
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  b.CurrentNode = plant_;
  b.SessionId = 7;
  // The fourth argument ends up in ZIFSize and the seventh in ZIFKind, here 3 and 2. The zeros of
  // the second call leave both alone, and the third call replaces 3 by 5. ZIFMovie is never
  // stored, so reading it gives the default -1.
  EmitPictureLibraryPicker(47119, 99, 20, 3, 0, 0, 2, 0);
  EmitPictureLibraryPicker(47119, 99, 20, 0, 0, 0, 0, 0);
  EXPECT_EQ(b.GetSessionVarInt("ZIFSize", -1), 3);
  EXPECT_EQ(b.GetSessionVarInt("ZIFKind", -1), 2);
  EXPECT_EQ(b.GetSessionVarInt("ZIFMovie", -1), -1);
  EmitPictureLibraryPicker(47119, 99, 20, 5, 0, 0, 0, 0);
  EXPECT_EQ(b.GetSessionVarInt("ZIFSize", -1), 5);
  // Without this, tests that run later would still be handed this session's variables.
  SessionPageHooks.Variables.Remove();
}

}  // namespace
