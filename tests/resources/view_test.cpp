// The schematic view: pin records and their placement, the start position of a new object, the posted
// diagram (reading and applying it to the resource) and the trace shortcut.
#include "resources/view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/page_buffer.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/function_block.h"
#include "resources/pins.h"
#include "testing/resources.h"
#include "tree/system/display_preferences.h"

namespace viewtest {

// Class ids of the factory's blocks and points the tests use (the AND block, the local digital point).
constexpr uint32_t kClassAnd = 588;
constexpr uint32_t kClassLocalDigital = 558;

// Only these three fields are set. The rest keep the defaults of TViewPin, which the records text
// shows as empty destinations, published 0 and an empty title.
TViewPin Pin(const char* id, int32_t position, int32_t type) {
  TViewPin p;
  p.Id = id;
  p.Position = position;
  p.Type = type;
  return p;
}

// Pins are joined in vector order, so comparing this text checks the order of the list as well as
// the positions.
std::string Layout(const std::vector<TViewPin>& pins) {
  std::string text;
  for (const auto& p : pins) text += (text.empty() ? "" : " ") + p.Id + "=" + std::to_string(p.Position);
  return text;
}

// In the first case the placed 3 makes the outputs odd: .A takes 1, .C skips the taken 3 and gets
// 5, and both move behind .B. With none placed, counting starts at 0 in steps of 2. In the third
// case .O and .I2 both get 0, because inputs and outputs do not block each other's positions.
TEST(ViewPins, UnplacedPinsTakeTheFreePositionsOfTheirSideAndMoveToTheEnd) {
  struct {
    const char* What;
    std::vector<TViewPin> Pins;
    const char* Layout;
  } const cases[] = {
      {"two unplaced outputs beside a placed 3",
       {Pin(".A", -1, 258), Pin(".B", 3, 258), Pin(".C", -1, 258)},
       ".B=3 .A=1 .C=5"},
      {"three unplaced outputs, none placed",
       {Pin(".A", -1, 258), Pin(".B", -1, 258), Pin(".C", -1, 258)},
       ".A=0 .B=2 .C=4"},
      {"inputs keep the even parity of their placed pin beside taken outputs",
       {Pin(".I1", 2, 136), Pin(".O", -1, 258), Pin(".I2", -1, 136)},
       ".I1=2 .O=0 .I2=0"},
      {"placed pins stay where they are", {Pin(".A", 4, 136), Pin(".B", 1, 258)}, ".A=4 .B=1"},
  };
  for (const auto& c : cases) {
    // PlaceUnplacedPins reorders and fills the vector in place, so each case works on a copy of
    // its const row.
    std::vector<TViewPin> pins = c.Pins;
    PlaceUnplacedPins(pins);
    EXPECT_EQ(Layout(pins), c.Layout) << c.What;
  }
}

// A title may hold the characters that separate fields in the post and in the records text. Comma,
// bar and percent become %2C, %7C and %25, while the quote gets a backslash because the text goes
// into a script string.
TEST(ViewPins, RecordsTextEncodesTitlesSoNoSeparatorSplitsThem) {
  TViewPin p = Pin(".In1", 2, 136);
  p.DestObject = ".FNCT.F0001";
  p.DestPin = ".Out";
  p.Published = true;
  p.Title = "a,b|c%d\"e";
  // Seven fields per pin are joined by bars: id, position, type, destination object, destination
  // pin, published and title. The second pin has an empty title, which is why the text ends in a
  // bar.
  EXPECT_EQ(PinRecordsText({p, Pin(".Out", 1, 258)}),
            ".In1|2|136|.FNCT.F0001|.Out|1|a%2Cb%7Cc%25d\\\"e|.Out|1|258|||0|");
  // Decoding leaves a percent sign alone unless two hexadecimal digits follow: %zz and the cut-off
  // %4 come back unchanged.
  EXPECT_EQ(DecodePinTitle("a%2Cb%7Cc%25d%zz%4"), "a,b|c%d%zz%4");
}

// A resource with a preferences node: the grid follows its work-area size, put back to 0 at the end.
class ViewRig : public ::testing::Test {
 protected:
  // SetWorkArea creates the preferences node when there is none, so a test that never touched the
  // grid also passes through that creation here.
  void TearDown() override { SetWorkArea(0); }
  void SetWorkArea(int size) {
    if (prefs_ == nullptr) {
      prefs_ = rig_.Add(ClassTNodSystemPreferences, "Prefs", &rig_.Root());
      // A failed ASSERT returns from this helper only, not from the calling test. It keeps the
      // write below from dereferencing null.
      ASSERT_NE(prefs_, nullptr);
    }
    SetChildLong(*prefs_, kPrefScSize, size);
  }
  TNodRess* AddPoint(const char* name) {
    return static_cast<TNodRess*>(rig_.Add(NodClassById(kClassLocalDigital), name));
  }
  // The block goes into the function folder of the resource, which is why the tests find it under
  // .FNCT. followed by its name.
  TNodFnct* AddBlock(TNodRess& r, const char* name) {
    return static_cast<TNodFnct*>(rig_.Add(NodClassById(kClassAnd), name, r.FnctFolder()));
  }
  // Applies the post as a request of a user of the level.
  std::string Apply(TNodRess& r, const std::string& scv, std::string& selected, uint8_t level = 4) {
    THTMLBuffer page;
    page.UserLevel = level;
    // ApplySchema gets no page argument. The scope makes this page the current one, and with it
    // the user level that decides which links are allowed.
    TCurrentPageScope scope(&page);
    return static_cast<TNodViewRess*>(r.View())->ApplySchema(scv, selected);
  }
  TResourceRig rig_;
  // Null until the first SetWorkArea call, then reused, so that one fixture has a single
  // preferences node.
  TNod* prefs_ = nullptr;
};

// Sizes 1 and 3 share one start cell and sizes 0 and 2 the other. The cases alternate between the
// two groups, so a start cell kept from an earlier size would fail.
TEST_F(ViewRig, ANewBlockStartsCentredOnTheGridOfTheWorkArea) {
  TNodRess* r = AddPoint("R1");
  struct {
    int Size;
    const char* Cell;
  } const cases[] = {{1, "48|28"}, {3, "48|28"}, {0, "33|18"}, {2, "33|18"}};
  int n = 0;
  for (const auto& c : cases) {
    SetWorkArea(c.Size);
    // The size is already set when the block is added. The counter gives F0001 to F0004, as the
    // blocks stay in the same folder for the whole loop.
    TNodFnct* block = AddBlock(*r, ("F000" + std::to_string(++n)).c_str());
    EXPECT_EQ(GetAsText(*block->View()), c.Cell) << c.Size;
  }
}

TEST_F(ViewRig, PinRecordsListAtMost39InputsAndNameLinkDestinationsFromTheResource) {
  TNodRess* r = AddPoint("R1");
  TNodFnct* a = AddBlock(*r, "F0001");
  TNodFnct* b = AddBlock(*r, "F0002");
  SetChildLong(*a, kFnctInCount, 8);
  for (int n = 0; n < 45; ++n) {
    // The names X0 to X44 differ, so 45 inputs are created besides those the block already has,
    // well above the limit of 39.
    GetOrCreateIOPin(*b, 0, ClassTNodPropIOInBoolean, -1, true, false, "X" + std::to_string(n));
  }
  auto* in1 = static_cast<TNodPropIOIn*>(FindByPath(a, ".In1"));
  auto* in2 = static_cast<TNodPropIOIn*>(FindByPath(a, ".In2"));
  // The link is written as the full path of the target. The record must still name it as seen from
  // the diagram, as "." plus .Output.
  SetAsText(*in1->Link(), FindByPath(r, ".Output")->GetPath());
  SetAsText(*in2->Link(), FindByPath(b, ".Out")->GetPath());
  auto& diagram = *r->View();
  // The resource's view is passed in because destinations are named relative to its resource: the
  // resource itself is "." and a sibling block is .FNCT.F0002.
  std::vector<TViewPin> pins = a->View()->PinRecords(diagram);
  ASSERT_GE(pins.size(), 3u);
  // The indexes below rely on the output coming first and the inputs following in order; the size
  // check above guards them.
  EXPECT_EQ(pins[0].Id, ".Out");
  EXPECT_EQ(pins[1].Id, ".In1");
  EXPECT_EQ(pins[1].DestObject, ".");
  EXPECT_EQ(pins[1].DestPin, ".Output");
  EXPECT_EQ(pins[2].DestObject, ".FNCT.F0002");
  EXPECT_EQ(pins[2].DestPin, ".Out");
  int inputs = 0;
  // The list also holds the output, so the type bit is tested and the size of the list is not
  // used.
  for (const auto& p : b->View()->PinRecords(diagram)) inputs += (p.Type & kPinTypeInput) != 0 ? 1 : 0;
  EXPECT_EQ(inputs, 39);
  EXPECT_EQ(diagram.PathOf(r), ".");
}

// The header follows the OHD tag directly and holds object, x, y and class id. The io text holds
// comma-separated pin records of seven fields each. PARAMS is filler that the reader has to step
// over.
std::string Obj(const std::string& header, const std::string& io) {
  return "<OBJ>\n<!OHD" + header + ">\n<IO>" + io + "</IO>\n<PARAMS>x</PARAMS>\n</OBJ>\n";
}

// One post mixes valid objects with ones that must be ignored, so the test also shows that a bad
// object does not stop the rest from being applied.
TEST_F(ViewRig, APostCreatesPlacesLinksAndDeletesBlocksOfItsResourceOnly) {
  TNodRess* r = AddPoint("R1");
  TNodRess* other = AddPoint("R2");
  TNodFnct* kept = AddBlock(*r, "F0001");
  AddBlock(*r, "F0002");  // left out of the post: deleted
  TNodFnct* foreign = AddBlock(*other, "F0001");
  auto* kept_in2 = static_cast<TNodPropIOIn*>(FindByPath(kept, ".In2"));
  SetAsText(*kept_in2->Link(), FindByPath(other, ".Output")->GetPath());
  // The browser numbered the dropped block 1; the kept block's In1 takes its output, the new block's In1
  // the resource's own output, and In2 keeps the other resource's output as the page gave it.
  const std::string scv = Obj(".,40px,10,558", ".Output,6,258,,,1,Sortie%2C principale") +
                          Obj(".FNCT.F0001,5,6,588", ".In1,0,136,1,.Out,0,,.In2,2,136,..R2,.Output,0,") +
                          Obj("1,30,12px,588", ".In1,0,136,.,.Output,0,,.In2,2,136,,,0,") +
                          Obj("..R2.FNCT.F0001,1,1,588", "") + Obj(".FNCT.F0001.In1,1,1,588", "") +
                          Obj("9,1,1,62", "") + Obj("8,1,1,321", ".In,0,136,,,0,,.Extra,0");
  // Taken before the post, which asks for cell 1|1 for this block; the later comparison proves
  // that the request had no effect.
  const std::string foreign_cell = GetAsText(*foreign->View());
  std::string selected;
  std::string notes = Apply(*r, scv, selected);
  // The new block is F0003 although F0002 is missing from the post: the name of a block about to
  // be dropped is not handed to a new one.
  TNod* created = FindByPath(r, ".FNCT.F0003");
  ASSERT_NE(created, nullptr) << notes;
  EXPECT_EQ(selected, ".FNCT.F0004");  // the last one created
  EXPECT_EQ(FindByPath(r, ".FNCT.F0002"), nullptr);
  // The post gave 30 and 12px; the unit suffix is dropped when the cell is read. The resource's
  // own 40px,10 becomes 40|10 in the same way.
  EXPECT_EQ(GetAsText(*static_cast<TNodFnct*>(created)->View()), "30|12");
  EXPECT_EQ(GetAsText(*kept->View()), "5|6");
  EXPECT_EQ(GetAsText(*r->View()), "40|10");
  EXPECT_EQ(GetAsText(*foreign->View()), foreign_cell);  // not moved by this post
  EXPECT_EQ(foreign->Parent()->Parent(), other);
  // Two kinds of path are refused: one that leads to another resource, and one that stays inside
  // but names a pin instead of a block.
  EXPECT_NE(notes.find("outside the resource ignored: ..R2.FNCT.F0001"), std::string::npos) << notes;
  EXPECT_NE(notes.find("outside the resource ignored: .FNCT.F0001.In1"), std::string::npos) << notes;
  EXPECT_NE(notes.find("no block class ignored: 9"), std::string::npos) << notes;
  EXPECT_NE(notes.find("incomplete pin record"), std::string::npos) << notes;
  // The created block of class 321 (the empty block) got F0004; its partial record was left out.
  EXPECT_NE(FindByPath(r, ".FNCT.F0004"), nullptr);
  // Links: kept.In1 -> the new block's Out, new.In1 -> the resource's Output, kept.In2 -> R2.Output.
  auto* kept_in1 = static_cast<TNodPropIOIn*>(FindByPath(kept, ".In1"));
  auto* new_in1 = static_cast<TNodPropIOIn*>(FindByPath(created, ".In1"));
  // The kept block stands before object 1 in the post, yet its link to it holds. Links therefore
  // have to be made after the new blocks exist.
  EXPECT_EQ(kept_in1->Link()->Target(), FindByPath(created, ".Out"));
  EXPECT_EQ(new_in1->Link()->Target(), FindByPath(r, ".Output"));
  // A leading dot is the relative form of a path; a full path from GetPath starts with a colon.
  EXPECT_EQ(GetAsText(*new_in1->Link())[0], '.');
  EXPECT_EQ(kept_in2->Link()->Target(), FindByPath(other, ".Output"));
  // The published output keeps its decoded title.
  TNod* output = FindByPath(r, ".Output");
  // The sixth field of the posted record was 1, which publishes the pin, and the seventh held %2C
  // for the comma.
  EXPECT_TRUE(IsPinPublished(*output));
  EXPECT_EQ(GetPinTitle(*output), "Sortie, principale");
}

// The new AND block takes the outputs of two others, so its result depends on links that came from
// the post alone.
TEST_F(ViewRig, ABlockLinkedByAPostRuns) {
  TNodRess* r = AddPoint("R1");
  TNodFnct* a = AddBlock(*r, "F0001");
  TNodFnct* b = AddBlock(*r, "F0002");
  // Both existing blocks are listed although nothing about them matters here, because a block left
  // out of a post is deleted.
  const std::string scv = Obj(".,1,1,558", "") + Obj(".FNCT.F0001,1,1,588", "") +
                          Obj(".FNCT.F0002,1,9,588", "") +
                          Obj("1,20,5,588", ".In1,0,136,.FNCT.F0001,.Out,0,,.In2,2,136,.FNCT.F0002,.Out,0,");
  std::string selected;
  Apply(*r, scv, selected);
  // The selected id is a path relative to the resource, so it is resolved from there.
  TNod* c = FindByPath(r, selected);
  ASSERT_NE(c, nullptr);
  for (TNod* in : {FindByPath(a, ".In1"), FindByPath(a, ".In2"), FindByPath(b, ".In1")})
    SetAsBoolean(*in, true);
  rig_.RunSeconds(4);
  EXPECT_FALSE(GetAsBoolean(*FindByPath(c, ".Out")));  // b.In2 is still false
  SetAsBoolean(*FindByPath(b, ".In2"), true);
  // The change has to pass through b and then c, so the run must be long enough for both blocks.
  rig_.RunMs(300);
  EXPECT_TRUE(GetAsBoolean(*FindByPath(c, ".Out")));
}

// The cases run on the same resource one after another. Damaged objects must leave the block where
// it was or move it only by what could be read, and a block is deleted only when a readable post
// omits it.
TEST_F(ViewRig, BadPostsChangeNothingTheyMayNot) {
  TNodRess* r = AddPoint("R1");
  TNodFnct* a = AddBlock(*r, "F0001");
  TNod* secret = rig_.Add(ClassTNodVarBoolean, "Secret", &rig_.Root());
  // Matches the two users below: level 2 is under the limit, level 4 just reaches it.
  secret->SetReadLevel(4);
  // Note is searched as a substring. An empty one is found in any text, so those cases check
  // nothing about the notes.
  struct {
    const char* What;
    std::string Scv;
    const char* View;  // of F0001 afterwards; nullptr: F0001 deleted
    const char* Note;
  } const cases[] = {
      {"no SCV body", "", "33|18", ""},
      {"OBJ without IO", Obj(".,1,1,558", "") + "<OBJ>\n<!OHD.FNCT.F0001,4,7,588>\n</OBJ>\n", "4|7", ""},
      {"OBJ without header", "<OBJ>\n<IO></IO></OBJ>" + Obj(".FNCT.F0001,2,3,588", ""), "2|3", ""},
      {"values over 65535",
       Obj(".,1,1,558", "") + Obj(".FNCT.F0001,70000,99999999999,588", ".In1,70000,136,,,0,"), "65535|65535",
       "over 65535"},
      {"only the resource listed", Obj(".,1,1,558", ""), nullptr, ""},
  };
  for (const auto& c : cases) {
    // After a case that deletes the block, the old pointer is no longer usable; it must be
    // replaced before the cell is reset.
    if (FindByPath(r, ".FNCT.F0001") == nullptr) a = AddBlock(*r, "F0001");
    // Puts the block on a known cell, so that the result of a case does not depend on the case
    // before it.
    SetAsText(*a->View(), "33|18");
    std::string selected;
    std::string notes = Apply(*r, c.Scv, selected);
    TNod* block = FindByPath(r, ".FNCT.F0001");
    if (c.View == nullptr) {
      EXPECT_EQ(block, nullptr) << c.What;
    } else {
      ASSERT_NE(block, nullptr) << c.What;
      // In the overflow case 70000 and 99999999999 both end at 65535. The second does not fit in
      // 32 bits either, so a wrapped value would show here.
      EXPECT_EQ(GetAsText(*static_cast<TNodFnct*>(block)->View()), c.View) << c.What;
    }
    EXPECT_NE(notes.find(c.Note), std::string::npos) << c.What << ": " << notes;
  }
  // A link to a node the user may not read is refused; a level-4 user may make it.
  a = AddBlock(*r, "F0001");
  // The colon stands for the root as destination object, and Secret is the node added below it.
  const std::string link = Obj(".FNCT.F0001,1,1,588", ".In1,0,136,:,Secret,0,");
  std::string selected;
  std::string notes = Apply(*r, Obj(".,1,1,558", "") + link, selected, 2);
  auto* in1 = static_cast<TNodPropIOIn*>(FindByPath(a, ".In1"));
  EXPECT_EQ(in1->Link()->Target(), nullptr);
  EXPECT_NE(notes.find("not readable"), std::string::npos) << notes;
  // The same post is repeated with only the level changed, so the earlier refusal can come from
  // nothing but the read level.
  Apply(*r, Obj(".,1,1,558", "") + link, selected, 4);
  EXPECT_EQ(in1->Link()->Target(), secret);
}

// TakeSchemaSection moves the position behind the section it found, so repeated calls walk through
// the siblings. The views own no characters, so the source text has to outlive them.
TEST(ViewSchema, SectionsAndHeadersAreReadByTag) {
  const std::string text = "<SCV><OBJ>a<!OHD x,1>b</OBJ><OBJ></OBJ></SCV>";
  size_t position = 0;
  std::string_view scv, obj, header;
  ASSERT_TRUE(TakeSchemaSection(text, "SCV", position, scv));
  // The position belongs to the text being searched; moving on to the inner text means starting
  // again from 0.
  position = 0;
  ASSERT_TRUE(TakeSchemaSection(scv, "OBJ", position, obj));
  EXPECT_EQ(obj, "a<!OHD x,1>b");
  ASSERT_TRUE(ReadSchemaHeader(obj, "OHD", header));
  // The header is everything between the tag and the closing bracket, including the leading blank.
  EXPECT_EQ(header, " x,1");
  ASSERT_TRUE(TakeSchemaSection(scv, "OBJ", position, obj));
  // An empty section still counts as found; only the next call, with nothing left, returns false.
  EXPECT_EQ(obj, "");
  EXPECT_FALSE(TakeSchemaSection(scv, "OBJ", position, obj));
  // A header of 300 characters is refused as a whole and not shortened.
  EXPECT_FALSE(ReadSchemaHeader("<!OHD" + std::string(300, 'x') + ">", "OHD", header));
}

// The new block is linked to .Output of the resource and takes its title from the resource's
// label. The plain resource at the end gets no block, and the result is nullptr.
TEST_F(ViewRig, TheTraceShortcutAddsATraceBlockLinkedToTheTracedOutput) {
  TNodRess* r = AddPoint("R1");
  TNod* block = CreateTraceForResource(*r);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetName(), "F0001");
  EXPECT_EQ(block->GetClassId(), kClassTraceDigital);
  auto* in = static_cast<TNodPropIOIn*>(FindByPath(block, ".In"));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Link()->Target(), FindByPath(r, ".Output"));
  EXPECT_TRUE(GetAsBoolean(*FindByPath(block, ".Changed")));
  EXPECT_EQ(GetAsText(*FindByPath(block, ".Title")), r->GetLabel());
  EXPECT_EQ(GetAsLong(*FindByPath(block, ".Step")), 1000);
  EXPECT_EQ(CreateTraceForResource(*rig_.AddResource("Plain")), nullptr);
}

}  // namespace viewtest

