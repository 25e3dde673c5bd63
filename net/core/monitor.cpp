/*
 * Keeps the newest trace lines of one node in a fixed ring, hands them out by age and writes them
 * as an export text. Masking of secrets works on a frame apart from the ring: the ring stores text
 * as it is given, so a frame has to be masked before it is added.
 */
#include "net/core/monitor.h"

#include <algorithm>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace {

// Appends one character of a line in its export form (high bit cleared, control characters escaped).
void AppendExportChar(TBuffer& out, uint8_t c) {
  // The high bit goes first, so byte 0x89 is written as \t just like a plain 9.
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
  // Other control characters become four characters, byte 2 for example \x02, which keeps raw tabs
  // and CRs free to separate the fields and lines of the export.
  if (c < 32) {
    const char esc[4] = {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 15]};
    out.Append(esc, 4);
  } else {
    out.AppendByte(c);
  }
}

constexpr std::string_view kMask = "****";

// "%2A" is the percent-encoded "*", so the leading mark is also found in text that is not yet
// URL-decoded.
bool IsSecretName(std::string_view name) {
  return (!name.empty() && name[0] == '*') || SameText(name.substr(0, 3), "%2A") ||
         ContainsText("PSW", name) || ContainsText("PASS", name) || ContainsText("PWD", name);
}

// A ZEP "ZID" element (the birth element of a data-center request, the closing element of its answer):
// its ST (time and session identifier) and ARG (unit identity and account code, or the server stamp) values
// become "****".
bool MaskZepIdentity(std::string_view line, std::string& out) {
  // On false nothing was appended to the output, so MaskLine can go on with its other rules.
  if (line.substr(0, 5) != "<ZEP " || line.find(" CMD=\"ZID\"") == std::string_view::npos) return false;
  const size_t tag_end = std::min(line.find('>'), line.size());
  size_t start = 0;
  // The search for ARG resumes at the closing quote of the ST value, and a match beyond the first
  // tag end is ignored. ST="12" ARG="ab" becomes ST="****" ARG="****".
  for (std::string_view name : {" ST=\"", " ARG=\""}) {
    const size_t at = line.find(name, start);
    if (at == std::string_view::npos || at > tag_end) continue;
    const size_t value = at + name.size();
    const size_t value_end = line.find('"', value);
    out.append(line.substr(start, value - start)).append(kMask);
    // A value that a trace cut before its closing quote is masked to the end.
    start = value_end == std::string_view::npos ? line.size() : value_end;
    if (start == line.size()) break;
  }
  out.append(line.substr(start));
  return true;
}

// One line (without its end): the Authorization value, a PASS argument, the identity of a ZEP element, or
// the values of secret pairs.
void MaskLine(std::string_view line, std::string& out) {
  if (MaskZepIdentity(line, out)) return;
  std::string upper = UpperCase(line);
  size_t auth = upper.find("AUTHORIZATION:");
  if (auth != std::string::npos) {
    // 14 is the length of "AUTHORIZATION:"; the whole rest of the line is replaced, the scheme
    // name included.
    out.append(line.substr(0, auth + 14)).append(" ").append(kMask);
    return;
  }
  if (SameText(line.substr(0, 5), "PASS ")) {
    out.append(line.substr(0, 5)).append(kMask);
    return;
  }
  static constexpr std::string_view kNameEnds = "&? \t;,";
  // A comma or "?" ends a name but not a value, so it is masked along with the value:
  // "a=1&PASS=x,y&b=2" becomes "a=1&PASS=****&b=2".
  static constexpr std::string_view kValueEnds = "& \t;";
  // The first character not yet copied to the output; text between masked values is copied in one
  // piece when the next secret or the end is reached.
  size_t start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ':' && i > 0 && line[i - 1] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      // A JSON string member ("name":"value"): the value up to its closing quote.
      size_t name_from = line.rfind('"', i - 2);
      if (name_from == std::string_view::npos || !IsSecretName(line.substr(name_from + 1, i - 2 - name_from)))
        continue;
      size_t value_end = line.find('"', i + 2);
      // A quote after a backslash is taken as part of the value, so the search moves on to the
      // next quote.
      while (value_end != std::string_view::npos && line[value_end - 1] == '\\')
        value_end = line.find('"', value_end + 1);
      if (value_end == std::string_view::npos) value_end = line.size();
      out.append(line.substr(start, i + 2 - start)).append(kMask);
      start = i = value_end;
      if (i == line.size()) break;
      continue;
    }
    if (line[i] != '=') continue;
    size_t name_from = line.find_last_of(kNameEnds, i);
    name_from = name_from == std::string_view::npos ? 0 : name_from + 1;
    if (!IsSecretName(line.substr(name_from, i - name_from))) continue;
    size_t value_end = line.find_first_of(kValueEnds, i + 1);
    if (value_end == std::string_view::npos) value_end = line.size();
    out.append(line.substr(start, i + 1 - start)).append(kMask);
    // Moving the index past the value keeps a "=" inside it from being read as another pair.
    start = i = value_end;
    if (i == line.size()) break;
  }
  if (start < line.size()) out.append(line.substr(start));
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
  // The cut at 127 also makes the length fit its byte. Characters of an older, longer line stay
  // behind it, so an entry is to be read through its Text method.
  e.Length = static_cast<uint8_t>(std::min(text.size(), kTextMax));
  std::copy_n(text.data(), e.Length, e.Chars.data());
  next_ = static_cast<uint16_t>((next_ + 1) % kLines);
}

const TNetMonitor::TEntry* TNetMonitor::Newest(int age) const {
  if (age < 0 || age >= kLines) return nullptr;
  // Adding the ring size keeps the index from going negative: with the next index 0, age 0 gives
  // slot 999 and age 999 gives slot 0.
  const TEntry& e = ring_[static_cast<size_t>((next_ + kLines - 1 - age) % kLines)];
  return e.Used != 0 ? &e : nullptr;
}

void TNetMonitor::ExportText(TBuffer& out) const {
  out.AppendStr("KIND\tTIME\tDATA\r");
  for (int i = 0; i < kLines; ++i) {
    // The next slot to write is the oldest one in a full ring. With only three lines stored, slots
    // 3 to 999 are skipped as unused and slots 0, 1 and 2 follow in order.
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
  // The cut at 30 counts the 11 characters of "NetMonitor_", which leaves 19 for the owner's name.
  std::string part = "NetMonitor_" + std::string(owner_name);
  return name + " " + CutText(part, 30) + ".Txt";
}

std::unique_ptr<TTraceRing> MakeNetMonitor(TNod* owner) {
  return std::make_unique<TNetMonitor>(owner);
}

// Each line is masked by itself and its CR or LF copied unchanged, so a masked value cannot
// swallow the next line. A last piece without a line end is masked too.
std::string MaskSecrets(std::string_view frame) {
  std::string out;
  out.reserve(frame.size() + 8);
  while (!frame.empty()) {
    size_t end = frame.find_first_of("\r\n");
    MaskLine(frame.substr(0, end), out);
    if (end == std::string_view::npos) break;
    out.push_back(frame[end]);
    frame.remove_prefix(end + 1);
  }
  return out;
}
