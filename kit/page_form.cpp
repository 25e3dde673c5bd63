// The post form every node page opens, its header bar with icon, title and buttons, fieldsets and title bars,
// the page head lines and the page script sections.
#include <array>
#include <cstdio>
#include <initializer_list>

#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/kept_markup.h"
#include "kit/page_kit.h"
#include "nodes/node.h"

namespace {

// The standard header buttons in the order the bar writes them: code, picture, title text.
struct TStandardButton {
  int Code;
  int32_t Picture;
  int32_t Title;
};
constexpr TStandardButton kStandardButtons[] = {
    {kActionEnable, kPicEnable, kTextEnable},
    {kActionCancel, kPicCancel, kTextCancel},
    {kActionAdd, kPicAdd, kTextAdd},
    {kActionDelete, kPicDelete, kTextDelete},
    {kActionRefresh, kPicRefresh, kTextRefresh},
    {kActionPrint, kPicPrint, kTextPrint},
    {kActionBack, kPicBack, kTextBack},
    {kActionFirstPage, kPicFirst, 0},
    {kActionPreviousPage, kPicPrevious, 0},
    {kActionNextPage, kPicNext, 0},
    {kActionLastPage, kPicLast, 0},
};

const TStandardButton* StandardButton(int code) {
  for (const TStandardButton& b : kStandardButtons)
    if (b.Code == code) return &b;
  return nullptr;
}

// The title bar as WriteTitleBar writes it.
void FormTitleBar(THTMLBuffer& p, std::string_view title, int32_t icon) {
  p.Write(
      "<table border=\"0\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" "
      "style=\"font-size:12px;font-weight:Bold;\">");
  if (icon != 0 || !title.empty()) {
    // A library file's URL: it takes no session prefix and holds nothing to escape.
    const TLibFileUrlText u = LibFileUrlText(6865, 2);
    p.Write("<tr><td align=\"right\" width=\"5\">");
    p.WriteLibImage(6974, "");
    p.Write("</td><td width=\"10\" style=\"background-image:url(");
    p.Write(u.View());
    p.Write(");\">");
    p.WriteLibImage(icon, "");
    p.Write("</td><td height=\"18\" align=\"left\" colspan=\"2\" style=\"background-image:url(");
    p.Write(u.View());
    p.Write(");\">&nbsp;");
    p.WriteEscaped(title);
    p.Write("</td><td width=\"5\">");
    p.WriteLibImage(7180, "");
    p.Write("</td></tr>");
  } else {
    p.Write(
        "<tr><td align=\"right\" width=\"5\">&nbsp;</td><td width=\"20\">&nbsp;</td><td height=\"18\" "
        "align=\"left\" colspan=\"2\">&nbsp;</td><td width=\"5\">&nbsp;</td></tr>");
  }
  p.Write("<tr><td></td><td></td>");
}

// Defined with the header buttons below.
void WriteStandardButtonRow(THTMLBuffer& page, std::initializer_list<int> codes);

}  // namespace

// ---- the form

