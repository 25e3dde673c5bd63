// The script editor: a frameset with a menu bar, the main frame (listing, text editor, information, list of
// routines) and the help side bar (statement templates, functions, routines, public variables).
#include <algorithm>
#include <vector>

#include "functions/formula/formula_property.h"
#include "functions/formula/function_tree.h"
#include "functions/script/routine_grid.h"
#include "functions/script/script_nodes.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "nodes/values.h"
#include "tree/process/process_root.h"

namespace {

// The URL lands in a double-quoted HTML attribute, so it is escaped for that context, while `name`
// is written as it stands and has to be a plain literal. The frame's document is requested from
// the same node under `code`, which brings it back through WritePage.
void WriteFrame(THTMLBuffer& page, const TNod& node, std::string_view name, int32_t code, bool scrolling) {
  page.Write("<frame name=\"" + std::string(name) +
             "\" frameborder=\"0\" framespacing=\"0\" noresize marginheight=\"0\" marginwidth=\"0\" src=\"" +
             Escape(page.NodeUrlWithParams(&node, code, ""), kEscapeHtmlAttribute) + "\" scrolling=\"" +
             (scrolling ? "auto" : "no") + "\">");
}

// Loads the menu frame with the given code (the main frame's pages keep the menu in step).
void SwitchMenu(THTMLBuffer& page, const TNod& node, int32_t code) {
  // Here the URL sits inside a single-quoted script string, so it takes script escaping rather
  // than the attribute escaping of WriteFrame. The line runs when the main frame's page loads, so
  // the menu follows whichever page was really shown, also after a redirect in WritePage.
  page.AddLoadScriptLine("WSrcLoad(null,'FrScriptMenu','" +
                         Escape(page.NodeUrlWithParams(&node, code, ""), kEscapeScriptString) + "');");
}

// Returns the script without adding it to the page: WriteMenu hands it to its buttons, so the main
// frame changes on a click and not on load.
std::string MainLoadScript(const THTMLBuffer& page, const TNod& node, int32_t code) {
  return BuildSrcLoadScript("FrScriptMain", page.NodeUrlWithParams(&node, code, ""));
}

// Null when there is no process root, so callers test the result before using it.
TNod* LibraryFolder() {
  TNodProcess* process = ProcessRoot();
  return process != nullptr ? process->LibraryFolder() : nullptr;
}

// The routines of the library folder, sorted by their library text (stable: child order within one).
std::vector<TNodScriptRoutine*> Routines() {
  // The list borrows the nodes, which stay owned by the tree. The class test is what makes the
  // static_cast valid, and children of other classes are passed over.
  std::vector<TNodScriptRoutine*> list;
  TNod* library = LibraryFolder();
  if (library == nullptr) return list;
  for (TNod* child = library->FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->IsOfClass(ClassTNodScriptRoutine)) list.push_back(static_cast<TNodScriptRoutine*>(child));
  }
  // Only result 2 counts as "a before b", so equal libraries are not before each other and keep
  // their child order. The sort also brings routines of one library together, which the grouping
  // in WriteHelpPage depends on.
  std::stable_sort(list.begin(), list.end(), [](TNodScriptRoutine* a, TNodScriptRoutine* b) {
    return CompareTextLocale(a->Library(), b->Library()) == 2;
  });
  return list;
}

}  // namespace

// Posted fields are applied before the page code is read, because ApplyPosted may change it. A
// text posted under kScriptPageEditor becomes kScriptPageListing there; if failed_ is set
// afterwards, the code is turned back into the editor, which then shows the error.
void TNodScript::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  ApplyPosted(*p);
  int32_t code = p->PageCode;
  // A text that did not compile keeps the editor open.
  if (failed_ != nullptr) {
    // The menu and main frames arrive as separate requests, so both codes are redirected;
    // otherwise the listing's menu could stand above an open editor.
    if (code == kScriptPageMenu) code = kScriptPageMenuEdit;
    if (code == kScriptPageListing) code = kScriptPageEditor;
  }
  switch (code) {
    case kScriptPageMenu:
    case kScriptPageMenuEdit:
    case kScriptPageMenuInfo:
    case kScriptPageMenuRoutines:
      WriteMenu(*p, code);
      break;
    case kScriptPageListing:
      WriteListingPage(*p);
      break;
    case kScriptPageEditor:
      WriteEditor(*p);
      break;
    case kScriptPageInfo:
      WriteInfo(*p);
      break;
    case kScriptPageRoutines:
      WriteRoutines(*p);
      break;
    case kScriptPageHelp:
      WriteHelpPage(*p);
      break;
    case kScriptPageVariables:
      WriteVariablesPage(*p);
      break;
    default:
      // Codes without a case of their own end here, among them kScriptPageFrames, which is used to
      // open a newly created routine.
      WriteFrames(*p);
      break;
  }
}

