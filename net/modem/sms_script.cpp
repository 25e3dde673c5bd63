/*
 * Lets a script exchange text messages through a GSM modem network, with one slot for reception
 * and one job at a time for sending. ReceiveSMS fills the slot and raises RxReady; a true RxAck
 * seen in NodeChanged frees it again. For sending, NodeChanged latches the TxSend request, and
 * Process later queues the message and polls its ticket until success, failure or timeout. The
 * outputs are fields served by GetChildValue, so code that changes one must also report the
 * change.
 */
#include "net/modem/sms_script.h"

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/modem_link.h"
#include "net/pages/choice_rows.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodRessScriptSMS, TNodRessScript,
                      NodInfo(kKindBoolean, 309, kIconRess, kTextRessScriptSMS));

namespace {

std::string WithoutBlanks(std::string_view text) {
  return RemoveChar(text, ' ');
}

}  // namespace

void TNodRessScriptSMS::HandleStage(uint8_t stage) {
  TNodRessScript::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kNet, ClassTNodAlias, kNodDeclared, 0);
      DeclareProperty(kRxFilter, ClassTNodPropVirtualString, kNodDeclared, 0);
      // Input pins such as RxAck and TxSend have no case in GetChildValue here; the code reads
      // them from the pin nodes. The output pins mirror the fields of this object.
      GetOrCreateIOPin(*this, kRxAck, ClassTNodPropIOInBoolean, 13, true, false, "RxAck");
      GetOrCreateIOPin(*this, kRxReady, ClassTNodPropIOOutVirtualDigital, 13, true, false, "RxReady");
      GetOrCreateIOPin(*this, kRxAdd, ClassTNodPropIOOutVirtualString, 15, true, false, "RxAdd");
      GetOrCreateIOPin(*this, kRxInfo, ClassTNodPropIOOutVirtualString, 17, true, false, "RxInfo");
      GetOrCreateIOPin(*this, kRxDate, ClassTNodPropIOOutVirtualString, 19, true, false, "RxDate");
      GetOrCreateIOPin(*this, kRxCount, ClassTNodPropIOOutVirtualInteger, 21, true, false, "RxCount");
      GetOrCreateIOPin(*this, kTxAdd, ClassTNodPropIOInString, 23, true, false, "TxAdd");
      GetOrCreateIOPin(*this, kTxInfo, ClassTNodPropIOInString, 25, true, false, "TxInfo");
      GetOrCreateIOPin(*this, kTxSend, ClassTNodPropIOInBoolean, 27, true, false, "TxSend");
      GetOrCreateIOPin(*this, kTxCount, ClassTNodPropIOOutVirtualInteger, 23, true, false, "TxCount");
      GetOrCreateIOPin(*this, kTxBusy, ClassTNodPropIOOutVirtualDigital, 25, true, false, "TxBusy");
      GetOrCreateIOPin(*this, kTxAck, ClassTNodPropIOOutVirtualDigital, 27, true, false, "TxAck");
      GetOrCreateIOPin(*this, kTxNak, ClassTNodPropIOOutVirtualDigital, 29, true, false, "TxNak");
      DeclareProperty(kTxMax, ClassTNodPropVirtualLong, kNodDeclared, 0);
      break;
    case kNodStageStart:
      // A start empties the reception slot but leaves the two counters alone, so the transmission
      // limit carries on across it.
      rx_ready_ = false;
      rx_add_.clear();
      rx_info_.clear();
      rx_time_ = 0;
      tx_busy_ = true;  // recomputed at the first cycle
      tx_ack_ = tx_nak_ = false;
      break;
    default:
      break;
  }
}

std::string TNodRessScriptSMS::GetChildName(int32_t id) const {
  switch (id) {
    case kNet:
      return "Net";
    case kRxFilter:
      return "RxFilter";
    case kTxMax:
      return "TxMax";
    default:
      return TNodRessScript::GetChildName(id);
  }
}

bool TNodRessScriptSMS::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kRxFilter:
      ValueFromStr(value, rx_filter_);
      return true;
    case kRxReady:
      ValueFromBool(value, rx_ready_);
      return true;
    case kRxAdd:
      ValueFromStr(value, rx_add_);
      return true;
    case kRxInfo:
      ValueFromStr(value, rx_info_);
      return true;
    case kRxDate:
      // The reception time is kept in UTC, as the message record carries it; people read the site's time.
      ValueFromStr(value, FormatSecsOrEmpty(rx_time_ != 0 ? UtcToLocal(rx_time_) : 0, 8));
      return true;
    case kRxCount:
      ValueFromLong(value, rx_count_);
      return true;
    case kTxCount:
      ValueFromLong(value, tx_count_);
      return true;
    case kTxBusy:
      ValueFromBool(value, tx_busy_);
      return true;
    case kTxAck:
      ValueFromBool(value, tx_ack_);
      return true;
    case kTxNak:
      ValueFromBool(value, tx_nak_);
      return true;
    case kTxMax:
      ValueFromLong(value, tx_max_);
      return true;
    default:
      return TNodRessScript::GetChildValue(id, value);
  }
}

