// The built-in functions on byte buffers: the calling script's current BLOB, its current table (an array
// variable) and the communication link of a running script task; and the argument readers that turn an
// argument into a node, a script variable or a buffer.
//
// Every buffer stays within kScriptBufferMax (10 MiB): a function whose result would be larger refuses and
// leaves the buffer as it was. One call costs at most time linear in the bytes it touches (a fill is one
// write, a search is linear whatever its text), so that no call holds the loop for long.
#include <algorithm>
#include <cstring>

#include "functions/formula/array_variable.h"
#include "functions/formula/function_args.h"
#include "functions/formula/function_table.h"
#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "nodes/variables.h"

// ---- argument readers

TNod* NextArgNode(TArgs& args, TNod* context) {
  if (!args.Next() || context == nullptr) return nullptr;
  const std::string path = Trim(ValueToString(args.Cur()));
  if (path.empty()) return nullptr;
  return FindByPathOfClass(context, path, ClassTNod);
}

TNod* NextArgNodeByPath(TArgs& args, TNod* context) {
  if (!args.Next() || context == nullptr) return nullptr;
  const std::string path = ValueToString(args.Cur());
  if (path.empty()) return nullptr;
  return FindByPath(context, path);
}

bool NextArgNodeOrVar(TArgs& args, TNod* context, TScriptCaller* caller, TNod*& node, TMathArg*& variable) {
  node = nullptr;
  variable = nullptr;
  if (!args.Next()) return false;
  const std::string name = Trim(ValueToString(args.Cur()));
  if (name.empty()) return false;
  if (name[0] == '.' || name[0] == ':') {
    node = context != nullptr ? FindByPathOfClass(context, name, ClassTNod) : nullptr;
  } else if (caller != nullptr) {
    variable = FindMathArg(caller->ScriptVariables(), name);
  }
  return node != nullptr || variable != nullptr;
}

TBuffer* BlobBufferOf(TNod* node) {
  if (node == nullptr) return nullptr;
  if (node->IsOfClass(ClassTNodVarBLOB)) return static_cast<TNodVarBLOB*>(node)->Buffer();
  if (node->IsOfClass(ClassTNodPropBLOB)) return static_cast<TNodPropBLOB*>(node)->Buffer();
  return nullptr;
}

TBuffer* NextArgBlob(TArgs& args, TNod* context, TScriptCaller* caller) {
  return NextArgBlobTarget(args, context, caller).Buffer;
}

TBlobTarget NextArgBlobTarget(TArgs& args, TNod* context, TScriptCaller* caller) {
  TNod* node = nullptr;
  TMathArg* variable = nullptr;
  if (!NextArgNodeOrVar(args, context, caller, node, variable)) return {};
  if (node != nullptr) return {BlobBufferOf(node), true};
  return {variable->GetKind() == 4 ? static_cast<TMathArgBLOB*>(variable)->Buffer() : nullptr, false};
}

bool TBlobTarget::Admits(uint64_t size) const {
  if (Buffer == nullptr || size > kScriptBufferMax) return false;
  return !NodeHeld || size <= Buffer->Size() || StoreAdmits(THard::TStoreUse::kTree, size - Buffer->Size());
}

