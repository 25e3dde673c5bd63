/*
 * Keeps the graph kind and the work-area size in file-level variables and serves the page on which
 * they are edited. The Create stage publishes the node through SystemPreferences() and declares
 * its children; GetChildValue and SetChildValue connect two of those children to the variables. A
 * new graph kind is stored, then reported with ChildChanged, and NodeChanged hands it to
 * GraphMenuUpdateHook. WritePage works in a fixed order: it takes the banner upload or the posted
 * actions first, then clears the buffer and writes the page from the resulting state.
 */
#include "tree/system/display_preferences.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/menu_entries.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "tree/process/process_root.h"

ORVO_NOD_CLASS_DEFINE(TNodSystemPreferences, TNodProperty, NodInfoDefault(0, 0));

THook<void(uint8_t graph_kind)> GraphMenuUpdateHook;
THook<bool(std::string& report)> NumberTracesFromLabelsHook;

namespace {

constexpr int32_t kTextMenuPreferences = 962016;

// Set in the Create stage and cleared by the destructor, so callers of SystemPreferences() must
// expect null. The node is not owned through this pointer.
TNodSystemPreferences* Preferences = nullptr;
// The stored choice, 0 to 4. A 0 is kept as 0 so that the page can show it as its own option; code
// that needs a real viewer asks EffectiveGraphKind().
uint8_t TheGraphKind = 0;
uint8_t TheWorkAreaSize = 0;

}  // namespace

TNodSystemPreferences* SystemPreferences() {
  return Preferences;
}

uint8_t GraphKind() {
  return TheGraphKind;
}

uint8_t WorkAreaSize() {
  return TheWorkAreaSize;
}

// Only 0 is replaced: 0 gives 3, while 1, 2 and 4 come back as stored, so "none" stays "none".
uint8_t EffectiveGraphKind() {
  return TheGraphKind == kGraphDefault ? static_cast<uint8_t>(kGraphHtml5) : TheGraphKind;
}

TNodSystemPreferences::~TNodSystemPreferences() {
  // If another preferences node has gone through its Create stage in the meantime, the pointer is
  // already that node's and must survive this destruction.
  if (Preferences == this) Preferences = nullptr;
}

void TNodSystemPreferences::HandleStage(uint8_t stage) {
  TNodProperty::HandleStage(stage);
  if (stage == kNodStageStart) {
    AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupConfiguration, 4, 0, 0, kTextMenuPreferences));
    return;
  }
  if (stage == kNodStageStop) RemoveMenuEntriesOf(this);
  if (stage != kNodStageCreate) return;
  Preferences = this;
  if (TNod* port = DeclareProperty(kPrefDefZOPPort, ClassTNodPropLong, kNodDeclared, 0)) SetAsLong(*port, 81);
  if (TNod* delay = DeclareProperty(kPrefDOTestDelay, ClassTNodPropLong, kNodDeclared, 0))
    SetAsLong(*delay, 300);
  // The graph kind and the work-area size get no default here. They live in the file-level
  // variables, which outlast the node, so a node created later in the same process shows the
  // values last set.
  DeclareProperty(kPrefScSize, ClassTNodPropVirtualShort, kNodDeclared, 0);
  DeclareProperty(kPrefPing, ClassTNodPropBoolean, kNodDeclared, 0);
  DeclareProperty(kPrefGraph, ClassTNodPropVirtualShort, kNodDeclared, 0);
}

std::string TNodSystemPreferences::GetChildName(int32_t id) const {
  switch (id) {
    case kPrefDefZOPPort:
      return "DefZOPPort";
    case kPrefDOTestDelay:
      return "DOTestDelay";
    case kPrefScSize:
      return "ScSize";
    case kPrefPing:
      return "Ping";
    case kPrefGraph:
      return "Graph";
    default:
      return TNodProperty::GetChildName(id);
  }
}

bool TNodSystemPreferences::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPrefScSize:
      ValueFromShort(value, TheWorkAreaSize);
      return true;
    case kPrefGraph:
      ValueFromShort(value, TheGraphKind);
      return true;
    default:
      return TNodProperty::GetChildValue(id, value);
  }
}

