// The console's commands: help, clock, devices, identity, memory, node and report commands and the
// transfers (text lines after DownLoad, or frames between STX and ETX).
#include <malloc.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "kernel/version.h"
#include "kernel/zod.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "tree/console/monitor.h"

namespace {

// A blob longer than this is printed in pieces, one per step. A piece shorter than this also marks
// the end of the blob in StepNodPaging.
constexpr uint32_t kPagingPiece = 255;
// Counts the list positions examined per step, including tasks the filter leaves out, so a long
// list is printed over several steps.
constexpr int kTaskLinesPerStep = 11;
constexpr int kLastCreatedSteps = 100;
// The memory that MR, MW and MC may address: none (a PC process offers no raw memory to a console).
constexpr uint32_t kMemoryWindowStart = 0;
// With a size of 0, InsideMemoryWindow accepts nothing but a length of 0 at address 0, so MR,
// whose length is at least 1 once an address is given, ends in the "Memory Window" error.
constexpr uint32_t kMemoryWindowSize = 0;

struct THelpRow {
  const char* Description;
  const char* Syntax;
};
constexpr THelpRow kHelpRows[] = {
    {"==> ACTION <==", "==> COMMAND <=="},
    {"Help Command", "?"},
    {"Date System", "DATE [New Date]"},
    {"Decimal Mode", "DECIMAL"},
    {"Debug Display", "DEBUG"},
    {"Device Commande", "D cmd"},
    {"Device List/Select", "DEVICE [?,0..x]"},
    {"Hexadecimal Mode", "HEXA"},
    {"Info", "INFO"},
    {"Heap Block", "HB"},
    {"Heap Info [en boucle]", "HI [B]"},
    {"Heap List", "HL"},
    {"Heap Compact", "HC"},
    {"Heap Statistic", "HS"},
    {"Memory Format", "MF [B|W|L]"},
    {"Memory Read", "MR [Address [Len]]"},
    {"Memory Write", "MW Address Val1 [Val2...ValX]"},
    {"Memory Clear", "MC Address Len [Val]"},
    {"Hard Header Q7", "Q7HH"},
    {"Nod", "NOD [Path [Value]]"},
    {"Nod Task List", "NODTSK [DelayFilter]"},
    {"Nod Statistic", "NODST"},
    {"Nod Statistic Clear", "NODSTC"},
    {"Nod Last create", "NODLAST"},
    {"Memory Statistic", "MST"},
    {"Native Heap Info to File", "DHIF"},
    {"File Monitior On/Off", "MON"},
    {"Monitor Procedure", "MONP [ON|OFF]"},
};

// The procedure-timing table of MONP: created by the first MONP ON, kept for the program's life.
struct TMonitorProc {
  static constexpr int kRows = 31;
  struct TRow {
    uint32_t Count = 0;
    // Starts at the largest value so that the first sample compared with it becomes the minimum.
    uint32_t Min = 0xFFFFFFFF;
    uint32_t Total = 0;
    uint32_t Max = 0;
  };
  // Also cleared for a moment while CmdMonitorProcedures prints the rows, then put back.
  bool Recording = false;
  int32_t Start = 0;
  int32_t End = 0;
  std::array<TRow, kRows> Rows{};
  // Clears the rows alone; Start, End and Recording keep their values and are set by the MONP
  // command.
  void Reset() { Rows.fill(TRow{}); }
};
// Returns the owning pointer by reference so that MONP ON can create the table in place. It is
// null until then, and callers must test it.
std::unique_ptr<TMonitorProc>& MonitorProc() {
  static std::unique_ptr<TMonitorProc> table;
  return table;
}

std::string DecRight(uint64_t n, int width) {
  return PadLeft(std::to_string(n), width, ' ');
}

// Caps instead of wrapping, since the printed columns hold 32-bit values: 5 GiB (5368709120) gives
// $FFFFFFFF, where a plain cast would show 1073741824.
uint32_t Saturated32(uint64_t n) {
  return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

// The figures of MST and DHIF, in their printed order: the host's memory, then the allocator's.
struct TMemoryFigure {
  const char* Name;
  uint32_t Value;
};
std::array<TMemoryFigure, 8> HostMemoryFigures() {
  struct sysinfo si {};
  // These defaults stay when sysinfo fails, so every figure but Length then prints as 0.
  uint64_t unit = 1, total = 0, avail = 0, swap_total = 0, swap_free = 0;
  if (sysinfo(&si) == 0) {
    // sysinfo reports memory in units of mem_unit bytes. A unit of 0 is read as 1, which keeps the
    // products from collapsing to 0.
    unit = si.mem_unit != 0 ? si.mem_unit : 1;
    total = si.totalram * unit;
    avail = (si.freeram + si.bufferram) * unit;
    swap_total = si.totalswap * unit;
    swap_free = si.freeswap * unit;
  }
  // Percentage of memory in use: total 1000 and avail 250 give 750 * 100 / 1000 = 75. The min
  // keeps the unsigned subtraction from wrapping when avail exceeds total, and a total of 0 is
  // caught before the division.
  uint32_t load = total > 0 ? static_cast<uint32_t>((total - std::min(avail, total)) * 100 / total) : 0;
  // The page file figures are physical memory plus swap, added in 64 bits before the cap so that
  // the sum cannot wrap first.
  return {{{"Length", 64},
           {"MemoryLoad", load},
           {"TotalPhys", Saturated32(total)},
           {"AvailPhys", Saturated32(avail)},
           {"TotalPageFile", Saturated32(total + swap_total)},
           {"AvailPageFile", Saturated32(avail + swap_free)},
           {"TotalVirtual", 0},
           {"AvailVirtual", 0}}};
}
std::array<TMemoryFigure, 12> HeapFigures() {
  struct mallinfo2 mi = mallinfo2();
  // arena leaves out blocks obtained through mmap, which hblkhd counts, so the address space is
  // the sum of both. TotalAllocated adds hblkhd for the same reason.
  uint64_t space = mi.arena + mi.hblkhd;
  // FreeBig is the free total less the fast-bin part. The min holds it at 0 if the fast-bin figure
  // is the larger one, because these are unsigned values. Figures with no counterpart in mallinfo2
  // are fixed at 0.
  return {{{"TotalAddrSpace", Saturated32(space)},
           {"TotalUncommitted", 0},
           {"TotalCommitted", Saturated32(space)},
           {"TotalAllocated", Saturated32(mi.uordblks + mi.hblkhd)},
           {"TotalFree", Saturated32(mi.fordblks)},
           {"FreeSmall", Saturated32(mi.fsmblks)},
           {"FreeBig", Saturated32(mi.fordblks - std::min(mi.fordblks, mi.fsmblks))},
           {"Unused", Saturated32(mi.keepcost)},
           {"Overhead", 0},
           {"HeapErrorCode", 0},
           {"AllocMemCount", Saturated32(mi.hblks)},
           {"AllocMemSize", Saturated32(mi.hblkhd)}}};
}

// A template because the host and heap arrays differ in length. Each value appears in hexadecimal
// and in right-aligned decimal, so 75 prints as $0000004B and then 75.
template <size_t N>
std::string FigureLines(const std::array<TMemoryFigure, N>& figures) {
  std::string out;
  for (const TMemoryFigure& f : figures)
    out += "\r\n " + PadRight(f.Name, 19) + "= $" + IntToHex(f.Value, 8) + " = " + DecRight(f.Value, 10);
  return out;
}

std::string IdentityLine(std::string_view name, const std::string& value) {
  return "\r\n  " + PadRight(name, 8) + " = " + value;
}

}  // namespace

// Looks the word up from the top of the table with SameText and runs the first match. The result
// tells the caller whether the word was a command, not whether the command succeeded.
bool TMonitor::Dispatch(std::string_view word) {
  using TCommand = void (TMonitor::*)();
  struct TEntry {
    const char* Word;
    // A null Run marks a command handled inside the search loop instead of by a method of its own.
    TCommand Run;
  };
  static constexpr TEntry kCommands[] = {
      {"?", &TMonitor::CmdHelp},
      {"Date", &TMonitor::CmdDate},
      {"Decimal", nullptr},
      {"Hexa", nullptr},
      {"Debug", &TMonitor::CmdDebug},
      {"D", &TMonitor::CmdD},
      {"DEVICE", &TMonitor::CmdDevice},
      {"INFO", &TMonitor::CmdInfo},
      {"MF", &TMonitor::CmdMemoryFormat},
      {"MR", &TMonitor::CmdMemoryRead},
      {"MW", &TMonitor::CmdMemoryWrite},
      {"MC", &TMonitor::CmdMemoryClear},
      {"Q7HH", &TMonitor::CmdHardHeader},
      {"NOD", &TMonitor::CmdNod},
      {"NODTSK", &TMonitor::CmdTaskList},
      {"NODST", &TMonitor::CmdNodStatistics},
      {"NODSTC", nullptr},
      {"NODLAST", &TMonitor::CmdLastCreated},
      {"MST", &TMonitor::CmdMemoryStatistics},
      {"DHIF", &TMonitor::CmdHeapToFile},
      {"MON", &TMonitor::CmdFileMonitor},
      {"MONP", &TMonitor::CmdMonitorProcedures},
      {"FF", nullptr},
      {"DownLoad", &TMonitor::CmdDownLoad},
      {"EndLoad", &TMonitor::CmdEndLoad},
      {"QUIT", nullptr},
  };
  for (const TEntry& e : kCommands) {
    if (!SameText(word, e.Word)) continue;
    // Commands without a method are told apart by the branches below. The last branch sets quit_,
    // so a new table entry with a null Run needs its own branch before it, or typing that word
    // would quit the console.
    if (e.Run != nullptr) {
      (this->*e.Run)();
    } else if (SameText(word, "Decimal") || SameText(word, "Hexa")) {
      hex_mode_ = SameText(word, "Hexa");
      Print(hex_mode_ ? "\r\nMode HEXA !" : "\r\nMode DECIMAL !");
      Prompt();
    } else if (SameText(word, "NODSTC")) {
      // Without a root there are no statistics to clear, and the command answers with just the
      // prompt.
      if (root_ != nullptr) {
        root_->RequestStatsReset();
        Print("\r\n Nod Statistics Clear");
      }
      Prompt();
    } else if (SameText(word, "FF")) {
      Print(std::string(1, kMonFf) + ">>");
    } else {
      quit_ = true;
    }
    return true;
  }
  // The word matched no entry; what to do with it is left to the caller.
  return false;
}

// ---- help, clock, debug

void TMonitor::CmdHelp() {
  std::string text = " MONITOR v3.1.1";
  for (const THelpRow& row : kHelpRows) text += "\r\n" + PadRight(row.Description, 30) + row.Syntax;
  Print(text);
  // Runs before the prompt, so whatever it prints is still part of the help text.
  ExtraHelp();
  Prompt();
}

void TMonitor::CmdDate() {
  // Takes everything after the first blank of the line rather than one argument, so a date and a
  // time separated by a blank stay together.
  size_t blank = last_line_.find(' ');
  std::string text = blank == std::string::npos ? std::string() : TrimLeft(last_line_.substr(blank + 1));
  if (!text.empty()) {
    int32_t local = ParseDateTime(text, 2);
    // A parse result of 0 or less counts as an invalid date, and the clock is not touched in that
    // case because the second test is skipped.
    if (local <= 0 || !SetClockLocal(local, 0)) {
      PrintError("Date");
      return;
    }
  }
  // Reached both with and without a new date. After a change it prints the clock as read back, not
  // the text that was typed.
  Print("\r\nDate: " + FormatSecs(NowLocal(), 2) + "." + IntToStrPad(GetClockMs(), 3));
  Prompt();
}

void TMonitor::CmdDebug() {
  TMonitorShared& shared = MonitorShared();
  std::string debug = Hard() != nullptr ? Hard()->GetDebugText() : std::string();
  Print("\r\nDebug = " + debug + "\r\nDelta.Counter = " + UIntToStr(shared.DeltaCounter));
  // Cleared after printing, so the next DEBUG shows what was counted since this one.
  shared.DeltaCounter = 0;
  Prompt();
}

// ---- devices

void TMonitor::ShowDevice() {
  Print("\r\nDEVICE " + IntToStr(device_) + "/" + DeviceName(device_));
  Prompt();
}

void TMonitor::ListDevices() {
  Print("\r\n Devices");
  PrintRule();
  std::string lines;
  // Empty slots are skipped but the numbers are not closed up: with slots 1 and 3 in use the list
  // shows 1 and 3, the numbers that DEVICE accepts.
  for (int i = 1; i <= kMonitorDevices; ++i)
    if (!MonitorDeviceAt(i).IsEmpty()) lines += "\r\n " + IntToStr(i) + "/" + DeviceName(i);
  Print(lines);
  Prompt();
}

void TMonitor::CmdDevice() {
  std::string arg = GetArg(2);
  if (!arg.empty()) {
    // With no device selected, "?" is not answered here and goes through the lookup below like any
    // other argument.
    if (arg == "?" && device_ != 0) {
      ShowDevice();
      return;
    }
    int32_t n = StrToInt(arg);
    // A number in range selects that slot directly; anything else is looked up as a name. A lookup
    // result of 0 also drops the earlier selection, and the list is shown.
    device_ = n >= 1 && n <= kMonitorDevices ? n : DeviceByName(arg);
    if (device_ != 0) {
      ShowDevice();
      return;
    }
  }
  ListDevices();
}

void TMonitor::CmdD() {
  std::string word = GetArg(2);
  TMonitorDevice device = MonitorDeviceAt(device_);
  // Without a word to pass on, or with no handler in the selected slot, D shows the current
  // selection instead.
  if (word.empty() || device.IsEmpty()) {
    ShowDevice();
    return;
  }
  std::string text = word;
  // When the handler returns false, text is printed as the error, cut to 255 characters. On
  // success nothing more is printed here, so the handler's own output is the whole answer.
  if (!device(*this, kDeviceCommand, text)) PrintError(CutText(text, 255));
}

// ---- identity

void TMonitor::CmdInfo() {
  // SVERSION can be asked for but has no assignment further down, so a value given with it changes
  // nothing.
  static constexpr const char* kKeywords[] = {"ID", "HKIND", "HINDICE", "MAC", "SVERSION", "SKIND"};
  std::string keyword = GetArg(2);
  const char* const* known =
      std::find_if(std::begin(kKeywords), std::end(kKeywords), [&](const char* k) { return keyword == k; });
  // Reads the identity at the moment of the call, which lets the same helper show the values left
  // after a store and recall.
  auto line_of = [](std::string_view name) {
    const TIdentityRecord& id = CurrentIdentity();
    std::string value;
    if (name == "ID") value = IdToText(id.Id);
    if (name == "HKIND") value = UIntToStr(id.HardKind);
    if (name == "HINDICE") value = UIntToStr(id.HardIndex);
    if (name == "MAC") value = MacText(std::span<const uint8_t, 6>(id.Mac, 6));
    if (name == "SVERSION") value = GetProductVersion();
    if (name == "SKIND") value = UIntToStr(id.ProductKind);
    return IdentityLine(name, value);
  };
  // A missing or unknown keyword leads to the full listing, not to an error.
  if (known == std::end(kKeywords)) {
    // Drops the argument from the stored line, so later readers of last_line_ see the bare
    // command.
    last_line_ = "INFO";
    Print("\r\n System Information");
    PrintRule();
    std::string text = "\r\n HARD:";
    for (const char* k : {"ID", "HKIND", "HINDICE", "MAC"}) text += line_of(k);
    text += "\r\n SOFT:" + line_of("SVERSION") + line_of("SKIND");
    text += "\r\n DATES:";
    // The same start time is printed either way; the watchdog flag just picks its label.
    bool watchdog = Hard() != nullptr && Hard()->Watchdog();
    text += IdentityLine(watchdog ? "W.DOG" : "RESET", FormatSecs(GetKernelStartTime(), 2));
    text += IdentityLine("NOW!", FormatSecs(NowLocal(), 2) + " (" + IntToStrPad(GetClockMs(), 4) + ")");
    Print(text);
    Prompt();
    return;
  }
  std::string value = GetArg(3);
  if (!value.empty()) {
    TIdentityRecord& id = CurrentIdentity();
    // Parses in 64 bits and then clamps, so an oversized number does not wrap into the range:
    // 70000 is stored as 65535 and -5 as 0.
    auto word = [&] { return static_cast<uint32_t>(std::clamp<int64_t>(StrToInt64(value), 0, 65535)); };
    if (keyword == "ID") id.Id = TextToId(value);
    if (keyword == "HKIND") id.HardKind = word();
    if (keyword == "HINDICE") id.HardIndex = word();
    if (keyword == "SKIND") id.ProductKind = word();
    if (keyword == "MAC") {
      std::array<uint8_t, 6> mac = ParseMac(value);
      std::copy(mac.begin(), mac.end(), id.Mac);
    }
  }
  THard* hard = Hard();
  // Store and recall run for a plain query too. Recall is attempted even when the store failed,
  // and either failure gives the "Save" error. The line printed at the end is read after both, so
  // it shows the record as the recall left it.
  bool stored = hard != nullptr && hard->StoreIdentity();
  bool recalled = hard != nullptr && hard->RecallIdentity();
  if (!stored || !recalled) {
    PrintError("Save");
    return;
  }
  Print(line_of(keyword));
  Prompt();
}

void TMonitor::CmdHardHeader() {
  const TIdentityRecord& id = CurrentIdentity();
  Print("\r\n Hard Header Q7 (in Q5-Linux)");
  PrintRule();
  Print("\r\n RAM Start     = $" + IntToHex(id.RamStart, 8) + "\r\n RAM Size      = $" +
        IntToHex(id.RamSize, 8) + "\r\n FLASH Start   = $" + IntToHex(id.FlashStart, 8) +
        "\r\n FLASH S.Count = $" + IntToHex(id.FlashSectorCount, 8) + "\r\n FLASH S.Size  = $" +
        IntToHex(id.FlashSectorSize, 8));
  PrintRule();
  Print("\r\n ID      = " + IdToText(id.Id) + "\r\n HKIND   = $" + IntToHex(id.HardKind, 8) +
        "\r\n HINDICE = $" + IntToHex(id.HardIndex, 8) + "\r\n SKIND   = $" + IntToHex(id.ProductKind, 8));
  PrintRule();
  Print("\r\n MAC.Add = " + MacText(std::span<const uint8_t, 6>(id.Mac, 6)));
  Prompt();
}

// ---- memory

bool TMonitor::InsideMemoryWindow(uint32_t address, uint64_t length) const {
  // The length is tested first so that the last subtraction cannot wrap, and address + length is
  // not computed because it could overflow. In a window of 100 bytes, a length of 40 would be
  // accepted up to offset 60.
  return length <= kMemoryWindowSize && address >= kMemoryWindowStart &&
         address - kMemoryWindowStart <= kMemoryWindowSize - length;
}

void TMonitor::CmdMemoryFormat() {
  std::string arg = GetArg(2);
  // Any argument other than L or W selects bytes. mem_format_ also serves as an index into the
  // name and limit tables and as a shift count, so the constants must stay in byte, word, long
  // order.
  if (!arg.empty()) mem_format_ = arg == "L" ? kMemLong : arg == "W" ? kMemWord : kMemByte;
  static constexpr const char* kNames[] = {"Byte ($0..$FF)", "Word ($0..$FFFF)", "LongWord ($0..$FFFFFFFF)"};
  Print(std::string("\r\nMemory Format:") + kNames[mem_format_]);
  PrintDone();
}

void TMonitor::CmdMemoryRead() {
  // When no address is read, the stored address and length are used as they are.
  if (GetArgAddress(2, mem_address_)) {
    GetArgCount(3, mem_length_);
    if (mem_length_ == 0) mem_length_ = 1;
  }
  // mem_length_ counts units of 1, 2 or 4 bytes, so 10 longs need 40 bytes. The 64-bit unit makes
  // the product below 64-bit as well, which keeps a large count from wrapping past the window
  // check.
  uint64_t unit = uint64_t{1} << mem_format_;
  if (!InsideMemoryWindow(mem_address_, mem_length_ * unit)) {
    PrintError("Memory Window");
    return;
  }
  mem_position_ = 0;
  // Just the heading is printed here. The rows are left to the continuation, which starts at step
  // 1, so no prompt follows yet.
  continuation_ = kContMemoryRead;
  step_ = 1;
  Print("\r\n Memory Read");
  PrintRule();
}

void TMonitor::CmdMemoryWrite() {
  uint32_t address = mem_address_;
  if (!GetArgAddress(2, address)) {
    PrintSyntax("MW Address Val1 [Val2...ValX]");
    return;
  }
  static constexpr uint32_t kMax[] = {0xFF, 0xFFFF, 0xFFFFFFFF};
  uint32_t count = 0;
  int32_t value = 0;
  // Reads values from the third word on until one cannot be read; count ends up as the number of
  // accepted values.
  for (int n = 3; GetArgLong(n, value); ++n, ++count) {
    // The cast turns -1 into 4294967295, which is refused in byte and word format but fits in long
    // format.
    if (static_cast<uint32_t>(value) > kMax[mem_format_]) {
      PrintError("Range 0.." + UIntToStr(kMax[mem_format_]));
      return;
    }
  }
  // Converts the count to bytes in 64 bits: three values in word format take 3 << 1 = 6 bytes.
  if (!InsideMemoryWindow(address, uint64_t{count} << mem_format_)) {
    PrintError("Memory Window");
    return;
  }
  // Moves past the last value: three words at $100 leave the address at $106.
  mem_address_ = address + (count << mem_format_);
  Print("\r\n Memory Write");
  PrintDone();
}

void TMonitor::CmdMemoryClear() {
  uint32_t address = 0, length = 0;
  if (!GetArgAddress(2, address) || !GetArgCount(3, length)) {
    PrintSyntax("MC Address Len [Val]");
    return;
  }
  int32_t value = 0;
  GetArgLong(4, value);
  // Limits the fill value to one byte: 300 becomes 255 and -1 becomes 0.
  value = std::clamp(value, 0, 255);
  if (!InsideMemoryWindow(address, length)) {
    PrintError("Memory Window");
    return;
  }
  mem_address_ = address + length;
  Print("\r\n Memory Clear with " + IntToHex(static_cast<uint32_t>(value), 2));
  PrintDone();
}

// ---- nodes

void TMonitor::CmdNod() {
  if (root_ == nullptr) {
    Prompt();
    return;
  }
  std::string path = GetWordAsTyped(2);
  std::string value = GetWordAsTyped(3);
  // A third word means a write before the read. Without one the node is just read, so an empty
  // value cannot be written with this command.
  if (!value.empty()) {
    TZODValue v;
    ValueFromStr(v, value);
    Print(std::string("\r\nWrite ") + (root_->GetOrSetValueByPath(path, v, true) ? "OK!" : "??"));
  }
  // The read follows a write in every case, even a refused one, so the answer shows the value the
  // node holds afterwards.
  Print("\r\nRead ");
  TZODValue v;
  if (!root_->GetOrSetValueByPath(path, v, false)) {
    Print("??");
    Prompt();
    return;
  }
  // Long blobs are handed to StepNodPaging in pieces. Blobs of up to 255 bytes and other kinds go
  // through ValueAsStr in a single print.
  if (v.Kind == kKindBlob && v.Value.Blob != nullptr && v.Value.Blob->Size() > kPagingPiece) {
    paging_ = TBuffer::CreateFromBytes(v.Value.Blob->Data(), v.Value.Blob->Size());
    Print("OK! =\r\n");
    if (paging_ != nullptr) {
      continuation_ = kContNodPaging;
      step_ = 1;
      return;
    }
    Prompt();
    return;
  }
  Print("OK! =\r\n" + ValueAsStr(v));
  Prompt();
}

void TMonitor::StepNodPaging() {
  if (paging_ == nullptr) {
    EndContinuation();
    Prompt();
    return;
  }
  // step_ starts at 1, so the first piece begins at offset 0. A blob of 600 bytes is sent as 255,
  // 255 and 90 bytes from offsets 0, 255 and 510.
  uint32_t from = static_cast<uint32_t>(step_ - 1) * kPagingPiece;
  // The size test comes before the subtraction, which would wrap once from lies past the end.
  uint32_t n = from < paging_->Size() ? std::min(kPagingPiece, paging_->Size() - from) : 0;
  Print(paging_->View().substr(from, n));
  ++step_;
  // A short piece ends the paging. With an exact multiple such as 510 bytes, the third step prints
  // an empty piece and ends there.
  if (n < kPagingPiece) {
    EndContinuation();
    Prompt();
  }
}

void TMonitor::CmdTaskList() {
  if (root_ == nullptr) {
    Prompt();
    return;
  }
  // The sign is dropped, so a filter of -20 works like 20.
  task_filter_ = std::abs(StrToInt(GetArg(2)));
  std::string head = "\r\n Nod Task List (" + UIntToStr(root_->CyclicCount()) + ")";
  if (task_filter_ > 0) head += " Ms.Max>=" + IntToStr(task_filter_);
  Print(head + "\r\n  ID   Ms.Max       Cycle  PATH");
  PrintRule();
  continuation_ = kContTaskList;
  // Used by StepTaskList as the next position to examine, counted from 1, not as a number of
  // steps.
  step_ = 1;
}

void TMonitor::StepTaskList() {
  // The list is fetched again at each step instead of being kept between steps. With no root or no
  // list the count is 0 and the listing ends at once.
  const TNodTaskList* tasks = root_ != nullptr ? root_->TaskList() : nullptr;
  uint32_t count = tasks != nullptr ? tasks->Count() : 0;
  uint32_t pos = static_cast<uint32_t>(step_);
  std::string lines;
  // With 25 tasks the steps cover positions 1 to 11, 12 to 22 and 23 to 25; pos is then 26 and the
  // listing ends. Filtered tasks use up positions, so a step may print nothing and still move on.
  for (int i = 0; i < kTaskLinesPerStep && pos <= count; ++i, ++pos) {
    TNod* node = tasks->At(pos);
    if (node == nullptr || node->LongestRun < task_filter_) continue;
    lines += "\r\n " + IntToStrPad(static_cast<int32_t>(pos), 5) + "  " + DecRight(node->LongestRun, 5) +
             DecRight(node->RunCount, 12) + "  " + StrEllipsis(node->GetPath(), 50);
  }
  if (!lines.empty()) Print(lines);
  step_ = static_cast<int32_t>(pos);
  if (pos > count) {
    EndContinuation();
    Prompt();
  }
}

void TMonitor::CmdNodStatistics() {
  if (root_ == nullptr) {
    Prompt();
    return;
  }
  Print("\r\n Nod Statistics");
  continuation_ = kContNodStatistics;
  step_ = 1;
  // No uptime has this value, so the first step prints its line without waiting for the second to
  // change.
  last_statistics_second_ = -1;
}

void TMonitor::StepNodStatistics() {
  // Steps may come more often than once a second; this limits the output to one line per uptime
  // second. Nothing in this method ends the continuation, so the lines go on until it is ended
  // elsewhere.
  if (root_ == nullptr || GetUptime() == last_statistics_second_) return;
  last_statistics_second_ = GetUptime();
  TNodTreeState* tree = root_->Tree();
  Print("\r\nNod.Count:" + IntToStrPad(static_cast<int32_t>(tree->LiveNodeCount), 6) +
        " Tsk.Count:" + IntToStrPad(static_cast<int32_t>(root_->CyclicCount()), 6) +
        " Tsk.Ms.Min/Moy/Max:" + IntToStrPad(root_->ShortestPassMs(), 5) + "/" +
        IntToStrPad(root_->MeanSpacingMs(), 5) + "/" + IntToStrPad(root_->LongestPassMs(), 5));
}

void TMonitor::CmdLastCreated() {
  if (root_ == nullptr) return;
  Print("\r\nNod Last Create");
  continuation_ = kContLastCreated;
  step_ = 1;
}

void TMonitor::StepLastCreated() {
  if (root_ == nullptr) {
    EndContinuation();
    return;
  }
  // Goes back from the newest serial, one per step: with NextSerial at 501, step 1 looks for 500
  // and step 100 for 401. Serials of 0 or less and those without a node print nothing but still
  // use up a step.
  int32_t serial = root_->Tree()->NextSerial - step_;
  if (TNod* node = serial > 0 ? FindBySerial(root_, serial) : nullptr)
    Print("\r\nID:" + IntToStrPad(serial, 6) + " " + CutText(node->GetPath(), 70));
  if (++step_ > kLastCreatedSteps) {
    EndContinuation();
    Prompt();
  }
}

// ---- reports

void TMonitor::CmdMemoryStatistics() {
  std::string text = "\r\n==> Info Memory Windows" + FigureLines(HostMemoryFigures());
  text += "\r\n==> Info Heap Native" + FigureLines(HeapFigures());
  Print(text);
  TBufferStatistics b = BufferStatistics();
  Print("\r\n==> Info TBuffer Statistics\r\n TBuf Count         = " + DecRight(Saturated32(b.Count), 10) +
        "\r\n Size Net           = " + DecRight(Saturated32(b.Size), 10) +
        "\r\n Size Brut          = " + DecRight(Saturated32(b.Capacity), 10));
  Prompt();
}

void TMonitor::CmdHeapToFile() {
  TBuffer report(65536, 4096);
  // A capacity of 0 means the buffer got no memory, so the command reports an error before
  // anything is appended.
  if (report.Capacity() == 0) {
    Print("\r\nERROR !");
    Prompt();
    return;
  }
  // A generic lambda, since the two figure arrays have different lengths. The columns are
  // separated by tabs.
  auto lines = [&](const auto& figures) {
    for (const TMemoryFigure& f : figures)
      report.AppendStr("\r\n" + std::string(f.Name) + "\t" + UIntToStr(f.Value));
  };
  report.AppendStr("\r\n" + FormatSecs(NowLocal(), 2));
  report.AppendStr("\r\n==> Info Memory Windows");
  lines(HostMemoryFigures());
  report.AppendStr("\r\n==> Info Heap Native");
  lines(HeapFigures());
  TBufferStatistics b = BufferStatistics();
  report.AppendStr("\r\n==> Info TBuffer\r\nCount\t" + IntToStr(b.Count) + "\r\nSize\t" +
                   std::to_string(b.Size));
  report.AppendStr("\r\n==> Info Native Heap\r\nType\tAddress\tSize\tClass\tName");
  // The report goes out through Hard(); without it nothing is written and the command answers
  // ERROR.
  bool written = Hard() != nullptr && Hard()->WriteFile("WDHeapList.txt", report);
  Print(written ? "\r\nOK !" : "\r\nERROR !");
  Prompt();
}

void TMonitor::CmdFileMonitor() {
  TMonitorShared& shared = MonitorShared();
  Print(shared.FileMonitor ? "\r\nFile Monitor Run." : "\r\nFile Monitor Stop.");
  shared.FileMonitor = !shared.FileMonitor;
  Prompt();
}

// MONP without an argument, or with one that is neither ON nor OFF, changes no setting and prints
// the table as it stands. The report follows ON and OFF as well.
void TMonitor::CmdMonitorProcedures() {
  std::unique_ptr<TMonitorProc>& table = MonitorProc();
  std::string arg = GetArg(2);
  if (arg == "ON") {
    if (table == nullptr) table = std::make_unique<TMonitorProc>();
    // A second ON starts again from empty rows, while OFF keeps the rows so that they can still be
    // printed later.
    table->Reset();
    table->Start = NowUtc();
    table->Recording = true;
  } else if (arg == "OFF" && table != nullptr) {
    table->End = NowUtc();
    table->Recording = false;
  }
  if (table == nullptr) {
    Print("\r\n   No Monitored Procedure...");
    Prompt();
    return;
  }
  // Recording is held off while the rows are read and restored after printing. The heading uses
  // the saved state, and a return added in between would leave recording switched off.
  bool recording = table->Recording;
  table->Recording = false;
  std::string text = std::string("\r\n==> Monitor Procedure ") + (recording ? "ON" : "Off");
  text += "\r\nVersion:;" + GetProductVersion() + ";";
  text += "\r\nDate Start:;" + FormatSecs(table->Start, 2) + ";";
  text += "\r\nDate End:;" + FormatSecs(table->End, 2) + ";";
  text += "\r\nProc_ID;Count;Min_Us;Total_Us;Max_Us;";
  for (int i = 0; i < TMonitorProc::kRows; ++i) {
    const TMonitorProc::TRow& r = table->Rows[static_cast<size_t>(i)];
    text += "\r\n" + IntToStr(i) + ";";
    // A row without samples prints four empty fields, which keeps the columns aligned and hides
    // the 0xFFFFFFFF that Min starts from.
    if (r.Count == 0)
      text += ";;;;";
    else
      text += UIntToStr(r.Count) + ";" + UIntToStr(r.Min) + ";" + UIntToStr(r.Total) + ";" +
              UIntToStr(r.Max) + ";";
  }
  Print(text);
  table->Recording = recording;
  Prompt();
}

// ---- transfers

bool TMonitor::OpenTransfer(uint32_t size) {
  // Any earlier block is dropped before the size is checked. A refused transfer therefore leaves
  // transfer_ null, which the other transfer methods take to mean that none is open.
  transfer_.reset();
  if (size == 0 || size > kTransferMax) return false;
  transfer_ = std::make_unique<TBuffer>(0, 65536);
  // Reserves the announced size plus a margin, but at most 1 MiB: 10000 reserves 10256 bytes,
  // while a 5 MiB announcement does not claim its full memory before any data has arrived.
  if (!transfer_->Reserve(std::min<uint32_t>(size + 256, 1u << 20))) {
    transfer_.reset();
    return false;
  }
  transfer_size_ = size;
  transfer_sum_ = 0;
  // Echo stays off while data arrives; CheckTransfer turns it back on.
  echo_ = false;
  return true;
}

void TMonitor::CmdDownLoad() {
  std::string arg = GetArg(2);
  size_t eq = arg.find('=');
  // The size follows the "=" in the argument. Without one it is 0, which OpenTransfer refuses.
  uint32_t size = eq == std::string::npos ? 0 : ParseUInt(arg.substr(eq + 1));
  // Data will come as text lines, so the state of an earlier frame must not affect this transfer.
  transfer_header_ = false;
  transfer_apply_ = false;
  if (!OpenTransfer(size)) {
    Print("\r\nDownLoad ???");
    Prompt();
    return;
  }
  // Success is answered with the acknowledge character and no prompt, as the sender goes on with
  // data lines.
  Print(std::string("\r\n") + kMonAck);
}

void TMonitor::TextTransferLine() {
  if (transfer_ == nullptr) return;
  // Skips the leading character of the line, which is not data. The line must not be empty,
  // because substr(1) throws on an empty view.
  std::string data = RemoveControlChars(std::string_view(last_line_).substr(1));
  // Two hexadecimal digits make one byte and an unpaired last digit is ignored: "0A1B2" gives $0A
  // and $1B.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    uint8_t b = HexToByte(std::string_view(data).substr(i, 2));
    // The sum is kept to 16 bits and also includes bytes that the limit below keeps out of the
    // buffer.
    transfer_sum_ = (transfer_sum_ + b) & 0xFFFF;
    // Nothing beyond the announced size and its margin is kept: the size check then fails.
    if (transfer_->Size() < transfer_size_ + 256u) transfer_->AppendByte(b);
  }
  Print(std::string("\r") + kMonAck + "DownLoad:" + IntToStrPad(static_cast<int32_t>(transfer_size_), 8) +
        "/" + IntToStrPad(static_cast<int32_t>(transfer_->Size()), 8));
}

