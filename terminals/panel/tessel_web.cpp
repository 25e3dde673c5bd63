// The Tessel editor's web pages: the terminal's "Tessel" tab (the home and navigation settings, the list of
// the screens with their moves, copies and deletions, and the creation of a screen) and the pages of the
// screens and folders, each with the preview "Aperçu" drawn at the places the panel draws them.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/resource_store.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/panel/package.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/node_class.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "resources/points/local_points.h"
#include "resources/resource_pages.h"
#include "services/setpoints/setpoints.h"
#include "terminals/panel/panel_terminal.h"
#include "terminals/panel/panel_texts.h"
#include "terminals/panel/tessel_screens.h"

namespace tessel_web {

constexpr int32_t kFieldAddClass = 1;
constexpr int32_t kPicArrowUp = 11574;
constexpr int32_t kPicArrowDown = 11650;
constexpr int kActionAddTessel = 26;
// Limits both the scan that fills the list of classes to add and the id ApplyTesselField accepts
// back, so the two stay in step.
constexpr uint32_t kClassIdScanMax = 1024;
// The add list posts this id for a folder; ApplyTesselField accepts it only if NodClassById gives
// ClassTNodTesselFolder for it.
constexpr int32_t kClassIdFolder = 145;
constexpr int16_t kArtScreenBack = 125;
constexpr int16_t kArtBack = 6;
constexpr int16_t kArtForward = 7;
constexpr int16_t kArtTextOff = 142;
constexpr size_t kPreviewLabelMax = 18;
constexpr size_t kPreviewStatusMax = 9;
// The highest number that fits the four digits of a library address.
constexpr int32_t kLibraryNumberMax = 9999;
constexpr int16_t kSelectWidth = 200;

// The library address ("/ZIL" and four digits) of the library picture that is the same embedded file as
// the package picture of an index 1..7; empty when the library holds none.
std::string PanelPictureAddress(int index) {
  // Kept for the life of the process: the first call scans the whole library once, later calls
  // only read the table. Entry 0 stays unused, so a picture index addresses its own entry
  // directly.
  static std::array<int32_t, 8> numbers{};
  static bool found = false;
  if (!found) {
    found = true;
    for (int32_t n = 1; n <= kLibraryNumberMax; ++n) {
      // Position 0 means the library has no file under this number. It must be skipped, or it
      // would match a package picture that is missing too.
      const auto file = static_cast<int32_t>(GetLibraryFilePos(n));
      if (file == 0) continue;
      // An entry already filled is left alone, so the lowest library number wins when several
      // share one file. The loop does not stop at a match, because two indexes may stand for the
      // same file.
      for (int i = 1; i < static_cast<int>(numbers.size()); ++i)
        if (numbers[i] == 0 && PanelPackagePicture(static_cast<uint32_t>(TesselPictureOff(i))) == file)
          numbers[i] = n;
    }
  }
  if (index <= 0 || index >= static_cast<int>(numbers.size()) || numbers[index] == 0) return std::string();
  std::string digits = std::to_string(numbers[index]);
  // Pads to four digits: 42 becomes "0042" and the address "/ZIL0042". The min keeps the unsigned
  // subtraction from wrapping if the number ever had more than four digits.
  digits.insert(0, 4 - std::min<size_t>(4, digits.size()), '0');
  return "/ZIL" + digits;
}

// The URL of a package picture; empty for none.
std::string PackagePictureUrl(int16_t entry) {
  const int32_t file = PanelPackagePicture(static_cast<uint32_t>(entry));
  return file != 0 ? LibFileUrl(file) : std::string();
}

// The screens and folders of the folder at every level, in pre-order.
template <class F>
void ForEachTessel(TNod* folder, F f) {
  // A terminal without a Tessel folder simply yields no screens, so callers pass the result of
  // TesselFolderOf unchecked.
  if (folder == nullptr) return;
  // The walk starts after the folder itself and steps over nodes that are not screens, such as
  // property children. The next step starts from n, so f must not destroy or move the screen it is
  // given.
  for (TNod* n = NodNextInTree(folder, folder, false); n != nullptr; n = NodNextInTree(n, folder, false))
    if (auto* screen = dynamic_cast<TNodTessel*>(n)) f(*screen);
}

// Counts the nodes strictly between the two: a direct child of the folder has depth 0, a screen
// inside one subfolder has depth 1. If the folder is not an ancestor, the count runs up to the
// root.
int DepthBelow(const TNod& node, const TNod* folder) {
  int depth = 0;
  for (const TNod* n = node.Parent(); n != nullptr && n != folder; n = n->Parent()) ++depth;
  return depth;
}

std::string KindText(const TNodTessel& screen) {
  return GetText(screen.Kind() == kTesselKindFolder ? kTextTesselFolderClass : kTextTessel6RessClass);
}

// A select of the seven panel pictures for a picture-address child ("---": none).
void WritePictureSelect(THTMLBuffer& page, TNod* node, bool editable) {
  if (node == nullptr) return;
  const std::string value = GetAsText(*node);
  // The control is named by the child's path, which ties the choice to that child; a reader
  // without edit rights gets the select disabled.
  page.BeginSelect(1, kSelectWidth, node->GetPath(), false, "", !editable);
  page.AddOption("", "---", value.empty(), "");
  for (int index = 1; index < 8; ++index) {
    // An index whose picture is not in the library has no address to store, so it gets no option.
    const std::string address = PanelPictureAddress(index);
    if (!address.empty()) page.AddOption(address, address, address == value, "");
  }
  page.EndSelect();
}

// A picture placed in a preview box, its top left corner at (x, y).
void WritePlacedPicture(THTMLBuffer& page, int16_t entry, int x, int y) {
  // The coordinates count from the preview box, which is the positioned element around it. An
  // entry without a file writes nothing rather than a broken image.
  const std::string url = PackagePictureUrl(entry);
  if (url.empty()) return;
  page.Write("<img alt=\"\" style=\"position:absolute;left:" + std::to_string(x) +
             "px;top:" + std::to_string(y) + "px\" src=\"" + Escape(url, kEscapeHtmlAttribute) + "\">");
}

// A text placed in a preview box: centred on x within the width, its base line near y.
void WritePlacedText(THTMLBuffer& page, std::string_view text, int x, int y, int width,
                     std::string_view style, std::string_view css_class) {
  // Half the width is taken off x to find the left edge: the title, centred on 160 with width 220,
  // runs from 50 to 270. Only the text is escaped; style and css_class go in as given, so callers
  // pass literals.
  page.Write("<div class=\"" + std::string(css_class) +
             "\" style=\"position:absolute;left:" + std::to_string(x - width / 2) +
             "px;top:" + std::to_string(y) + "px;width:" + std::to_string(width) +
             "px;text-align:center;white-space:nowrap;overflow:hidden;" + std::string(style) + "\">");
  page.WriteEscaped(text);
  page.Write("</div>");
}

std::string Cut(std::string_view text, size_t n) {
  return std::string(text.substr(0, std::min(text.size(), n)));
}

// Tells the slot editor whether to offer an off and an on picture or a single one.
bool IsDigitalKind(const TNodRess& r) {
  return dynamic_cast<const TNodRessSetPointDigital*>(&r) != nullptr ||
         dynamic_cast<const TNodRessBasicDigital_*>(&r) != nullptr;
}

// The list of the screens of the terminal's Tessel folder, at every level in pre-order; for installers
// with the move arrows before and the copy and delete cells after.
class THTMLGridTessel : public THTMLGrid {
 public:
  THTMLGridTessel(TNodRessVisual2* terminal, bool installer)
      : THTMLGrid(terminal, nullptr, 0, true, 0, 0), terminal_(terminal), installer_(installer) {
    // The columns must match the cells WriteItemCells writes, in the same order: four for an
    // installer, two for anyone else.
    if (installer_) AddColumn(-1, kAlignCenter, "", false, false, 1);
    AddColumn(-60, kAlignLeft, GetText(kTextTesselLabel), false, false, 2);
    AddColumn(-30, kAlignLeft, GetText(kTextTesselType), false, false, 3);
    if (installer_) AddColumn(-10, kAlignCenter, "", false, false, 4);
    GroupFilterEnabled = false;
  }
  void FillItems() override {
    ForEachTessel(TesselFolderOf(*terminal_), [&](TNodTessel& screen) { AddItem(&screen); });
  }
  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    // The cast is unchecked and relies on FillItems adding nothing but TNodTessel items.
    auto* screen = static_cast<TNodTessel*>(item);
    THTMLBuffer& p = *PageBuffer();
    // The four action links share this parameter and differ in their page code, by which
    // HandleTesselAction chooses what to do with the screen.
    const std::string item_param = AppendUrlParam("ITEM", screen->GetPath());
    BeginStyledRow();
    if (installer_) {
      p.Write("<td style=\"width:1%;white-space:nowrap\">");
      p.WriteLink(NodePageUrl(terminal_, kTesselPageUp) + "?" + item_param, "", 0, false, 0, kPicArrowUp, "");
      p.WriteLink(NodePageUrl(terminal_, kTesselPageDown) + "?" + item_param, "", 0, false, 0, kPicArrowDown,
                  "");
      p.Write("</td>");
    }
    p.Write("<td class=\"tessel-label\">");
    // Indents four spaces a level and stops at 40: depth 2 gives 8, and from depth 10 on the
    // labels line up.
    for (int i = 0, n = std::min(DepthBelow(*screen, TesselFolderOf(*terminal_)) * 4, 40); i < n; ++i)
      p.Write("&nbsp;");
    p.WriteNodeLink(screen, 0, 0, 0, "", screen->GetLabel(), "");
    p.Write("</td>");
    p.WriteTextCell(KindText(*screen), false);
    if (installer_) {
      p.Write("<td style=\"white-space:nowrap\">");
      p.WriteConfirmImageLink(kPicEnable,
                              PostUrlScript(NodePageUrl(terminal_, kTesselPageDuplicate) + "?" + item_param),
                              "", GetText(kTextTesselDuplicate));
      p.WriteConfirmImageLink(
          kPicDelete, PostUrlScript(NodePageUrl(terminal_, kTesselPageDelete) + "?" + item_param),
          GetText(kTextTesselDelete) + ": " + screen->GetLabel(), GetText(kTextTesselDelete));
      p.Write("</td>");
    }
    p.Write("</tr>");
  }

