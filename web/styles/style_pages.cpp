// The pages of the named web styles: the folder's frameset with the list of styles beside the editor of the
// selected one, and the editor of a style.
#include <algorithm>
#include <string>

#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/text_style.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "web/styles/style_texts.h"
#include "web/styles/web_styles.h"

namespace {

// The fonts the editor offers beside its name field.
constexpr const char* kFontChoices[] = {"Arial",       "Arial Black", "Times New Roman", "Verdana",
                                        "Courier New", "Georgia",     "Trebuchet MS",    "Comic Sans MS"};

// An empty name is answered before the lookup. The cast turns both an unknown name and a child of
// another class into null, so callers need one null test.
TNodWebStyle* StyleNamed(TNod* folder, std::string_view name) {
  if (name.empty()) return nullptr;
  return dynamic_cast<TNodWebStyle*>(folder->FindChildByName(name));
}

// Children of other classes are passed over; null means the folder holds no style, a case that
// WriteFrameset handles.
TNodWebStyle* FirstStyle(TNod* folder) {
  for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* s = dynamic_cast<TNodWebStyle*>(c)) return s;
  return nullptr;
}

// The result starts with a blank so that it can follow the previous attribute directly. The URL is
// escaped as an attribute value because its parameters can contain characters that HTML would read
// as markup.
std::string FrameSource(const THTMLBuffer& p, const TNod* node, int32_t code, std::string_view parameters) {
  return " src=\"" + Escape(p.NodeUrlWithParams(node, code, parameters), kEscapeHtmlAttribute) + "\"";
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The folder

void TNodFolderWebStyle::ApplyItemAction(int32_t code) {
  // The page buffer is not tested here: WritePage, the caller, has already returned when there is
  // none.
  THTMLBuffer* p = CurrentPageBuffer;
  std::string name;
  p->GetParam("ITEM", name, 63);
  TNodWebStyle* style = StyleNamed(this, name);
  // ITEM comes from the request, so the style must exist and the rights are tested here again;
  // hiding the links in WriteList does not stop a typed URL.
  if (style == nullptr || !p->WritePermission || !UserLevelAtLeast(GetWriteLevel())) return;
  switch (code) {
    // Deleting and copying come only from the confirmed POST of the list's cells.
    case kStylePageDelete:
      if (!RequestMayAct()) break;
      // STYLE is dropped so that the lookup in WritePage does not find the deleted style by its
      // old name and falls back to the first one.
      p->RemoveParam("STYLE");
      style->FreeLater(true);
      break;
    case kStylePageMoveUp:
      MoveAmongSiblings(style, kMoveUp);
      break;
    case kStylePageMoveDown:
      MoveAmongSiblings(style, kMoveDown);
      break;
    case kStylePageDuplicate:
      if (!RequestMayAct()) break;
      // The copy gets a fresh child name, since siblings are looked up by name. When no copy is
      // made, STYLE keeps its old value.
      if (TNod* copy = Duplicate(style, MakeUniqueChildName("Style_", 0, false, ClassTNodWebStyle))) {
        // A node added to a folder that is already past the created state has to be started here;
        // otherwise it is left to the folder's own start. WritePage does the same for a new style.
        if (State() > kNodStateCreated) copy->RunStage(kNodStageStart);
        p->SetParam("STYLE", copy->GetName());
      }
      break;
    default:
      break;
  }
}

void TNodFolderWebStyle::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // The range test relies on the action codes being consecutive, 2 to 5. Code 4, for example,
  // moves the style down and then becomes 1, so the answer is the list and not the frameset. A new
  // action code must stay inside this range.
  if (p->PageCode >= kStylePageDelete && p->PageCode <= kStylePageDuplicate) {
    ApplyItemAction(p->PageCode);
    p->PageCode = kStylePageList;
  }
  // ITEM only names the target of one action and is finished with here; STYLE, the selection,
  // stays for the lookup below.
  p->RemoveParam("ITEM");
  if (p->LastPostedAction() == kActionAdd && p->WritePermission && UserLevelAtLeast(GetWriteLevel())) {
    // Adding selects the new style through STYLE. If creation fails, the page is written with the
    // previous selection.
    if (TNod* style = TNod::Create(ClassTNodWebStyle, MakeNumberedName("Style_"), this)) {
      if (State() > kNodStateCreated) style->RunStage(kNodStageStart);
      p->SetParam("STYLE", style->GetName());
    }
  }
  std::string name;
  p->GetParam("STYLE", name, 63);
  TNodWebStyle* selected = StyleNamed(this, name);
  // A missing or unknown name, or a style waiting to be freed, falls back to the first style. The
  // result can still be null when the folder has none.
  if (selected == nullptr || selected->PendingFree) selected = FirstStyle(this);
  // Output starts only after the actions above, so the list shows their result in the same answer.
  p->Clear(false);
  if (p->PageCode == kStylePageList) {
    WriteList();
  } else {
    WriteFrameset(selected);
  }
}

