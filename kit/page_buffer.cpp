#include "kit/page_buffer.h"

#include <array>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/html_control.h"
#include "kit/kept_markup.h"
#include "nodes/node.h"

THTMLBuffer* CurrentPageBuffer = nullptr;

namespace {

constexpr uint32_t kPageGrowth = 65536;

std::array<std::unique_ptr<TBuffer>, kScriptSectionCount>& Sections() {
  static std::array<std::unique_ptr<TBuffer>, kScriptSectionCount> sections;
  return sections;
}

void EmptySections() {
  for (auto& s : Sections())
    if (s) s->Reset();
}

// Script feature rows in the order the page end tests them: bit, file id, bits it sets.
struct TFeatureRow {
  int Bit;
  int32_t File;
  uint32_t Also;
};
constexpr TFeatureRow kFeatureRows[] = {
    {kScriptGraph, 603228, (1u << 5) | (1u << 6)},
    {kScriptWjsLib, 506689, 0},
    {kScriptApyMenu, 510429, 0},
    {kScriptApyTMenu, 539770, 0},
    {kScriptFnctAff, 580411, 0},
    {kScriptTimeToSec, 597533, 0},
    {kScriptColorPicker, 613736, 0},
    {kScriptDrawGraph, 659899, 0},
    {kScriptShowImg, 675763, 0},
    {kScriptVkBoard, 618274, 0},
    {kScriptCalendar, 575806, 1u << 6},
    {kScriptPlanning, 559032, 0},
    {kScriptGui, 563124, 1u << 6},
    {kScriptTree, 586147, (1u << 6) | (1u << 8)},
    {kScriptTools, 594782, 0},
    {kScriptDrag, 612595, 0},
};
constexpr std::string_view kVersionSuffix = "?_=9.8.1_594691200";
constexpr int32_t kCommonTools = 30249;
constexpr int32_t kCommonStyles = 40456;
constexpr int kCustomBackground = 25;  // the page background in the palette's custom colour

constexpr char kWParentFrame[] =
    "\rfunction WParentFrame(){var "
    "MyF=self;try{while((MyF)&&(MyF.name!=\"WAName\")&&(MyF.name!=\"WChoice\")&&"
    "(MyF.name!=\"WMain\")&&(MyF!=top)&&(MyF.parent!=MyF))"
    "\r{MyF=MyF.parent;}if((MyF)&&(MyF.name==\"WAName\"))MyF=WAbsMainFrame().WMain; return MyF;}catch(e){}}";

void AppendMetaCharset(TBuffer& target, int kind, int charset) {
  target.AppendStr(kind == 4 ? "<meta charset=\""
                             : "<META http-equiv=\"Content-Type\" content=\"text/html; charset=");
  // A page names US-ASCII by its registered name; the HTTP header's table says "ascii".
  target.AppendStr(charset == 1 ? std::string_view("us-ascii") : CharsetName(charset));
  target.AppendStr("\">\r");
}

// A script tag loading a library file, and a style sheet link, each with the version suffix.
void AppendScriptTag(TBuffer& target, int32_t file_id) {
  // A library file's tag never changes while the program runs: formed once for each of the few files.
  struct TTag {
    int32_t File;
    std::string Text;
  };
  static std::vector<TTag> tags;
  for (const TTag& tag : tags)
    if (tag.File == file_id) {
      target.AppendStr(tag.Text);
      return;
    }
  std::string text = "<script type=\"text/javascript\" src=\"";
  text += LibFileUrlText(file_id, 6).View();
  text += kVersionSuffix;
  text += "\"></script>\r";
  target.AppendStr(text);
  if (tags.size() < 64) tags.push_back({file_id, std::move(text)});
}

void AppendStyleSheetLink(TBuffer& target, int32_t file_id) {
  target.AppendStr("<link type=\"text/css\" rel=\"stylesheet\" href=\"");
  target.AppendStr(LibFileUrlText(file_id, 8).View());
  target.AppendStr(kVersionSuffix);
  target.AppendStr("\" />\r");
}

void AppendDigit(TBuffer& target, int n) {
  target.AppendByte(static_cast<uint8_t>('0' + n));
}

// The site's local time as the page script's string shows it: the same for every page of a second, so
// formed and escaped once a second rather than for every page.
std::string_view SiteTimeScriptText(int32_t local_secs) {
  static int32_t secs = 0;
  static bool made = false;
  static std::string text;
  if (!made || local_secs != secs) {
    text.clear();
    EscapeOnto(text, SecsText(local_secs, 2), kEscapeScriptString, 255);
    secs = local_secs;
    made = true;
  }
  return text;
}

// The small screen's styles in place of the script libraries and page scripts.
void WriteSmallScreenStyles(TBuffer& front) {
  front.AppendStr(
      "<style type=\"text/css\">body{background-color:#FFFFFF;color:#000000;font-size:12px;margin:0px;"
      "padding:0px;}");
  front.AppendStr(
      " table{border:0px;color:#000000;table-layout:fixed;border-collapse:collapse;} "
      "table.grid{width:100%;text-align:left;background-color:");
  front.AppendStr(PaletteColor(23));
  front.AppendStr(";}");
  front.AppendStr(
      " tr.grid{height:20px;} td{margin:0px;padding:2px;border:0px;} tr.grid td{font-size:10px;"
      "border-bottom:1px solid #FFFFFF;border-left:1px solid #FFFFFF;}");
  front.AppendStr(" tr.header td{background-image:url(");
  front.AppendStr(LibFileUrlText(2135108, 2).View());
  front.AppendStr(");background-color:");
  front.AppendStr(PaletteColor(16));
  front.AppendStr(";border:1px solid #FFFFFF;border-bottom:0px;}");
  front.AppendStr(
      " td.lastcell{border-right:1px solid #FFFFFF;width:100%;} a{text-decoration:none;} "
      "a.alert{color:#000000;} select{border:0px;}");
  front.AppendStr(
      " table.Onglet{font-weight:bold;} table.Onglet td{padding:0px;} table.Onglet tr{height:17px;} "
      "td.img{text-align:center;width:20px;} td.date{width:40px;}</style>");
}

// The script features the page end takes, in table order: a feature whose bit is set adds the bits of the
// files it needs (of later rows) and its start script. The rows taken, a bit a row.
uint32_t TakeScriptFeatures(THTMLBuffer& p) {
  uint32_t rows = 0;
  for (size_t i = 0; i < std::size(kFeatureRows); ++i) {
    const TFeatureRow& row = kFeatureRows[i];
    if ((p.ScriptFeatures & (1u << row.Bit)) == 0) continue;
    p.ScriptFeatures |= row.Also;
    rows |= 1u << i;
    if (row.Bit == kScriptVkBoard) ScriptSection(1).AppendStr("VKbInit();");
    if (row.Bit == kScriptGui) ScriptSection(1).AppendStr("WGUIInit();");
  }
  if (!p.FocusElement.empty()) {
    std::string id = CutText(Escape(p.FocusElement, kEscapeScriptString), 255);
    ScriptSection(1).AppendStr("var MyItem=document.getElementByIdOrName(\"" + id +
                               "\");if(MyItem){ MyItem.focus();console.log(\"will focus element " + id +
                               "\"); }");
  }
  return rows;
}

// The script libraries of the rows taken, and the page script up to the site time's text.
void WriteScriptTags(TBuffer& front, uint32_t rows) {
  AppendScriptTag(front, kCommonTools);
  for (size_t i = 0; i < std::size(kFeatureRows); ++i)
    if ((rows & (1u << i)) != 0) AppendScriptTag(front, kFeatureRows[i].File);
  front.AppendStr("<script type=\"text/javascript\" >");
  front.AppendStr("\rgWSiteIdent=\"\";");
  front.AppendStr("\rgWSiteTime=\"");
}

// The page script after the site time's text: the script sections, the frame functions and the styles.
void WriteScriptSections(TBuffer& front) {
  front.AppendStr("\";");
  for (int n = 0; n < kScriptSectionCount; ++n) {
    TBuffer& s = ScriptSection(n);
    if (s.Size() == 0) continue;
    if (ScriptSectionKind(n) == 0) {
      front.AppendBuffer(&s);
    } else {
      front.AppendStr("\r\rfunction WFnctScript");
      AppendDigit(front, n);
      front.AppendStr("(event){\r");
      front.AppendBuffer(&s);
      front.AppendStr("\r}");
    }
  }
  front.AppendStr("\rfunction WAbsMainFrame(){return top;}");
  front.AppendStr(kWParentFrame);
  front.AppendStr("\r</script>\r");
  front.AppendStr("\r<style type=\"text/css\"> select {font-size:9px;} a {text-decoration:none;}</style>");
}

// The body tag with its background and the events of the script sections that have a script.
void WriteBodyTag(const THTMLBuffer& p, TBuffer& front) {
  front.AppendStr(
      "\r\r\r<BODY style=\"font-family:Arial; height:100%; overflow: auto; overflow-y: auto; margin: 0; "
      "background-color:");
  if (p.BackgroundKind == 0)
    front.AppendStr("transparent;");
  else if (p.BackgroundKind == kCustomBackground)
    front.AppendStr(PaletteColor(kCustomBackground));
  else
    front.AppendStr("#FFFFFF;");  // the skin's page colour
  front.AppendStr("\"\r");
  for (int n = 1; n < kScriptSectionCount; ++n) {
    if (ScriptSectionKind(n) != 1 || ScriptSection(n).Size() == 0) continue;
    front.AppendByte(' ');
    front.AppendStr(ScriptSectionEvent(n));
    front.AppendStr("=\"WFnctScript");
    AppendDigit(front, n);
    front.AppendStr("(event);\"");
  }
  front.AppendStr(">\r");
}

// The part in front of a page's body, before and after the site time, kept beside what it was formed from:
// the script rows taken, the script sections' texts and the background (with the custom colour it shows).
// Pages of one kind have the same front but for the time, so each of the last few is copied while its
// inputs are the same.
class TKeptFront {
 public:
  bool Holds(uint32_t rows, uint8_t background) const {
    if (!made_ || rows != rows_ || background != background_) return false;
    if (background == kCustomBackground && page_colour_ != PaletteColor(kCustomBackground)) return false;
    for (int n = 0; n < kScriptSectionCount; ++n)
      if (sections_[n] != ScriptSection(n).View()) return false;
    return true;
  }
  void Write(TBuffer& front, std::string_view time) const {
    front.AppendStr(before_time_);
    front.AppendStr(time);
    front.AppendStr(after_time_);
  }
  // Forms the front onto `front` with the writers and keeps it.
  void Form(const THTMLBuffer& p, TBuffer& front, uint32_t rows, std::string_view time) {
    rows_ = rows;
    background_ = p.BackgroundKind;
    page_colour_ = background_ == kCustomBackground ? PaletteColor(kCustomBackground) : std::string();
    for (int n = 0; n < kScriptSectionCount; ++n) sections_[n].assign(ScriptSection(n).View());
    const uint32_t start = front.Size();
    WriteScriptTags(front, rows);
    const uint32_t time_at = front.Size();
    front.AppendStr(time);
    const uint32_t after_at = front.Size();
    WriteScriptSections(front);
    WriteBodyTag(p, front);
    // A front the buffer could not hold whole is not kept.
    made_ = front.Size() >= after_at && after_at - time_at == time.size();
    if (!made_) return;
    before_time_.assign(front.View().substr(start, time_at - start));
    after_time_.assign(front.View().substr(after_at));
  }

