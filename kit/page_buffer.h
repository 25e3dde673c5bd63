// THTMLBuffer: the page buffer of one HTTP request and the request context every page writer consults. It
// first holds the raw request, then the posted body, then the page sent back. While a request is served the
// socket's buffer is the current page buffer (`CurrentPageBuffer`), the one every page writer appends to.
//
// The page frame: BeginPage collects the document head apart, the body is written into the buffer itself,
// EndPage closes open structures, adds the script libraries, the page scripts and the body tag to the head,
// ends the body and puts the head in front of it. Scripts go into eight shared script sections emptied by
// every clear.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/object_queue.h"

class TNod;
class TNodAlias;
class THTMLControl;
struct TNodClass;

// Script features (bit numbers) the page end turns into script tags.
enum : int {
  kScriptWjsLib = 0,
  kScriptApyMenu = 1,
  kScriptApyTMenu = 2,
  kScriptCalendar = 3,
  kScriptPlanning = 4,
  kScriptGui = 5,
  kScriptTools = 6,
  kScriptTree = 7,
  kScriptDrag = 8,
  kScriptFnctAff = 9,
  kScriptTimeToSec = 10,
  kScriptGraph = 11,
  kScriptColorPicker = 12,
  kScriptVkBoard = 13,
  kScriptDrawGraph = 14,
  kScriptShowImg = 15,
  kScriptStyleSheet = 16,
};

// Script sections: 0 global code, 1..6 body events, 7 form submit.
constexpr int kScriptSectionCount = 8;
TBuffer& ScriptSection(int n);
const char* ScriptSectionEvent(int n);  // "" for section 0
int ScriptSectionKind(int n);           // 0 plain, 1 body event, 2 form submit

// The version suffix of script and style URLs: "?_=9.8.1_594691200".
std::string VersionSuffix();
std::string_view DoctypeText(int kind);
std::string MetaCharsetText(int kind, int charset);

// Content kinds, character sets and content encodings of an answer (the server writes their header lines,
// kernel/net_text.h).
enum : uint8_t {
  kContentOctets = 1,
  kContentText = 2,
  kContentHtml = 4,
  kContentGif = 5,
  kContentPng = 6,
  kContentIcon = 7,
  kContentJpeg = 8,
  kContentScript = 9,
  kContentJson = 10,
  kContentCss = 11,
};
enum : uint8_t { kCharsetNone = 0, kCharset1252 = 2, kCharsetUtf8 = 3 };
enum : uint8_t { kEncodingNone = 0, kEncodingGzip = 1 };

// Request methods.
enum : uint8_t {
  kHttpNone = 0,
  kHttpGet = 1,
  kHttpHead = 2,
  kHttpPost = 3,
  kHttpOptions = 4,
  kHttpPut = 5,
  kHttpDelete = 6
};

// Posted action codes: a button "BP_" n posts code n (1..40), an edit field "C_" posts kActionField. These
// are the codes of the page kit itself; pages use the other codes for their own buttons. A page asks for a
// header button by the same code (HeaderButtons).
enum : int {
  kActionNone = 0,
  kActionField = 7,
  kActionRefresh = 8,
  kActionCancel = 10,
  kActionEnable = 12,
  kActionAdd = 13,
  kActionDelete = 15,
  kActionPrint = 17,
  kActionBack = 19,
  kActionFirstPage = 20,
  kActionPreviousPage = 21,
  kActionPageNumber = 22,  // the page select of the pager (its value is the page)
  kActionNextPage = 23,
  kActionLastPage = 24,
};

// Page codes every node has: its own page (code 0), and the code of a request that deletes the node (the
// delete confirmation posts to it).
constexpr int32_t kPageDefault = 0;
constexpr int32_t kPageDelete = 0x7FFF;

// How EndPage leaves the finished page. kWhole: the whole page in the buffer, what every reader of a page
// expects. kApart: the part in front of the body (doctype, head, scripts and the body tag) in `Head`, the
// body and its end in the buffer; for a sender that hands both to the host in one write (`Head` first)
// without copying the body behind the head. Any clear drops both parts.
enum class TPageEnd : uint8_t { kWhole, kApart };

// The member list of this class is closed: no member is added to it any more. A new part of the page kit
// is a class of its own (as the grid, the tree and the graph are) or free functions taking the page
// buffer, each in its own header.
class THTMLBuffer : public TBuffer {
 public:
  THTMLBuffer();
  ~THTMLBuffer() override;

  std::unique_ptr<TBuffer> CreateLike(uint32_t capacity, uint32_t grow_step) const override;
  // The full clear.
  void Reset() override;