void TNodFolderWebStyle::WriteList() {
  THTMLBuffer* p = CurrentPageBuffer;
  // The same rights as in ApplyItemAction decide whether the move, copy and delete links are
  // offered.
  const bool editor = p->WritePermission && UserLevelAtLeast(GetWriteLevel());
  p->MarkGridPresent();
  uint16_t count = 0;
  // The pager needs the total before the first row, so the styles are counted with the same filter
  // as the row loop below; the two must stay alike. The limit keeps the 16-bit count from wrapping
  // to 0. With 15 rows a page, 32 styles take three pages.
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (dynamic_cast<TNodWebStyle*>(c) != nullptr && !c->PendingFree && count < 65535) ++count;
  p->BeginPaging(count, kStyleRowsPerPage);
  p->BeginHeaderForm(GetText(kTextStyles), kPicStyle, this, kStylePageList,
                     HeaderButtons({kActionRefresh, kActionAdd}), false);
  p->BeginFitHeightArea(0, 0, false, "");
  // Seven columns for the seven cells of each row: move links, editor link, legend, name, example,
  // copy and delete. A cell added to the rows needs an entry here too.
  const THTMLBuffer::TColumn columns[] = {{-1, 0, 0},
                                          {-1, 0, 0},
                                          {-40, 0, kTextStyleLabel},
                                          {-20, 0, kTextStyleName},
                                          {-30, 0, kTextStyleExample},
                                          {-1, 0, 0},
                                          {-1, 0, 0}};
  p->BeginColumnsTable(columns, sizeof columns / sizeof columns[0], 1, 0, 0, false);
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* s = dynamic_cast<TNodWebStyle*>(c);
    // NextRowInPage is asked last, so that nodes which get no row are not counted as rows of the
    // page.
    if (s == nullptr || s->PendingFree || !p->NextRowInPage()) continue;
    // The actions are pages of the folder, not of the style, so the style travels as the ITEM
    // parameter.
    const std::string item = AppendUrlParam("ITEM", s->GetName());
    p->BeginRow(20, 0);
    p->Write("<td class=\"nobr\">");
    if (editor) {
      p->WriteNodeLink(this, kStylePageMoveUp, 0, kPicPrevious, "", "", item);
      p->WriteNodeLink(this, kStylePageMoveDown, 0, kPicNext, "", "", item);
    }
    p->Write("</td><td>");
    // This link addresses the style node itself and opens in the editor frame, so the list stays
    // in place beside it.
    p->WriteNodeLink(s, kPageDefault, 0, kPicStyle, "WStyleEdite", "", "");
    p->Write("</td>");
    p->WriteTextCell(s->GetLabel(), false);
    p->WriteTextCell(s->GetName(), false);
    // The example cell carries the style's own look, which lets the installer compare styles
    // without opening them.
    p->Write("<td" + TextStyleAttribute(s->Style(), false) + ">");
    p->WriteEscaped(GetText(kTextStyleExample));
    p->Write("</td>");
    if (editor) {
      p->Write("<td>");
      WriteConfirmPostLink(*p, p->NodeUrlWithParams(this, kStylePageDuplicate, item),
                           GetText(kTextStyleDuplicate), "",
                           ActionQuestion(kTextWouldYouDuplicate, s->GetLabel()));
      p->Write("</td>");
      WriteConfirmPostCell(*p, this, kStylePageDelete, item, kPicDelete,
                           GetText(kTextStyleDelete) + ": " + s->GetLabel(),
                           ActionQuestion(kTextWouldYouDelete, s->GetLabel()));
    } else {
      // Two empty cells replace copy and delete, so that a reader's row also has seven cells.
      p->WriteEmptyCell();
      p->WriteEmptyCell();
    }
    p->Write("</tr>");
  }
  p->WritePagerRow();
  p->CloseAllTables();
}