bool TNodSystemPreferences::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPrefScSize:
      // The clamp works on the full integer before the narrowing: 7 becomes 3, -1 becomes 0, and
      // 256 becomes 3 instead of wrapping to 0.
      TheWorkAreaSize = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 0, 3));
      return true;
    case kPrefGraph: {
      uint8_t kind = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 0, 4));
      // Writing the kind already in use raises no change, which spares the menu update. The
      // variable is set before ChildChanged because NodeChanged passes on the variable, not the
      // written value.
      if (kind != TheGraphKind) {
        TheGraphKind = kind;
        ChildChanged(kPrefGraph);
      }
      return true;
    }
    default:
      return TNodProperty::SetChildValue(id, value);
  }
}

void TNodSystemPreferences::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this) {
    if (node->Id() == kPrefDOTestDelay) {
      // Keeps the delay at 1 or more: 0 or -5 is replaced by 1. If this write is itself reported
      // as a change, the value is then 1 and the test fails, so the correction cannot loop.
      if (GetAsLong(*node) < 1) SetAsLong(*node, 1);
      return;
    }
    if (node->Id() == kPrefGraph) {
      GraphMenuUpdateHook(TheGraphKind);
      return;
    }
  }
  TNodProperty::NodeChanged(node);
}

bool TNodSystemPreferences::Ping() {
  TNod* ping = ChildById(kPrefPing);
  return ping != nullptr && GetAsBoolean(*ping);
}

// ---- the page

namespace {

// Texts of the preferences page (assets/texts/tree/system.txt).
enum : int32_t {
  kTextPreferences = 915660,
  kTextKeysBox = 915661,
  kTextGraphViewer = 915662,
  kTextZelNetCompatibility = 915663,
  kTextEmulation = 915664,
  kTextNumberIntoLegend = 915665,
  kTextTraceNumbers = 915666,
  kTextAssignAutomatically = 915667,
  kTextAssignConfirm1 = 915668,
  kTextAssignConfirm2 = 915669,
  kTextAssignConfirm3 = 915670,
  kTextNetwork = 915671,
  kTextMonitoring = 915672,
  kTextDorixLF = 915673,
  kTextBrowser = 915674,
  kTextWorkAreaSize = 915675,
  // The page adds the size to this id, so 915676 to 915679 are taken and a fifth size would run
  // into the full-screen caption at 915680.
  kTextScreenFirst = 915676,  // + size 0..3
  kTextFullScreen = 915680,
  kTextAssignReport = 915681,
  kTextDefaultPage = 915682,
  kTextPanelWidth = 915683,
  // Indexed in step with kPrefPanelWidths: three widths use 915684 to 915686. A fourth width needs
  // the ids after it moved, since 915687 is the banner caption.
  kTextPanelWidthFirst = 915684,  // + 0..2: little, medium, big
  kTextBanner = 915687,
  kTextBannerReset = 915688,
  kTextBannerRefused = 915689,
};

constexpr int32_t kPicPreferences = 4201;
constexpr int32_t kSkinTitlePicture = 1;
constexpr int32_t kSkinPanelWidth = 31;
constexpr int16_t kBannerFrameWidth = 700;
constexpr int16_t kBannerFrameHeight = 40;
constexpr int kBannerInputWidth = 320;

// Nodes the page gathers switches of; each may be missing.
TNod* ProcessNode(TNod& from) {
  return FindByPath(&from, ":orvo");
}
// Accepts a null node so that lookups below a missing parent simply give null, and the page leaves
// out the matching row.
TNod* ChildOf(TNod* node, int32_t id) {
  return node != nullptr ? node->ChildById(id) : nullptr;
}

}  // namespace

