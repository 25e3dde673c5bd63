// A data-center exchange client for tests: it keeps the subscribed planned-command companions and the
// exchange they asked for, and sends them the events of an exchange the way the data-center client does:
// 2 (anything to send?), 5 (build the item), 6 (the server's reply), 3 (anything more?), 7 (the end).
//
//   TTestExchangeClient client;                         // installed while it lives
//   ASSERT_TRUE(client.Begin(*companion, 0));            // event 2 for server 0
//   TExchangeItem item;
//   client.Build(*companion, 0, item);                   // event 5: item.Header "ZPT_...", item.Body ...
//   client.Reply(*companion, 0, item, "1|20240102100000", "PTCK7|", body);   // event 6
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resources/commands/exchange.h"

class TTestExchangeClient : public TExchangeClient {
 public:
  TTestExchangeClient();
  ~TTestExchangeClient() override;
  TTestExchangeClient(const TTestExchangeClient&) = delete;
  TTestExchangeClient& operator=(const TTestExchangeClient&) = delete;

  void Subscribe(bool subscribe, TExchangeHandler& handler) override;
  // Kept when earlier than the pending request; a time in the past is ignored.
  void Request(int32_t time) override;

  // One event; the handler's answer, and the status byte it left in `status`.
  bool Send(TExchangeHandler& handler, uint8_t kind, uint8_t server, TExchangeItem* item = nullptr,
            uint8_t status_in = 1, uint8_t* status_out = nullptr);
  bool Begin(TExchangeHandler& handler, uint8_t server) { return Send(handler, kExchangeBegin, server); }
  bool More(TExchangeHandler& handler, uint8_t server) { return Send(handler, kExchangeMore, server); }
  void Build(TExchangeHandler& handler, uint8_t server, TExchangeItem& item);
  // The server's reply to an item: its status line, the header it carries and its body.
  void Reply(TExchangeHandler& handler, uint8_t server, TExchangeItem& item, std::string_view status,
             std::string_view header, std::string_view body);

  std::vector<TExchangeHandler*> Handlers;
  int32_t RequestedTime = 0;

 private:
  TExchangeClient* saved_;
};
