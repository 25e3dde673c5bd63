/*
 * Builds and takes apart the TAB-separated lines of the protocol. For sending, FrameLine puts the
 * prefix, check character and end around ready-made fields, and ReframeLine does the same for a
 * line that already has its TAB. For receiving, bytes go into TLineReader::Feed, Next is called
 * until it is idle, and the text of Line() is split by TFields or SplitFields. Both splitters
 * return views into the caller's text, so that text must outlive them and stay unchanged.
 */
#include "net/dorix/frames.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace dorix {

namespace {

struct TStatusRow {
  uint8_t Kind;
  const char* Code;
  const char* Text;
};
// End and FIN share code 001, so the code alone reads back as kAnswerEnd in AnswerKindOfCode. A
// kind without a row is written as 129 by AppendStatus.
constexpr TStatusRow kStatusRows[] = {
    {kAnswerOk, "000", "Ok"},
    {kAnswerEnd, "001", "End"},
    {kAnswerFin, "001", "FIN"},
    {kAnswerProtocol, "128", "Err.Protocol"},
    {kAnswerChecksum, "130", "Err.Checksum"},
    {kAnswerCmd, "131", "Err.Cmd"},
    {kAnswerAcces, "132", "Err.Acces"},
    {kAnswerParameter, "133", "Err.Parameter"},
    {kAnswerBusy, "002", "Busy"},
    {kAnswerToken, "146", "Token Incorrect"},
};

bool EvenBits(uint8_t b) {
  // Folds the byte onto itself until bit 0 is the parity of all eight bits: 0x07 becomes 7, 6,
  // then 5, whose bit 0 is set, so the count is odd.
  b ^= static_cast<uint8_t>(b >> 4);
  b ^= static_cast<uint8_t>(b >> 2);
  b ^= static_cast<uint8_t>(b >> 1);
  return (b & 1) == 0;
}

}  // namespace

void AppendStatus(std::string& out, uint8_t kind) {
  const char* code = "129";
  const char* text = "Err.Syntax";
  for (const TStatusRow& row : kStatusRows) {
    if (row.Kind != kind) continue;
    code = row.Code;
    text = row.Text;
    break;
  }
  out += "STATUT\t";
  out += code;
  out += '\t';
  out += text;
}

uint8_t AnswerKindOfCode(std::string_view code) {
  const int32_t n = StrToInt(code);
  // Code 0 counts only when written exactly "000"; "0" or a text that reads as 0 is a syntax
  // answer.
  if (n == 0 && code != "000") return kAnswerSyntax;
  switch (n) {
    case 0:
    case 4:
      return kAnswerOk;
    case 1:
      return kAnswerEnd;
    case 2:
      return kAnswerBusy;
    case 5:
      return kAnswerPending;
    case 128:
      return kAnswerProtocol;
    case 129:
    case 136:
      // The peer's complaint about our syntax, kept apart from kAnswerSyntax, which here means a
      // code that could not be understood.
      return kAnswerSyntaxPeer;
    case 130:
      return kAnswerChecksum;
    case 131:
      return kAnswerCmd;
    case 132:
    case 135:
      return kAnswerAcces;
    case 133:
      return kAnswerParameter;
    case 134:
      return kAnswerRange;
    case 141:
      return kAnswerFull;
    case 146:
      return kAnswerToken;
    default:
      if ((n >= 137 && n <= 140) || (n >= 142 && n <= 145)) return kAnswerRefused;
      return kAnswerSyntax;
  }
}

uint8_t CheckChar(std::string_view covered) {
  uint32_t sum = 0;
  // Summed as unsigned bytes, since a negative char would change the sum.
  for (char c : covered) sum += static_cast<uint8_t>(c);
  const uint32_t rest = sum % 64;
  // A sum of 100 leaves 36 and gives 92, and 100 + 92 = 192 = 3 * 64.
  return static_cast<uint8_t>(rest == 0 ? 64 : 128 - rest);
}

void FrameLine(std::string_view fields, const TFrame& frame, std::string& out) {
  out.clear();
  if (frame.LeadingCr) out += static_cast<char>(kCr);
  // Taken after the leading CR, which the check does not cover; the address and the frame number
  // are covered.
  const size_t covered_from = out.size();
  if (frame.Addressed) {
    out += '"';
    out += frame.Identity;
    out += "\"\t";
  }
  if (frame.Number >= 0) {
    out += '#';
    // 42 is written as #00042, and a number above 50000 as #50000.
    out += PadLeft(IntToStr(std::min(frame.Number, kFrameNumberMax)), 5, '0');
    out += '\t';
  }
  out += fields;
  out += '\t';
  // The TAB before the check character is already in out and so counts in the sum.
  out += static_cast<char>(CheckChar(std::string_view(out).substr(covered_from)));
  out += static_cast<char>(frame.End);
  if (frame.LineFeed) out += static_cast<char>(kLf);
}

void ReframeLine(std::string_view line, uint8_t end, bool line_feed, std::string& out) {
  // FrameLine adds this TAB again; leaving it would give the line an extra empty field.
  if (!line.empty() && line.back() == '\t') line.remove_suffix(1);
  TFrame frame;
  frame.End = end;
  frame.LineFeed = line_feed;
  FrameLine(line, frame, out);
}