namespace {

// The form's address: the node's page address, then "?Explore" for the explorer's code or the query.
const std::string& FormAction(const THTMLBuffer& page, const TNod* node, int32_t code) {
  // Kept in a text whose storage stays from one page to the next.
  static std::string action;
  FormNodePageUrl(action, node, code);
  if (code < 0)
    action += "?Explore";
  else if (!page.Query.empty())
    action += "?" + page.Query;
  return action;
}

// The form's opening: its scrolling styles, the form tag with its address and submit script, and the view
// state's field.
void WriteFormOpen(THTMLBuffer& page, bool scroll_both, bool scroll, const TNod* node, int32_t code) {
  page.Write(
      "<style scoped>@media screen { form#WFORM { position: absolute; top:0; left:0; right:0; bottom:0; "
      "margin:0; z-index:0; ");
  if (scroll) {
    page.Write(scroll_both ? "overflow: auto;" : "overflow: auto; overflow-x: hidden; ");
    page.Write("-webkit-overflow-scrolling: touch;");
  } else {
    page.Write("overflow: visible;");
  }
  page.Write(
      "\r} \r}\r@media print {  form#WFORM{ overflow: visible; width: 100%; float: none; margin: 0; } "
      "}</style>");
  page.Write("<FORM style=\"\" METHOD=\"post\" id=\"WFORM\" name=\"WFORM\"");
  if (node != nullptr) EmitAttribute("action", FormAction(page, node, code));
  EmitFnctScriptAttribute(7);
  page.Write(">");
  page.Write("<input id=\"WLVID\" name=\"WLVID\" type=\"hidden\" value=\"");
  page.WriteEscaped(page.ViewState);
  page.Write("\">\r");
}

// The header bar's table up to its buttons: the skin's picture behind it, the icon and the title.
void WriteFormTitle(THTMLBuffer& page, std::string_view skin, int32_t icon, int32_t icon_title_id,
                    std::string_view title) {
  page.Write(
      "<TABLE id=\"ZELFormBegin\" cellSpacing=\"0\" cellPadding=\"0\" "
      "style=\"width:100%;background-image:url(");
  page.WriteEscaped(skin);
  page.Write(");border:none;\"><TR height=25 WPrint=\"H\">");
  if (icon != 0) {
    page.Write("<TD align=\"center\" width=30>");
    page.WriteLibImageTitled(icon, icon_title_id);
    page.Write("</td>");
  }
  page.Write("<TD align=\"left\" width=200 style=\"font-size:14px;font-weight:bold;color:#000000;\"><nobr>");
  if (page.CloseButton && title.size() > 47)
    page.WriteEscaped(CutText(title, 47) + "...");
  else
    page.WriteEscaped(title);
  page.Write("</nobr></TD>");
}

}  // namespace