void TNodFolderWebStyle::WriteFrameset(TNod* selected) {
  THTMLBuffer* p = CurrentPageBuffer;
  // WritePage has already cleared the buffer for an ordinary page; the frameset clears it again
  // because it writes its own outermost elements.
  p->Clear(true);
  p->Write("<html><title>");
  p->WriteEscaped(GetText(kTextStyles));
  p->Write("</title><frameset frameSpacing=\"1\" cols=\"*,380px\"><frame name=\"WStyleList\"");
  // The selection is handed on to the list frame, whose request goes through WritePage again with
  // page code 1.
  const std::string style_param = selected != nullptr ? AppendUrlParam("STYLE", selected->GetName()) : "";
  p->Write(FrameSource(*p, this, kStylePageList, style_param));
  p->Write(" scrolling=\"no\" marginwidth=\"0\" marginheight=\"0\"><frame name=\"WStyleEdite\"");
  // With no style in the folder the frame gets no source and stays blank until a list link loads
  // an editor into it.
  if (selected != nullptr) p->Write(FrameSource(*p, selected, kPageDefault, ""));
  p->Write(" scrolling=\"no\" marginwidth=\"0\" marginheight=\"0\"></frameset></html>");
}

// ---------------------------------------------------------------------------------------------------------
// A style's editor

void TNodWebStyle::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // This has to come before the rows are written: they read the properties back, and would
  // otherwise show the values from before the post.
  p->LastPostedAction();  // applies the posted fields
  p->Clear(false);
  p->MarkGridPresent();
  p->BeginHeaderForm(GetText(kTextStyle) + " \"" + GetName() + "\"", kPicStyle, this, kPageDefault,
                     HeaderButtons({kActionRefresh, kActionCancel, kActionEnable}), false);
  p->BeginFitHeightArea(0, 0, false, "");
  p->Write("<TR><TD Valign=top>");
  p->BeginTable(0, 0, -100, "");
  p->Write("<col align=\"right\">");
  // The legend is the string value of the style node itself, hence the node and not one of its
  // property ids.
  p->WriteLabelTextInputRowById(kTextStyleLegend, 40, false, true, this, false, 0, "");
  p->WriteSubtitleRowById(kTextStyleColour);
  const int32_t colour_labels[] = {kTextStyleText, kTextStyleBackground, kTextStyleBoard, kTextStyleShadow};
  // The loop needs the four colour ids to be consecutive and in the order of the labels: i = 2
  // gives id 3, kStyleFrameColor, beside kTextStyleBoard.
  for (int i = 0; i < 4; ++i)
    p->WriteChildColorRowById(kStyleTextColor + i, colour_labels[i], true, true, 0, true);
  p->WriteSubtitleRowById(kTextStyleFont);
  p->BeginLabelRow(GetText(kTextStyleName));
  // The text input opens a list of choices, which the options fill and EndSelect closes. The fonts
  // are only suggestions; another name may be typed and is filtered by StyleFontName when it is
  // stored.
  p->WriteNodeTextInputWithChoices(ChildById(kStyleFontName), 20);
  p->AddOption("", "---", true, "");
  for (const char* font : kFontChoices) p->AddOption(font, font, false, "");
  p->EndSelect();
  p->EndLabelRow();
  p->WriteChildTextInputRowById(kTextStyleSize, kStyleFontSize, 5);
  WriteFontStyleChoiceRow(kTextStyle, ChildById(kStyleFontStyle));
  p->WriteSubtitleRowById(kTextStyleAdjust);
  WriteAlignVChoiceRow(kTextStyleVertical, ChildById(kStyleAlignV));
  WriteAlignHChoiceRow(kTextStyleHorizontal, ChildById(kStyleAlignH));
  p->WriteSubtitleRowById(kTextStyleFilter);
  p->WriteChildTextInputRowById(kTextStyleTransparency, kStyleOpacity, 5);
  p->WriteSubtitleRowById(kTextStyleEffects);
  // The three states share one list of effects but are stored in separate properties, so each can
  // have its own.
  WriteEffectChoiceRow(kTextStyleAlarm, ChildById(kStyleFKindAlarm));
  WriteEffectChoiceRow(kTextStyleFault, ChildById(kStyleFKindFault));
  WriteEffectChoiceRow(kTextStyleSyncro, ChildById(kStyleFKindSyncro));
  p->EndTable();
  p->Write("</TD></TR>");
  p->WriteFillerRowAndEndTable();
  p->CloseAllTables();
}