  // ---- page frame
  void Clear(bool full);
  void MarkGridPresent() { GridPresent = true; }
  void MarkActivity() { Activity = true; }
  void RenderNodePage(TNod* node, int32_t code);
  void RedirectToNode(TNod* node, int32_t code, std::string_view parameters);
  void RedirectBack(TNod* node, int32_t code, std::string_view parameters);
  void WriteSelfClosingPage();
  void BeginRawAnswer();
  void EndRawAnswer();
  void WriteHead(TBuffer& target, std::string_view title, bool no_style, int kind);
  void WriteHtmlHead(std::string_view title, int kind);
  void WriteScriptAndStyleLinks();
  void BeginPage(std::string_view title, int background_kind, bool no_style, int document_kind);
  void EndPage(TPageEnd end = TPageEnd::kWhole);
  void WriteRefreshMeta();
  void SetExpiresInFourWeeks();
  void ScriptLibraryTag(int32_t file_id);
  void AddStyleSheetLink(int32_t file_id);
  void AddScriptText(int section, std::string_view text);
  void AddScriptFeature(int bit) { ScriptFeatures |= (1u << bit); }
  bool PageBegun() const { return page_begun_; }

  // ---- controls of the page
  void LinkControl(THTMLControl* control);
  void UnlinkControl(THTMLControl* control);
  void FreeControls();
  THTMLControl* FindControl(bool (*is_of_class)(const THTMLControl*)) const;
  int ControlCount() const { return control_count_; }
  THTMLControl* FirstControl() const { return controls_; }

  // ---- writing
  // Inlined like the append it makes: most writes are of literals, a few moves each.
  [[gnu::always_inline]] void Write(std::string_view text) { AppendStr(text); }
  void WriteEscaped(std::string_view text);  // text in the kEscapeHtmlText form (kernel/escaping.h)
  void WriteInt(int64_t n);

  // ---- query parameters
  bool GetParam(std::string_view name, std::string& out, size_t max = 255) const;
  bool GetParamStr(std::string_view name, std::string& out) const { return GetParam(name, out, 255); }
  bool HasParam(std::string_view name) const;
  int32_t GetParamInt(std::string_view name) const;
  int32_t TakeParamInt(std::string_view name);
  bool SetParam(std::string_view name, std::string_view value);
  bool SetParamInt(std::string_view name, int32_t n);
  bool SetParamNodeName(std::string_view name, const TNod* node);
  bool RemoveParam(std::string_view name);
  TNod* GetParamNode(std::string_view name, const TNodClass& cls) const;
  TNod* GetItemNode(const TNodClass& cls) const;
  void ApplyQueryToNode();
  TNod* BackNode() const;
  int32_t BackPageCode() const;
  std::string BackParams(std::string_view parameters) const;
  std::string NodeUrlWithParams(const TNod* node, int32_t code, std::string_view parameters) const;
  std::string NewElementId() const;

  // ---- posted fields
  void ScanPostedFields();
  bool BeginPostedActions();
  bool NextPostedField(std::string& name, std::string& value, size_t max);
  bool NextPostedAction(std::string& value, int& code);
  int LastPostedAction();
  bool FindPostedField(std::string_view name, std::string& value, size_t max);
  bool FindPostedControl(int32_t page_code, int32_t index, std::string& value, size_t max);
  // Stores a posted field in the node its name is the path of. A link field takes a node path (":A.B") or a
  // web path ("/orvo/A/B") of an existing node, or blank to unlink; any other text is refused, the link
  // keeps its target and the refusal is added to PostNotes. A number typed into a numeric field that keeps
  // another number (brought into its range) adds a note naming both.
  void SetPostedField(std::string_view name, std::string_view value);
  // Adds a line to the notes that the form shows under its title (texts, escaped when written).
  void AddPostNote(std::string_view text);
  // Whether a posted field of this request was stored in the node.
  bool Posted(const TNod* node) const;
  bool LinkTextTaken(TNodAlias& link, std::string_view text);
  void NoteKeptNumber(TNod& node, std::string_view typed);
  bool GetViewStateValue(std::string_view name, std::string& out, size_t max) const;
  static int PostedActionCode(std::string_view name);

  // ---- links
  void BeginLink(std::string_view href, std::string_view target, std::string_view style, bool underline,
                 std::string_view title);
  void EndLink();
  void WriteLink(std::string_view href, std::string_view text, int colour, bool underline, int32_t title_id,
                 int32_t picture_id, std::string_view target);
  void WriteNodeLink(const TNod* node, int32_t code, int32_t title_id, int32_t picture_id,
                     std::string_view target, std::string_view text, std::string_view parameters);
  void WriteLibImage(int32_t file_id, std::string_view style);
  void WriteLibImageTitled(int32_t file_id, int32_t title_id);

