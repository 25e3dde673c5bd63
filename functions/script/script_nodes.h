// Script nodes: a node owning one compiled script and the "Script" property through which its text is
// stored, loaded and edited (the property's value is the listing of the last text that compiled). A task
// runs when its owner calls Run, a routine when a formula or script calls it by name from the process's
// library folder, a synoptic script at each page event. The node's page is the script editor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "functions/script/script.h"
#include "nodes/named.h"

class THTMLBuffer;

// Text ids (assets/texts/functions/script.txt).
enum : uint32_t {
  kTextScriptProperty = 976010,     // "Script"
  kTextScriptTask = 976011,         // "Tache Script" / "Script Task"
  kTextScriptRoutine = 976012,      // "Routine Script" / "Script Routine"
  kTextScriptSyn = 976013,          // "Script Synoptique" / "Synoptic Script"
  kTextScriptLibrary = 976014,      // "Library"
  kTextScriptInfo = 976015,         // "Info. sur script" / "Script informations"
  kTextScriptEdition = 976016,      // "Edition du script" / "Script edition"
  kTextScriptRoutines = 976017,     // "Liste des routines" / "Routines List"
  kTextScriptReturn = 976018,       // "Revenir au script" / "Return to the script"
  kTextScriptShowCounts = 976019,   // "Afficher exécution par ligne" / "Display the Executions by Line"
  kTextScriptLabel = 976020,        // "Label"
  kTextScriptStatistics = 976021,   // "Statistiques" / "Statistics"
  kTextScriptRunCount = 976022,     // "Nombre d'exécution" / "Executions Count"
  kTextScriptLastMs = 976023,       // "Dernier temps d'exécution (ms)" / "Last Execution Time (ms)"
  kTextScriptMaxMs = 976024,        // "Temps d'exécution maximum (ms)" / "Maximum Execution Time (ms)"
  kTextScriptMinMs = 976025,        // "Temps d'exécution minimum (ms)" / "Minimum Execution Time (ms)"
  kTextScriptStructure = 976026,    // "Structure"
  kTextScriptFunction = 976027,     // "Fonction" / "Function"
  kTextScriptRoutineTree = 976028,  // "Routine"
  kTextScriptVariable = 976029,     // "Variable"
  kTextScriptProperties = 976030,   // "Propriété" / "Property"
  kTextScriptMonitor = 976031,      // "Suivis des valeurs" / "Monitoring the Values"
  kTextScriptFamily = 976032,       // "Famille" / "Family"
  kTextScriptLastResult = 976033,   // "Dernier résultat" / "Last Result"
  kTextScriptNewRoutine = 976034,   // "Nouvelle routine" / "New routine"
  kTextScriptSave = 976035,         // "Enregistrer le script" / "Save the script"
  kTextScriptCompileError =
      976036,  // "Le script ne compile pas (erreur ^1)" / "The script does not compile (error ^1)"
};

// Page codes of the editor.
enum : int32_t {
  kScriptPageFrames = 0,
  kScriptPageMenu = 1,
  kScriptPageMenuEdit = 2,
  kScriptPageMenuInfo = 3,
  kScriptPageMenuRoutines = 4,
  kScriptPageListing = 5,
  kScriptPageEditor = 6,
  kScriptPageInfo = 7,
  kScriptPageRoutines = 8,
  kScriptPageHelp = 9,
  kScriptPageVariables = 10,
};
// Action of the routines menu: create a routine.
constexpr int kScriptActionNewRoutine = 13;
// Fields of the editor and the information form.
enum : int32_t { kScriptFieldName = 1, kScriptFieldCounters = 2, kScriptFieldLibrary = 3 };
constexpr const char* kScriptTextField = "ScriptText";
// Largest script text the editor takes.
constexpr size_t kScriptTextMax = 1u << 20;

// Child ids.
enum : int32_t {
  kScriptSource = 1,
  kScriptLibrary = 2,
  kScriptActorPath = 2,
  kScriptActorLabel = 3,
  kScriptActorValue = 4,
  kScriptActorID = 5,
  kScriptActorX = 6,
  kScriptActorY = 7,
  kScriptSynURL = 8,
};

class TNodScriptSource : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  // The plain listing of the owner's script, as a Blob in the shared scratch buffer.
  bool GetValue(TZODValue& value) override;
  // Compiles the text; the owner's running script is replaced only when it compiles.
  bool SetValue(const TZODValue& value) override;
};

