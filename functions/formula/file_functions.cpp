// The built-in functions on files: host files and the flash disk through the hardware object, subtree copies
// to and from files, the script's folder, trace exports and the start of host programs.
//
// Every file name stays inside the data folder: a name is relative to the calling script's own folder
// (DirectorySet changes that folder, never the process's working folder); an absolute name, a drive name or
// a ".." component is refused, and the hardware object refuses symbolic links that lead out. A file read into
// a buffer stays within kScriptBufferMax. WinExecute starts only the programs that the setting
// SCRIPT.WinExecute lists (absolute paths separated by ";"), with an argument vector and never a shell.
#include <algorithm>

#include "functions/formula/function_args.h"
#include "functions/formula/function_hooks.h"
#include "functions/formula/function_table.h"
#include "host/log.h"
#include "host/program_start.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/zod.h"
#include "nodes/node.h"
#include "nodes/values.h"

// Runs the file functions on behalf of scripts. CallFileFunction sends the subtree and flash
// groups to their own helpers by index range and handles the rest itself. A file name argument
// passes through NextFileName, which turns it into a relative name, and the hardware object then
// does the disk work. Whole contents travel through a TBuffer filled by ReadCapped, mostly a local
// one, so that a failed read leaves the target as it was. Failure shows as false, 0, -1 or an
// empty text, depending on the function.
THook<bool(int16_t function)> FlashFileConfigHook;
THook<int32_t(TNod& trace, TBuffer& out, int32_t start, int32_t end, bool ymdhms)> TraceExportHook;

namespace {

// Limits the whole joined name, folder included, not the single component.
constexpr size_t kFileNameMax = 255;

// The name's components joined by "/" after the folder's; false for an absolute or drive name, a ".."
// component or an empty result. "." components are dropped.
bool JoinInside(std::string_view folder, std::string_view name, std::string& out) {
  std::string text(Trim(std::string(name)));
  // Backslashes become slashes before any test, so that "\x" counts as absolute and "..\x" shows
  // its ".." component.
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.empty() || text[0] == '/' || (text.size() >= 2 && text[1] == ':')) return false;
  std::vector<std::string> parts;
  // The folder is split by the same rules as the name. Folder "a/b" and name ".\c//d.txt" give the
  // parts a, b, c and d.txt, joined as "a/b/c/d.txt". A ".." is refused, not resolved, so "x/../y"
  // fails too.
  for (std::string_view base : {folder, std::string_view(text)}) {
    size_t start = 0;
    // The test includes start equal to the size: an empty folder gets one pass with an empty part,
    // which is dropped. Each pass moves start past the separator, so the last one leaves it at
    // size + 1 and ends the loop.
    while (start <= base.size()) {
      size_t end = base.find('/', start);
      if (end == std::string_view::npos) end = base.size();
      const std::string_view part = base.substr(start, end - start);
      if (part == "..") return false;
      if (!part.empty() && part != ".") parts.emplace_back(part);
      start = end + 1;
    }
  }
  out.clear();
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  // The name "." alone gives an empty result and fails without a folder, but gives the folder
  // itself when there is one. The string is filled before the length is tested, so use it only
  // after true.
  return !out.empty() && out.size() <= kFileNameMax;
}

// A line to the log at most once a second, so that a script repeating a call cannot flood the log.
void LogAtMostOnceASecond(const std::string& line) {
  // The gate is static and so shared by all callers: different messages compete for the same
  // second, and a missing line doesn't prove that nothing happened.
  static TLogGate gate(1);
  gate.Log(line);
}

// The next argument as a file name inside the data folder (relative to the script's folder when with_folder).
bool NextFileName(TArgs& args, TScriptCaller* caller, std::string& name, bool with_folder = true) {
  // A refused name has still used up its argument, so callers can go on reading the later ones at
  // their right places.
  if (!args.Next()) return false;
  const std::string folder = with_folder && caller != nullptr ? caller->FileFolder() : std::string();
  if (JoinInside(folder, ValueToString(args.Cur()), name)) return true;
  LogAtMostOnceASecond("script: file name refused (outside the data folder): " +
                       CutText(ValueToString(args.Cur()), 80));
  return false;
}

