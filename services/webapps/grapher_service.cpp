/*
 * Serves the launcher page of a graph web application and the JSON commands behind it, and keeps
 * saved preparations as child nodes of one folder. A request to a command enters the shared
 * WritePage, which has the command's Answer build the whole reply in a string and then writes it
 * as one JSON answer. The editing commands first pass the posted fields through one common check,
 * and a preparation then stores and prints its own texts. The current service is held in a
 * file-level pointer, set when the service node is created and cleared by its destructor, and the
 * launcher functions write nothing without it.
 */
#include "services/webapps/grapher_service.h"

#include <nlohmann/json.hpp>

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/json.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/graphs/graph_folder.h"
#include "services/webapps/grapher_data.h"

ORVO_NOD_CLASS_DEFINE(TNodRIASGrph, TNodRIAService_, NodInfoDefault(kKindBoolean, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIA_GRPHPrep, TNodVarBLOB, NodInfo(kKindBlob, 437, 0, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIACmdGrph_, TNodRIACmd_, NodInfoDefault(0, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRIAC_GRPHGetPreps, TNodRIACmdGrph_, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIAC_GRPHGetPrep, TNodRIACmdGrph_, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIAC_GRPHGetItemSchemas, TNodRIACmdGrph_, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIAC_GRPHGetItemSchema, TNodRIACmdGrph_, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIAC_GRPHGetPoints, TNodRIACmdGrph_, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIAC_GRPHNewPrep, TNodRIACmdGrph_, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIAC_GRPHUpdatePrep, TNodRIACmdGrph_, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIAC_GRPHDeletePrep, TNodRIACmdGrph_, NodInfoDefault(0, 0));

namespace {

TNodRIASGrph* TheGrapherService = nullptr;

constexpr const char* kGrapherClosedText = "Grapher Service Closed !";

// A trace path in node form: ":A.B" stays, "/A/B" becomes ":A.B".
std::string GrapherNodePath(std::string_view path) {
  // The first character is overwritten, not prefixed, so a path that does not start with ':' must
  // start with its separator. An empty path is returned as it is, which keeps front() valid.
  std::string out(path);
  if (out.empty() || out.front() == ':') return out;
  out.front() = ':';
  for (char& c : out)
    if (c == '/') c = '.';
  return out;
}

// A bare '#' would start the fragment of the address and cut off the parameters after it, so "T#1"
// becomes "T%231". Other characters pass unchanged.
std::string HashEscaped(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '#' ? std::string("%23") : std::string(1, c);
  return out;
}

// The mode-3 graph page's address of a trace: the service's launcher page for it.
std::string GrapherPageUrl(std::string_view trace_path, bool read_only) {
  (void)read_only;  // the commands decide "ro" from the user of each request
  TNodRIASGrph* service = GrapherService();
  if (service == nullptr) return {};
  // The "-1" suffix asks for page code 1, the only one for which WritePage writes the launcher,
  // and MOTRA is the parameter it reads the trace from.
  return GetUrl(service) + "-1?MOTRA=" + Escape(trace_path, kEscapeUrlQuery);
}

// Whether the request's user may change preparations.
bool MayEditPreps(const THTMLBuffer& page) {
  return page.User != nullptr && page.UserLevel >= kGrphEditLevel;
}

// A posted text that is one JSON value (an empty text passes when allowed).
bool PostedJson(const std::string& text, bool empty_allowed) {
  // Empty data parameters may pass because WriteJson prints "{}" in their place; the configuration
  // is checked with empty_allowed false.
  if (text.empty()) return empty_allowed;
  nlohmann::json parsed;
  return ParseJsonText(text, parsed);
}

TSeriesSource SourceOfName(std::string_view name) {
  TSeriesSource source;
  ParseSeriesSourceName(name, source);
  return source;
}

// Opens an object and its "p" array and leaves both open, so each caller must end with "]}". For a
// request without a user the text starts {"ro":true,"p":[.
void BeginEnvelope(std::string& out, const THTMLBuffer& page) {
  out += "{\"ro\":";
  out += MayEditPreps(page) ? "false" : "true";
  out += ",\"p\":[";
}

}  // namespace

TNodRIASGrph* GrapherService() {
  return TheGrapherService;
}

// ---- the service

TNodRIASGrph::~TNodRIASGrph() {
  // Only the registered instance clears the pointer and removes the hook. If a later service has
  // replaced this one, its registration stays in force.
  if (TheGrapherService == this) {
    TheGrapherService = nullptr;
    BuildGrapherUrlHook.Remove();
  }
}

void TNodRIASGrph::HandleStage(uint8_t stage) {
  TNodRIAService_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  value_ = true;
  // The folder is declared ahead of the commands because each command looks it up once, in its own
  // create stage, and keeps the pointer.
  DeclareNamedChild(kGrphPreps, ClassTNodFolder, kNodDeclared, "Preps");
  DeclareNamedChild(kGrphGetPreps, ClassTNodRIAC_GRPHGetPreps, kNodDeclared, "GetPreps");
  DeclareNamedChild(kGrphGetPrep, ClassTNodRIAC_GRPHGetPrep, kNodDeclared, "GetPrep");
  DeclareNamedChild(kGrphGetItemSchemas, ClassTNodRIAC_GRPHGetItemSchemas, kNodDeclared, "GetItemSchemas");
  DeclareNamedChild(kGrphGetItemSchema, ClassTNodRIAC_GRPHGetItemSchema, kNodDeclared, "GetItemSchema");
  DeclareNamedChild(kGrphGetData, ClassTNodRIAC_GRPHGetPoints, kNodDeclared, "GetData");
  DeclareNamedChild(kGrphNewPrep, ClassTNodRIAC_GRPHNewPrep, kNodDeclared, "NewPrep");
  DeclareNamedChild(kGrphSavePrep, ClassTNodRIAC_GRPHUpdatePrep, kNodDeclared, "SavePrep");
  DeclareNamedChild(kGrphKillPrep, ClassTNodRIAC_GRPHDeletePrep, kNodDeclared, "KillPrep");
  KeepLauncherSettings(kGrphWebPageName, kGrphVersion);
  DeclareProperty(kGrphWebPageName, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kGrphVersion, ClassTNodPropVirtualString, kNodDeclared, 0);
  TheGrapherService = this;
  // Code elsewhere reaches the address of the graph page through this hook; the destructor takes
  // it down again so that it is not left behind by a destroyed service.
  BuildGrapherUrlHook.Install(&GrapherPageUrl);
}

std::string TNodRIASGrph::GetChildName(int32_t id) const {
  // The commands are properties: their names are their owner's.
  static constexpr const char* kNames[] = {
      "",        "Preps",   "GetPreps", "GetPrep",  "GetItemSchemas", "GetItemSchema",
      "GetData", "NewPrep", "SavePrep", "KillPrep", "WebPageName",    "Version"};
  // The id is the index into the table, so the table must keep the order of the enum: 6
  // (kGrphGetData) gives "GetData". Slot 0 is a filler because the ids start at 1.
  if (id >= kGrphPreps && id <= kGrphVersion) return kNames[id];
  return TNodRIAService_::GetChildName(id);
}

TNod* TNodRIASGrph::Preps() const {
  return ChildById(kGrphPreps);
}

void TNodRIASGrph::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  // A closed service answers with plain text whatever the page code, before any parameter is read.
  if (!IsEnabled()) {
    page->BeginRawAnswer();
    page->ContentKind = kContentText;
    page->AppendStr(kGrapherClosedText);
    page->EndRawAnswer();
    return;
  }
  std::string trace;
  page->GetParam("MOTRA", trace);
  if (page->PageCode != 1) return;
  page->Clear(false);
  page->BeginPage(GetText(kTextGraphGrapher), 0, false, 3);
  // No preparation file is passed and mode 0 adds no "ff" parameter. With an empty MOTRA the
  // launcher therefore opens at "/preparations".
  BuildGrapherUrl(trace, "", 0, "", false, false, false);
}

// ---- the launcher

std::string GrapherLauncherParams(std::string_view trace_path, std::string_view prep_file, int mode,
                                  bool read_only, bool hn, bool hl) {
  // A trace path wins over a preparation file when both are given. For "/A/B" with hl set and mode
  // 2 the result is "&api=102&dataID=TRA_:A.B&hl&ff=true".
  std::string extra = "&api=102";
  if (!trace_path.empty())
    extra += "&dataID=TRA_" + HashEscaped(GrapherNodePath(trace_path));
  else if (!prep_file.empty())
    extra += "&pf=" + HashEscaped(prep_file) + "&as";
  if (hl) extra += "&hl";
  if (hn) extra += "&hn";
  if (mode == 2)
    extra += "&ff=true";
  else if (mode != 0)
    extra += "&ff=false";
  if (read_only) extra += "&ro";
  return extra;
}

void BuildGrapherUrl(std::string_view trace_path, std::string_view prep_file, int mode,
                     std::string_view container_id, bool read_only, bool hn, bool hl) {
  THTMLBuffer* page = CurrentPageBuffer;
  TNodRIASGrph* service = GrapherService();
  // The version and the web page name come from the service node, so the launcher needs it as well
  // as a current page.
  if (page == nullptr || service == nullptr) return;
  WriteRiaLauncherScript(*page, "grapher", "WGraphRIA", service->Version(), false, container_id,
                         GrapherLauncherParams(trace_path, prep_file, mode, read_only, hn, hl),
                         trace_path.empty() ? "/preparations" : "/", service->WebPageName());
}

// ---- the preparation

void TNodRIA_GRPHPrep::HandleStage(uint8_t stage) {
  TNodVarBLOB::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kGrphPrepName, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kGrphPrepData, ClassTNodPropBLOB, kNodDeclared, 0);
}

std::string TNodRIA_GRPHPrep::GetChildName(int32_t id) const {
  if (id == kGrphPrepName) return "Libelle";
  if (id == kGrphPrepData) return "DataParameters";
  return TNodVarBLOB::GetChildName(id);
}

bool TNodRIA_GRPHPrep::GetChildValue(int32_t id, TZODValue& value) {
  // Only the name lives in a member of this class; the data parameters are a declared BLOB
  // property and go through the base class.
  if (id != kGrphPrepName) return TNodVarBLOB::GetChildValue(id, value);
  ValueFromStr(value, name_);
  return true;
}

bool TNodRIA_GRPHPrep::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kGrphPrepName) return TNodVarBLOB::SetChildValue(id, value);
  UpdateStringField(*this, id, ValueAsStr(value), name_, kGrphPrepNameMax);
  return true;
}