namespace {

bool Fits(uint64_t size) {
  return size <= kScriptBufferMax;
}

// Whether the BLOB may grow to `size`: within the buffers' cap and, for a node's BLOB (`stored`: its bytes
// go into the application file), within the room the flash disk keeps for the tree.
bool Fits(const TBuffer& blob, uint64_t size, bool stored) {
  return Fits(size) &&
         (!stored || size <= blob.Size() || StoreAdmits(THard::TStoreUse::kTree, size - blob.Size()));
}

// A position argument: false when missing; a negative position is kept as -1 for the caller to refuse.
bool NextPosition(TArgs& args, int64_t& position) {
  if (!args.Next()) return false;
  position = std::max<int64_t>(ValueToInteger(args.Cur()), -1);
  return true;
}

// Writes (or inserts) the bytes at the position, or appends them without one; refused past the cap (or the
// flash disk's room for a node's BLOB).
bool PutBytes(TBuffer& blob, std::string_view bytes, bool has_position, int64_t position, bool insert,
              bool stored) {
  if (bytes.empty()) return true;
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  if (!has_position) return Fits(blob, uint64_t{blob.Size()} + n, stored) && blob.Append(bytes.data(), n);
  if (position < 0) return false;
  if (insert) {
    if (position > blob.Size() || !Fits(blob, uint64_t{blob.Size()} + n, stored)) return false;
    blob.Seek(static_cast<uint32_t>(position));
    return blob.Insert(bytes.data(), n);
  }
  if (!Fits(blob, std::max<uint64_t>(blob.Size(), static_cast<uint64_t>(position) + n), stored)) return false;
  const uint32_t old_size = blob.Size();
  if (!blob.WriteAt(bytes.data(), n, static_cast<uint32_t>(position))) return false;
  // A write past the end leaves no stale bytes in the gap.
  if (position > old_size) std::memset(blob.Data() + old_size, 0, static_cast<size_t>(position - old_size));
  return true;
}

// The text argument cut to Len characters (0..255) when Len is given.
std::string CutToLen(std::string text, TArgs& args) {
  if (args.Next()) text.resize(std::min<size_t>(text.size(), std::clamp(ValueToInteger(args.Cur()), 0, 255)));
  return text;
}

// The bytes of a source buffer from Position for Len (the whole source when Len is missing). They stay in
// the source: the writers take care of a source that is the buffer written.
std::string_view SourceBytes(const TBuffer& source, bool has_position, TArgs& args) {
  if (!has_position || !args.Next()) return source.View();
  const int32_t len = ValueToInteger(args.Cur());
  return source.View().substr(0, static_cast<size_t>(std::clamp<int64_t>(len, 0, source.Size())));
}

// Writes the text `count` times one after the other from `position` (the caller has checked that the end
// fits the cap), growing the buffer as needed; a gap past the old end is zeros. The copies are made in the
// buffer itself: the text once, then what is written so far copied behind itself, doubling each time (one
// block fill for a single byte), so a fill of megabytes is a few block copies with no second buffer.
bool FillRepeated(TBuffer& blob, std::string_view text, uint64_t count, uint32_t position) {
  const uint64_t total = count * text.size();
  if (total == 0) return true;
  const uint32_t old_size = blob.Size();
  const uint32_t end = static_cast<uint32_t>(position + total);
  if (end > old_size && !blob.SetSize(end)) return false;
  if (position > old_size) std::memset(blob.Data() + old_size, 0, position - old_size);
  uint8_t* out = blob.Data() + position;
  if (text.size() == 1) {
    std::memset(out, static_cast<uint8_t>(text[0]), static_cast<size_t>(total));
    return true;
  }
  std::memcpy(out, text.data(), text.size());
  for (uint64_t done = text.size(); done < total; done *= 2)
    std::memcpy(out + done, out, static_cast<size_t>(std::min(done, total - done)));
  return true;
}

// Replaces the destination's content by the bytes, keeping its storage when it is large enough (a fresh
// block of megabytes costs more to fault in than to fill). A source inside the destination is refused by
// the callers.
bool ReplaceContent(TBuffer& destination, std::string_view bytes) {
  destination.Reset();
  return bytes.empty() || destination.AppendStr(bytes);
}

uint32_t CheckWidth(TArgs& args) {
  return args.Next() ? static_cast<uint32_t>(ValueToInteger(args.Cur())) : 32;
}

}  // namespace

