// The mailbox client's reply reader on any bytes a server could send: the bytes are fed in pieces (the first
// byte chooses their length) between the client's steps, with the acknowledgement given at every other
// step. Nothing may crash, a kept message stays within its cap, the session's command lines stay single
// lines, and the message reader and the line unstuffer never give more than they were given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/script_driver/pop3.h"

namespace {

void CheckMessage(const TPop3Message& m, size_t given) {
  if (m.Body.size() > TPop3Client::kMessageCap || m.Body.size() > given || m.Sender.size() > given ||
      m.Subject.size() > given)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t piece = (data[0] & 0x3F) + 1;
  const std::string_view filter = (data[0] & 0x40) != 0 ? "example" : "";
  TPop3Client client;
  client.Begin();
  bool ack = false;
  for (size_t at = 0, step = 0; at < bytes.size(); at += piece, ++step) {
    client.Receive(bytes.substr(at, piece), filter);
    CheckMessage(client.Message(), bytes.size());
    std::string command;
    ack = step % 2 == 1;
    if (!client.Transmit(command, "user", "secret", ack)) client.Begin();
    const size_t eol = command.find("\r\n");
    if (!command.empty() && (eol == std::string::npos || eol + 2 != command.size())) std::abort();
    client.TakeCleared();
  }
  TPop3Message message;
  ParsePop3Message(bytes, filter, message);
  CheckMessage(message, bytes.size());
  // Every line gains at most its CR LF; the status line and the "." line go.
  if (UnstuffPop3Lines(bytes).size() > bytes.size() + 2 * (std::count(bytes.begin(), bytes.end(), '\n') + 1))
    std::abort();
  return 0;
}