  // ---- paging and download
  void SetDownload(int content_kind, std::string_view name, bool dated, std::string_view extension);

  // ==== The page kit: the writers of page structure, rows, controls and tables. Each appends to this
  // buffer. Declared here, defined by topic in web/page_form.cpp, web/rows.cpp, web/inputs.cpp,
  // web/tables.cpp, web/buttons.cpp and web/paging.cpp; the free helpers are in web/page_kit.h.

  // ---- post form and header bar (web/page_form.cpp)
  // Header buttons are asked for by a set of codes (bit n = code n): 8 refresh, 10 cancel, 12 enable,
  // 13 add, 15 delete, 17 print, 19 back, 20/21/23/24 first/previous/next/last page.
  void BeginForm(std::string_view title, int32_t icon, bool scroll_both, bool scroll, int32_t icon_title_id,
                 int background_kind, uint64_t header_buttons, int32_t code, TNod* node);
  void BeginHeaderForm(std::string_view title, int32_t icon, TNod* node, int32_t code,
                       uint64_t header_buttons, bool scroll);
  void BeginHeaderFormScrollXY(std::string_view title, int32_t icon, TNod* node, int32_t code,
                               uint64_t header_buttons, int32_t icon_title_id);
  void BeginPlainForm(std::string_view title, TNod* node, int32_t code, int background_kind, bool scroll,
                      bool scroll_both);
  bool SetCloseButton(uint8_t after_submit, std::string_view url);
  void SetCloseButtonUrl(std::string_view url);
  void SetPageOwner(TNod* node) { PageOwner = node; }
  void AddHeaderButton(int32_t picture, std::string_view title, std::string_view script);
  void AddHeaderSubmitButton(int32_t picture, std::string_view title, int code);
  void AddHeaderPopupButton(int32_t picture, int32_t title_id, std::string_view parameters,
                            std::string_view window_name, int16_t width, int16_t height, bool resizable,
                            TNod* node, int32_t code);
  void AddHeaderConfirmButton(int32_t picture, std::string_view title, std::string_view confirm,
                              std::string_view parameters, int32_t code, TNod* node);
  void AddHeaderPromptButton(int32_t picture, std::string_view title, std::string_view default_value,
                             std::string_view prompt, std::string_view parameter, int32_t code, TNod* node);
  void WriteStandardHeaderButton(int code, int32_t picture);
  void WriteCustomHeaderButtons();
  void WritePostNotes();

  // ---- fieldsets, title bars, head and page scripts (web/page_form.cpp)
  void BeginFieldset(std::string_view title, int32_t picture);
  void EndFieldset();
  void CloseAllTables();
  void WriteTitleBar(std::string_view title, int32_t icon);
  void NextTitleBarRow();
  void EndTitleBar();
  void WriteDivOpen(std::string_view id, std::string_view onclick, std::string_view onmouseover,
                    std::string_view onmouseout, std::string_view css_class, std::string_view style);
  void SetFocusElement(std::string_view name);
  void RequireScripts(uint32_t mask) { ScriptFeatures |= mask; }
  void AddHeadLine(std::string_view text);
  void AddHeadText(std::string_view text);
  void AddScriptLink(int32_t file_id);
  void AddScript(int section, std::string_view text);
  void AddScriptLine(int section, std::string_view text);
  void AddScriptBuffer(int section, const TBuffer* buffer);
  void AddGlobalScript(std::string_view text) { AddScript(0, text); }
  void AddGlobalScriptLine(std::string_view text) { AddScriptLine(0, text); }
  void AddLoadScript(std::string_view text) { AddScript(1, text); }
  void AddLoadScriptLine(std::string_view text) { AddScriptLine(1, text); }
  void AddLoadScriptBuffer(const TBuffer* buffer) { AddScriptBuffer(1, buffer); }
  void FocusWindowOnLoad();
  void ResizeWindowOnLoad(int32_t width, int32_t height);
  void RefreshChoiceFrame(std::string_view label, std::string_view item, std::string_view parameters,
                          bool refresh);
  bool GetQueryField(int index, std::string& name, size_t name_max, std::string& value,
                     size_t value_max) const;