// The whole file, when it fits the cap.
bool ReadCapped(THard& hard, const std::string& name, TBuffer& out) {
  // Asking for the size first avoids loading a huge file just to reject it. The second test covers
  // a file that grew between the two calls.
  if (hard.FileSize(name) > kScriptBufferMax) return false;
  return hard.ReadFile(name, out) && out.Size() <= kScriptBufferMax;
}

// The arguments of a program: words separated by blanks, a double-quoted run kept as one word.
std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  // Tells an empty word from no word: a pair of quotes with nothing between them sets it and
  // yields an empty argument, while several blanks in a row yield nothing. Quotes only switch the
  // mode, so "my file"x becomes the one word my filex, and an unclosed quote runs to the end of
  // the text.
  bool any = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(c);
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Compares the whole program name with each trimmed entry, case included. With the list
// "/usr/bin/a; /opt/b", the name "/opt/b" passes, while "b" and "/opt/b -x" don't; arguments
// belong in the second argument of the call. An empty setting allows no program.
bool AllowedProgram(THard& hard, const std::string& program) {
  const std::string list = hard.ConfigReadStr("SCRIPT", "WinExecute", "");
  const int count = FieldCount(list, ';');
  for (int i = 1; i <= count; ++i) {
    const std::string entry = Trim(GetField(list, i, ';'));
    if (!entry.empty() && entry[0] == '/' && entry == program) return true;
  }
  return false;
}

// Takes the program and one text of arguments, which is split into words here. Without a hardware
// object there is no list to consult, so the call is refused like an unlisted program.
TEvalArg WinExecute(TArgs& args, THard* hard) {
  if (!args.Next()) return DigitalResult(false);
  const std::string program = Trim(ValueToString(args.Cur()));
  const std::vector<std::string> arguments = SplitArguments(args.NextText());
  if (hard == nullptr || !AllowedProgram(*hard, program)) {
    LogAtMostOnceASecond("script: WinExecute refused, not in SCRIPT.WinExecute: " + CutText(program, 80));
    return DigitalResult(false);
  }
  const bool started = StartProgram(program, arguments);
  LogAtMostOnceASecond(std::string("script: WinExecute ") + (started ? "started " : "could not start ") +
                       CutText(program, 80));
  return DigitalResult(started);
}

// Names are read with with_folder false, so they are relative to the data folder whatever
// DirectorySet chose. The functions that move content use the caller's BLOB and give false when
// there is none.
TEvalArg FlashFunction(int index, TArgs& args, TScriptCaller* caller, THard* hard) {
  TBuffer* blob = caller != nullptr ? caller->BLOBBuffer() : nullptr;
  std::string name;
  switch (index) {
    case kFnFlashReady:
      return DigitalResult(hard != nullptr && hard->StorageReady() && !hard->WritePending());
    case kFnFlashFree:
      return AnalogResult(hard != nullptr ? static_cast<double>(hard->DiskFree()) : 0);
    case kFnFlashFileSize:
      // A refused name or missing hardware object gives -1 here, but 0 in kFnFileSize.
      if (hard == nullptr || !NextFileName(args, caller, name, false)) return AnalogResult(-1);
      return AnalogResult(hard->FileSize(name));
    case kFnFlashFileToBLOB:
    case kFnFlashFileByIndex: {
      if (hard == nullptr || blob == nullptr || !NextFileName(args, caller, name, false))
        return DigitalResult(false);
      // Read into a local buffer and swapped in only after success, so a failed read leaves the
      // caller's BLOB unchanged.
      TBuffer content;
      if (!ReadCapped(*hard, name, content)) return DigitalResult(false);
      blob->Swap(&content);
      return DigitalResult(true);
    }
    case kFnFlashFileFromBLOB:
      if (hard == nullptr || blob == nullptr || !NextFileName(args, caller, name, false))
        return DigitalResult(false);
      return DigitalResult(hard->WriteFile(name, *blob));
    case kFnFlashFileKill:
      return DigitalResult(hard != nullptr && NextFileName(args, caller, name, false) &&
                           hard->DeleteFile(name));
    case kFnFlashFileExist:
      return DigitalResult(hard != nullptr && NextFileName(args, caller, name, false) &&
                           hard->FileExists(name, false));
    case kFnFlashFileRename: {
      std::string target;
      if (hard == nullptr || !NextFileName(args, caller, name, false) ||
          !NextFileName(args, caller, target, false))
        return DigitalResult(false);
      return DigitalResult(hard->RenameFile(name, target));
    }
    default: {  // kFnFlashFileConfig
      if (!args.Next()) return DigitalResult(false);
      const int32_t function = ValueToShort(args.Cur());
      // Only 1 to 3 reach the hook, so the cast to int16_t can't change the value.
      if (function < 1 || function > 3) return DigitalResult(false);
      return DigitalResult(FlashFileConfigHook(static_cast<int16_t>(function)));
    }
  }
}

