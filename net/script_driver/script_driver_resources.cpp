/*
 * Carries bytes between a connection's socket and a script task through two buffers the resource
 * owns, and runs mailbox polls over the same hooks. The buffers live from the start stage to the
 * stop stage; the task holds plain pointers to them, so every rebuild or release must go along
 * with a new SetCommLink. The mailbox resource replaces GetTransmit and TakeReceived: Process
 * opens the connection when a poll is due, GetTransmit queues the client's commands, and
 * TakeReceived feeds it the replies. An accepted message fills the outputs and sets waiting_,
 * which holds back further polls until it falls again.
 */
#include "net/script_driver/script_driver_resources.h"

#include <algorithm>

#include "functions/formula/evaluator.h"
#include "functions/script/script_nodes.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/pins.h"

ORVO_NOD_CLASS_DEFINE(TNodPropIOInPassword, TNodPropIOInString, NodInfo(kKindString, 23, kIconPin, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessScriptDriver, TNodRessScript,
                      NodInfo(kKindBoolean, 312, kIconRess, kTextRessScriptDriver));
ORVO_NOD_CLASS_DEFINE(TNodRessScriptPOP3, TNodRessScriptDriver,
                      NodInfo(kKindBoolean, 334, kIconRess, kTextRessScriptPOP3));

namespace {

constexpr char kTab = 9;
constexpr char kCR = 13;

// Bytes from 127 up pass too; a line feed does not, so "A", CR, LF, "B" arrives as "A", CR, "B".
bool KeptByTextScreening(uint8_t b) {
  return b >= 32 || b == kTab || b == kCR;
}

}  // namespace

// ======== script driver resource

void TNodRessScriptDriver::HandleStage(uint8_t stage) {
  // The task must let go of the buffers before they are freed, and this happens before the
  // inherited stop runs. With running_ down, a later size change is stored without making buffers
  // again.
  if (stage == kNodStageStop) {
    running_ = false;
    if (Task() != nullptr) Task()->SetCommLink(0, nullptr, nullptr);
    rx_.reset();
    tx_.reset();
  }
  TNodRessScript::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // The communication category is added to those the script already has, not put in their
      // place.
      if (Task() != nullptr)
        Task()->SetCategories(
            static_cast<uint8_t>(Task()->Script()->Categories() | CategorySet({kFnctCatCommunication})));
      DeclareProperty(kConnexion, ClassTNodAlias, kNodDeclared, 0);
      DeclareProperty(kRxSize, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kTxSize, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kRxStrip, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      break;
    case kNodStageStart:
      running_ = true;
      RebuildBuffers();
      break;
    default:
      break;
  }
}

std::string TNodRessScriptDriver::GetChildName(int32_t id) const {
  switch (id) {
    case kConnexion:
      return "Connexion";
    case kRxSize:
      return "RxSize";
    case kTxSize:
      return "TxSize";
    case kRxStrip:
      return "RxStrip";
    default:
      return TNodRessScript::GetChildName(id);
  }
}

bool TNodRessScriptDriver::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kRxSize:
      ValueFromLong(value, rx_size_);
      return true;
    case kTxSize:
      ValueFromLong(value, tx_size_);
      return true;
    case kRxStrip:
      ValueFromSmall(value, screening_);
      return true;
    default:
      return TNodRessScript::GetChildValue(id, value);
  }
}

