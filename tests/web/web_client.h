// A browser for tests: sends requests to the program's HTTP server over the byte-string circuit of the
// communication core and reads the answers back from the wire. The server serves a given site node; the
// user level of a request is given through BASIC credentials "#<level>:" (the test session hook binds it).
#pragma once

#include <deque>
#include <regex>
#include <string>
#include <vector>

#include "kernel/encodings.h"
#include "net/loopback.h"
#include "web/http_server.h"

namespace webtest {

struct TAnswer {
  std::string Head;
  std::string Body;
  std::string Status() const { return Head.substr(0, Head.find("\r\n")); }
  bool Has(const std::string& line) const { return Head.find("\r\n" + line + "\r\n") != std::string::npos; }
};

inline std::vector<TAnswer> SplitAnswers(std::string wire) {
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

class TSiteCnx : public loopback::TTestCnx {
 public:
  explicit TSiteCnx(TNod* site) : TTestCnx("HTTP", kProtocolHttp), site_(site) {}
  TNod* GetLinkTarget() const override { return site_; }

 private:
  TNod* site_;
};

inline void BindLevel(THTMLBuffer& page, int32_t id) {
  page.UserLevel = static_cast<uint8_t>(id > 4 ? 4 : id < 0 ? 0 : id);
}

class TWebClient {
 public:
  explicit TWebClient(TNod* site) : site_(site) {
    WebSessionHooks = TWebSessionHooks();
    WebSessionHooks.BindSession.Install(&BindLevel);
  }
  ~TWebClient() {
    while (net_.FirstCv() != nullptr) net_.CloseAll(17);
    WebSessionHooks = TWebSessionHooks();
  }
  TAnswer Exchange(const std::string& request) {
    TSiteCnx& cnx = cnxs_.emplace_back(site_);
    if (net_.OpenCv(&cnx, loopback::Record(kProtocolHttp)) != 0) return TAnswer();
    TCv* cv = net_.FirstCv();
    while (cv != nullptr && cv->Next() != nullptr) cv = static_cast<TCv*>(cv->Next());
    auto* loop = static_cast<loopback::TCvLoop*>(cv);
    loop->Deliver(request);
    auto answers = SplitAnswers(loop->Wire);
    return answers.empty() ? TAnswer() : answers[0];
  }
  static std::string Auth(int level) {
    return "Authorization: Basic " + Base64EncodeBytes("#" + std::to_string(level) + ":") + "\r\n";
  }
  TAnswer Get(const std::string& path, int level) {
    return Exchange("GET " + path + " HTTP/1.1\r\nHost: x\r\n" + Auth(level) + "\r\n");
  }
  TAnswer Post(const std::string& path, const std::string& body, int level) {
    return Exchange("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n" + Auth(level) + "\r\n" + body);
  }

 private:
  TNod* site_;
  std::deque<TSiteCnx> cnxs_;
  loopback::TTestNet net_;
};

}  // namespace webtest