 private:
  TNodRessVisual2* terminal_;
  bool installer_;
};

}  // namespace tessel_web

// ======== the terminal's Tessel tab

void TNodRessVisual2::WriteTesselTab(THTMLBuffer& page, bool editable) {
  using namespace tessel_web;
  // May be null. The home and navigation settings and the list are still written then, with no
  // screens in them; only the row that adds a screen is left out.
  TNod* tessel = TesselFolderOf(*this);
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextTesselHome);
  page.WriteChildChoiceRow(GetText(kTextPanelTessel), kPanelTesselMode,
                           IndexedChoiceText(GetText(kTextTesselHomeKinds), tessel_mode_ ? 1 : 0),
                           kSelectWidth);
  // The home screen, the menu access and the level matter only with the Tessel home chosen, so
  // they are hidden otherwise.
  if (tessel_mode_) {
    if (TNod* path = ChildById(kPanelTesselPath)) {
      page.BeginLabelRow(GetText(kTextTesselHomeScreen));
      page.BeginSelect(1, kSelectWidth, path->GetPath(), false, "", !editable);
      page.AddOption("", "---", tessel_path_.empty(), "");
      ForEachTessel(tessel, [&](TNodTessel& screen) {
        // The option's value is the path inside the Tessel folder, the same form tessel_path_
        // holds, so the comparison below can mark the current one. The label gets two dashes a
        // level: a screen "Hall" at depth 2 reads "----Hall".
        const std::string value = TesselPathOf(*this, screen);
        page.AddOption(
            value, std::string(static_cast<size_t>(DepthBelow(screen, tessel)) * 2, '-') + screen.GetLabel(),
            value == tessel_path_, "");
      });
      page.EndSelect();
      page.EndLabelRow();
    }
    if (TNod* acces = ChildById(kPanelTesselAcces))
      page.WriteLabelCheckBoxRow(GetText(kTextTesselMenuAccess), editable, acces);
    // The levels 1..4 valued by themselves.
    std::string levels;
    const std::string all = GetText(kTextTesselHomeLevels);
    std::string_view captions = all;
    // Turns captions split by bars into numbered choices, with "#" before the current level: the
    // captions "Low|High" at level 2 give "1=Low|#2=High". It stops when the captions run out or
    // at the highest level, whichever comes first.
    for (int level = 1; !captions.empty() && level <= kPanelTesselLevelMax; ++level) {
      const size_t bar = captions.find('|');
      // The last caption has no bar after it: find gives npos, substr then takes the whole rest,
      // and the captions become empty, which ends the loop.
      levels += (levels.empty() ? "" : "|") + std::string(level == tessel_level_ ? "#" : "") +
                std::to_string(level) + "=" + std::string(captions.substr(0, bar));
      captions = bar == std::string_view::npos ? std::string_view() : captions.substr(bar + 1);
    }
    page.WriteChildChoiceRow(GetText(kTextTesselHomeLevel), kPanelTesselLevel, levels, kSelectWidth);
  }
  page.WriteSubtitleRowById(kTextTesselNavigation);
  page.WriteChildChoiceRow(GetText(kTextTesselType), kPanelTesselMenu,
                           IndexedChoiceText(GetText(kTextTesselNavigationKinds), tessel_menu_ ? 1 : 0),
                           kSelectWidth);
  if (tessel_menu_)
    if (TNod* develop = ChildById(kPanelTesselDvlList))
      page.WriteLabelCheckBoxRow(GetText(kTextTesselDevelop), editable, develop);
  page.WriteSubtitleRowById(kTextTesselConfiguration);
  int count = 0;
  // Folders are counted too, since the walk passes them along with the screens; the number
  // therefore agrees with the items the grid below is given.
  ForEachTessel(tessel, [&](TNodTessel&) { ++count; });
  page.WriteLabelNoteRow(GetText(kTextTesselList), "Tessel (" + std::to_string(count) + ")");
  if (editable && tessel != nullptr) {
    page.BeginLabelRow(GetText(kTextTesselAdd));
    page.BeginSelect(1, kSelectWidth, MakeControlName(kPanelServiceTessel, kFieldAddClass), false, "", false);
    for (uint32_t id = 1; id <= kClassIdScanMax; ++id) {
      // NodClassById is asked only for ids known to be listed. Only the six-resource class and
      // classes derived from it pass the test below.
      if (!NodClassIdListed(id)) continue;
      const TNodClass& cls = NodClassById(id);
      if (!NodClassInherits(&cls, ClassTNodTessel6Ress)) continue;
      const std::string label =
          &cls == &ClassTNodTessel6Ress ? GetText(kTextTessel6RessClass) : NodClassLabel(cls);
      page.AddOption(std::to_string(id), label, false, "");
    }
    // A folder does not derive from the six-resource class, so the scan never finds it and it gets
    // an option of its own.
    page.AddOption(std::to_string(kClassIdFolder), GetText(kTextTesselFolderClass), false, "");
    page.EndSelect();
    page.WriteSubmitButton(kActionAddTessel, GetText(kTextTesselAddButton));
    page.EndLabelRow();
  }
  page.EndTable();
  // The edit right of the page decides whether the grid has its move, copy and delete cells.
  auto* grid = new THTMLGridTessel(this, editable);  // owned by the page
  grid->Prepare();
  grid->Render();
}