class TNodScript : public TNodMajor, public TScriptEventSource {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  int8_t GetWriteLevel() const override { return 3; }
  std::string GetLabel() const override;
  void WritePage() override;
  int GetEventCode() const override { return script_ != nullptr ? script_->EventCode() : 0; }

  // Compiles a submitted text (the source property's SetValue).
  void SetSource(std::string_view text);
  void SetCategories(uint8_t categories);
  void SetCommLink(char end_of_line, TBuffer* receive, TBuffer* transmit);
  // Frees a replaced script once its run has ended.
  void DropRetiredScript();
  // The link's connected flag, kept by the resource that owns the link's buffers.
  void SetCommConnected(bool on) { link_.Connected = on; }
  // The link's disconnect request (raised by the script's Disconnect), cleared by the reading.
  bool TakeCommDisconnectRequest() { return std::exchange(link_.DisconnectRequest, false); }

  TScript* Script() const { return script_.get(); }
  TScript* FailedScript() const { return failed_.get(); }
  TNod* ScriptContext() const { return context_; }
  bool ShowCounters() const { return show_counters_ != 0; }

 protected:
  virtual bool IsRoutine() const { return false; }
  virtual bool IsTask() const { return false; }
  std::unique_ptr<TScript> MakeScript() const;
  TScriptCommLink& Link() { return link_; }

 private:
  void ApplyPosted(THTMLBuffer& page);
  void WriteFrames(THTMLBuffer& page);
  void WriteMenu(THTMLBuffer& page, int32_t code);
  void WriteListingPage(THTMLBuffer& page);
  void WriteEditor(THTMLBuffer& page);
  void WriteInfo(THTMLBuffer& page);
  void WriteRoutines(THTMLBuffer& page);
  void WriteHelpPage(THTMLBuffer& page);
  void WriteVariablesPage(THTMLBuffer& page);

  std::unique_ptr<TScript> script_;
  std::unique_ptr<TScript> failed_;
  // A replaced script whose run had not ended when its successor compiled (it set its own text).
  std::unique_ptr<TScript> retired_;
  TNod* context_ = nullptr;
  uint8_t categories_ = CategorySet({kFnctCatScript, kFnctCatFormula});
  uint8_t show_counters_ = 0;
  TScriptCommLink link_;
};

class TNodScriptTsk : public TNodScript {
 public:
  enum : uint32_t { kStoredClassId = 3 };
  const TNodClass& Class() const override;
  uint32_t GetClassId() const override { return kStoredClassId; }
  // One slice of the script with the node's communication link as the current link.
  void Run(TScriptCaller* caller);

 protected:
  bool IsTask() const override { return true; }
};

class TNodScriptRoutine : public TNodScript {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetValue(TZODValue& value) override;
  std::string GetLabel() const override;
  std::string GetLastResult() const;
  std::string Library() const;

 protected:
  bool IsRoutine() const override { return true; }
};

class TNodScriptSyn : public TNodScript {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;

  // The event fields, set by RunSynopticScriptEvent.
  std::string ActorPath;
  std::string ActorLabel;
  std::string ActorValue;
  int16_t ActorID = 0;
  int16_t ActorX = 0;
  int16_t ActorY = 0;
  std::string SynURL;
};

ORVO_NOD_CLASS(TNodScriptSource);
ORVO_NOD_CLASS(TNodScript);
ORVO_NOD_CLASS(TNodScriptTsk);
ORVO_NOD_CLASS(TNodScriptRoutine);
ORVO_NOD_CLASS(TNodScriptSyn);

// The first routine of the process's library folder whose name equals the name ignoring case.
TNodScriptRoutine* FindRoutine(std::string_view name);
// Runs the named routine with the call's arguments; error code 1 without such a routine.
TEvalArg CallRoutine(std::string_view name, TPileEvalArg& stack, uint32_t top, TScriptCaller* caller,
                     uint32_t first);
// One page event of a synoptic script: the event text given back (cut to max_length) and the result text.
void RunSynopticScriptEvent(TNodScriptSyn& script, uint8_t code, int16_t actor_id, std::string& result,
                            TNod* actor, size_t max_length, std::string& event_text, int16_t x, int16_t y);
