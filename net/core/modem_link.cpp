/*
 * Puts SMS calls through to the modem driver and keeps what the driver does not: a stack of
 * records and two counters. Queueing needs both a driver and sending switched on; otherwise the
 * caller gets a fixed answer. Counter changes reach the owner node as changes of its children.
 */
#include "net/core/modem_link.h"

#include "kernel/version.h"
#include "nodes/node.h"

std::string TModemSmsServices::GetModemStatusLetters() const {
  return driver_ != nullptr ? driver_->GetStatusLetters() : std::string("VX");
}

bool TModemSmsServices::CanQueueSms() const {
  return tx_enabled_ && driver_ != nullptr && IsGsmModemKind(host_.ModemKind()) && driver_->CanQueueSms();
}

int32_t TModemSmsServices::QueueSms(const TSmsRecord& record) {
  return (tx_enabled_ && driver_ != nullptr) ? driver_->QueueSms(record) : 0;
}

// Does not ask whether sending is on, so a job queued earlier can still be withdrawn after sending
// was switched off.
void TModemSmsServices::CancelSms(int32_t& ticket) {
  if (driver_ != nullptr)
    driver_->CancelSms(ticket);
  else
    ticket = 0;
}

uint8_t TModemSmsServices::GetSmsResult(int32_t& ticket) {
  if (tx_enabled_ && driver_ != nullptr) return driver_->GetSmsResult(ticket);
  ticket = 0;
  return kResultFull;
}

bool TModemSmsServices::IsSmsStackEmpty() const {
  return !tx_enabled_ || stack_ == nullptr || stack_->Count() == 0;
}

bool TModemSmsServices::PushSms(const TSmsRecord& record) {
  if (!tx_enabled_) return false;
  // The stack is made by the first accepted push; until then the other methods take the null
  // pointer as an empty stack.
  if (stack_ == nullptr) stack_ = std::make_unique<TStackSMS>(kStackPlaces);
  return stack_->Push(record);
}

bool TModemSmsServices::PopSms(TSmsRecord& record) {
  if (IsSmsStackEmpty()) return false;
  return stack_->Pop(record, true);
}

uint32_t TModemSmsServices::StackCount() const {
  return stack_ != nullptr ? stack_->Count() : 0;
}

void TModemSmsServices::CountSmsReceived() {
  if (rx_count_ < kCounterMax) ++rx_count_;
  Notify(kChildRxCount);
}

void TModemSmsServices::CountSmsSent() {
  if (tx_count_ < kCounterMax) ++tx_count_;
  Notify(kChildTxCount);
}

void TModemSmsServices::ResetSmsCounters() {
  rx_count_ = tx_count_ = 0;
  Notify(kChildRxCount);
  Notify(kChildTxCount);
}

void TModemSmsServices::Notify(int32_t child) {
  owner_.ChildChanged(child);
}