  // ---- label, edit and child rows (web/rows.cpp)
  void BeginLabelRow(std::string_view label);
  void EndLabelRow();
  void BeginLabelImageRow(std::string_view label, int32_t picture);
  void EndLabelImageRow();
  void WriteLabelItalicRow(std::string_view label, std::string_view text);
  void WriteLabelNoteRow(std::string_view label, std::string_view text);
  void WriteLabelNoteRowById(int32_t label_id, std::string_view text);
  void WriteLabelImageRow(std::string_view label, int32_t picture);
  void WriteLabelInputRow(std::string_view label, std::string_view name, std::string_view value, int16_t size,
                          bool password);
  void WriteLabelCheckBoxRow(std::string_view label, bool enabled, TNod* node);
  void WriteLabelChoiceRow(std::string_view label, std::string_view choices, int16_t width, TNod* node);
  void WriteLabelNodeLinkRow(std::string_view label, TNod* node, int32_t code, std::string_view parameters,
                             int32_t picture);
  void WriteLabelImageSubmitRow(std::string_view label, int32_t picture, int32_t title_id, int code);
  void WriteLabelUploadRow(std::string_view label, std::string_view caption, int code, int16_t width);
  void WriteLabelControlInputRow(int32_t label_id, int32_t code, int32_t field, std::string_view value,
                                 bool editable, int16_t size);
  void WriteCheckBoxRowById(int32_t label_id, int32_t code, int32_t field, bool checked, bool enabled);
  void WriteLabelTextInputRow(std::string_view label, int16_t size, bool password, bool editable, TNod* node,
                              std::string_view unit, std::string_view extra_style,
                              std::string_view autocomplete, bool disabled, std::string_view placeholder);
  void WriteLabelTextInputRowById(int32_t label_id, int16_t size, bool password, bool editable, TNod* node,
                                  bool disabled, int32_t placeholder_id, std::string_view autocomplete);
  void WriteNodeRow(std::string_view label, TNod* node, bool explore_link);
  void WriteNodeRowById(int32_t label_id, TNod* node, bool explore_link);
  void WriteChildRow(std::string_view label, int32_t child_id);
  void WriteChildRowById(int32_t label_id, int32_t child_id);
  void WriteChildTextInputRow(std::string_view label, int32_t child_id, int16_t size);
  void WriteChildTextInputRowById(int32_t label_id, int32_t child_id, int16_t size);
  // The text input of a child whose owner brings every value into min..max, the range written beside it
  // ("de 1 à 9").
  void WriteChildRangeInputRowById(int32_t label_id, int32_t child_id, int16_t size, int32_t min,
                                   int32_t max);
  // " de 1 à 9" after a field: the range its owner keeps the value in (TNod::GetChildRange). A node's text
  // input in a label row (BeginLabelRow .. EndLabelRow) writes it for every child whose owner states one.
  void WriteRangeNote(double min, double max);
  void WriteChildRangeNote(const TNod& child);
  void WriteChildCaptionNoteRow(std::string_view label, int32_t child_id);
  void WriteChildCaptionNoteRowById(int32_t label_id, int32_t child_id);
  void WriteChildChoiceRow(std::string_view label, int32_t child_id, std::string_view choices, int16_t width);
  void WriteChildCommandRow(int32_t label_id, int32_t picture, int32_t child_id, bool enabled);
  void WriteChildPropertiesRow(int32_t label_id, int32_t child_id, int16_t size, bool pick);
  void WriteChildValueRow(int32_t label_id, int32_t child_id);
  void BeginEditRow(std::string_view label);
  void WriteEditRowById(int32_t label_id);
  void EndEditRow();
  void WriteChildEditorCells(std::string_view label, int32_t child_id, bool last, bool editable);
  void WriteChildEditorCellsById(int32_t label_id, int32_t child_id, bool last, bool editable);
  void WriteEditRowLabelCell(int32_t label_id, std::string_view text, bool last);
  void WriteEditRowImageCell(int32_t label_id, int32_t note_id, int32_t title_id, int32_t picture, bool last);
  void WriteChildDurationCells(int32_t label_id, int32_t child_id, bool last);
  void WriteEditRowButtonCell(std::string_view script, std::string_view caption, int16_t width,
                              int32_t picture, std::string_view confirm, bool last);
  void WriteEditRowUploadCell(int code, std::string_view caption, int kind, int16_t width, int32_t picture,
                              std::string_view confirm, bool last);
  void WriteChildColorRow(int32_t child_id, std::string_view label, bool own_row, bool close_row,
                          int placement, bool text_value);
  void WriteChildColorRowById(int32_t child_id, int32_t label_id, bool own_row, bool close_row, int placement,
                              bool text_value);
  void WriteHrRow();
  void WriteSubtitleRow(std::string_view text);
  void WriteSubtitleRowById(int32_t text_id);
  void WriteSectionTitleRow(std::string_view text);
  void WriteIFrameRow(TNod* node, int32_t code, int32_t picture, std::string_view title, int16_t width);