void THTMLBuffer::BeginForm(std::string_view title, int32_t icon, bool scroll_both, bool scroll,
                            int32_t icon_title_id, int background, uint64_t header_buttons, int32_t code,
                            TNod* node) {
  TCurrentPageScope scope(this);
  FormOpen = true;
  RequestedHeaderButtons = header_buttons;
  if (NavigationButtons)
    RequestedHeaderButtons |=
        HeaderButtons({kActionFirstPage, kActionPreviousPage, kActionNextPage, kActionLastPage});
  CurrentNode = node;
  BeginPage(title, background, false, 3);
  const bool any_button = CloseButton || ParametersButton || RequestedHeaderButtons != 0 ||
                          (CustomHeaderButtons && CustomHeaderButtons->Size() > 0);
  if (SmallScreen) {
    Write("<FORM height=100% METHOD=\"post\"");
    if (node != nullptr) EmitAttribute("action", FormAction(*this, node, code));
    Write(">");
    if (!HeaderForm) return;
    Write(
        "<TABLE id=\"ZELFormBegin\" style=\"margin:0;border:none;background-color:#DFDFF4;width:100%\"><TR "
        "height=25>");
    if (icon != 0) {
      Write("<TD style=\"text-align:left;width:30px;\">");
      WriteLibImage(icon, "");
      Write("</td>");
    }
    Write("<TD style=\"font-size:12px;color:#000000;text-align:left;width:100%\"><b>");
    WriteEscaped(StrEllipsis(title, 47));
    Write("</b></TD>");
    if (!any_button) {
      Write("</TR></TABLE>");
      return;
    }
    Write("<TD align=\"right\"><nobr>");
    WriteCustomHeaderButtons();
    WriteStandardButtonRow(
        *this, {kActionEnable, kActionCancel, kActionAdd, kActionDelete, kActionRefresh, kActionBack,
                kActionFirstPage, kActionPreviousPage, kActionNextPage, kActionLastPage});
    Write("&nbsp;</nobr></td></TR></TABLE>");
    return;
  }
  // The form's opening is the same for the same scrolling, node address, page code, query, session and view
  // state; the bar's title part for the same skin picture, icon, title and language: each formed once for
  // them (the scripts they ask for are asked for each time).
  AddScript(7, " ");
  static TKeptMarkups kept_open, kept_title;
  TKeptKey& key = kept_open.NewKey();
  AppendKeyPart(key, scroll ? (scroll_both ? 2 : 1) : 0);
  AppendKeyPart(key, static_cast<int64_t>(reinterpret_cast<uintptr_t>(node)));
  AppendKeyPart(key, static_cast<int64_t>(NodPathChanges));
  AppendKeyPart(key, SessionId);
  AppendKeyPart(key, code);
  AppendKeyPart(key, Query);
  AppendKeyPart(key, ViewState);
  kept_open.Write(*this, [&] { WriteFormOpen(*this, scroll_both, scroll, node, code); });
  if (!HeaderForm) {
    WritePostNotes();
    return;
  }
  AddGlobalScript(
      "\r\rfunction WThisWinDoClose(event) {\rif (parent.Opener) parent.Opener.WGUICloseSubWindow(); else "
      "parent.WGUICloseSubWindow();\r}");
  AddScriptFeature(kScriptGui);
  AddLoadScriptLine("WAutoHideForm();");
  const std::string skin = SkinValueText(24);
  TKeptKey& title_key = kept_title.NewKey();
  AppendKeyPart(title_key, skin);
  AppendKeyPart(title_key, icon);
  AppendKeyPart(title_key, icon_title_id);
  AppendKeyPart(title_key, CurrentLanguage());
  AppendKeyPart(title_key, CloseButton ? 1 : 0);
  AppendKeyPart(title_key, title);
  kept_title.Write(*this, [&] { WriteFormTitle(*this, skin, icon, icon_title_id, title); });
  if (any_button) {
    RequestedHeaderButtons |= DefaultHeaderButtons;
    Write("\r<TD align=\"right\" style=\"line-height: 0;\"><NoBR>");
    WriteCustomHeaderButtons();
    WriteStandardButtonRow(
        *this, {kActionEnable, kActionCancel, kActionAdd, kActionDelete, kActionRefresh, kActionPrint,
                kActionBack, kActionFirstPage, kActionPreviousPage, kActionNextPage, kActionLastPage});
    Write("&nbsp;&nbsp;");
    if (CloseButton) {
      std::string script =
          CloseToParent ? "ZEL.H.setUrl(parent,'" + Escape(CloseToParentUrl, kEscapeScriptQuotes) + "');"
                        : std::string("WThisWinDoClose();");
      WriteImageButton(script, 0, LibFileUrlOfKind(kPicClose, 2), GetText(kTextClose), true, true, "");
    }
    if (ParametersButton)
      WriteImageButton("WParamShowHide(event);", 0, LibFileUrlOfKind(kPicParameters, 2),
                       GetText(kTextParameters), true, true, "");
    Write("</NoBR></td>");
  }
  Write("</TR></TABLE>");
  WritePostNotes();
}

// The notes of the posted fields, one a line, in a box above the form's content.
void THTMLBuffer::WritePostNotes() {
  if (PostNotes.empty()) return;
  Write("<div id=\"ZPostNotes\" class=\"alert alert-warning\" style=\"margin:4px;padding:4px 8px;\">");
  size_t from = 0;
  while (from <= PostNotes.size()) {
    size_t to = PostNotes.find('\n', from);
    if (to == std::string::npos) to = PostNotes.size();
    if (from != 0) Write("<br>");
    WriteEscaped(std::string_view(PostNotes).substr(from, to - from));
    from = to + 1;
  }
  Write("</div>");
}

void THTMLBuffer::BeginHeaderForm(std::string_view title, int32_t icon, TNod* node, int32_t code,
                                  uint64_t header_buttons, bool scroll) {
  HeaderForm = true;
  BeginForm(title, icon, false, scroll, 0, 17, header_buttons, code, node);
}