 private:
  bool made_ = false;
  uint32_t rows_ = 0;
  uint8_t background_ = 0;
  std::string page_colour_;
  std::array<std::string, kScriptSectionCount> sections_;
  std::string before_time_, after_time_;
};

// The part of a finished page in front of its body, after the head lines: the script libraries and the
// page scripts (or the small screen's styles), then the body tag with its events.
void WriteFront(THTMLBuffer& p) {
  TBuffer& front = p.Head;
  if (p.SmallScreen) {
    WriteSmallScreenStyles(front);
    WriteBodyTag(p, front);
    return;
  }
  const uint32_t rows = TakeScriptFeatures(p);
  p.MoverUsed = false;
  const std::string_view time = SiteTimeScriptText(NowLocal());
  static std::array<TKeptFront, 4> kept;
  static size_t next = 0;
  for (const TKeptFront& k : kept)
    if (k.Holds(rows, p.BackgroundKind)) {
      k.Write(front, time);
      return;
    }
  kept[next].Form(p, front, rows, time);
  next = (next + 1) % kept.size();
}

}  // namespace

TBuffer& ScriptSection(int n) {
  if (n < 0 || n >= kScriptSectionCount) n = 0;
  auto& s = Sections()[n];
  if (!s) s = std::make_unique<TBuffer>(256, 256);
  return *s;
}