// Both transfer forms end here: EndLoad passes the sum from its argument, a frame the sum from its
// last four bytes. The size is compared first, so a block of the wrong length is reported as a
// size error whatever its checksum.
void TMonitor::CheckTransfer(uint32_t announced_check) {
  if (transfer_ != nullptr) {
    uint32_t received = transfer_->Size();
    if (received != transfer_size_) {
      Print(std::string("\r\n") + kMonNak + "DownLoad #### Erreur Size (" + UIntToStr(received) + "<>" +
            UIntToStr(transfer_size_) + ")");
    } else if (announced_check != transfer_sum_) {
      Print(std::string("\r\n") + kMonNak + "DownLoad #### Erreur CheckSum (" + UIntToStr(announced_check) +
            "<>" + UIntToStr(transfer_sum_) + ")");
    } else {
      // A transferred image cannot be applied on this system.
      if (transfer_apply_) PrintError("Version non Q7 !");
      Print(std::string("\r\n") + kMonAck + "DownLoad Ok !");
    }
    // The block is never applied: it is not kept after its check.
    transfer_.reset();
  }
  // Runs even with no transfer open, so a stray EndLoad still gets a prompt and has echo restored.
  Prompt();
  echo_ = true;
}

void TMonitor::CmdEndLoad() {
  std::string arg = GetArg(2);
  size_t eq = arg.find('=');
  // Without a "=" the expected sum is 0, which matches only when the received bytes add up to 0.
  uint32_t check = eq == std::string::npos ? 0 : ParseUInt(arg.substr(eq + 1));
  CheckTransfer(check);
}

