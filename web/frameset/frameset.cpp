/*
 * Writes the browser interface as one frameset page whose frames call the same node again under
 * other page codes, and builds the script texts with which pages reach into those frames. Creation
 * declares the menu and skins and may install the home path hook; start selects the skin and adds
 * the explorer's menu entry; stop and free let go of what was registered. SystemGuiNode is the
 * shared state: the home path comes from it, and only the node it points at clears it and the
 * hook.
 */
#include "web/frameset/frameset.h"

#include "kernel/binding.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/menu_entries.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "web/menus/menus.h"
#include "web/sessions/sessions.h"
#include "web/skins/skins.h"

ORVO_NOD_CLASS_DEFINE(TNodGUI, TNodVarString, NodInfoDefault(kKindString, 0));

TNodGUI* SystemGuiNode = nullptr;

// constinit makes the hook ready before any dynamic initialisation, so installing a class from a
// static object does not depend on the order of the source files.
constinit THook<const TNodClass*()> SmallScreenHomeClassHook;

namespace {

// Files of the resource store the frameset names.
constexpr int32_t kStyleSheet = 40456;
constexpr int32_t kCommonScripts = 30249;
constexpr int32_t kPictureNotFound = 8464;
constexpr int32_t kPictureVendorLogo = 3742381;
constexpr char kVendorSite[] = "https://www.orvo.example/";
constexpr char kVersionText[] = "v9.8.1";
constexpr int32_t kTextMenuExplorer = 962013;

// A named function rather than a lambda, since its address is what HandleStage later uses to
// recognise its own hook.
std::string HomeHook() {
  return GuiHomePath();
}

// The header's height doubles as the panel's width. The number has no unit, because it goes into
// frameset columns as it is and into styles with "px" added by the caller.
std::string PanelWidth() {
  return std::to_string(SkinHeaderHeight());
}

}  // namespace

void TNodGUI::HandleStage(uint8_t stage) {
  TNodVarString::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // The first node created keeps the global; a later one still gets its children but never
    // becomes the home page.
    if (SystemGuiNode == nullptr) SystemGuiNode = this;
    menu_ = dynamic_cast<TNodGUIMenuFolder*>(
        DeclareNamedChild(kGuiMenu, ClassTNodGUIMenuFolder, kNodDeclared, "Menu"));
    TNod* skins = DeclareNamedChild(kGuiSkins, ClassTNodFolder, kNodDeclared, "Skins");
    // The small-screen home page, which the session folder shows after a small-screen login.
    if (TNodSessionFolder* sessions = GlobalSessionFolder();
        sessions != nullptr && SmallScreenHomeClassHook())
      sessions->SmallScreenHome =
          DeclareNamedChild(kGuiPPC, *SmallScreenHomeClassHook(), kNodDeclared, "PPC");
    // Only a newly made Default skin is switched on, so one that already exists keeps its value.
    if (skins != nullptr && skins->FindChildByNameOfClass("Default", ClassTNodGUISkin) == nullptr) {
      if (TNod* skin = skins->FindOrCreateChild(&ClassTNodGUISkin, "Default", false))
        SetAsBoolean(*skin, true);
    }
    // A hook that is already installed stays, so a home path chosen elsewhere wins over this one.
    if (SystemGuiNode == this && !DefaultHomePathHook) DefaultHomePathHook.Install(&HomeHook);
  } else if (stage == kNodStageStart) {
    SelectActiveSkin(SkinsFolder());
    // The tree's explorer: the root's entry, registered here since the tree's core writes no pages.
    TMenuEntryRequest explorer = MenuEntryOf(Root(), kMenuGroupConfiguration, 4, 2, -1, kTextMenuExplorer);
    explorer.ExpertOnly = true;
    AddNodeToGUIMenu(explorer);
  } else if (stage == kNodStageFree) {
    // A node destroyed without having been started (no stop stage) lets go of the global as well.
    if (SystemGuiNode == this) {
      SystemGuiNode = nullptr;
      // The hook is removed only if it is still the one from here; another function installed
      // since then stays.
      if (DefaultHomePathHook.Holds(&HomeHook)) DefaultHomePathHook.Remove();
    }
  } else if (stage == kNodStageStop) {
    if (TNodSessionFolder* sessions = GlobalSessionFolder(); sessions != nullptr &&
                                                             sessions->SmallScreenHome != nullptr &&
                                                             sessions->SmallScreenHome->Parent() == this)
      sessions->SmallScreenHome = nullptr;
    // The explorer entry was registered under the tree root, not under this node, so it has to be
    // removed by that same root.
    RemoveMenuEntriesOf(Root());
    // From here on a top menu request writes nothing instead of following a pointer to the folder.
    menu_ = nullptr;
    if (SystemGuiNode == this) {
      SystemGuiNode = nullptr;
      if (DefaultHomePathHook.Holds(&HomeHook)) DefaultHomePathHook.Remove();
    }
  }
}