// Applies the post of one page, chosen by PageCode. Nothing is stored unless the page has write
// permission and the user also reaches this node's write level; the page is still displayed in
// either case.
void TNodScript::ApplyPosted(THTMLBuffer& page) {
  if (!page.WritePermission || !UserLevelAtLeast(GetWriteLevel())) return;
  if (page.PageCode == kScriptPageEditor) {
    std::string text;
    // Opening the editor without posting has no text field, so PageCode stays as it is and the
    // editor is written. A posted text moves on to the listing.
    if (page.FindPostedField(kScriptTextField, text, kScriptTextMax)) {
      SetSource(text);
      page.PageCode = kScriptPageListing;
    }
    return;
  }
  if (page.PageCode == kScriptPageInfo) {
    std::string value;
    if (page.FindPostedField(MakeControlName(kScriptPageInfo, kScriptFieldName), value, 255)) {
      const std::string name = MakeNodeName(value);
      // An empty name, a node without a parent, or a name already found among the parent's
      // children leaves the name as it was, without a message. The remaining fields of the form
      // are still applied.
      if (!name.empty() && Parent() != nullptr && Parent()->FindChildByName(name) == nullptr) Rename(name);
      // An unchecked box posts nothing: the form's presence is told by the name field.
      show_counters_ =
          page.FindPostedField(MakeControlName(kScriptPageInfo, kScriptFieldCounters), value, 255) &&
                  StrToBool(value)
              ? 1
              : 0;
    }
    // The library field is stored apart from the name field, and a script without a library child
    // skips it.
    if (TNod* library = ChildById(kScriptLibrary);
        library != nullptr &&
        page.FindPostedField(MakeControlName(kScriptPageInfo, kScriptFieldLibrary), value, 255)) {
      SetAsText(*library, value);
    }
    return;
  }
  if (page.PageCode == kScriptPageMenuRoutines && page.BeginPostedActions()) {
    std::string value;
    int action = 0;
    TNod* library = LibraryFolder();
    while (page.NextPostedAction(value, action)) {
      // Other actions, and a missing library folder, are skipped while the loop goes on reading
      // the posted actions.
      if (action != kScriptActionNewRoutine || library == nullptr) continue;
      TNod* routine = TNod::Create(ClassTNodScriptRoutine, library->MakeNumberedName("SR"), library);
      if (routine != nullptr) {
        routine->RunStage(kNodStageStart);
        // The post came from the menu frame, so the new routine has to be loaded into the main
        // frame by script. Its own frameset then opens inside FrScriptMain.
        page.AddLoadScriptLine(
            BuildSrcLoadScript("FrScriptMain", page.NodeUrlWithParams(routine, kScriptPageFrames, "")));
      }
    }
  }
}

// Writes a complete HTML document as a raw answer, without the usual page form. The outer frameset
// keeps 250 pixels on the right for the help, the inner one 25 pixels on top for the menu. The
// frame names are the targets used by the load and submit scripts, so they must change together.
void TNodScript::WriteFrames(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginRawAnswer();
  page.Write("<!DOCTYPE html><html><head><title>");
  page.WriteEscaped(NodeTitle(*this));
  page.Write(
      "</title></head><frameset id=\"FrSWC\" cols=\"*,250\" frameborder=\"0\" framespacing=\"0\" "
      "border=\"0\">"
      "<frameset id=\"FrSMM\" rows=\"25,*\" frameborder=\"0\" framespacing=\"0\" border=\"0\">");
  WriteFrame(page, *this, "FrScriptMenu", kScriptPageMenu, false);
  WriteFrame(page, *this, "FrScriptMain", kScriptPageListing, true);
  page.Write("</frameset>");
  WriteFrame(page, *this, "FrScriptSlide", kScriptPageHelp, false);
  page.Write("</frameset></html>");
  page.EndRawAnswer();
}

