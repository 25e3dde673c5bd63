#include "testing/web_client.h"

#include "kernel/encodings.h"
#include "services/users/passwords.h"

namespace webtest {

void BindLevel(THTMLBuffer& page, int32_t id) {
  page.UserLevel = static_cast<uint8_t>(id > 4 ? 4 : id < 0 ? 0 : id);
}

TWebClient::TWebClient(TNod* site) : site_(site) {
  WebSessionHooks = TWebSessionHooks();
  WebSessionHooks.BindSession.Install(&BindLevel);
}

TWebClient::~TWebClient() {
  while (net_.FirstCv() != nullptr) net_.CloseAll(17);
  WebSessionHooks = TWebSessionHooks();
}

TAnswer TWebClient::Exchange(const std::string& request) {
  // Each exchange is a connection of its own: the one before it (kept open after its answer, as HTTP/1.1
  // connections are) goes first.
  while (net_.FirstCv() != nullptr) net_.CloseAll(17);
  TSiteCnx& cnx = cnxs_.emplace_back(site_);
  if (net_.OpenCv(&cnx, loopback::Record(kProtocolHttp)) != 0) return TAnswer();
  TCv* cv = net_.FirstCv();
  while (cv != nullptr && cv->Next() != nullptr) cv = static_cast<TCv*>(cv->Next());
  auto* loop = static_cast<loopback::TCvLoop*>(cv);
  loop->Deliver(request);
  auto answers = SplitAnswers(loop->Wire);
  // A request with credentials waits for their password checks (off the loop): the circuit ticks until its
  // answer comes.
  for (int tick = 0; answers.empty() && tick < 1000; ++tick) {
    TPasswordChecks::AwaitIdle();
    loop->Event(kTeleEventTick);
    answers = SplitAnswers(loop->Wire);
  }
  return answers.empty() ? TAnswer() : answers[0];
}

std::string TWebClient::Auth(int level) {
  return "Authorization: Basic " + Base64EncodeBytes("#" + std::to_string(level) + ":") + "\r\n";
}

TAnswer TWebClient::Get(const std::string& path, int level) {
  return Exchange("GET " + path + " HTTP/1.1\r\nHost: x\r\n" + Auth(level) + "\r\n");
}

TAnswer TWebClient::Post(const std::string& path, const std::string& body, int level) {
  return Exchange("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n" + Auth(level) + "\r\n" + body);
}

}  // namespace webtest
