// The editor of a synoptic page: the frameset (page 1) and the panel on its right (pages 8, 11, 12) with the
// page's properties, its actor list and the tree of actor classes that the page's left frame accepts as
// drops.
#include "functions/script/script_nodes.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/emit_rows.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "kit/tree.h"
#include "nodes/class_factory.h"
#include "synoptics/synoptic_page.h"
#include "synoptics/synoptic_texts.h"
#include "synoptics/web_actor.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_pages.h"
#include "tree/attributes/attributes.h"
#include "web/styles/web_styles.h"

namespace {

// The two modes cancel each other's pending timer. Mode 1 clears MyTimerShow, which is where mode
// 2 stores its delayed HideMenu, and stores its own delayed ShowMenu in MyTimerHide, so each timer
// variable holds the opposite of what its name says. Passing over the panel for less than 200 ms
// therefore leaves the columns unchanged.
constexpr const char* kFramesetScript[] = {
    "var MyTimerShow,MyTimerHide = null;",
    "function ShowMenu(){document.getElementById(\"FrSWC\").cols=\"*,300\";}",
    "function HideMenu(){document.getElementById(\"FrSWC\").cols=\"*,1\";}",
    "function WChoiceShowHide(TheMode)",
    "{var MyFrame=document.getElementsByName(\"WSynEdite\");",
    "if(MyFrame) {",
    "if(!TheMode) {TheMode=(MyFrame.clientWidth<50)?1:2}",
    "if(TheMode==1){clearTimeout(MyTimerShow);",
    "MyTimerHide=setTimeout(\"ShowMenu()\", 200);}",
    "else{ clearTimeout(MyTimerHide);MyTimerShow=setTimeout(\"HideMenu()\", 200);}}}",
};

// The actor grid of the editor panel: move arrows, the property window, label, name, duplicate, delete.
class THTMLGridActeur : public THTMLGrid {
 public:
  // The columns must stand in the order in which WriteItemCells writes its cells: arrows, property
  // window, label, name, duplicate, delete.
  explicit THTMLGridActeur(TNodSynoptique* page) : THTMLGrid(page, nullptr, 0, true, 0, 0), page_(page) {
    AddColumn(-1, kAlignCenter, "", false, false, 1);
    AddColumn(-1, kAlignCenter, "", false, false, 2);
    AddColumn(100, kAlignLeft, GetText(kTextSynLegend), false, false, 3);
    AddColumn(5, kAlignLeft, GetText(kTextSynLabel), false, false, 4);
    AddColumn(-1, kAlignCenter, "", false, false, 5);
    AddColumn(-1, kAlignCenter, "", false, false, 6);
  }
  // Takes direct children of the page in sibling order. A child marked PendingFree is still linked
  // among its siblings, so it has to be skipped here or a deleted actor would keep its row.
  void FillItems() override {
    for (TNod* c = page_->FirstChild(); c != nullptr; c = c->NextSibling())
      if (dynamic_cast<TNodWebActeur*>(c) != nullptr && !c->PendingFree) AddItem(c);
  }
  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    // The static cast relies on FillItems, which adds nothing but TNodWebActeur nodes; adding
    // another type there would break this line.
    auto* actor = static_cast<TNodWebActeur*>(item);
    THTMLBuffer& p = *PageBuffer();
    BeginStyledRow();
    EmitMoveArrowsCell(actor, page_, kSynPageActorEarlier, kSynPageActorLater);
    p.WriteToolLinkCellAligned(actor, 0, "", "", "WSAct_" + ScriptIdentifier(actor->GetName()),
                               static_cast<int32_t>(actor->GetIconPos()), 0, kActWindowWidth,
                               kActWindowHeight, true, true, kAlignCenter);
    p.WriteTextCell(actor->GetLabel(), false);
    p.WriteTextCell(actor->GetName(), false);
    // Duplicate and delete are calls on the page, not on the actor: the URL addresses page_, and
    // the actor concerned travels as its path in ITEM.
    const std::string item_param = AppendUrlParam("ITEM", actor->GetPath());
    p.WriteToolConfirmCell(kPicEnable, PostUrlScript(NodeUrl(kSynPageActorDuplicate, item_param)), "",
                           GetText(kTextSynDuplicate));
    p.WriteToolConfirmCell(kPicDelete, PostUrlScript(NodeUrl(kSynPageActorDelete, item_param)),
                           GetText(kTextSynDelete) + ": " + actor->GetLabel() + " ?",
                           GetText(kTextSynDelete) + ": " + actor->GetLabel());
    p.Write("</tr>");
  }

