// The built-in functions on the program's journal, the web files of a web folder and the session of the web
// request being answered.
#include <algorithm>

#include "functions/formula/function_args.h"
#include "functions/formula/function_hooks.h"
#include "functions/formula/function_table.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/session_nodes.h"
#include "nodes/journal_event.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/web_files.h"
#include "resources/resource.h"

// Serves three groups of built-in functions, chosen by index: the journal's events, the entries of
// a web folder, and the session variables of the page being answered. Arguments are taken from
// args strictly in turn, so the order of the reads is the order a formula must write them in. The
// journal's filter and current event are shared state: a search or selection first resets the
// filter, then the result is read from the current event. Without a running journal or a folder, a
// function gives a neutral value of its own result type; without a page, a session function gives
// an error value.
THook<void(THTMLBuffer& page)> StopSessionHook;

namespace {

// The child id of a web file's expiry time.
constexpr int32_t kWebFileExpires = 4;

// The one-character code of an event's kind.
char KindChar(const TJrnlEvent& event) {
  // The kind itself is the index, so the order of the letters must follow the values of the kJrnl
  // constants. The test against kJrnlSystem keeps a larger kind from reading past the table.
  static constexpr char kLetters[] = {'?', '.', 'A', 'D', '#'};
  return event.Kind <= kJrnlSystem ? kLetters[event.Kind] : '?';
}

// Makes the event current in the journal, with any source node and every group.
bool SelectEvent(TJournal& journal, int32_t id) {
  // A filter left by an earlier search could hide the event, so it goes first. Id 0 stands for no
  // event and is refused without asking the journal.
  journal.ResetFilter();
  return id != 0 && journal.SelectEvent(nullptr, id);
}

// A successful search leaves the journal on the event it found, so the id is read from there. A
// failed one gives 0, which SelectEvent refuses in turn.
int32_t CurrentId(TJournal& journal, bool found) {
  return found ? journal.CurrentEvent().ID : 0;
}

}  // namespace

// Works in two stages. The first switch handles the functions that post, search, delete or attach,
// and each of its cases returns; the other indexes break out of it, select one event by id and
// read a field in the second switch.
TEvalArg CallEventFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context) {
  // The result type is derived from ranges of the index, so these tests depend on the order of the
  // kFnEvent constants. A new constant inside a range takes over that range's type for its failure
  // value.
  const bool text_result = index == kFnEventExport || (index >= kFnEventURL && index <= kFnEventKind);
  const bool analog_result = index <= kFnEventOld || index == kFnEventDateRec || index == kFnEventDateOrg;
  const TEvalArg none = text_result ? TextResult("") : analog_result ? AnalogResult(0) : DigitalResult(false);
  TJournal* journal = RunningJournal();
  if (journal == nullptr) return none;
  switch (index) {
    case kFnEventNew: {
      // The class test must come before the static_cast below, which relies on it.
      if (!context->IsOfClass(ClassTNodRess) || !args.Next()) return none;
      const std::string status = ValueToString(args.Cur());
      const bool broadcast = args.NextBool();
      const std::string kind_text = args.NextText();
      const char c = kind_text.empty() ? 0 : kind_text[0];
      // Only the first character counts, and only in upper case: "Alarm" gives kJrnlApparition,
      // while "a", "." or no text gives kJrnlPulse.
      const uint8_t kind = c == 'A'   ? kJrnlApparition
                           : c == 'D' ? kJrnlDisappearance
                           : c == '#' ? kJrnlSystem
                                      : kJrnlPulse;
      int32_t id = 0;
      if (!static_cast<TNodRess*>(context)->PostJournalEvent(kind, status, &id, broadcast))
        return AnalogResult(0);
      return AnalogResult(id);
    }
    case kFnEventYoung:
    case kFnEventOld: {
      TNod* owner = NextArgNodeByPath(args, context);
      journal->ResetFilter();
      const bool found = index == kFnEventYoung ? journal->FindLastEventOfNode(owner, 0, 0)
                                                : journal->FindFirstEventOfNode(owner, 0, 0);
      return AnalogResult(CurrentId(*journal, found));
    }
    case kFnEventPrev:
    case kFnEventNext: {
      const int32_t id = args.NextInt();
      TNod* owner = NextArgNodeByPath(args, context);
      journal->ResetFilter();
      // The id is read before the owner here, whereas the youngest and oldest searches take the
      // owner alone.
      const bool found =
          index == kFnEventPrev ? journal->FindBefore(owner, id, 0, 0) : journal->FindAfter(owner, id, 0, 0);
      return AnalogResult(CurrentId(*journal, found));
    }
    case kFnEventKill:
      return DigitalResult(journal->DeleteEvent(args.NextInt()));
    case kFnEventExists:
      return DigitalResult(journal->HasEvent(args.NextInt()));
    case kFnEventAddJointFile: {
      const int32_t id = args.NextInt();
      const std::string name = args.NextText();
      if (id == 0 || name.empty()) return DigitalResult(false);
      const TBuffer* data = nullptr;
      // A third argument, once given, decides alone: when its path finds no node, data stays null
      // and the call gives false instead of falling back to the caller's BLOB. The pointer is only
      // borrowed in both branches.
      if (args.Next()) {
        TNod* node = FindByPath(context, ValueToString(args.Cur()));
        data = node != nullptr ? GetAsBuffer(*node) : nullptr;
      } else if (caller != nullptr) {
        data = caller->BLOBBuffer();
      }
      return DigitalResult(data != nullptr && journal->AttachFile(id, name, *data));
    }
    case kFnEventKillJointFile: {
      const int32_t id = args.NextInt();
      return DigitalResult(id != 0 && journal->DeleteJointFiles(id));
    }
    default:
      break;
  }
  // The functions that read one event.
  const int32_t id = args.NextInt();
  // From here on the journal's current event is the one asked for; an id that can't be selected
  // ends with the neutral value chosen above.
  if (!SelectEvent(*journal, id)) return none;
  const TJrnlEvent& event = journal->CurrentEvent();
  switch (index) {
    case kFnEventExport: {
      if (args.Next()) return TextResult(journal->FormatEventText(event, ValueToString(args.Cur())));
      // Without a format argument the line is built from tab-separated fields: "#" and the id,
      // origin date, site, caption, state, kind letter. Event 12 that appeared starts with "#12"
      // and ends with "A".
      std::string line = "#" + IntToStr(event.ID);
      for (const std::string& field : {FormatSecs(event.DateOrg, 8), event.Site.Str(), event.Caption.Str(),
                                       event.State.Str(), std::string(1, KindChar(event))})
        line += "\t" + field;
      // The cut takes from the end, so a very long caption or state costs the kind letter first.
      return TextResult(CutText(line, kEvalTextMax));
    }
    case kFnEventDateRec:
      return AnalogResult(event.DateRec);
    case kFnEventDateOrg:
      return AnalogResult(event.DateOrg);
    case kFnEventURL:
      return TextResult(event.URL.View());
    case kFnEventSite:
      return TextResult(event.Site.View());
    case kFnEventCaption:
      return TextResult(event.Caption.View());
    case kFnEventState:
      return TextResult(event.State.View());
    case kFnEventKind:
      return TextResult(std::string(1, KindChar(event)));
    default:  // kFnEventBroadcast
      return DigitalResult(event.Diffusion != 0);
  }
}