// Adding a screen takes two calls: the select's field stores the class id in add_class_, then the
// button's action creates the node. The select stands before the button in the form, so its value
// is posted first. Returning true means the field was dealt with here, even if nothing was
// created.
bool TNodRessVisual2::ApplyTesselField(const THTMLBuffer& page, std::string_view name,
                                       std::string_view value) {
  using namespace tessel_web;
  const int code = THTMLBuffer::PostedActionCode(name);
  if (code == kActionField && page.PostedPageCode == kPanelServiceTessel &&
      page.PostedIndex == kFieldAddClass) {
    add_class_ = static_cast<uint32_t>(StrToInt(value));
    return true;
  }
  if (code != kActionAddTessel) return false;
  TNod* tessel = TesselFolderOf(*this);
  const uint32_t id = add_class_;
  // Cleared before the checks, so a choice serves one press of the button whether or not it
  // succeeds.
  add_class_ = 0;
  // The posted number need not be one the select offered, so level, listing and limit are tested
  // again here, and the class after them.
  if (tessel == nullptr || !UserLevelAtLeast(3) || !NodClassIdListed(id) || id > kClassIdScanMax) return true;
  const TNodClass& cls = NodClassById(id);
  // Accepts exactly what the add row offers: a folder, or the six-resource class and its
  // descendants.
  if (&cls != &ClassTNodTesselFolder && !NodClassInherits(&cls, ClassTNodTessel6Ress)) return true;
  // The new node goes directly under the Tessel folder, under a numbered name that starts with
  // "Tessel".
  tessel->FindOrCreateChild(&cls, tessel->MakeNumberedName("Tessel"), true);
  return true;
}