const char* ScriptSectionEvent(int n) {
  static const char* const names[] = {
      "", "onLoad", "onUnLoad", "onBlur", "onDragStart", "onMouseOver", "onMouseOut", "OnSubmit"};
  return n >= 0 && n < kScriptSectionCount ? names[n] : "";
}

int ScriptSectionKind(int n) {
  if (n == 0) return 0;
  return n == 7 ? 2 : 1;
}

std::string VersionSuffix() {
  return std::string(kVersionSuffix);
}

std::string_view DoctypeText(int kind) {
  switch (kind) {
    case 1:
      return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r  "
             "\"http://www.w3.org/TR/html4/loose.dtd\">\r";
    case 2:
      return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\"\r "
             "\"http://www.w3.org/TR/html4/frameset.dtd\">\r";
    case 4:
      return "<!DOCTYPE HTML>\r";
    case 6:
      return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
             "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r";
    default:
      return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r";
  }
}

std::string MetaCharsetText(int kind, int charset) {
  TBuffer line;
  AppendMetaCharset(line, kind, charset);
  return std::string(line.View());
}

THTMLBuffer::THTMLBuffer() : TBuffer(0, kPageGrowth) {
  RequestLanguage = SavedLanguage = CurrentLanguage();
}

THTMLBuffer::~THTMLBuffer() {
  FreeControls();
  if (CurrentPageBuffer == this) CurrentPageBuffer = nullptr;
}