 private:
  // Puts the question mark in itself, so params must come as ready-made name and value text
  // without one.
  std::string NodeUrl(int32_t code, const std::string& params) const {
    return NodePageUrl(page_, code) + "?" + params;
  }
  TNodSynoptique* page_;
};

}  // namespace

// Clears the buffer and writes a complete document of its own, with a frameset in place of a body.
// The left frame loads kSynPageEdit and the right one kSynPagePanel, each by a separate request.
void TNodSynoptique::WriteEditorFrameset(THTMLBuffer& p) {
  p.Clear(false);
  p.WriteHtmlHead(GetLabel(), 5);
  p.Write("<script type=\"text/javascript\">");
  for (const char* line : kFramesetScript) {
    p.Write("\r");
    p.Write(line);
  }
  p.Write("</script>");
  p.WriteScriptAndStyleLinks();
  // The id is what ShowMenu and HideMenu look up, and the starting width of 300 is the one
  // ShowMenu restores; change them together.
  p.Write("<frameset id=FrSWC cols=\"*,300\" frameborder=\"0\" framespacing=\"0\" border=\"0\">");
  p.Write(
      "<frame name=\"WSynMain\" id=\"WSynMain\" frameborder=\"0\" framespacing=\"0\" noresize marginheight=0 "
      "marginwidth=0 src=\"");
  EscapeOnto(p, NodePageUrl(this, kSynPageEdit), kEscapeHtmlAttribute);
  p.Write("\" scrolling=auto>");
  // The frame names are part of the contract with WriteEditorPanel, whose scripts reach both
  // frames as parent.WSynMain and parent.WSynEdite.
  p.Write(
      "<frame name=\"WSynEdite\" id=\"WSynEdite\" frameborder=\"0\" framespacing=\"0\" noresize "
      "marginheight=0 marginwidth=0 src=\"");
  EscapeOnto(p, NodePageUrl(this, kSynPagePanel), kEscapeHtmlAttribute);
  p.Write("\" scrolling=no>");
  p.Write("</frameset></html>");
}

// Writes the width and height entries and a list of ready sizes. The entries are named by the
// paths of their nodes and carry the values; the list has no name, so it is not submitted and
// merely fills the two entries. Without either child node the whole row is left out.
void TNodSynoptique::WriteBoardRow(THTMLBuffer& p) {
  TNod* width = ChildById(kSynWorkWidth);
  TNod* height = ChildById(kSynWorkHeight);
  if (width == nullptr || height == nullptr) return;
  const std::string wid = p.NewElementId();
  // Both ids are fixed before the row is started. This one takes its number from the length of the
  // page so far: at 2000 characters it is wID2005. The onchange script uses the ids as bare
  // variable names, so they must remain valid script identifiers.
  const std::string hid = "wID" + IntToStr(static_cast<int32_t>(p.Size() + 5));
  p.Write("<tr><TD colspan=4>");
  p.WriteEscaped(GetText(kTextSynWidth));
  p.Write(" <input type=\"text\" id=\"" + wid + "\" name=\"");
  EscapeOnto(p, width->GetPath(), kEscapeHtmlAttribute);
  p.Write("\" size=\"4\" value=\"" + IntToStr(WorkWidth) + "\"> ");
  p.WriteEscaped(GetText(kTextSynHeight));
  p.Write(" <input type=\"text\" id=\"" + hid + "\" name=\"");
  EscapeOnto(p, height->GetPath(), kEscapeHtmlAttribute);
  p.Write("\" size=\"4\" value=\"" + IntToStr(WorkHeight) + "\"> ");
  const size_t select_start = p.Size();
  // Splits the chosen value at the bar. For 1024|768 the bar is at index 4, so substring(0,4)
  // gives 1024 and substr from 5 gives 768; the length passed there is too long, and substr stops
  // at the end of the text. The empty first option leaves both entries as they are.
  p.Write("<select id=\"" + wid + "_\" size=\"1\" style=\"background-color:#C0C0C0;\" onchange=\"if(" + wid +
          "_.value!=''){" + wid + ".value=" + wid + "_.value.substring(0," + wid + "_.value.indexOf('|'));" +
          hid + ".value=" + wid + "_.value.substr(" + wid + "_.value.indexOf('|')+1," + wid +
          "_.value.length);}\" >");
  p.Write("<option value=\"\" selected>---</option>");
  p.Write("<option value=\"1024|768\">1024*768</option>");
  p.Write("<option value=\"800|600\">800*600</option>");
  p.Write("<option value=\"640|480\">640*480</option>");
  if (Parent() != nullptr) {
    for (TNod* c = Parent()->FirstChild(); c != nullptr; c = c->NextSibling()) {
      auto* sibling = dynamic_cast<TNodSynoptique*>(c);
      if (sibling == nullptr) continue;
      const std::string value = IntToStr(sibling->WorkWidth) + "|" + IntToStr(sibling->WorkHeight);
      // The options already written serve as the list of sizes seen, so a size shared by several
      // pages appears once. The view is taken anew on each pass because the previous pass may have
      // written to the buffer. The search includes the quotes, so 800|600 is not mistaken for part
      // of 1800|600.
      const std::string_view written = p.View().substr(select_start);
      if (written.find("\"" + value + "\"") != std::string_view::npos) continue;
      p.Write("<option value=\"" + value + "\">" + IntToStr(sibling->WorkWidth) + "*" +
              IntToStr(sibling->WorkHeight) + "</option>");
    }
  }
  p.Write("</select></td></tr>");
}

