// HTTP answers as tests read them: the head (status line and fields, each line ending in CRLF) and the body,
// cut from the bytes a server sent or from the output of "curl -i".
#pragma once

#include <string>
#include <vector>

namespace webtest {

struct TAnswer {
  std::string Head;
  std::string Body;
  std::string Status() const { return Head.substr(0, Head.find("\r\n")); }
  // True when the head holds the whole line (a field with its value).
  bool Has(const std::string& line) const { return Head.find("\r\n" + line + "\r\n") != std::string::npos; }
  // The value of a field of the head; empty when it has none.
  std::string Field(const std::string& name) const;
};

// The answers one after the other on a wire (each body as long as its Content-Length).
std::vector<TAnswer> SplitAnswers(std::string wire);

// One answer: the head up to the first blank line, the rest as the body.
TAnswer SplitAnswer(const std::string& out);

}  // namespace webtest
