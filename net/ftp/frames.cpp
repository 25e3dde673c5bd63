/*
 * Splits FTP control text into lines, commands and replies, and builds the texts that go back.
 * Both line cutters consume a pending string owned by the caller and share TakeLine. A server
 * passes each cut line to FtpCommandOf; a client passes it to FtpFinalReply and, for a passive
 * reply, to ParseFtpPassiveReply, which leaves the numbers to ParseFtpHostPort. The free functions
 * keep no state between calls, so the caller must hand in the same pending string until a line
 * comes out. TFtpPattern classifies its pattern once in the constructor, and Matches then only
 * compares.
 */
#include "net/ftp/frames.h"

#include <array>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"

namespace {

// Characters past this length are still consumed by TakeLine, so the tail of an overlong line
// never turns up as the next line.
constexpr size_t kLineMax = 255;

// Indexed by TFtpCommand, so the order must follow the enum: entry 2 is "USER" because kFtpUser is
// 2. The two empty entries stand for kFtpNone and kFtpUnknown.
constexpr std::array<std::string_view, kFtpCommandCount> kCommandWords = {
    "",     "",     "USER", "PASS", "CWD",  "CDUP", "REIN", "QUIT", "PORT", "PASV",
    "TYPE", "STRU", "MODE", "SIZE", "RETR", "STOR", "REST", "RNFR", "RNTO", "ABOR",
    "DELE", "RMD",  "MKD",  "PWD",  "LIST", "SYST", "OPTS", "NOOP", "NLST", "MDTM"};

struct TReplyText {
  int32_t Code;
  std::string_view Text;
};

// The texts of RFC 959 (4.2.2) for the codes the server sends.
constexpr TReplyText kReplyTexts[] = {
    {125, "Data connection already open; transfer starting."},
    {150, "File status okay; about to open data connection."},
    {200, "Command okay."},
    {213, "File status."},
    {220, "Service ready for new user."},
    {221, "Service closing control connection."},
    {226, "Closing data connection."},
    {230, "User logged in, proceed."},
    {250, "Requested file action okay, completed."},
    {331, "User name okay, need password."},
    {350, "Requested file action pending further information."},
    {421, "Service not available, closing control connection."},
    {425, "Can't open data connection."},
    {426, "Connection closed; transfer aborted."},
    {450, "Requested file action not taken."},
    {452, "Requested action not taken. Insufficient storage space in system."},
    {500, "Syntax error, command unrecognized."},
    {501, "Syntax error in parameters or arguments."},
    {502, "Command not implemented."},
    {503, "Bad sequence of commands."},
    {521, "Requested action not taken."},
    {530, "Not logged in."},
    {550, "Requested action not taken. File unavailable."},
    {552, "Requested file action aborted. Exceeded storage allocation."},
    {553, "Requested action not taken. File name not allowed."},
};

// Six months of a Unix long listing: an older (or a future) time shows its year instead of its hour.
constexpr int32_t kRecentSeconds = 183 * 86400;
// A time a little ahead of the clock (a file written in this very second) still counts as recent.
constexpr int32_t kFutureSlack = 3600;

bool StartsNoCase(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && SameText(s.substr(0, p.size()), p);
}

// The size test must come first: with a longer p the unsigned subtraction would wrap and substr
// would throw.
bool EndsNoCase(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && SameText(s.substr(s.size() - p.size()), p);
}

bool ContainsNoCase(std::string_view s, std::string_view p) {
  if (p.empty()) return true;
  // Written as a sum because s.size() - p.size() would wrap around when p is the longer text.
  for (size_t i = 0; i + p.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < p.size() && LowCaseChar(s[i + k]) == LowCaseChar(p[k])) ++k;
    if (k == p.size()) return true;
  }
  return false;
}

// Cuts pending up to position `end` (exclusive) plus the terminator into a cleaned line.
void TakeLine(std::string& pending, size_t end, bool drop_leading_blanks, std::string& line) {
  line.clear();
  for (size_t i = 0; i < end; ++i) {
    char c = pending[i];
    // Dropping control characters also swallows the LF that a CR LF pair leaves at the start of
    // the next line. The cast matters where char is signed: bytes from 128 up would otherwise be
    // negative and be dropped too.
    if (static_cast<unsigned char>(c) < 32) continue;
    if (drop_leading_blanks && line.empty() && c == ' ') continue;
    if (line.size() < kLineMax) line += c;
  }
  pending.erase(0, end + 1);
}

}  // namespace