std::unique_ptr<TBuffer> THTMLBuffer::CreateLike(uint32_t, uint32_t) const {
  return std::make_unique<THTMLBuffer>();
}

void THTMLBuffer::Reset() {
  Clear(true);
}

void THTMLBuffer::Clear(bool full) {
  TBuffer::Reset();
  ResetCustomPaletteColor();
  DownloadName.clear();
  ViewState.clear();
  FocusElement.clear();
  page_begun_ = RawAnswerWriting = FormOpen = LinkOpen = in_label_row_ = false;
  OpenFieldsets = TableDepth = OpenTabBars = 0;
  RefreshPeriod = 0;
  FocusOnLoad = false;
  GridPresent = false;
  ButtonBarOpen = false;
  NextInputSize = 0;
  FontStyleAttribute.clear();
  FontStyleDeclarations.clear();
  DefaultHeaderButtons = 1ull << kActionPrint;
  RequestedHeaderButtons = 0;
  RemoveParam("KILL");
  HeaderForm = false;
  LabelsRight = false;
  CustomHeaderButtons.reset();
  NavigationButtons = CloseButton = ParametersButton = false;
  PageOwner = nullptr;
  CloseAfterSubmit = 0;
  CloseUrl.clear();
  CloseUrlGiven = false;
  CloseToParent = false;
  CloseToParentUrl.clear();
  EnableScript.clear();
  CancelScript.clear();
  RefreshScript.clear();
  ScriptFeatures = 1u << kScriptWjsLib;
  EmptySections();
  if (full) {
    ContentKind = kContentHtml;
    CharsetKind = kCharset1252;  // pages announce windows-1252
    ContentEncodingKind = kEncodingNone;
    StatusOverride = 0;
    CorsAnswer = false;
    RequestMethod = 0;
  }
  Head.Reset();  // the head lines, or the front of a page finished apart
}

