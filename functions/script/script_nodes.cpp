/*
 * Ties script nodes to compiled scripts: text written to a node's source property is compiled into
 * a fresh script object, which replaces the current one only on success. Tasks, routines and
 * synoptic scripts share this handling and differ in how a run starts: a call to Run, a lookup by
 * name in the library folder, or a page event passed through RunSynopticScriptEvent. Routine calls
 * from the evaluator arrive through two hooks that a static object installs. The creation stage
 * has to come before the rest, since it chooses the context and makes the first script.
 */
#include "functions/script/script_nodes.h"

#include <algorithm>
#include <vector>

#include "functions/formula/formula_property.h"
#include "functions/formula/function_tree.h"
#include "functions/script/script_resources.h"
#include "host/program_start.h"
#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "tree/process/process_root.h"

ORVO_NOD_CLASS_DEFINE(TNodScriptSource, TNodProperty, NodInfoSystemOnly(kKindBlob, 0, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodScript, TNodMajor, NodInfoDefault(kKindNil, 0), nullptr);
// A task reports the id it is stored and made under (3), not the routine's 6 that the class table lists in
// its information record: a loaded task is matched to its owner's declared task by name and that id, so that
// a script resource's task keeps its text.
ORVO_NOD_CLASS_DEFINE(TNodScriptTsk, TNodScript, NodInfo(kKindNil, 3, kNodDefaultIcon, kTextScriptTask));
ORVO_NOD_CLASS_DEFINE(TNodScriptRoutine, TNodScript,
                      NodInfo(kKindString, 6, kNodDefaultIcon, kTextScriptRoutine));
ORVO_NOD_CLASS_DEFINE(TNodScriptSyn, TNodScript, NodInfo(kKindNil, 11, kNodDefaultIcon, kTextScriptSyn));

namespace {

// Routine calls of the evaluator go to the library folder of the process.
struct TScriptHooks {
  // Constructing the static object installs both hooks, so no start-up code has to call anything
  // here. Neither lambda keeps a routine pointer: the name is looked up again at each use, so a
  // routine renamed or removed in between is just not found.
  TScriptHooks() {
    ScriptRoutineHooks.Find.Install([](std::string_view name, std::string& own_name) {
      TNodScriptRoutine* routine = FindRoutine(name);
      if (routine == nullptr) return false;
      // The lookup ignores case, so the routine's own spelling is handed back: a call written
      // "average" gets "Average" if the node is named so.
      own_name = CutText(routine->GetName(), kEvalNameMax);
      return true;
    });
    ScriptRoutineHooks.Call.Install(
        [](std::string_view name, TPileEvalArg& stack, uint32_t n, TScriptCaller* caller, TNod*,
           uint32_t first) { return CallRoutine(name, stack, n, caller, first); });
  }
} ScriptHooks;

}  // namespace

// ---- the source property

bool TNodScriptSource::GetValue(TZODValue& value) {
  auto* owner = dynamic_cast<TNodScript*>(Parent());
  ResetScratchBuffer();
  TBuffer* buffer = ScratchBuffer();
  // Reads the script that last compiled, not the failed one. Without an owner or a script the
  // buffer stays empty and the reading still succeeds.
  if (owner != nullptr && owner->Script() != nullptr) {
    std::string listing;
    owner->Script()->WriteListing(listing, false, false);
    buffer->AppendStr(listing);
  }
  ValueFromBlob(value, buffer);
  return true;
}

bool TNodScriptSource::SetValue(const TZODValue& value) {
  auto* owner = dynamic_cast<TNodScript*>(Parent());
  if (owner == nullptr) return true;
  const TBuffer* text = ValueAsBuffer(value);
  // A value that holds no buffer is compiled as an empty text. The write reports success even when
  // the text does not compile; the failure shows through FailedScript().
  owner->SetSource(text != nullptr ? text->View() : std::string_view());
  return true;
}

// ---- script nodes

std::unique_ptr<TScript> TNodScript::MakeScript() const {
  // IsRoutine and IsTask are virtual, so this has to run after construction, as the creation stage
  // does: called from the TNodScript constructor, both would answer false for a derived node.
  return std::make_unique<TScript>(context_, categories_, IsRoutine(), !IsTask());
}

void TNodScript::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // A script resource's task works on the resource: its paths and pins are the resource's.
    context_ = Parent() != nullptr && Parent()->IsOfClass(ClassTNodRessScript) ? Parent() : this;
    DeclareProperty(kScriptSource, ClassTNodScriptSource, kNodDeclared, kTextScriptProperty);
    // The context must be set by now, because MakeScript hands it to the script. From here until
    // the free stage Script() is not null, even before a text is loaded.
    script_ = MakeScript();
    link_ = ClearScriptCommLink();
  } else if (stage == kNodStageFree) {
    failed_.reset();
    script_.reset();
  }
}

