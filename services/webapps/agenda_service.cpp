/*
 * Serves the agenda web application: a launcher page, and commands that answer in JSON about
 * set-point agendas. A request to a command enters the shared WritePage, which calls the command's
 * Answer to fill a string and then sends that string with the status left on the page. Answers
 * find their agenda by serial number in the node tree and check that the page's user may see it
 * before writing anything about it. Failures go through one helper that pairs a coded message with
 * status 500. Only the periods command changes an agenda, and parse errors kept on that agenda
 * link one request to the next.
 */
#include "services/webapps/agenda_service.h"

#include <algorithm>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/json.h"
#include "kernel/texts.h"
#include "kit/menu_entries.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource_folder.h"
#include "services/agenda/agenda.h"
#include "services/agenda/agenda_documents.h"
#include "tree/sets/node_sets.h"
#include "web/ria/ria.h"

ORVO_NOD_CLASS_DEFINE(TNodRIASagenda, TNodRIAService_, NodInfoDefault(kKindBoolean, 0));
// Answer is pure virtual here, so this class only serves as the base of the concrete commands that
// follow.
ORVO_NOD_CLASS_DEFINE(TNodRIACmdAgenda_, TNodRIACmd_, NodInfoDefault(0, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRIAC_AgendaRessourceCPInfos, TNodRIACmdAgenda_, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIAC_AgendaRessourcePeriods, TNodRIACmdAgenda_, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodRIAC_AgendaRessourceInstructions, TNodRIACmdAgenda_, NodInfoDefault(0, 0));

namespace {

// Texts of the error messages (assets/texts/services/webapps.txt): 989500 + the code below 200, 989520 +
// (code - 200) from 200, 989599 for the list.
int32_t AgendaErrorTextId(int32_t code) {
  // The list code has to be tested first: 999 is also above 200 and would otherwise give 989520 +
  // 799 = 990319. For the others, 103 gives 989503 and 201 gives 989521.
  if (code == kAgendaErrList) return 989599;
  return code >= kAgendaErrParsing ? 989520 + (code - kAgendaErrParsing) : 989500 + (code - kAgendaErrNoItem);
}

// The agenda's class caption "Agenda" (assets/texts/services/agenda.txt).
constexpr int32_t kAgendaServiceCaption = 985102;
constexpr const char* kAgendaCR = "\r";

// Whether the request's user may see the agenda: a user whose consultation groups meet the agenda's (all
// at level 3); a request without a user sees none.
bool AgendaVisible(const TNodRessSetPointsPlannedList& agenda, const THTMLBuffer& page) {
  // The null test comes first, so the agenda's own check runs only for a page that has a user.
  return page.User != nullptr && agenda.IsVisibleToSession(page);
}

std::string InfoOf(TNodRessSetPointsPlannedList& agenda, const THTMLBuffer& page) {
  TBuffer text;
  WriteAgendaResourceInfo(text, agenda, &page);
  return std::string(text.View());
}

// The visible agendas among the children of a folder or the members of a set.
std::vector<TNodRessSetPointsPlannedList*> VisibleAgendasIn(TNod& node, const THTMLBuffer& page, bool set) {
  std::vector<TNodRessSetPointsPlannedList*> out;
  auto consider = [&](TNod* n) {
    auto* agenda = dynamic_cast<TNodRessSetPointsPlannedList*>(n);
    if (agenda != nullptr && AgendaVisible(*agenda, page)) out.push_back(agenda);
  };
  if (set) {
    auto& members = static_cast<TNodSet&>(node);
    // Members are numbered from 1, so the count itself is the last valid index.
    for (uint32_t i = 1; i <= members.MemberCount(); ++i) consider(members.Member(i));
  } else {
    for (TNod* child = nullptr; NextChild(&node, child);) consider(child);
  }
  return out;
}

// The agenda a command's "resourceId" names: 0 with the error code set when it names none.
TNodRessSetPointsPlannedList* AgendaOfRequest(const THTMLBuffer& page, TNod& root, int32_t& error,
                                              bool& other) {
  std::string text;
  page.GetParam("resourceId", text);
  const int32_t serial = StrToInt(text);
  other = false;
  error = 0;
  if (serial < 1) {
    error = kAgendaErrBadId;
    return nullptr;
  }
  TNod* node = FindBySerial(&root, serial);
  auto* agenda = dynamic_cast<TNodRessSetPointsPlannedList*>(node);
  // A hidden agenda gets the same code as a serial number that matches nothing, so the answer does
  // not reveal that it exists.
  if (node == nullptr || (agenda != nullptr && !AgendaVisible(*agenda, page))) {
    error = kAgendaErrNoResource;
    return nullptr;
  }
  other = agenda == nullptr;
  return agenda;
}

}  // namespace

std::string AgendaErrorJson(int32_t code) {
  std::string out;
  TJsonWriter w(out, ",");
  w.BeginObject();
  w.Key("code");
  w.Int(code);
  w.Key("message");
  w.Text(GetText(AgendaErrorTextId(code)));
  w.EndObject();
  return out;
}

std::string AgendaErrorListJson(const TNodRessSetPointsPlannedList& agenda) {
  if (agenda.ParseErrors().empty()) return {};
  // Sorting works on a copy because the agenda is const. The stable sort groups the errors by code
  // and keeps their recorded order within a code.
  std::vector<TErrorParsing> errors = agenda.ParseErrors();
  std::stable_sort(errors.begin(), errors.end(),
                   [](const TErrorParsing& a, const TErrorParsing& b) { return a.Code < b.Code; });
  std::string out = "{\"code\":999,\"message\":";
  // A short-lived writer appends just the message value to the object that is otherwise assembled
  // by hand.
  TJsonWriter(out, ",").Text(GetText(AgendaErrorTextId(kAgendaErrList)));
  out += ",\"errors\":[";
  size_t written = 0;
  for (const TErrorParsing& e : errors) {
    // Only parser codes 2 and 3 have an entry, as 201 and 202. Others are left out, which is why
    // the comma depends on the count written and not on the position in the list.
    if (e.Code != 2 && e.Code != 3) continue;
    const int32_t code = e.Code == 2 ? kAgendaErrPeriodsMax : kAgendaErrSetPointsMax;
    if (written++ > 0) out += ',';
    out += "{\"code\":" + std::to_string(code) + ",\"message\":";
    TJsonWriter(out, ",").Text(GetText(AgendaErrorTextId(code)) + " : " + e.Text);
    out += ",\"idOrigin\":" + std::to_string(e.IdOrigin) + ", \"idItem\":" + std::to_string(e.IdItem) + "}";
  }
  out += "]}";
  return out;
}

// ---- the service

void TNodRIASagenda::HandleStage(uint8_t stage) {
  TNodRIAService_::HandleStage(stage);
  // Children and properties are declared once at creation, under the ids that GetChildName uses as
  // indexes. The menu entry lives only between start and stop, so the two stages must stay paired.
  if (stage == kNodStageCreate) {
    value_ = true;
    DeclareNamedChild(kAgendaSvcFolder, ClassTNodFolder, kNodDeclared, "Agenda");
    DeclareNamedChild(kAgendaSvcInfos, ClassTNodRIAC_AgendaRessourceCPInfos, kNodDeclared,
                      "ressourceCPInfos");
    DeclareNamedChild(kAgendaSvcPeriods, ClassTNodRIAC_AgendaRessourcePeriods, kNodDeclared, "periods");
    DeclareNamedChild(kAgendaSvcInstructions, ClassTNodRIAC_AgendaRessourceInstructions, kNodDeclared,
                      "instructions");
    KeepLauncherSettings(kAgendaSvcWebPageName, kAgendaSvcVersion);
    DeclareProperty(kAgendaSvcWebPageName, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kAgendaSvcVersion, ClassTNodPropVirtualString, kNodDeclared, 0);
  } else if (stage == kNodStageStart) {
    AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupView, 1, 0, 0, kAgendaServiceCaption));
  } else if (stage == kNodStageStop) {
    RemoveMenuEntriesOf(this);
  }
}