// Page code 10 writes just the upload form for the banner frame and returns. Code 9 applies the
// posted banner and then shows the full page; other codes run the posted actions before showing
// it.
void TNodSystemPreferences::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  TNod* process = ProcessNode(*this);
  TNod* key_box = ChildOf(process, kProcessEKey);
  TNod* registry = ChildOf(process, kProcessRESS);
  TNod* gui = ChildOf(process, kProcessGUI);
  TNod* zel_net = ChildOf(process, kProcessZelNet);
  const bool zel_net_on = zel_net != nullptr && GetAsBoolean(*zel_net);
  std::string report;
  const int32_t code = p->PageCode;

  if (code == kPrefPageBannerForm) {
    p->Clear(true);
    p->WriteUploadForm(0, this, kPrefPageBannerUpload, kPrefButtonBannerUpload, kPrefButtonBannerReset, 0,
                       kTextBannerReset, true, kBannerInputWidth, "");
    return;
  }
  bool banner_changed = false;
  // The short circuit keeps ApplyBanner to the upload page code. For other codes both banner flags
  // stay false.
  const bool banner_refused = code == kPrefPageBannerUpload && !ApplyBanner(*p, banner_changed);

  if (code != kPrefPageBannerUpload && p->BeginPostedActions()) {
    std::string value;
    int posted = 0;
    while (p->NextPostedAction(value, posted)) {
      // The full-screen box has no boolean node behind it, so it is recognised by page code 0 and
      // index 1. Its state is the text of the GUI node, "SYN" for on and empty for off, and that
      // node's write level decides who may change it.
      if (posted == kActionField && p->PostedPageCode == kPrefFullScreenCode &&
          p->PostedIndex == kPrefFullScreenField) {
        if (gui != nullptr && UserLevelAtLeast(gui->GetWriteLevel()))
          SetAsText(*gui, StrToBool(value) ? "SYN" : "");
      } else if (posted == kPrefButtonAssign && UserLevelAtLeast(3) && zel_net_on && registry != nullptr) {
        // The report is shown in this page: a request never waits for a box on the desktop.
        NumberTracesFromLabelsHook(report);
      }
    }
  }

  // The posted body has been read: the page starts afresh; a new banner shows in the title strip at once.
  p->Clear(true);
  if (banner_changed) p->AddLoadScriptLine("ZEL.H.reload(parent.WTitle);");
  p->PageCode = kPageDefault;
  // The choices are posted with the header's "Enable".
  p->BeginHeaderForm(GetText(kTextPreferences), kPicPreferences, this, kPageDefault,
                     HeaderButtons({kActionEnable, kActionCancel, kActionRefresh}), true);
  p->BeginImageSideLayout(kPicPreferences);
  if (banner_refused) {
    p->BeginLabelRow("");
    p->WriteColoredSpanText(GetText(kTextBannerRefused), "red", true, false);
    p->EndLabelRow();
  }
  if (!report.empty()) {
    p->BeginTitledSection(kTextAssignReport, 0);
    p->Write("<tr><td colspan=\"2\">");
    p->WriteReadOnlyTextArea(80, 10, report);
    p->Write("</td></tr>");
    p->EndTitledSection();
  }

  p->BeginTitledSection(kTextPreferences, 0);
  if (key_box != nullptr) p->WriteLabelCheckBoxRow(GetText(kTextKeysBox), p->WritePermission, key_box);
  if (TNod* graph = ChildById(kPrefGraph)) {
    p->BeginLabelRow(GetText(kTextGraphViewer));
    p->BeginSelect(1, 0, graph->GetPath(), false, "", !p->WritePermission);
    // The position in this array is the graph kind that gets stored, so entries must not be
    // reordered. Kind 4 is not among the choices.
    static constexpr const char* kViewers[] = {"", "ActiveX", "OrvoGraphX", "HTML 5"};
    for (int i = 0; i < 4; ++i) p->AddOption(std::to_string(i), kViewers[i], TheGraphKind == i, "");
    p->EndSelect();
    p->EndLabelRow();
  }
  p->WriteSubtitleRowById(kTextZelNetCompatibility);
  if (zel_net != nullptr) p->WriteLabelCheckBoxRow(GetText(kTextEmulation), p->WritePermission, zel_net);
  if (TNod* legend = ChildOf(registry, kRessRegistryLegendNumber))
    p->WriteLabelCheckBoxRow(GetText(kTextNumberIntoLegend), p->WritePermission, legend);
  if (UserLevelAtLeast(3) && zel_net_on) {
    p->BeginLabelRow(GetText(kTextTraceNumbers));
    p->WriteConfirmSubmitImage(kPrefButtonAssign, kPicCommand,
                               GetText(kTextAssignConfirm1) + " " + GetText(kTextAssignConfirm2) + " " +
                                   GetText(kTextAssignConfirm3),
                               GetText(kTextAssignAutomatically));
    p->EndLabelRow();
  }
  p->WriteSubtitleRowById(kTextNetwork);
  if (TNod* monitoring = ChildOf(FindByPath(this, ":Net"), kHardMonitor))
    p->WriteLabelCheckBoxRow(GetText(kTextMonitoring), p->WritePermission, monitoring);
  if (TNod* dorix = ChildOf(process, kProcessZNDorixLF))
    p->WriteLabelCheckBoxRow(GetText(kTextDorixLF), p->WritePermission, dorix);
  p->EndTitledSection();
  WriteBrowserSection(*p, gui);
  p->EndImageSideLayout();
}

