/*
 * Compiles the text of a script into a flat list of instructions, runs that list, and writes it
 * back out as source or HTML. LoadAndCompile cuts the text into lines, Compile turns them into
 * pack_ by recursion and fills in the jump targets, and BindPins then matches the context's pins
 * to the declarations. RunTask, RunRoutine and RunEvent call Start and then Execute, which walks
 * pack_ with a stack of blocks and a stack of loops. The three share busy_, so a script that is
 * running is not entered again. The listing is rebuilt from pack_ and the current variables, not
 * from the text.
 */
#include "functions/script/script.h"

#include <algorithm>

#include "functions/formula/array_variable.h"
#include "functions/formula/function_args.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "tree/sets/node_sets.h"

// ---- reading words

std::string ReadScriptWord(std::string_view line, size_t& pos, bool* equal_skipped, size_t* start) {
  // Blanks and "=" before the word are skipped, and whether an "=" was among them decides how far
  // the word goes. In "MyA = 1 + 2" the first call returns "MyA" and stops after the blank; the
  // second passes the "=" and returns "1 + 2" whole. Without an "=" the word ends at the first
  // blank outside parentheses and quotes, so "f(a b) c" gives "f(a b)" and then "c".
  std::string word;
  if (equal_skipped != nullptr) *equal_skipped = false;
  // An "=" glued to the word ends it only when the call began at position 0. Further along the
  // line it is part of the word, so a condition such as "a=b" after "if" stays in one piece.
  const bool at_line_start = pos == 0;
  if (pos >= line.size()) {
    if (start != nullptr) *start = line.size();
    return word;
  }
  bool skipped = false;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '=')) {
    if (line[pos] == '=') skipped = true;
    ++pos;
  }
  if (equal_skipped != nullptr) *equal_skipped = skipped;
  if (start != nullptr) *start = pos;
  if (pos >= line.size()) return word;
  if (skipped) {
    // After an "=" the word is the rest of the line.
    for (; pos < line.size(); ++pos) {
      if (static_cast<unsigned char>(line[pos]) >= 32 && word.size() < kScriptLineMax) word += line[pos];
    }
    return word;
  }
  // An open quote counts as one level of depth, so a single test on depth protects blanks inside
  // quotes and inside parentheses alike. While a quote is open, parentheses and the other kind of
  // quote are plain characters.
  int depth = 0;
  char quote = 0;
  for (; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
        --depth;
      }
    } else if (depth == 0 && (c == ' ' || (c == '=' && at_line_start))) {
      ++pos;  // the delimiter is consumed
      break;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '\'' || c == '"') {
      quote = c;
      ++depth;
    }
    // Characters past the length limit are dropped but still scanned, so pos ends up behind the
    // whole word and the next call does not start in its middle.
    if (static_cast<unsigned char>(c) >= 32 && word.size() < kScriptLineMax) word += c;
  }
  return word;
}

namespace {

// ParseKeyword rejects words outside 2 to 6 characters before it searches this table, from "IF" to
// "REPEAT". A keyword of another length needs that test widened as well.
struct TKeyword {
  const char* Word;
  uint8_t Code;
};
constexpr TKeyword kKeywords[] = {
    {"BREAK", kKwBreak},   {"END", kKwEndBlock},  {"IF", kKwIf},       {"THEN", kKwThen}, {"ELSE", kKwElse},
    {"REPEAT", kKwRepeat}, {"UNTIL", kKwUntil},   {"WHILE", kKwWhile}, {"FOR", kKwFor},   {"VAR", kKwVar},
    {"ARG", kKwArg},       {"RESULT", kKwResult}, {"EXIT", kKwExit},   {"IN", kKwIn},     {"OUT", kKwOut},
    {"WAIT", kKwWait},     {"RAZ", kKwRaz},
};

// Whether every parenthesis and quote the word opens is closed, and none is closed that was not opened. A
// condition that leaves one open reads the rest of its line, " then" or " do" included, and its listing would
// not read back the same.
bool Closed(std::string_view word) {
  // Unlike ReadScriptWord, which lets its depth go below zero, this stops at the first surplus
  // ")". Otherwise ")(" would end at depth 0 and pass as balanced.
  int depth = 0;
  char quote = 0;
  for (char c : word) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return false;  // a parenthesis closed that was never opened
    }
  }
  return depth == 0 && quote == 0;
}

// The first blank-separated word of the text.
std::string FirstWord(std::string_view text) {
  return GetWord(text, 1);
}

// The initial value of a VAR: a text between double quotes as written by the listing (up to the last quote),
// else the first word as written (a number keeps its decimal point).
std::string ValueWord(std::string_view word) {
  if (!word.empty() && word.front() == '"') {
    // Searching from the end keeps inner quotes: "a"b" between its outer quotes gives a"b. When
    // the opening quote is the sole one, last is 0 and everything after it is taken.
    const size_t last = word.rfind('"');
    return std::string(last > 0 ? word.substr(1, last - 1) : word.substr(1));
  }
  return FirstWord(word);
}

std::string TrimmedFormula(const TEval* eval) {
  return eval != nullptr ? Trim(eval->Text()) : std::string();
}

}  // namespace

// ---- the script object

TScript::TScript(TNod* context, uint8_t categories, bool routine, bool not_task)
    : context_(context), categories_(categories), routine_(routine), not_task_(not_task) {}

// Selecting null goes through Follow, which takes this object's listener off the table and the
// set. A node that outlives the script would otherwise call SelectionGone on a destroyed object.
TScript::~TScript() {
  DropBLOB();
  SelectTable(nullptr);
  SelectSet(nullptr);
  FreeVariables();
}

// ---- selections

void TScript::Follow(TNod*& field, TNod* node) {
  // The three selections share this one listener, and SelectionGone finds out which field is meant
  // by comparing nodes. The field is set only if the subscription succeeds, so a field that isn't
  // null belongs to a node that will announce its end.
  const TNodListener listener = TNodListener::Bind<&TScript::SelectionGone>(this);
  if (TNod* old = field; old != nullptr) {
    field = nullptr;  // the unsubscription tells "gone" back; the field is already clear
    old->Unsubscribe(listener);
  }
  if (node != nullptr && node->Subscribe(listener)) field = node;
}

// The node is going away by itself here, so the fields are just cleared and nothing is
// unsubscribed. The scan position goes with the set, since it means nothing for another one.
void TScript::SelectionGone(TNod* node, int kind) {
  if (kind != kNodListenerGone || node == nullptr) return;
  if (node == blob_node_) blob_node_ = nullptr;
  if (node == table_) table_ = nullptr;
  if (node == set_) {
    set_ = nullptr;
    set_scan_ = 0;
  }
}

