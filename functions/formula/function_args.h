// The argument readers of the built-in functions: TArgs walks the values of one call from the first
// argument (the top index) down to the lowest, skipping the markers between them; the node readers turn an
// argument's text into a node, a script variable or a byte buffer.
//
//   TArgs args(stack, n, first);
//   TNod* node = NextArgNode(args, context);       // "Object": a trimmed path from the context node
//   TBuffer* blob = NextArgBlob(args, context, caller);  // "BlobSrc": a BLOB node or a BLOB variable
//   const int32_t position = args.NextInt();       // 0 when missing
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "functions/formula/evaluator.h"

class TBuffer;
class TNod;
class TZOD;

// Every byte buffer a script grows (BLOB, a received file, a copied subtree) stays within this size.
constexpr uint32_t kScriptBufferMax = 10485760;

class TArgs {
 public:
  TArgs(const TPileEvalArg& stack, uint32_t n, uint32_t first) : stack_(stack), next_(n), first_(first) {}
  // Moves to the next value; false (and the current argument none) when none is left.
  bool Next() {
    while (next_ >= first_ && next_ >= 1) {
      const TEvalArg* item = stack_.ItemAt(static_cast<uint32_t>(next_--));
      if (item != nullptr && item->IsValue()) {
        current_ = item;
        return true;
      }
    }
    current_ = &none_;
    return false;
  }
  const TEvalArg& Cur() const { return *current_; }
  bool NextBool() { return Next() && ValueToBoolean(Cur()); }
  int32_t NextInt() { return Next() ? ValueToInteger(Cur()) : 0; }
  double NextDouble() { return Next() ? ValueToDouble(Cur()) : 0.0; }
  std::string NextText() { return Next() ? ValueToString(Cur()) : std::string(); }

 private:
  const TPileEvalArg& stack_;
  int64_t next_;
  int64_t first_;
  TEvalArg none_;
  const TEvalArg* current_ = &none_;
};

// A function's result of each kind.
inline TEvalArg DigitalResult(bool b) {
  return TEvalArg::Of(b);
}
inline TEvalArg AnalogResult(double x) {
  return TEvalArg::Of(x);
}
inline TEvalArg TextResult(std::string_view text) {
  return TEvalArg::OfText(text);
}

// The next argument's text, trimmed, as a node found from the context node (the path upper-cased and cut at
// its first blank); nullptr when missing.
TNod* NextArgNode(TArgs& args, TNod* context);
// The node at the next argument's path, taken untrimmed (FindByPath); nullptr when missing.
TNod* NextArgNodeByPath(TArgs& args, TNod* context);
// A path ("." or ":" first) gives its node; any other name the caller script's variable of that name.
// Exactly one of the two answers is set when something was found.
bool NextArgNodeOrVar(TArgs& args, TNod* context, TScriptCaller* caller, TNod*& node, TMathArg*& variable);
// The byte buffer of a BLOB node (TNodVarBLOB, TNodPropBLOB) or of a BLOB variable; nullptr otherwise.
TBuffer* NextArgBlob(TArgs& args, TNod* context, TScriptCaller* caller);
// A BLOB argument a call writes into. A node's buffer goes into the application file with the tree, so
// what it gains takes the flash disk's room for the tree; a variable's stays in memory.
//   TBlobTarget out = NextArgBlobTarget(args, context, caller);
//   if (out.Buffer == nullptr || !out.Admits(stream.Size())) return DigitalResult(false);
struct TBlobTarget {
  TBuffer* Buffer = nullptr;
  bool NodeHeld = false;
  // Whether the buffer may take `size` bytes in place of what it holds: within the buffers' cap and, for
  // a node's buffer that grows, admitted by the storage.
  bool Admits(uint64_t size) const;
};
TBlobTarget NextArgBlobTarget(TArgs& args, TNod* context, TScriptCaller* caller);
// The byte buffer of a BLOB node; nullptr for any other node.
TBuffer* BlobBufferOf(TNod* node);

// The subtree of the node written into the stream (persistent nodes only for a configuration copy); false
// when the write fails or the copy would pass the buffer cap.
bool CopySubtree(TNod* node, bool persistent_only, TZOD& stream);
// Loads the stream into the destination as a tree, or as one new child (named `name` when not empty);
// refused when the context node is the destination or lies below it.
bool PasteSubtree(TNod* context, TNod* destination, TZOD& stream, bool append, std::string_view name);

// The families of functions on the system (functions/formula/*_functions.cpp); each takes the table index.
TEvalArg CallBlobFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context);
TEvalArg CallTableFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context);
TEvalArg CallLinkFunction(int index, TArgs& args, TScriptCaller* caller);
TEvalArg CallObjectFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context);
TEvalArg CallSetFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context);
TEvalArg CallZodFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context);
TEvalArg CallFileFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context);
TEvalArg CallEventFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context);
TEvalArg CallWebFunction(int index, TArgs& args, TNod* context);
TEvalArg CallSessionFunction(int index, TArgs& args);
