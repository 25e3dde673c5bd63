#include "testing/http_answer.h"

#include <regex>

namespace webtest {

std::string TAnswer::Field(const std::string& name) const {
  std::smatch m;
  if (!std::regex_search(Head, m, std::regex("\r\n" + name + ": ?([^\r]*)\r\n"))) return std::string();
  return m[1];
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
    a.Head = wire.substr(0, end + 2);
    std::smatch m;
    size_t length = 0;
    if (std::regex_search(a.Head, m, std::regex("Content-Length: (\\d+)"))) length = std::stoul(m[1]);
    a.Body = wire.substr(end + 4, length);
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
