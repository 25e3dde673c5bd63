// Feeds arbitrary bytes to the SMTP client's text side: as a server's replies (lines cut, codes and AUTH
// lines read) and as a message body (dot-stuffed). Nothing may crash, no cut line holds a control
// character, and no line of the stuffed body is the end mark before the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "net/smtp/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBuffer received(64, 64);
  received.Append(data, static_cast<uint32_t>(size));
  std::string line;
  while (CutSmtpReplyLine(received, line)) {
    for (char c : line)
      if (static_cast<uint8_t>(c) < 32) std::abort();
    int code = SmtpReplyCode(line);
    if (code < 0 || code > 999) std::abort();
    uint8_t mechanisms = 0;
    ReadSmtpAuthLine(SmtpReplyText(line), mechanisms);
  }
  TBuffer body(64, 64), out(64, 64);
  body.Append(data, static_cast<uint32_t>(size));
  AppendSmtpData(out, body);
  std::string_view wire = out.View();
  size_t end = wire.find("\r\n.\r\n");
  if (wire.substr(0, 3) == ".\r\n" && wire.size() > 3) std::abort();
  if (end != std::string_view::npos && end + 5 != wire.size()) std::abort();
  return 0;
}