// The configuration becomes the node's own value and the data goes to the child kGrphPrepData. The
// texts are not checked here, so callers must have validated them. The node name follows the
// serial and not the label: serial 12 gives "Prep_12".
void TNodRIA_GRPHPrep::Assign(std::string_view name, std::string_view configuration, std::string_view data) {
  UpdateStringField(*this, kGrphPrepName, name, name_, kGrphPrepNameMax);
  TBuffer config;
  config.AppendStr(configuration);
  SetAsBuffer(*this, &config);
  TBuffer parameters;
  parameters.AppendStr(data);
  SetChildBuffer(*this, kGrphPrepData, &parameters);
  SetName("Prep_" + std::to_string(Serial()));
}

void TNodRIA_GRPHPrep::WriteJson(std::string& out) {
  // An absent or empty buffer is printed as "{}", since the raw writes below would otherwise leave
  // a key without a value and break the whole answer.
  auto stored = [](TBuffer* text) {
    return text != nullptr && text->Size() > 0 ? std::string(text->View()) : std::string("{}");
  };
  TJsonWriter w(out, ",");
  w.BeginObject();
  w.Key("configurationParameter");
  // Raw inserts the stored text as a JSON value of its own instead of a quoted string, which is
  // why only checked JSON may be stored.
  w.Raw(stored(Buffer()));
  w.Key("id");
  w.Int(Serial());
  w.Key("name");
  w.Text(name_);
  w.Key("dataParameter");
  w.Raw(stored(GetChildBuffer(*this, kGrphPrepData)));
  w.EndObject();
}