void TNodSynoptique::WriteActorClassTree(THTMLBuffer& p) {
  auto* tree = new THTMLTree(this, nullptr, "WSynClasses", false, true, "");
  TTreeItem* top = tree->AddItem(nullptr, GetText(kTextSynActors), "", kPicSynoptic, false, true, "", 0);
  // Walks the class ids and keeps those an editor can create: the base actor class, placeholders,
  // classes without a creator and system-only classes are dropped. NodClassIdListed is tested
  // before NodClassById is called. Each entry carries its class id as text, which identifies the
  // class independently of its translated label.
  for (uint32_t id = 1; id <= 1024; ++id) {
    if (id == NodClassIdOf(ClassTNodWebActeur) || !NodClassIdListed(id)) continue;
    const TNodClass& cls = NodClassById(id);
    if (cls.Placeholder || cls.Creator == nullptr || NodClassIsSystemOnly(cls) || !IsActorClass(cls))
      continue;
    tree->AddItem(top, NodClassLabel(cls), "", static_cast<int32_t>(cls.Info.Icon), false, false,
                  IntToStr(id), 0);
  }
  // Entries were added in id order, so sorting has to wait until the loop is done.
  tree->SortItems(top, false);
  (void)p;
  tree->Render();
}

void TNodSynoptique::WritePropertiesPanel(THTMLBuffer& p) {
  // The row helpers below receive only child ids, so CurrentNode has to be this page while they
  // run. It is put back at the end for whatever is written next.
  TNod* saved = p.CurrentNode;
  p.CurrentNode = this;
  p.Write("<table width=\"100%\">");
  p.WriteSectionTitleRow(GetText(kTextSynLegend));
  p.WriteChildTextInputRow(GetText(kTextSynLegend), kSynIdentity, 50);
  p.WriteSectionTitleRow(GetText(kTextSynPictUrl));
  p.BeginLabelRow(GetText(kTextSynPictUrl));
  EmitPicturePickField(ChildById(kSynPictUrl), 50);
  p.EndLabelRow();
  p.WriteChildRow(GetText(kTextSynWholeBoard), kSynPictStretch);
  p.WriteSectionTitleRow(GetText(kTextSynBoard));
  WriteBoardRow(p);
  p.WriteSectionTitleRow(GetText(kTextSynAttributes));
  p.WriteChildRow(GetText(kTextSynVisible), 0);
  p.WriteChildRow(GetText(kTextSynAutoRefresh), kSynRefresh);
  p.WriteSectionTitleRow(GetText(kTextSynGroups));
  // The cast also covers a missing child: in both cases the section title stays and the row is
  // left out.
  if (auto* groups = dynamic_cast<TNodPropAttribSet*>(ChildById(kSynGroup)))
    WriteAttribSetRow(GroupFolder(), groups, p.WritePermission, this, 0, 0);
  p.WriteSectionTitleRow(GetText(kTextSynStyle));
  WriteStyleSelectRow(kTextSynStyle, ChildById(kSynStyle));
  p.Write("</table>");
  p.CurrentNode = saved;
}

