// The graph folder, prepared graphs and the trace block drawn by a web actor, through the pages the HTTP
// server serves: the trace list and its numbers, the menu entries that follow the graph mode, the prepared
// graph commands and their rights, the graph pages of each mode and their bad input.
#include "services/graphs/graph_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kit/actor_call.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/graphs/graph_control.h"
#include "services/graphs/prepared_graphs.h"
#include "services/histories/trace_blocks.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "tree/system/display_preferences.h"
#include "web/menus/menus.h"

// A web actor for the trace block's answers: its size, and a mark where it copies its frame.
class TGraphTestActor : public TNodFolder, public TWebActor {
 public:
  const TNodClass& Class() const override;
  int16_t ActorWidth() const override { return Width; }
  int16_t ActorHeight() const override { return Height; }
  // Keeps the size it is given: the create call stores 300 by 300 through here, and the content
  // call draws at the size found here, so the actor test can read the first and preset the second.
  void SetActorSize(int16_t width, int16_t height) override {
    Width = width;
    Height = height;
  }
  // The mark tells two answers of the trace block apart: the refresh answer must contain it and
  // the content answer must not.
  void WriteFrameCopyScript(THTMLBuffer& page) override { page.Write("/*frame copy*/"); }
  int16_t Width = 0, Height = 0;
};
ORVO_NOD_CLASS(TGraphTestActor);
ORVO_NOD_CLASS_DEFINE(TGraphTestActor, TNodFolder, NodInfoDefault(0, 0));