TEvalArg CallBlobFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context) {
  if (index == kFnBLOB) {
    if (caller == nullptr) return DigitalResult(false);
    caller->SelectBLOB(nullptr, nullptr);
    TNod* node = nullptr;
    TMathArg* variable = nullptr;
    if (!NextArgNodeOrVar(args, context, caller, node, variable)) return DigitalResult(false);
    return DigitalResult(caller->SelectBLOB(node, variable));
  }
  TBuffer* blob = caller != nullptr ? caller->BLOBBuffer() : nullptr;
  // The result without a current BLOB.
  const TEvalArg none = index == kFnBLOBSize || index == kFnBLOBCRC         ? AnalogResult(0)
                        : index == kFnBLOBFind                              ? AnalogResult(-1)
                        : index == kFnBLOBRead || index == kFnBLOBReadField ? TextResult("")
                                                                            : DigitalResult(false);
  if (blob == nullptr) return none;
  const bool stored = caller->BLOBStored();
  switch (index) {
    case kFnBLOBLoad: {
      TNod* node = NextArgNode(args, context);
      TBuffer* source = node != nullptr ? GetAsBuffer(*node) : nullptr;
      if (source == nullptr || !Fits(*blob, source->Size(), stored)) return DigitalResult(false);
      // The node's buffer may be the current BLOB itself (a node selected as the BLOB): nothing to copy.
      if (source == blob) return DigitalResult(true);
      return DigitalResult(ReplaceContent(*blob, source->View()));
    }
    case kFnBLOBSave: {
      TNod* node = nullptr;
      TMathArg* variable = nullptr;
      if (!NextArgNodeOrVar(args, context, caller, node, variable)) return DigitalResult(false);
      if (node != nullptr) {
        // The node's bytes go into the application file: what it gains takes room of the flash disk.
        const TBuffer* held = GetAsBuffer(*node);
        const uint64_t before = held != nullptr ? held->Size() : 0;
        if (blob->Size() > before && !StoreAdmits(THard::TStoreUse::kTree, blob->Size() - before))
          return DigitalResult(false);
        return DigitalResult(SetAsBuffer(*node, blob));
      }
      if (variable->GetKind() == 4) {
        TBuffer* own = static_cast<TMathArgBLOB*>(variable)->Buffer();
        if (own != nullptr && !Fits(uint64_t{own->Size()} + blob->Size())) return DigitalResult(false);
        if (own == blob) return DigitalResult(true);
      }
      variable->SetBLOB(blob);
      return DigitalResult(true);
    }
    case kFnBLOBClear:
      blob->Clear();
      return DigitalResult(true);
    case kFnBLOBCompact:
      return DigitalResult(blob->Shrink(false));
    case kFnBLOBSize:
      if (args.Next()) {
        const uint32_t old_size = blob->Size();
        const uint32_t n =
            static_cast<uint32_t>(std::clamp<int64_t>(ValueToInteger(args.Cur()), 0, kScriptBufferMax));
        if (Fits(*blob, n, stored) && blob->SetSize(n) && n > old_size)
          std::memset(blob->Data() + old_size, 0, n - old_size);
      }
      return AnalogResult(blob->Size());
    case kFnBLOBSwap: {
      const TBlobTarget other = NextArgBlobTarget(args, context, caller);
      if (other.Buffer == nullptr) return DigitalResult(false);
      // Bytes that move from memory into a node's buffer take the flash disk's room; a swap between two
      // nodes' buffers moves none.
      int64_t gain = 0;
      const int64_t difference = int64_t{other.Buffer->Size()} - int64_t{blob->Size()};
      if (stored) gain += difference;
      if (other.NodeHeld) gain -= difference;
      if (gain > 0 && !StoreAdmits(THard::TStoreUse::kTree, static_cast<uint64_t>(gain)))
        return DigitalResult(false);
      blob->Swap(other.Buffer);
      return DigitalResult(true);
    }
    case kFnBLOBWrite:
    case kFnBLOBInsert: {
      if (!args.Next()) return DigitalResult(false);
      const std::string text = ValueToString(args.Cur());
      int64_t position = 0;
      const bool has_position = NextPosition(args, position);
      return DigitalResult(
          PutBytes(*blob, CutToLen(text, args), has_position, position, index == kFnBLOBInsert, stored));
    }
    case kFnBLOBWriteFromBlob:
    case kFnBLOBInsertFromBlob: {
      TBuffer* source = NextArgBlob(args, context, caller);
      if (source == nullptr) return DigitalResult(false);
      int64_t position = 0;
      const bool has_position = NextPosition(args, position);
      const std::string_view bytes = SourceBytes(*source, has_position, args);
      return DigitalResult(
          PutBytes(*blob, bytes, has_position, position, index == kFnBLOBInsertFromBlob, stored));
    }
    case kFnBLOBRead: {
      const int64_t position = args.Next() ? ValueToInteger(args.Cur()) : 0;
      const int64_t len = args.Next() ? ValueToInteger(args.Cur()) : blob->Size();
      if (len < 1 || position < 0 || position >= blob->Size()) return TextResult("");
      return TextResult(blob->View().substr(static_cast<size_t>(position),
                                            static_cast<size_t>(std::min<int64_t>(len, 255))));
    }
    case kFnBLOBReadToBlob: {
      const TBlobTarget target = NextArgBlobTarget(args, context, caller);
      TBuffer* destination = target.Buffer;
      if (destination == nullptr) return DigitalResult(false);
      const int64_t position = args.Next() ? ValueToInteger(args.Cur()) : 0;
      int64_t len = args.Next() ? ValueToInteger(args.Cur()) : blob->Size();
      len = std::min<int64_t>(len, blob->Size());
      std::string_view bytes;
      if (position >= 0 && position < blob->Size() && len > 0)
        bytes = blob->View().substr(static_cast<size_t>(position), static_cast<size_t>(len));
      if (!target.Admits(bytes.size())) return DigitalResult(false);
      if (destination == blob) {
        // Reading the BLOB into itself keeps the bytes read.
        const std::string copy(bytes);
        return DigitalResult(ReplaceContent(*destination, copy));
      }
      return DigitalResult(ReplaceContent(*destination, bytes));
    }
    case kFnBLOBReadField: {
      const int32_t field = args.NextInt();
      const char separator =
          args.Next() && !ValueToString(args.Cur()).empty() ? FirstCharOf(args.Cur()) : '\r';
      return TextResult(CutText(blob->GetField(field, separator, false), kEvalTextMax));
    }
    case kFnBLOBReadFieldToBlob: {
      const TBlobTarget target = NextArgBlobTarget(args, context, caller);
      TBuffer* destination = target.Buffer;
      if (destination == nullptr || !args.Next()) return DigitalResult(false);
      const int32_t field = ValueToInteger(args.Cur());
      const char separator =
          args.Next() && !ValueToString(args.Cur()).empty() ? FirstCharOf(args.Cur()) : '\r';
      if (!target.Admits(blob->FieldView(field, separator).size())) return DigitalResult(false);
      if (destination == blob) {
        std::unique_ptr<TBuffer> part = blob->GetFieldAsBuffer(field, separator);
        if (part == nullptr) part = std::make_unique<TBuffer>();
        destination->Swap(part.get());
        return DigitalResult(true);
      }
      // Copied into the destination's own storage (the same content as a new buffer swapped in).
      ReplaceContent(*destination, blob->FieldView(field, separator));
      return DigitalResult(true);
    }
    case kFnBLOBExtract: {
      if (!args.Next()) return DigitalResult(false);
      const int64_t start = ValueToInteger(args.Cur());
      if (start < 0 || start >= blob->Size()) return DigitalResult(false);
      const int64_t len = args.Next() ? ValueToInteger(args.Cur()) : int64_t{blob->Size()} - start;
      if (len < 1) return DigitalResult(true);
      const int64_t end = std::min<int64_t>(start + len, blob->Size());
      return DigitalResult(
          blob->DeleteRange(static_cast<uint32_t>(start), static_cast<uint32_t>(end), false));
    }
    case kFnBLOBFind: {
      if (!args.Next()) return AnalogResult(-1);
      const std::string text = ValueToString(args.Cur());
      const int64_t start = std::max<int64_t>(args.NextInt(), 0);
      const bool case_sensitive = args.NextInt() > 0;
      uint32_t at = 0;
      if (!blob->FindStr(text, static_cast<uint32_t>(std::min<int64_t>(start, UINT32_MAX)), case_sensitive,
                         at))
        return AnalogResult(-1);
      return AnalogResult(at);
    }
    case kFnBLOBFill: {
      if (!args.Next()) return DigitalResult(false);
      const std::string text = ValueToString(args.Cur());
      if (text.empty()) return DigitalResult(false);
      if (!args.Next()) {
        PutBytes(*blob, text, true, 0, false, stored);
        return DigitalResult(false);
      }
      const int64_t count = std::max(ValueToInteger(args.Cur()), 0);
      int64_t position = blob->Size();
      if (args.Next()) position = ValueToInteger(args.Cur());
      if (position < 0 ||
          !Fits(*blob, static_cast<uint64_t>(position) + static_cast<uint64_t>(count) * text.size(), stored))
        return DigitalResult(false);
      if (count == 0) return DigitalResult(false);
      FillRepeated(*blob, text, static_cast<uint64_t>(count), static_cast<uint32_t>(position));
      return DigitalResult(false);
    }
    case kFnBLOBCRC:
      switch (CheckWidth(args)) {
        case 8:
          return AnalogResult(blob->LRC());
        case 16:
          return AnalogResult(blob->CRC16(false));
        case 32:
          return AnalogResult(blob->CRC32());
        default:
          return AnalogResult(0);
      }
    case kFnBLOBAddCRC:
      switch (CheckWidth(args)) {
        case 8:
          blob->AppendLRC();
          return DigitalResult(true);
        case 16:
          blob->AppendCRC16(false);
          return DigitalResult(true);
        case 32:
          blob->AppendCRC32();
          return DigitalResult(true);
        default:
          return DigitalResult(false);
      }
    default:  // kFnBLOBTestCRC
      switch (CheckWidth(args)) {
        case 8:
          return DigitalResult(blob->CheckLRC());
        case 16:
          return DigitalResult(blob->CheckCRC16(false));
        case 32:
          return DigitalResult(blob->CheckCRC32());
        default:
          return DigitalResult(false);
      }
  }
}