// ---- the commands

void TNodRIACmdGrph_::HandleStage(uint8_t stage) {
  TNodRIACmd_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // When the owner is not the grapher service preps_ stays null, and the commands that use it then
  // answer without a preparation.
  if (auto* service = dynamic_cast<TNodRIASGrph*>(Service())) preps_ = service->Preps();
}

TNodRIA_GRPHPrep* TNodRIACmdGrph_::FindPrep(int32_t serial) const {
  if (preps_ == nullptr || serial <= 0) return nullptr;
  auto* prep = dynamic_cast<TNodRIA_GRPHPrep*>(FindBySerial(preps_, serial));
  // A deleted preparation can still sit in the folder until it is freed. Treating it as absent
  // keeps it from being changed or deleted a second time.
  return prep != nullptr && !prep->PendingFree ? prep : nullptr;
}

void TNodRIACmdGrph_::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  // The posted fields are read before the answer takes the buffer.
  std::string out;
  // Answer runs before anything is written, so a command can still set StatusOverride, as the
  // editing commands do for 403.
  if (page->RequestMethod != kHttpOptions) Answer(*page, out);
  WriteRiaJsonAnswer(*page, out);
}

void TNodRIAC_GRPHGetPreps::Answer(THTMLBuffer& page, std::string& out) {
  BeginEnvelope(out, page);
  TNod* cursor = nullptr;
  size_t written = 0;
  // A closed service or a missing folder ends the loop at once and gives an empty "p" array.
  while (IsEnabled() && Preps() != nullptr && NextChildOfClass(Preps(), cursor, ClassTNodRIA_GRPHPrep)) {
    if (written++ > 0) out += ',';
    static_cast<TNodRIA_GRPHPrep*>(cursor)->WriteJson(out);
  }
  out += "]}";
}