bool TNodRessVisual2::HandleTesselAction(THTMLBuffer& page) {
  const int32_t code = page.PageCode;
  // The four Tessel page codes must stay one unbroken range, with the copy's code lowest and the
  // move down highest; any other code is left to the caller.
  if (code < kTesselPageDuplicate || code > kTesselPageDown) return false;
  TNod* tessel = TesselFolderOf(*this);
  auto* item = dynamic_cast<TNodTessel*>(page.GetItemNode(ClassTNodTessel));
  // Only an installer who may edit the page acts, and only on screens of this terminal.
  if (tessel != nullptr && item != nullptr && IsInside(item, tessel) && item != tessel &&
      PageMayInstall(page)) {
    if (code == kTesselPageUp) MoveAmongSiblingsBy(item, 1, 1);
    if (code == kTesselPageDown) MoveAmongSiblingsBy(item, 2, 1);
    // The item must not be used after Destroy. The copy test below cannot match then, because code
    // does not change.
    if (code == kTesselPageDelete && RequestMayAct() && UserMayDelete(item)) item->Destroy();
    if (code == kTesselPageDuplicate && RequestMayAct() && item->Parent() != nullptr) {
      // The copy stands beside its source under a name of its own, and its label gets a plus sign:
      // "Hall" becomes "Hall+". If Duplicate gives nothing, no label is set.
      const std::string label = item->GetLabel() + "+";
      if (TNod* copy = Duplicate(item, item->Parent()->MakeNumberedName("Tessel")))
        SetChildText(*copy, kTesselLibelle, label);
    }
  }
  // Reached whether the action was done or refused, so the user always lands back on the Tessel
  // tab.
  page.RedirectToNode(this, kPanelServiceTessel, "");
  return true;
}

