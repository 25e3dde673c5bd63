// The remaining writers and helpers of the page kit: tables described by a column text, the colour cell of
// a node found by serial number, the picture-explorer row, window links, posted-field decoding, node
// parameters and node session variables, and the choice-frame refresh of long items.
#include <gtest/gtest.h>

#include <string>

#include "kernel/buffer.h"
#include "kit/columns_table.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "kit/request_params.h"
#include "kit/session_nodes.h"
#include "kit/window_links.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/values.h"

namespace {

// Kept outside the fixture because the hook is a plain function with no object to reach it
// through. It therefore outlives a test, and SetUp has to clear it.
TSessionVariables KitSession;
TSessionVariables* KitTestSession(const THTMLBuffer&) {
  return &KitSession;
}

class KitRest : public ::testing::Test {
 protected:
  void SetUp() override {
    KitSession.clear();
    SessionPageHooks.Variables.Install(&KitTestSession);
    top_ = TNod::Create(ClassTNodFolder, "Top", nullptr);
    b_.CurrentNode = top_;
    b_.SiteRoot = top_;
    b_.SessionId = 7;
  }
  // The hook is shared beyond this fixture, so it is removed here; otherwise later tests would
  // still be handed KitSession.
  void TearDown() override {
    SessionPageHooks.Variables.Remove();
    top_->Destroy();
  }
  // Returns what was written since the last call and empties the page, so consecutive checks in
  // one test do not see each other's output. CurrentNode and SiteRoot are set again after the
  // Reset for the next writer.
  std::string Take() {
    std::string s = Content(b_);
    b_.Reset();
    b_.CurrentNode = top_;
    b_.SiteRoot = top_;
    return s;
  }