// The order of the arguments depends on the direction: the copies read the node and then the file
// name, while the pastes read the file name, the destination and then the child name.
TEvalArg ZodFileFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context, THard* hard) {
  std::string name;
  if (index == kFnZODCopyToFile || index == kFnZODCopyValueToFile) {
    TNod* node = NextArgNode(args, context);
    if (node == nullptr || hard == nullptr || !NextFileName(args, caller, name)) return DigitalResult(false);
    TZOD stream(102400, 102400);
    // The file is written only once the subtree is completely in the stream, so a failed copy
    // leaves an existing file untouched.
    if (!CopySubtree(node, index == kFnZODCopyToFile, stream)) return DigitalResult(false);
    return DigitalResult(hard->WriteFile(name, stream));
  }
  const bool has_name = NextFileName(args, caller, name);
  TNod* destination = NextArgNode(args, context);
  const std::string child_name = args.NextText();
  if (!has_name || destination == nullptr || hard == nullptr) return DigitalResult(false);
  TZOD stream;
  if (!ReadCapped(*hard, name, stream)) return DigitalResult(false);
  return DigitalResult(PasteSubtree(context, destination, stream, index == kFnZODAppendFromFile, child_name));
}

}  // namespace

// The two range tests need the constants of each group to stay contiguous. Hard() may give null,
// so the cases that use the hardware object test it before the call.
TEvalArg CallFileFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context) {
  THard* hard = Hard();
  if (index >= kFnZODCopyToFile && index <= kFnZODAppendFromFile)
    return ZodFileFunction(index, args, caller, context, hard);
  if (index >= kFnFlashReady && index <= kFnFlashFileConfig) return FlashFunction(index, args, caller, hard);
  std::string name;
  std::string target;
  switch (index) {
    case kFnFileExist:
      return DigitalResult(hard != nullptr && NextFileName(args, caller, name) &&
                           hard->FileExists(name, false));
    case kFnFileDate:
      return AnalogResult(hard != nullptr && NextFileName(args, caller, name) ? hard->FileDate(name) : 0);
    case kFnFileSize:
      return AnalogResult(hard != nullptr && NextFileName(args, caller, name) ? hard->FileSize(name) : 0);
    case kFnFileCopy:
    case kFnFileAppend:
    case kFnFileRename: {
      if (hard == nullptr || !NextFileName(args, caller, name) || !NextFileName(args, caller, target))
        return DigitalResult(false);
      // A rename moves no content, so it leaves before the read and isn't bound by
      // kScriptBufferMax.
      if (index == kFnFileRename) return DigitalResult(hard->RenameFile(name, target));
      TBuffer content;
      // Copy and append go through memory, so a source above kScriptBufferMax is refused before
      // the target is touched. For an append the cap applies to the source, not to the length the
      // target reaches.
      if (!ReadCapped(*hard, name, content)) return DigitalResult(false);
      return DigitalResult(index == kFnFileAppend ? hard->AppendFile(target, content)
                                                  : hard->WriteFile(target, content));
    }
    case kFnFileClear:
      return DigitalResult(hard != nullptr && NextFileName(args, caller, name) && hard->EmptyFile(name));
    case kFnFileDelete:
      return DigitalResult(hard != nullptr && NextFileName(args, caller, name) && hard->DeleteFile(name));
    case kFnFileWrite: {
      if (hard == nullptr || !NextFileName(args, caller, name)) return DigitalResult(false);
      return DigitalResult(hard->AppendTextToFile(name, args.NextText()));
    }
    case kFnFileToObject: {
      // The outcome is kept instead of returning at once, because the result depends first on
      // whether the node, a later argument, was found.
      const bool has_name = NextFileName(args, caller, name);
      TNod* node = NextArgNodeByPath(args, context);
      const bool append = args.NextBool();
      const int64_t start = args.NextInt();
      const int64_t size = args.NextInt();
      if (node == nullptr) return DigitalResult(false);
      TBuffer content;
      // True tells only that the node exists: after a refused name or failed read the node keeps
      // its value and the result is still true.
      if (!has_name || hard == nullptr || !ReadCapped(*hard, name, content)) return DigitalResult(true);
      // The bytes before start are removed first, so size counts from there. A 10-byte file with
      // start 4 and size 3 shrinks to 6 bytes and then to 3, those at offsets 4 to 6. A start of
      // 50 is limited to 10 and leaves nothing.
      if (start > 0)
        content.DeleteRange(0, static_cast<uint32_t>(std::min<int64_t>(start, content.Size())), false);
      // A size of 0, a negative one or one beyond the remainder keeps all that is left.
      if (size > 0 && size < content.Size()) content.SetSize(static_cast<uint32_t>(size));
      if (append) {
        TBuffer* current = GetAsBuffer(*node);
        // The old value is copied and joined here, not extended in place, so exceeding the cap
        // leaves the node unchanged.
        TBuffer joined;
        if (current != nullptr) joined.AppendBuffer(current);
        // The sum is made in 64 bits so that two large sizes can't wrap around and pass the test.
        if (uint64_t{joined.Size()} + content.Size() > kScriptBufferMax) return DigitalResult(true);
        joined.AppendBuffer(&content);
        SetAsBuffer(*node, &joined);
      } else {
        SetAsBuffer(*node, &content);
      }
      return DigitalResult(true);
    }
    case kFnFileFromObject: {
      TNod* node = NextArgNode(args, context);
      const bool has_name = NextFileName(args, caller, name);
      const bool append = args.NextBool();
      if (node == nullptr) return DigitalResult(false);
      if (!has_name || hard == nullptr) return DigitalResult(true);
      // Emptied before the value is looked at, so without append a node with no content leaves an
      // empty file. With append such a node changes nothing.
      if (!append) hard->EmptyFile(name);
      TBuffer* value = GetAsBuffer(*node);
      if (value != nullptr && value->Size() > 0) hard->AppendFile(name, *value);
      return DigitalResult(true);
    }
    case kFnDirectoryGet:
      return TextResult(caller != nullptr ? caller->FileFolder() : std::string());
    case kFnDirectorySet: {
      if (caller == nullptr || hard == nullptr) return TextResult("");
      const std::string before = caller->FileFolder();
      const std::string text = args.NextText();
      // An empty path makes the data folder current again.
      if (Trim(text).empty()) {
        caller->SetFileFolder("");
        return TextResult(before);
      }
      std::string folder;
      // The path is relative to the current folder: "b" given while "a" is current selects "a/b".
      // As ".." is refused, the way back up is the empty path handled above, then a path from the
      // data folder.
      if (!JoinInside(before, text, folder) || !hard->DirectoryExists(folder)) {
        LogAtMostOnceASecond("script: DirectorySet refused: " + CutText(text, 80));
        return TextResult("");
      }
      caller->SetFileFolder(folder);
      // The result is the folder before the change, not the new one.
      return TextResult(before);
    }
    case kFnWinExecute:
      return WinExecute(args, hard);
    default: {  // kFnTraceFnctExportBlob
      TBuffer* blob = caller != nullptr ? caller->BLOBBuffer() : nullptr;
      TNod* trace = NextArgNode(args, context);
      const int32_t start = args.NextInt();
      const int32_t end = args.NextInt();
      const bool ymdhms = args.NextBool();
      if (blob == nullptr || trace == nullptr) return AnalogResult(0);
      // Exported to a local buffer first, so the BLOB receives either all the lines or none.
      TBuffer lines;
      const int32_t count = TraceExportHook(*trace, lines, start, end, ymdhms);
      // Lines are added after what the BLOB already holds, so the cap is tested on the sum; going
      // over it gives 0, as does an export without lines.
      if (count <= 0 || uint64_t{blob->Size()} + lines.Size() > kScriptBufferMax) return AnalogResult(0);
      blob->AppendBuffer(&lines);
      return AnalogResult(count);
    }
  }
}
