// The web frameset, its top menu and the skins, served by the HTTP server from a stand-alone tree: what a
// user of each level sees in the menu, the frames of the frameset, the entry pages and the skin pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kit/menu_entries.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/text.h"
#include "testing/web_fixture.h"
#include "web/files/web_files.h"
#include "web/frameset/frameset.h"
#include "web/menus/menus.h"
#include "web/skins/skins.h"

namespace {

class Frameset : public WebPageTest {
 protected:
  void SetUp() override {
    WebPageTest::SetUp();
    gui_ = static_cast<TNodGUI*>(TNod::Create(ClassTNodGUI, "GUI", top_));
    plant_ = TNod::Create(ClassTNodFolder, "Plant", top_);
    pumps_ = TNod::Create(ClassTNodFolder, "Pumps", top_);
    expert_ = TNod::Create(ClassTNodFolder, "Expert", top_);
    gate_ = TNod::Create(ClassTNodVarBoolean, "Gate", top_);
    top_->RunStage(kNodStageStart);
  }
  static int32_t Add(TNod* target, int32_t group, uint8_t level, int32_t key = 0, bool expert = false,
                     TNod* enable = nullptr) {
    TMenuEntryRequest r = MenuEntryOf(target, group, level, 0, key, 0);
    r.ExpertOnly = expert;
    r.EnableNode = enable;
    return AddNodeToGUIMenu(r);
  }
  std::string Menu(int group, int level) {
    return Client().Get("/GUI/Menu-" + std::to_string(group * 256), level).Body;
  }
  // The test client's session for a level carries the level as its id.
  static std::string Sid(int level) { return "/WSID000000000" + std::to_string(level); }

  TNodGUI* gui_ = nullptr;
  TNod* plant_ = nullptr;
  TNod* pumps_ = nullptr;
  TNod* expert_ = nullptr;
  TNod* gate_ = nullptr;
};

TEST_F(Frameset, TheMenuShowsOnlyWhatTheUsersLevelExpertFlagAndEnableNodeAllow) {
  const int32_t plant = Add(plant_, kMenuGroupConfiguration, 3);
  const int32_t pumps = Add(pumps_, kMenuGroupConfiguration, 1);  // lowers the group's level to 1
  Add(expert_, kMenuGroupParametering, 2, 0, true);
  Add(plant_, kMenuGroupSystem, 1, 0, false, gate_);
  // The first entry of the group is the tree's explorer, which the GUI node registers for the root.
  EXPECT_EQ(plant, 3 * 256 + 2);
  EXPECT_EQ(pumps, 3 * 256 + 3);
  struct TCase {
    int Level;
    int Group;
    std::vector<std::string> Shown, Hidden;
  } cases[] = {
      {1, 3, {"id=\"771\"", "Configuration"}, {"id=\"770\"", "id=\"769\"", "Param"}},
      {3, 3, {"id=\"770\"", "id=\"771\""}, {"id=\"769\""}},
      {2, 2, {"Param"}, {"id=\"513\""}},  // expert-only entry, the user is no expert
      {4, 5, {}, {"id=\"1281\""}},        // its enable node is off
  };
  for (const TCase& c : cases) {
    std::string page = Menu(c.Group, c.Level);
    for (const std::string& s : c.Shown) EXPECT_NE(page.find(s), std::string::npos) << c.Level << ": " << s;
    for (const std::string& s : c.Hidden) EXPECT_EQ(page.find(s), std::string::npos) << c.Level << ": " << s;
  }
  SetAsBoolean(*gate_, true);
  EXPECT_NE(Menu(5, 4).find("id=\"1281\""), std::string::npos);
  // The entry's URL opens its page; the entry's page needs the entry's level.
  EXPECT_NE(Menu(3, 4).find("URL=\"" + Sid(4) + "/GUI/Menu/MM3/MS2\""), std::string::npos);
  EXPECT_EQ(Client().Get("/GUI/Menu/MM3/MS2", 1).Body.find("destUrl"), std::string::npos);
}

TEST_F(Frameset, AGroupTakesTwentyEntriesAndEntriesGoWithTheirTargets) {
  std::vector<TNod*> targets;
  for (int i = 0; i < 21; ++i)
    targets.push_back(TNod::Create(ClassTNodFolder, "T" + std::to_string(i), top_));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Add(targets[i], kMenuGroupView, 1), 256 + i + 1);
  EXPECT_EQ(Add(targets[20], kMenuGroupView, 1), 0);
  EXPECT_EQ(Add(plant_, 6, 1), 0);  // no such group
  // A target that goes leaves its entry without target; a node that removes its entries frees them.
  targets[3]->Destroy();
  EXPECT_EQ(SystemMenuFolder->FindEntry(256 + 4)->Target(), nullptr);
  RemoveMenuEntriesOf(targets[0]);
  EXPECT_EQ(SystemMenuFolder->FindEntry(256 + 1), nullptr);
  EXPECT_EQ(Add(targets[20], kMenuGroupView, 1), 256 + 1);  // the freed slot is taken again
}