// A node with a BLOB buffer wins; the variable is considered only when the node gives none, and
// must be of kind 4. At most one of the two fields is set afterwards, and BLOBBuffer relies on the
// kind test for its cast.
bool TScript::SelectBLOB(TNod* node, TMathArg* variable) {
  blob_variable_ = nullptr;
  Follow(blob_node_, BlobBufferOf(node) != nullptr ? node : nullptr);
  if (blob_node_ == nullptr && variable != nullptr && variable->GetKind() == 4) blob_variable_ = variable;
  return blob_node_ != nullptr || blob_variable_ != nullptr;
}

TBuffer* TScript::BLOBBuffer() const {
  if (blob_node_ != nullptr) return BlobBufferOf(blob_node_);
  if (blob_variable_ != nullptr) return static_cast<TMathArgBLOB*>(blob_variable_)->Buffer();
  return nullptr;
}

bool TScript::SelectTable(TNod* table) {
  Follow(table_, table != nullptr && table->IsOfClass(ClassTNodVarTableau) ? table : nullptr);
  return table_ != nullptr;
}

bool TScript::SelectSet(TNod* set) {
  set_scan_ = 0;
  // Selecting the set that is already selected rewinds the scan and leaves the subscription as it
  // is.
  if (set != nullptr && set == set_) return true;
  Follow(set_, set != nullptr && set->IsOfClass(ClassTNodSet) ? set : nullptr);
  return set_ != nullptr;
}

TNod* TScript::NextSetObject() {
  if (set_ == nullptr) return nullptr;
  // The position is raised before it is used, so the first call after SelectSet asks for member 1,
  // not 0.
  ++set_scan_;
  return static_cast<TNodSet*>(set_)->Member(set_scan_);
}

// The loop ends only because deleting a variable takes it out of the list; each pass then finds a
// new first one.
void TScript::FreeVariables() {
  while (TMathArg* v = variables_.First()) delete v;
  variable_count_ = 0;
}

const TScriptInstr* TScript::Instruction(int i) const {
  return i >= 0 && i < InstructionCount() ? &pack_[static_cast<size_t>(i)] : nullptr;
}

TMathArg* TScript::FindVariable(std::string_view name) const {
  return FindMathArg(variables_.First(), name);
}

// Returns true once, then false until Reset clears the flag, so a newly loaded text gets its
// initial step again.
bool TScript::TakeOnInit() {
  if (initialised_) return false;
  initialised_ = true;
  return true;
}

// The BLOB is dropped before the variables are freed because the selected BLOB may be one of those
// variables. The compile error and the run state are left alone here; both LoadAndCompile
// functions set them.
void TScript::Reset() {
  DropBLOB();  // the table and the set stay selected
  last_ms_ = max_ms_ = min_ms_ = 0;
  measured_ = false;
  run_count_ = 0;
  initialised_ = false;
  FreeVariables();
  source_.clear();
  has_source_ = false;
  pack_.clear();
  depth_ = 0;
  loops_ = 0;
}

// A null text empties the script and counts as success, with no error and no instructions.
// BindPins is not called, so the context's pins stay as they were.
bool TScript::LoadAndCompile(const TBuffer* text) {
  if (text == nullptr) {
    Reset();
    compile_error_ = 0;
    run_state_ = kScriptWaiting;
    pack_.shrink_to_fit();
    return true;
  }
  return LoadAndCompile(text->View());
}

// The text is only viewed while it is compiled, so it must outlive the call, and it must not be a
// view of source_, which Reset clears before the first line is read. On failure the instructions
// and variables are dropped and the text is kept in source_, as there is then nothing to build a
// listing from.
bool TScript::LoadAndCompile(std::string_view text) {
  Reset();
  compile_error_ = 0;
  text_ = text;
  text_pos_ = 0;
  const int result = Compile(-1, 0, false);
  // A top-level END stops the compilation as a success, and the lines after it are not read. Each
  // closing keyword is reported as its code less one, hence the subtraction.
  const bool ok = result == 0 || result == kKwEndBlock - 1;  // 0: end of text; 3: a top-level END
  if (ok) {
    BindPins();
  } else {
    pack_.clear();
    FreeVariables();
    source_.assign(text);
    has_source_ = true;
  }
  text_ = std::string_view();
  run_state_ = kScriptWaiting;
  pack_.shrink_to_fit();
  return ok;
}