bool TNodRessScriptSMS::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kRxFilter:
      // Spaces go before the cut, so they do not use up the 47 characters, and the filter gets the
      // same form as the sender it is matched against.
      return UpdateStringField(*this, id, CutText(WithoutBlanks(ValueAsStr(value)), kSenderMax), rx_filter_,
                               kSenderMax);
    case kRxReady:
      return StoreChildBoolean(*this, id, value, rx_ready_);
    case kRxAdd:
      return UpdateStringField(*this, id, CutText(WithoutBlanks(ValueAsStr(value)), kSenderMax), rx_add_,
                               kSenderMax);
    case kRxInfo:
      return UpdateStringField(*this, id, CutText(ValueAsStr(value), TSmsRecord::kMaxText), rx_info_,
                               TSmsRecord::kMaxText);
    case kRxDate: {
      const int32_t local = ParseDateTime(ValueAsStr(value), 8);
      // The reverse of the read side: local time goes back to UTC, while 0 means no time and must
      // not be shifted.
      return UpdateLongField(*this, id, local != 0 ? LocalToUtc(local) : 0, rx_time_);
    }
    case kRxCount:
      return StoreChildLongClamped(*this, id, value, rx_count_, 0, kCountMax);
    case kTxCount:
      return StoreChildLongClamped(*this, id, value, tx_count_, 0, kCountMax);
    case kTxMax:
      return StoreChildLongClamped(*this, id, value, tx_max_, 0, kCountMax);
    case kTxBusy:
    case kTxAck:
    case kTxNak:
      return false;  // computed by the resource
    default:
      return TNodRessScript::SetChildValue(id, value);
  }
}

void TNodRessScriptSMS::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this) {
    // A true RxAck releases the slot for the next message; the address, text and date stay in
    // their fields.
    if (node->Id() == kRxAck && GetAsBoolean(*node)) UpdateByteField(*this, kRxReady, false, rx_ready_);
    // The request is just latched here, so a TxSend that comes while a job is running is kept
    // until Process is done with that job.
    if (node->Id() == kTxSend && GetAsBoolean(*node)) send_request_ = true;
  }
  TNodRessScript::NodeChanged(node);
}

void TNodRessScriptSMS::GetKindRecord(TKindRecord& record) {
  TNodRessScript::GetKindRecord(record);
  record.CategoryText = kTextCustomCommunicationSms;
}

TNod* TNodRessScriptSMS::Network() const {
  TNod* alias = ChildById(kNet);
  return alias != nullptr ? ResolveAlias(alias) : nullptr;
}

// The network is looked up afresh on each call, so a changed alias or modem kind counts from the
// next cycle. No node, a node that is no modem host and a non-GSM kind all give null.
TModemLinkHost* TNodRessScriptSMS::UsableNetwork() const {
  auto* host = dynamic_cast<TModemLinkHost*>(Network());
  return host != nullptr && IsGsmModemKind(host->ModemKind()) ? host : nullptr;
}

// Matches the end of the number, so national and international forms can share a filter: filter
// 5678 accepts +1 555 5678, which becomes +15555678 and is compared from index 5. An empty filter
// accepts every sender.
bool TNodRessScriptSMS::SenderMatchesFilter(const std::string& sender) const {
  if (rx_filter_.empty()) return true;
  const std::string s = CutText(WithoutBlanks(sender), kSenderMax);
  // Both sizes are unsigned, so a shorter sender must leave before the subtraction below would
  // wrap around.
  if (s.size() < rx_filter_.size()) return false;
  return s.compare(s.size() - rx_filter_.size(), rx_filter_.size(), rx_filter_) == 0;
}

// While rx_ready_ is set a new message is refused, so an unread one is not overwritten. In a
// received record, Recipient holds the sender's number and Field the reception time in UTC.
bool TNodRessScriptSMS::ReceiveSMS(const TSmsRecord& record) {
  if (rx_ready_ || record.Field() == 0 || !SenderMatchesFilter(record.Recipient())) return false;
  rx_time_ = static_cast<int32_t>(record.Field());
  rx_add_ = CutText(WithoutBlanks(record.Recipient()), kSenderMax);
  rx_info_ = CutText(record.Text(), TSmsRecord::kMaxText);
  if (rx_count_ < kCountMax) ++rx_count_;
  ChildChanged(kRxDate);
  ChildChanged(kRxAdd);
  ChildChanged(kRxInfo);
  ChildChanged(kRxCount);
  // RxReady is raised last, when the fields are filled and reported, so a reader that waits for it
  // finds the whole message.
  UpdateByteField(*this, kRxReady, true, rx_ready_);
  return true;
}