void TNodRIAC_GRPHGetPrep::Answer(THTMLBuffer& page, std::string& out) {
  BeginEnvelope(out, page);
  // The caller can tell two cases apart: a closed service gives "p":[] and an unknown or missing
  // id gives "p":[{}].
  if (IsEnabled() && Preps() != nullptr) {
    std::string id;
    page.GetParam("preparationID", id);
    TNodRIA_GRPHPrep* prep = id.empty() ? nullptr : FindPrep(StrToInt(id));
    if (prep != nullptr)
      prep->WriteJson(out);
    else
      out += "{}";
  }
  out += "]}";
}

void TNodRIAC_GRPHGetItemSchemas::Answer(THTMLBuffer& page, std::string& out) {
  out += "{\"datas\":[";
  if (IsEnabled() && page.SiteRoot != nullptr) WriteAllItemSchemas(out, *page.SiteRoot->Root());
  out += "]}";
}

void TNodRIAC_GRPHGetItemSchema::Answer(THTMLBuffer& page, std::string& out) {
  out += "{\"datas\":[";
  std::string name;
  page.GetParam("DataIDs", name);
  if (IsEnabled() && !name.empty() && page.SiteRoot != nullptr)
    WriteItemSchemasOf(out, *page.SiteRoot->Root(), SourceOfName(name));
  out += "]}";
}

void TNodRIAC_GRPHGetPoints::Answer(THTMLBuffer& page, std::string& out) {
  out += "{\"points\":[";
  std::string name, from_text, to_text;
  page.GetParam("DataIDs", name);
  page.GetParam("From", from_text);
  page.GetParam("To", to_text);
  const int32_t from = ParseGrapherDate(from_text);
  int32_t to = ParseGrapherDate(to_text);
  // An end that parses to 0 would close the range before any later point, so it is replaced by the
  // open end. A start of 0 is passed on unchanged.
  if (to == 0) to = kGrapherOpenEnd;
  if (IsEnabled() && !name.empty() && page.SiteRoot != nullptr)
    WriteGrapherPoints(out, *page.SiteRoot->Root(), SourceOfName(name), from, to);
  out += "]}";
}