  // ---- text, inputs, selects and the value editor (web/inputs.cpp)
  void WriteSpanText(std::string_view text, bool bold, bool italic);
  void WriteSpanTextById(int32_t text_id, bool bold, bool italic);
  void WriteColoredSpanText(std::string_view text, std::string_view colour, bool bold, bool italic);
  void WriteNbsp(int count);
  void WriteImageNote(int32_t picture, std::string_view text);
  void WriteNodeTextInput(int16_t size, bool password, TNod* node, std::string_view extra_style,
                          std::string_view autocomplete, bool disabled, std::string_view placeholder);
  void WriteReadOnlyInput(int16_t size, bool password, bool read_only, std::string_view caption,
                          std::string_view name, std::string_view value);
  void WriteNodeTextInputWithChoices(TNod* node, int16_t size);
  void WriteCalendarInput(std::string_view name, int32_t time, bool with_time, bool allow_empty);
  void WriteDurationField(std::string_view name, std::string_view value);
  void WriteButtonInput(std::string_view name, std::string_view value, int kind, int16_t width);
  void WriteReadOnlyTextArea(int cols, int rows, std::string_view text);
  void WriteControlTextArea(int cols, int rows, int maxlength, int32_t code, int32_t field,
                            std::string_view text, bool editable, std::string_view overflow);
  void WriteTextArea(int cols, int rows, int maxlength, TNod* node, bool editable, std::string_view overflow);
  void WriteNodeBlobTextArea(int cols, int rows, int maxlength, TNod* node, bool editable,
                             std::string_view overflow);
  void BeginSelect(int16_t size, int16_t width, std::string_view name, bool submit_on_change,
                   std::string_view style, bool disabled);
  void AddOptionColored(std::string_view value, std::string_view caption, bool selected, int palette_index,
                        bool as_background, std::string_view style);
  void AddOption(std::string_view value, std::string_view caption, bool selected, std::string_view style);
  void EndSelect();
  void WriteChoiceSelect(std::string_view choices, int16_t width, std::string_view name);
  void WriteNodeChoiceSelect(std::string_view choices, int16_t width, TNod* node);
  void WriteCheckBox(std::string_view name, std::string_view caption, bool checked, bool enabled);
  void WriteNodeCheckBox(bool enabled, TNod* node);
  void WriteNodeCommandImage(bool enabled, TNod* node, int32_t picture);
  void WriteBooleanRadios(std::string_view name, std::string_view true_caption,
                          std::string_view false_caption, bool value);
  void WriteNodeValueEditor(TNod* node, bool editor, int16_t size);
  void WriteNodeValueCell(TNod* node, bool editor, int16_t size);
  void WriteNodeValueWithLink(TNod* node, int16_t size, bool pick);
  void WriteFontStyleAttribute(int16_t size, int palette_index, bool bolder, bool italic, bool arial_alt);