namespace viewtest {

// The page of the resource's view for a request of the code, with or without write permission.
struct TViewPage {
  // The code after the page was written. It differs from the requested one when the request was
  // turned into the display.
  int32_t Code = 0;
  bool CanEdit = false;
  std::string Body;
  std::string Scripts;
};
// Write permission and user level go together here: 4 with write permission, 1 without.
TViewPage RenderView(TNodRess& r, int32_t code, bool write) {
  THTMLBuffer page;
  page.PageCode = code;
  page.WritePermission = write;
  page.UserLevel = write ? 4 : 1;
  TCurrentPageScope scope(&page);
  r.View()->WritePage();
  TViewPage out;
  out.Code = page.PageCode;
  out.CanEdit = page.ScriptSectionHas(0, "gCanEdit=true;");
  // ScriptSection takes no page argument, so the scripts are collected while the scope still holds
  // this page.
  for (int section = 0; section < kScriptSectionCount; ++section)
    out.Scripts += std::string(ScriptSection(section).View());
  out.Body = std::string(page.View());
  return out;
}

// Without write permission codes 512, 513 and 515 all end as 256. Code 256 stays the display even
// for a user who may write, so permission alone does not open the editor.
TEST_F(ViewRig, AReadOnlyUserAskingTheEditorGetsTheDisplay) {
  TNodRess* r = AddPoint("R1");
  AddBlock(*r, "F0001");
  struct {
    int32_t Code;
    bool Write;
    int32_t Shown;
    bool CanEdit;
  } const cases[] = {{512, false, 256, false},
                     {513, false, 256, false},
                     {512, true, 512, true},
                     {256, true, 256, false},
                     {515, false, 256, false}};
  for (const auto& c : cases) {
    TViewPage page = RenderView(*r, c.Code, c.Write);
    EXPECT_EQ(page.Code, c.Shown) << c.Code << " " << c.Write;
    EXPECT_EQ(page.CanEdit, c.CanEdit) << c.Code << " " << c.Write;
  }
  // The editor calls the objects with their pin records; the block catalogue offers the AND block's drag.
  TViewPage editor = RenderView(*r, 512, true);
  EXPECT_NE(editor.Scripts.find("WAddNewObj(\".FNCT.F0001\""), std::string::npos) << editor.Scripts;
  EXPECT_NE(editor.Scripts.find("gSelectedObjId=\".\";"), std::string::npos);
  TViewPage catalogue = RenderView(*r, 769, true);
  // Body and scripts are searched together, so the check holds wherever the catalogue puts the
  // drag text.
  EXPECT_NE((catalogue.Body + catalogue.Scripts).find("RESS^588|"), std::string::npos);
  // A GET of the trace shortcut adds nothing, even for a user who may write.
  RenderView(*r, 515, true);
  // F0001 is taken, so a trace block added by the request would have been F0002.
  EXPECT_EQ(FindByPath(r, ".FNCT.F0002"), nullptr);
}

}  // namespace viewtest