std::string GuiHomePath() {
  if (SystemGuiNode == nullptr) return std::string();
  const std::string_view value = SystemGuiNode->Value();
  // A value such as "/WEB/start" is returned unchanged, while an empty value or "SYN" has no slash
  // and leads to this node's own path, where the frameset is written.
  if (value.find('/') != std::string_view::npos) return std::string(value);
  return GetUrlPath(SystemGuiNode);
}

// Builds the reference from the kind and index pairs it knows: (2, 1) gives
// "WAbsMainFrame().gWMainData.Args". Other pairs give the bare prefix with its trailing dot.
std::string FrameDataRef(int kind, int index) {
  std::string ref = "WAbsMainFrame().";
  if (kind == 1 && index == 0) return ref + "gWChoiceData.Form";
  if (kind == 2 && (index == 0 || index == 1)) return ref + "gWMainData." + (index == 0 ? "Form" : "Args");
  if (kind == 3 && index == 0) return ref + "gWTopMenuData.SubFrameId";
  return ref;
}

std::string BuildCloseSubWindowScript() {
  return "WGUICloseSubWindow();";
}

namespace {

// An empty name gives no prefix, so the call runs in the window of the page that holds the script;
// "WMain" gives "WAbsMainFrame().WMain.". The name becomes script code, not a string, so it must
// be an identifier.
std::string FramePrefix(std::string_view frame) {
  return frame.empty() ? std::string() : "WAbsMainFrame()." + std::string(frame) + ".";
}

// Adds no quotes itself: it escapes text for a single-quoted literal, and the caller writes the
// quotes around it.
std::string Quoted(std::string_view text) {
  return Escape(text, kEscapeScriptQuotes);
}

}  // namespace

// Group "g1" with title "Pumps", no picture, no frame and open set gives
// WMSlideAddGroup('g1','Pumps','',true); with the last argument as a script boolean, not a string.
std::string BuildSlideAddGroupScript(std::string_view frame, std::string_view group, std::string_view title,
                                     std::string_view picture, bool open) {
  return FramePrefix(frame) + "WMSlideAddGroup('" + Quoted(group) + "','" + Quoted(title) + "','" +
         Quoted(picture) + "'," + (open ? "true" : "false") + ");";
}

std::string BuildSlideOpenScript(std::string_view frame, std::string_view group, std::string_view item) {
  return FramePrefix(frame) + "WGUISlideOpen('" + Quoted(group) + "','" + Quoted(item) + "');";
}

void WriteLogoBanner() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  p.Write("<div style=\"position:absolute;height:auto;bottom:0;top:0;width:" + PanelWidth() +
          "px;right:0;background-color:" +
          Escape(SkinPropertyText(kSkinSubMenuBackColor), kEscapeHtmlAttribute) + ";text-align:right; \">");
  p.Write("<div style=\"position:relative; width: 100%; height: 100%\">");
  // The search starts at the root of the whole tree, not at the site root. Without a site root, or
  // without such a node, the vendor's logo and link are written instead.
  TNod* oem = p.SiteRoot != nullptr ? FindByPath(p.SiteRoot->Root(), ":WEB.LogoOEM~GIF") : nullptr;
  if (oem != nullptr) {
    p.Write("<img align=\"middle\" src=\"" + Escape(MakePageUrl(GetUrlPath(oem)), kEscapeHtmlAttribute) +
            "\" Border=\"0\" >");
    p.Write("<span style=\"position:absolute;top:43px;right:5px;\">");
    p.WriteLibImage(kPictureNotFound, "");
    p.Write("</span>");
  } else {
    // The rel value keeps the opened page from getting a handle on this window and from receiving
    // its address, which may carry a session id.
    p.Write(std::string("<a href=\"") + kVendorSite + "\" target=\"_New\" rel=\"noopener noreferrer\">");
    p.WriteLibImage(kPictureVendorLogo, "");
    p.Write("</a>");
  }
  p.Write(
      "<span style=\"position:absolute;top:54px;right:124px;\"><span "
      "style=\"font-size:12px;color:#EEEEEE;font-family:Arial;font-weight:bold;\">");
  p.Write(kVersionText);
  p.Write("</span></span></div></div>");
}

