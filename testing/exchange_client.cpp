/*
 * Takes the place of the running exchange client and passes events to a handler by direct call.
 * Each helper prepares the item, then goes through Send, so the handler has finished with the
 * event when the helper returns. Subscriptions and the requested time are only recorded; nothing
 * here acts on them.
 */
#include "testing/exchange_client.h"

#include <algorithm>

#include "kernel/clock.h"

TTestExchangeClient::TTestExchangeClient() : saved_(RunningExchangeClient()) {
  SetRunningExchangeClient(this);
}

// Puts back the client found at construction, so nested clients must go in reverse order of their
// making.
TTestExchangeClient::~TTestExchangeClient() {
  SetRunningExchangeClient(saved_);
}

void TTestExchangeClient::Subscribe(bool subscribe, TExchangeHandler& handler) {
  const auto found = std::find(Handlers.begin(), Handlers.end(), &handler);
  if (subscribe && found == Handlers.end()) Handlers.push_back(&handler);
  if (!subscribe && found != Handlers.end()) Handlers.erase(found);
}

void TTestExchangeClient::Request(int32_t time) {
  if (time < NowUtc()) return;
  // Zero stands for no request. With requests for 500, 300 and 400, all still ahead, 300 is kept.
  if (RequestedTime == 0 || time < RequestedTime) RequestedTime = time;
}

bool TTestExchangeClient::Send(TExchangeHandler& handler, uint8_t kind, uint8_t server, TExchangeItem* item,
                               uint8_t status_in, uint8_t* status_out) {
  TExchangeEvent event;
  event.Kind = kind;
  event.Status = status_in;
  event.Server = server;
  event.Item = item;
  // The handler changes the event in place, so its status is read only after the call.
  const bool answer = handler.HandleExchangeEvent(event);
  if (status_out != nullptr) *status_out = event.Status;
  return answer;
}

void TTestExchangeClient::Build(TExchangeHandler& handler, uint8_t server, TExchangeItem& item) {
  item.Header.clear();
  item.Status.clear();
  item.Kind = 0;
  item.Body.Clear();
  Send(handler, kExchangeBuild, server, &item);
}

void TTestExchangeClient::Reply(TExchangeHandler& handler, uint8_t server, TExchangeItem& item,
                                std::string_view status, std::string_view header, std::string_view body) {
  item.Status = std::string(status);
  item.Header = std::string(header);
  item.Body.Clear();
  item.Body.AppendStr(body);
  Send(handler, kExchangeReply, server, &item);
}