// Resets the framing flags alone; transfer_ and echo_ are not touched here.
void TMonitor::EndTransfer() {
  binary_ = false;
  escape_ = false;
  transfer_header_ = false;
}

// Takes a frame byte by byte. STX opens it, DLE marks the next byte as escaped and ETX closes it.
// Other bytes go to the 8-byte header first and then to the data.
void TMonitor::TransferByte(uint8_t byte) {
  // Tested before the control bytes, so an escaped value is taken as data even when it decodes to
  // one of them. The sender's offset of 128 is removed: 130 after DLE becomes 2.
  if (escape_) {
    escape_ = false;
    byte = static_cast<uint8_t>(byte - 128);
  } else if (byte == kMonitorSTX) {
    // A frame starts: its first 8 bytes are the options word and the size.
    binary_ = true;
    // Replaces any transfer still open, so a new STX restarts from the header.
    transfer_ = std::make_unique<TBuffer>(8, 0);
    transfer_size_ = 0;
    transfer_sum_ = 0;
    transfer_apply_ = false;
    transfer_header_ = true;
    return;
  } else if (byte == kMonitorDLE) {
    escape_ = true;
    return;
  } else if (byte == kMonitorETX) {
    // At least four bytes are needed, since the last four are the checksum. Bytes of an unfinished
    // header are not data and are not checked.
    if (transfer_ != nullptr && !transfer_header_ && transfer_->Size() > 3) {
      uint32_t n = transfer_->Size();
      const uint8_t* d = transfer_->Data() + n - 4;
      // The lowest byte comes first: 2C 01 00 00 gives 300.
      uint32_t check = d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
      // The sum covers the data bytes, not the four bytes of the checksum itself.
      transfer_sum_ -= d[0] + d[1] + d[2] + d[3];
      // The checksum bytes are cut off before the check, which compares the buffer's size with the
      // announced data size.
      transfer_->SetSize(n - 4);
      CheckTransfer(check);
    }
    // The frame ends here in every case, so that a refused frame never leaves the console deaf.
    EndTransfer();
    return;
  }
  // Drops bytes that belong to no transfer. This includes the rest of a frame whose header was
  // refused, up to its ETX.
  if (transfer_ == nullptr) return;
  if (transfer_header_) {
    transfer_->AppendByte(byte);
    if (transfer_->Size() < 8) return;
    const uint8_t* d = transfer_->Data();
    // Both header words must be read before OpenTransfer, which frees the buffer that d points
    // into.
    uint32_t options = d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
    uint32_t size = d[4] | d[5] << 8 | d[6] << 16 | static_cast<uint32_t>(d[7]) << 24;
    transfer_header_ = false;
    if (!OpenTransfer(size)) {
      Print("\r\nDownLoad ???");
      Prompt();
      return;
    }
    // Only the lowest bit of the options word is used.
    transfer_apply_ = (options & 1) != 0;
    Print(std::string("\r\n") + kMonAck + "DownLoad");
    return;
  }
  // Adds every data byte, including the four checksum bytes, which are taken off again at ETX.
  // Unlike the text form, this sum is not reduced to 16 bits.
  transfer_sum_ += byte;
  // Storage stops at the announced size plus a margin of 256 and the four checksum bytes. For 1000
  // bytes that is 1260; less the checksum, 1256 remain, and the size check fails.
  if (transfer_->Size() >= transfer_size_ + 256u + 4u) return;
  transfer_->AppendByte(byte);
  // Sends a progress mark after each 65536 stored bytes.
  if (transfer_->Size() % 65536 == 0) Output(std::string(1, kMonAck) + ".");
}