// ---- the pages

void TNodGUI::WriteFrame(std::string_view name, int32_t code) {
  THTMLBuffer& p = CurrentHtmlPage();
  p.Write(
      "<frame name=\"" + std::string(name) +
      "\" frameborder=\"0\" framespacing=\"0\" noresize scrolling=no marginheight=0 marginwidth=0 src=\"" +
      Escape(p.NodeUrlWithParams(this, code, p.Query), kEscapeHtmlAttribute) + "\">");
}

void TNodGUI::WriteFrameset() {
  THTMLBuffer& p = CurrentHtmlPage();
  // Read once, so the logo column and the width to which the script opens the choice frame agree
  // within the page.
  const std::string width = PanelWidth();
  p.Clear(true);
  p.Write(DoctypeText(2));
  p.Write("<html>\r<head>\r");
  p.Write(MetaCharsetText(3, 2));
  p.Write("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\r\r");
  p.Write("<title>");
  p.WriteEscaped(SiteSettings().Identity);
  p.Write("</title>\r");
  p.Write("<link type=\"text/css\" rel=\"stylesheet\" href=\"" + LibFileUrlOfKind(kStyleSheet, 8) +
          VersionSuffix() + "\" />\r");
  p.Write("<script type=\"text/javascript\" src=\"" + LibFileUrlOfKind(kCommonScripts, 6) + VersionSuffix() +
          "\"></script>\r");
  p.Write("<script type=\"text/javascript\">\r");
  p.Write("name=\"WAName\";\r");
  // FrameDataRef writes the names of these three objects into other pages' scripts, so a rename
  // has to be made in both places.
  p.Write("var gWChoiceData=new Object();\r");
  p.Write("var gWMainData=new Object();\r");
  p.Write("var gWTopMenuData=new Object();\r");
  // The heights 0 and 45 match the rows with which FrSMM is first written below; change them
  // together.
  p.Write(
      "function HideFrameMenu(TheHide){document.getElementById(\"FrSMM\").rows=TheHide?\"0,*\":\"45,*\";}\r");
  p.Write("function DoRefresh(TheFrameName){ZEL.H.reload(window[TheFrameName]);}\r");
  // Mode 1 opens the choice column to the panel width, any other mode shrinks it to 1 pixel.
  // Without a mode it toggles: a body narrower than 50 pixels counts as closed and is opened. The
  // picture switches to the one for the opposite action.
  p.Write(
      "function WChoiceShowHide(TheMode,TheNodeImg,TheOpenImgURL,TheCloseImgURL){var f=window.WChoice;"
      "if(!TheMode){TheMode=(f&&f.document.body&&f.document.body.clientWidth<50)?1:2;}"
      "var s=document.getElementById(\"FrSWC\");if(TheMode==1){s.cols=\"*," +
      width +
      "\";if(TheNodeImg&&TheCloseImgURL) TheNodeImg.src=TheCloseImgURL;}else{s.cols=\"*,1\";"
      "if(TheNodeImg&&TheOpenImgURL) TheNodeImg.src=TheOpenImgURL;}}\r");
  // Loads the choice frame again from its address without the query, so parameters of the menu
  // shown there are dropped.
  p.Write(
      "function "
      "WOnStructureChange(){ZEL.H.setUrl(WChoice.document,WChoice.document.URL.split(\"?\")[0]);}\r");
  p.Write("</script>\r</head>\r");
  // Counts the framesets left open around the main part, so that the closing loop at the end
  // writes one more end tag only when the title row was written.
  int open = 0;
  if (!p.SecondScreen && !p.NoMenu) {
    p.Write("<frameset rows=\"70,*\" frameborder=\"0\" framespacing=\"0\">");
    p.Write("<frameset cols=\"*," + width + "\" frameborder=\"0\" framespacing=\"0\" border=\"0\">");
    WriteFrame("WTitle", kGuiPageTitle);
    WriteFrame("WLogo", kGuiPageLogo);
    p.Write("</frameset>");
    open = 1;
  }
  // The choice column starts at width 0 because its page is empty at first. The ids FrSWC and
  // FrSMM are looked up by the scripts above.
  p.Write("<frameset id=FrSWC cols=\"*,0\" frameborder=\"0\" framespacing=\"0\" border=\"0\">");
  // Without a menu the top row gets height 0 but its frame is still written, so the frame names
  // stay the same in both layouts.
  p.Write(std::string("<frameset id=FrSMM rows=\"") + (p.NoMenu ? "0,*" : "45,*") +
          "\" frameborder=\"0\" framespacing=\"0\" border=\"0\">");
  WriteFrame("WTopMenu", kGuiPageTopMenu);
  WriteFrame("WMain", p.NoMenu ? kGuiPageResource : kGuiPageWelcome);
  p.Write("</frameset>");
  WriteFrame("WChoice", kGuiPageChoice);
  p.Write("</frameset>");
  for (int i = 0; i < open; ++i) p.Write("</frameset>");
  p.Write("</html>");
}