// Reads the folder and the name and looks the name up once, before the switch; each case then
// works on the entry found or on its absence.
TEvalArg CallWebFunction(int index, TArgs& args, TNod* context) {
  const bool text_result =
      index == kFnWEBFileCreate || index == kFnWEBFolderCreate || index == kFnWEBFileFolderFind;
  TNod* folder = NextArgNode(args, context);
  const std::string name = Trim(args.NextText());
  if (folder == nullptr || name.empty()) return text_result ? TextResult("") : DigitalResult(false);
  TNod* found = WebFileHooks.Find(*folder, name);
  switch (index) {
    case kFnWEBFileCreate:
    case kFnWEBFolderCreate: {
      // An entry that exists already is kept and its path given back, so repeating a create is
      // harmless to it. The optional expiry is still written, which lets a second call renew it.
      if (found == nullptr)
        found = index == kFnWEBFolderCreate ? WebFileHooks.CreateFolder(*folder, name)
                                            : WebFileHooks.CreateFile(*folder, name);
      if (found != nullptr && index == kFnWEBFileCreate && args.Next())
        SetChildLong(*found, kWebFileExpires, ValueToInteger(args.Cur()));
      return TextResult(found != nullptr ? found->GetPath() : std::string());
    }
    case kFnWEBFileFolderFind:
      return TextResult(found != nullptr ? found->GetPath() : std::string());
    case kFnWEBFileFolderExists:
      return DigitalResult(found != nullptr);
    case kFnWEBFileFolderDelete:
      // An entry is kept when the context node lies inside it, as deleting it would take away the
      // node this formula runs for.
      if (found == nullptr || !found->IsAvailable() || IsInside(context, found)) return DigitalResult(false);
      found->FreeLater(true);
      return DigitalResult(true);
    default: {  // kFnWEBFileFolderRename
      const std::string new_name = Trim(args.NextText());
      TWebFile* file = AsWebFile(found);
      if (file == nullptr || new_name.empty()) return DigitalResult(false);
      file->SetFileName(new_name);
      return DigitalResult(true);
    }
  }
}

// Missing required arguments share the error value used when no page is being answered, so a
// formula can tell them from a plain false.
TEvalArg CallSessionFunction(int index, TArgs& args) {
  THTMLBuffer* page = CurrentPageBuffer;
  const TEvalArg error = TEvalArg::Error(kEvalErrorSyntax);
  if (page == nullptr) return error;
  switch (index) {
    case kFnSessStop:
      // Ending the session sets no result.
      StopSessionHook(*page);
      return error;
    case kFnSessStartDate:
      return AnalogResult(SessionPageHooks.StartTime(*page));
    case kFnSessUserPath:
      return TextResult(page->User != nullptr ? page->User->GetPath() : std::string());
    case kFnSessVarExiste:
      if (!args.Next()) return error;
      return DigitalResult(page->HasSessionVar(ValueToString(args.Cur())));
    case kFnSessVarWrite: {
      if (!args.Next()) return error;
      const std::string label = ValueToString(args.Cur());
      // The label was copied to its own string first because this step moves Cur on to the value.
      if (!args.Next()) return error;
      return DigitalResult(page->SetSessionVar(label, ValueToString(args.Cur())));
    }
    case kFnSessVarRead: {
      if (!args.Next()) return error;
      const std::string label = ValueToString(args.Cur());
      return TextResult(CutText(page->GetSessionVarStr(label, args.NextText()), kEvalTextMax));
    }
    default:  // kFnSessVarClear
      return DigitalResult(page->DeleteSessionVar(args.NextText()));
  }
}