// Compiles into a separate object, so that a text with an error leaves the working script in place
// and able to run. The rejected one is kept in failed_ until the next text arrives or the node is
// freed.
void TNodScript::SetSource(std::string_view text) {
  failed_.reset();
  // Releases an earlier script whose run has ended, which empties the slot that the running one
  // may need below.
  if (retired_ != nullptr && !retired_->Busy()) retired_.reset();
  std::unique_ptr<TScript> fresh = MakeScript();
  if (fresh->LoadAndCompile(text)) {
    // A script that sets its own text is still running: it is kept until its run has ended.
    if (script_ != nullptr && script_->Busy() && retired_ == nullptr) retired_ = std::move(script_);
    // If a script changes its text twice in one run, it already sits in retired_ the second time,
    // and its idle successor is simply replaced here.
    script_ = std::move(fresh);
  } else {
    failed_ = std::move(fresh);
  }
  // Reported for a rejected text too, where script_ is unchanged and only failed_ is new.
  Changed();
}

// The set is stored as well as passed on, so that scripts made later by SetSource get it too.
void TNodScript::SetCategories(uint8_t categories) {
  categories_ = categories;
  if (script_ != nullptr) script_->SetCategories(categories);
}

void TNodScript::SetCommLink(char end_of_line, TBuffer* receive, TBuffer* transmit) {
  // Replaces the whole link, including a connected flag or a disconnect request set earlier.
  link_ = MakeScriptCommLink(end_of_line, receive, transmit);
}

std::string TNodScript::GetLabel() const {
  return Parent() != nullptr ? CutText(Parent()->GetLabel(), 63) : TNodMajor::GetLabel();
}

// The script works on a shared copy of the node's link, so the link is copied in before the slice
// and the disconnect request copied back after it; other changes made to the copy do not return to
// the node. A null caller makes the script its own caller.
void TNodScriptTsk::Run(TScriptCaller* caller) {
  if (Script() == nullptr) return;
  CurrentScriptCommLink = Link();
  Script()->RunTask(caller != nullptr ? caller : Script());
  Link().DisconnectRequest = CurrentScriptCommLink.DisconnectRequest;
  CurrentScriptCommLink.Active = false;
  // Comes after the run, because a script that replaced its own text is still busy during RunTask.
  // If it is busy even now, it waits for a later call.
  DropRetiredScript();
  ReapStartedPrograms();
}

void TNodScript::DropRetiredScript() {
  if (retired_ != nullptr && !retired_->Busy()) retired_.reset();
}

void TNodScriptRoutine::HandleStage(uint8_t stage) {
  TNodScript::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // The last result is not stored.
    SetFlags(static_cast<uint8_t>(Flags() & ~kNodValuePersistent));
    // This id, 2, is also kScriptActorPath, but that child is declared by synoptic scripts only,
    // so the two do not meet in one node.
    DeclareProperty(kScriptLibrary, ClassTNodPropStr31, kNodDeclared, kTextScriptLibrary);
  }
}

std::string TNodScriptRoutine::GetLastResult() const {
  return Script() != nullptr ? Script()->ResultText() : std::string();
}

bool TNodScriptRoutine::GetValue(TZODValue& value) {
  ValueFromStr(value, GetLastResult());
  return true;
}

// A routine Average whose argument list reads "a, b" is labelled "Average(a, b)". The cut at 63
// applies to the whole text, so a long list can lose its closing parenthesis.
std::string TNodScriptRoutine::GetLabel() const {
  const std::string args = Script() != nullptr ? Script()->GetArgumentList() : std::string();
  return CutText(GetName() + "(" + args + ")", 63);
}

std::string TNodScriptRoutine::Library() const {
  TNod* library = ChildById(kScriptLibrary);
  return library != nullptr ? GetAsText(*library) : std::string();
}

