/*
 * Keeps the latest traffic lines of a network in a fixed ring and turns them into tab-separated
 * text for download. Add overwrites the oldest entry once the ring is full, and next_ is the slot
 * it will write next. Newest and ExportText both work out their positions from next_, one
 * backwards and one forwards.
 */
#include "net/monitor.h"

#include <algorithm>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace {

// Appends one character of a line in its export form (high bit cleared, control characters escaped).
void AppendExportChar(TBuffer& out, uint8_t c) {
  // The high bit goes first, so 0x8D is treated as 0x0D and comes out as an escaped carriage
  // return.
  c &= 0x7F;
  switch (c) {
    case 9:
      out.AppendStr("\\t");
      return;
    case 10:
      out.AppendStr("\\n");
      return;
    case 13:
      out.AppendStr("\\r");
      return;
    default:
      break;
  }
  if (c < 32) {
    // The array has no terminating zero, hence the explicit length; byte 1 gives the four
    // characters \x01.
    const char esc[4] = {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 15]};
    out.Append(esc, 4);
  } else {
    out.AppendByte(c);
  }
}

}  // namespace

const char* MonitorKindText(uint8_t kind) {
  switch (kind) {
    case 0:
      return "<Tx";
    case 1:
      return "Rx>";
    case 3:
      return "---";
    default:
      return "ERR";
  }
}

TNetMonitor::TNetMonitor(TNod* owner) : owner_(owner) {}

void TNetMonitor::Clear() {
  next_ = 0;
  ring_.fill(TEntry{});
}

void TNetMonitor::Add(uint8_t kind, std::string_view text) {
  UpdateClock();
  TEntry& e = ring_[next_];
  e.Used = 1;
  e.Kind = kind;
  e.Time = static_cast<uint32_t>(NowLocal());
  e.Length = static_cast<uint8_t>(std::min(text.size(), kTextMax));
  std::copy_n(text.data(), e.Length, e.Chars.data());
  next_ = static_cast<uint16_t>((next_ + 1) % kLines);
}

const TNetMonitor::TEntry* TNetMonitor::Newest(int age) const {
  if (age < 0 || age >= kLines) return nullptr;
  // Adding kLines keeps the sum from going negative: with next_ at 0, age 0 gives the last slot.
  const TEntry& e = ring_[static_cast<size_t>((next_ + kLines - 1 - age) % kLines)];
  return e.Used != 0 ? &e : nullptr;
}

void TNetMonitor::ExportText(TBuffer& out) const {
  out.AppendStr("KIND\tTIME\tDATA\r");
  for (int i = 0; i < kLines; ++i) {
    // Starting at next_ gives the lines from oldest to newest; unused slots of a ring not yet full
    // are skipped.
    const TEntry& e = ring_[static_cast<size_t>((next_ + i) % kLines)];
    if (e.Used == 0) continue;
    out.AppendStr(MonitorKindText(e.Kind));
    out.AppendByte('\t');
    out.AppendStr(FormatSecs(static_cast<int32_t>(e.Time), 6));
    out.AppendByte('\t');
    for (char c : e.Text()) AppendExportChar(out, static_cast<uint8_t>(c));
    out.AppendByte('\r');
  }
}

std::string MonitorExportFileName(std::string_view owner_name, int32_t local_secs) {
  std::string ymd = CutText(FormatSecs(local_secs, 8), 8);  // YYYYMMDD
  std::string name =
      ymd.size() == 8 ? ymd.substr(0, 4) + "_" + ymd.substr(4, 2) + "_" + ymd.substr(6, 2) : "";
  std::string part = "NetMonitor_" + std::string(owner_name);
  // The limit of 30 includes the 11 characters of the prefix, which leaves 19 for the owner's
  // name.
  return name + " " + CutText(part, 30) + ".Txt";
}

std::unique_ptr<TTraceRing> MakeNetMonitor(TNod* owner) {
  return std::make_unique<TNetMonitor>(owner);
}