void TNodScript::WriteMenu(THTMLBuffer& page, int32_t code) {
  page.Clear(false);
  // The buttons go into the header the form begins with.
  switch (code) {
    case kScriptPageMenuEdit:
      // The text area lives in the main frame, so saving submits that frame's form and not the
      // menu's own. While failed_ is set, the return button leads back to the editor, since
      // WritePage redirects the listing code.
      page.AddHeaderButton(kPicEnable, GetText(kTextScriptSave), BuildFrameSubmitScript("FrScriptMain"));
      page.AddHeaderButton(kPicCancel, GetText(kTextScriptReturn),
                           MainLoadScript(page, *this, kScriptPageListing));
      break;
    case kScriptPageMenuInfo:
      page.AddHeaderButton(kPicBack, GetText(kTextScriptReturn),
                           MainLoadScript(page, *this, kScriptPageListing));
      break;
    case kScriptPageMenuRoutines:
      page.AddHeaderButton(kPicBack, GetText(kTextScriptReturn),
                           MainLoadScript(page, *this, kScriptPageListing));
      // This button submits the menu's own form, unlike the save button of the editor menu.
      // ApplyPosted looks for its action under kScriptPageMenuRoutines and checks the permission
      // again.
      if (page.WritePermission)
        page.AddHeaderSubmitButton(kPicAdd, GetText(kTextScriptNewRoutine), kScriptActionNewRoutine);
      break;
    default:
      page.AddHeaderButton(kPicParameters, GetText(kTextScriptInfo),
                           MainLoadScript(page, *this, kScriptPageInfo));
      page.AddHeaderButton(kPicEnable, GetText(kTextScriptEdition),
                           MainLoadScript(page, *this, kScriptPageEditor));
      page.AddHeaderButton(kPicRefresh, GetText(kTextScriptRoutines),
                           MainLoadScript(page, *this, kScriptPageRoutines));
      break;
  }
  page.BeginHeaderForm(NodeTitle(*this), static_cast<int32_t>(GetInfo().Icon), this, code, 0, false);
}

void TNodScript::WriteListingPage(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginPlainForm(NodeTitle(*this), this, kScriptPageListing, 0, true, false);
  SwitchMenu(page, *this, kScriptPageMenu);
  page.Write("<tr><td>");
  if (script_ != nullptr) {
    std::string listing;
    // The HTML form of the listing is already markup, so it is written without escaping. Without a
    // script the cell stays empty.
    script_->WriteListing(listing, true, show_counters_ != 0);
    page.Write(listing);
  }
  page.Write("</td></tr>");
}

void TNodScript::WriteEditor(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginPlainForm(NodeTitle(*this), this, kScriptPageEditor, 0, true, false);
  SwitchMenu(page, *this, kScriptPageMenuEdit);
  std::string text;
  // A failed text takes precedence over script_, so the user goes on from what was typed.
  // Otherwise the text is regenerated from the instructions and its layout can differ from the
  // text once entered.
  if (failed_ != nullptr) {
    text = failed_->Source();
    TTemplateArgs args;
    ClearTemplateArgs(args);
    // The template receives the numeric compile error; a BREAK outside a loop, for example, shows
    // as 7.
    args[0] = IntToStr(failed_->CompileError());
    page.Write("<tr><td><b style=\"color:#C00000\">");
    page.WriteEscaped(ExpandTemplate(GetText(kTextScriptCompileError), args));
    page.Write("</b></td></tr>");
  } else if (script_ != nullptr) {
    script_->WriteListing(text, false, false);
  }
  // The stored form separates lines by carriage returns, a posted text by CR LF: the text area shows one
  // line end for either.
  std::string shown;
  shown.reserve(text.size());
  // A CR directly before an LF is dropped and a lone CR becomes LF: "A\r\nB\rC" gives "A\nB\nC".
  // The bounds test lets a CR at the very end become LF too.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown += text[i] == '\r' ? '\n' : text[i];
  }
  page.Write("<tr><td><textarea name=\"");
  page.Write(kScriptTextField);
  page.Write(
      "\" cols=\"100\" rows=\"35\" wrap=\"off\" spellcheck=\"false\" style=\"font-family:courier "
      "new,monospace;"
      "font-size:13px;width:100%;background-color:");
  page.Write(failed_ != nullptr ? "#FFC0C0" : "transparent");
  page.Write(page.WritePermission ? "\">" : "\" readonly>");
  page.Write(Escape(shown, kEscapeHtmlTextArea));
  page.Write("</textarea></td></tr>");
}

// The control names are built from kScriptPageInfo and the field number, the same pair ApplyPosted
// searches for, so both sides must be changed together.
void TNodScript::WriteInfo(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginPlainForm(NodeTitle(*this), this, kScriptPageInfo, 0, true, false);
  SwitchMenu(page, *this, kScriptPageMenuInfo);
  const bool edit = page.WritePermission;
  page.WriteCheckBoxRowById(kTextScriptShowCounts, kScriptPageInfo, kScriptFieldCounters, show_counters_ != 0,
                            edit);
  page.WriteLabelControlInputRow(kTextScriptLabel, kScriptPageInfo, kScriptFieldName, GetName(), edit, 19);
  if (TNod* library = ChildById(kScriptLibrary)) {
    page.WriteLabelControlInputRow(kTextScriptLibrary, kScriptPageInfo, kScriptFieldLibrary,
                                   GetAsText(*library), edit, 31);
  }
  page.WriteSubtitleRowById(kTextScriptStatistics);
  // script_ may be null, in which case the statistics show 0.
  const TScript* s = script_.get();
  page.WriteLabelNoteRowById(kTextScriptRunCount, UIntToStr(s != nullptr ? s->RunCount() : 0));
  if (IsRoutine()) {
    page.WriteLabelNoteRowById(kTextScriptLastMs, IntToStr(s != nullptr ? s->LastMs() : 0));
    page.WriteLabelNoteRowById(kTextScriptMaxMs, IntToStr(s != nullptr ? s->MaxMs() : 0));
    page.WriteLabelNoteRowById(kTextScriptMinMs, IntToStr(s != nullptr ? s->MinMs() : 0));
  }
  if (edit) page.WriteLabelImageSubmitRow("", kPicEnable, kTextScriptSave, kActionEnable);
}

