// Feeds arbitrary bytes to the FTP control-line codec: as the bytes a client sends to the server (command
// lines cut and named, the path of a listing's argument), as a server's replies and listing (reply lines,
// 227 texts, listing names; listing lines written with any times read back) and as a file-name pattern
// matched against a name. Nothing may crash, lines stay within 255 characters and the pending bytes within
// their cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "net/ftp/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string pending = bytes, line, argument;
  while (CutFtpCommandLine(pending, line)) {
    if (line.size() > 255) std::abort();
    FtpCommandOf(line, argument);
    uint32_t address = 0;
    uint16_t port = 0;
    ParseFtpHostPort(argument, address, port);
    const std::string_view path = FtpListPath(argument);
    if (path.size() > argument.size() || (!path.empty() && path.front() == '-')) std::abort();
  }
  // A listing line of any name and times reads back as the entry it lists.
  if (size >= 8) {
    int32_t times[2];
    std::memcpy(times, data, sizeof times);
    const std::string name = bytes.substr(8, 127);
    bool directory = false;
    std::string read;
    const std::string listing =
        FtpListingLine(size % 2 == 0, static_cast<uint32_t>(size), times[0], times[1], name);
    const bool plain =
        !name.empty() && name.front() != ' ' && name.find_first_of("\r\n") == std::string::npos;
    if (plain &&
        (!ParseFtpListingLine(listing, directory, read) || read != name || directory != (size % 2 == 0)))
      std::abort();
    FtpReplyText(times[0]);
  }
  if (pending.size() > kFtpPendingCap) std::abort();
  pending = bytes;
  while (CutFtpReplyLine(pending, line)) {
    int32_t code = 0;
    FtpFinalReply(line, code);
    uint32_t address = 0;
    uint16_t port = 0;
    ParseFtpPassiveReply(line, address, port);
    bool directory = false;
    std::string name;
    if (ParseFtpListingLine(line, directory, name) && name.size() > 255) std::abort();
  }
  size_t half = size / 2;
  TFtpPattern pattern(std::string_view(bytes).substr(0, half));
  pattern.Matches(std::string_view(bytes).substr(half));
  IsPlainFtpName(bytes);
  return 0;
}