void THTMLBuffer::BeginHeaderFormScrollXY(std::string_view title, int32_t icon, TNod* node, int32_t code,
                                          uint64_t header_buttons, int32_t icon_title_id) {
  HeaderForm = true;
  BeginForm(title, icon, false, true, icon_title_id, 17, header_buttons, code, node);
}

void THTMLBuffer::BeginPlainForm(std::string_view title, TNod* node, int32_t code, int background,
                                 bool scroll, bool scroll_both) {
  HeaderForm = false;
  BeginForm(title, 0, scroll && scroll_both, scroll, 0, background, 0, code, node);
}

bool THTMLBuffer::SetCloseButton(uint8_t after_submit, std::string_view url) {
  CloseButton = true;
  CloseAfterSubmit = after_submit;
  CloseUrl = url;
  CloseUrlGiven = !url.empty();
  return CloseUrlGiven;
}

void THTMLBuffer::SetCloseButtonUrl(std::string_view url) {
  CloseButton = true;
  CloseToParent = true;
  CloseToParentUrl = url;
}

// ---- header buttons

void THTMLBuffer::AddHeaderButton(int32_t picture, std::string_view title, std::string_view script) {
  if (!CustomHeaderButtons) CustomHeaderButtons = std::make_unique<TBuffer>(512, 256);
  TBuffer& b = *CustomHeaderButtons;
  b.AppendStr(LibFileUrlOfKind(picture, 2));
  b.AppendByte('\t');
  b.AppendStr(NoTabs(title));
  b.AppendByte('\t');
  b.AppendStr(NoTabs(script));
  b.AppendByte('\t');
}

std::string HeaderSubmitScript(const THTMLBuffer& page, int code) {
  return "var I=document.createElement('input');I.type='hidden';I.name='" + page.ButtonName(code) +
         "';document.forms[0].appendChild(I);event.getTarget().getForm().submit();document.forms[0]."
         "removeChild(I);";
}

void THTMLBuffer::AddHeaderSubmitButton(int32_t picture, std::string_view title, int code) {
  AddHeaderButton(picture, title, HeaderSubmitScript(*this, code));
}

void AddHeaderConfirmSubmitButton(THTMLBuffer& page, int32_t picture, std::string_view title,
                                  std::string_view question, int code) {
  page.AddHeaderButton(picture, title,
                       "if (confirm('" + CutText(Escape(question, kEscapeScriptString), 255) + "')==true){" +
                           HeaderSubmitScript(page, code) + "}");
}

void THTMLBuffer::AddHeaderPopupButton(int32_t picture, int32_t title_id, std::string_view parameters,
                                       std::string_view window_name, int16_t width, int16_t height,
                                       bool resizable, TNod* node, int32_t code) {
  AddHeaderButton(picture, GetText(title_id),
                  BuildPopupScript(node, code, parameters, window_name, width, height, resizable));
}

void THTMLBuffer::AddHeaderConfirmButton(int32_t picture, std::string_view title, std::string_view confirm,
                                         std::string_view parameters, int32_t code, TNod* node) {
  // The confirmed action is posted: the server carries out a delete, copy or clear only for a POST.
  AddHeaderButton(picture, title,
                  "if (confirm('" + CutText(Escape(confirm, kEscapeScriptString), 255) + "')==true){" +
                      PostUrlScript(NodePageUrl(node, code) + "?" + std::string(parameters)) + "}");
}

