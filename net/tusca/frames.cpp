/*
 * Builds and reads the fixed-length frames of the Tusca transfer. An outgoing frame is put
 * together as plain 7-bit text with its check character, and TuscaWithParity comes last, because
 * the check covers the characters without parity. Received bytes go through TuscaScan, which
 * strips bit 7, looks for ESC "5", asks TuscaFrameLength for the size and verifies the check.
 * TuscaReadReport then reads a report at the positions where TuscaReportFrame writes it. No state
 * is kept here: the caller owns the receive string between calls.
 */
#include "net/tusca/frames.h"

#include "kernel/checksums.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"

namespace {
// The date format DDMMYYhhmmss of the kernel's calendar.
constexpr int kTuscaDateFormat = 14;

// "[", the text left-aligned and cut to the width (blanks after it), "]".
void AppendTuscaField(std::string& out, std::string_view text, size_t width) {
  out.push_back('[');
  out.append(text.substr(0, width));
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.push_back(']');
}

void AppendTuscaDots(std::string& out, size_t width) {
  out.push_back('[');
  out.append(width, '.');
  out.push_back(']');
}

std::string_view TuscaSlice(std::string_view frame, size_t from, size_t to) {
  // Positions from 1, both ends included.
  if (from == 0 || from > frame.size()) return {};
  // Positions 6 to 9 become offset 5, length 4; substr stops at the end of the frame, so a `to`
  // beyond it only shortens the slice.
  return frame.substr(from - 1, to - from + 1);
}
}  // namespace

char TuscaCheck(std::string_view text) {
  const uint8_t check = CheckChar6Of(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // A result of 0 is replaced by 64 ("@"), so the check never goes out as a NUL.
  return static_cast<char>(check == 0 ? 64 : check);
}

int TuscaFrameLength(std::string_view data) {
  if (data.size() < 3) return -1;
  switch (data[2]) {
    case 'P':
      return 5;
    case 'Q':
      return static_cast<int>(kTuscaReportLength);
    case 'R':
    case 'X':
    case 'I':
    case 'J':
    case 'K':
      return 4;
    case 'C':
      return 71;
    case 'E':
      return 7;
    case 'F':
      if (data.size() < 4) return -1;
      return data[3] == 'N' ? 248 : 127;
    case 'H':
      return 14;
    case kTuscaAck:
      return 3;
    default:
      return 0;
  }
}

std::string TuscaPoll() {
  return AppendSumCheckCR(std::string{kTuscaEsc, '5', 'P', 'N'}, false);
}

std::string TuscaReceipt() {
  return AppendSumCheckCR(std::string{kTuscaEsc, '5', 'R'}, false);
}

std::string TuscaClosing() {
  return std::string("    ") + kTuscaEsc + "9g";
}

std::string TuscaWithParity(std::string_view bytes) {
  return AddEvenParity(bytes);
}

std::string TuscaReportFrame(const TTuscaReport* report) {
  std::string out{kTuscaEsc, '5', 'Q', 'N'};
  out.reserve(kTuscaReportLength);
  if (report == nullptr) {
    // The widths must match the filled branch below: 4 characters of head, 115 of fields and 20
    // brackets make 139, and the check brings the frame to kTuscaReportLength.
    for (size_t width : {4, 12, 8, 8, 1, 1, 1, 32, 16, 32}) AppendTuscaDots(out, width);
  } else {
    const int32_t id = report->Id < 0 ? 0 : report->Id;
    // Id 123456 goes out as "3456"; the receiver tells an empty report by dots in this field.
    AppendTuscaField(out, IntToZeroFilled(id % 10000, 4), 4);
    AppendTuscaField(out, FormatSecs(report->DateOrg, kTuscaDateFormat), 12);
    AppendTuscaDots(out, 8);
    AppendTuscaDots(out, 8);
    AppendTuscaField(out, "D", 1);
    AppendTuscaField(out, std::string(1, report->Type), 1);
    AppendTuscaField(out, std::string(1, report->Group), 1);
    // A number that three digits cannot hold goes as 999; 7 goes as "007", then a blank and the
    // class name.
    const int32_t reference = report->Reference < 0 || report->Reference > 999 ? 999 : report->Reference;
    AppendTuscaField(out, IntToZeroFilled(reference, 3) + " " + report->ClassName, 32);
    AppendTuscaField(out, report->Status, 16);
    AppendTuscaField(out, report->Label, 32);
  }
  out.push_back(TuscaCheck(out));
  return out;
}

char TuscaTypeOfKind(uint8_t kind) {
  switch (kind) {
    case 1:
      return '.';
    case 2:
      return 'A';
    case 3:
      return 'D';
    case 4:
      return '#';
    default:
      return '?';
  }
}

// Not the inverse of TuscaTypeOfKind: kind 1 is sent as ".", but a received "." reads as kind 3.
uint8_t TuscaKindOfType(char type) {
  switch (type) {
    case '!':
    case 'C':
    case 'P':
    case 'c':
      return 1;
    case '+':
    case '-':
    case 'A':
      return 2;
    case '.':
    case '=':
    case 'D':
      return 3;
    default:
      return 4;
  }
}

TTuscaReceived TuscaReadReport(std::string_view frame) {
  TTuscaReceived r;
  if (frame.size() < kTuscaReportLength) return r;
  r.Empty = TuscaSlice(frame, 6, 9) == "....";
  if (r.Empty) return r;
  const std::string_view date = TuscaSlice(frame, 12, 23);
  r.DateOrg = ParseDateTime(date, kTuscaDateFormat);
  // Offset 48 is position 49: the two dotted fields end at position 44, "D" takes 45 to 47 and
  // this field's bracket is 48.
  r.Type = frame[48];
  r.Reference = StrToIntClamped(TuscaSlice(frame, 55, 57), 0, 999);
  r.Status = Trim(TuscaSlice(frame, 89, 104));
  r.Label = Trim(TuscaSlice(frame, 107, 137));
  return r;
}

TTuscaScan TuscaScan(std::string& data, std::string& frame) {
  frame.clear();
  for (char& c : data) c = static_cast<char>(c & 0x7F);
  // The search stops while two bytes are left, so an ESC "5" whose type letter has not arrived
  // survives; the CR after the previous frame is dropped here as a leading byte.
  size_t start = 0;
  while (data.size() - start >= 3 && !(data[start] == kTuscaEsc && data[start + 1] == '5')) ++start;
  data.erase(0, start);
  if (data.size() < 3) return TTuscaScan::kNeedMore;
  const int length = TuscaFrameLength(data);
  if (length == 0) return TTuscaScan::kUnknown;
  if (length < 0 || data.size() < static_cast<size_t>(length)) return TTuscaScan::kNeedMore;
  const std::string_view whole(data.data(), static_cast<size_t>(length));
  // The ACK frame has no room for a check character: its third character stands where the check would.
  const bool checked = whole[2] == kTuscaAck || whole.back() == TuscaCheck(whole.substr(0, whole.size() - 1));
  if (!checked) {
    data.clear();
    return TTuscaScan::kBadCheck;
  }
  // `whole` points into `data`, so it must be copied before the erase.
  frame.assign(whole);
  data.erase(0, static_cast<size_t>(length));
  return TTuscaScan::kFrame;
}