// ======== the screens' pages

void TNodTessel::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& p = *pb;
  // Three conditions must hold together: the page's write permission, user level 3, and the write
  // level of this node. The result also reaches WriteKindRows, which disables its controls by it.
  const bool editable = p.WritePermission && UserLevelAtLeast(3) && UserLevelAtLeast(GetWriteLevel());
  if (editable && p.BeginPostedActions()) {
    std::string value;
    int code = 0;
    // The body is empty because no posted action has a handler of its own here; the loop only
    // steps through them before the page is cleared and written.
    while (p.NextPostedAction(value, code)) {
    }
  }
  p.Clear(true);
  p.PageCode = kPageDefault;
  p.BeginHeaderForm(tessel_web::KindText(*this) + " " + DoubleQuoted(GetLabel()), 0, this, kPageDefault,
                    EditHeaderButtons(editable), true);
  p.BeginTableRightColWide();
  // The label rows name just a child id and take the node from CurrentNode, so it must point to
  // this screen while they are written; the earlier node is put back afterwards.
  TNod* saved = p.CurrentNode;
  p.CurrentNode = this;
  if (editable)
    p.WriteChildTextInputRowById(kTextTesselLabel, kTesselLibelle, 40);
  else
    p.WriteChildRowById(kTextTesselLabel, kTesselLibelle);
  p.CurrentNode = saved;
  p.EndTable();
  WriteKindRows(p, editable);
  p.EndPage();
}