std::string TNodRIASagenda::GetChildName(int32_t id) const {
  // The commands are properties: their names are their owner's.
  static constexpr const char* kNames[] = {"Agenda",       "ressourceCPInfos", "periods",
                                           "instructions", "WebPageName",      "Version"};
  // The id indexes the table directly, so the names must stay in the order of the kAgendaSvc ids,
  // 0 to 5. Other ids go to the base class.
  if (id >= kAgendaSvcFolder && id <= kAgendaSvcVersion) return kNames[id];
  return TNodRIAService_::GetChildName(id);
}

void TNodRIASagenda::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr || page->PageCode != 0) {
    TNodRIAService_::WritePage();
    return;
  }
  const int32_t resource = page->GetParamInt("resourceId");
  const int32_t filter = page->GetParamInt("resourceFilter");
  // The resource id is passed on under the shorter name r, and values of zero or below are left
  // out. A request with resourceId=12 and resourceFilter=7 gives "&api=102&resourceFilter=7&r=12".
  std::string extra = "&api=102";
  if (filter > 0) extra += "&resourceFilter=" + std::to_string(filter);
  if (resource > 0) extra += "&r=" + std::to_string(resource);
  page->Clear(false);
  page->BeginPage(GetText(kAgendaServiceCaption), 0, false, 3);
  WriteRiaLauncherScript(*page, "agenda", "WAgendaRIA", Version(), false, "", extra, "/calendar/week",
                         WebPageName());
}

// ---- the commands

void TNodRIACmdAgenda_::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  std::string out;
  // For OPTIONS the string stays empty and Answer is not run, so such a request cannot read or
  // change an agenda.
  if (page->RequestMethod != kHttpOptions) Answer(*page, out);
  WriteRiaJsonAnswer(*page, out);
}

namespace {

void AnswerError(THTMLBuffer& page, std::string& out, int32_t code) {
  out = AgendaErrorJson(code);
  // The status is set apart from the body; without it the error object would go out under the
  // page's ordinary status.
  page.StatusOverride = 500;
}

}  // namespace