void TNodSynoptique::WriteEditorPanel(THTMLBuffer& p, int32_t code) {
  p.Clear(false);
  p.BeginPage(GetLabel(), 0, false, 5);
  p.FontStyleDeclarations = "font-size:10px;";
  p.FontStyleAttribute = " style=\"font-size:10px;\"";
  EmitExplorerButton(0, 0, 0xFFFFFFFFu);
  const std::string layout_url = NodePageUrl(this, kSynPageLayout);
  // Loads the layout page into the first IFRAME of the left frame's document. The URL sits inside
  // a single-quoted script string, hence the quote escaping.
  p.AddHeaderButton(
      kPicEnable, GetText(kTextSynFormat),
      "ZEL.H.setUrl(parent.WSynMain.document.getElementsByTagName('IFRAME')[0].contentDocument,'" +
          Escape(layout_url, kEscapeScriptQuotes) + "');");
  p.AddHeaderButton(kPicSynoptic, GetText(kTextSynView),
                    p.BuildPopupScript(this, kSynPageView, "", ScriptIdentifier(GetName()), 1000, 750, true));
  if (Script() != nullptr)
    p.AddHeaderButton(
        static_cast<int32_t>(Script()->GetIconPos()), GetText(kTextSynScript),
        p.BuildPopupScript(Script(), 0, "", "WF" + ScriptIdentifier(Script()->GetName()), 1000, 700, true));
  const std::string reload_main = BuildSrcReloadScript("parent.WSynMain", NodePageUrl(this, kSynPageEdit));
  // After a delete or duplicate the left frame still shows the old set of actors, so it is
  // reloaded as soon as this panel loads.
  if (code == kSynPageActorDelete || code == kSynPageActorDuplicate) p.AddLoadScriptLine(reload_main);
  // Saves in two stages. The form inside the left frame's IFRAME is sent first, and only its
  // completion callback reloads that frame and submits the panel's form; reloading earlier would
  // discard entries not yet sent. Without an IFRAME the panel's form goes alone. The variable e
  // keeps the button, since this differs inside the callback, and return false stops the default
  // action.
  p.EnableScript =
      "var e=this;var i=parent.WSynMain.document.getElementsByTagName('IFRAME')[0];if(i){i.contentDocument."
      "getElementsByTagName('FORM')[0].submitAjax(function(){ " +
      reload_main + "e.getForm().submit();});}else{e.getForm().submit();}return false;";
  // The left frame comes first because reloading WSynEdite replaces the document this script runs
  // in. The two pieces are simply joined, so each must be a complete statement.
  p.RefreshScript = reload_main + BuildSrcReloadScript("parent.WSynEdite", NodePageUrl(this, kSynPagePanel));
  p.BeginHeaderForm(GetLabel(), kPicSynoptic, this, kSynPagePanel,
                    HeaderButtons({kActionRefresh, kActionCancel, kActionEnable}), true);
  p.Write("<table width=\"300\" style=\"font-weight:bold;color:#FFFFFF;background-color:#4d86da;\"><tr><td>");
  p.BeginSlideGroup(300, 0, 0);
  p.BeginSlidePanel(kTextSynFolder, kPicSynoptic, false, 22, true);
  auto* tree = new THTMLTree(this, nullptr, "WSynPages", false, false, "WMain");
  // Without a synoptic folder the tree is still rendered, just with no pages in it.
  if (TNod* folder = SynopticFolder())
    tree->AddNodeSubtree(nullptr, folder, &ClassTNodSynoptique, nullptr, true, this, nullptr, nullptr,
                         nullptr);
  tree->Render();
  p.EndSlidePanel();
  p.BeginSlidePanel(kTextSynProperties, 0, true, 22, true);
  WritePropertiesPanel(p);
  p.EndSlidePanel();
  p.BeginSlidePanel(kTextSynActors, 0, true, 22, true);
  auto* grid = new THTMLGridActeur(this);
  grid->ShowTitleBar = false;
  grid->Prepare();
  grid->Render();
  p.EndSlidePanel();
  p.BeginSlidePanel(kTextSynAddActor, 0, true, 22, true);
  WriteActorClassTree(p);
  p.EndSlidePanel();
  p.EndSlideGroup();
  p.Write("</td></tr></table>");
  p.EndPage();
}