// With "USER bob\r\nPASS" pending, this yields "USER bob" and leaves "\nPASS". A CR with nothing
// printable before it still returns true, with an empty line.
bool CutFtpCommandLine(std::string& pending, std::string& line) {
  size_t cr = pending.find('\r');
  if (cr == std::string::npos) {
    // The cap applies only while there is no CR; pending bytes above it are thrown away whole, not
    // shortened.
    if (pending.size() > kFtpPendingCap) pending.clear();
    return false;
  }
  TakeLine(pending, cr, false, line);
  return true;
}

TFtpCommand FtpCommandOf(std::string_view line, std::string& argument) {
  size_t blank = line.find(' ');
  std::string_view word = line.substr(0, blank);
  // Only the first blank separates, so further blanks stay in the argument: "CWD  a" gives " a".
  argument = blank == std::string_view::npos ? std::string() : std::string(line.substr(blank + 1));
  // Starting at kFtpUser skips the two empty entries; otherwise an empty word would match entry 0
  // instead of ending as kFtpUnknown.
  for (size_t i = kFtpUser; i < kCommandWords.size(); ++i)
    if (SameText(word, kCommandWords[i])) return static_cast<TFtpCommand>(i);
  return kFtpUnknown;
}

std::string_view FtpCommandWord(uint8_t index) {
  return index < kCommandWords.size() ? kCommandWords[index] : std::string_view();
}

std::string_view FtpReplyText(int32_t code) {
  for (const TReplyText& r : kReplyTexts)
    if (r.Code == code) return r.Text;
  return {};
}

// "-la /pub" gives "/pub" and "-la" alone gives an empty path. The result is a view into the
// argument's own storage, so it must not outlive it.
std::string_view FtpListPath(std::string_view argument) {
  // Options come first, each a word that starts with "-"; a path never does here.
  while (!argument.empty() && argument.front() == '-') {
    size_t blank = argument.find(' ');
    argument = blank == std::string_view::npos ? std::string_view() : argument.substr(blank + 1);
    while (!argument.empty() && argument.front() == ' ') argument.remove_prefix(1);
  }
  return argument;
}

bool ParseFtpHostPort(std::string_view text, uint32_t& address, uint16_t& port) {
  std::array<std::string_view, 6> fields;
  size_t n = 0;
  size_t start = 0;
  while (n < fields.size()) {
    size_t comma = text.find(',', start);
    fields[n++] =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // The loop above stops after six fields and would ignore a seventh, so the commas of the whole
  // text are counted as well.
  size_t commas = 0;
  for (char c : text) commas += c == ',' ? 1 : 0;
  if (n != 6 || commas != 5) return false;
  std::string dotted;
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) dotted += '.';
    dotted += std::string(fields[i]);
  }
  address = StrToIp(dotted);
  int32_t p = 256 * StrToByte(fields[4]) + StrToByte(fields[5]);
  port = static_cast<uint16_t>(p > 65535 ? 65535 : p);
  return true;
}

// The inverse of ParseFtpHostPort: port 1025 is written as "4,1".
std::string FtpHostPortText(uint32_t address, uint16_t port) {
  std::string text = IpToStr(address);
  for (char& c : text)
    if (c == '.') c = ',';
  return text + "," + IntToStr(port / 256) + "," + IntToStr(port % 256);
}

std::string FtpListingLine(bool directory, uint32_t size, int32_t local_secs, int32_t now_local,
                           std::string_view name) {
  std::string line(1, directory ? 'd' : '-');
  line += "rwxrwxrwx   1    3    2";
  // Sizes beyond nine digits keep their last nine.
  line += IntToStrRight(static_cast<int32_t>(size % 1000000000u), 9);
  line += ' ';
  // Taken in 64 bits because the difference of two 32-bit times can overflow. It is negative for a
  // time ahead of the clock: 30 minutes ahead gives -1800 and still shows the hour, two hours
  // ahead gives -7200 and shows the year.
  const int64_t age = static_cast<int64_t>(now_local) - local_secs;
  if (age >= -kFutureSlack && age < kRecentSeconds) {
    line += FormatSecs(local_secs, 11);
  } else {
    const TDateRecord r = SecsToDateRecord(local_secs);
    // The record counts its years from 2000. The two blanks before the year make this form as wide
    // as "Dec 12 19:15".
    line += MonthAbbrev(r.Month) + " " + TwoDigits(r.Day) + "  " + IntToStrPad(2000 + r.Year, 4);
  }
  line += ' ';
  line += CutText(name, 127);
  line += "\r\n";
  return line;
}

std::string FtpNameLine(std::string_view name) {
  return CutText(name, 127) + "\r\n";
}

std::string FtpTimeValText(int32_t utc_secs) {
  return FormatSecs(utc_secs, 8);
}