// A true result also covers having nothing to do: no active skin, no banner child, a request that
// is not a POST, or no picture attached. Those paths leave changed untouched, so the caller must
// pass it in as false.
bool TNodSystemPreferences::ApplyBanner(THTMLBuffer& page, bool& changed) {
  TNod* skin = SkinHooks.Active();
  TNod* banner = skin != nullptr ? skin->ChildById(kSkinTitlePicture) : nullptr;
  if (banner == nullptr || page.RequestMethod != kHttpPost) return true;
  // The reset button rides in the same multipart form as the picture: its field name is in the body.
  uint32_t at = 0;
  // The quotes belong to the searched text: "BP_2" with its closing quote cannot match a longer
  // field name such as BP_21.
  const bool reset = page.FindStr("\"BP_" + std::to_string(kPrefButtonBannerReset) + "\"", 0, true, at);
  std::string name;
  std::unique_ptr<TBuffer> picture = page.ExtractUploadedFile(name, 255);
  // Without the write level, a post that carries neither a reset nor a picture is not reported as
  // refused, because nothing was asked for.
  if (!UserLevelAtLeast(banner->GetWriteLevel())) return !reset && picture == nullptr;
  TZODValue value;
  if (reset) {
    // A reset stores a blob of size zero, and it wins when the same form also carries a picture.
    TBuffer empty(0, 16);
    ValueFromBlob(value, &empty);
    changed = banner->SetValue(value);
    return true;
  }
  if (picture == nullptr) return true;
  ValueFromBlob(value, picture.get());
  // The tests run from left to right and stop at the first failure, so an empty picture or one the
  // storage does not admit never reaches SetValue and counts as refused.
  changed =
      picture->Size() > 0 && StoreAdmits(THard::TStoreUse::kTree, picture->Size()) && banner->SetValue(value);
  return changed;
}

void TNodSystemPreferences::WriteBrowserSection(THTMLBuffer& page, TNod* gui) {
  THTMLBuffer* p = &page;
  p->BeginTitledSection(kTextBrowser, 0);
  if (TNod* size = ChildById(kPrefScSize)) {
    p->BeginLabelRow(GetText(kTextWorkAreaSize));
    p->BeginSelect(1, 0, size->GetPath(), false, "", !p->WritePermission);
    for (int i = 0; i < 4; ++i)
      p->AddOption(std::to_string(i), GetText(kTextScreenFirst + i), TheWorkAreaSize == i, "");
    p->EndSelect();
    p->EndLabelRow();
  }
  if (gui != nullptr) {
    p->BeginLabelRow(GetText(kTextDefaultPage));
    WriteHomeMenuSelect(*p);
    p->EndLabelRow();
    p->WriteCheckBoxRowById(kTextFullScreen, kPrefFullScreenCode, kPrefFullScreenField,
                            GetAsText(*gui) == "SYN", p->WritePermission);
  }
  TNod* skin = SkinHooks.Active();
  if (TNod* width = skin != nullptr ? skin->ChildById(kSkinPanelWidth) : nullptr) {
    const int32_t current = GetAsLong(*width);
    p->BeginLabelRow(GetText(kTextPanelWidth));
    // The width belongs to the skin, so its own write level locks the list, not the page's
    // permission.
    p->BeginSelect(1, 0, width->GetPath(), false, "", !UserLevelAtLeast(width->GetWriteLevel()));
    bool offered = false;
    for (size_t i = 0; i < std::size(kPrefPanelWidths); ++i) {
      offered = offered || current == kPrefPanelWidths[i];
      p->AddOption(std::to_string(kPrefPanelWidths[i]),
                   GetText(kTextPanelWidthFirst + static_cast<int32_t>(i)), current == kPrefPanelWidths[i],
                   "");
    }
    // A stored width outside 180, 250 and 300, say 220, is added as "220px" and selected, so the
    // list shows the value really in force.
    if (!offered) p->AddOption(std::to_string(current), std::to_string(current) + "px", true, "");
    p->EndSelect();
    p->EndLabelRow();
    p->BeginLabelRow(GetText(kTextBanner));
    EmitIFrame("", "", NodePageUrl(this, kPrefPageBannerForm), kBannerFrameWidth, kBannerFrameHeight, 0, true,
               false);
    p->EndLabelRow();
  }
  p->EndTitledSection();
}