void TNodRIAC_AgendaRessourceCPInfos::Answer(THTMLBuffer& page, std::string& out) {
  std::string text;
  const bool filtered = page.GetParam("resourceFilter", text);
  std::vector<std::string> entries;
  // The presence of the parameter decides, not its value: a filter that is present but converts to
  // less than 1 is error 101, not a request for all agendas.
  if (!filtered) {
    // Every agenda of the tree, in pre-order (the command node's place in the tree does not matter).
    for (TNod* n = NextInTreeOfClass(Root(), Root(), ClassTNodRessSetPointsPlannedList); n != nullptr;
         n = NextInTreeOfClass(n, Root(), ClassTNodRessSetPointsPlannedList)) {
      auto& agenda = static_cast<TNodRessSetPointsPlannedList&>(*n);
      if (AgendaVisible(agenda, page)) entries.push_back(InfoOf(agenda, page));
    }
    if (entries.empty()) return AnswerError(page, out, kAgendaErrNoAgenda);
  } else {
    const int32_t serial = StrToInt(text);
    if (serial < 1) return AnswerError(page, out, kAgendaErrBadId);
    TNod* node = FindBySerial(Root(), serial);
    if (node == nullptr) return AnswerError(page, out, kAgendaErrNoItem);
    if (auto* agenda = dynamic_cast<TNodRessSetPointsPlannedList*>(node)) {
      // An agenda named directly but hidden from the user leaves an empty object in the list,
      // whereas in a folder or set it is skipped.
      entries.push_back(AgendaVisible(*agenda, page) ? InfoOf(*agenda, page) : "{}");
    } else if (node->IsOfClass(ClassTNodRessFolder) || node->IsOfClass(ClassTNodSet)) {
      // The same flag selects how the node is walked and which error reports an empty result, 104
      // for a set and 103 for a folder. A node of any other class adds no entry and yields an
      // empty list.
      const bool set = node->IsOfClass(ClassTNodSet);
      for (TNodRessSetPointsPlannedList* a : VisibleAgendasIn(*node, page, set))
        entries.push_back(InfoOf(*a, page));
      if (entries.empty()) return AnswerError(page, out, set ? kAgendaErrEmptySet : kAgendaErrEmptyFolder);
    }
  }
  out = "{\"resources\":[";
  out += kAgendaCR;
  // Two entries a and b give [ CR a , CR b CR ]; no entries give [ CR CR ].
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += std::string(",") + kAgendaCR;
    out += entries[i];
  }
  out += std::string(kAgendaCR) + "]}";
}

void TNodRIAC_AgendaRessourcePeriods::Answer(THTMLBuffer& page, std::string& out) {
  int32_t error = 0;
  bool other = false;
  TNodRessSetPointsPlannedList* agenda = AgendaOfRequest(page, *Root(), error, other);
  if (error != 0) return AnswerError(page, out, error);
  if (other) {
    out = "{}";
    return;
  }
  if (page.RequestMethod == kHttpPost) {
    // The posted text is what the buffer holds before the answer is written.
    const std::string posted(page.View());
    // Seeing an agenda is not enough to change it. The refusal comes before the posted text is
    // read into the agenda, so its periods stay as they were.
    if (page.User == nullptr || !page.WritePermission || !agenda->PageMayEdit(page)) {
      page.StatusOverride = 403;
      out = "{}";
      return;
    }
    // Result 1 is answered with the parsing error alone. Any other nonzero result is answered with
    // the agenda's error list, and if that list is empty the request goes on like a successful
    // one.
    const int result = agenda->ReadAgendaPeriods(posted);
    if (result == 1) return AnswerError(page, out, kAgendaErrParsing);
    if (result != 0) {
      out = AgendaErrorListJson(*agenda);
      if (!out.empty()) {
        page.StatusOverride = 500;
        return;
      }
    }
  }
  // Reached by reads and by accepted postings. Errors still held from an earlier posting take the
  // place of the periods in this answer.
  out = AgendaErrorListJson(*agenda);
  if (!out.empty()) {
    page.StatusOverride = 500;
    // The list is already in the answer, so clearing it now loses nothing and lets a later request
    // receive the periods.
    agenda->ClearParseErrors();
    return;
  }
  TBuffer text;
  WriteAgendaPeriods(text, *agenda);
  out = std::string(text.View());
}

void TNodRIAC_AgendaRessourceInstructions::Answer(THTMLBuffer& page, std::string& out) {
  int32_t error = 0;
  bool other = false;
  TNodRessSetPointsPlannedList* agenda = AgendaOfRequest(page, *Root(), error, other);
  // The same order of tests as for the periods: past both of them the agenda pointer is not null.
  if (error != 0) return AnswerError(page, out, error);
  if (other) {
    out = "{}";
    return;
  }
  TBuffer text;
  WriteAgendaInstructions(text, *agenda);
  out = std::string(text.View());
}