void TNodScriptSyn::HandleStage(uint8_t stage) {
  TNodScript::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // Runs after the base stage, so the script already made there gets the page event category as
  // well as those compiled later.
  SetCategories(CategorySet({kFnctCatScript, kFnctCatFormula, kFnctCatPageEvent}));
  for (int32_t id = kScriptActorPath; id <= kScriptSynURL; ++id) {
    const TNodClass& cls = id == kScriptActorID                           ? ClassTNodPropVirtualLong
                           : (id == kScriptActorX || id == kScriptActorY) ? ClassTNodPropVirtualShort
                                                                          : ClassTNodPropVirtualString;
    // ActorValue and SynURL have flags of their own: they are the two event fields that
    // SetChildValue stores, while writes to the others go to the base class.
    const uint8_t flags = id == kScriptActorValue || id == kScriptSynURL ? 191 : 159;
    DeclareProperty(id, cls, flags, 0);
  }
}

std::string TNodScriptSyn::GetChildName(int32_t id) const {
  static const char* const names[] = {"ActorPath", "ActorLabel", "ActorValue", "ActorID",
                                      "ActorX",    "ActorY",     "SynURL"};
  // The names stand in id order starting at 2, so ActorValue, id 4, is names[2]. A new id has to
  // be added at the same place in both lists.
  if (id >= kScriptActorPath && id <= kScriptSynURL) return names[id - kScriptActorPath];
  return TNodScript::GetChildName(id);
}

bool TNodScriptSyn::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kScriptActorPath:
      ValueFromStr(value, ActorPath);
      return true;
    case kScriptActorLabel:
      ValueFromStr(value, ActorLabel);
      return true;
    case kScriptActorValue:
      ValueFromStr(value, ActorValue);
      return true;
    case kScriptActorID:
      ValueFromLong(value, ActorID);
      return true;
    case kScriptActorX:
      ValueFromShort(value, ActorX);
      return true;
    case kScriptActorY:
      ValueFromShort(value, ActorY);
      return true;
    case kScriptSynURL:
      ValueFromStr(value, SynURL);
      return true;
    default:
      return TNodScript::GetChildValue(id, value);
  }
}

bool TNodScriptSyn::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kScriptActorValue) {
    ActorValue = CutText(ValueAsStr(value), 255);
    return true;
  }
  if (id == kScriptSynURL) {
    SynURL = CutText(ValueAsStr(value), 255);
    return true;
  }
  return TNodScript::SetChildValue(id, value);
}

// ---- routines and page events

TNodScriptRoutine* FindRoutine(std::string_view name) {
  TNodProcess* process = ProcessRoot();
  TNod* library = process != nullptr ? process->LibraryFolder() : nullptr;
  if (library == nullptr || name.empty()) return nullptr;
  std::string scratch;
  for (TNod* child = library->FirstChild(); child != nullptr; child = child->NextSibling()) {
    // The class test comes before the cast, so another kind of node with the same name is passed
    // over.
    if (child->IsOfClass(ClassTNodScriptRoutine) && SameText(child->NameView(scratch), name))
      return static_cast<TNodScriptRoutine*>(child);
  }
  return nullptr;
}

TEvalArg CallRoutine(std::string_view name, TPileEvalArg& stack, uint32_t top, TScriptCaller* caller,
                     uint32_t first) {
  TNodScriptRoutine* routine = FindRoutine(name.substr(0, std::min(name.size(), kEvalNameMax)));
  if (routine == nullptr) return TEvalArg::Error(kEvalErrorSyntax);
  // A missing routine is a syntax error to the caller, while a routine that holds no script gives
  // an empty result.
  if (routine->Script() == nullptr) return TEvalArg::None();
  return routine->Script()->RunRoutine(stack, top, first, caller);
}

// The node's fields carry the event both ways: they are filled, the script runs, then ActorValue
// and SynURL are read back. A script that leaves ActorValue alone therefore returns the event text
// it was given, cut to the smaller of 255 and max_length.
void RunSynopticScriptEvent(TNodScriptSyn& script, uint8_t code, int16_t actor_id, std::string& result,
                            TNod* actor, size_t max_length, std::string& event_text, int16_t x, int16_t y) {
  script.ActorPath = actor != nullptr ? CutText(GetRelativePath(&script, actor), 127) : std::string();
  script.ActorLabel = actor != nullptr ? CutText(actor->GetName(), kNodeNameMax) : std::string();
  script.ActorValue = CutText(event_text, 255);
  script.ActorID = actor_id;
  script.ActorX = x;
  script.ActorY = y;
  // Cleared before each run, otherwise the address set by an earlier event would be returned
  // again.
  script.SynURL.clear();
  if (script.Script() != nullptr) script.Script()->RunEvent(code, script.Script());
  event_text = CutText(script.ActorValue, max_length);
  result = script.SynURL;
}