void ApplyEvenParity(std::string& bytes) {
  for (char& c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    // 0x43 has three one bits and becomes 0xC3. Changing bit 7 shifts a byte sum by 128, a
    // multiple of 64, so the check character of a framed line still holds.
    if (!EvenBits(b)) c = static_cast<char>(b ^ 0x80);
  }
}

void RemoveAccents(std::string& text) {
  if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; })) return;
  for (size_t at = 0; at < text.size(); at += kShortTextMax) {
    const size_t n = std::min(kShortTextMax, text.size() - at);
    // The loop advances by a fixed step, so it relies on the replacement being as long as its
    // piece.
    const std::string plain = StripAccents(std::string_view(text).substr(at, n));
    text.replace(at, n, plain);
  }
}

std::string WakeSequence(int n) {
  std::string out = "    ";
  out += static_cast<char>(kEtx);
  out += static_cast<char>(kEsc);
  out += 'W';
  out += PadLeft(IntToStr(std::clamp(n, 0, 99)), 2, '0');
  return out;
}

// ---- receiving

void TLineReader::Feed(const uint8_t* data, size_t size) {
  if (size == 0) return;
  // Beyond 131072 bytes everything kept is dropped. If the new block alone is larger than that,
  // only its last 32768 bytes go on.
  if (rx_.Size() + size > 2 * kReceiveMax) {
    rx_.Reset();
    error_ = true;
    if (size > 2 * kReceiveMax) {
      data += size - kReceiveMax / 2;
      size = kReceiveMax / 2;
    }
  }
  const uint32_t from = rx_.Size();
  if (!rx_.Append(data, static_cast<uint32_t>(size))) return;
  uint8_t* d = rx_.Data();
  // Only the new bytes; the older ones were masked when they came in.
  for (uint32_t i = from; i < rx_.Size(); ++i) d[i] &= 0x7F;
}

// One Feed can bring several lines, so call this until it returns kIdle. The next line replaces
// the text of Line().
TLineStep TLineReader::Next() {
  std::unique_ptr<TBuffer> line;
  uint8_t end = kCr;
  for (;;) {
    bool error = false;
    const bool got = rx_.ExtractLine(line, error, end, false);
    if (error) error_ = true;
    if (got) break;
    // A control byte discarded what came before it: the rest is scanned again.
    if (error && rx_.Size() > 0) continue;
    if (rx_.Size() > kReceiveMax) {
      rx_.Reset();
      error_ = true;
    }
    return TLineStep::kIdle;
  }
  end_byte_ = end;
  // The text of the line for traces (without its end), then the checked form.
  const bool valid = line->CheckLineCheckChar();
  // Filled for a refused line too, so that the caller can trace it.
  line_.assign(line->View());
  return valid ? TLineStep::kLine : TLineStep::kRefused;
}

// ---- fields

TFields::TFields(std::string_view line) {
  // "a", TAB, "b", TAB thus has two fields, not three. An empty line still counts as one empty
  // field, and fields beyond kMax are dropped.
  if (!line.empty() && line.back() == '\t') line.remove_suffix(1);
  size_t at = 0;
  while (count_ < kMax) {
    const size_t tab = line.find('\t', at);
    parts_[count_++] = line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
}

std::string_view TFields::Field(int n) const {
  return n >= 1 && n <= count_ ? parts_[n - 1] : std::string_view();
}

int32_t TFields::Int(int n) const {
  const std::string_view f = Field(n);
  // 11 characters are enough for -2147483648; a longer field reads as 0.
  if (f.empty() || f.size() > 11) return 0;
  return StrToInt(f);
}

// ---- files and dialling

bool IsBaseFileName(std::string_view name) {
  if (name.empty() || name.size() > kFileNameMax || name == "." || name.find("..") != std::string_view::npos)
    return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Compared unsigned, otherwise bytes of 128 and more could be negative and pass for control
    // bytes.
    const auto b = static_cast<uint8_t>(c);
    return b < 32 || b == 127 || c == '/' || c == '\\' || c == ':';
  });
}

// Unlike TFields, this keeps a trailing TAB's empty field: "a" and TAB give "a" and an empty
// field.
void SplitFields(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  while (out.size() < kFieldListMax) {
    const size_t tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
}

bool DecodeHexPairs(std::string_view text, std::string& out) {
  out.clear();
  if (text.size() % 2 != 0) return false;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = DecodeHexDigit(text[i], kHexAnyCase);
    const int lo = DecodeHexDigit(text[i + 1], kHexAnyCase);
    if (hi < 0 || lo < 0) return false;
    // "4F" gives 4 * 16 + 15 = 79. After a bad digit, out still holds the pairs decoded before it.
    out += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

std::string DialCharacters(std::string_view number) {
  std::string out;
  for (char c : number) {
    const char u = UpCaseChar(c);
    const bool dial = (u >= '0' && u <= '9') || u == '*' || u == '#' || (u >= 'A' && u <= 'D') || u == ',' ||
                      u == '@' || u == 'P' || u == 'T' || u == 'W';
    // Other characters are left out without an error: "1-2 w3" becomes "12W3".
    if (dial && out.size() < 47) out += u;
  }
  return out;
}

}  // namespace dorix
