// Feeds arbitrary bytes to the FTP control-line codec: as the bytes a client sends to the server (command
// lines cut and named), as a server's replies and listing (reply lines, 227 texts, listing names) and as a
// file-name pattern matched against a name. Nothing may crash, lines stay within 255 characters and the
// pending bytes within their cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