// The base adds no rows; each kind of screen overrides this to write its own between the label row
// and the end of the page.
void TNodTessel::WriteKindRows(THTMLBuffer&, bool) {}

void TNodTesselFolder::WriteKindRows(THTMLBuffer& page, bool editable) {
  using namespace tessel_web;
  // The navigation setting belongs to the terminal above this folder. When no terminal or setting
  // is found, the picture rows are written as for button navigation.
  auto* terminal = dynamic_cast<TNodRessVisual2*>(FindAncestorOfClass(this, ClassTNodRessVisual2));
  TNod* menu = terminal != nullptr ? terminal->ChildById(kPanelTesselMenu) : nullptr;
  if (menu != nullptr && GetAsBoolean(*menu)) return;  // list navigation shows no folder pictures
  page.BeginTableRightColWide();
  page.BeginLabelRow(GetText(kTextTesselFolderImage));
  WritePictureSelect(page, ChildById(kTesselFolderImg), editable);
  page.EndLabelRow();
  page.BeginLabelRow(GetText(kTextTesselPreview));
  page.Write(
      "<div class=\"tessel-preview\" style=\"position:relative;width:120px;height:120px;"
      "background-color:#202020;font-family:Arial;font-weight:bold;color:#B0B0B0\">");
  WritePlacedPicture(page, TesselPictureOff(GetDefaultPicture()), 25, 22);
  // The mark is 14 wide and centred on 7, so it starts at the left edge of the box. It sits 52
  // below the picture's top, the same distance as the "A" mark in the screen preview.
  WritePlacedText(page, "B", 7, 74, 14, "font-size:12px", "tessel-mark");
  page.Write("</div>");
  page.EndLabelRow();
  page.EndTable();
}

void TNodTessel6Ress::WriteKindRows(THTMLBuffer& page, bool editable) {
  using namespace tessel_web;
  page.Write("<table class=\"tessel-slots\" style=\"width:100%\">");
  for (int slot = 1; slot <= kTesselSlots; ++slot) {
    // Odd slots open a table row and even slots close it, so the number of slots must stay even
    // for the rows to balance.
    if (slot % 2 == 1) page.Write("<tr>");
    page.Write("<td style=\"vertical-align:top;width:50%\"><table>");
    page.Write("<tr><td colspan=\"2\"><b>" + std::to_string(slot) + "</b></td></tr>");
    TNodRess* resource = SlotResource(slot);
    page.WriteLabelNoteRow(GetText(kTextTesselResource), resource != nullptr ? resource->GetLabel() : "---");
    page.BeginLabelRow(GetText(kTextTesselLink));
    // Each property has six consecutive child ids, one a slot. Slot 4 has its link at 6, its kind
    // at 12, its off and on pictures at 18 and 24, and its text at 30.
    EmitLinkPickField(ChildById(kTesselLinkFirst + slot - 1), false);
    page.EndLabelRow();
    const int kind = kinds_[slot - 1];
    if (TNod* node = ChildById(kTesselKindFirst + slot - 1)) {
      page.BeginLabelRow(GetText(kTextTesselDisplay));
      page.BeginSelect(1, kSelectWidth, node->GetPath(), false, "", !editable);
      page.AddOption("0", GetText(kTextTesselImage), kind == kTesselSlotPicture, "");
      page.AddOption("1", GetText(kTextTesselText), kind == kTesselSlotText, "");
      page.EndSelect();
      page.EndLabelRow();
    }
    // The saved kind picks the rows: a text slot gets its text, a picture slot with a digital
    // resource gets off and on pictures. Everything else, an empty link included, gets one
    // picture, kept in the off child.
    if (kind == kTesselSlotText) {
      if (TNod* text = ChildById(kTesselTextFirst + slot - 1)) {
        page.BeginLabelRow(GetText(kTextTesselText));
        page.WriteNodeTextInput(15, false, text, "", "", !editable, "");
        page.EndLabelRow();
      }
    } else if (resource != nullptr && IsDigitalKind(*resource)) {
      page.BeginLabelRow(GetText(kTextTesselImageOff));
      WritePictureSelect(page, ChildById(kTesselImgOffFirst + slot - 1), editable);
      page.EndLabelRow();
      page.BeginLabelRow(GetText(kTextTesselImageOn));
      WritePictureSelect(page, ChildById(kTesselImgOnFirst + slot - 1), editable);
      page.EndLabelRow();
    } else {
      page.BeginLabelRow(GetText(kTextTesselImage));
      WritePictureSelect(page, ChildById(kTesselImgOffFirst + slot - 1), editable);
      page.EndLabelRow();
    }
    page.Write("</table></td>");
    if (slot % 2 == 0) page.Write("</tr>");
  }
  page.Write("</table>");
  WritePreview(page);
}