// ---- Table

TEvalArg CallTableFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context) {
  if (index == kFnTABLE) {
    if (caller == nullptr || !args.Next()) return TEvalArg::Error(kEvalErrorSyntax);
    caller->SelectTable(nullptr);
    const std::string path = Trim(ValueToString(args.Cur()));
    TNod* table = path.empty() ? nullptr : FindByPathOfClass(context, path, ClassTNodVarTableau);
    return DigitalResult(caller->SelectTable(table));
  }
  auto* table = static_cast<TNodVarTableau*>(caller != nullptr ? caller->CurrentTable() : nullptr);
  const TEvalArg error = TEvalArg::Error(kEvalErrorSyntax);
  if (table == nullptr) return error;
  // The integer arguments a function needs, all of them there.
  auto ints = [&args](int32_t* out, int n) {
    for (int i = 0; i < n; ++i) {
      if (!args.Next()) return false;
      out[i] = ValueToInteger(args.Cur());
    }
    return true;
  };
  int32_t v[4] = {};
  switch (index) {
    case kFnTABLEDim:
      if (!ints(v, 2)) return error;
      return DigitalResult(table->Dimension(v[0], v[1]));
    case kFnTABLEClear:
      return DigitalResult(table->Redimension());
    case kFnTABLESize:
      return AnalogResult(table->StoreSize());
    case kFnCELLValid:
      if (!ints(v, 2)) return error;
      return DigitalResult(table->CellIsSet(v[0], v[1]));
    case kFnCELLClear: {
      if (!ints(v, 2)) return error;
      v[2] = args.Next() ? ValueToInteger(args.Cur()) : v[0];
      v[3] = args.Next() ? ValueToInteger(args.Cur()) : v[1];
      return DigitalResult(table->FillCells(v[0], v[1], v[2], v[3], TEvalArg::None()));
    }
    case kFnCELLFill:
      if (!ints(v, 4) || !args.Next()) return error;
      return DigitalResult(table->FillCells(v[0], v[1], v[2], v[3], args.Cur()));
    case kFnCELLWrite:
      if (!ints(v, 2) || !args.Next()) return error;
      return DigitalResult(table->WriteCell(v[0], v[1], args.Cur()));
    default: {  // kFnCELLRead
      if (!ints(v, 2)) return error;
      const bool formula = args.NextBool();
      TEvalArg value;
      if (!table->ReadCell(v[0], v[1], formula, value)) return TEvalArg::None();
      return value;
    }
  }
}

