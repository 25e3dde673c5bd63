// The script language: TScript compiles a script text (one statement a line) into a flat list of
// instructions whose expressions are compiled evaluators, and runs that list cooperatively from the
// scheduler, a slice at a time. The text is not kept once it compiles: the listing regenerated from the
// instructions is the stored and edited form. A text that does not compile keeps a copy of itself for the
// editor.
//
// Bounds: at most 32767 instructions, 4096 variables and kScriptNestMax nested blocks in a text; 50 blocks
// deep at run time (a deeper block does not run). Loop contexts are kept with the block stack, so a BREAK
// in a loop resumed after a slice end or a WAIT still leaves it; a BREAK outside any loop does not compile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "functions/formula/evaluator.h"

class TBuffer;
class THTMLBuffer;
class THTMLTree;
class TNod;

// Opcodes of the instructions.
enum : uint8_t {
  kScrComment = 2,
  kScrBreak = 4,
  kScrIf = 5,
  kScrRepeat = 7,
  kScrUntil = 8,
  kScrWhile = 9,
  kScrWhileEnd = 10,
  kScrExpression = 12,
  kScrAssign = 13,
  kScrResult = 14,
  kScrExit = 15,
  kScrWait = 16,
  kScrRaz = 17,
};

// Run states (the texts are kTextScriptState0 + state).
enum : uint8_t {
  kScriptWaiting = 0,
  kScriptOk = 1,
  kScriptRunning = 2,
  kScriptUnknownDest = 3,
  kScriptEvaluation = 4,
  kScriptEndlessLoop = 5,
  kScriptMemoryError = 6,
};

// Compile error codes: 1 IF without condition, 2 block not closed by END, 3 UNTIL outside any block, 4 REPEAT
// not closed by UNTIL, 5 ARG/IN/OUT without a name, 6 VAR without a name, 7 BREAK outside a loop, 8 more
// instructions or deeper nesting than a script may hold.
enum : uint8_t {
  kScriptErrIfCondition = 1,
  kScriptErrBlock = 2,
  kScriptErrUntil = 3,
  kScriptErrRepeat = 4,
  kScriptErrDeclaration = 5,
  kScriptErrVar = 6,
  kScriptErrBreak = 7,
  kScriptErrTooLarge = 8,
};

// Statement codes of ParseKeyword.
enum : uint8_t {
  kKwEnd = 0,
  kKwComment = 1,
  kKwWord = 2,
  kKwBreak = 3,
  kKwEndBlock = 4,
  kKwIf = 5,
  kKwThen = 6,
  kKwElse = 7,
  kKwRepeat = 8,
  kKwUntil = 9,
  kKwWhile = 10,
  kKwFor = 11,
  kKwVar = 12,
  kKwArg = 13,
  kKwResult = 14,
  kKwExit = 15,
  kKwIn = 16,
  kKwOut = 17,
  kKwWait = 18,
  kKwRaz = 19,
};

constexpr int kScriptBlockMax = 50;       // run-time block and loop nesting
constexpr int kScriptNestMax = 255;       // nesting the compiler accepts
constexpr int kScriptInstrMax = 32767;    // instructions of one script
constexpr int kScriptVariableMax = 4096;  // variables of one script
constexpr size_t kScriptLineMax = 255;
constexpr uint32_t kScriptCounterMax = 999999999;
constexpr uint16_t kScriptTaskSliceMs = 10;
constexpr uint16_t kScriptRoutineBudgetMs = 5000;

// Text ids (assets/texts/functions/script.txt).
constexpr uint32_t kTextScriptState0 = 976000;  // run states 0..6: 976000..976006

// One compiled instruction. `Eval` is the main evaluator (condition, expression, computed target); `Text`
// the comment text or the target name; `Value` the assigned expression.
struct TScriptInstr {
  std::unique_ptr<TEval> Eval;
  std::unique_ptr<TEval> Value;
  std::string Text;
  bool HasText = false;
  uint32_t Counter = 0;
  int16_t First = 0;
  int16_t Second = 0;
  int16_t End = 0;
  uint8_t Opcode = 0;
  uint8_t Status = 0;
};

// Reads the word at `pos` of the line (blanks and "=" skipped first; see the statement rules in the
// source). `equal_skipped` tells whether an "=" was skipped; `start` receives where the word begins.
std::string ReadScriptWord(std::string_view line, size_t& pos, bool* equal_skipped = nullptr,
                           size_t* start = nullptr);

class TScript : public TScriptCaller {
 public:
  TScript(TNod* context, uint8_t categories, bool routine, bool not_task);
  ~TScript() override;
  TScript(const TScript&) = delete;
  TScript& operator=(const TScript&) = delete;

  // Compiles the text; true when it compiled. A failed text is kept (Source) and the pack stays empty.
  bool LoadAndCompile(const TBuffer* text);
  bool LoadAndCompile(std::string_view text);

  // Appends the listing: the plain form is the stored text; the HTML form is the editor's view.
  void WriteListing(std::string& out, bool html, bool counters) const;
  // Rows of the current pins and variables into the page.
  void WriteVariables(THTMLBuffer& page) const;
  // The ARG names in declaration order joined by ";" (255 characters).
  std::string GetArgumentList() const;