// Lines end at a carriage return. Empty ones are passed over, so false means the end of the text
// and not a blank line. The position is shared by all nested Compile calls, which is how an inner
// block's lines are consumed before the outer one goes on.
bool TScript::NextLine(std::string& line) {
  while (text_pos_ < text_.size()) {
    size_t end = text_.find('\r', text_pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view raw = text_.substr(text_pos_, end - text_pos_);
    text_pos_ = end + 1;
    // A line is at most 255 characters; a longer one is cut.
    line = RemoveControlChars(raw.substr(0, kScriptLineMax));
    if (!line.empty()) return true;
  }
  return false;
}

// Leaves pos behind the word, ready for the caller to read operands. An empty rest gives kKwEnd,
// which Compile ignores, so a line of blanks makes no instruction.
uint8_t TScript::ParseKeyword(std::string_view line, size_t& pos, std::string& word) const {
  size_t start = 0;
  word = ReadScriptWord(line, pos, nullptr, &start);
  if (word.empty()) return kKwEnd;
  if (word.size() >= 2 && word[0] == '/' && word[1] == '/') {
    // The word may have taken part of the comment with it, as in "//abc def", so pos goes back to
    // just behind the slashes. One blank after them is dropped because the listing writes "// "
    // itself; without that, each round trip would add a blank.
    pos = start + 2;
    if (pos < line.size() && line[pos] == ' ') ++pos;
    return kKwComment;
  }
  if (word.size() < 2 || word.size() > 6) return kKwWord;
  for (const TKeyword& k : kKeywords) {
    if (!SameText(word, k.Word)) continue;
    // A keyword that doesn't belong to this kind of script is returned as an ordinary word. The
    // line then compiles as an expression or an assignment instead of being refused.
    if ((k.Code == kKwArg || k.Code == kKwResult) && !routine_) return kKwWord;
    // IN, OUT, WAIT and RAZ belong to tasks; EXIT ends any run.
    if (k.Code >= kKwIn && not_task_) return kKwWord;
    return k.Code;
  }
  return kKwWord;
}

// True when the text is one plain word with nothing behind it. "f(a b)" passes; "a + b" does not,
// since its first word is only "a", so the listing puts "= " before it.
bool TScript::ReadsBackAsExpression(std::string_view text) const {
  size_t pos = 0;
  std::string word;
  if (ParseKeyword(text, pos, word) != kKwWord || word != text) return false;
  return ReadScriptWord(text, pos).empty();
}

// An empty text gives null and not an evaluator of nothing. Instructions may therefore hold a null
// Eval or Value, and the code that runs or lists them has to test for it.
std::unique_ptr<TEval> TScript::MakeEval(std::string_view text) const {
  if (text.empty()) return nullptr;
  return std::make_unique<TEval>(text, context_, categories_);
}

// Returns the new index, or -1 when the list is full. Jump targets are stored as int16_t and may
// equal the instruction count, so the limit must not exceed 32767.
int TScript::Append(TScriptInstr&& instr) {
  if (InstructionCount() >= kScriptInstrMax) return -1;
  instr.Counter = 0;
  pack_.push_back(std::move(instr));
  return InstructionCount() - 1;
}

// An enclosing construct reports its own error over the one inside it, except for a misplaced BREAK and an
// oversized text, which tell the cause better.
uint8_t TScript::KeptError(uint8_t own) const {
  return compile_error_ == kScriptErrBreak || compile_error_ == kScriptErrTooLarge ? compile_error_ : own;
}

// The 1 returned is the error result of Compile, which lets callers write "return Fail(code)".
int TScript::Fail(uint8_t code) {
  compile_error_ = code;
  return 1;
}

// Compiles lines until the end of the text (0), an error (1), or a line that closes the enclosing construct:
// END (3), ELSE (6), UNTIL (8).
int TScript::Compile(int enclosing, int nesting, bool in_loop) {
  if (nesting > kScriptNestMax) return Fail(kScriptErrTooLarge);
  std::string line;
  std::string word;
  while (NextLine(line)) {
    // The index this line's instruction will get. Constructs fill in their targets through it
    // after the nested Compile, because a reference into pack_ could be invalid once more
    // instructions have been appended.
    const int n = InstructionCount();
    size_t pos = 0;
    const uint8_t code = ParseKeyword(line, pos, word);
    TScriptInstr instr;
    int appended = 0;
    switch (code) {
      case kKwComment:
        // An empty comment has no line in the listing: it makes no instruction either, so that the listing
        // compiles to the same instructions.
        instr.Opcode = kScrComment;
        instr.Text = line.substr(std::min(pos, line.size()));
        instr.HasText = true;
        if (!instr.Text.empty()) appended = Append(std::move(instr));
        break;
      case kKwWord: {
        // A second word makes the line an assignment; one word alone is an expression. A first
        // word starting with "@" is a formula that computes the name of the target at run time,
        // while any other is kept as the literal target.
        std::string next = ReadScriptWord(line, pos);
        if (next.empty()) {
          instr.Opcode = kScrExpression;
          instr.Eval = MakeEval(word);
        } else {
          instr.Opcode = kScrAssign;
          if (word[0] == '@') {
            instr.Eval = MakeEval(std::string_view(word).substr(1));
          } else {
            instr.Text = word;
            instr.HasText = true;
          }
          instr.Value = MakeEval(next);
        }
        appended = Append(std::move(instr));
        break;
      }
      case kKwBreak:
        if (!in_loop) return Fail(kScriptErrBreak);
        instr.Opcode = kScrBreak;
        appended = Append(std::move(instr));
        break;
      case kKwEndBlock:
        return 3;
      case kKwIf: {
        std::string condition;
        if (ParseKeyword(line, pos, condition) != kKwWord || !Closed(condition))
          return Fail(kScriptErrIfCondition);
        instr.Opcode = kScrIf;
        // The targets split the body into two ranges: First up to Second for the "then" part,
        // Second up to End for the "else" part. With the IF at 0, one line, ELSE and one more
        // line, they become 1, 2 and 3. Without an ELSE, Second equals End and the second range is
        // empty.
        instr.First = instr.Second = instr.End = static_cast<int16_t>(n + 1);
        instr.Eval = MakeEval(condition);
        if (Append(std::move(instr)) < 0) return Fail(kScriptErrTooLarge);
        int16_t second = 0;
        int16_t end = 0;
        // in_loop is passed on unchanged, so a BREAK inside an IF is accepted when the IF itself
        // stands in a loop.
        const int result = Compile(n, nesting + 1, in_loop);
        if (result == 3) {
          second = end = static_cast<int16_t>(InstructionCount());
        } else if (result == 6) {
          second = static_cast<int16_t>(InstructionCount());
          // After an ELSE only END may close the block; a second ELSE returns 6 and is an error.
          if (Compile(n, nesting + 1, in_loop) != 3) return Fail(KeptError(kScriptErrBlock));
          end = static_cast<int16_t>(InstructionCount());
        } else {
          return Fail(KeptError(kScriptErrBlock));
        }
        pack_[static_cast<size_t>(n)].Second = second;
        pack_[static_cast<size_t>(n)].End = end;
        break;
      }
      case kKwThen:
      case kKwFor:
        break;
      case kKwElse:
        return 6;
      case kKwRepeat: {
        instr.Opcode = kScrRepeat;
        instr.First = instr.End = static_cast<int16_t>(n + 1);
        if (Append(std::move(instr)) < 0) return Fail(kScriptErrTooLarge);
        // Only UNTIL closes this body. With the REPEAT at 0 and one line in it, UNTIL stands at 2
        // and End becomes 3, so UNTIL is the last instruction of the body's own range.
        if (Compile(n, nesting + 1, true) != 8) return Fail(KeptError(kScriptErrRepeat));
        pack_[static_cast<size_t>(n)].End = static_cast<int16_t>(InstructionCount());
        break;
      }
      case kKwUntil: {
        if (enclosing < 0) return Fail(kScriptErrUntil);
        instr.Opcode = kScrUntil;
        // The condition is the whole rest of the line, so it may contain blanks without
        // parentheses, unlike those of IF and WHILE. If it is empty, the loop ends after one pass.
        instr.Eval = MakeEval(Trim(line.substr(std::min(pos, line.size()))));
        // enclosing is the construct directly around this line. Were that an IF or a WHILE, the 8
        // returned below would make it fail, so in a script that compiles this is the first line
        // of a REPEAT body.
        instr.First = static_cast<int16_t>(enclosing + 1);
        instr.End = static_cast<int16_t>(n + 1);
        if (Append(std::move(instr)) < 0) return Fail(kScriptErrTooLarge);
        return 8;
      }
      case kKwWhile: {
        std::string condition = ReadScriptWord(line, pos);
        if (!Closed(condition)) return Fail(kScriptErrIfCondition);
        instr.Opcode = kScrWhile;
        instr.First = instr.End = static_cast<int16_t>(n + 1);
        instr.Eval = MakeEval(condition);
        if (Append(std::move(instr)) < 0) return Fail(kScriptErrTooLarge);
        if (Compile(n, nesting + 1, true) != 3) return Fail(KeptError(kScriptErrBlock));
        // The closing END gets an instruction of its own, which drops the loop context after each
        // pass. It stands at End - 1, where the listing looks for it to show its error.
        TScriptInstr end;
        end.Opcode = kScrWhileEnd;
        if (Append(std::move(end)) < 0) return Fail(kScriptErrTooLarge);
        pack_[static_cast<size_t>(n)].End = static_cast<int16_t>(InstructionCount());
        break;
      }
      case kKwVar:
        // Declarations add a variable and no instruction, so they take effect when the script is
        // compiled, wherever they stand in the text.
        if (!Declare(line, pos, TMathArg::kRoleLocal)) return Fail(kScriptErrVar);
        break;
      case kKwArg:
      case kKwIn:
      case kKwOut: {
        const uint8_t role = code == kKwArg  ? TMathArg::kRoleArgument
                             : code == kKwIn ? TMathArg::kRoleInput
                                             : TMathArg::kRoleOutput;
        if (!Declare(line, pos, role)) return Fail(kScriptErrDeclaration);
        break;
      }
      case kKwResult:
      case kKwWait:
        instr.Opcode = code == kKwResult ? kScrResult : kScrWait;
        instr.Eval = MakeEval(ReadScriptWord(line, pos));
        appended = Append(std::move(instr));
        break;
      case kKwExit:
        instr.Opcode = kScrExit;
        appended = Append(std::move(instr));
        break;
      case kKwRaz:
        instr.Opcode = kScrRaz;
        appended = Append(std::move(instr));
        break;
      default:
        break;
    }
    // Checks the simple instructions in one place: appended stays 0 on lines that append nothing
    // and is -1 when the list was full. The constructs test Append themselves, since they must not
    // compile a body without their own instruction.
    if (appended < 0) return Fail(kScriptErrTooLarge);
  }
  return 0;
}

// Reads the type, the name and, for a VAR only, the initial value, in that order. It fails when no
// name is left or the variable could not be made.
bool TScript::Declare(std::string_view line, size_t& pos, uint8_t role) {
  const std::string type = FirstWord(ReadScriptWord(line, pos));
  const std::string name = MakeNodeName(FirstWord(ReadScriptWord(line, pos)));
  std::string initial;
  if (role == TMathArg::kRoleLocal) initial = ValueWord(ReadScriptWord(line, pos));
  if (name.empty()) return false;
  return DeclareVariable(role, ValueClassOf(type), initial, name) != nullptr;
}

TMathArg* TScript::DeclareVariable(uint8_t role, uint8_t type, std::string_view initial,
                                   std::string_view name) {
  // The name's prefix shows its role: a local "Count" becomes "MyCount" and an argument "Count"
  // becomes "TheCount", while a name that already has the prefix is kept. Pins lose the leading
  // dot that the script writes, because the child node is looked up without it. The name is cut a
  // second time below because the prefix may have made it too long.
  std::string n = CutText(name, kEvalNameMax);
  if (role == TMathArg::kRoleArgument) {
    if (!SameText(n.substr(0, std::min<size_t>(3, n.size())), "The")) n = "The" + n;
  } else if (role == TMathArg::kRoleInput || role == TMathArg::kRoleOutput) {
    if (!n.empty() && n[0] == '.') n.erase(0, 1);
  } else {
    if (!SameText(n.substr(0, std::min<size_t>(2, n.size())), "My")) n = "My" + n;
  }
  n = CutText(n, kEvalNameMax);
  if (n.empty()) return nullptr;
  // A name declared twice gives the first variable back unchanged, with its own role, type and
  // value; the second declaration is ignored without an error.
  if (TMathArg* existing = FindVariable(n)) return existing;
  if (variable_count_ >= kScriptVariableMax) return nullptr;
  ++variable_count_;
  switch (type) {
    case 1:
      return new TMathArgDigital(&variables_, initial, n, role);
    case 2:
      return new TMathArgAnalog(&variables_, initial, n, role);
    case 4:
      return new TMathArgBLOB(&variables_, initial, n, role);
    default:
      return new TMathArgString(&variables_, initial, n, role);
  }
}

// Runs after a successful compilation only, so a text with an error leaves the pins as they are. A
// pin whose name and class still fit is kept and not created anew.
void TScript::BindPins() {
  if (context_ == nullptr) return;
  // Inputs and outputs are placed separately at 11, 13, 15 and so on. Only a pin that has to be
  // created uses up a position.
  int16_t next_in = 11;
  int16_t next_out = 11;
  for (TMathArg* v = variables_.First(); v != nullptr; v = v->NextArg()) {
    if (v->Role() != TMathArg::kRoleInput && v->Role() != TMathArg::kRoleOutput) continue;
    const bool in = v->Role() == TMathArg::kRoleInput;
    const TNodClass& cls = v->GetKind() == 1   ? (in ? ClassTNodPropIOInBoolean : ClassTNodPropIOOutDigital)
                           : v->GetKind() == 2 ? (in ? ClassTNodPropIOInAnalog : ClassTNodPropIOOutAnalog)
                                               : (in ? ClassTNodPropIOInString : ClassTNodPropIOOutString);
    TNod* pin = context_->FindChildByName(v->Name());
    if (pin != nullptr && (pin->Flags() & kNodBuiltIn) == 0 && &pin->Class() != &cls) {
      pin->Destroy();
      // The name is looked up again because another child may still bear it; a new pin is made
      // only if none is found.
      pin = context_->FindChildByName(v->Name());
    }
    if (pin == nullptr) {
      int16_t& position = in ? next_in : next_out;
      GetOrCreateIOPin(*context_, 0, cls, position, true, true, v->Name());
      position = static_cast<int16_t>(position + 2);
    }
  }
  // Pins the script no longer declares go.
  for (TNod* child = context_->FirstChild(); child != nullptr;) {
    // The sibling is fetched first, since the child may be destroyed in this pass. A script that
    // declares no pins removes all pins of the context that are not built in.
    TNod* next = child->NextSibling();
    if (child->IsOfClass(ClassTNodPropIO) && (child->Flags() & kNodBuiltIn) == 0) {
      std::string scratch;
      TMathArg* v = FindVariable(child->NameView(scratch));
      if (v == nullptr || (v->Role() != TMathArg::kRoleInput && v->Role() != TMathArg::kRoleOutput))
        child->Destroy();
    }
    child = next;
  }
  // From here on the pins stand for these declarations, so their variables are deleted, along with
  // their share of the count. This has to come last: the loop above needs the variables to tell
  // which pins are still declared.
  for (TMathArg* v = variables_.First(); v != nullptr;) {
    TMathArg* next = v->NextArg();
    if (v->Role() == TMathArg::kRoleInput || v->Role() == TMathArg::kRoleOutput) {
      delete v;
      --variable_count_;
    }
    v = next;
  }
}

std::string TScript::GetArgumentList() const {
  std::string out;
  for (TMathArg* v = variables_.First(); v != nullptr; v = v->NextArg()) {
    if (v->Role() != TMathArg::kRoleArgument) continue;
    if (!out.empty()) out += ';';
    out += v->Name();
  }
  return CutText(out, kEvalTextMax);
}

// ---- running

bool TScript::Push(int16_t pc, int16_t last) {
  // When the stack is full the block is not entered and nothing is reported. The caller must leave
  // its position so that the run goes on behind the construct.
  if (depth_ >= kScriptBlockMax) return false;
  blocks_[depth_++] = TBlock{pc, last};
  return true;
}

// Clears the result, the event code and both stacks, then enters the whole list as the first
// block. For an empty list that block is 0 to -1, which Execute drops at once. Variables are not
// touched, so a local one keeps its value from one run to the next.
void TScript::Start() {
  event_code_ = 0;
  result_.clear();
  depth_ = 0;
  loops_ = 0;
  Push(0, static_cast<int16_t>(InstructionCount() - 1));
}

// Status is 0 before the first run of an instruction, 1 once it has run, and the error code after
// that. Only a 1 is replaced, so the listing shows the first error of each instruction, while the
// run state holds the latest one. The run itself goes on.
void TScript::Mark(TScriptInstr& instr, uint8_t error) {
  run_state_ = error;
  if (instr.Status == 1) instr.Status = error;
}

// Must follow the evaluation it checks. Execute clears the flag before each instruction, so an
// earlier failure is not charged to a later line.
void TScript::CheckEval(TScriptInstr& instr) {
  if (LastEvalFailed) Mark(instr, kScriptEvaluation);
}

void TScript::Assign(TScriptInstr& instr, TScriptCaller* caller) {
  TMathArg* vars = variables_.First();
  // A target written in the text is read where it stands; a computed one is held while it is used.
  std::string computed;
  std::string_view target;
  if (instr.HasText) {
    target = instr.Text;
  } else if (instr.Eval != nullptr) {
    computed = instr.Eval->AsString(vars, caller);
    target = computed;
    CheckEval(instr);
  }
  if (target.empty()) {
    Mark(instr, kScriptUnknownDest);
    return;
  }
  // A path names a node, which takes the value as text. With no value the node is given an empty
  // text, whereas a variable without a value further down keeps what it has.
  if (target[0] == '.' || target[0] == ':') {
    TNod* node = FindByPath(context_, target);
    if (node == nullptr) {
      Mark(instr, kScriptUnknownDest);
      return;
    }
    std::string text = instr.Value != nullptr ? instr.Value->AsString(vars, caller) : std::string();
    if (instr.Value != nullptr) CheckEval(instr);
    SetAsText(*node, text);
    return;
  }
  if (target.size() >= 2 && target[0] == 'M' && target[1] == 'y') {
    TMathArg* v = FindVariable(target);
    if (v == nullptr) {
      Mark(instr, kScriptUnknownDest);
      return;
    }
    if (instr.Value == nullptr) return;
    // The formula is evaluated in the variable's own type, so nothing passes through text on the
    // way. A BLOB variable, kind 4, cannot be assigned this way and is left as it is.
    switch (v->GetKind()) {
      case 1:
        v->SetBoolean(instr.Value->AsBoolean(vars, caller));
        break;
      case 2:
        v->SetDouble(instr.Value->AsDouble(vars, caller));
        break;
      case 3:
        v->SetString(instr.Value->AsString(vars, caller));
        break;
      default:
        return;
    }
    CheckEval(instr);
    return;
  }
  if (target[0] == 'M') return;
  Mark(instr, kScriptUnknownDest);
}

void TScript::Execute(TScriptCaller* caller) {
  // The budget depends on the kind of script. A task that uses it up is suspended and resumes in
  // the next call; the other scripts are ended with the endless loop state.
  const int64_t deadline = ReadMonotonicMsNow() + (not_task_ ? kScriptRoutineBudgetMs : kScriptTaskSliceMs);
  run_state_ = kScriptOk;
  // The clock is read every few instructions: far more often than the budget needs, far less than the
  // instructions themselves cost.
  constexpr uint32_t kStepsPerClockRead = 16;
  uint32_t steps = 0;
  for (;;) {
    if (depth_ == 0) return;
    TBlock& top = blocks_[depth_ - 1];
    // The block is finished and the one below continues at its own Pc. An empty "else" with Second
    // and End both 2 is pushed as 2 to 1 and ends here without running anything.
    if (top.Pc > top.Last) {
      --depth_;
    } else {
      if (top.Pc < 0 || top.Pc >= InstructionCount()) {
        run_state_ = kScriptMemoryError;
        return;
      }
      TScriptInstr& instr = pack_[static_cast<size_t>(top.Pc)];
      if (instr.Status == 0) instr.Status = 1;
      if (instr.Counter < kScriptCounterMax) ++instr.Counter;
      LastEvalFailed = false;
      TMathArg* vars = variables_.First();
      switch (instr.Opcode) {
        case kScrBreak:
          // Leaves the innermost loop; the compiler accepts BREAK only inside one, and the loop contexts
          // live as long as the blocks they belong to, so there is always one here.
          if (loops_ > 0) {
            const TLoop loop = loop_stack_[--loops_];
            // The recorded depth is that of the block holding the loop, so this drops the body and
            // any IF blocks inside it. A loop recorded at depth 1 and left at depth 3 goes back to
            // depth 1, where the position is set behind the loop.
            depth_ = loop.Depth;
            blocks_[depth_ - 1].Pc = loop.Exit;
          } else {
            ++top.Pc;
          }
          break;
        case kScrIf: {
          // The position moves behind the construct before the branch is entered. When the branch
          // ends, or could not be pushed, the run continues there.
          top.Pc = instr.End;
          const bool yes = instr.Eval != nullptr && instr.Eval->AsBoolean(vars, caller);
          CheckEval(instr);
          if (yes) {
            Push(instr.First, static_cast<int16_t>(instr.Second - 1));
          } else {
            Push(instr.Second, static_cast<int16_t>(instr.End - 1));
          }
          break;
        }
        case kScrRepeat: {
          top.Pc = instr.End;
          // Taken before Push raises it, because BREAK needs the depth of the block that holds the
          // loop, not that of the body.
          const int16_t depth = static_cast<int16_t>(depth_);
          if (loops_ < kScriptBlockMax && Push(instr.First, static_cast<int16_t>(instr.End - 1)))
            loop_stack_[loops_++] = TLoop{instr.End, depth};
          break;
        }
        case kScrUntil: {
          const bool done = instr.Eval == nullptr || instr.Eval->AsBoolean(vars, caller);
          CheckEval(instr);
          if (!done) {
            // The body's block stays in place and starts over at its first instruction. Once the
            // condition holds, stepping past UNTIL also leaves the block, as UNTIL is its last
            // instruction.
            top.Pc = instr.First;
          } else {
            ++top.Pc;
            if (loops_ > 0) --loops_;
          }
          break;
        }
        case kScrWhile: {
          const bool yes = instr.Eval != nullptr && instr.Eval->AsBoolean(vars, caller);
          CheckEval(instr);
          const int16_t depth = static_cast<int16_t>(depth_);
          // The position stays on the WHILE while the body runs, so the end of the body leads back
          // here and the condition is evaluated again. Each pass pushes a new block and a new loop
          // context, which the closing instruction and the end of the block remove. If either
          // stack is full, the loop is skipped.
          if (yes && loops_ < kScriptBlockMax && Push(instr.First, static_cast<int16_t>(instr.End - 1))) {
            loop_stack_[loops_++] = TLoop{instr.End, depth};
          } else {
            top.Pc = instr.End;
          }
          break;
        }
        case kScrWhileEnd:
          if (loops_ > 0) --loops_;
          ++top.Pc;
          break;
        case kScrExpression:
          if (instr.Eval != nullptr) {
            // The text is discarded; the formula is evaluated for its effects alone.
            instr.Eval->AsString(vars, caller);
            CheckEval(instr);
          }
          ++top.Pc;
          break;
        case kScrAssign:
          Assign(instr, caller);
          ++top.Pc;
          break;
        case kScrResult:
          // Sets the result without ending the run, so a later RESULT replaces it.
          result_ = instr.Eval != nullptr ? CutText(instr.Eval->AsString(vars, caller), kEvalTextMax) : "";
          CheckEval(instr);
          ++top.Pc;
          break;
        case kScrExit:
          // The stacks are left as they are here; each of the Run functions empties them
          // afterwards.
          return;
        case kScrWait:
          if (instr.Eval != nullptr) {
            const int32_t secs = std::clamp(instr.Eval->AsInteger(vars, caller), 0, 100000000);
            CheckEval(instr);
            wait_deadline_ = GetUptime() + secs;
          }
          // The position is moved on before leaving, so that the resumed task continues behind the
          // WAIT and does not wait again. The running state is what makes RunTask resume at all.
          ++top.Pc;
          run_state_ = kScriptRunning;
          return;
        case kScrRaz:
          run_state_ = kScriptOk;
          depth_ = 0;
          loops_ = 0;
          return;
        default:
          ++top.Pc;
          break;
      }
    }
    // An empty stack is tested first so that a run which has just finished is not reported as out
    // of time. With 16 steps per reading, the clock is first read after the sixteenth.
    if (depth_ > 0 && ++steps % kStepsPerClockRead == 0 && ReadMonotonicMsNow() >= deadline) {
      run_state_ = not_task_ ? kScriptEndlessLoop : kScriptRunning;
      return;
    }
  }
}

// Does nothing while a WAIT has not expired or the script is already running. In the running state
// it resumes from the saved stacks; otherwise it begins at the top. The run count therefore counts
// starts, not slices.
void TScript::RunTask(TScriptCaller* caller) {
  if (GetUptime() < wait_deadline_ || busy_) return;
  busy_ = true;
  if (run_state_ != kScriptRunning) {
    if (run_count_ < 0xFFFFFFFFu) ++run_count_;
    Start();
  }
  Execute(caller);
  // EXIT, RAZ and the end of the list start the next run at the top.
  if (run_state_ != kScriptRunning) {
    depth_ = 0;
    loops_ = 0;
  }
  busy_ = false;
}

void TScript::RecordDuration(int64_t start_ms) {
  const int64_t elapsed = ReadMonotonicMsNow() - start_ms;
  // Durations over 40000 ms are stored as 65535, so the 16-bit field cannot wrap: 40000 is kept as
  // it is and 40001 becomes 65535.
  last_ms_ = elapsed > 40000 ? 65535 : static_cast<uint16_t>(std::max<int64_t>(elapsed, 0));
  if (last_ms_ > max_ms_) max_ms_ = last_ms_;
  // The minimum starts at 0, which no duration could undercut, so the first measurement is taken
  // unconditionally.
  if (!measured_ || last_ms_ < min_ms_) min_ms_ = last_ms_;
  measured_ = true;
}

TEvalArg TScript::RunRoutine(TPileEvalArg& stack, uint32_t top, uint32_t first, TScriptCaller* caller) {
  // A routine that calls itself, directly or through another one, gets no value back. Going on
  // would overwrite the stacks and arguments of the run in progress.
  if (busy_) return TEvalArg::None();
  const int64_t start = ReadMonotonicMsNow();
  if (run_count_ < 0xFFFFFFFFu) ++run_count_;
  busy_ = true;
  Start();
  SetRoutineArguments(stack, top, first);
  Execute(caller);
  depth_ = 0;
  loops_ = 0;
  TEvalArg result = TEvalArg::OfText(result_);
  busy_ = false;
  RecordDuration(start);
  return result;
}

void TScript::RunEvent(uint8_t code, TScriptCaller* caller) {
  if (busy_) return;
  const int64_t start = ReadMonotonicMsNow();
  if (run_count_ < 0xFFFFFFFFu) ++run_count_;
  busy_ = true;
  Start();
  // Set after Start, which clears it, and cleared again below, so the code is there only while the
  // event is handled.
  event_code_ = code;
  Execute(caller);
  depth_ = 0;
  loops_ = 0;
  event_code_ = 0;
  busy_ = false;
  RecordDuration(start);
}

void TScript::SetRoutineArguments(const TPileEvalArg& stack, uint32_t top, uint32_t first) {
  // Arguments are filled in the order of their declaration from the top of the stack downwards,
  // skipping items that are not values. With top 5 and first 3, the first argument gets item 5 and
  // the third gets item 3. Arguments left over are set to an empty text, so no value from an
  // earlier call remains. The 64-bit type lets the index fall below the lowest item without
  // wrapping.
  int64_t next = top;
  for (TMathArg* v = variables_.First(); v != nullptr; v = v->NextArg()) {
    if (v->Role() != TMathArg::kRoleArgument) continue;
    const TEvalArg* value = nullptr;
    while (next >= first && next >= 1) {
      const TEvalArg* item = stack.ItemAt(static_cast<uint32_t>(next--));
      if (item != nullptr && item->IsValue()) {
        value = item;
        break;
      }
    }
    if (value == nullptr) {
      v->SetString("");
    } else if (value->Tag == kEaDigital) {
      v->SetBoolean(value->Digital);
    } else if (value->Tag == kEaAnalog) {
      v->SetDouble(value->Analog);
    } else {
      v->SetString(value->TextView());
    }
  }
}

// ---- listing

namespace {

// Writes the pieces of one listing line, either as plain text that can be compiled again or as
// HTML. Out is a reference, so the writer must not outlive the string it was given.
struct TLineWriter {
  std::string& Out;
  bool Html;
  bool Counters;

  void Prefix(int depth, const TScriptInstr* instr, bool boxed) {
    if (!Html) {
      Out += ' ';
      for (int i = 0; i < depth; ++i) Out += "  ";
      return;
    }
    // The three forms of this column have the same width, which keeps the indentation aligned: a
    // grey box with the nine-digit run counter, an empty box for lines such as "else" that have no
    // counter of their own, and blanks for declarations.
    if (Counters) {
      if (instr != nullptr || boxed) {
        Out += "<font style=\"background-color:#D0D0D0;\">&nbsp;";
        if (instr != nullptr) {
          Out += PadLeft(IntToStr(static_cast<int32_t>(instr->Counter)), 9, '0');
        } else {
          for (int i = 0; i < 9; ++i) Out += "&nbsp;";
        }
        Out += "&nbsp;</font>&nbsp;";
      } else {
        Out += "&nbsp;";
        for (int i = 0; i < 9; ++i) Out += "&nbsp;";
        Out += "&nbsp;&nbsp;";
      }
    } else {
      Out += "&nbsp;";
    }
    for (int i = 0; i < depth; ++i) Out += "&nbsp;&nbsp;";
  }
  void Keyword(std::string_view word) {
    if (Html) Out += "<B>";
    Out += word;
    if (Html) Out += "</B>";
  }
  void Text(std::string_view text) {
    if (Html) {
      Out += Escape(text, kEscapeHtmlText);
    } else {
      Out += text;
    }
  }
  void Comment(std::string_view text) {
    if (Html) Out += "<B style=\"font-size:13px;color:#4080C0\">";
    Keyword("// ");
    Text(text);
    if (Html) Out += "</B>";
  }
  void End(const TScriptInstr* instr) {
    if (!Html) {
      // The plain listing ends its lines with the same character at which NextLine cuts them.
      Out += '\r';
      return;
    }
    // A status above 1 is an error code; it picks the tooltip text as an offset from the first
    // state text. The plain form shows no errors, since they would be read back as code.
    if (instr != nullptr && instr->Status > 1) {
      Out += "<img align=\"middle\" src=\"";
      Out += Escape(LibFileUrl(kPicCancel), kEscapeHtmlAttribute);
      Out += "\" Border=\"0\" title=\"";
      Out += Escape(GetText(kTextScriptState0 + instr->Status), kEscapeHtmlAttribute);
      Out += "\">";
    }
    Out += "<br>\r";
  }
};

}  // namespace

void TScript::WriteDeclarations(std::string& out, bool html, bool counters) const {
  TLineWriter w{out, html, counters};
  auto value_text = [](const TMathArg& v) {
    if (v.GetKind() == 1 || v.GetKind() == 2) return " " + v.GetString();
    // Control characters are replaced because a carriage return in the value would split the
    // declaration into two lines. A text over 150 characters is cut to 147 plus three dots, so the
    // listing does not hold the full value. What is written is the current value, not the one
    // first declared.
    std::string text = ReplaceControlChars(v.GetString(), '_');
    if (text.size() > 150) text = text.substr(0, 147) + "...";
    return " \"" + text + "\"";
  };
  auto variables = [&](uint8_t role, std::string_view keyword) {
    bool any = false;
    for (TMathArg* v = variables_.First(); v != nullptr; v = v->NextArg()) {
      if (v->Role() != role) continue;
      w.Prefix(0, nullptr, false);
      w.Keyword(std::string(keyword) + FamilyName(static_cast<uint8_t>(v->GetKind())));
      w.Text(" " + v->Name() + " ");
      w.Keyword("=");
      w.Text(value_text(*v));
      w.End(nullptr);
      any = true;
    }
    if (any) w.End(nullptr);
  };
  if (routine_) variables(TMathArg::kRoleArgument, "arg ");
  // The pins are read from the context, as BindPins has deleted the variables that declared them.
  if (!not_task_ && context_ != nullptr) {
    bool any = false;
    for (int pass = 0; pass < 2; ++pass) {
      const TNodClass& side = pass == 0 ? ClassTNodPropIOIn : ClassTNodPropIOOut;
      for (TNod* child = context_->FirstChild(); child != nullptr; child = child->NextSibling()) {
        // The owner's own pins are not the script's.
        if (!child->IsOfClass(side) || (child->Flags() & kNodBuiltIn) != 0) continue;
        w.Prefix(0, nullptr, false);
        w.Keyword(std::string(pass == 0 ? "in " : "out ") + FamilyName(NodClassValueFamily(child->Class())));
        w.Text(" ." + child->GetName());
        w.End(nullptr);
        any = true;
      }
    }
    if (any) w.End(nullptr);
  }
  variables(TMathArg::kRoleLocal, "var ");
}

// Writes the instructions from "from" up to but not including "to", and calls itself for the
// bodies of constructs. After a construct the index jumps to its End, so that its body is not
// written twice.
void TScript::WriteRange(std::string& out, bool html, bool counters, int from, int to, int depth) const {
  TLineWriter w{out, html, counters};
  for (int i = from; i < to && i < InstructionCount();) {
    const TScriptInstr& instr = pack_[static_cast<size_t>(i)];
    const bool block = instr.Opcode == kScrIf || instr.Opcode == kScrRepeat || instr.Opcode == kScrWhile;
    // A construct's ranges always lie inside the range that holds it; anything else is written flat.
    const bool sound = block && instr.First == i + 1 && instr.End <= to && instr.End > i + 1 &&
                       (instr.Opcode != kScrIf || (instr.Second >= instr.First && instr.End >= instr.Second));
    // A construct whose ranges do not fit is turned into 0, so its own line is left out and the
    // loop steps into its body at the current depth. This keeps the recursion inside the range it
    // was given.
    switch (block && sound ? instr.Opcode : (block ? 0 : instr.Opcode)) {
      case kScrComment:
        if (instr.HasText) {
          w.Prefix(depth, &instr, false);
          w.Comment(instr.Text);
          w.End(&instr);
        }
        break;
      case kScrIf:
        w.Prefix(depth, &instr, false);
        w.Keyword("if ");
        w.Text(TrimmedFormula(instr.Eval.get()));
        w.Keyword(" then");
        w.End(&instr);
        WriteRange(out, html, counters, instr.First, instr.Second, depth + 1);
        // An "else" without instructions is not written; reading the listing back gives the same
        // ranges, with Second equal to End.
        if (instr.Second < instr.End) {
          w.Prefix(depth, nullptr, true);
          w.Keyword("else");
          w.End(nullptr);
          WriteRange(out, html, counters, instr.Second, instr.End, depth + 1);
        }
        w.Prefix(depth, nullptr, true);
        w.Keyword("end");
        w.End(nullptr);
        if (depth == 0) w.End(nullptr);
        i = instr.End;
        continue;
      case kScrRepeat:
        w.Prefix(depth, nullptr, true);
        w.Keyword("repeat");
        w.End(&instr);
        WriteRange(out, html, counters, instr.First, instr.End - 1, depth + 1);
        // UNTIL is the last instruction of the body but is written at the depth of its "repeat",
        // hence a range of one instruction of its own.
        WriteRange(out, html, counters, instr.End - 1, instr.End, depth);
        i = instr.End;
        continue;
      case kScrWhile:
        w.Prefix(depth, &instr, false);
        w.Keyword("while ");
        w.Text(TrimmedFormula(instr.Eval.get()));
        w.Keyword(" do");
        w.End(&instr);
        WriteRange(out, html, counters, instr.First, instr.End - 1, depth + 1);
        w.Prefix(depth, nullptr, true);
        w.Keyword("end");
        // The "end" line shows the status of the loop's closing instruction at End - 1, which has
        // no line of its own.
        w.End(&pack_[static_cast<size_t>(instr.End - 1)]);
        if (depth == 0) w.End(nullptr);
        i = instr.End;
        continue;
      case kScrUntil:
        w.Prefix(depth, &instr, false);
        w.Keyword("until ");
        w.Text(TrimmedFormula(instr.Eval.get()));
        w.End(&instr);
        break;
      case kScrBreak:
      case kScrExit:
      case kScrRaz:
        w.Prefix(depth, &instr, false);
        w.Keyword(instr.Opcode == kScrBreak ? "break" : instr.Opcode == kScrExit ? "exit" : "raz");
        w.End(&instr);
        break;
      case kScrExpression: {
        w.Prefix(depth, &instr, false);
        // A line starting with "=" reads its whole rest as one expression: "=a b" or "=var 'x'" is an
        // expression whose text alone would read back as an assignment or a declaration, so such a text keeps
        // its "=".
        const std::string text = TrimmedFormula(instr.Eval.get());
        if (!ReadsBackAsExpression(text)) w.Text("= ");
        w.Text(text);
        w.End(&instr);
        break;
      }
      case kScrAssign:
        w.Prefix(depth, &instr, false);
        if (instr.HasText) {
          // A literal target is written as it was read and a computed one gets back the "@" that
          // Compile removed. The question mark stands for a target formula that was empty.
          w.Text(instr.Text);
        } else if (instr.Eval != nullptr) {
          w.Text("@" + TrimmedFormula(instr.Eval.get()));
        } else {
          w.Text("?");
        }
        w.Text(" = " + TrimmedFormula(instr.Value.get()));
        w.End(&instr);
        break;
      case kScrResult:
      case kScrWait:
        w.Prefix(depth, &instr, false);
        w.Keyword(instr.Opcode == kScrResult ? "result = " : "wait = ");
        w.Text(TrimmedFormula(instr.Eval.get()));
        w.End(&instr);
        break;
      default:
        break;
    }
    ++i;
  }
}

void TScript::WriteListing(std::string& out, bool html, bool counters) const {
  out += html ? "<span style=\"font-family:courier new;font-size:13px;\"><br>" : "\r\r";
  WriteDeclarations(out, html, counters);
  WriteRange(out, html, counters, 0, InstructionCount(), 0);
  if (html) out += "</span>";
}

// Writes table rows only, so the caller has to supply the table around them. Unlike the listing,
// this includes the built-in pins of the context.
void TScript::WriteVariables(THTMLBuffer& page) const {
  auto row = [&page](std::string_view role, std::string_view name, std::string_view value) {
    page.Write("<tr><td>");
    page.WriteEscaped(role);
    page.Write("</td><td>");
    page.WriteEscaped(name);
    page.Write("</td><td> = ");
    page.WriteEscaped(value);
    page.Write("</td></tr>");
  };
  if (context_ != nullptr) {
    for (int pass = 0; pass < 2; ++pass) {
      const TNodClass& side = pass == 0 ? ClassTNodPropIOIn : ClassTNodPropIOOut;
      for (TNod* child = context_->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->IsOfClass(side)) row(pass == 0 ? "in" : "out", child->GetName(), GetAsText(*child));
      }
    }
  }
  page.Write("<tr><td colspan=\"3\"><hr></td></tr>");
  if (blob_node_ != nullptr) {
    // The path is given relative to the context where there is one, otherwise in full.
    row("var", "BLOB", context_ != nullptr ? GetRelativePath(context_, blob_node_) : blob_node_->GetPath());
  } else if (blob_variable_ != nullptr) {
    row("var", "BLOB", blob_variable_->Name());
  }
  for (TMathArg* v = variables_.First(); v != nullptr; v = v->NextArg())
    row("var", v->Name(), v->GetString());
}