void THTMLBuffer::AddHeaderPromptButton(int32_t picture, std::string_view title,
                                        std::string_view default_value, std::string_view prompt,
                                        std::string_view parameter, int32_t code, TNod* node) {
  std::string name = NewElementId();
  AddGlobalScriptLine("\rfunction " + name + "(){");
  AddGlobalScriptLine("var Ms=\"" + CutText(Escape(default_value, kEscapeScriptString), 255) + "\";");
  AddGlobalScriptLine("var Mr=prompt(\"" + CutText(Escape(prompt, kEscapeScriptString), 255) + "\",Ms);");
  // A cancelled prompt (null) sends nothing. In the answer the characters that would end the value or the
  // address ("%", "&", "+", "#") are percent-encoded; the browser encodes the rest in the page's code page.
  AddGlobalScriptLine("if (Mr!==null&&Mr!=Ms){");
  AddGlobalScriptLine(
      " self.location.href=\"" + CutText(Escape(NodePageUrl(node, code), kEscapeScriptString), 255) + "?" +
      CutText(Escape(parameter, kEscapeScriptString), 255) + "=\"+Mr.replace(/[%&+#]/g,encodeURIComponent);");
  AddGlobalScriptLine("}}");
  AddHeaderButton(picture, title, name + "();");
}

namespace {

// What a standard header button shows: its title text and its script (one of the page's own, read in
// place, or one formed here into `formed`); false when the page does not ask for it. Asks the page for the
// scripts the button needs.
bool StandardButtonParts(THTMLBuffer& page, int code, int32_t& title_id, std::string_view& script,
                         std::string& formed) {
  if (code < 0 || code > 47 || (page.RequestedHeaderButtons & (1ull << code)) == 0) return false;
  const TStandardButton* b = StandardButton(code);
  if (b == nullptr) return false;
  if (code == kActionPrint && (!page.HeaderForm || page.SmallScreen)) return false;
  title_id = b->Title;
  script = {};
  switch (code) {
    case kActionEnable:
      script = page.EnableScript;
      break;
    case kActionCancel:
      script = page.CancelScript.empty() ? std::string_view("document.forms[0].reset();") : page.CancelScript;
      page.AddScriptFeature(kScriptTools);
      break;
    case kActionDelete:
      page.AddScriptFeature(kScriptGui);
      if (page.WritePermission) {
        std::string url = page.PageOwner != nullptr
                              ? page.NodeUrlWithParams(page.PageOwner, page.PageCode, "")
                              : PrefixSessionToUrl(page.UrlPath);
        formed = "WGUIOpenSubWindow('" + Escape(url, kEscapeScriptQuotes) +
                 "?KillConf',WAbsMainFrame().WMain,400,140,false);";
        script = formed;
      } else {
        title_id = 0;
      }
      break;
    case kActionRefresh:
      script = page.RefreshScript;
      break;
    case kActionPrint:
      script = "window.print();";
      page.AddScriptFeature(kScriptTools);
      break;
    default:
      break;
  }
  return true;
}

void WriteStandardButton(THTMLBuffer& page, int code, int32_t picture, int32_t title_id,
                         std::string_view script) {
  page.WriteImageButton(script, code, LibFileUrlText(picture, 2).View(),
                        title_id != 0 ? GetText(title_id) : std::string(), true, true, "");
}

// The standard header buttons of the codes, in their order. The row is the same for the same buttons,
// titles, scripts, language and session: formed once for them.
void WriteStandardButtonRow(THTMLBuffer& page, std::initializer_list<int> codes) {
  struct TButton {
    int Code;
    int32_t Title;
    std::string_view Script;
  };
  std::array<TButton, 12> buttons;
  size_t count = 0;
  std::string formed;
  static TKeptMarkups kept;
  TKeptKey& key = kept.NewKey();
  AppendKeyPart(key, CurrentLanguage());
  AppendKeyPart(key, page.SessionId);
  for (int code : codes) {
    if (count == buttons.size()) break;
    TButton& b = buttons[count];
    if (!StandardButtonParts(page, code, b.Title, b.Script, formed)) continue;
    b.Code = code;
    ++count;
    AppendKeyPart(key, code);
    AppendKeyPart(key, b.Title);
    AppendKeyPart(key, b.Script);
  }
  kept.Write(page, [&] {
    for (size_t i = 0; i < count; ++i) {
      const TButton& b = buttons[i];
      WriteStandardButton(page, b.Code, StandardButton(b.Code)->Picture, b.Title, b.Script);
    }
  });
}

}  // namespace

