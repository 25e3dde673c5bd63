/*
 * Cuts raw HTTP bytes into heads and bodies at the blank line.
 */
#include "testing/http_answer.h"

#include "testing/patterns.h"

namespace webtest {

std::string TAnswer::Field(const std::string& name) const {
  // The name goes into the pattern unescaped, and the leading CRLF keeps the status line from
  // matching.
  const std::vector<std::string> m = FirstMatch(Head, "\r\n" + name + ": ?([^\r]*)\r\n");
  return m.empty() ? std::string() : m[1];
}

std::vector<TAnswer> SplitAnswers(std::string wire) {
  std::vector<TAnswer> out;
  while (!wire.empty()) {
    size_t end = wire.find("\r\n\r\n");
    TAnswer a;
    if (end == std::string::npos) {
      a.Head = wire;
      out.push_back(a);
      break;
    }
    // The two extra bytes keep the CRLF of the last field, which Has and Field need to find it.
    a.Head = wire.substr(0, end + 2);
    const std::vector<std::string> m = FirstMatch(a.Head, "Content-Length: (\\d+)");
    const size_t length = m.empty() ? 0 : std::stoul(m[1]);
    a.Body = wire.substr(end + 4, length);
    // With end at 40 and a length of 5, the body is bytes 44 to 48 and the next answer starts at
    // 49.
    wire.erase(0, end + 4 + length);
    out.push_back(a);
  }
  return out;
}

TAnswer SplitAnswer(const std::string& out) {
  TAnswer a;
  size_t end = out.find("\r\n\r\n");
  a.Head = out.substr(0, end == std::string::npos ? out.size() : end + 2);
  if (end != std::string::npos) a.Body = out.substr(end + 4);
  return a;
}

}  // namespace webtest
