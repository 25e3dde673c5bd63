// The value type of formulas and scripts: TEvalArg, a tag and one payload. It is also the lexer's token and
// the item of a compiled formula. Its conversions and comparison never fail. Beside it: the lookup of a
// value by object path, the typed script arguments and variables (TMathArg and its four classes) and the
// communication link record a script task hands to the communication functions.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/object_queue.h"

class TBuffer;
class TNod;

// Tags of a TEvalArg; 4 to 7 are the value tags.
enum : uint8_t {
  kEaNone = 0,           // nothing: end of text, exhausted arguments, empty stack
  kEaError = 1,          // code 1 malformed or missing operand, unknown routine; 3 unknown constant or path
  kEaConstName = 2,      // a "#" constant name, looked up when evaluated
  kEaName = 3,           // a name or an object path, resolved when evaluated
  kEaDigital = 4,        // Boolean
  kEaAnalog = 5,         // double
  kEaText = 6,           // text (single quotes, or any text result)
  kEaQuotedText = 7,     // text literal in double quotes; text wherever values are converted or compared
  kEaMarker = 8,         // code 0 "(", 1 ")", 2 ",", 3 ";"
  kEaOperator = 9,       // binary operator code
  kEaRoutineCall = 10,   // call of a script routine by name (19 characters)
  kEaFunctionCall = 11,  // call of the built-in function with this 1-based table index
};

// Error codes of kEaError.
enum : uint8_t { kEvalErrorSyntax = 1, kEvalErrorUnknown = 3 };
// Marker codes.
enum : uint8_t { kMarkOpen = 0, kMarkClose = 1, kMarkComma = 2, kMarkSemicolon = 3 };

constexpr size_t kEvalTextMax = 255;
constexpr size_t kEvalNameMax = 19;

// One record, copied by value; only the payload that the tag names is meaningful. The text lives inside the
// record (copies move only its used bytes), so a record never allocates. Only the first Length bytes of the
// text are ever written or read: a new record leaves the rest as it is, so that making one (every stack
// item of an evaluation) costs a few bytes, not the whole text slot.
struct TEvalArg {
  uint8_t Tag = kEaNone;
  uint8_t Code = 0;  // error, marker, operator code or function index
  bool Digital = false;
  uint8_t Length = 0;  // of the text
  double Analog = 0;
  char Text[kEvalTextMax];

  // Provided (not defaulted), so that even a value-initialised record leaves its text slot alone.
  TEvalArg() {}
  TEvalArg(const TEvalArg& other) { *this = other; }
  TEvalArg& operator=(const TEvalArg& other) {
    Tag = other.Tag;
    Code = other.Code;
    Digital = other.Digital;
    Length = other.Length;
    Analog = other.Analog;
    std::memcpy(Text, other.Text, Length);
    return *this;
  }

  std::string_view TextView() const { return std::string_view(Text, Length); }
  // The text cut to the limit (255 unless given).
  void SetText(std::string_view text, size_t limit = kEvalTextMax);
  bool IsValue() const { return Tag >= kEaDigital && Tag <= kEaQuotedText; }
  bool IsError() const { return Tag == kEaError; }

  static TEvalArg None() { return TEvalArg(); }
  static TEvalArg Error(uint8_t code);
  static TEvalArg Of(bool b);
  static TEvalArg Of(double x);  // NaN reads 0 and infinities +-99999999999999: no NaN reaches a node
  static TEvalArg OfText(std::string_view text, uint8_t tag = kEaText);
  static TEvalArg Mark(uint8_t tag, uint8_t code);
};