  // One slice of the script as a task.
  void RunTask(TScriptCaller* caller);
  // The script once as a routine with the call's arguments (stack items from top down to first); the RESULT
  // text, or none when the routine is already running.
  TEvalArg RunRoutine(TPileEvalArg& stack, uint32_t top, uint32_t first, TScriptCaller* caller);
  // The script once for a page event; nothing when it is already running.
  void RunEvent(uint8_t code, TScriptCaller* caller);

  bool TakeOnInit() override;

  // The selections of the built-in functions (see TScriptCaller). Nodes are followed by subscription and
  // dropped when they go away.
  TMathArg* ScriptVariables() const override { return variables_.First(); }
  bool SelectBLOB(TNod* node, TMathArg* variable) override;
  TBuffer* BLOBBuffer() const override;
  bool BLOBStored() const override { return blob_node_ != nullptr; }
  void DropBLOB() { SelectBLOB(nullptr, nullptr); }
  TNod* BLOBNode() const { return blob_node_; }
  TMathArg* BLOBVariable() const { return blob_variable_; }
  bool SelectTable(TNod* table) override;
  TNod* CurrentTable() const override { return table_; }
  bool SelectSet(TNod* set) override;
  TNod* CurrentSet() const override { return set_; }
  TNod* NextSetObject() override;
  std::string FileFolder() const override { return folder_; }
  void SetFileFolder(std::string_view folder) override { folder_ = folder; }

  // Statement templates of the editor's "Structure" tree.
  static void WriteHelp(THTMLTree& tree, bool routine, bool not_task);

  TNod* Context() const { return context_; }
  uint8_t Categories() const { return categories_; }
  void SetCategories(uint8_t categories) { categories_ = categories; }
  bool Routine() const { return routine_; }
  bool NotTask() const { return not_task_; }
  uint8_t RunState() const { return run_state_; }
  uint8_t CompileError() const { return compile_error_; }
  const std::string& Source() const { return source_; }
  bool HasSource() const { return has_source_; }
  const std::string& ResultText() const { return result_; }
  uint8_t EventCode() const { return event_code_; }
  uint32_t RunCount() const { return run_count_; }
  uint16_t LastMs() const { return last_ms_; }
  uint16_t MaxMs() const { return max_ms_; }
  uint16_t MinMs() const { return min_ms_; }
  int32_t WaitDeadline() const { return wait_deadline_; }
  bool Busy() const { return busy_; }
  int InstructionCount() const { return static_cast<int>(pack_.size()); }
  const TScriptInstr* Instruction(int i) const;
  TMathArg* FirstVariable() const { return variables_.First(); }
  TMathArg* FindVariable(std::string_view name) const;

 private:
  struct TBlock {
    int16_t Pc;
    int16_t Last;
  };
  struct TLoop {
    int16_t Exit;
    int16_t Depth;
  };

  void Reset();
  void Follow(TNod*& field, TNod* node);
  void SelectionGone(TNod* node, int kind);
  int Compile(int enclosing, int nesting, bool in_loop);
  int Fail(uint8_t code);
  uint8_t KeptError(uint8_t own) const;
  bool NextLine(std::string& line);
  uint8_t ParseKeyword(std::string_view line, size_t& pos, std::string& word) const;
  // Whether a line holding just this text compiles to one expression of this very text.
  bool ReadsBackAsExpression(std::string_view text) const;
  int Append(TScriptInstr&& instr);
  std::unique_ptr<TEval> MakeEval(std::string_view text) const;
  TMathArg* DeclareVariable(uint8_t role, uint8_t type, std::string_view initial, std::string_view name);
  bool Declare(std::string_view line, size_t& pos, uint8_t role);
  void BindPins();
  void FreeVariables();

  void Start();
  void Execute(TScriptCaller* caller);
  bool Push(int16_t pc, int16_t last);
  void Mark(TScriptInstr& instr, uint8_t error);
  void CheckEval(TScriptInstr& instr);
  void Assign(TScriptInstr& instr, TScriptCaller* caller);
  void SetRoutineArguments(const TPileEvalArg& stack, uint32_t top, uint32_t first);
  void RecordDuration(int64_t start_ms);

  void WriteRange(std::string& out, bool html, bool counters, int from, int to, int depth) const;
  void WriteDeclarations(std::string& out, bool html, bool counters) const;

  TNod* context_ = nullptr;
  uint8_t categories_ = 0;
  bool routine_ = false;
  bool not_task_ = false;
  std::vector<TScriptInstr> pack_;
  std::string source_;
  bool has_source_ = false;
  uint8_t compile_error_ = 0;
  uint8_t run_state_ = kScriptWaiting;
  uint16_t last_ms_ = 0;
  uint16_t max_ms_ = 0;
  uint16_t min_ms_ = 0;
  bool measured_ = false;
  uint32_t run_count_ = 0;
  bool initialised_ = false;
  bool busy_ = false;
  int32_t wait_deadline_ = 0;
  int depth_ = 0;
  TBlock blocks_[kScriptBlockMax] = {};
  int loops_ = 0;
  TLoop loop_stack_[kScriptBlockMax] = {};
  uint8_t event_code_ = 0;
  std::string result_;
  TMathArgList variables_;
  TNod* blob_node_ = nullptr;
  TMathArg* blob_variable_ = nullptr;
  TNod* table_ = nullptr;
  TNod* set_ = nullptr;
  uint32_t set_scan_ = 0;
  std::string folder_;
  int variable_count_ = 0;

  // Compilation state: the text and the read position.
  std::string_view text_;
  size_t text_pos_ = 0;
};