void THTMLBuffer::RenderNodePage(TNod* node, int32_t code) {
  if (node == nullptr) return;
  Clear(true);
  PageCode = code;
  CurrentNode = node;
  node->WritePage();
}

void THTMLBuffer::RedirectToNode(TNod* node, int32_t code, std::string_view parameters) {
  Clear(true);
  std::string url = node != nullptr ? NodeUrlWithParams(node, code, parameters)
                                    : SessionPrefixOf(SessionId) + DefaultHomePath();
  BeginPage("", 0, false, 3);
  AddScriptText(1, "ZEL.H.setUrl(window,\"" + CutText(Escape(url, kEscapeScriptString), 255) + "\");");
}

void THTMLBuffer::RedirectBack(TNod* node, int32_t code, std::string_view parameters) {
  if (!BackUrl.empty()) {
    if (TNod* back = BackNode()) {
      node = back;
      code = BackPageCode();
    }
    BackUrl.clear();
  }
  Clear(true);
  RemoveParam("BACK");
  RedirectToNode(node, code, Query + std::string(parameters));
}

void THTMLBuffer::WriteSelfClosingPage() {
  Clear(true);
  Write("<html><body onLoad='window.close();'></body></html>");
}

void THTMLBuffer::BeginRawAnswer() {
  if (page_begun_ || RawAnswerWriting) return;
  Clear(true);
  RawAnswerWriting = true;
  Head.Reset();
}

void THTMLBuffer::EndRawAnswer() {
  if (!RawAnswerWriting) return;
  RawAnswerWriting = false;
  FreeControls();
}

void THTMLBuffer::WriteHead(TBuffer& target, std::string_view title, bool no_style, int kind) {
  target.AppendStr(DoctypeText(kind));
  target.AppendStr("<html>\r<head>\r");
  if (SmallScreen) return;
  if (kind == 0) target.AppendStr("<META HTTP-EQUIV=\"X-UA-Compatible\" content=\"IE=5\">\r");
  AppendMetaCharset(target, kind, kCharset1252);
  target.AppendStr("<META HTTP-EQUIV=\"imageToolbar\" content=\"no\">\r");
  target.AppendStr("\r<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />");
  target.AppendStr("<title>");
  EscapeOnto(target, CutText(title, 255), kEscapeHtmlText);
  target.AppendStr("</title>\r");
  if (!no_style) {
    AddScriptFeature(kScriptStyleSheet);
    AppendStyleSheetLink(target, kCommonStyles);
  }
}

void THTMLBuffer::AddStyleSheetLink(int32_t file_id) {
  AppendStyleSheetLink(Head, file_id);
}

void THTMLBuffer::WriteHtmlHead(std::string_view title, int kind) {
  WriteHead(*this, title, false, kind);
}

void THTMLBuffer::WriteScriptAndStyleLinks() {
  AppendScriptTag(*this, kCommonTools);
  AppendStyleSheetLink(*this, kCommonStyles);
  Write("</head>\r");
}

void THTMLBuffer::BeginPage(std::string_view title, int background, bool no_style, int document_kind) {
  if (page_begun_) return;
  page_begun_ = true;
  SavedLanguage = CurrentLanguage();
  if (GridPresent) {
    FontStyleDeclarations = "font-size:10px;";
    FontStyleAttribute = " style=\"font-size:10px;\"";
  }
  Head.Reset();
  // The head lines are the same for the same document kind, style, screen and title: formed once for them.
  // The style sheet they link is asked for on every page (a small screen's head links none).
  if (!no_style && !SmallScreen) AddScriptFeature(kScriptStyleSheet);
  static TKeptMarkups kept;
  TKeptKey& key = kept.NewKey();
  AppendKeyPart(key, document_kind);
  AppendKeyPart(key, no_style ? 1 : 0);
  AppendKeyPart(key, SmallScreen ? 1 : 0);
  AppendKeyPart(key, title);
  kept.Write(Head, [&] { WriteHead(Head, title, no_style, document_kind); });
  BackgroundKind = static_cast<uint8_t>(background);
}

