/*
 * Lists the senders of one kind that are subscribed to a data-center client. The constructor takes
 * the list once through ZepSendersOfKind, and FillItems, WriteItemCells and RowCount all work from
 * that copy. The grid's items are positions in this list, while the number shown in a row is the
 * sender's position among all senders of the client. The rows hold plain pointers, so a grid must
 * not outlive the senders it was built from.
 */
#include "services/zep_client/sender_grid.h"

#include <string>

#include "kernel/conversions.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/class_factory.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/commands/planned_commands.h"
#include "resources/period_rows.h"
#include "resources/resource.h"
#include "resources/store/zca_store.h"
#include "services/zep_client/zep_client.h"

namespace zep_sender_grid {

enum : int32_t {
  kTextColumnResource = 904547,     // "Ressource"
  kTextColumnComm = 904548,         // "Communication"
  kTextColumnPeriod = 904549,       // "Période"
  kTextColumnData = 904550,         // "Données"
  kTextColumnHeld = 904551,         // "Relevés en mémoire"
  kTextColumnMax = 904552,          // "Relevés maximum"
  kTextColumnSize = 904553,         // "Taille"
  kTextColumnCommandable = 904554,  // "Commandable"
  kTextColumnPlanned = 904555,      // "Nombre de commandes planifiées"
};
constexpr int32_t kRowsInPage = 10;
constexpr int32_t kRowsInWindow = 100;

}  // namespace zep_sender_grid

// The number kept is the position among all senders, not among those of the kind. With a store, a
// point and a store subscribed, asking for stores gives the numbers 1 and 3, the same numbers the
// client uses to address its senders.
std::vector<std::pair<size_t, TExchangeHandler*>> ZepSendersOfKind(const TNodZEPCustomerRess& client,
                                                                   uint8_t kind) {
  std::vector<std::pair<size_t, TExchangeHandler*>> out;
  const auto& senders = client.Senders();
  for (size_t n = 0; n < senders.size(); ++n) {
    TExchangeEvent event;
    event.Kind = kExchangeQuery;
    // Status carries both question and answer: it goes in as "ask" and the sender replaces it with
    // its own kind. The event is made anew for each sender so that no answer carries over to the
    // next.
    event.Status = kExchangeModeAsk;
    senders[n]->HandleExchangeEvent(event);
    if (event.Status == kind) out.emplace_back(n + 1, senders[n]);
  }
  return out;
}

THMLGridZEPSender::THMLGridZEPSender(TNodZEPCustomerRess* client, uint8_t kind, bool window)
    : THTMLGrid(client, nullptr, window ? zep_sender_grid::kRowsInWindow : zep_sender_grid::kRowsInPage, true,
                0, 0),
      client_(client),
      kind_(kind) {
  using namespace zep_sender_grid;
  rows_ = ZepSendersOfKind(*client_, kind_);
  // The width comes from the count of all senders, because the numbers shown run over all of them:
  // with 12 senders it is 2, even if only three rows are listed.
  digits_ = static_cast<int>(IntToStr(static_cast<int32_t>(client_->Senders().size())).size());
  int32_t id = 1;
  AddColumn(-5, kAlignLeft, "ID", false, false, id++);
  AddColumn(-20, kAlignLeft, "", false, false, id++);
  AddColumn(-15, kAlignLeft, GetText(kTextColumnResource), false, false, id++);
  AddColumn(-15, kAlignLeft, GetText(kTextColumnComm), false, false, id++);
  // Both sets of columns must stay in step with WriteItemCells: a store row has ten cells and a
  // published-point row six.
  if (kind_ == kExchangeModeStore) {
    AddColumn(-10, kAlignLeft, "ZCI", false, false, id++);
    for (int32_t text :
         {kTextColumnPeriod, kTextColumnData, kTextColumnHeld, kTextColumnMax, kTextColumnSize})
      AddColumn(-7, kAlignLeft, GetText(text), false, false, id++);
  } else {
    AddColumn(-10, kAlignCenter, GetText(kTextColumnCommandable), false, false, id++);
    AddColumn(-15, kAlignLeft, GetText(kTextColumnPlanned), false, false, id++);
  }
}

void THMLGridZEPSender::FillItems() {
  // Numbered from 1: the number is the item itself, and 0 is no item.
  for (size_t i = 0; i < rows_.size(); ++i) AddItem(GridNumberItem(static_cast<int32_t>(i + 1)));
}

void THMLGridZEPSender::WriteItemCells(TObjQueue* item, int32_t, bool) {
  const auto index = static_cast<size_t>(GridItemNumber(item) - 1);
  // Item number 0 wraps to a huge index and is dropped here too.
  if (index >= rows_.size()) return;
  const auto& [number, sender] = rows_[index];
  // A sender is known only by its exchange interface, so the node behind it is found by a cast
  // across the class. The resource shown is that node's parent, and both may be missing; the row
  // then keeps its place with an empty link and name.
  auto* node = dynamic_cast<TNod*>(sender);
  auto* owner = node != nullptr ? dynamic_cast<TNodRess*>(node->Parent()) : nullptr;
  THTMLBuffer& p = *PageBuffer();
  BeginStyledRow();
  p.WriteTextCell(IntToStrPad(static_cast<int32_t>(number), digits_), false);
  p.Write("<td class=\"nobr\">");
  if (owner != nullptr)
    p.WriteNodeLink(owner, 0, 0, 0, "", NodClassLabel(owner->Class()) + ": " + owner->GetName(),
                    "IdServiceRess=" + IntToStr(static_cast<int32_t>(owner->Serial())));
  p.Write("</td>");
  p.WriteTextCell(owner != nullptr ? owner->GetName() : "", false);
  // The kind decides whether the store cast is tried at all, and the sender's real type then picks
  // the cells. A sender that fits neither type gets one blank cell.
  if (auto* store = kind_ == kExchangeModeStore ? dynamic_cast<TNodZCA*>(sender) : nullptr) {
    TZCARing ring = store->Ring();
    p.WriteTextCell(ExchangeStatusText(store->ExchangeStatus()), false);
    p.WriteTextCell(CustomerCodeText(store->Customer()), false);
    TZODValue period;
    store->GetChildValue(kZCATopPeriodProp, period);
    p.WriteTextCell(PeriodText(ValueAsLong(period), CurrentLanguage()), false);
    p.WriteTextCell(IntToStr(static_cast<int32_t>(store->FieldList().size())), false);
    p.WriteTextCell(IntToStr(ring.Count()), false);
    p.WriteTextCell(IntToStr(store->Capacity()), false);
    p.WriteTextCell(IntToStr(static_cast<int32_t>(store->GetSize())), false);
  } else if (auto* companion = dynamic_cast<TNodPTC*>(sender)) {
    p.WriteTextCell("", false);
    if (companion->IsActive())
      p.WriteAlignedImageCell(kPicCommand, 0, kAlignCenter);
    else
      p.WriteTextCell("", false);
    const int planned = companion->CountPlannedCommands();
    // Zero planned commands are left blank, so that the rows with commands stand out.
    p.WriteTextCell(planned != 0 ? IntToStr(planned) : "", false);
  } else {
    p.WriteTextCell("", false);
  }
  p.Write("</tr>");
}