// Conversions (Digital / Analog / Text / anything else).
bool ValueToBoolean(const TEvalArg& a);
int8_t ValueToSmall(const TEvalArg& a);
int16_t ValueToShort(const TEvalArg& a);
int32_t ValueToInteger(const TEvalArg& a);
double ValueToDouble(const TEvalArg& a);
std::string ValueToString(const TEvalArg& a);
// The first character of ValueToString, character 0 for an empty text.
char FirstCharOf(const TEvalArg& a);
// 0 equal, 1 a greater, 2 a smaller: digital when either side is, else analog when either side is (exact),
// else text (byte-wise, case-sensitive).
int CompareValues(const TEvalArg& a, const TEvalArg& b);
// The value of the node at the path from the context node (relative, or absolute from ":"): digital, analog
// or text by its value kind; error code 3 without context, node or value.
TEvalArg ResolvePathValue(std::string_view path, TNod* context);

// ---- the script seams

class TMathArg;

// The script that runs an evaluation (the script subsystem implements it): its OnInit flag, its variables
// and the selections the built-in functions act upon. The defaults answer "no script": no variable, no
// selection, nothing selected.
class TScriptCaller {
 public:
  virtual ~TScriptCaller() = default;
  // True at the first call in the script, false afterwards.
  virtual bool TakeOnInit() = 0;
  // The first of the script's variables, nullptr when none.
  virtual TMathArg* ScriptVariables() const { return nullptr; }
  // The current BLOB: a BLOB node (TNodVarBLOB, TNodPropBLOB), followed until it goes away, or one of the
  // script's BLOB variables; both nullptr drop it. True when a BLOB is current afterwards.
  virtual bool SelectBLOB(TNod* node, TMathArg* variable) {
    (void)node, (void)variable;
    return false;
  }
  // The byte buffer of the current BLOB, nullptr without one.
  virtual TBuffer* BLOBBuffer() const { return nullptr; }
  // Whether the current BLOB is a node's: its bytes go into the application file, so that its growth takes
  // room of the flash disk.
  virtual bool BLOBStored() const { return false; }
  // The current table (an array variable, followed until it goes away); nullptr drops it.
  virtual bool SelectTable(TNod* table) {
    (void)table;
    return false;
  }
  virtual TNod* CurrentTable() const { return nullptr; }
  // The current node set with its scan position: the same set again only rewinds the scan, another one
  // (or nullptr) replaces it.
  virtual bool SelectSet(TNod* set) {
    (void)set;
    return false;
  }
  virtual TNod* CurrentSet() const { return nullptr; }
  // The next member of the current set in its order (nullptr at the end).
  virtual TNod* NextSetObject() { return nullptr; }
  // The script's own folder for file names, inside the data folder ("" is the data folder itself).
  virtual std::string FileFolder() const { return std::string(); }
  virtual void SetFileFolder(std::string_view folder) { (void)folder; }
};

// A script node answering page events (the script subsystem implements it): the code of the page event it
// is running (2 to 6 as the OnEvent functions' table indexes), 0 when none.
class TScriptEventSource {
 public:
  virtual ~TScriptEventSource() = default;
  virtual int GetEventCode() const = 0;
};

// ---- script arguments and variables

class TMathArg;
// The argument list of one compiled script: arguments are linked at its end when created, unlinked when
// destroyed.
struct TMathArgList {
  TObjQueue* Head = nullptr;
  TMathArg* First() const;
};

class TMathArg : public TObjQueue {
 public:
  enum : uint8_t { kRoleLocal = 0, kRoleArgument = 1, kRoleInput = 2, kRoleOutput = 3 };

  // The name (19 characters) and role are copied, the value set from the initial text, and the argument
  // linked at the end of the owner's list (when there is one).
  TMathArg(TMathArgList* owner, std::string_view initial, std::string_view name, uint8_t role);
  ~TMathArg() override;

  const std::string& Name() const { return name_; }
  uint8_t Role() const { return role_; }
  TMathArg* NextArg() const { return static_cast<TMathArg*>(Next()); }

  virtual int GetKind() const { return 0; }
  virtual void SetBoolean(bool) {}
  virtual bool GetBoolean() const { return false; }
  virtual void SetDouble(double) {}
  virtual double GetDouble() const { return 0; }
  virtual void SetString(std::string_view) {}
  virtual std::string GetString() const { return std::string(); }
  // The first 255 bytes of the buffer (an empty text without one) as a string; the BLOB argument appends.
  virtual void SetBLOB(const TBuffer* buffer);
  // A new buffer for the caller; nullptr when none.
  virtual std::unique_ptr<TBuffer> GetBLOB() const;

