// The record store as a sender of the data-center client: registration ("ZCANew"), its line of the
// inventory ("ZCASyn"), its readings ("ZCAData") and what each of the two data centers acknowledged.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/exchange_elements.h"
#include "kernel/fields.h"
#include "kernel/identity.h"
#include "resources/resource.h"
#include "resources/store/zca_store.h"
#include "resources/store/zca_texts.h"

namespace {

constexpr size_t kSchemaNameMax = 15;

// Any server other than 0 maps to side 1, which keeps the index within the two-entry
// acknowledgement arrays.
int SideOf(const TExchangeEvent& event) {
  return event.Server == 0 ? 0 : 1;
}

bool HasCustomer(int32_t customer) {
  return customer != 0 && customer != -1;
}

// The value of field n of the reading at the slot, as the data section writes it.
TZCAEntryValue EntryValue(const TZCARing& ring, const TZCAFieldDescriptor& field, int slot, int n) {
  TZCAEntryValue value;
  switch (field.Type) {
    case kZCAStr31:
    case kZCAStr255:
      value.Text = ring.FieldText(slot, n);
      break;
    case kZCADate:
    case kZCAZDate:
      value.Time = static_cast<int32_t>(ring.FieldAsDouble(slot, n));
      break;
    case kZCADateTime: {
      const double t = ring.FieldAsDouble(slot, n);
      value.Time = static_cast<int32_t>(std::floor(t));
      // A time of 1000.25 gives Time 1000 and Ms 250; the clamp keeps the fraction from ever
      // reaching a full 1000.
      value.Ms = static_cast<uint16_t>(std::clamp((t - std::floor(t)) * 1000.0, 0.0, 999.0));
      break;
    }
    default:
      value.Number = ring.FieldAsDouble(slot, n);
      break;
  }
  return value;
}

}  // namespace

// BuildExchangeElement uses owner_ without a test and relies on this check having passed.
bool TNodZCA::ExchangeReady() {
  return Buffer() != nullptr && owner_ != nullptr && owner_->InService();
}

// An empty schema_ never counts as acknowledged; otherwise the cleared names would match each
// other after ForgetSchemaAcks.
bool TNodZCA::SchemaAcked(int side) const {
  return !schema_.empty() && schema_ == acked_schema_[side];
}

bool TNodZCA::UnsentReadings(int side) {
  TZCARing ring = Ring();
  return ring.Count() > 0 && ring.AckTime(side) < ring.NewestTime();
}

bool TNodZCA::HandleExchangeEvent(TExchangeEvent& event) {
  // Status carries the mode in and the answer out, so it is saved before being overwritten. A
  // query is answered by that new value alone, even when the store is not ready.
  const uint8_t mode = event.Status;
  event.Status = kExchangeModeStore;
  if (event.Kind == kExchangeQuery) return false;
  if ((mode != kExchangeModeAsk && mode != kExchangeModeStore) || !ExchangeReady()) return false;
  const int side = SideOf(event);
  switch (event.Kind) {
    case kExchangeBegin:
      return !HasCustomer(customer_) || !SchemaAcked(side) || UnsentReadings(side);
    // Unlike at the beginning, unsent readings alone do not ask for a further element.
    case kExchangeMore:
      return !HasCustomer(customer_) || !SchemaAcked(side);
    case kExchangeInventory:
      if (event.Item != nullptr)
        event.Item->Header =
            CutText(CustomerCodeText(customer_) + "|" + IntToStr(record_class_) + "|", kZepArgumentMax);
      ForgetSchemaAcks();
      return true;
    case kExchangeBuild:
      if (event.Item != nullptr) BuildExchangeElement(*event.Item, side);
      return false;
    case kExchangeReply:
      if (event.Item != nullptr) TakeExchangeAnswer(*event.Item, side);
      return false;
    // Cleared so that a later exchange cannot acknowledge readings sent in this one.
    case kExchangeEnd:
      newest_sent_ = 0;
      return false;
    default:
      return false;
  }
}