  // ---- tables, cells, tabs and slide panels (web/tables.cpp)
  void BeginTable(int palette_index, int16_t border, int16_t width, std::string_view style);
  void BeginPlainTable(int palette_index, std::string_view style);
  void EndTable();
  void WriteFillerRowAndEndTable();
  void BeginRow(int16_t height, int palette_index);
  void BeginFitHeightArea(int palette_index, int16_t border, bool fixed_layout, std::string_view style);
  std::string NextAreaNumber();
  void WriteEmptyCell();
  void WriteTextCell(std::string_view text, bool plain);
  void WriteAlignedTextCell(std::string_view text, int alignment, bool plain);
  void WriteSpanTextCell(std::string_view text, bool bold, bool italic);
  void WriteAlignedImageCell(int32_t picture, int32_t title_id, int alignment);
  void WriteImageTextTableCell(int32_t picture, std::string_view title, std::string_view text);
  void WriteHeaderCell(std::string_view text);
  void WriteHeaderCellById(int32_t text_id);
  void WriteToolLinkCell(TNod* node, int32_t code, std::string_view parameters, int32_t picture,
                         int32_t title_id, std::string_view style);
  void WriteToolIconCell(TNod* node, int32_t code, std::string_view parameters, int32_t picture,
                         std::string_view title);
  void WriteToolTextLinkCell(TNod* node, int32_t code, std::string_view parameters, std::string_view caption);
  void WriteToolConfirmCell(int32_t picture, std::string_view script, std::string_view confirm,
                            std::string_view title);
  void WriteImageButtonCell(std::string_view script, int code, std::string_view src, std::string_view title,
                            bool enabled);
  void WriteLibImageButtonCell(std::string_view script, int code, int32_t picture, int32_t title_id,
                               bool enabled);
  void WriteDeleteNodeCell(TNod* node);
  void WriteDeleteItemCell(TNod* item, TNod* owner, int32_t code);
  void BeginTableRightCol(int16_t width, int palette_index);
  void BeginFitHeightAreaRightCol(int16_t width, int palette_index);
  void BeginTableRightColWide() { BeginTableRightCol(300, 23); }
  void BeginImageSideLayout(int32_t picture);
  void EndImageSideLayout();
  void BeginTitledSection(int32_t title_id, int32_t picture);
  void EndTitledSection();
  void BeginTabBar();
  void WriteTabCell(std::string_view caption, std::string_view url, std::string_view parameters,
                    int32_t picture, bool current);
  void WriteTab(std::string_view caption, TNod* node, int32_t code, std::string_view parameters,
                int32_t picture);
  void WriteTabById(int32_t caption_id, TNod* node, int32_t code, std::string_view parameters,
                    int32_t picture);
  void EndTabBar();
  void EndTabBarBeginTable(int16_t width);
  void BeginSlideGroup(int16_t width, int16_t height, int16_t border);
  void BeginSlidePanel(int32_t title_id, int32_t picture, bool opened, int palette_index, bool scroll_both);
  void EndSlidePanel();
  void WriteSlidePanelFrame(int32_t title_id, int32_t picture, bool opened, std::string_view url);
  void EndSlideGroup();
  void BeginTitleStrip(std::string_view title, std::string_view image_url);
  void EndTitleStrip();
  // Column records: width (negative = percent), alignment 0..4, caption text id (0 none).
  struct TColumn {
    int16_t Width;
    uint8_t Align;
    int32_t Caption;
  };
  void BeginColumnsTable(const TColumn* columns, size_t count, int header_colour, int header_background,
                         int table_background, bool fit_height);

  // ---- pictures and push buttons (web/buttons.cpp)
  void BeginLibImage(int32_t file_id);
  void BeginImageTag(std::string_view url);
  void CloseTag() { Write(">"); }
  bool ScriptSectionHas(int section, std::string_view text) const;
  void WriteLibImageTitleText(int32_t file_id, std::string_view title);
  void WriteImageUrl(std::string_view url);
  std::string ButtonName(int code) const;
  void WriteImageButton(std::string_view script, int code, std::string_view src, std::string_view title,
                        bool enabled, bool sized, std::string_view extra_style);
  void WriteLibImageButton(std::string_view script, int code, int32_t picture, int32_t title_id,
                           bool enabled);
  void WriteImageSubmit(int code, int32_t picture, int32_t title_id, bool enabled);
  void WriteConfirmImageLink(int32_t picture, std::string_view script, std::string_view confirm,
                             std::string_view title);
  void WriteConfirmSubmitImage(int code, int32_t picture, std::string_view confirm, std::string_view title);
  void WriteScriptButton(std::string_view script, std::string_view caption, int16_t width,
                         std::string_view confirm);
  void WriteImageScriptButton(std::string_view script, std::string_view caption, int16_t width,
                              int32_t picture, std::string_view confirm);
  void WriteSubmitButton(int code, std::string_view caption);
  void WriteControlSubmitButton(int32_t code, int32_t field, std::string_view caption, int kind,
                                int16_t width);
  void WriteUploadButton(int code, std::string_view caption, int kind, int16_t width,
                         std::string_view confirm);
  void WriteUploadImageButton(int code, std::string_view caption, int kind, int16_t width, int32_t picture,
                              std::string_view confirm);
  void WriteUploadButtonById(int code, int32_t caption_id, int kind, int16_t width);
  void WriteUploadButtonDefault(int code, int32_t caption_id) {
    WriteUploadButtonById(code, caption_id, 1, 100);
  }
  std::string BuildPopupScript(const TNod* node, int32_t code, std::string_view parameters,
                               std::string_view window_name, int16_t width, int16_t height,
                               bool resizable) const;
  void WritePopupButton(TNod* node, int32_t code, std::string_view parameters, std::string_view window_name,
                        std::string_view caption, int16_t width, int16_t height, int16_t button_width);
  void BeginButtonBar();
  void NextButtonBarRow();
  void EndButtonBar();
  void WritePopupLink(std::string_view url, std::string_view text, bool resizable, bool scrollbars,
                      int16_t height, int16_t width, int colour, int32_t title_id, int32_t picture,
                      std::string_view window_name);
  void WriteNodePopupLink(const TNod* node, int32_t code, std::string_view parameters, std::string_view text,
                          bool resizable, bool scrollbars, int16_t height, int16_t width, int colour,
                          int32_t title_id, int32_t picture, std::string_view window_name);
  void WritePictureLink(std::string_view href, std::string_view title, int32_t picture,
                        std::string_view target);