void TScript::WriteHelp(THTMLTree& tree, bool routine, bool not_task) {
  auto item = [&tree](std::string_view caption, std::string_view inserted) {
    // The inserted text begins with a carriage return so that it starts on a new line in the
    // script.
    tree.AddItem(nullptr, caption, "", 0, false, false, "\r" + std::string(inserted), 0);
  };
  item("if x then ... end", "if x then\r\rend");
  item("if x then ... else ... end", "if x then\r\relse\r\rend");
  item("repeat ... until x", "repeat\r\runtil x");
  item("while x do ... end", "while x do\r\rend");
  item("break", "break");
  if (not_task) item("exit", "exit");
  if (!not_task) {
    item("wait = x", "wait = x");
    item("raz", "raz");
    // Pins and arguments are offered for families 1 to 3, matching the three pin classes that
    // BindPins chooses from. Family 4, the BLOB, is offered for variables only.
    for (uint8_t family = 1; family <= 3; ++family) {
      item(std::string("in ") + FamilyName(family) + " .$$$$",
           std::string("in ") + FamilyName(family) + " .Input");
    }
    for (uint8_t family = 1; family <= 3; ++family) {
      item(std::string("out ") + FamilyName(family) + " .$$$$",
           std::string("out ") + FamilyName(family) + " .Output");
    }
  }
  if (routine) {
    item("result = x", "result = x");
    for (uint8_t family = 1; family <= 3; ++family) {
      item(std::string("arg ") + FamilyName(family) + " The$$$",
           std::string("arg ") + FamilyName(family) + " TheArg");
    }
  }
  for (uint8_t family = 1; family <= 4; ++family) {
    item(std::string("var ") + FamilyName(family) + " $$$$",
         std::string("var ") + FamilyName(family) + " MyVar");
  }
}