void TNodRessScriptSMS::SetTxFlags(bool ack, bool nak) {
  UpdateByteField(*this, kTxAck, ack, tx_ack_);
  UpdateByteField(*this, kTxNak, nak, tx_nak_);
}

void TNodRessScriptSMS::Process() {
  TNodRessScript::Process();
  TModemLinkHost* host = UsableNetwork();
  if (ticket_ != 0) {
    if (host == nullptr) {
      ticket_ = 0;
    } else {
      TModemSmsServices& sms = host->SmsServices();
      uint8_t r = sms.GetSmsResult(ticket_);
      // Results 1 and 2 keep the job waiting, and 3 is success. Past the deadline a waiting job is
      // turned into 4, which takes the same failure path as 0.
      if ((r == 1 || r == 2) && SecTimerExpired(deadline_)) r = 4;
      if (r == 0 || r > 2) {
        sms.CancelSms(ticket_);
        ticket_ = 0;
        if (r == 3 && tx_count_ < kCountMax) {
          ++tx_count_;
          ChildChanged(kTxCount);
        }
        SetTxFlags(r == 3, r != 3);
      }
    }
  } else if (send_request_) {
    // A request that cannot be served is dropped, not kept for later. A tx_max_ of 0 means no
    // limit; with a limit of 5, a request made after five counted successes ends here.
    if (host == nullptr || (tx_max_ != 0 && tx_count_ >= tx_max_)) {
      send_request_ = false;
    } else {
      SetTxFlags(false, false);
      TModemSmsServices& sms = host->SmsServices();
      if (sms.CanQueueSms()) {
        TSmsRecord record;
        ClearSmsRecord(record);
        record.SetKind(1);
        std::string number;
        std::string text;
        // Number and text are read when the job is queued, not when TxSend came, so a change made
        // while waiting for room in the queue is what gets sent.
        if (auto* pin = dynamic_cast<TNodPropIOInString*>(ChildById(kTxAdd))) number = pin->GetValue();
        if (auto* pin = dynamic_cast<TNodPropIOInString*>(ChildById(kTxInfo))) text = pin->GetValue();
        record.SetRecipient(CutText(number, TSmsRecord::kMaxRecipient));
        record.SetText(CutText(text, TSmsRecord::kMaxText));
        ticket_ = sms.QueueSms(record);
        // Ticket 0 means that nothing was queued; the request then stays set and is tried again on
        // the next call. The deadline runs from acceptance, so waiting for room does not count.
        if (ticket_ != 0) {
          send_request_ = false;
          SecTimerArm(deadline_, kJobSeconds);
        }
      }
    }
  }
  // Busy follows the ticket, so a request still waiting for room shows as not busy.
  UpdateByteField(*this, kTxBusy, ticket_ != 0, tx_busy_);
}

void TNodRessScriptSMS::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessScript::AddPageTabs(page, service);
  if (!UserLevelAtLeast(3)) return;
  page.WriteTabById(kTextSmsParameters, this, kServiceParameters, "", 0);
  page.WriteTabById(kTextSmsStatistics, this, kServiceStatistics, "", 0);
}

void TNodRessScriptSMS::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessScript::WritePageBody(page, service);
  if ((service != kServiceParameters && service != kServiceStatistics) || !UserLevelAtLeast(3)) return;
  // The child rows are given by id alone and rely on CurrentNode, which has to be put back for
  // whoever writes next.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  if (service == kServiceParameters) {
    WriteNetChoice(kTextSmsGsmNetwork, ChildById(kNet), NodClassById(kClassIdModemNetwork));
    page.WriteSectionTitleRow(GetText(kTextSmsReception));
    page.WriteChildRowById(kTextSmsFilter, kRxFilter);
    page.WriteSectionTitleRow(GetText(kTextSmsTransmission));
    page.WriteChildRowById(kTextSmsTxMax, kTxMax);
  } else {
    page.WriteSectionTitleRow(GetText(kTextSmsMeter));
    page.WriteLabelNoteRow("RxCount", IntToStr(rx_count_));
    page.WriteLabelNoteRow("TxCount", IntToStr(tx_count_));
  }
  page.EndTable();
  page.CurrentNode = saved;
}