void TNodScript::WriteRoutines(THTMLBuffer& page) {
  auto* grid = new THTMLGridScriptRoutine(this);  // owned by the page
  page.Clear(false);
  page.MarkGridPresent();
  grid->Prepare();
  page.BeginPlainForm(GetText(kTextScriptRoutines), this, kScriptPageRoutines, 0, true, false);
  // Brings in the menu with the new routine button, whose post is handled in ApplyPosted.
  SwitchMenu(page, *this, kScriptPageMenuRoutines);
  page.Write("<tr><td>");
  grid->Render();
  page.Write("</td></tr>");
}

void TNodScript::WriteHelpPage(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginPlainForm(GetText(kTextScriptStructure), this, kScriptPageHelp, 0, true, false);
  page.BeginSlideGroup(250, 420, 0);
  page.BeginSlidePanel(kTextScriptStructure, 0, true, 0, true);
  auto* structure = new THTMLTree(this, nullptr, "StructTree", false, false, "");  // owned by the page
  TScript::WriteHelp(*structure, IsRoutine(), !IsTask());
  structure->Render();
  page.EndSlidePanel();
  page.BeginSlidePanel(kTextScriptFunction, 0, false, 0, true);
  auto* functions = new THTMLTreeFonction(this, nullptr, "FnctTree", false, false, "");
  WriteFunctionTree(*functions, categories_);
  functions->Render();
  page.EndSlidePanel();
  page.BeginSlidePanel(kTextScriptRoutineTree, 0, false, 0, true);
  auto* routines = new THTMLTree(this, nullptr, "RoutineTree", false, false, "");
  TTreeItem* group = nullptr;
  std::string group_text;
  for (TNodScriptRoutine* routine : Routines()) {
    const std::string library = routine->Library();
    // A new group opens when the library differs from the previous routine's: "A", "A", "B" gives
    // two groups. The null test matters for a first routine with an empty library, which would
    // otherwise equal the initial group_text and get no group.
    if (group == nullptr || library != group_text) {
      group_text = library;
      group = routines->AddItem(nullptr, library, "", 0, false, false, "", 0);
    }
    routines->AddItem(group, routine->GetName(), "", 0, false, false, " " + routine->GetLabel(), 0);
  }
  routines->Render();
  page.EndSlidePanel();
  page.BeginSlidePanel(kTextScriptVariable, 0, false, 0, true);
  WritePublicVariableTreeHook(page, *this);
  page.EndSlidePanel();
  if (IsOfClass(ClassTNodScriptSyn)) {
    page.BeginSlidePanel(kTextScriptProperties, 0, false, 0, true);
    auto* properties = new THTMLTree(this, nullptr, "PropTree", false, false, "");
    TTreeItem* root = properties->AddItem(nullptr, GetName(), "", 0, false, true, "", 0);
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
      // Children are chosen by an inclusive id range, so a property gets listed when its id lies
      // between these two constants.
      if (child->Id() >= kScriptActorPath && child->Id() <= kScriptSynURL) {
        properties->AddItem(root, child->GetName(), "", THTMLTree::ItemImage(child), false, false,
                            "." + child->GetName(), 0);
      }
    }
    properties->Render();
    page.EndSlidePanel();
  }
  page.EndSlideGroup();
  page.Write("<tr><td>");
  // The link targets the main frame, so the monitor replaces the listing there and the help stays
  // open.
  page.WriteNodeLink(this, kScriptPageVariables, 0, 0, "FrScriptMain", GetText(kTextScriptMonitor), "");
  page.Write("</td></tr>");
}

// No menu switch is made here, so the menu frame keeps the buttons it had. The rows come from
// WriteVariables when the page is written; without a script the table is empty.
void TNodScript::WriteVariablesPage(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginPlainForm(GetText(kTextScriptMonitor), this, kScriptPageVariables, 0, true, false);
  page.Write("<tr><td><table style=\"font-family:courier new;font-size:12px\">");
  if (script_ != nullptr) script_->WriteVariables(page);
  page.Write("</table></td></tr>");
}
