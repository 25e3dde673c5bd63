// The page kit's writers: markup that pages and browser scripts rely on, write permission honoured by every
// editor, and every outside text escaped wherever it lands.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kit/page_kit.h"
#include "nodes/named.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/values.h"
#include "tree/properties/count_properties.h"

namespace {

// A page buffer current for the test, with a small tree: a folder with children 1 (String), 2 (Long),
// 3 (Boolean) and 4 (a String whose value is not saved: a measurement).
class PageKit : public ::testing::Test {
 protected:
  // The flags 0xB7 and 0x97 differ in the single bit 0x20, which only the measurement lacks; that
  // bit decides whether an editor offers an input or just shows the value. Write permission starts
  // on, and tests that need a reader turn it off themselves.
  void SetUp() override {
    top_ = TNod::Create(ClassTNodFolder, "Top", nullptr);
    node_ = TNod::Create(ClassTNodFolder, "Dev", top_);
    text_ = Child(1, ClassTNodVarString, "Name", 0xB7);
    number_ = Child(2, ClassTNodVarLong, "Count", 0xB7);
    flag_ = Child(3, ClassTNodVarBoolean, "On", 0xB7);
    measure_ = Child(4, ClassTNodVarString, "Meas", 0x97);
    b_.CurrentNode = node_;
    b_.WritePermission = true;
  }
  // Tests add nodes of their own below node_ and destroy none of them; they hang under top_, so
  // this one call ends the whole tree.
  void TearDown() override { top_->Destroy(); }
  // The writers look children up by id, so a test refers to a child by the number given here, such
  // as 1 for the name. The name matters too: it becomes part of the path that names the input.
  TNod* Child(int32_t id, const TNodClass& cls, const char* name, uint8_t flags) {
    TNod* n = TNod::Create(cls, name, node_);
    n->SetId(id);
    n->SetFlags(flags);
    return n;
  }
  // What a writer appends.
  std::string Out(const std::function<void()>& write) {
    // Resetting first means the result holds this writer's output alone, and the output stays in
    // the buffer until the next call. WritePermission, Query and PageCode survive the reset, so a
    // test sets them beforehand and must put them back itself.
    b_.Reset();
    b_.CurrentNode = node_;
    write();
    return Content(b_);
  }

