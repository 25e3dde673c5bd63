// THTMLBuffer: the page buffer of one HTTP request and the request context every page writer consults. It
// first holds the raw request, then the posted body, then the page sent back. While a request is served the
// socket's buffer is the current page buffer (`CurrentPageBuffer`), the one every page writer appends to.
//
// The page frame: BeginPage collects the document head apart, the body is written into the buffer itself,
// EndPage closes open structures, exchanges head and body, adds the script libraries, the page scripts and
// the body tag, and appends the body. Scripts go into eight shared script sections emptied by every clear.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/object_queue.h"

class TNod;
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
std::string DoctypeText(int kind);
std::string MetaCharsetText(int kind, int charset);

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

class THTMLBuffer : public TBuffer {
 public:
  THTMLBuffer();
  ~THTMLBuffer() override;

  std::unique_ptr<TBuffer> CreateLike(uint32_t capacity, uint32_t grow_step) const override;
  // The full clear.
  void Reset() override;

  // ---- page frame
  void Clear(bool full);
  void MarkGridPresent() { grid_present = true; }
  void MarkActivity() { activity = true; }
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
  void EndPage();
  void WriteRefreshMeta();
  void SetExpiresInFourWeeks();
  void ScriptLibraryTag(int32_t file_id);
  void AddStyleSheetLink(int32_t file_id);
  void AddScriptText(int section, std::string_view text);
  void AddScriptFeature(int bit) { script_features |= (1u << bit); }
  bool PageBegun() const { return page_begun; }

  // ---- controls of the page
  void LinkControl(THTMLControl* control);
  void UnlinkControl(THTMLControl* control);
  void FreeControls();
  THTMLControl* FindControl(bool (*is_of_class)(const THTMLControl*)) const;
  int ControlCount() const { return control_count_; }
  THTMLControl* FirstControl() const { return controls_; }

  // ---- writing
  void Write(std::string_view text) { AppendStr(text); }
  void WriteEscaped(std::string_view text);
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
  void SetPostedField(std::string_view name, std::string_view value);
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

  // ---- request fields (filled by the HTTP socket)
  std::string url_path;
  std::string query;  // percent-decoded once, at most 255 characters
  int32_t page_code = 0;
  TNod* current_node = nullptr;
  TNod* site_root = nullptr;
  void* network_node = nullptr;
  uint8_t client_kind = 3;
  bool small_screen = false;
  bool touch_screen = false;
  bool second_screen = false;
  bool no_menu = false;
  bool write_permission = false;
  uint16_t screen_width = 0;
  uint16_t screen_height = 0;
  std::string host_text;
  uint16_t host_port = 80;
  int request_language = 0;
  int saved_language = 0;
  std::string from_text;
  int32_t expires_stamp = 1;
  int32_t last_modified_stamp = 0;
  uint8_t request_method = 0;
  uint32_t local_address = 0, remote_address = 0;
  uint16_t local_port = 0, remote_port = 0;

  // ---- bound session and user (filled through the session layer)
  int32_t session_id = 0;
  TNod* user = nullptr;
  bool activity = false;
  uint8_t user_level = 0;
  bool expert_user = false;

  // ---- answer fields read back by the socket
  uint16_t status_override = 0;
  bool cors_answer = false;
  bool raw_answer = false;
  uint8_t content_kind = 0;
  uint8_t charset_kind = 0;
  uint8_t content_encoding_kind = 0;
  std::string download_name;

  // ---- page state
  uint32_t area_counter = 0;
  std::string font_style_attribute;
  std::string font_style_declarations;
  uint16_t refresh_period = 0;
  bool posted_actions = false;
  bool refresh_posted = false;
  std::string view_state;
  bool grid_present = false;
  std::string focus_element;
  bool focus_on_load = false;
  uint8_t next_input_size = 0;
  bool header_form = false;
  bool page_begun = false;
  bool raw_answer_writing = false;
  bool form_open = false;
  bool link_open = false;
  uint8_t open_fieldsets = 0;
  uint8_t table_depth = 0;
  uint8_t open_tab_bars = 0;
  uint16_t posted_page_code = 0;
  uint16_t posted_index = 0;
  bool labels_right = false;
  bool mover_used = false;
  uint8_t pager_action = 0;
  uint16_t current_page = 0, last_page = 0, item_count = 0, page_size = 0, row_counter = 0, first_row = 0,
           last_row = 0;
  uint64_t default_header_buttons = 0;
  uint64_t requested_header_buttons = 0;
  std::unique_ptr<TBuffer> custom_header_buttons;
  bool navigation_buttons = false, close_button = false, parameters_button = false;
  TNod* page_owner = nullptr;
  uint8_t close_after_submit = 0;
  std::string close_url;
  bool close_url_given = false;
  bool close_to_parent = false;
  std::string close_to_parent_url;
  uint8_t background_kind = 0;
  uint32_t script_features = 1;
  std::string back_url;
  std::string enable_script, cancel_script, refresh_script;
  TBuffer head{4096, 4096};

 private:
  void CloseOpenStructures();
  THTMLControl* controls_ = nullptr;
  int control_count_ = 0;
};

// The one current page buffer (set while a request is served).
extern THTMLBuffer* CurrentPageBuffer;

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
