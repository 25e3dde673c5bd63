// The grid of a data-center client's senders of one kind (2 record stores, 3 published points), in sender
// order: the sender number, a link to the resource it belongs to, and the kind's columns. Inside the
// client's page it shows 10 rows a page, in a window of its own 100.
//
//   THMLGridZEPSender grid(client, kExchangeModePoint, /*window=*/false);
//   grid.Render();   // on the page being written
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kit/grid.h"

class TNodZEPCustomerRess;
class TExchangeHandler;

// The senders of the kind with their numbers (from 1), in sender order.
std::vector<std::pair<size_t, TExchangeHandler*>> ZepSendersOfKind(const TNodZEPCustomerRess& client,
                                                                   uint8_t kind);

// NOLINTNEXTLINE(readability-identifier-naming): the grid keeps its stored name.
class THMLGridZEPSender : public THTMLGrid {
 public:
  THMLGridZEPSender(TNodZEPCustomerRess* client, uint8_t kind, bool window);
  void FillItems() override;
  void SortItems() override {}
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;
  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }

 private:
  TNodZEPCustomerRess* client_;
  uint8_t kind_;
  int digits_ = 1;
  std::vector<std::pair<size_t, TExchangeHandler*>> rows_;
};