TEST_F(Frameset, TheEntryPageSendsTheMainFrameToItsTargetWithTheFrameSize) {
  Add(plant_, kMenuGroupParametering, 1, 4);
  Add(pumps_, kMenuGroupParametering, 1, -1);
  std::string page = Client().Get("/GUI/Menu/MM2/MS1", 4).Body;
  EXPECT_NE(page.find("var destUrl = \"\\/WSID0000000004\\/Plant-4?SCD=\"+_GetFrameWidth(\"WMain\")"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("?DoLogOff"), std::string::npos);
  EXPECT_NE(page.find("WChoiceShowHide(2);"), std::string::npos);  // no menu written
  // A negative key opens the target's explorer.
  EXPECT_NE(Client().Get("/GUI/Menu/MM2/MS2", 4).Body.find("\\/Pumps?Explore&SCD="), std::string::npos);
}

TEST_F(Frameset, TheFramesetWritesFiveFramesOrTheMenuLessFormAndClosesWhatItOpens) {
  std::string page = Client().Get("/GUI", 4).Body;
  for (std::string frame : {"WTitle\" ", "GUI-512\"", "WLogo\" ", "GUI-256\"", "WTopMenu\" ", "GUI-768\"",
                            "WMain\" ", "GUI-1280\"", "WChoice\" ", "GUI-1024\""})
    EXPECT_NE(page.find(frame), std::string::npos) << frame;
  EXPECT_NE(page.find("src=\"" + Sid(4) + "/GUI-512\">"), std::string::npos);
  EXPECT_NE(page.find("cols=\"*,250\""), std::string::npos);
  EXPECT_NE(page.find("rows=\"45,*\""), std::string::npos);
  EXPECT_EQ(Occurrences(page, "<frameset"), Occurrences(page, "</frameset>"));
  std::string bare = Client().Get("/GUI?NoMenu=1", 4).Body;
  EXPECT_EQ(bare.find("WTitle"), std::string::npos);
  EXPECT_NE(bare.find("rows=\"0,*\""), std::string::npos);
  EXPECT_NE(bare.find("/GUI-1536?NoMenu=1&amp;\""), std::string::npos) << bare;
  EXPECT_EQ(Occurrences(bare, "<frameset"), Occurrences(bare, "</frameset>"));
  // The page code's low byte is free: 0x0305 is the top menu.
  EXPECT_NE(Client().Get("/GUI-773", 4).Body.find("OnInitSubMenu"), std::string::npos);
  // The keep-alive frame of the menu reloads itself every 50 s and tells the menu the server answered.
  EXPECT_EQ(Client().Get("/GUI/Menu-1", 4).Body,
            "<HTML><HEAD><META HTTP-EQUIV=\"Refresh\" CONTENT=\"50; URL=" + Sid(4) +
                "/GUI/Menu-1\"><BODY OnLoad=\"parent.gPong=true;\"></BODY></HTML>");
}

TEST_F(Frameset, TheHomePathFollowsTheGuiValue) {
  struct TCase {
    const char* Value;
    const char* Home;
  } cases[] = {{"", "/GUI"}, {"SYN", "/GUI"}, {"Plant", "/GUI"}, {"/Plant/Pumps", "/Plant/Pumps"}};
  for (const TCase& c : cases) {
    SetAsText(*gui_, c.Value);
    EXPECT_EQ(GuiHomePath(), c.Home) << c.Value;
  }
}

TEST_F(Frameset, ScriptBuildersAndFrameDataReferences) {
  struct TCase {
    std::string Got, Want;
  } cases[] = {
      {FrameDataRef(1, 0), "WAbsMainFrame().gWChoiceData.Form"},
      {FrameDataRef(2, 1), "WAbsMainFrame().gWMainData.Args"},
      {FrameDataRef(3, 0), "WAbsMainFrame().gWTopMenuData.SubFrameId"},
      {FrameDataRef(4, 0), "WAbsMainFrame()."},
      {BuildCloseSubWindowScript(), "WGUICloseSubWindow();"},
      {BuildSlideAddGroupScript("WMain", "G1", "It's", "/p.gif", true),
       "WAbsMainFrame().WMain.WMSlideAddGroup('G1','It\\'s','/p.gif',true);"},
      {BuildSlideOpenScript("", "G1", "I2"), "WGUISlideOpen('G1','I2');"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Got, c.Want);
}

// A GIF picture of the given size (a header and filler bytes).
void FillGif(TBuffer& b, uint32_t size) {
  b.AppendStr("GIF89a");
  while (b.Size() < size) b.AppendByte(0);
}

TEST_F(Frameset, ASkinPictureTakesOnlyPicturesAndItsUrlSaysItsSize) {
  ASSERT_NE(ActiveSkin, nullptr);
  TNod* back = ActiveSkin->ChildById(kSkinMenuBack);
  const std::string plain = GetUrlPath(back);
  EXPECT_EQ(SkinPropertyText(kSkinMenuBack), plain);
  EXPECT_EQ(SkinPropertyText(kSkinSubMenuBackColor), "#346EC2");
  EXPECT_EQ(SkinHeaderHeight(), 250);
  TBuffer gif(0, 0);
  FillGif(gif, 900);
  EXPECT_TRUE(SetAsBuffer(*back, &gif));
  EXPECT_EQ(SkinPropertyText(kSkinMenuBack), plain + "-900");
  webtest::TAnswer served = Client().Get(plain + "-900", 0);
  EXPECT_EQ(served.Field("Content-Type"), "image/gif");
  EXPECT_EQ(served.Body.size(), 900u);
  EXPECT_FALSE(served.Field("Expires").empty());
  // Something that is no picture is refused; an empty value brings the default back.
  TBuffer text(0, 0);
  text.AppendStr("<html>not a picture at all</html>");
  EXPECT_FALSE(SetAsBuffer(*back, &text));
  EXPECT_EQ(SkinPropertyText(kSkinMenuBack), plain + "-900");
  TBuffer empty(0, 0);
  SetAsBuffer(*back, &empty);
  EXPECT_EQ(SkinPropertyText(kSkinMenuBack), plain);
  // The address follows at once a picture of another size and a rename of the skin.
  for (uint32_t size : {900u, 1200u}) {
    TBuffer picture(0, 0);
    FillGif(picture, size);
    EXPECT_TRUE(SetAsBuffer(*back, &picture));
    EXPECT_EQ(SkinPropertyText(kSkinMenuBack), plain + "-" + std::to_string(size));
  }
  const std::string name = ActiveSkin->GetName();
  ActiveSkin->SetName("Renamed");
  const std::string renamed = GetUrlPath(back);
  EXPECT_NE(renamed, plain);
  EXPECT_EQ(SkinPropertyText(kSkinMenuBack), renamed + "-1200");
  ActiveSkin->SetName(name);
  EXPECT_EQ(SkinPropertyText(kSkinMenuBack), plain + "-1200");
}

TEST_F(Frameset, TheFirstSwitchedOnSkinBecomesActiveElseTheFirstOne) {
  TNod* skins = gui_->SkinsFolder();
  TNod* blue = TNod::Create(ClassTNodGUISkin, "Blue", skins);
  SetAsBoolean(*skins->FindChildByName("Default"), false);
  SetAsBoolean(*blue, true);
  ActiveSkin = nullptr;
  SelectActiveSkin(skins);
  EXPECT_EQ(ActiveSkin, blue);
  SetAsBoolean(*blue, false);
  ActiveSkin = nullptr;
  SelectActiveSkin(skins);
  EXPECT_EQ(ActiveSkin, skins->FindChildByName("Default"));
}

TEST(WebFileNames, MapToNodeNamesAndContentKinds) {
  struct TCase {
    std::string Segment, Node, Extension;
    bool Clean;
  } cases[] = {
      {"logo.gif", "logo~gif", "gif", true},        {"1logo.gif", "logo~gif", "gif", false},
      {"README", "README", "README", true},         {"a_name_of_25_characters.x", "", "x", false},
      {"my logo.png", "my_logo~png", "png", false},
  };
  for (const TCase& c : cases) {
    std::string node, extension;
    EXPECT_EQ(WebFileNameToNodeName(c.Segment, node, extension), c.Clean) << c.Segment;
    EXPECT_EQ(node, c.Node) << c.Segment;
    EXPECT_EQ(extension, c.Extension) << c.Segment;
  }
  EXPECT_EQ(FileKindOfExt("GIF"), 5);
  EXPECT_EQ(FileKindOfExt("jpeg"), 8);
  EXPECT_EQ(FileKindOfExt("dat"), 0);
  TBuffer gif(0, 0), short_gif(0, 0);
  FillGif(gif, 13);
  FillGif(short_gif, 12);
  EXPECT_EQ(FileKindOfContent(gif), 5);
  EXPECT_EQ(FileKindOfContent(short_gif), 0);  // 12 bytes are never recognised
}

}  // namespace