bool TNodRessScriptDriver::GetChildRange(int32_t id, TChildRange& range) const {
  // The same limits as the clamping in SetChildValue; change both together.
  static constexpr TChildRangeRow kRanges[] = {
      {kRxSize, kBufferMin, kBufferMax},
      {kTxSize, kBufferMin, kBufferMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRessScript::GetChildRange(id, range);
}

bool TNodRessScriptDriver::SetChildValue(int32_t id, const TZODValue& value) {
  bool changed = false;
  switch (id) {
    case kRxSize:
      changed = StoreChildLongClamped(*this, id, value, rx_size_, kBufferMin, kBufferMax);
      break;
    case kTxSize:
      changed = StoreChildLongClamped(*this, id, value, tx_size_, kBufferMin, kBufferMax);
      break;
    case kRxStrip:
      changed = StoreChildSmallClamped(*this, id, value, screening_, kScreenNone, kScreenText);
      break;
    default:
      return TNodRessScript::SetChildValue(id, value);
  }
  // Any real change makes both buffers anew, so bytes waiting in either are lost. The screening
  // kind counts as well, because the character handed to the task with the buffers depends on it.
  if (changed && running_) RebuildBuffers();
  return changed;
}

void TNodRessScriptDriver::RebuildBuffers() {
  rx_ = std::make_unique<TBuffer>(static_cast<uint32_t>(rx_size_), static_cast<uint32_t>(rx_size_));
  tx_ = std::make_unique<TBuffer>(static_cast<uint32_t>(tx_size_), static_cast<uint32_t>(tx_size_));
  // The assignments above have freed the old buffers, so the task needs the new addresses before
  // it runs again.
  if (Task() != nullptr) Task()->SetCommLink(screening_ == kScreenText ? kCR : 0, rx_.get(), tx_.get());
}

void TNodRessScriptDriver::TouchExchange() {
  last_exchange_ = GetUptime();
}

void TNodRessScriptDriver::GetKindRecord(TKindRecord& record) {
  TNodRessScript::GetKindRecord(record);
  record.CategoryText = kTextCustomCommunication;
}

void TNodRessScriptDriver::Process() {
  TNodRessScript::Process();
  // With the last exchange at uptime 100, the link is connected at 102 and no longer at 103.
  if (Task() != nullptr) Task()->SetCommConnected(GetUptime() - last_exchange_ < kConnectedSeconds);
}

TNodConnexion* TNodRessScriptDriver::Connexion() const {
  TNod* alias = ChildById(kConnexion);
  // An alias that leads to a node of another class gives nil, just like a missing alias.
  return alias != nullptr ? dynamic_cast<TNodConnexion*>(ResolveAlias(alias)) : nullptr;
}

bool TNodRessScriptDriver::GetTransmit(TBuffer*& out) {
  // Being asked for output counts as an exchange even when nothing waits, so a silent session
  // stays connected as long as the socket keeps asking.
  TouchExchange();
  out = tx_.get();
  // Taking the request also uses it up, so one request ends one exchange. Without a task nobody
  // can ask for the end, and the exchange goes on.
  return Task() == nullptr || !Task()->TakeCommDisconnectRequest();
}

uint8_t TNodRessScriptDriver::TakeReceived(TBuffer& received) {
  if (rx_ == nullptr) return kResultErrorMemory;
  // An empty delivery is no exchange and leaves the connected time alone.
  if (received.Size() == 0) return kResultOk;
  TouchExchange();
  // The room is what the configured size leaves (the buffer's storage may be a little larger).
  const uint32_t size = static_cast<uint32_t>(rx_size_);
  // With a size of 1000 and 950 bytes waiting, a delivery of 80 finds room for 50 (if the storage
  // has it) and leaves 30 in `received`. The comparison comes first because the unsigned
  // subtraction would wrap if the buffer held more than the configured size.
  const uint32_t room = rx_->Size() < size ? std::min(size - rx_->Size(), rx_->FreeSpace()) : 0;
  const uint32_t taken = std::min(received.Size(), room);
  // `taken` is counted before screening: if 10 of 50 taken bytes are dropped, 40 are stored, and
  // the freed room serves the next call.
  if (screening_ == kScreenText) {
    for (uint32_t i = 0; i < taken; ++i)
      if (KeptByTextScreening(received.Data()[i])) rx_->AppendByte(received.Data()[i]);
  } else {
    rx_->Append(received.Data(), taken);
  }
  // Screened-out bytes are removed along with the stored ones, otherwise they would come back at
  // each delivery.
  received.DeleteRange(0, taken, false);
  return kResultOk;
}

void TNodRessScriptDriver::SessionEnded() {
  // The buffers are emptied, not freed, since the task still points at them; after the stop stage
  // there are none.
  if (rx_ != nullptr) rx_->Reset();
  if (tx_ != nullptr) tx_->Reset();
  // A request to end the exchange that came too late ends nothing now, not the next one either.
  if (Task() != nullptr) Task()->TakeCommDisconnectRequest();
}

// ======== e-mail resource

bool TNodPropIOInPassword::GetValue(TZODValue& value) {
  TNodTreeState* tree = TreeState();
  // Without a tree state the password reads as empty too.
  if (tree != nullptr && tree->Saving) return TNodPropIOInString::GetValue(value);
  ValueFromStr(value, "");
  return true;
}

bool TNodPropIOInPassword::SetValue(const TZODValue& value) {
  // GetValue hands out an empty text, so a page that writes back what it read must not erase the
  // stored password.
  if (ValueAsStr(value).empty()) return true;
  return TNodPropIOInString::SetValue(value);
}

void TNodRessScriptPOP3::HandleStage(uint8_t stage) {
  // The inherited stage comes first, so at start the buffers already exist when the poll state is
  // reset.
  TNodRessScriptDriver::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      GetOrCreateIOPin(*this, kLogin, ClassTNodPropIOInString, 13, true, false, "Login");
      GetOrCreateIOPin(*this, kPSW, ClassTNodPropIOInPassword, 15, true, false, "PSW");
      GetOrCreateIOPin(*this, kFilter, ClassTNodPropIOInString, 17, true, false, "Filter");
      DeclareProperty(kTempo, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kRxInfo, ClassTNodPropBLOB, kNodDeclared, 0);
      GetOrCreateIOPin(*this, kAck, ClassTNodPropIOInBoolean, 19, true, false, "Ack");
      GetOrCreateIOPin(*this, kManual, ClassTNodPropIOInBoolean, 21, true, false, "Manual");
      GetOrCreateIOPin(*this, kRxReady, ClassTNodPropIOOutVirtualDigital, 13, true, false, "RxReady");
      GetOrCreateIOPin(*this, kRxAdd, ClassTNodPropIOOutVirtualString, 15, true, false, "RxAdd");
      GetOrCreateIOPin(*this, kSubject, ClassTNodPropIOOutVirtualString, 17, true, false, "Subject");
      GetOrCreateIOPin(*this, kRxDate, ClassTNodPropIOOutVirtualString, 19, true, false, "RxDate");
      GetOrCreateIOPin(*this, kRxCount, ClassTNodPropIOOutVirtualInteger, 21, true, false, "RxCount");
      break;
    case kNodStageStart:
      // Message state from an earlier run is dropped, but received_count_ is kept and counts on.
      waiting_ = false;
      sender_.clear();
      subject_.clear();
      message_time_ = 0;
      manual_ = false;
      // An Ack left raised must not acknowledge the first message of the new run.
      if (TNod* ack = ChildById(kAck)) SetAsBoolean(*ack, false);
      // The first timed poll comes one full interval after the start, not at once; a Manual input
      // can bring it forward.
      poll_deadline_ = GetUptime() + interval_;
      client_ = TPop3Client();
      break;
    default:
      break;
  }
}

std::string TNodRessScriptPOP3::GetChildName(int32_t id) const {
  switch (id) {
    case kTempo:
      return "Tempo";
    case kRxInfo:
      return "RxInfo";
    default:
      return TNodRessScriptDriver::GetChildName(id);
  }
}

bool TNodRessScriptPOP3::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kTempo:
      ValueFromLong(value, interval_);
      return true;
    case kRxReady:
      ValueFromBool(value, waiting_);
      return true;
    case kRxAdd:
      ValueFromStr(value, sender_);
      return true;
    case kSubject:
      ValueFromStr(value, subject_);
      return true;
    case kRxDate:
      ValueFromStr(value, FormatSecsOrEmpty(message_time_, 8));
      return true;
    case kRxCount:
      ValueFromLong(value, received_count_);
      return true;
    default:
      return TNodRessScriptDriver::GetChildValue(id, value);
  }
}