void THTMLBuffer::WriteStandardHeaderButton(int code, int32_t picture) {
  int32_t title_id = 0;
  std::string_view script;
  std::string formed;
  if (!StandardButtonParts(*this, code, title_id, script, formed)) return;
  // The button is the same for the same script, picture, title text and session: formed once for them.
  static TKeptMarkups kept;
  TKeptKey& key = kept.NewKey();
  AppendKeyPart(key, code);
  AppendKeyPart(key, picture);
  AppendKeyPart(key, title_id);
  AppendKeyPart(key, CurrentLanguage());
  AppendKeyPart(key, SessionId);
  AppendKeyPart(key, script);
  kept.Write(*this, [&] { WriteStandardButton(*this, code, picture, title_id, script); });
}

void THTMLBuffer::WriteCustomHeaderButtons() {
  if (!CustomHeaderButtons) return;
  std::string_view all = CustomHeaderButtons->View();
  std::string copy(all);  // the writers below append to this buffer, not to the stored triples
  std::string_view rest = copy;
  for (;;) {
    std::string_view fields[3];
    bool complete = true;
    for (auto& f : fields) {
      size_t tab = rest.find('\t');
      if (tab == std::string_view::npos) {
        complete = false;
        break;
      }
      f = rest.substr(0, tab);
      rest.remove_prefix(tab + 1);
    }
    if (!complete) break;
    if (ContainsText("a href", fields[2])) {
      // A link around the picture: the page gave the anchor's start tag itself.
      Write("<");
      Write(fields[2]);
      Write(">");
      WriteImageUrl(fields[0]);
      Write("</a>");
    } else {
      WriteImageButton(fields[2], 0, fields[0], fields[1], true, true, "");
    }
  }
  CustomHeaderButtons->Reset();
}

// ---- fieldsets and title bars

void THTMLBuffer::BeginFieldset(std::string_view title, int32_t picture) {
  int w = GridPresent ? 1 : 2;
  Write("<fieldset style=\"border:");
  WriteInt(w);
  Write("px solid #8D8DB1;padding=");
  WriteInt(2 * w);
  Write(";\"><legend><b><i>");
  WriteLibImage(picture, "");
  WriteEscaped(title);
  Write("</i></b></legend>");
  ++OpenFieldsets;
}

void THTMLBuffer::EndFieldset() {
  if (OpenFieldsets == 0) return;
  Write("</fieldset>");
  --OpenFieldsets;
}

void THTMLBuffer::CloseAllTables() {
  if (TableDepth == 0) return;
  while (TableDepth > 1) EndTable();
  EndFieldset();
}

void THTMLBuffer::WriteTitleBar(std::string_view title, int32_t icon) {
  // The bar is the same for the same title and icon: formed once for them.
  static TKeptMarkups kept;
  TKeptKey& key = kept.NewKey();
  AppendKeyPart(key, icon);
  AppendKeyPart(key, title);
  kept.Write(*this, [&] { FormTitleBar(*this, title, icon); });
}

void THTMLBuffer::NextTitleBarRow() {
  Write("</td></tr><tr><td></td><td></td><td>");
}

void THTMLBuffer::EndTitleBar() {
  Write("</tr></table>");
}

void THTMLBuffer::WriteDivOpen(std::string_view id, std::string_view onclick, std::string_view onmouseover,
                               std::string_view onmouseout, std::string_view css_class,
                               std::string_view style) {
  Write("<div");
  auto attr = [&](const char* open, std::string_view v, const char* close) {
    if (v.empty()) return;
    Write(open);
    EscapeOnto(*this, v, close[0] == '\'' ? kEscapeHtmlSingleQuoted : kEscapeHtmlAttribute);
    Write(close);
  };
  attr(" id=\"", id, "\"");
  attr(" class=\"", css_class, "\"");
  attr(" onmouseover='", onmouseover, "'");
  attr(" onmouseout='", onmouseout, "'");
  attr(" onClick='", onclick, "'");
  attr(" style='", style, "'");
  Write(">");
}