void TNodZCA::BuildExchangeElement(TExchangeItem& item, int side) {
  if (!HasCustomer(customer_)) {
    item.Kind = kZepZCANew;
    item.Header = CutText(WithoutControls(owner_->GetLabel()) + "|", kZepArgumentMax);
    return;
  }
  const bool full = !SchemaAcked(side);
  // Nothing to send: the item is left untouched.
  if (!full && !UnsentReadings(side)) return;
  TZCAStoreHeaderRecord header;
  header.Customer = customer_;
  header.Full = full;
  header.ZID = CurrentIdentity().Id;
  header.Parent = parent_;
  header.Label = owner_->GetLabel();
  header.RecordClass = record_class_;
  header.Period = top_period_;
  header.Fields = &fields_;
  if (!WriteZCAHeaderSection(header, item.Body)) return;
  // Taken after the header section is written, since SchemaName is not set before that call.
  // Without a full header, the name already acknowledged stays in use.
  if (full) schema_ = header.SchemaName;
  AppendZCADataSectionStart(item.Body, schema_);
  TZCARing ring = Ring();
  // WriteReadings must run in either case, so it stands first in the test. A full header is worth
  // sending without readings; otherwise the started body is dropped.
  if (WriteReadings(ring, side, item.Body) == 0 && !full) {
    item.Body.Reset();
    return;
  }
  item.Kind = kZepZCAData;
  item.Header = CutText(CustomerCodeText(customer_) + "|" + schema_ + "|", kZepArgumentMax);
}

// The readings from the first one this data center has not accepted, oldest first, until the newest or
// until the data reached kZCADataSoftMax.
int TNodZCA::WriteReadings(TZCARing& ring, int side, TBuffer& out) {
  if (ring.Count() == 0) return 0;
  const int32_t acked = ring.AckTime(side);
  // An acknowledged time of 0 means nothing was accepted yet, so sending starts at the oldest
  // reading; slot 0 means there is none to send.
  int slot = acked != 0 ? ring.FirstRecordAfter(acked) : ring.OldestSlot();
  if (slot == 0) return 0;
  std::vector<TZCAEntryValue> values(fields_.size());
  int written = 0;
  // The size is tested after each line, so one reading is tried even when the header is already
  // large, and the last line may pass the limit. Ring fields count from 1, the descriptors from 0.
  do {
    for (size_t i = 0; i < fields_.size(); ++i)
      values[i] = EntryValue(ring, fields_[i], slot, static_cast<int>(i + 1));
    if (!AppendZCAReadingLine(out, fields_, values)) break;
    ++written;
    if (!fields_.empty() && fields_[0].Type == kZCADate)
      newest_sent_ = std::max(newest_sent_, values[0].Time);
  } while (out.Size() < kZCADataSoftMax && ring.NextNewerSlot(slot));
  return written;
}

void TNodZCA::TakeExchangeAnswer(TExchangeItem& item, int side) {
  const int32_t number = ParseCustomerCode(GetField(item.Header, 1, '|'));
  const int status = ExchangeStatusFromText(GetField(item.Status, 1, '|'));
  if (status != 0) SetExchangeStatus(status);
  // Must come before the item is examined: the number and schema names are dropped here, and the
  // return below keeps the answer from storing a name again.
  if (status == kExchangeStatusSIDError) ForgetCustomerNumber();
  if (status == kExchangeStatusNeedSchema) ForgetSchemaAcks();
  if (item.Kind == kZepZCANew) {
    if (status == kExchangeStatusOk && number != customer_ && HasCustomer(number)) {
      // Clears the old number's records and schema names, and must precede the assignment because
      // it can reset customer_ to 0.
      ForgetCustomerNumber();
      customer_ = number;
      ChildChanged(kZCACustomerProp);
    }
    return;
  }
  if (item.Kind != kZepZCAData || status == kExchangeStatusSIDError) return;
  // Stored even when the status is not OK. After a request for the schema, schema_ is empty, so
  // SchemaAcked still fails and the next build sends the full header.
  acked_schema_[side] = CutText(GetField(item.Header, 2, '|'), kSchemaNameMax);
  if (status != kExchangeStatusOk) return;
  TZCARing ring = Ring();
  // The acknowledged time only moves forward, and each side keeps its own.
  if (newest_sent_ > ring.AckTime(side)) {
    ring.SetAckTime(side, newest_sent_);
    Changed();
  }
}

void TNodZCA::QueueCancel() {
  ZepClientCancelCustomer(customer_);
}

void TNodZCA::ForgetCustomerNumber() {
  // A number of -1 is kept along with its records; only the schema names are forgotten then.
  if (customer_ != -1) {
    ClearRecords();
    if (customer_ != 0) ChildChanged(kZCACustomerProp);
    customer_ = 0;
  }
  ForgetSchemaAcks();
}

void TNodZCA::ForgetSchemaAcks() {
  schema_.clear();
  acked_schema_[0].clear();
  acked_schema_[1].clear();
}

// Call before the NextZCAStore loop, which continues from wherever the client's sender list
// stands.
bool StartZCAStoreScan() {
  return ZepClientRewindSenders();
}

TNodZCA* NextZCAStore() {
  // Senders of other classes are passed over; nullptr marks the end of the scan.
  while (TExchangeHandler* sender = ZepClientNextSender(kExchangeModeStore)) {
    if (auto* store = dynamic_cast<TNodZCA*>(sender)) return store;
  }
  return nullptr;
}