namespace graphfoldertest {

// The hook takes a plain function, which cannot carry a fixture pointer, so the running fixture
// leaves the address of its variables here. It is null outside a test, and the hook has to be
// removed before it goes back to null.
TSessionVariables* SessionVars = nullptr;
// Ignores the page and gives the same variables for whichever one asks, so a search text posted in
// one request is still there in the next, as in a single session.
TSessionVariables* VarsOf(const THTMLBuffer&) {
  return SessionVars;
}

// Gives an address with the path copied in unencoded and the read-only flag at its end. For
// "/orvo/X" read-only the result is "/RIA/Grapher?trace=/orvo/X&ro"; the escaped slashes the mode
// 3 case looks for are therefore added by the page.
std::string Grapher(std::string_view path, bool read_only) {
  return "/RIA/Grapher?trace=" + std::string(path) + (read_only ? "&ro" : "");
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Serves pages from a small tree with one analog trace on the boiler and one digital trace on the
// pump. The raw node pointers belong to the rig's tree and are not deleted here. Each test starts
// with no stored graph kind and no grapher hook, so the mode in use is the in-page graph until a
// test changes one of them.
class GraphFolder : public ::testing::Test {
 protected:
  GraphFolder() : rig_(EncodeDateTime(2026, 3, 10, 12, 0, 0)) {
    boiler_ = rig_.AddResource("Boiler");
    pump_ = rig_.AddResource("Pump");
    rig_.RunSeconds(12);
    temp_ = Block(boiler_, ClassTNodFnctTraceAnalog, "F1", "Boiler temp");
    run_ = Block(pump_, ClassTNodFnctTraceDigital, "F2", "Pump running");
    prefs_ = TNod::Create(ClassTNodSystemPreferences, "Pref", &rig_.Root());
    prefs_->RunStage(kNodStageStart);
    // The address is set before the hook is installed, so the hook never hands out a null session.
    SessionVars = &vars_;
    SessionPageHooks.Variables.Install(&VarsOf);
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
    // The leading :: is needed: inside the fixture the plain name GraphFolder means the fixture
    // class, not the function that returns the tree's graph folder.
    folder_ = ::GraphFolder();
    // Comes after the blocks and the preferences have been added, because the tests find traces by
    // serial number, both in form field names and in the MoTRA parameter.
    rig_.Root().NumberUnnumbered();
    // The tree's grapher service installed its launcher; each case chooses whether there is one.
    BuildGrapherUrlHook.Remove();
  }
  // Undoes the setup in reverse: the client goes while the session hook still answers, and the
  // hook goes before its pointer is cleared. The grapher hook is removed as well, since a test may
  // have installed one and hooks outlive the fixture.
  ~GraphFolder() override {
    SetGraphKind(0);
    client_.reset();
    SessionPageHooks.Variables.Remove();
    SessionVars = nullptr;
    BuildGrapherUrlHook.Remove();
  }
  // The class passed in must derive from TNodFnctTrace, as the result of the cast is used at once
  // to set the title.
  TNodFnctTrace* Block(TNodRess* r, const TNodClass& cls, const char* name, const char* title) {
    auto* b = dynamic_cast<TNodFnctTrace*>(rig_.Add(cls, name, r->FnctFolder()));
    SetChildText(*b, kTraceTitle, title);
    return b;
  }
  // Stores the kind through the preferences node as a user's choice would be. The stored kind and
  // the mode in use can differ: 3 without a grapher is kept as 3 but used as 4.
  void SetGraphKind(int kind) {
    TZODValue v;
    ValueFromShort(v, static_cast<int16_t>(kind));
    prefs_->SetChildValue(kPrefGraph, v);
  }
  // Joins the node's path, a page code and a query. Code 0 adds no suffix, which gives the node's
  // main page; code 1 on the graph folder gives "/orvo/GRAPH-1".
  std::string Url(const TNod* node, int32_t code = 0, const std::string& query = "") {
    return GetUrlPath(node) + (code != 0 ? "-" + std::to_string(code) : "") + query;
  }
  // The page with its blanks as blanks.
  static std::string Plain(std::string page) {
    page = AsRead(std::move(page));
    return page;
  }
  // The level is the user level the request is made with. What comes back is the body alone, so a
  // refused command has to be recognised by its missing effect and not by a status.
  std::string Get(const std::string& url, int level) { return Plain(client_->Get(url, level).Body); }
  std::string Post(const std::string& url, const std::string& body, int level) {
    return Plain(client_->Post(url, body, level).Body);
  }
  // Form fields name a trace by its serial padded to eight digits, while MoTRA takes it unpadded:
  // serial 42 is "C_00000042" in a field and "MoTRA=42" in a link.
  static std::string Serial(const TNod* n) { return IntToZeroFilled(n->Serial(), 8); }

  // Declared first so that it is destroyed last: the client below holds a pointer to the rig's
  // root, and the node pointers lead into its tree.
  TResourceRig rig_;
  TNodRess* boiler_ = nullptr;
  TNodRess* pump_ = nullptr;
  TNodFnctTrace* temp_ = nullptr;
  TNodFnctTrace* run_ = nullptr;
  TNod* prefs_ = nullptr;
  TNodGraphFolder* folder_ = nullptr;
  TSessionVariables vars_;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(GraphFolder, FourMenuEntriesAndTheGraphGeneratorFollowsTheModeInUse) {
  ASSERT_NE(folder_, nullptr);
  ASSERT_NE(SystemMenuFolder, nullptr);
  struct TWant {
    int32_t Key;
    uint8_t Group, Level;
    int32_t Caption;
  };
  // Mode 0 counts as 3.
  const TWant entries[] = {
      {kGraphPageTraces, 1, 1, 9256}, {kGraphPageChoose, 1, 1, 9155}, {kGraphPageEdit, 2, 3, 9155}};
  for (const TWant& w : entries) {
    TNodGUISubMenu* e = SystemMenuFolder->FindSubMenu(folder_, w.Key);
    ASSERT_NE(e, nullptr) << w.Key;
    // The group sits above the low eight bits of Code, so group 2 covers the codes 512 to 767.
    EXPECT_EQ(e->Code >> 8, w.Group) << w.Key;
    EXPECT_EQ(e->Level, w.Level) << w.Key;
    EXPECT_EQ(e->Caption, w.Caption) << w.Key;
  }
  // The tree's grapher service was there when the folder started: mode 3 offers the "Graph generator".
  EXPECT_NE(SystemMenuFolder->FindSubMenu(folder_, kGraphPageShow), nullptr);
  // The stored kind is still unset, which reads as the grapher mode. The fixture has removed the
  // grapher hook, so the mode in use falls back to the in-page graph.
  EXPECT_EQ(GraphMode(), kGraphModeGrapher);
  EXPECT_EQ(GraphModeInUse(), kGraphModeInPage);
  struct TCase {
    int Kind;
    bool Grapher;
    uint8_t InUse;
    bool Entry;
  };
  // Without a grapher, kind 3 is used as 4 and loses its menu entry; with one, kinds 3 and 0 are
  // both used as 3 and have it. Kinds 1, 2 and 4 are used as stored, and 4 has no entry even when
  // a grapher is there.
  const TCase cases[] = {{1, false, 1, true}, {2, false, 2, true}, {4, false, 4, false}, {3, false, 4, false},
                         {1, true, 1, true},  {3, true, 3, true},  {0, true, 3, true},   {4, true, 4, false}};
  for (const TCase& c : cases) {
    // The hook is set before the kind is stored. The fixture's removal of the hook left the menu
    // entry in place, as checked above, so the menu catches up when the preference is written and
    // not when the hook changes.
    if (c.Grapher)
      BuildGrapherUrlHook.Install(&Grapher);
    else
      BuildGrapherUrlHook.Remove();
    SetGraphKind(c.Kind);
    EXPECT_EQ(GraphModeInUse(), c.InUse) << c.Kind << " " << c.Grapher;
    TNodGUISubMenu* grapher = SystemMenuFolder->FindSubMenu(folder_, kGraphPageShow);
    EXPECT_EQ(grapher != nullptr, c.Entry) << c.Kind << " " << c.Grapher;
    if (grapher != nullptr) {
      EXPECT_EQ(grapher->Code >> 8, 1);
      EXPECT_EQ(grapher->Level, 1);
      EXPECT_EQ(grapher->Caption, 9099);
    }
    EXPECT_EQ(GraphKind(), c.Kind) << "the stored mode is kept as stored";
  }
}

TEST_F(GraphFolder, TheTraceListFiltersAndShowsTheNumberColumnWhenTheProcessNumbers) {
  std::string page = Get(Url(folder_), 3);
  // The number in parentheses is the count of traces listed; it drops to 1 once a search leaves
  // one of them out.
  EXPECT_NE(page.find(" (2)"), std::string::npos);
  EXPECT_NE(page.find("Boiler temp"), std::string::npos);
  EXPECT_NE(page.find("Pump running"), std::string::npos);
  EXPECT_EQ(page.find("name=\"C_" + Serial(temp_) + "\""), std::string::npos) << "no numbers: no No. column";
  // The search text (posted, kept in the session) on the title or the resource's label, any case.
  std::string search;
  {
    // A grid is built on a throwaway page just to learn the name of its search field. The page
    // must be current and have its node set before the grid is constructed, and the inner block
    // ends that scope before the next request is served.
    THTMLBuffer b;
    TCurrentPageScope scope(&b);
    b.CurrentNode = folder_;
    THTMLGridGraphFolder grid(folder_, nullptr);
    search = grid.SearchName;
  }
  // The capitals show that case is ignored: "PUMP" matches the trace on the pump and nothing on
  // the boiler.
  page = Post(Url(folder_), search + "=PUMP", 1);
  EXPECT_NE(page.find(" (1)"), std::string::npos);
  EXPECT_EQ(page.find("Boiler temp"), std::string::npos);
  page = Post(Url(folder_), search + "=temp", 1);
  EXPECT_NE(page.find("Boiler temp"), std::string::npos);
  EXPECT_EQ(page.find("Pump running"), std::string::npos);
  // The search text stays in the session after a post, so it is dropped here; otherwise the pages
  // below would still be filtered by "temp".
  vars_.clear();
  // With the process numbering on: the Id as an input for installers, as a text below.
  SetChildBoolean(rig_.Process(), kProcessZelNet, true);
  page = Get(Url(folder_), 3);
  EXPECT_NE(page.find("name=\"C_" + Serial(temp_) + "\" value=\"0\""), std::string::npos) << page;
  page = Get(Url(folder_), 2);
  EXPECT_EQ(page.find("name=\"C_" + Serial(temp_) + "\""), std::string::npos);
  struct TCase {
    std::string Body;
    int Level;
    int16_t Id;
  };
  // The cases run in order on the same trace, so each expects the Id the earlier ones left. 12 is
  // stored at level 3; 14 at level 2, 0 and "abc" leave it at 12; 5000 is brought down to 999; an
  // unknown serial and the serial of a resource leave 999.
  const TCase cases[] = {
      {"C_" + Serial(temp_) + "=12", 3, 12},    {"C_" + Serial(temp_) + "=14", 2, 12},
      {"C_" + Serial(temp_) + "=0", 3, 12},     {"C_" + Serial(temp_) + "=abc", 3, 12},
      {"C_" + Serial(temp_) + "=5000", 3, 999}, {"C_99999999=7", 3, 999},
      {"C_" + Serial(boiler_) + "=7", 3, 999},
  };
  for (const TCase& c : cases) {
    Post(Url(folder_), c.Body, c.Level);
    EXPECT_EQ(temp_->Id(), c.Id) << c.Body << " at level " << c.Level;
  }
}

TEST_F(GraphFolder, TheTraceListLinksFollowTheMode) {
  const std::string serial = std::to_string(temp_->Serial());
  std::string page = Get(Url(folder_), 1);
  // With no grapher the in-page mode is in use, and its link opens a 700 by 600 window that names
  // the trace by its unpadded serial.
  EXPECT_NE(page.find("/orvo/GRAPH-1?MoTRA=" + serial + "&amp;','Graph','width=700 ,height=600"),
            std::string::npos)
      << page;
  SetGraphKind(1);
  page = Get(Url(folder_), 1);
  // In mode 1 the trace is named by its path instead of its serial, with the slashes
  // percent-encoded and the leading one dropped.
  EXPECT_NE(page.find("MoTRA=orvo%2FRESS%2FBoiler%2FFNCT%2FF1"), std::string::npos)
      << "the path without its /";
  EXPECT_NE(page.find("/orvo/RESS/Boiler/FNCT/F1/Export"), std::string::npos) << "the values' page";
}

TEST_F(GraphFolder, TheGraphPagesOfEachMode) {
  const std::string serial = std::to_string(temp_->Serial());
  // Mode 4: the graph of the history, sized once to the window.
  std::string page = Get(Url(folder_, 1, "?MoTRA=" + serial), 1);
  EXPECT_NE(page.find("<title>Trace"), std::string::npos);
  EXPECT_NE(page.find("new jsGraphics("), std::string::npos);
  // The slashes of the address are written as \/ because it stands inside a script string; the C++
  // literal doubles the backslash.
  EXPECT_NE(page.find("\\/orvo\\/GRAPH-1?MoTRA=" + serial + "&GrWidth='+MyWidth+'&GrHeight='+MyHeight);"),
            std::string::npos);
  EXPECT_NE(page.find("LIB.js-659899"), std::string::npos) << "the page loads the drawing library";
  page = Get(Url(folder_, 1, "?MoTRA=" + serial + "&GrWidth=840&GrHeight=700"), 1);
  EXPECT_EQ(page.find("ZEL.H.setUrl(document"), std::string::npos) << "no second reload";
  EXPECT_NE(page.find("width:801px"), std::string::npos) << "the window's width takes over";
  // A MoTRA naming nothing, or not a number: the page without a graph.
  for (const char* bad : {"?MoTRA=abc", "?MoTRA=99999999", "?MoTRA=%22%3C/script%3E"}) {
    page = Get(Url(folder_, 1, bad), 1);
    EXPECT_EQ(page.find("new jsGraphics("), std::string::npos) << bad;
    EXPECT_EQ(page.find("</script>\""), std::string::npos) << bad;
  }
  // Without a history, the prepared graphs to choose from.
  page = Get(Url(folder_, 1), 1);
  EXPECT_EQ(page.find("new jsGraphics("), std::string::npos);
  // Modes 1 and 2: the control's tag and its three parameters, escaped.
  SetGraphKind(1);
  // %22 decodes to a quote, which has to come back as &quot; because the parameters stand inside a
  // quoted attribute. PREPA is handed on under the name GRPP.
  page = Get(Url(folder_, 1, "?PREPA=a%22b"), 3);
  EXPECT_NE(page.find("<OBJECT classid=\"clsid:"), std::string::npos);
  EXPECT_NE(page.find("if(!window.isActiveXSupported()){ "), std::string::npos);
  EXPECT_NE(page.find("<param name=AcxParams value=\"GRPH=7|GRPP=a&quot;b|NOP=|\">"), std::string::npos)
      << page;
  EXPECT_NE(page.find("<param name=HostAdd value=\""), std::string::npos);
  // %5C decodes to a backslash and is handed on as a slash. This request differs from the one
  // above in both level and parameter, and its GRPH value is 1 instead of 7.
  page = Get(Url(folder_, 1, "?MoTRA=a%5Cb"), 2);
  EXPECT_NE(page.find("<param name=AcxParams value=\"GRPH=1|MOTRA=a/b|NOP=|\">"), std::string::npos);
  SetGraphKind(2);
  page = Get(Url(folder_, 1, "?Update=1"), 3);
  EXPECT_NE(page.find("#Version=-1,-1,-1,-1"), std::string::npos);
  // Mode 3 with a grapher: its address, read-only below level 3.
  SetGraphKind(3);
  BuildGrapherUrlHook.Install(&Grapher);
  // Here MoTRA is a path and goes to the grapher as given. Level 2 is below 3, so the hook is
  // called as read-only and adds "&ro"; the page then escapes the slashes for its script.
  page = Get(Url(folder_, 1, "?MoTRA=/orvo/RESS/Boiler/FNCT/F1"), 2);
  EXPECT_NE(page.find("Grapher?trace=\\/orvo\\/RESS\\/Boiler\\/FNCT\\/F1&ro"), std::string::npos);
}

TEST(GraphObjectHost, TheBase64FormWithoutPaddingAndTheHostParameters) {
  EXPECT_EQ(Base64EncodeStr("a"), "YS");
  EXPECT_EQ(Base64EncodeStr("ab"), "YWI");
  EXPECT_EQ(Base64EncodeStr("abc"), "YWJj");
  THTMLBuffer page;
  page.SessionId = 1234567890;
  page.HostText = "10.0.0.5";
  page.HostPort = 8080;
  // For mode 1 the encoded part is the session number followed by a colon, then the host and port
  // in plain text. Mode 3 leaves the colon out and adds another "@" with more fields after the
  // port.
  EXPECT_EQ(GraphObjectHost(page, 1), Base64EncodeStr("#1234567890:") + "@10.0.0.5:8080");
  const std::string tool = GraphObjectHost(page, 3);
  // rfind from position 0 can match only at the start, so this is a test of the prefix that does
  // not search the rest of the text.
  EXPECT_EQ(tool.rfind(Base64EncodeStr("#1234567890") + "@10.0.0.5:8080@", 0), 0u) << tool;
  // The expected ending works out to three bars.
  EXPECT_EQ(tool.substr(tool.size() - 3), "||" + std::string("|").substr(0, 1)) << tool;
  // A short session number is filled with zeros to ten digits before it is encoded, so 12 becomes
  // 0000000012.
  page.SessionId = 12;
  EXPECT_EQ(GraphObjectHost(page, 3).rfind(Base64EncodeStr("#0000000012") + "@", 0), 0u);
}

TEST_F(GraphFolder, PreparedGraphCommandsNeedAnInstaller) {
  const std::string edit = Url(folder_, kGraphPageEdit);
  // The same post is sent at level 2 and then at level 3, so the missing node after the first can
  // be due to nothing but the level.
  Post(edit, "BP_13=1", 2);
  EXPECT_EQ(CountChildrenOfClass(folder_, ClassTNodGrphPrep), 0) << "a user cannot add one";
  Post(edit, "BP_13=1", 3);
  auto* prep = dynamic_cast<TNodGrphPrep*>(folder_->FindChildByName("PREP1"));
  ASSERT_NE(prep, nullptr);
  EXPECT_EQ(prep->GetLabel(), "PREP1") << "an empty label: the name";
  prep->SetLibelle("Heating");
  // Takes PREP2 and stands after PREP1. The copy made below is therefore named PREP3, yet it must
  // be placed between the two and not at the end.
  folder_->NewPrep("Last");
  // Duplicate: the next free name, the label with "+", right after the original.
  Get(Url(folder_, kGraphPageDuplicate, "?ITEM=PREP1"), 2);
  EXPECT_EQ(CountChildrenOfClass(folder_, ClassTNodGrphPrep), 2);
  const std::string page = Get(Url(folder_, kGraphPageDuplicate, "?ITEM=PREP1"), 3);
  auto* copy = dynamic_cast<TNodGrphPrep*>(folder_->FindChildByName("PREP3"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetLabel(), "Heating+");
  EXPECT_EQ(prep->NextSibling(), copy);
  EXPECT_NE(page.find("Heating+"), std::string::npos) << "the editing list is shown";
  Get(Url(folder_, kGraphPageDelete, "?ITEM=PREP3"), 2);
  EXPECT_NE(folder_->FindChildByName("PREP3"), nullptr);
  Get(Url(folder_, kGraphPageDelete, "?ITEM=PREP3"), 3);
  EXPECT_EQ(folder_->FindChildByName("PREP3"), nullptr);
  // The selection list: a link and the label, nothing to edit.
  const std::string choose = Get(Url(folder_, kGraphPageChoose), 1);
  EXPECT_NE(choose.find("Heating"), std::string::npos);
  // The command addresses of the editing pages carry ITEM=, so its absence means the list offers
  // neither duplicate nor delete.
  EXPECT_EQ(choose.find("ITEM="), std::string::npos);
}

TEST_F(GraphFolder, TracksOfAPreparedGraph) {
  TNodGrphPrep* prep = folder_->NewPrep("Plant");
  const std::string url = Url(prep);
  Post(url, "BP_1=1", 2);
  EXPECT_EQ(prep->FirstChild(), prep->ChildById(kPrepLibelle)) << "a user adds nothing";
  // BP_1 adds a trace track and BP_2 a threshold. The two kinds are numbered separately, so three
  // posts give TRKT1, TRKT2 and TRKS1.
  Post(url, "BP_1=1", 3);
  Post(url, "BP_1=1", 3);
  Post(url, "BP_2=1", 3);
  auto* t1 = dynamic_cast<TNodGrphTrackTrace*>(prep->FindChildByName("TRKT1"));
  auto* t2 = dynamic_cast<TNodGrphTrackTrace*>(prep->FindChildByName("TRKT2"));
  auto* s1 = dynamic_cast<TNodGrphTrackSeuil*>(prep->FindChildByName("TRKS1"));
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t2, nullptr);
  ASSERT_NE(s1, nullptr);
  // A path given while the label is empty names the track after the block and chooses its drawing.
  SetAsText(*t2->ChildById(kTrackTracePath), temp_->GetPath());
  EXPECT_EQ(t2->Value(), "Boiler temp");
  EXPECT_EQ(t2->RenderKind(), kGrphTrackLine);
  SetAsText(*t1->ChildById(kTrackTracePath), run_->GetPath());
  EXPECT_EQ(t1->RenderKind(), kGrphTrackSteps);
  // The path set above has already filled the label, so it is emptied first; the cleared path is
  // then tried under the same condition in which a path chooses the drawing.
  SetAsText(*t1, "");
  SetAsText(*t1->ChildById(kTrackTracePath), "");
  EXPECT_EQ(t1->RenderKind(), kGrphTrackSteps) << "a cleared path keeps the drawing";
  // Duplicating TRKT2 while TRKT1 exists gives TRKT3, labelled with "+", right after it.
  Get(Url(prep, kPrepPageDuplicate, "?ITEM=TRKT2"), 3);
  auto* t3 = dynamic_cast<TNodGrphTrackTrace*>(prep->FindChildByName("TRKT3"));
  ASSERT_NE(t3, nullptr);
  EXPECT_EQ(t3->Value(), "Boiler temp+");
  EXPECT_EQ(t2->NextSibling(), t3);
  // The copy goes in before the threshold, so the final order is TRKT1, TRKT2, TRKT3, TRKS1.
  EXPECT_EQ(t3->NextSibling(), s1);
  // The track's page selects it on the prepared graph's page; its rows show there.
  const std::string page = Get(Url(t2, kPrepPageTrack), 3);
  EXPECT_NE(page.find("Boiler temp"), std::string::npos);
  EXPECT_NE(page.find(GetPathFrom(t2->ChildById(kTrackOffset), &rig_.Root(), false)), std::string::npos)
      << "the offset row";
}

TEST_F(GraphFolder, APreparedGraphDrawsItsTracksAndLeavesOutAHistoryNamingNothing) {
  TNodGrphPrep* prep = folder_->NewPrep("Plant");
  auto* line = dynamic_cast<TNodGrphTrackTrace*>(prep->AddTrack(ClassTNodGrphTrackTrace));
  auto* gone = dynamic_cast<TNodGrphTrackTrace*>(prep->AddTrack(ClassTNodGrphTrackTrace));
  auto* threshold = dynamic_cast<TNodGrphTrackSeuil*>(prep->AddTrack(ClassTNodGrphTrackSeuil));
  ASSERT_NE(threshold, nullptr);
  SetAsText(*line->ChildById(kTrackTracePath), temp_->GetPath());
  SetAsText(*gone->ChildById(kTrackTracePath), ":orvo.RESS.Nothing.FNCT.F9");
  SetChildText(*threshold, kTrackColor, "---");
  SetChildDouble(*threshold, kTrackValue, 50);
  // The cast relies on temp_ being an analog block. The samples are dated 100 and 50 seconds
  // before now, so the history holds recent points to draw.
  static_cast<TTraceAnalog*>(temp_->Trace())->Append({kTraceSampleFlag, NowLocal() - 100, 20});
  static_cast<TTraceAnalog*>(temp_->Trace())->Append({kTraceSampleFlag, NowLocal() - 50, 30});
  SetChildText(*prep, kPrepBckColor, "#102030");
  SetChildSmall(*prep, kPrepRefresh, 30);
  std::string page = Get(Url(prep, kPrepPageGraph), 1);
  EXPECT_NE(page.find("background-color:#102030;height:650px;width:1001px;"), std::string::npos);
  // Three tracks were added, but the one whose path names no block is left out of the legend,
  // which leaves the trace and the threshold.
  EXPECT_EQ(Count(page, "<td width=20 style=\"cursor:pointer;background-color:"), 2)
      << "two tracks in the legend";
  EXPECT_NE(page.find("jg.Tw(\"#000000\",1,new Array(0,650,999,650,"), std::string::npos);
  EXPECT_NE(page.find("jg.Tw(\"---\",1,new Array(0,"), std::string::npos) << "a threshold without colour";
  EXPECT_NE(page.find("CONTENT=\"30; URL="), std::string::npos) << "the automatic refresh";
  // The suffix 7 is the code of the graph page requested above, so the reload comes back to the
  // same page with the window's width added.
  EXPECT_NE(page.find("\\/orvo\\/GRAPH\\/PREP1-7?GrWidth='+MyWidth"), std::string::npos);
}

TEST_F(GraphFolder, ATraceBlockAnswersItsWebActor) {
  TNod* view = TNod::Create(ClassTNodFolder, "View", &rig_.Root());
  auto* actor = static_cast<TGraphTestActor*>(TNod::Create(ClassTGraphTestActor, "A1", view));
  TNod* params = TNod::Create(ClassTNodFolder, "Params", actor);
  TActorCall call;
  call.Actor = actor;
  call.Params = params;
  call.View = view;
  call.ActorNumber = 12;
  THTMLBuffer page;
  // The block's answers are written to the current page, so the scope must stay open for all the
  // calls below.
  TCurrentPageScope scope(&page);
  page.CurrentNode = view;
  page.UserLevel = 3;
  call.Kind = kActCallSizeMode;
  temp_->AnswerActorCall(call);
  EXPECT_EQ(call.AnswerByte, 2);
  EXPECT_EQ(call.Target, temp_);
  // Creating sets the actor's size and fills the empty parameter folder with the seven children
  // checked below, which the content call then reads.
  call.Kind = kActCallCreate;
  temp_->AnswerActorCall(call);
  EXPECT_EQ(actor->Width, 300);
  EXPECT_EQ(actor->Height, 300);
  const std::pair<int32_t, const char*> names[] = {
      {1, "Color"}, {2, "Offset"}, {3, "Unit"}, {4, "Maximum"}, {5, "Minimum"}, {6, "Header"}, {7, "Footer"}};
  for (const auto& [id, name] : names) {
    TNod* p = params->ChildById(id);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->GetName(), name);
  }
  EXPECT_EQ(GetAsText(*params->ChildById(1)), "#000000");
  EXPECT_EQ(GetAsLong(*params->ChildById(5)), -100);
  // Content: a line track in the parameter's colour, the actor's size, its number in the legend's ids.
  static_cast<TTraceAnalog*>(temp_->Trace())->Append({kTraceSampleFlag, NowLocal() - 100, 20});
  static_cast<TTraceAnalog*>(temp_->Trace())->Append({kTraceSampleFlag, NowLocal() - 50, 30});
  SetAsText(*params->ChildById(1), "#00AA00");
  // Turns the legend on. Footer is left at its default, which is why the time scale is expected to
  // be missing.
  SetAsText(*params->ChildById(6), "1");
  actor->SetActorSize(400, 250);
  // A window width is put in the query on purpose: the drawing must still come out 401px wide from
  // the actor's 400, and not follow the 900.
  page.Query = "GrWidth=900&";
  call.Kind = kActCallContent;
  temp_->AnswerActorCall(call);
  // Copied into a string because the page is cleared and reused for the next call.
  std::string p(page.View());
  EXPECT_NE(p.find("height:250px;width:401px;"), std::string::npos) << "the actor's size, not the window's";
  EXPECT_NE(p.find("jg.TextID='MyText_12';"), std::string::npos);
  EXPECT_NE(p.find("id=\"MyText_12\""), std::string::npos) << "the legend (Header)";
  EXPECT_NE(p.find("jg.Tw(\"#00AA00\",1,new Array("), std::string::npos);
  EXPECT_EQ(p.find("MyTimeScale"), std::string::npos) << "no footer";
  EXPECT_EQ(p.find("/*frame copy*/"), std::string::npos);
  // The controls are freed and the text is cleared between calls, so each answer is checked alone
  // and the mark found after the refresh cannot come from an earlier one.
  page.FreeControls();
  page.Clear(true);
  call.Kind = kActCallRefresh;
  temp_->AnswerActorCall(call);
  EXPECT_NE(std::string(page.View()).find("/*frame copy*/"), std::string::npos);
  page.FreeControls();
  page.Clear(true);
  call.Kind = kActCallParamPage;
  temp_->AnswerActorCall(call);
  p = std::string(page.View());
  // The captions are display texts and differ from the names of the children: Color is shown as
  // "Couleur", Header as "Titre" and Footer as "Pied".
  for (const char* caption : {"Couleur", "Offset", "Unit", "Maximum", "Minimum", "Titre", "Pied"})
    EXPECT_NE(p.find(caption), std::string::npos) << caption;
  page.FreeControls();
}

}  // namespace graphfoldertest