  // ---- file upload form and the uploaded file (web/upload.cpp)
  // A multipart form posting a file input "UpLoad" to the node's page, with one or two upload buttons
  // (caption 0: "Record"). whole_page: begins the page and ends the form; otherwise the caller ends it.
  void WriteUploadForm(int32_t label_id, TNod* node, int32_t code, int code1, int code2, int32_t caption1_id,
                       int32_t caption2_id, bool whole_page, int16_t max_width, std::string_view style);
  // The file posted in a multipart body, with its name (without any folder part, cut to name_max); nullptr
  // when the body holds no file. The read position is 0 afterwards. The caller owns the buffer.
  std::unique_ptr<TBuffer> ExtractUploadedFile(std::string& name, size_t name_max);

  // ---- list rows and the delete confirmation (web/item_cells.cpp)
  // A picture link to a node's page that cannot be dragged away, carrying a value for the drop scripts.
  void WriteActionLink(std::string_view id_name, int32_t picture, int32_t title_id, const TNod* node,
                       int32_t code, std::string_view parameters, std::string_view target,
                       std::string_view value);
  // The page asking whether to delete the node (answered for "KillConf"); posting it deletes the node.
  void WriteDeleteConfirmPage(TNod* node);

  // ---- more rows, cells and header buttons (kit/kit_extras.cpp)
  void WriteLabelUploadPairRow(std::string_view label, std::string_view caption1, std::string_view caption2,
                               int code1, int code2, int16_t width);
  void WriteLabelUploadTripleRow(std::string_view label, std::string_view caption1, std::string_view caption2,
                                 std::string_view caption3, int code1, int code2, int code3, int16_t width);
  void WriteToolLinkCellAligned(TNod* node, int32_t code, std::string_view parameters,
                                std::string_view caption, std::string_view window_name, int32_t picture,
                                int32_t title_id, int16_t width, int16_t height, bool scrollbars,
                                bool resizable, int alignment);
  // The coefficients A and B of f(x)=Ax+B (children a and b, the result child f) with the calculator.
  void WriteCoefficientsRow(int32_t child_a, int32_t child_b, int32_t child_f, bool input_mode,
                            int placement);
  // The header button that switches the page's automatic refresh (the page toggles the session variable
  // when the code is posted).
  void AddAutoRefreshButton(std::string_view session_var, uint16_t period, int code);
  // Moves the node named first in the view state value "WDDV" ("node;new parent", both relative to the
  // current node) under the second, for a user who may write both; the moved node, or nullptr.
  TNod* ApplyDragDropMove(const TNod* excluded);
  static int32_t RowsForHeight(int32_t height, int32_t row_height) { return PageSizeFor(height, row_height); }

  // ---- variables of the bound web session (web/session_vars.cpp). Without a bound session every reader
  // gives its default and every writer does nothing and answers false.
  bool HasSessionVar(std::string_view name) const;
  bool SetSessionVar(std::string_view name, std::string_view text);
  bool GetSessionVar(std::string_view name, std::string_view default_text, size_t max,
                     std::string& out) const;
  std::string GetSessionVarStr(std::string_view name, std::string_view default_text) const;
  bool DeleteSessionVar(std::string_view name);  // an empty name removes all variables of the session
  bool SetSessionVarByte(std::string_view name, bool flag);
  bool GetSessionVarBool(std::string_view name, bool default_flag) const;
  bool SetSessionVarInt(std::string_view name, int32_t number);
  int32_t GetSessionVarInt(std::string_view name, int32_t default_number) const;

  // ---- paging (web/paging.cpp)
  void BeginPaging(uint16_t items, uint16_t size);
  bool NextRowInPage();
  bool WritePager();
  bool WritePagerRow();
  static int32_t PageSizeFor(int32_t height, int32_t row_height);