bool CutFtpReplyLine(std::string& pending, std::string& line) {
  // After "220 Hi\r\n" the first call returns "220 Hi" and leaves the LF; the next call cuts that
  // LF as an empty line, goes round again and returns false.
  for (;;) {
    size_t end = pending.find('\r');
    if (end == std::string::npos) end = pending.find('\n');
    if (end == std::string::npos) {
      if (pending.size() > kFtpPendingCap) pending.clear();
      return false;
    }
    TakeLine(pending, end, true, line);
    if (!line.empty()) return true;  // empty lines (the LF after a CR) are skipped
  }
}

bool FtpFinalReply(std::string_view line, int32_t& code) {
  // A continuation line such as "230-Welcome" has "-" in the fourth place and is refused, leaving
  // code unchanged. The size test keeps the index in range.
  if (line.size() < 4 || line[3] != ' ') return false;
  code = StrToInt(line.substr(0, 3));
  return true;
}

bool ParseFtpPassiveReply(std::string_view line, uint32_t& address, uint16_t& port) {
  size_t open = line.find('(');
  if (open == std::string_view::npos) return false;
  // The search starts at the opening bracket, so an earlier ")" in the text does no harm.
  // "(192,168,0,5,19,137)" gives port 19 * 256 + 137 = 5001.
  size_t close = line.find(')', open);
  if (close == std::string_view::npos) return false;
  return ParseFtpHostPort(line.substr(open + 1, close - open - 1), address, port);
}

bool ParseFtpListingLine(std::string_view line, bool& directory, std::string& name) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  size_t at = 0;
  // Skips eight fields separated by runs of blanks; a line such as "total 12" runs out of fields
  // and is refused.
  for (int field = 0; field < 8; ++field) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) return false;
    while (at < line.size() && line[at] != ' ') ++at;
  }
  if (at >= line.size()) return false;
  // Skipping a single blank, not a run, keeps blanks that belong to the name.
  ++at;  // the one blank after the eighth field
  name = CutText(line.substr(at), 255);
  if (name.empty()) return false;
  directory = line[0] == 'd';
  return true;
}

// Sorts the pattern into a mode by where the stars stand in the name part and whether the
// extension is "*". "rep*.*" gives text "rep" and mode 6 (prefix, any extension), while "rep*.txt"
// gives mode 3, which also compares the extension.
TFtpPattern::TFtpPattern(std::string_view pattern) {
  if (pattern.empty() || pattern == "*.*") return;
  size_t dot = pattern.find('.');
  std::string_view name = pattern.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
  size_t dot2 = ext.find('.');
  if (dot2 != std::string_view::npos) ext = ext.substr(0, dot2);
  extension_ = std::string(ext);
  bool star_ext = ext == "*";
  size_t stars = 0;
  for (char c : name) stars += c == '*' ? 1 : 0;
  bool lead = !name.empty() && name.front() == '*';
  // The length test keeps a lone "*" from counting as both leading and trailing.
  bool trail = name.size() > 1 && name.back() == '*';
  if (name == "*") {
    // "*.txt" gives mode 1, where only the extension counts.
    mode_ = star_ext ? 0 : 1;
    return;
  }
  if (stars == 1 && lead) {
    text_ = std::string(name.substr(1));
    mode_ = star_ext ? 5 : 2;
  } else if (stars == 1 && trail) {
    text_ = std::string(name.substr(0, name.size() - 1));
    mode_ = star_ext ? 6 : 3;
  } else if (stars == 2 && lead && trail) {
    text_ = std::string(name.substr(1, name.size() - 2));
    mode_ = star_ext ? 7 : 4;
  } else {
    text_ = std::string(name);
    whole_ = std::string(name) + "." + std::string(ext);
    mode_ = star_ext ? 8 : 9;
  }
}

// Splits the file name as the constructor splits the pattern, up to the second dot:
// "report.tar.gz" has name "report" and extension "tar". The two splits must stay alike.
bool TFtpPattern::Matches(std::string_view file_name) const {
  size_t dot = file_name.find('.');
  std::string_view name = file_name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
  size_t dot2 = ext.find('.');
  if (dot2 != std::string_view::npos) ext = ext.substr(0, dot2);
  switch (mode_) {
    case 0:
      return true;
    case 1:
      return SameText(ext, extension_);
    case 2:
      return EndsNoCase(name, text_) && SameText(ext, extension_);
    case 3:
      return StartsNoCase(name, text_) && SameText(ext, extension_);
    case 4:
      return SameText(ext, extension_) && ContainsNoCase(name, text_);
    case 5:
      return EndsNoCase(name, text_);
    case 6:
      return StartsNoCase(name, text_);
    case 7:
      return ContainsNoCase(name, text_);
    case 8:
      return SameText(name, text_);
    default:
      return SameText(file_name, whole_);
  }
}

bool IsPlainFtpName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The unsigned cast lets bytes from 128 up pass, so names with accented or UTF-8 characters are
  // accepted.
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
  return true;
}