void TNodTessel6Ress::WritePreview(THTMLBuffer& page) {
  using namespace tessel_web;
  page.BeginTableRightColWide();
  page.BeginLabelRow(GetText(kTextTesselPreview));
  page.Write(
      "<div class=\"tessel-preview\" style=\"position:relative;width:320px;height:240px;overflow:hidden;"
      "background-color:#101010;font-family:Arial;font-weight:bold\">");
  // The pictures are placed absolutely, so later ones lie over earlier ones: the background has to
  // be written first.
  WritePlacedPicture(page, kArtScreenBack, 0, 38);
  WritePlacedPicture(page, kArtBack, 5, 0);
  WritePlacedPicture(page, kArtForward, 277, 0);
  WritePlacedText(page, Cut(GetLabel(), kPreviewLabelMax), 160, 6, 220, "font-size:22px;color:#346EC2",
                  "tessel-title");
  for (int slot = 1; slot <= kTesselSlots; ++slot) {
    TNodRess* resource = SlotResource(slot);
    if (resource == nullptr) continue;  // an empty link leaves its place empty
    // Three columns 100 apart and two rows 90 apart. Slot 3 lands at (225, 55) and slot 5 at (125,
    // 145). Dividing by 4 gives row 0 for slots 1 to 3 and row 1 for 4 to 6; a seventh slot would
    // still fall in the second row.
    const int x = ((slot - 1) % 3) * 100 + 25;
    const int y = (slot / 4) * 90 + 55;
    const std::string cell = "tessel-slot-" + std::to_string(slot);
    page.Write("<div class=\"tessel-slot " + cell + "\">");
    if (kinds_[slot - 1] == kTesselSlotText) {
      WritePlacedPicture(page, kArtTextOff, x, y);
      WritePlacedText(page, texts_[slot - 1], x + 35, y + 28, 70, "font-size:12px;color:#B0B0B0",
                      "tessel-text");
    } else {
      // The preview uses the off picture whatever the state of the resource; the status text below
      // carries the current state.
      WritePlacedPicture(page, TesselPictureOff(GetPictureIndex(slot, *resource)), x, y);
    }
    if (dynamic_cast<TNodRessSetPointDigital*>(resource) != nullptr)
      WritePlacedText(page, "A", x - 15 + 7, y + 64 - 12, 14, "font-size:12px;color:#B0B0B0", "tessel-mark");
    // Centred on the picture with width 100, the status spans x-15 to x+85. That is exactly one
    // column, so neighbours meet without overlapping: 10 to 110 for slot 1, 110 to 210 for slot 2.
    WritePlacedText(page, Cut(resource->GetStatusText(), kPreviewStatusMax), x + 35, y + 70, 100,
                    "font-size:12px;color:#B0B0B0", "tessel-status");
    page.Write("</div>");
  }
  page.Write("</div>");
  page.EndLabelRow();
  page.EndTable();
}