// Starts the page afresh and stops after the head; the caller writes the body and closes the html
// element.
void TNodGUI::WriteShortHead() {
  THTMLBuffer& p = CurrentHtmlPage();
  p.Clear(true);
  p.Write(DoctypeText(1));
  p.Write("<html><head>");
  p.Write(MetaCharsetText(3, 2));
  p.Write("</head>");
}

void TNodGUI::WriteTitleStrip() {
  THTMLBuffer& p = CurrentHtmlPage();
  WriteShortHead();
  // The style attribute and the body tag are still open after this text, so WriteTitleStripBody
  // has to complete both before it writes content.
  p.Write("<body style=\"margin:0;background-color:" +
          Escape(SkinPropertyText(kSkinTitleBG), kEscapeHtmlAttribute) + ";");
  WriteTitleStripBody();
  p.Write("</body></html>");
}

// Expects a code already reduced to its high byte, as WritePage passes it; a raw 1285 would not
// equal the welcome code.
void TNodGUI::WritePageFrame(int32_t code) {
  THTMLBuffer& p = CurrentHtmlPage();
  p.Clear(true);
  p.BeginPage(SiteSettings().Identity, 0, false, 3);
  if (code == kGuiPageWelcome) {
    p.Write(
        "<TABLE height=\"100%\" width=\"100%\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"><TR><TD "
        "align=\"center\" valign=\"middle\"><img src=\"" +
        Escape(SkinPropertyText(kSkinWelcome), kEscapeHtmlAttribute) + "\"></td></tr></TABLE>");
  }
  // The choice frame stays empty until a menu entry loads a menu into it; without resources, the
  // resource page of the menu-less frameset is empty too.
  p.EndPage();
}

void TNodGUI::WritePage() {
  if (CurrentPageBuffer == nullptr) return;
  THTMLBuffer& p = CurrentHtmlPage();
  // The low byte is ignored: 1285 becomes 1280 and still shows the welcome page.
  switch (p.PageCode & 0xFF00) {
    case kGuiPageFrameset:
      WriteFrameset();
      break;
    case kGuiPageLogo:
      WriteShortHead();
      p.Write("<body style=\"margin:0;\">");
      WriteLogoBanner();
      p.Write("</body></html>");
      break;
    case kGuiPageTitle:
      WriteTitleStrip();
      break;
    case kGuiPageTopMenu:
      // The menu folder writes into the same page buffer, and 768 is a code of this node, so it is
      // reset to 0 before the folder reads it.
      p.PageCode = 0;
      if (menu_ != nullptr) menu_->WritePage();
      break;
    case kGuiPageChoice:
    case kGuiPageWelcome:
    case kGuiPageResource:
      WritePageFrame(p.PageCode & 0xFF00);
      break;
    // A code with no page of its own, such as 1792, gets the frameset rather than an empty answer.
    default:
      WriteFrameset();
      break;
  }
}