 protected:
  // For the BLOB argument, which sets its value only once its buffer exists.
  struct TNoInitialValue {};
  TMathArg(TMathArgList* owner, std::string_view name, uint8_t role, TNoInitialValue);

 private:
  TMathArgList* owner_ = nullptr;
  std::string name_;
  uint8_t role_ = kRoleLocal;
};

class TMathArgDigital : public TMathArg {
 public:
  TMathArgDigital(TMathArgList* owner, std::string_view initial, std::string_view name, uint8_t role);
  int GetKind() const override { return 1; }
  void SetBoolean(bool b) override { value_ = b; }
  bool GetBoolean() const override { return value_; }
  void SetDouble(double x) override;
  double GetDouble() const override;
  void SetString(std::string_view s) override;
  std::string GetString() const override;
  std::unique_ptr<TBuffer> GetBLOB() const override;

 private:
  bool value_ = false;
};

class TMathArgAnalog : public TMathArg {
 public:
  TMathArgAnalog(TMathArgList* owner, std::string_view initial, std::string_view name, uint8_t role);
  int GetKind() const override { return 2; }
  void SetBoolean(bool b) override;
  bool GetBoolean() const override;
  void SetDouble(double x) override;
  double GetDouble() const override { return value_; }
  void SetString(std::string_view s) override;
  std::string GetString() const override;
  std::unique_ptr<TBuffer> GetBLOB() const override;

 private:
  double value_ = 0;
};

class TMathArgString : public TMathArg {
 public:
  TMathArgString(TMathArgList* owner, std::string_view initial, std::string_view name, uint8_t role);
  int GetKind() const override { return 3; }
  void SetBoolean(bool b) override;
  bool GetBoolean() const override;
  void SetDouble(double x) override;
  double GetDouble() const override;
  void SetString(std::string_view s) override;
  std::string GetString() const override { return value_; }
  std::unique_ptr<TBuffer> GetBLOB() const override;

 private:
  std::string value_;
};

class TMathArgBLOB : public TMathArg {
 public:
  TMathArgBLOB(TMathArgList* owner, std::string_view initial, std::string_view name, uint8_t role);
  ~TMathArgBLOB() override;
  int GetKind() const override { return 4; }
  void SetBoolean(bool b) override;
  bool GetBoolean() const override;
  void SetDouble(double x) override;
  double GetDouble() const override;
  void SetString(std::string_view s) override;
  std::string GetString() const override;
  void SetBLOB(const TBuffer* buffer) override;
  std::unique_ptr<TBuffer> GetBLOB() const override;
  TBuffer* Buffer() const { return buffer_.get(); }

 private:
  void Replace(std::string_view bytes);
  std::unique_ptr<TBuffer> buffer_;
};

// The first argument from `first` on whose name equals the name ignoring ASCII case; nullptr when none.
TMathArg* FindMathArg(TMathArg* first, std::string_view name);
// Digital, analog or text by the argument's class; error for any other (a BLOB argument).
TEvalArg ValueFromMathArg(const TMathArg& arg);

// ---- the communication link of a script task

struct TScriptCommLink {
  bool Active = false;
  char EndOfLine = 0;
  TBuffer* Receive = nullptr;   // not owned
  TBuffer* Transmit = nullptr;  // not owned
  bool Connected = false;
  bool DisconnectRequest = false;
};
// Active only when both buffers are given; otherwise character 0 and no buffers.
TScriptCommLink MakeScriptCommLink(char end_of_line, TBuffer* receive, TBuffer* transmit);
TScriptCommLink ClearScriptCommLink();
// The one current link of the program: set by a script task around one run of its script, inactive
// otherwise; the communication functions read and write it.
extern TScriptCommLink CurrentScriptCommLink;