  THTMLBuffer b_;
  TCurrentPageScope scope_{&b_};
  TNod* top_ = nullptr;
};

TEST_F(KitRest, ColumnsTableFromTextWritesColumnsAndHeaderRow) {
  // An entry is a width with an optional alignment letter: "-5C" gives width -5 with alignment 2,
  // "120L" gives width 120 with alignment 1, and "-20" has no letter, so its col carries no align
  // attribute.
  BeginColumnsTableFromText(b_, 3, "-5C,120L,-20", "ID,Name,Value");
  std::string html = Take();
  // Writes the expected opening with BeginTable itself; finding it at position 0 shows that the
  // column table starts with exactly this mark-up.
  b_.BeginTable(20, 1, -100, "");
  std::string table = Take();
  EXPECT_EQ(html.find(table), 0u) << html;
  EXPECT_NE(
      html.find("<colgroup><col " + WidthAttribute(-5) + AlignAttribute(2) + "><col " + WidthAttribute(120) +
                AlignAttribute(1) + "><col " + WidthAttribute(-20) + "></colgroup>"),
      std::string::npos)
      << html;
  // Three header cells with the captions, on palette colour 19, and the font style restored afterwards.
  size_t cells = 0;
  for (size_t at = html.find("<TD style=\"background-image"); at != std::string::npos;
       at = html.find("<TD style=\"background-image", at + 1))
    ++cells;
  EXPECT_EQ(cells, 3u);
  EXPECT_NE(html.find(BgColorAttribute(19)), std::string::npos);
  for (const char* caption : {">ID<", ">Name<", ">Value<"}) EXPECT_NE(html.find(caption), std::string::npos);
  EXPECT_TRUE(b_.FontStyleAttribute.empty());
  // Fewer captions than columns: empty header cells; a caption with markup is escaped.
  BeginColumnsTableFromText(b_, 2, "10,10", "<b>");
  html = Take();
  EXPECT_NE(html.find("&lt;b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST_F(KitRest, ColorCellBySerialShadesTheInputWithTheNodesColour) {
  // Yellow is light enough to keep the default text colour, while dark blue needs white text. An
  // empty value and "---" are not colours, so the input stays unstyled.
  struct {
    const char* Value;
    bool Styled;
    bool WhiteText;
  } const cases[] = {
      {"#FFFF00", true, false}, {"#000080", true, true}, {"", false, false}, {"---", false, false}};
  TNod* colour = TNod::Create(ClassTNodVarString, "Colour", top_);
  ASSERT_NE(colour, nullptr);
  colour->SetSerial(4242);
  for (const auto& c : cases) {
    SetAsText(*colour, c.Value);
    WriteColorCellBySerial(b_, colour->Serial(), 1);
    std::string html = Take();
    EXPECT_NE(html.find("id=\"ZID_" + std::to_string(colour->Serial()) + "_\""), std::string::npos) << html;
    EXPECT_NE(html.find("name=\"" + colour->GetPath() + "\""), std::string::npos) << html;
    EXPECT_EQ(html.find(" style=\"background-color:") != std::string::npos, c.Styled) << c.Value << html;
    EXPECT_EQ(html.find("color:#FFFFFF;") != std::string::npos, c.WhiteText) << c.Value;
    EXPECT_NE(html.find("WColorPicker(this,ZID_"), std::string::npos);
    EXPECT_NE(html.find("'middle');"), std::string::npos);
  }
  // No node with the serial: nothing.
  WriteColorCellBySerial(b_, 987654, 0);
  EXPECT_EQ(Take(), "");
  WriteColorCellBySerial(b_, 0, 0);
  EXPECT_EQ(Take(), "");
}

TEST_F(KitRest, ExplorerRowUsesThePickingFieldOnceInstalled) {
  TNod* picture = TNod::Create(ClassTNodVarString, "Pic", top_);
  picture->SetId(12);
  SetAsText(*picture, "lamp.gif");
  b_.WritePermission = true;
  WriteChildExplorerRow(b_, 6951, 12, 20);
  std::string plain = Take();
  EXPECT_NE(plain.find("lamp.gif"), std::string::npos) << plain;
  {
    TScopedHook pick(PictureHooks.PickField, [](THTMLBuffer& page, TNod* child, int16_t size) {
      page.Write("[pick " + child->GetName() + " " + std::to_string(size) + "]");
    });
    WriteChildExplorerRow(b_, 6951, 12, 20);
    EXPECT_NE(Take().find("[pick Pic 20]"), std::string::npos);
  }
  WriteChildExplorerRow(b_, 6951, 99, 20);  // no such child
  EXPECT_EQ(Take(), "");
}

TEST_F(KitRest, WindowLinkOpensTheUrlInTheTestWindowWithEscapedUrlAndText) {
  // The URL holds both kinds of quote because it sits in a script string inside an HTML attribute:
  // the single quote must come out with a backslash. The height of -5 is raised to 0, as the
  // Height=0 below shows.
  WriteWindowLink(b_, "/a'b\"c", "x<y", true, false, -5, 300, 7, 0);
  std::string html = Take();
  EXPECT_EQ(html.rfind("\r<A href=\"#\" OnClick=\"window.open(", 0), 0u) << html;
  EXPECT_NE(html.find("\\'b"), std::string::npos);
  EXPECT_EQ(html.find("c\"c"), std::string::npos);
  EXPECT_NE(
      html.find("Height=0,Width=300,directories=no,location=no,menubar=no,resizable=Yes,scroll=No,status=no,"
                "titlebar=no,toolbar=no"),
      std::string::npos)
      << html;
  EXPECT_NE(html.find(">x&lt;y</A>"), std::string::npos);
  WriteNodeWindowLink(b_, top_, 3, "", false, true, 100, 100, 1, 4201, "A=1");
  html = Take();
  EXPECT_NE(html.find(Escape(b_.NodeUrlWithParams(top_, 3, "A=1"), kEscapeScriptString)), std::string::npos);
  EXPECT_NE(html.find(LibFileUrl(4201)), std::string::npos);
  // With picture number 0 there is nothing to show, so no link is written either.
  WritePictureLinkStyled(b_, "/x", "t", 0, "");
  EXPECT_EQ(Take(), "");
}

// The body keeps the read position, so each call goes on where the last one stopped. The line
// break before "b" is dropped, "%41+" becomes "A" and a space, the incomplete "%2" stays as it is,
// and a missing value or name comes back empty.
TEST_F(KitRest, DecodesPostedFieldsOneAtATime) {
  TBuffer body;
  body.AppendStr(std::string("a=1&\r\nb%3D=x%41+y%2&c&=v&") + std::string(300, 'n') + "=z");
  struct {
    const char* Name;
    const char* Value;
  } const expected[] = {{"a", "1"}, {"b=", "xA y%2"}, {"c", ""}, {"", "v"}};
  std::string name, value;
  for (const auto& e : expected) {
    ASSERT_TRUE(DecodePostedField(body, name, value));
    EXPECT_EQ(name, e.Name);
    EXPECT_EQ(value, e.Value);
  }
  ASSERT_TRUE(DecodePostedField(body, name, value));
  // The name of 300 characters is cut to 255, but the rest of it is still read past, so the value
  // is "z" and not leftover name text.
  EXPECT_EQ(name.size(), 255u);
  EXPECT_EQ(value, "z");
  EXPECT_FALSE(DecodePostedField(body, name, value));
}

TEST_F(KitRest, NodeParametersAndSessionVariables) {
  TNod* child = TNod::Create(ClassTNodFolder, "Child", top_);
  TNod* node = nullptr;
  b_.Query = "ITEM=" + GetUrlPath(child) + "&NONE=%3Anothing&";
  EXPECT_TRUE(GetParamNodeEx(b_, "ITEM", ClassTNodFolder, node));
  EXPECT_EQ(node, child);
  // The result tells whether the parameter is present, not whether a node was found: ":nothing"
  // names no node, so the call gives true and overwrites the earlier child with null.
  EXPECT_TRUE(GetParamNodeEx(b_, "NONE", ClassTNodFolder, node));
  EXPECT_EQ(node, nullptr);
  EXPECT_FALSE(GetParamNodeEx(b_, "MISSING", ClassTNodFolder, node));
  EXPECT_NE(ElementIdOf(top_), ElementIdOf(child));
  EXPECT_EQ(ElementIdOf(top_), ElementIdOf(top_));
  EXPECT_EQ(ElementIdOf(top_).rfind("wID", 0), 0u);

  EXPECT_TRUE(SetSessionVarNode(b_, "Sel", child));
  EXPECT_EQ(GetSessionVarNode(b_, "Sel", nullptr, ClassTNodFolder), child);
  EXPECT_EQ(GetSessionVarNode(b_, "Other", child, ClassTNodFolder), child);  // the folder as default
  EXPECT_EQ(GetSessionVarNode(b_, "Other", nullptr, ClassTNodFolder), nullptr);
  // Storing a null node removes the variable instead of keeping an empty one.
  SetSessionVarNode(b_, "Sel", nullptr);
  EXPECT_FALSE(b_.HasSessionVar("Sel"));
  EXPECT_TRUE(SetSessionVarStr(b_, "Text", "abc"));
  EXPECT_EQ(b_.GetSessionVarStr("Text", ""), "abc");
  // The start time is 0 while no hook is installed, and also for session id 0 with the hook in
  // place, as checked below.
  EXPECT_EQ(SessionStartTime(b_), 0);
  SessionPageHooks.StartTime.Install([](const THTMLBuffer&) { return int32_t{12345}; });
  EXPECT_EQ(SessionStartTime(b_), 12345);
  b_.SessionId = 0;
  EXPECT_EQ(SessionStartTime(b_), 0);
  // TearDown removes just the Variables hook, so this one has to be taken out here.
  SessionPageHooks.StartTime.Remove();
}

TEST_F(KitRest, ChoiceFrameRefreshNeverCutsItsQuotedString) {
  // The label of 200 quotes is the hard case: an escaped quote takes two characters, so shortening
  // must not part a backslash from its quote, which would leave the string open.
  struct {
    std::string Item;
    std::string Label;
    bool ItemKept;
  } const cases[] = {
      {"/Net/LAN/Cnx_1", "LAN.Cnx_1", true},
      {"/Net/LAN/Cnx_1", std::string(200, '"'), true},  // the label shortens
      {"/" + std::string(150, 'x'), "label", false},    // an item that cannot fit is left out
  };
  for (const auto& c : cases) {
    b_.RefreshChoiceFrame(c.Label, c.Item, "", true);
    std::string script = Content(ScriptSection(1));
    b_.Clear(true);
    std::string line = script.substr(script.find("if (MyFrCh)"));
    // Keeps the four characters of the closing "); }" so that the quotes are counted over the
    // whole statement.
    line = line.substr(0, line.find("); }") + 4);
    EXPECT_EQ(line.find("ITEM=") != std::string::npos, c.ItemKept) << line;
    // Every string of the line is closed: an even number of unescaped double quotes.
    int quotes = 0;
    for (size_t i = 0; i < line.size(); ++i)
      if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) ++quotes;
    EXPECT_EQ(quotes % 2, 0) << line;
  }
}

}  // namespace