void THTMLBuffer::ScriptLibraryTag(int32_t file_id) {
  AppendScriptTag(*this, file_id);
}

void THTMLBuffer::AddScriptText(int section, std::string_view text) {
  ScriptSection(section).AppendStr(text);
}

void THTMLBuffer::CloseOpenStructures() {
  while (OpenTabBars > 0) --OpenTabBars;
  while (TableDepth > 1) {
    Write("</table>");
    --TableDepth;
  }
  while (OpenFieldsets > 0) {
    Write("</fieldset>");
    --OpenFieldsets;
  }
  if (TableDepth == 1) {
    Write("</td></tr></table>");
    TableDepth = 0;
  }
}

void THTMLBuffer::WriteRefreshMeta() {
  if (RefreshPeriod > 0) {
    std::string line = "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"" + std::to_string(RefreshPeriod) +
                       "; URL=" + NodePageUrl(CurrentNode, PageCode);
    if (!Query.empty()) line += "?" + Query;
    line += "\">\r";
    Head.AppendStr(line);
    RefreshPeriod = 0;
  }
}

void THTMLBuffer::EndPage(TPageEnd end) {
  if (!page_begun_) return;
  page_begun_ = false;
  CloseOpenStructures();
  if (!SmallScreen) {
    TBuffer& submit = ScriptSection(7);
    submit.AppendStr("if(window.name==\"WMain\"){var MyFrCh=WAbsMainFrame().WChoice;");
    // Two hidden fields that carry the main frame's form and arguments with the submitted form.
    submit.AppendStr(
        " var MyElem0=document.createElement(\"input\"); MyElem0.name=\"Form\"; "
        "MyElem0.value=\"WAbsMainFrame().gWMainData.Form\"; MyElem0.type=\"hidden\"; "
        "window.getEvent(event).getTarget().appendChild(MyElem0);");
    submit.AppendStr(
        " var MyElem1=document.createElement(\"input\"); MyElem1.name=\"Args\"; "
        "MyElem1.value=\"WAbsMainFrame().gWMainData.Args\"; MyElem1.type=\"hidden\"; "
        "window.getEvent(event).getTarget().appendChild(MyElem1);");
    submit.AppendStr("}");
    ScriptSection(4).AppendStr("WDD1(event);");
    if (FocusOnLoad) {
      ScriptSection(1).AppendStr("self.focus();");
      ScriptSection(3).AppendStr("self.focus();");
    }
  }
  if (FormOpen) {
    FormOpen = false;
    if (HeaderForm) {
      Write("</TD></TR></TABLE>");
      if (CloseAfterSubmit != 0)
        ScriptSection(7).AppendStr(CloseUrlGiven
                                       ? "ZEL.H.setUrl(parent.document,'" +
                                             CutText(Escape(CloseUrl, kEscapeScriptString), 255) + "');"
                                       : std::string("WThisWinDoClose();"));
    }
    Write("<Input type=\"hidden\"");
    EmitNameAttribute("WSCD");
    Write(" value=\"");
    WriteInt(ScreenWidth);
    Write(",");
    WriteInt(ScreenHeight);
    Write("\">");
    Write("</form>");
  }
  WriteRefreshMeta();
  // The part in front of the body (head, scripts, the body tag) goes on after the head lines; the body
  // stays where it was written.
  WriteFront(*this);
  Write("</body></html>");
  FreeControls();
  SetLanguage(SavedLanguage);
  if (end == TPageEnd::kWhole) {
    Swap(&Head);
    AppendBuffer(&Head);
    Head.Reset();
  }
}

void THTMLBuffer::SetExpiresInFourWeeks() {
  ExpiresStamp = NowUtc() + 2419200;
}

void THTMLBuffer::WriteEscaped(std::string_view text) {
  EscapeOnto(*this, text, kEscapeHtmlText);
}

void THTMLBuffer::WriteInt(int64_t n) {
  AppendDecimal(n);
}