  // ---- request fields (filled by the HTTP socket)
  std::string UrlPath;
  std::string Query;  // percent-decoded once, at most 255 characters
  int32_t PageCode = 0;
  TNod* CurrentNode = nullptr;
  TNod* SiteRoot = nullptr;
  void* NetworkNode = nullptr;
  uint8_t ClientKind = 3;
  bool SmallScreen = false;
  bool TouchScreen = false;
  bool SecondScreen = false;
  bool NoMenu = false;
  bool WritePermission = false;
  uint16_t ScreenWidth = 0;
  uint16_t ScreenHeight = 0;
  std::string HostText;
  uint16_t HostPort = 80;
  int RequestLanguage = 0;
  int SavedLanguage = 0;
  std::string FromText;
  int32_t ExpiresStamp = 1;
  int32_t LastModifiedStamp = 0;
  uint8_t RequestMethod = 0;
  uint32_t LocalAddress = 0, RemoteAddress = 0;
  uint16_t LocalPort = 0, RemotePort = 0;

  // ---- bound session and user (filled through the session layer)
  int32_t SessionId = 0;
  TNod* User = nullptr;
  bool Activity = false;
  uint8_t UserLevel = 0;
  bool ExpertUser = false;

  // ---- answer fields read back by the socket
  uint16_t StatusOverride = 0;
  bool CorsAnswer = false;
  bool RawAnswer = false;
  uint8_t ContentKind = 0;
  uint8_t CharsetKind = 0;
  uint8_t ContentEncodingKind = 0;
  std::string DownloadName;

  // ---- page state
  uint32_t AreaCounter = 0;
  std::string FontStyleAttribute;
  std::string FontStyleDeclarations;
  uint16_t RefreshPeriod = 0;
  bool PostedActions = false;
  bool RefreshPosted = false;
  std::string ViewState;
  // What the posted fields of this request could not store as typed, one line each (ScanPostedFields
  // empties it; BeginForm shows it).
  std::string PostNotes;
  // The nodes the posted fields of this request were stored in (ScanPostedFields empties it).
  std::vector<const TNod*> PostedNodes;
  bool GridPresent = false;
  std::string FocusElement;
  bool FocusOnLoad = false;
  uint8_t NextInputSize = 0;
  bool ButtonBarOpen = false;
  bool HeaderForm = false;
  bool RawAnswerWriting = false;
  bool FormOpen = false;
  bool LinkOpen = false;
  uint8_t OpenFieldsets = 0;
  uint8_t TableDepth = 0;
  uint8_t OpenTabBars = 0;
  uint16_t PostedPageCode = 0;
  uint16_t PostedIndex = 0;
  bool LabelsRight = false;
  bool MoverUsed = false;
  uint8_t PagerAction = 0;
  uint16_t CurrentPage = 0, LastPage = 0, ItemCount = 0, PageSize = 0, RowCounter = 0, FirstRow = 0,
           LastRow = 0;
  uint64_t DefaultHeaderButtons = 0;
  uint64_t RequestedHeaderButtons = 0;
  std::unique_ptr<TBuffer> CustomHeaderButtons;
  bool NavigationButtons = false, CloseButton = false, ParametersButton = false;
  TNod* PageOwner = nullptr;
  uint8_t CloseAfterSubmit = 0;
  std::string CloseUrl;
  bool CloseUrlGiven = false;
  bool CloseToParent = false;
  std::string CloseToParentUrl;
  uint8_t BackgroundKind = 0;
  uint32_t ScriptFeatures = 1;
  std::string BackUrl;
  std::string EnableScript, CancelScript, RefreshScript;
  TBuffer Head{4096, 4096};

 private:
  void CloseOpenStructures();
  THTMLControl* controls_ = nullptr;
  int control_count_ = 0;
  bool page_begun_ = false;
  bool in_label_row_ = false;  // between BeginLabelRow and EndLabelRow
};

// The one current page buffer (set while a request is served).
extern THTMLBuffer* CurrentPageBuffer;
inline THTMLBuffer& CurrentHtmlPage() {
  return *CurrentPageBuffer;
}

// Serves one node's page into a buffer outside the HTTP socket: the buffer becomes current for the span.
class TCurrentPageScope {
 public:
  explicit TCurrentPageScope(THTMLBuffer* b) : saved_(CurrentPageBuffer) { CurrentPageBuffer = b; }
  ~TCurrentPageScope() { CurrentPageBuffer = saved_; }
  TCurrentPageScope(const TCurrentPageScope&) = delete;
  TCurrentPageScope& operator=(const TCurrentPageScope&) = delete;

 private:
  THTMLBuffer* saved_;
};
