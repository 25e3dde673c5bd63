// Named web styles: the style's properties and their ranges, the merge over an actor's defaults, the
// folder's list with its actions, the editor and the selectors of actor pages.
#include <gtest/gtest.h>

#include <string>

#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/text_style.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/values.h"
#include "testing/web_fixture.h"
#include "web/styles/web_styles.h"

namespace {

class WebStyles : public WebPageTest {
 protected:
  void SetUp() override {
    WebPageTest::SetUp();
    folder_ = static_cast<TNodFolderWebStyle*>(TNod::Create(ClassTNodFolderWebStyle, "Styles", top_));
    top_->RunStage(kNodStageStart);
  }
  TNodWebStyle* AddStyle(const std::string& name) {
    auto* s = static_cast<TNodWebStyle*>(TNod::Create(ClassTNodWebStyle, name, folder_));
    s->RunStage(kNodStageStart);
    return s;
  }
  std::string FolderUrl(int32_t code) const {
    return GetUrlPath(folder_) + (code != 0 ? "-" + std::to_string(code) : std::string());
  }
  std::string Child(TNod* style, int32_t id) { return GetAsText(*style->ChildById(id)); }

  TNodFolderWebStyle* folder_ = nullptr;
};

TEST_F(WebStyles, PropertiesReadAsTextAndClampToTheirRanges) {
  TNodWebStyle* s = AddStyle("Red");
  EXPECT_EQ(WebStyleFolder(), folder_);
  // A new style sets nothing: colours read "---", numbers 0.
  EXPECT_EQ(Child(s, kStyleTextColor), "---");
  EXPECT_EQ(Child(s, kStyleFontSize), "0");
  EXPECT_EQ(s->GetLabel(), "Red");  // no legend: the name
  SetAsText(*s, "Alarm red");
  EXPECT_EQ(s->GetLabel(), "Alarm red");
  EXPECT_EQ(s->GetLinkedNode(), s);
  const struct {
    int32_t Id;
    std::string Written;  // owned: a long name is built in the table
    std::string Read;
  } cases[] = {
      {kStyleTextColor, "#ff0000", "#FF0000"},
      {kStyleTextColor, ".", "#FF0000"},  // keeps the colour
      {kStyleTextColor, "", "#FF0000"},
      {kStyleBackColor, "00ff80", "#00FF80"},
      {kStyleBackColor, "---", "---"},  // unsets it
      {kStyleFontStyle, "7", "3"},
      {kStyleAlignV, "9", "8"},
      {kStyleAlignH, "-2", "0"},
      {kStyleOpacity, "120", "100"},
      {kStyleFKindAlarm, "4", "4"},
      {kStyleFontSize, "14", "14"},
      {kStyleFontName, "Verdana", "Verdana"},
      // A font name never ends the CSS declaration or the attribute it is written into.
      {kStyleFontName, "A;background:url(x)\"", "Abackground:url(x)"},
      {kStyleFontName, std::string(40, 'f'), std::string(31, 'f')},
  };
  for (const auto& c : cases) {
    SetAsText(*s->ChildById(c.Id), c.Written);
    EXPECT_EQ(Child(s, c.Id), c.Read) << c.Id << " " << c.Written;
  }
  // Each property is named as stored in application files.
  EXPECT_EQ(s->ChildById(kStyleFKindSyncro)->GetName(), "FKindSyncro");
  EXPECT_EQ(s->ChildById(kStyleShadowColor)->GetName(), "ShadowColor");
  // A colour given as a number is taken as it is, clamped to the colour range.
  TNod* colour = TNod::Create(ClassTNodPropWSColor, "Frame", top_);
  SetAsLong(*colour, 0x123456);
  EXPECT_EQ(GetAsText(*colour), "#123456");
  SetAsLong(*colour, 0x7FFFFFFF);
  EXPECT_EQ(GetAsText(*colour), "#FFFFFF");
  SetAsText(*colour, "---");
  EXPECT_EQ(GetAsText(*colour), "---");
}

TEST_F(WebStyles, MergeReplacesOnlyWhatTheStyleSets) {
  TTextStyle base;
  InitTextStyle(base);
  base.TextColor = 0x000000;
  base.FontName = "Arial";
  base.FontSize = 10;
  base.Opacity = 30;
  TNodWebStyle* s = AddStyle("S");
  // A new style merges as nothing.
  TTextStyle merged = MergeWebStyle(s, base);
  EXPECT_EQ(BuildTextStyle(merged, false), BuildTextStyle(base, false));
  // Opacity 0 keeps the base's; 50 overrides it; a set colour and size replace the base's.
  SetAsText(*s->ChildById(kStyleTextColor), "#FF0000");
  SetAsText(*s->ChildById(kStyleFontSize), "12");
  merged = MergeWebStyle(s, base);
  EXPECT_EQ(merged.TextColor, 0xFF0000);
  EXPECT_EQ(merged.FontSize, 12);
  EXPECT_EQ(merged.FontName, "Arial");
  EXPECT_EQ(merged.Opacity, 30);
  SetAsText(*s->ChildById(kStyleOpacity), "50");
  EXPECT_EQ(MergeWebStyle(s, base).Opacity, 50);
  // Not a style: the base unchanged.
  EXPECT_EQ(MergeWebStyle(folder_, base).TextColor, 0);
  EXPECT_EQ(MergeWebStyle(nullptr, base).FontSize, 10);
}

TEST_F(WebStyles, TheListAddsDuplicatesMovesAndDeletesStyles) {
  const std::string add = "BP_13=1";
  Client().Post(FolderUrl(kStylePageList), add, 2);  // a reader adds nothing
  EXPECT_EQ(folder_->FirstChild(), nullptr);
  Client().Post(FolderUrl(kStylePageList), add, 3);
  Client().Post(FolderUrl(kStylePageList), add, 3);
  TNod* first = folder_->FindChildByName("Style_1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(folder_->FindChildByName("Style_2"), nullptr);
  SetAsText(*first->ChildById(kStyleTextColor), "#C0392B");
  SetAsText(*first->ChildById(kStyleFontStyle), "1");

  std::string html = Client().Get(FolderUrl(kStylePageList), 3).Body;
  // Each row shows the label, the name and "Example" written in the style itself.
  EXPECT_NE(html.find("<td style=\"color:#C0392B;font-weight:bold;\">" +
                      Escape(GetText(963003), kEscapeHtmlText) + "</td>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(">Style_2<"), std::string::npos);

  // Duplicating "Style_1" gives another unique "Style_" name with the same look.
  // Copying and deleting are posted (the confirmed cells of the list); a GET changes nothing.
  Client().Get(FolderUrl(kStylePageDuplicate) + "?ITEM=Style_1", 3);
  EXPECT_EQ(folder_->FindChildByName("Style_3"), nullptr);
  Client().Post(FolderUrl(kStylePageDuplicate) + "?ITEM=Style_1", "", 3);
  TNod* copy = folder_->FindChildByName("Style_3");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(GetAsText(*copy->ChildById(kStyleTextColor)), "#C0392B");
  // Moving down, then deleting; an ITEM naming no style does nothing.
  Client().Get(FolderUrl(kStylePageMoveDown) + "?ITEM=Style_1", 3);
  EXPECT_EQ(first->PrevSibling()->GetName(), "Style_2");
  Client().Post(FolderUrl(kStylePageDelete) + "?ITEM=Nothing", "", 3);
  Client().Post(FolderUrl(kStylePageDelete) + "?ITEM=Style_1", "", 2);
  EXPECT_FALSE(first->PendingFree);
  Client().Get(FolderUrl(kStylePageDelete) + "?ITEM=Style_1", 3);
  EXPECT_FALSE(first->PendingFree);
  Client().Post(FolderUrl(kStylePageDelete) + "?ITEM=Style_1", "", 3);
  EXPECT_TRUE(first->PendingFree);
}

TEST_F(WebStyles, TheFolderIsAFramesetOfTheListAndTheSelectedStyle) {
  AddStyle("Style_1");
  TNodWebStyle* second = AddStyle("Style_2");
  std::string html = Client().Get(FolderUrl(0) + "?STYLE=Style_2", 3).Body;
  EXPECT_NE(html.find("<frameset frameSpacing=\"1\" cols=\"*,380px\"><frame name=\"WStyleList\""),
            std::string::npos)
      << html;
  size_t editor = html.find("<frame name=\"WStyleEdite\" src=\"");
  ASSERT_NE(editor, std::string::npos) << html;
  EXPECT_EQ(html.find(GetUrlPath(second) + "\" scrolling", editor),
            html.find("\" scrolling", editor) - GetUrlPath(second).size())
      << html;
  // Without a selection the first style is edited.
  html = Client().Get(FolderUrl(0), 3).Body;
  EXPECT_NE(html.find(GetUrlPath(folder_->FirstChild()) + "\" scrolling"), std::string::npos) << html;
}

TEST_F(WebStyles, TheEditorAppliesPostedFieldsAndOffersTheLists) {
  TNodWebStyle* s = AddStyle("Style_1");
  const std::string url = GetUrlPath(s);
  std::string body = Escape(s->ChildById(kStyleFontStyle)->GetPath(), kEscapeUrlQuery) + "=7&" +
                     Escape(s->ChildById(kStyleBackColor)->GetPath(), kEscapeUrlQuery) + "=%23102030";
  std::string html = Client().Post(url, body, 3).Body;
  EXPECT_EQ(Child(s, kStyleFontStyle), "3");
  EXPECT_EQ(Child(s, kStyleBackColor), "#102030");
  for (int32_t text : {963012, 963015, 963020, 963032, 963047, 963067})  // sections and list entries
    EXPECT_NE(html.find(Escape(GetText(text), kEscapeHtmlText)), std::string::npos) << text;
  EXPECT_NE(html.find(">" + Escape("Comic Sans MS", kEscapeHtmlText) + "<"), std::string::npos);
  // The selected font style is the stored one.
  EXPECT_NE(html.find("value=\"3\" selected>" + Escape(GetText(963032), kEscapeHtmlText)), std::string::npos);
}

TEST_F(WebStyles, SelectorsOfActorPages) {
  TNodWebStyle* red = AddStyle("Red");
  SetAsText(*red->ChildById(kStyleTextColor), "#FF0000");
  AddStyle("Plain");
  TNod* owner = TNod::Create(ClassTNodFolder, "Actor", top_);
  TNod* style_ref = TNod::Create(ClassTNodVarStr63, "StyleRef", owner);
  TNod* target = TNod::Create(ClassTNodVarStr31, "Target", owner);
  target->SetId(3);
  SetAsText(*style_ref, red->GetPath());
  TScopedHook frames(FrameNamesHook, [](std::string& names) { names = "Right|_top|Left"; });

  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  b.CurrentNode = top_;
  b.WritePermission = true;
  WriteStyleSelectRow(963001, style_ref);
  std::string html = Content(b);
  // The select is drawn in the chosen style; the chosen style is selected; the "no style" entry is not.
  EXPECT_NE(html.find("color:#FF0000;width: 150px;"), std::string::npos) << html;
  EXPECT_NE(html.find("value=\"" + red->GetPath() + "\" selected>Red<"), std::string::npos) << html;
  EXPECT_NE(html.find("value=\"\">-" + Escape(GetText(963024), kEscapeHtmlText) + "-<"), std::string::npos);
  EXPECT_NE(html.find("WFrameStyle"), std::string::npos);

  b.Reset();
  WriteTargetSelectRow(963001, owner, 3);
  html = Content(b);
  // The link targets, then the named frames; "_top" is listed once.
  EXPECT_NE(html.find("value=\"_parent\""), std::string::npos);
  EXPECT_NE(html.find("value=\"Right\""), std::string::npos);
  EXPECT_NE(html.find("value=\"Left\""), std::string::npos);
  EXPECT_EQ(html.find("value=\"_top\""), html.rfind("value=\"_top\"")) << html;
  EXPECT_EQ(StoreChildFrameName(std::string(40, 'x')), std::string(31, 'x'));

  b.Reset();
  SetAsText(*target, "9");
  WriteLabelPositionRow(963001, target, false);
  html = Content(b);
  EXPECT_EQ(html.find(Escape(GetText(963074), kEscapeHtmlText)), std::string::npos);  // no "In the Center"
  EXPECT_NE(html.find("value=\"4\" selected"), std::string::npos) << html;            // 9 clamps to the list
  b.Reset();
  WriteLabelPositionRow(963001, target, true);
  EXPECT_NE(Content(b).find("value=\"5\" selected"), std::string::npos);
}

}  // namespace