// ---- Communication

TEvalArg CallLinkFunction(int index, TArgs& args, TScriptCaller* caller) {
  (void)caller;
  TScriptCommLink& link = CurrentScriptCommLink;
  const bool active = link.Active && link.Receive != nullptr && link.Transmit != nullptr;
  TBuffer* rx = link.Receive;
  TBuffer* tx = link.Transmit;
  switch (index) {
    case kFnConnected:
      return DigitalResult(active && link.Connected);
    case kFnDisconnect:
      link.DisconnectRequest = true;
      return DigitalResult(active && link.Connected);
    case kFnRxSize:
    case kFnTxSize:
      return AnalogResult(active ? (index == kFnRxSize ? rx : tx)->Size() : 0);
    case kFnRxFree:
    case kFnTxFree:
      return AnalogResult(active ? (index == kFnRxFree ? rx : tx)->FreeSpace() : 0);
    case kFnRxClear:
    case kFnTxClear:
      if (active) (index == kFnRxClear ? rx : tx)->Reset();
      return DigitalResult(active);
    case kFnRxChar: {
      if (!active || rx->Size() == 0) return TextResult("");
      std::string one;
      rx->CutStr(0, 1, one, false);
      return TextResult(one);
    }
    case kFnRxString: {
      std::string text;
      if (active) rx->CutStr(0, 255, text, false);
      return TextResult(text);
    }
    case kFnRxLine: {
      std::string line;
      if (active && rx->CutStrUntilChar(0, link.EndOfLine, line, false) && !line.empty()) line.pop_back();
      return TextResult(line);
    }
    case kFnRxBLOB: {
      TBuffer* blob = caller != nullptr ? caller->BLOBBuffer() : nullptr;
      if (!active || rx->Size() == 0 || blob == nullptr) return DigitalResult(false);
      uint32_t at = 0;
      if (!rx->FindChar(link.EndOfLine, 0, at) || !Fits(at)) return DigitalResult(false);
      blob->Reset();
      return DigitalResult(rx->CutUntilCharInto(0, link.EndOfLine, blob, false));
    }
    default: {  // kFnTxString, kFnTxLine
      if (!active || !args.Next()) return DigitalResult(false);
      std::string text = ValueToString(args.Cur());
      if (index == kFnTxLine) text.push_back('\r');
      return DigitalResult(tx->AppendStr(text));
    }
  }
}