namespace {

// The posted fields of a preparation, checked: the name decoded from UTF-8, the texts each one JSON value.
struct TPostedPrep {
  bool Valid = false;
  std::string Name, Configuration, Data;
};

TPostedPrep ReadPostedPrep(THTMLBuffer& page) {
  TPostedPrep p;
  // Every early return leaves Valid false. The method and the user's level are tested before any
  // posted field is read.
  if (page.RequestMethod != kHttpPost || !MayEditPreps(page)) return p;
  if (!page.FindPostedField("ConfigurationParameters", p.Configuration, kJsonMaxSize)) return p;
  // The result is ignored because this field is optional, unlike the configuration above.
  page.FindPostedField("DataParameters", p.Data, kJsonMaxSize);
  std::string name;
  // The limit is 255 * 4 = 1020 bytes, as a UTF-8 character takes up to four. The cut to 63 comes
  // after decoding, so it cannot split a UTF-8 sequence.
  page.FindPostedField("Name", name, kRiaSettingMax * 4);
  p.Name = CutText(Utf8ToAnsi(name), kGrphPrepNameMax);
  p.Valid = PostedJson(p.Configuration, false) && PostedJson(p.Data, true);
  return p;
}

}  // namespace

void TNodRIAC_GRPHNewPrep::Answer(THTMLBuffer& page, std::string& out) {
  const TPostedPrep posted = ReadPostedPrep(page);
  // A refused user still gets well-formed JSON along with the 403: {"ro":true,"p":[{}]}.
  if (!MayEditPreps(page)) page.StatusOverride = 403;
  BeginEnvelope(out, page);
  TNodRIA_GRPHPrep* prep = nullptr;
  // The node is created only once the posted texts have passed, so a rejected post leaves no empty
  // preparation in the folder.
  if (IsEnabled() && posted.Valid && Preps() != nullptr)
    prep = static_cast<TNodRIA_GRPHPrep*>(TNod::Create(ClassTNodRIA_GRPHPrep, "Prep", Preps()));
  if (prep != nullptr) {
    prep->RunStage(kNodStageStart);
    prep->Assign(posted.Name, posted.Configuration, posted.Data);
    prep->WriteJson(out);
  } else {
    out += "{}";
  }
  out += "]}";
}

void TNodRIAC_GRPHUpdatePrep::Answer(THTMLBuffer& page, std::string& out) {
  const TPostedPrep posted = ReadPostedPrep(page);
  if (!MayEditPreps(page)) page.StatusOverride = 403;
  BeginEnvelope(out, page);
  std::string id;
  // The id comes from the posted fields here and is spelled "PreparationID"; the get and delete
  // commands read the parameter "preparationID".
  if (posted.Valid) page.FindPostedField("PreparationID", id, kRiaSettingMax);
  TNodRIA_GRPHPrep* prep = IsEnabled() && posted.Valid ? FindPrep(StrToInt(id)) : nullptr;
  if (prep != nullptr) {
    // A save replaces all three texts, so a data or name field left out of the post empties the
    // stored one.
    prep->Assign(posted.Name, posted.Configuration, posted.Data);
    prep->WriteJson(out);
  } else {
    out += "{}";
  }
  out += "]}";
}

void TNodRIAC_GRPHDeletePrep::Answer(THTMLBuffer& page, std::string& out) {
  // Zero in the answer means that nothing was deleted. Deleting serial 12 gives {"p":[{"id":12}]},
  // and a refused or unmatched request gives {"p":[{"id":0}]}.
  int32_t serial = 0;
  if (!MayEditPreps(page)) {
    page.StatusOverride = 403;
  } else if (IsEnabled()) {
    std::string id;
    page.GetParam("preparationID", id);
    if (TNodRIA_GRPHPrep* prep = FindPrep(StrToInt(id))) {
      serial = prep->Serial();
      // Freed by the scheduler after this request; not found again meanwhile.
      prep->FreeLater(true);
    }
  }
  out += "{\"p\":[{\"id\":" + std::to_string(serial) + "}]}";
}