namespace viewtest {

// The post must change the text of the links from the full to the relative form without changing
// what they point to.
TEST_F(ViewRig, ActionSixFlipsThePathFormOfPublishedInputsAndShowsTheDisplay) {
  TNodRess* r = AddPoint("R1");
  TNodFnct* a = AddBlock(*r, "F0001");
  auto* in1 = static_cast<TNodPropIOIn*>(FindByPath(a, ".In1"));
  auto* in2 = static_cast<TNodPropIOIn*>(FindByPath(a, ".In2"));
  for (TNodPropIOIn* in : {in1, in2}) {
    SetAsText(*in->Link(), FindByPath(r, ".Output")->GetPath());
    // The title is empty; what counts is the published flag, since the action is about published
    // inputs.
    SetPinTitle(*in, true, "");
  }
  // Checks the starting form. If the links were relative from the start, the checks at the end
  // would prove nothing.
  ASSERT_EQ(GetAsText(*in1->Link())[0], ':');
  THTMLBuffer page;
  page.PageCode = kViewPageEditor;
  page.WritePermission = true;
  page.UserLevel = 4;
  page.RequestMethod = kHttpPost;
  page.PostedActions = true;
  // The posted form is written into the page's own buffer, where the view reads the pressed
  // button.
  page.Write("BP_6=1");
  {
    TCurrentPageScope scope(&page);
    r->View()->WritePage();
  }
  EXPECT_EQ(page.PageCode, kViewPageDisplay);
  EXPECT_EQ(GetAsText(*in1->Link())[0], '.');
  EXPECT_EQ(GetAsText(*in2->Link())[0], '.');
  EXPECT_EQ(in1->Link()->Target(), FindByPath(r, ".Output"));
}

}  // namespace viewtest
