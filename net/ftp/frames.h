// The FTP control-line codec: no nodes, no sockets. It cuts command lines out of what a client sent, names
// their command, gives the standard text of each reply code, reads and writes the host-port text of PORT
// and of the 227 reply, writes the lines of a listing (long and name-only) and reads the names back out of
// a server's listing. Everything is bounded: a line keeps at most 255 characters and the pending bytes of a
// peer that never ends its line are capped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Command indexes of the server's table (0: nothing read, 1: unknown command).
enum TFtpCommand : uint8_t {
  kFtpNone = 0,
  kFtpUnknown = 1,
  kFtpUser = 2,
  kFtpPass = 3,
  kFtpCwd = 4,
  kFtpCdup = 5,
  kFtpRein = 6,
  kFtpQuit = 7,
  kFtpPort = 8,
  kFtpPasv = 9,
  kFtpType = 10,
  kFtpStru = 11,
  kFtpMode = 12,
  kFtpSize = 13,
  kFtpRetr = 14,
  kFtpStor = 15,
  kFtpRest = 16,
  kFtpRnfr = 17,
  kFtpRnto = 18,
  kFtpAbor = 19,
  kFtpDele = 20,
  kFtpRmd = 21,
  kFtpMkd = 22,
  kFtpPwd = 23,
  kFtpList = 24,
  kFtpSyst = 25,
  kFtpOpts = 26,
  kFtpNoop = 27,
  kFtpNlst = 28,
  kFtpMdtm = 29,
};
constexpr size_t kFtpCommandCount = 30;

// Pending control bytes past this size without a line end are dropped (a peer that never ends its line).
constexpr size_t kFtpPendingCap = 4096;

// Cuts the text up to and including the first CR from `pending` into `line` with every character below 32
// removed and at most 255 characters kept; false (nothing cut) while `pending` holds no CR.
bool CutFtpCommandLine(std::string& pending, std::string& line);
// The command of a cleaned line (its first blank-separated word, without regard to case) and its argument
// (the text after the first blank).
TFtpCommand FtpCommandOf(std::string_view line, std::string& argument);
// The command word the client side sends for an index ("USER"...); empty for indexes without a word.
std::string_view FtpCommandWord(uint8_t index);

// The text a reply code carries when it has nothing of its own to say (RFC 959: "331 User name okay, need
// password."); empty for a code without one.
std::string_view FtpReplyText(int32_t code);
// The text of the 530 that refuses a logged-in user whose access level is below the one an action needs
// (an upload, a rename or a delete): the code says "not logged in", the text says what is missing.
inline constexpr std::string_view kFtpLevelTooLowText = "Not allowed: the user's access level is too low.";

// The path of a LIST or NLST argument: the options a client may put first ("-la", "-a") are left out.
std::string_view FtpListPath(std::string_view argument);

// "h1,h2,h3,h4,p1,p2": the address of the first four fields and the port 256 * p1 + p2 (at most 65535).
// False when the text does not hold six comma-separated fields.
bool ParseFtpHostPort(std::string_view text, uint32_t& address, uint16_t& port);
// The same text for an address and a port.
std::string FtpHostPortText(uint32_t address, uint16_t port);

// One line of a listing: "d" or "-", the fixed rights, links, owner and group, the size right-aligned in 9
// characters, the entry's local time, the name (127 characters at most) and CR LF. The time is written as
// the long listings of Unix write it: "Dec 12 19:15" within the six months before `now_local` (or up to an
// hour after it), else with the year in place of the hour ("Dec 12  2024"), so that a client reads the
// right year back.
std::string FtpListingLine(bool directory, uint32_t size, int32_t local_secs, int32_t now_local,
                           std::string_view name);
// One line of a name list (NLST): the name (127 characters at most) and CR LF.
std::string FtpNameLine(std::string_view name);
// The time of an MDTM reply (RFC 3659): "YYYYMMDDhhmmss" in UTC.
std::string FtpTimeValText(int32_t utc_secs);

// Client side: cuts the next reply line (up to CR, or up to LF when there is no CR; control characters and
// leading blanks removed; empty lines skipped); false while no complete line has arrived.
bool CutFtpReplyLine(std::string& pending, std::string& line);
// A final reply is a line of at least 4 characters whose fourth is a blank; its code is its first word.
bool FtpFinalReply(std::string_view line, int32_t& code);
// The host-port text between the first "(" and the following ")" of a 227 reply.
bool ParseFtpPassiveReply(std::string_view line, uint32_t& address, uint16_t& port);

// A line of a Unix long listing: the name follows the first blank after the eighth blank-separated field;
// a line that starts with "d" is a folder. False for a line without a name field.
bool ParseFtpListingLine(std::string_view line, bool& directory, std::string& name);

// File-name patterns of the client ("*.txt", "rep*.*", "*.*"...): a file's name is the text before its
// first "." and its extension the text after it; every comparison ignores ASCII case.
class TFtpPattern {
 public:
  explicit TFtpPattern(std::string_view pattern);
  bool Matches(std::string_view file_name) const;
  uint8_t Mode() const { return mode_; }

 private:
  uint8_t mode_ = 0;
  std::string text_;       // the text T of modes 2 to 7, the name part of mode 8
  std::string extension_;  // the extension part
  std::string whole_;      // mode 9: name part "." extension part
};

// True when the name could become a local file or node name on its own: not empty, not "." or "..", no
// "/", "\" or control character.
bool IsPlainFtpName(std::string_view name);
