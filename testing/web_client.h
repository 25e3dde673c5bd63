// A browser for tests: sends requests to the program's HTTP server over the byte-string circuit of the
// communication core and reads the answers back from the wire. The server serves a given site node; the
// user level of a request is given through BASIC credentials "#<level>:" (the test session hook binds it).
#pragma once

#include <deque>
#include <string>

#include "testing/http_answer.h"
#include "testing/loopback.h"
#include "web/http_server.h"

namespace webtest {

// An HTTP connection whose link target is the site it serves.
class TSiteCnx : public loopback::TTestCnx {
 public:
  explicit TSiteCnx(TNod* site) : TTestCnx("HTTP", kProtocolHttp), site_(site) {}
  TNod* GetLinkTarget() const override { return site_; }

 private:
  TNod* site_;
};

// The session hook of the client: the session id is the user level (0..4).
void BindLevel(THTMLBuffer& page, int32_t id);

class TWebClient {
 public:
  explicit TWebClient(TNod* site);
  ~TWebClient();
  TWebClient(const TWebClient&) = delete;
  TWebClient& operator=(const TWebClient&) = delete;

  // The first answer to the request bytes, on a connection of its own.
  TAnswer Exchange(const std::string& request);
  static std::string Auth(int level);
  TAnswer Get(const std::string& path, int level);
  TAnswer Post(const std::string& path, const std::string& body, int level);

 private:
  TNod* site_;
  std::deque<TSiteCnx> cnxs_;
  loopback::TTestNet net_;
};

}  // namespace webtest