  // Declared before the scope that points to it, so the buffer is built first and outlives the
  // time it is current.
  THTMLBuffer b_;
  TCurrentPageScope scope_{&b_};
  // The other node pointers refer into the tree below top_ and own nothing.
  TNod* top_ = nullptr;
  TNod* node_ = nullptr;
  TNod* text_ = nullptr;
  TNod* number_ = nullptr;
  TNod* flag_ = nullptr;
  TNod* measure_ = nullptr;
};

// Colours are read with or without the # and in either case, and short text counts as a small
// number: #12 is 000012. Three dashes mean no colour and survive the round trip, while empty or
// unreadable text gives the default passed in. Writing a colour keeps the low 24 bits, so
// 0x1234567 becomes 234567. In the sub-window script a negative size turns into a percentage, and
// the two flags come out inverted.
TEST(PageKitHelpers, ColoursScriptsAndSizes) {
  struct Case {
    std::string Got, Want;
  } cases[] = {
      {ColorToText(ColorFromText("#FF0000", 0)), "#FF0000"},
      {ColorToText(ColorFromText("ff0000", 0)), "#FF0000"},
      {ColorToText(ColorFromText("#12", 0)), "#000012"},
      {ColorToText(ColorFromText("---", 0)), "---"},
      {ColorToText(ColorFromText("", 0x123456)), "#123456"},
      {ColorToText(ColorFromText(".", 5)), "#000005"},
      {ColorToText(255), "#0000FF"},
      {ColorToText(0x1234567), "#234567"},
      {ColorStyle(-1, true), ""},
      {ColorStyle(0, true), "background-color:#000000;"},
      {ColorStyle(0x80, false), "color:#000080;"},
      {BuildOpenSubWindowScript("/a-3?KillConf", "", -80, 300, false, true),
       "WGUIOpenSubWindow('/a-3?KillConf', null,'80%','300',true,false);"},
      {BuildOpenSubWindowScript("/x'y", "WMain", 400, 140, true, false),
       "WGUIOpenSubWindowOn('/x\\'y', WAbsMainFrame(),'WMain','400','140',false,true);"},
      {Escape("a \"b\" <c> & 'd'", kEscapeHtmlAttribute), "a &quot;b&quot; &lt;c&gt; &amp; 'd'"},
      {Escape("it's \"x\"\\\r", kEscapeScriptQuotes), "it\\'s \\\"x\\\"\\\\"},
      {Escape("a b&c=d", kEscapeUrlPart), "a%20b%26c%3Dd"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Want);
  // 10 / 20 is 0 and 9000 / 20 is 450, yet the answers are 2 and 250, so the page size is held
  // between bounds at both ends.
  EXPECT_EQ(THTMLBuffer::PageSizeFor(10, 20), 2);
  EXPECT_EQ(THTMLBuffer::PageSizeFor(9000, 20), 250);
  // Each code sets the bit of its own number. Code 60 is out of range and sets none.
  EXPECT_EQ(HeaderButtons({8, 13, 60}), (1ull << 8) | (1ull << 13));
}

// The markup is compared whole, so a changed space or attribute order shows up here. End calls
// without their begin write nothing, which lets a page close things without tracking what it
// opened. In a choice list # marks the selected entry and is not shown, and the list stops at its
// first empty entry.
TEST_F(PageKit, SmallWritersGiveTheirMarkup) {
  // What names the row in a failure. Write runs later, inside Out, on the fixture's buffer, so a
  // row that changes a setting the reset may keep, such as LabelsRight, puts it back itself.
  struct Case {
    const char* What;
    std::function<void()> Write;
    std::string Want;
  } cases[] = {
      {"empty table", [&] { b_.BeginTable(0, 0, 0, ""); },
       "<table  cellpadding=\"1\" cellspacing=\"0\" style=\"border-collapse:collapse;\">"},
      {"right column table", [&] { b_.BeginTableRightCol(200, 22); },
       "<table  width=\"100%\" bgcolor=#FFFFFF cellpadding=\"1\" cellspacing=\"0\" "
       "style=\"border-collapse:collapse;\"><col width=\"200px\" align=\"right\">"},
      {"choices", [&] { b_.WriteChoiceSelect("1=One|#2=Two|3=Three", 0, "N"); },
       "<select name=\"N\" size=\"1\" style=\"\"><option value=\"1\">One</option>\r<option value=\"2\" "
       "selected>Two</option>\r<option value=\"3\">Three</option>\r</select>"},
      {"choices ending at an empty entry", [&] { b_.WriteChoiceSelect("|1=One", 0, "N"); },
       "<select name=\"N\" size=\"1\" style=\"\"></select>"},
      {"span", [&] { b_.WriteSpanText("a b", true, true); },
       "<span style=\"font-size:12px;font-weight:Bold;font-style:italic;\"><nobr>a&nbsp;b</nobr></span>"},
      {"label row", [&] { b_.BeginLabelRow("L"); },
       "<tr><td align=left width=\"1%\"><span "
       "style=\"font-size:12px;font-weight:Bold;\"><nobr>L</nobr></span>"
       "</td><td style=\"left:0px;\">"},
      {"labels on the right",
       [&] {
         b_.LabelsRight = true;
         b_.BeginLabelRow("L");
         b_.LabelsRight = false;
       },
       "<tr><td align=Right><span style=\"font-size:12px;font-weight:Bold;\"><nobr>L</nobr></span>"
       "</td><td style=\"left:0px;\">"},
      {"missing child row", [&] { b_.WriteChildRowById(0, 99); }, ""},
      {"tab bar end without a bar", [&] { b_.EndTabBar(); }, ""},
      {"fieldset end without a fieldset", [&] { b_.EndFieldset(); }, ""},
      {"close all tables at depth 0", [&] { b_.CloseAllTables(); }, ""},
      {"close all tables at depth 3",
       [&] {
         b_.TableDepth = 3;
         b_.OpenFieldsets = 1;
         b_.CloseAllTables();
         EXPECT_EQ(b_.TableDepth, 1);
       },
       "</table></table></fieldset>"},
      {"fieldset on a grid page",
       [&] {
         b_.GridPresent = true;
         b_.BeginFieldset("T", 0);
       },
       "<fieldset style=\"border:1px solid #8D8DB1;padding=2;\"><legend><b><i>T</i></b></legend>"},
      {"empty title bar", [&] { b_.WriteTitleBar("", 0); },
       "<table border=\"0\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" "
       "style=\"font-size:12px;font-weight:Bold;\"><tr><td align=\"right\" width=\"5\">&nbsp;</td><td "
       "width=\"20\">&nbsp;</td><td height=\"18\" align=\"left\" colspan=\"2\">&nbsp;</td><td "
       "width=\"5\">&nbsp;</td></tr><tr><td></td><td></td>"},
      {"disabled check box", [&] { b_.WriteCheckBox("N", "", true, false); },
       "\r<input type=\"checkbox\" checked disabled>"},
      {"disabled picture button", [&] { b_.WriteImageButton("x();", 5, "/p.gif", "T", false, true, ""); },
       "\r<img src=\"/p.gif\" name=\"BP_5\" align=\"middle\" style=\"opacity: 0.2;\">"},
      {"value editor without a node", [&] { b_.WriteNodeValueEditor(nullptr, true, 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Out(c.Write), c.Want);
  }
  // Push buttons written while the button bar is open are wrapped in their own cells.
  std::string bar = Out([&] {
    // While the bar is open each button brings its own cell; the caller writes none.
    b_.BeginButtonBar();
    b_.WriteScriptButton("x();", "Go", 140, "");
    b_.EndButtonBar();
  });
  // Checks that the text begins with the bar's table and first cell. The width of 140 below sits
  // on the button's own table, and the closing tags end that inner table before the cell and the
  // bar.
  EXPECT_EQ(
      bar.rfind("<Table cellSpacing=\"2\" cellPadding=\"2\" border=\"0\" ><TR><TD align=\"center\">", 0), 0u);
  EXPECT_NE(bar.find("width=\"140\"><TR OnClick=\"x();\""), std::string::npos);
  EXPECT_NE(bar.find("</TD></TR></TABLE></TD></TR></Table>"), std::string::npos);
}

TEST_F(PageKit, PushButtonWidthsConfirmationsAndPopups) {
  // Width 0 means the default of 110, anything smaller than 20, negative included, is raised to
  // 20, and 140 is kept.
  for (auto [width, want] :
       {std::pair{0, "width=\"110\""}, {5, "width=\"20\""}, {-3, "width=\"20\""}, {140, "width=\"140\""}}) {
    EXPECT_NE(Out([&] { b_.WriteScriptButton("s();", "", static_cast<int16_t>(width), ""); }).find(want),
              std::string::npos);
  }
  // The question is quoted twice: first as a script string, which puts a backslash before both
  // kinds of quote, then as an HTML attribute, which turns the double quote into an entity. The
  // browser undoes them in the opposite order, so the other way round would break the script.
  std::string confirmed = Out([&] { b_.WriteScriptButton("go();", "OK", 0, "Sure? it's \"final\""); });
  EXPECT_NE(confirmed.find("OnClick=\"if (confirm('Sure? it\\'s \\&quot;final\\&quot;')==true){go();};\""),
            std::string::npos);
  // Width 600 without a height.
  std::string popup = b_.BuildPopupScript(node_, 3, "", "W", 600, 0, false);
  // 52 is the length of the expected ending and has to change with it. The height is left out of
  // the window's options when it is 0.
  EXPECT_EQ(popup.substr(popup.size() - 52), ",'width=600,resizable=no,top=300,left=400').focus();");
  // Without a node there is no address to open, so no script is built.
  EXPECT_EQ(b_.BuildPopupScript(nullptr, 3, "", "W", 600, 0, false), "");
  // A confirm submit picture without its confirmation text writes nothing.
  EXPECT_EQ(Out([&] { b_.WriteConfirmSubmitImage(5, kPicDelete, "", "T"); }), "");
}

TEST_F(PageKit, EditorsHonourWritePermissionAndTheSavedValueFlag) {
  // Both children get a value, so the cases below differ only in the flag and the permission, not
  // in having nothing to show.
  SetAsText(*text_, "abc");
  SetAsText(*measure_, "12");
  std::string input = Out([&] { b_.WriteNodeTextInput(20, false, text_, "", "", false, ""); });
  // The input is named with the node's full path, which is how a posted value finds its node
  // again.
  EXPECT_EQ(input, "\r<input type=\"text\" name=\"Top.Dev.Name\" value=\"abc\" size=\"20\">");
  // A measurement (value not saved) and a user without write permission get the value shown, not edited.
  EXPECT_EQ(Out([&] { b_.WriteNodeTextInput(20, false, measure_, "", "", false, ""); }),
            "<span style=\"font-size:12px;font-style:italic;\"><nobr>12</nobr></span>");
  b_.WritePermission = false;
  EXPECT_EQ(Out([&] { b_.WriteNodeTextInput(20, false, text_, "", "", false, ""); }),
            "<span style=\"font-size:12px;font-style:italic;\"><nobr>abc</nobr></span>");
  // An edit row without write permission holds no inner table and no cells, only contents and spacers.
  std::string row = Out([&] {
    // BeginEditRow opens the row and the cell writers fill it; the call with true as its third
    // argument is the last and closes the row. Leaving that call out would leave the row open.
    b_.BeginEditRow("E");
    b_.WriteChildEditorCells("A", 1, false, true);
    b_.WriteChildEditorCells("B", 2, true, true);
  });
  EXPECT_EQ(row.find("<table"), std::string::npos);
  EXPECT_EQ(row.find("<td>"), std::string::npos);
  EXPECT_NE(row.find("&nbsp;&nbsp;&nbsp;&nbsp;"), std::string::npos);
  EXPECT_EQ(row.substr(row.size() - 10), "</td></tr>");
  // Permission carries over from one Out to the next, so it has to be turned on again for the
  // editable form of the row.
  b_.WritePermission = true;
  row = Out([&] {
    b_.BeginEditRow("E");
    b_.WriteChildEditorCells("A", 1, false, true);
    // Child 99 doesn't exist, so its label and cells are skipped, but its mark as last cell still
    // has to take effect.
    b_.WriteChildEditorCells("Missing", 99, true, true);
  });
  EXPECT_NE(row.find("<tr><td><b>A</b>&nbsp;</td><td>\r<input type=\"text\" name=\"Top.Dev.Name\""),
            std::string::npos);
  EXPECT_EQ(row.find("Missing"), std::string::npos);
  EXPECT_EQ(row.substr(row.size() - 23),
            "</tr></table></td></tr>");  // the missing last child still ends the row
  // The inner table was counted when it opened and again when it closed. A depth left at 1 would
  // make a later CloseAllTables miscount.
  EXPECT_EQ(b_.TableDepth, 0);
  // Value editors by kind: a Boolean with its value shown is a check box pair posting exactly one value.
  std::string box = Out([&] { b_.WriteNodeValueEditor(flag_, true, 0); });
  // A browser leaves an unchecked box out of the post, so a lone check box could not send "off".
  // The second box, hidden and holding 0, covers that case; here the value is off, so the hidden
  // one is checked.
  EXPECT_NE(box.find("name=\"Top.Dev.On\" value=\"1\""), std::string::npos);
  EXPECT_NE(box.find("name=\"Top.Dev.On\" checked value=\"0\" style=\"display:none;\""), std::string::npos);
  EXPECT_NE(Out([&] { b_.WriteNodeValueEditor(number_, true, 0); }).find("size=\"10\""), std::string::npos);
}

TEST_F(PageKit, PasswordsNeverReachThePage) {
  SetAsText(*text_, "s3cret");
  // The input has no value attribute, so the stored password is not in the page source. The star
  // before the path marks the field as a password; posted blank, it leaves the stored value alone,
  // as page_kit_server_test.cpp checks.
  std::string editable = Out([&] { b_.WriteNodeTextInput(10, true, text_, "", "", false, ""); });
  EXPECT_EQ(editable, "\r<input type=\"password\" name=\"*Top.Dev.Name\" size=\"10\">");
  b_.WritePermission = false;
  std::string shown =
      Out([&] { b_.WriteLabelTextInputRow("P", 10, true, true, text_, "", "", "", false, ""); });
  EXPECT_EQ(shown.find("s3cret"), std::string::npos);
  // Eight bullets (0x95 in windows-1252) stand for a password of six characters, so the shown text
  // doesn't give away its length.
  EXPECT_NE(shown.find("<i>" + std::string(8, '\x95') + "</i>"), std::string::npos);
  // Here the password comes as plain text from the caller instead of from a node, and permission
  // is still off from above.
  EXPECT_EQ(Out([&] { b_.WriteLabelInputRow("P", "pw", "s3cret", 10, true); }).find("s3cret"),
            std::string::npos);
}

TEST_F(PageKit, OutsideTextIsEscapedInEveryWriter) {
  // The text tries each way out at once: a double quote and a bracket to leave an attribute, a
  // tag, and single quotes to leave a script string. A backslash before the quote is not enough
  // inside an attribute, because HTML ignores it and the quote still ends the value; the checks
  // below therefore look for the backslashed forms too.
  const std::string evil = "x\"><script>alert('1')</script>";
  // Both nodes hold the text because they take different paths: the first goes into an input's
  // value, the second is shown as text.
  SetAsText(*text_, evil);
  SetAsText(*measure_, evil);
  // A new writer that takes text from outside belongs in this list, with the text in every
  // argument that accepts it. Write permission stays on from SetUp, so the editing forms are the
  // ones written.
  std::function<void()> writers[] = {
      [&] { b_.WriteSpanText(evil, false, false); },
      [&] { b_.WriteLabelItalicRow(evil, evil); },
      [&] { b_.WriteLabelNoteRow(evil, evil); },
      [&] { b_.WriteChildRow(evil, 1); },
      [&] { b_.WriteChildRow(evil, 4); },
      [&] { b_.WriteChildCaptionNoteRow(evil, 1); },
      [&] { b_.WriteLabelTextInputRow(evil, 10, false, false, text_, evil, "", "", false, ""); },
      [&] { b_.WriteLabelTextInputRow(evil, 10, false, true, text_, evil, evil, evil, false, evil); },
      [&] { b_.WriteTitleBar(evil, 5); },
      [&] { b_.BeginHeaderForm(evil, 5, node_, 0, HeaderButtons({8}), true); },
      [&] { b_.WriteTextCell(evil, false); },
      [&] { b_.WriteHeaderCell(evil); },
      [&] { b_.WriteTab(evil, node_, 1, evil, 0); },
      [&] { b_.AddOption(evil, evil, true, evil); },
      [&] { b_.WriteCheckBox(evil, evil, true, true); },
      [&] { b_.WriteTextArea(20, 3, 0, text_, true, "auto"); },
      [&] { b_.WriteReadOnlyTextArea(20, 3, evil); },
      [&] { b_.WriteCalendarInput(evil, 0, false, false); },
      [&] { b_.WriteDivOpen(evil, evil, evil, evil, evil, evil); },
      [&] { b_.WriteScriptButton(evil, evil, 0, evil); },
      [&] { b_.WriteConfirmImageLink(kPicDelete, evil, evil, evil); },
      [&] { b_.WriteSubtitleRow(evil); },
      [&] { b_.WriteSectionTitleRow(evil); },
      [&] { b_.WriteDurationField(evil, evil); },
      [&] { b_.WriteChildColorRow(1, evil, true, true, 0, true); },
      [&] { b_.WritePopupLink(evil, evil, true, true, 10, 10, 1, 0, 0, evil); },
      [&] { b_.WriteDeleteItemCell(text_, node_, 2); },
  };
  // The trace shows the writer's position in the list, counted from 0.
  int n = 0;
  for (auto& write : writers) {
    SCOPED_TRACE(n++);
    std::string got = Out(write);
    // Escaped, the tag's opening bracket is an entity, so a raw script tag can only be the text
    // coming through. This works because no writer in the list writes a script element of its own.
    EXPECT_EQ(got.find("<script"), std::string::npos) << got;
    // The text never closes the attribute, the script string or the element it was written into.
    for (const char* breakout : {"x\">", "x\\\">", "x'>", "x\\'>"})
      EXPECT_EQ(got.find(breakout), std::string::npos) << got;
  }
}

TEST_F(PageKit, HeaderFormWritesButtonsOnlyWhenAsked) {
  std::string plain = Out([&] {
    // A header form whose button mask is 0, with print code 17 passed in. The code alone doesn't
    // open a button cell.
    b_.HeaderForm = true;
    b_.BeginForm("Title", 0, false, true, 0, 17, 0, 0, node_);
  });
  EXPECT_NE(plain.find("<FORM style=\"\" METHOD=\"post\" id=\"WFORM\" name=\"WFORM\" action=\"/Dev\""),
            std::string::npos);
  EXPECT_NE(plain.find("<input id=\"WLVID\" name=\"WLVID\" type=\"hidden\" value=\"\">\r"),
            std::string::npos);
  // No requested, close, parameters or custom button: no button cell, so no print button either.
  EXPECT_EQ(plain.find("align=\"right\""), std::string::npos);
  // 13 is the length of the expected ending: the title bar closes directly, with no button cell
  // before it.
  EXPECT_EQ(plain.substr(plain.size() - 13), "</TR></TABLE>");
  EXPECT_EQ(plain.find("BP_17"), std::string::npos);

  // With page code -1 the form posts to the Explore address and the query is dropped; the plain
  // form keeps the query after its page code, with the & escaped for the attribute.
  b_.Query = "a=1&";
  std::string explore = Out([&] {
    b_.HeaderForm = false;
    b_.BeginForm("T", 0, false, false, 0, 0, 0, -1, node_);
  });
  EXPECT_NE(explore.find("action=\"/Dev?Explore\""), std::string::npos);
  std::string queried = Out([&] { b_.BeginPlainForm("T", node_, 2, 0, false, false); });
  EXPECT_NE(queried.find("action=\"/Dev-2?a=1&amp;\""), std::string::npos);
  // The query outlives Out's reset, so left in place it would be added to the form addresses
  // checked below.
  b_.Query.clear();

  // A delete button without write permission has no title and posts BP_15; with it, it opens the
  // confirmation sub-window of the page owner.
  b_.WritePermission = false;
  // The codes are packed into a bit mask, so the order in this list is lost: 13 is written before
  // 15 although it is named second.
  std::string del = Out([&] { b_.BeginHeaderForm("T", 0, node_, 0, HeaderButtons({15, 13}), true); });
  EXPECT_NE(
      del.find(
          "\r<input type=\"image\" src=\"/WEB/LIB.gif-13896\" name=\"BP_15\" align=\"middle\" width=\"20\" "
          "height=\"20\">"),
      std::string::npos);
  EXPECT_LT(del.find("BP_13"), del.find("BP_15"));
  EXPECT_NE(del.find("BP_17"), std::string::npos);  // the default print button comes with the bar
  b_.WritePermission = true;
  b_.PageCode = 4;
  std::string owned = Out([&] {
    // The delete button asks about the page's owner, not about the node given to the form. With
    // text_ as owner and page code 4 the address is /Dev/Name-4.
    b_.SetPageOwner(text_);
    b_.AddHeaderSubmitButton(kPicAdd, "New", 33);
    // This button carries its own address, built from the node, page code 2 and the query KILL=1&.
    b_.AddHeaderConfirmButton(kPicDelete, "Kill", "Sure?", "KILL=1&", 2, node_);
    b_.BeginHeaderForm("T", 0, node_, 0, HeaderButtons({15}), true);
  });
  EXPECT_NE(owned.find(
                "onclick=\"WGUIOpenSubWindow('/Dev/Name-4?KillConf',WAbsMainFrame().WMain,400,140,false);\""),
            std::string::npos);
  // A custom submit button names its input from script, so the test looks for the code there and
  // not in a name attribute.
  EXPECT_NE(owned.find("I.name='BP_33'"), std::string::npos);
  // The confirmed action is posted, never loaded by a GET.
  EXPECT_NE(owned.find("ZEL.H.post(self,'/Dev-2?KILL=1&amp;');}"), std::string::npos) << owned;
  EXPECT_LT(owned.find("BP_33"), owned.find("BP_15"));  // custom buttons come first
}

TEST_F(PageKit, TabsTablesAndPaging) {
  // The tab whose page code equals this one is the current tab and gets its own colour, 800000,
  // without the hover change the other tab has.
  b_.PageCode = 2;
  std::string tabs = Out([&] {
    b_.BeginTabBar();
    b_.WriteTab("One", node_, 1, "", 0);
    b_.WriteTab("Two", node_, 2, "", 0);
    // Closes the bar and opens the table below it in one step, which is why the depth is 1 and no
    // bar is left open.
    b_.EndTabBarBeginTable(200);
  });
  // The colour changes are quoted scripts: unquoted, "#FFFFFF" would be a script error at the first hover.
  EXPECT_NE(
      tabs.find(
          "<font color=#000000 OnMouseOut=\"this.color='#000000'\" OnMouseOver=\"this.color='#FFFFFF'\">One"),
      std::string::npos);
  EXPECT_NE(tabs.find("<font color=#800000"), std::string::npos);
  EXPECT_LT(tabs.find("One"), tabs.find("#800000"));  // the second tab is the current one
  EXPECT_EQ(b_.TableDepth, 1);
  EXPECT_EQ(b_.OpenTabBars, 0);

  Out([&] {
    b_.BeginFitHeightArea(0, 0, false, "");
    b_.BeginFitHeightArea(0, 0, false, "");
  });
  // Out resets only when it starts, so the buffer still holds both areas. Their ids are numbered
  // in order, and the second must be _2 for a script to tell them apart.
  EXPECT_NE(Content(b_).find("<table id=\"RHLimit_2\""), std::string::npos);
  EXPECT_NE(Content(b_).find("height:100%;width:100%;\">"), std::string::npos);

  // 45 rows at 20 a page make pages 0, 1 and 2, so a request for page 7 is lowered to 2, and the
  // PAGE parameter is corrected with it.
  b_.Query = "PAGE=7&";
  b_.BeginPaging(45, 20);
  EXPECT_EQ(b_.CurrentPage, 2);  // lowered to the last page
  EXPECT_EQ(b_.GetParamInt("PAGE"), 2);
  int shown = 0;
  // NextRowInPage counts rows as well as answering, so it has to be called once for each row,
  // shown or not. On page 2 it says yes to rows 40 to 44, which makes 5.
  for (int i = 0; i < 45; ++i) shown += b_.NextRowInPage() ? 1 : 0;
  EXPECT_EQ(shown, 5);
  std::string pager = Out([&] { EXPECT_TRUE(b_.WritePagerRow()); });
  // Page numbers count from 0 in the value and from 1 on the screen, so page 2 is shown as 3.
  EXPECT_NE(pager.find("<option value=\"2\" selected>3</option>"), std::string::npos);
  EXPECT_NE(pager.find("/ 3</Font>"), std::string::npos);
  EXPECT_NE(pager.find("<img src=\"/WEB/LIB.gif-11970\" style=\"opacity: 0.2;\">"), std::string::npos);
  // Five rows fit on one page, so there is nothing to turn to: the pager writes nothing and says
  // so with false.
  b_.BeginPaging(5, 20);
  EXPECT_EQ(Out([&] { EXPECT_FALSE(b_.WritePager()); }), "");
}

TEST_F(PageKit, ColourRowsPickALightTextOnDarkColours) {
  struct Case {
    // White tells whether the text must turn white to stay readable: it does on the dark 000080
    // and not on the light C0C0C0. A null Background means that the row must set no background at
    // all, as for the three dashes.
    const char* Value;
    bool White;
    const char* Background;
  } cases[] = {
      {"#000080", true, "background-color:#000080;"},
      {"#C0C0C0", false, "background-color:#C0C0C0;"},
      {"---", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    SetAsText(*text_, c.Value);
    std::string row = Out([&] { b_.WriteChildColorRow(1, "C", true, true, 2, true); });
    EXPECT_EQ(row.find("color:#FFFFFF;") != std::string::npos, c.White);
    if (c.Background != nullptr)
      EXPECT_NE(row.find(c.Background), std::string::npos);
    else
      EXPECT_EQ(row.find("background-color"), std::string::npos);
    // The script call that ends this way is written for each value, also when no colour is set.
    EXPECT_NE(row.find("'bottom');\""), std::string::npos);
  }
}

TEST_F(PageKit, QueryFieldsByPosition) {
  b_.Query = "a=1&b=2";
  std::string name, value;
  // Positions count from 1, so 2 is the second field. Past the last field the call gives false and
  // empties the name, which still held "b" from the call before.
  EXPECT_TRUE(b_.GetQueryField(2, name, 255, value, 255));
  EXPECT_EQ(name, "b");
  EXPECT_EQ(value, "2");
  EXPECT_FALSE(b_.GetQueryField(3, name, 255, value, 255));
  EXPECT_EQ(name, "");
}

}  // namespace

namespace {

TEST_F(PageKit, DragDropMovesOnlyForAWriterOfBothPlaces) {
  TNod* target = TNod::Create(ClassTNodFolder, "Target", node_);
  TNod* loose = TNod::Create(ClassTNodVarString, "Loose", node_);
  // The browser reports a drag in the view state as the moved node, a semicolon and the new
  // parent. Refused moves leave the entry in place, so one setting serves all four rows.
  b_.ViewState = "|WDDV=Loose;Target|";
  // The row that moves the node has to stay last: after it the node has a new parent, and no later
  // row could show a refusal.
  struct Case {
    const char* What;
    bool Permission;
    uint8_t Level;
    int8_t TargetLevel;
    const TNod* Excluded;
    bool Moved;
  } cases[] = {
      {"no write permission", false, 4, -1, nullptr, false},
      {"below the new parent's level", true, 3, 4, nullptr, false},
      {"the excluded node", true, 4, -1, loose, false},
      {"a writer of both", true, 3, -1, nullptr, true},
  };
  // The level needed at the place the node leaves. With -1 on the target, a user at level 3 may
  // drop there as well; with 4 on the target the same user may not.
  node_->SetWriteLevel(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    b_.WritePermission = c.Permission;
    b_.UserLevel = c.Level;
    target->SetWriteLevel(c.TargetLevel);
    TNod* moved = b_.ApplyDragDropMove(c.Excluded);
    EXPECT_EQ(moved == loose, c.Moved);
    // Checked in the tree as well as by the result, so a move that happened but was reported as
    // refused would fail.
    EXPECT_EQ(loose->Parent() == target, c.Moved);
  }
}

TEST_F(PageKit, CoefficientsRowAndAutoRefreshButton) {
  // The element ids end in the child's id. The script gets the children in the reverse order of
  // the arguments, so 2, 2, 1 becomes ZID_1, ZID_2, ZID_2, with child 2 filling two places.
  std::string row = Out([&] { b_.WriteCoefficientsRow(2, 2, 1, true, 0); });
  EXPECT_NE(row.find("<input type=\"text\" id=\"ZID_2\" name=\"" + number_->GetPath() + "\""),
            std::string::npos);
  EXPECT_NE(row.find("<input type=hidden id=ZID_1 name=\"" + text_->GetPath() + "\""), std::string::npos);
  EXPECT_NE(row.find("onclick=\"WFnctAff(this,'ZID_1','ZID_2','ZID_2','"), std::string::npos);
  EXPECT_NE(row.find("',1,'"), std::string::npos);
  EXPECT_EQ(Out([&] { b_.WriteCoefficientsRow(2, 2, 99, true, 0); }), "");  // a child missing: nothing

  // The hooks are shared by the whole process. Taking the variables away first gives the case
  // without a session, whatever ran before; the removal at the end keeps the hook from reaching
  // later tests.
  SessionPageHooks.Variables.Remove();
  b_.RefreshPeriod = 0;
  Out([&] { b_.AddAutoRefreshButton("AutoR", 5, 30); });
  EXPECT_EQ(b_.RefreshPeriod, 0);  // no session: off
  // Static because the hook's function captures nothing and can therefore only name a variable
  // that isn't local to the call. It is filled by a separate assignment, so a repeated run starts
  // from the same content.
  static TSessionVariables session;
  session = {{"AutoR", "True"}};
  SessionPageHooks.Variables.Install([](const THTMLBuffer&) { return &session; });
  std::string bar = Out([&] {
    b_.AddAutoRefreshButton("AutoR", 5, 30);
    b_.BeginHeaderForm("T", 0, node_, 0, 0, true);
  });
  // The session holds AutoR as True, so the page refreshes with the period passed in, 5. The
  // button posts code 30.
  EXPECT_EQ(b_.RefreshPeriod, 5);
  EXPECT_NE(bar.find("LIB.gif-16153"), std::string::npos);
  EXPECT_NE(bar.find("I.name='BP_30'"), std::string::npos);
  SessionPageHooks.Variables.Remove();
}

// The two digit-count properties show "---" for no limit (integers 0) or the automatic choice (decimals 9)
// and are edited with a select named with their path, "---" first unless the owner hides the automatic
// choice of the decimals.
TEST_F(PageKit, DigitCountsShowDashesForNoneAndAreEditedWithASelect) {
  TNod* ints = Child(5, ClassTNodPropIntegerCount, "Ints", 0xB7);
  // The concrete type is needed for SetHideAuto further down; the writers take both properties as
  // plain nodes.
  auto* decs = static_cast<TNodPropDecimalCount*>(Child(6, ClassTNodPropDecimalCount, "Decs", 0xB7));
  ASSERT_NE(ints, nullptr);
  ASSERT_NE(decs, nullptr);
  const std::string italic = "<span style=\"font-size:12px;font-style:italic;\"><nobr>";
  // Leaves out the closing tag and matches value, selection and caption together, so an option
  // with the right value but the wrong caption is not found.
  auto option = [](int value, const std::string& caption, bool selected) {
    return "<option value=\"" + std::to_string(value) + "\"" + (selected ? " selected" : "") + ">" + caption;
  };
  struct Case {
    TNod* Node;
    int Value;
    const char* Shown;
    int FirstOption;  // value of the first option
    int Options;      // how many
  };
  // Integers offer 0 to 14, which makes 15 options with 0 shown as dashes. Decimals offer 9, shown
  // as dashes, and then 0 to 8, which makes 10; their 0 is a real count and is shown as 0.
  const Case cases[] = {
      {ints, 0, "---", 0, 15}, {ints, 7, "7", 0, 15}, {ints, 14, "14", 0, 15},
      {decs, 9, "---", 9, 10}, {decs, 0, "0", 9, 10}, {decs, 3, "3", 9, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Node->GetPath() + " = " + std::to_string(c.Value));
    SetAsLong(*c.Node, c.Value);
    // Reads the value back first: if the property had changed it on the way in, the checks below
    // would fail for a misleading reason.
    ASSERT_EQ(GetAsLong(*c.Node), c.Value);
    EXPECT_EQ(Out([&] { b_.WriteNodeValueEditor(c.Node, false, 0); }), italic + c.Shown + "</nobr></span>");
    std::string select = Out([&] { b_.WriteNodeValueEditor(c.Node, true, 0); });
    EXPECT_NE(select.find("<select name=\"" + c.Node->GetPath() + "\""), std::string::npos) << select;
    // Choosing an option must not run a script, so the value goes out when the form is posted.
    EXPECT_EQ(select.find("onChange"), std::string::npos);
    size_t count = 0;
    for (size_t at = select.find("<option"); at != std::string::npos; at = select.find("<option", at + 1))
      ++count;
    EXPECT_EQ(count, static_cast<size_t>(c.Options)) << select;
    // Equal positions mean that the dashes are the first option, selected or not as the value
    // asks.
    EXPECT_EQ(select.find("<option"),
              select.find(option(c.FirstOption, "---", std::string(c.Shown) == "---")))
        << select;
    // For the dashes the check above has already covered the selected option; other values are
    // looked up here.
    if (std::string(c.Shown) != "---") {
      EXPECT_NE(select.find(option(c.Value, c.Shown, true)), std::string::npos);
    }
    EXPECT_EQ(select.find(" selected"), select.rfind(" selected"));  // exactly one choice selected
  }
  // The owner hides the automatic choice: the options are 0..8 only.
  decs->SetHideAuto(true);
  // Set to 2 because the automatic choice is no longer on offer, so the select has an option for
  // the value it shows.
  SetAsLong(*decs, 2);
  std::string select = Out([&] { b_.WriteNodeValueEditor(decs, true, 0); });
  EXPECT_EQ(select.find("---"), std::string::npos);
  EXPECT_EQ(select.find("<option"), select.find(option(0, "0", false))) << select;
  // Without write permission the value is shown, not edited.
  b_.WritePermission = false;
  EXPECT_EQ(Out([&] { b_.WriteNodeValueEditor(ints, true, 0); }).find("<select"), std::string::npos);
}

}  // namespace