// ---- controls

void THTMLBuffer::LinkControl(THTMLControl* control) {
  controls_ = static_cast<THTMLControl*>(control->Link(controls_, true));
  ++control_count_;
}

void THTMLBuffer::UnlinkControl(THTMLControl* control) {
  controls_ = static_cast<THTMLControl*>(control->Unlink(controls_));
  --control_count_;
}

void THTMLBuffer::FreeControls() {
  while (controls_ != nullptr) delete controls_;  // the destructor unlinks it
}

THTMLControl* THTMLBuffer::FindControl(bool (*is_of_class)(const THTMLControl*)) const {
  for (auto* c = controls_; c != nullptr; c = static_cast<THTMLControl*>(c->Next()))
    if (is_of_class(c)) return c;
  return nullptr;
}

// ---- links and pictures

void THTMLBuffer::WriteLibImage(int32_t file_id, std::string_view style) {
  if (file_id == 0) return;
  Write("<img align=\"middle\" src=\"");
  Write(LibFileUrlText(file_id, 1).View());
  Write("\" Border=\"0\" ");
  if (!style.empty()) {
    Write("style=\"");
    Write(style);
    Write("\"");
  }
  Write(">");
}

void THTMLBuffer::WriteLibImageTitled(int32_t file_id, int32_t title_id) {
  if (file_id == 0) return;
  Write("<img align=\"middle\" src=\"");
  Write(LibFileUrlText(file_id, 1).View());
  Write("\" Border=\"0\" ");
  if (title_id != 0 && !SmallScreen) {
    Write("title=\"");
    WriteEscaped(GetText(title_id));
    Write("\"");
  }
  Write(">");
}

void THTMLBuffer::BeginLink(std::string_view href, std::string_view target, std::string_view style,
                            bool underline, std::string_view title) {
  if (LinkOpen) return;
  LinkOpen = true;
  TCurrentPageScope scope(this);
  Write("<a");
  if (!href.empty()) EmitAttribute("href", href);
  if (!target.empty()) EmitAttribute("target", target);
  if (!title.empty()) EmitAttribute("title", title);
  Write(" style=\"");
  if (underline) Write("text-decoration:underline;");
  Write(style);
  Write("\" >");
}

void THTMLBuffer::EndLink() {
  if (LinkOpen) Write("</a>");
  LinkOpen = false;
}

void THTMLBuffer::WriteLink(std::string_view href, std::string_view text, int colour, bool underline,
                            int32_t title_id, int32_t picture_id, std::string_view target) {
  if (picture_id != 0) {
    BeginLink(href, target, "vertical-align: middle;", underline, "");
    WriteLibImageTitled(picture_id, title_id);
  } else {
    BeginLink(href, target, "", underline, "");
  }
  if (!text.empty()) {
    if (picture_id != 0) Write("&nbsp;");
    if (colour != 0) AppendLinkFontTag(*this, colour);
    WriteEscaped(text);
    if (colour != 0) Write("</Font>");
  }
  EndLink();
}

void THTMLBuffer::WriteNodeLink(const TNod* node, int32_t code, int32_t title_id, int32_t picture_id,
                                std::string_view target, std::string_view text, std::string_view parameters) {
  WriteLink(NodeUrlWithParams(node, code, parameters), text, 0, false, title_id, picture_id, target);
}

// ---- download

void THTMLBuffer::SetDownload(int kind, std::string_view name, bool dated, std::string_view extension) {
  ContentKind = static_cast<uint8_t>(kind);
  DownloadName.clear();
  if (dated) {
    std::string d = FormatSecs(NowLocal(), 8);
    if (d.size() >= 8) DownloadName = d.substr(0, 4) + "_" + d.substr(4, 2) + "_" + d.substr(6, 2) + " ";
  }
  DownloadName += name;
  if (!extension.empty()) DownloadName += "." + std::string(extension);
  DownloadName = CutText(DownloadName, 255);
}

bool PageParamNameEquals(std::string_view a, std::string_view b) {
  return SameText(a, b);
}