bool TNodRessScriptPOP3::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kTempo:
      // An interval of 0 is allowed: a poll is then due at every pass, and StartPoll holds it back
      // until the connection is closed again.
      return StoreChildLongClamped(*this, id, value, interval_, 0, kCountMax);
    case kRxReady:
      return StoreChildBoolean(*this, id, value, waiting_);
    case kRxAdd:
      return UpdateStringField(*this, id, Trim(ValueAsStr(value)), sender_, 255);
    case kSubject:
      return UpdateStringField(*this, id, Trim(ValueAsStr(value)), subject_, 255);
    case kRxDate:
      return StoreChildTime(*this, id, value, message_time_);
    case kRxCount:
      return StoreChildLongClamped(*this, id, value, received_count_, 0, kCountMax);
    default:
      return TNodRessScriptDriver::SetChildValue(id, value);
  }
}

void TNodRessScriptPOP3::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this) {
    // This lifts the hold on new polls. The pin itself stays raised, because GetTransmit still has
    // to pass it to the client.
    if (node->Id() == kAck && GetAsBoolean(*node)) UpdateByteField(*this, kRxReady, false, waiting_);
    // A rising Manual input asks for a poll.
    if (node->Id() == kManual && GetAsBoolean(*node)) manual_ = true;
  }
  TNodRessScriptDriver::NodeChanged(node);
}

void TNodRessScriptPOP3::Process() {
  TNodRessScriptDriver::Process();
  // No new poll while a fetched message waits for its acknowledgement.
  if (waiting_) return;
  // A poll that could not start leaves manual_ and the deadline as they were, so it is tried again
  // at the next pass.
  if (manual_ || GetUptime() >= poll_deadline_) StartPoll();
}