void THTMLBuffer::SetFocusElement(std::string_view name) {
  FocusElement = CutText(name, 255);
}

// ---- head and scripts

void THTMLBuffer::AddHeadLine(std::string_view text) {
  Head.AppendStr(text);
  Head.AppendByte('\r');
}

void THTMLBuffer::AddHeadText(std::string_view text) {
  Head.AppendStr(text);
}

void THTMLBuffer::AddScriptLink(int32_t file_id) {
  Head.AppendStr("<script type=\"text/javascript\" src=\"" + LibFileUrlOfKind(file_id, 6) + VersionSuffix() +
                 "\"></script>\r");
}

void THTMLBuffer::AddScript(int section, std::string_view text) {
  if (section < 0 || section >= kScriptSectionCount) return;
  ScriptSection(section).AppendStr(text);
}

void THTMLBuffer::AddScriptLine(int section, std::string_view text) {
  if (section < 0 || section >= kScriptSectionCount) return;
  TBuffer& s = ScriptSection(section);
  s.AppendStr(text);
  s.AppendByte('\r');
}

void THTMLBuffer::AddScriptBuffer(int section, const TBuffer* buffer) {
  if (buffer == nullptr || buffer->Size() == 0) return;
  AddScript(section, buffer->View());
}

void THTMLBuffer::FocusWindowOnLoad() {
  AddLoadScriptLine("this.focus();");
}

void THTMLBuffer::ResizeWindowOnLoad(int32_t width, int32_t height) {
  AddLoadScriptLine("self.resizeTo(" + std::to_string(width) + "," + std::to_string(height) + ");");
}

void THTMLBuffer::RefreshChoiceFrame(std::string_view label, std::string_view item,
                                     std::string_view parameters, bool refresh) {
  AddScriptFeature(kScriptTools);
  AddLoadScriptLine("var MyFrCh=WAbsMainFrame().WChoice;");
  std::string line = "if (MyFrCh){ ZEL.H.setUrl(MyFrCh.document,_FieldGet(MyFrCh.document.URL,1,\"?\")+\"?" +
                     CutText(Escape(parameters, kEscapeScriptString), 255) + "\"";
  if (refresh) line += "+\"Refr&\"";
  if (!item.empty()) {
    // The item part is at most 127 characters and always a whole script string: the label is shortened
    // (before escaping, so no escape is cut), and an item that does not fit is left out rather than cut
    // into the path of another node.
    auto part_of = [](std::string_view i, std::string_view l) {
      return "+\"ITEM=" + Escape(Escape(i, kEscapeUrlPart), kEscapeScriptString) +
             "&LABEL=" + Escape(Escape(l, kEscapeUrlPart), kEscapeScriptString) + "&\"";
    };
    std::string_view shown = label;
    std::string part = part_of(item, shown);
    while (part.size() > 127 && !shown.empty()) {
      shown.remove_suffix(1);
      part = part_of(item, shown);
    }
    if (part.size() <= 127) line += part;
  }
  line += "); }";
  AddLoadScriptLine(line);
}

bool THTMLBuffer::GetQueryField(int index, std::string& name, size_t name_max, std::string& value,
                                size_t value_max) const {
  name.clear();
  value.clear();
  if (index < 1) return false;
  std::string decoded = ::UrlDecode(Query);
  std::string_view rest = decoded;
  for (int i = 1; i < index; ++i) {
    size_t amp = rest.find('&');
    if (amp == std::string_view::npos) return false;
    rest.remove_prefix(amp + 1);
  }
  std::string_view field = rest.substr(0, rest.find('&'));
  if (field.empty()) return false;
  size_t eq = field.find('=');
  name = CutText(field, std::min(eq, name_max));
  if (eq != std::string_view::npos) {
    std::string_view v = field.substr(eq + 1);
    v = v.substr(0, v.find('='));
    value = CutText(v, value_max);
  }
  return true;
}