bool TNodRessScriptPOP3::StartPoll() {
  TNodConnexion* cnx = Connexion();
  // A connection that is open or opening is left alone.
  if (cnx == nullptr || cnx->Status() != kCnxClosed) return false;
  // The session may begin while the connection opens.
  client_.Begin();
  cnx->SetStatus(kCnxOpening);
  // kResultWait means the opening is still under way and is no failure. On a real one, a fresh
  // client undoes the Begin above.
  if (cnx->Status() == kCnxClosed || (cnx->Error() != kResultOk && cnx->Error() != kResultWait)) {
    client_ = TPop3Client();
    return false;
  }
  // The interval runs from the start of a poll, not its end: one started at 100 with 60 s makes
  // the next due at 160, however long it took.
  poll_deadline_ = GetUptime() + interval_;
  manual_ = false;
  return true;
}

bool TNodRessScriptPOP3::GetTransmit(TBuffer*& out) {
  TouchExchange();
  out = TransmitBuffer();
  // There is no transmit buffer outside the running stages; false then ends the exchange.
  if (out == nullptr) return false;
  TNod* ack_pin = ChildById(kAck);
  bool ack = ack_pin != nullptr && GetAsBoolean(*ack_pin);
  const bool had_ack = ack;
  std::string command;
  // The password's value accessor gives an empty text outside a save, hence the cast to reach the
  // string accessor.
  auto* password = dynamic_cast<TNodPropIOInString*>(ChildById(kPSW));
  const bool keep = client_.Transmit(command, GetChildText(*this, kLogin),
                                     password != nullptr ? password->GetValue() : std::string(), ack);
  // The client lowers `ack` when it has used it; the pin follows, so that one Ack does not serve
  // for the next message as well. had_ack also implies that the pin exists.
  if (had_ack && !ack) SetAsBoolean(*ack_pin, false);
  // This empties the body output; sender, subject and date stay shown.
  if (client_.TakeCleared()) ClearMessage();
  // The command is queued even when `keep` is false, so a last command is still in the buffer when
  // the exchange ends.
  if (!command.empty()) out->AppendStr(command);
  return keep;
}

uint8_t TNodRessScriptPOP3::TakeReceived(TBuffer& received) {
  // The receive buffer is not filled here; its presence just tells that the resource is running.
  if (ReceiveBuffer() == nullptr) return kResultErrorMemory;
  TouchExchange();
  std::string filter;
  if (auto* pin = dynamic_cast<TNodPropIOInString*>(ChildById(kFilter))) filter = pin->GetValue();
  if (client_.Receive(received.View(), filter) == TPop3Client::TEvent::kAccepted) TakeMessage();
  // Everything is consumed whatever the client made of it, so a reply split over two deliveries
  // can only be joined inside the client.
  received.Reset();
  return kResultOk;
}

void TNodRessScriptPOP3::ClearMessage() {
  if (TNod* info = ChildById(kRxInfo)) SetAsText(*info, "");
}

void TNodRessScriptPOP3::TakeMessage() {
  const TPop3Message& m = client_.Message();
  // The outputs are filled before RxReady rises, so whoever reacts to RxReady finds the new
  // message and not the previous one.
  UpdateStringField(*this, kRxAdd, m.Sender, sender_, 255);
  UpdateStringField(*this, kSubject, m.Subject, subject_, 255);
  // A message without a date gives time 0.
  const int32_t time = m.HasDate ? ParseDateTime(m.DateText, 10) : 0;
  UpdateLongField(*this, kRxDate, time, message_time_);
  if (TNod* info = ChildById(kRxInfo)) {
    TBuffer body(static_cast<uint32_t>(m.Body.size()), 256);
    body.AppendStr(m.Body);
    SetAsBuffer(*info, &body);
  }
  // The counter stops at kCountMax instead of overflowing.
  if (received_count_ < kCountMax) UpdateLongField(*this, kRxCount, received_count_ + 1, received_count_);
  // Ack is lowered before RxReady rises, so that an Ack meant for an earlier message does not
  // cover this one.
  if (TNod* ack = ChildById(kAck)) SetAsBoolean(*ack, false);
  UpdateByteField(*this, kRxReady, true, waiting_);
  // Announced in any case, also when two messages in a row have the same sender or date.
  ChildChanged(kRxDate);
  ChildChanged(kRxAdd);
  ChildChanged(kRxInfo);
}
