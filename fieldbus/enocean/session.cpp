/*
 * Turns the bytes of a receiver connection into telegrams and sends the answers back. The start
 * event must come first: it reads the connection's properties into the members that choose parser,
 * text form and base ID. Receive then feeds HandleByte, whose parsers yield records for
 * HandleTelegram; that offers them to the linked site and passes an accepted one to Answer when
 * its device answers. The exchange state and the base ID tie both directions together: without a
 * base ID, Answer requests it from the receiver instead of sending the device's data.
 */
#include "fieldbus/enocean/session.h"

#include "fieldbus/enocean/texts.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "nodes/node_class.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"

namespace {

TProtocolRegistration EnOceanRegistration{MessagerieClassOf<TMessagerieEnOcean>()};

// Climbs from the parent up to the root, so a bridge at any height above the connection counts;
// the node itself is not tested.
bool BelowRadioBridge(const TNod& node) {
  for (const TNod* n = node.Parent(); n != nullptr; n = n->Parent())
    if (NodClassIdOf(n->Class()) == kClassIdRadioBridgeSite) return true;
  return false;
}

bool IsTcp(const TNodConnexion* cnx) {
  return cnx != nullptr && cnx->IsOfClass(ClassTNodConnexionTCP);
}

}  // namespace

// ======== messagerie

void TMessagerieEnOcean::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("EnOcean", kProtocolEnOcean, &SocketClassOf<TSocketEnOcean>, out);
}

void TMessagerieEnOcean::InitConnexion(TNodConnexion* cnx) {
  if (cnx == nullptr) return;
  // Must be read before the declarations below create the property; otherwise the default would
  // overwrite a protocol already chosen each time this runs.
  const bool fresh = cnx->ChildById(kCnxProtocEsp3) == nullptr;
  if (TNod* p =
          cnx->DeclareProperty(kCnxReceptType, ClassTNodPropString, kNodDeclared, kTextEnOceanReceptType))
    if (GetAsText(*p).empty()) SetAsText(*p, "0");
  cnx->DeclareProperty(kCnxReceptAdr, ClassTNodPropString, kNodDeclared, kTextEnOceanReceptAdr);
  TNod* esp3 =
      cnx->DeclareProperty(kCnxProtocEsp3, ClassTNodPropBoolean, kNodDeclared, kTextEnOceanProtocEsp3);
  // The radio bridge module's port speaks ESP3; other connections start with ESP2.
  if (esp3 != nullptr && fresh) SetAsBoolean(*esp3, BelowRadioBridge(*cnx));
}

void TMessagerieEnOcean::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return;
  // The row writers work on the page's current node, so it is switched to the connection and put
  // back at the end for the caller.
  TNod* saved = page->CurrentNode;
  page->CurrentNode = cnx;
  page->WriteChildRowById(kTextEnOceanEsp3Row, kCnxProtocEsp3);
  // The receiver type matters for ESP2 over TCP alone, the same condition under which the start
  // event sets stc_.
  if (!GetChildBoolean(*cnx, kCnxProtocEsp3) && IsTcp(cnx)) {
    // The "#" goes before the stored choice: type 1 gives "0=SRC|#1=STC|".
    const bool stc = StrToIntClamped(GetChildText(*cnx, kCnxReceptType), 0, 1) == 1;
    page->WriteChildChoiceRow(GetText(kTextEnOceanReceiverType), kCnxReceptType,
                              std::string(stc ? "" : "#") + "0=SRC|" + (stc ? "#" : "") + "1=STC|", 120);
  }
  page->WriteChildTextInputRowById(kTextEnOceanReceiverAddress, kCnxReceptAdr, 8);
  page->CurrentNode = saved;
}

// ======== socket

TSocketEnOcean::TSocketEnOcean(const TConnectionRecord& record) : TSocketMono(record) {}

TNodConnexion* TSocketEnOcean::Connexion() const {
  return dynamic_cast<TNodConnexion*>(GetConnexion());
}

TEnOceanNetwork* TSocketEnOcean::Network() const {
  return dynamic_cast<TEnOceanNetwork*>(FindLinkedNode(ClassTNodRessIESite));
}

void TSocketEnOcean::Trace(uint8_t kind, std::string_view text) {
  if (TraceEnabled && TraceWanted()) Log(kind, text);
}

// Settings are read at the start event and kept, so a property edited later takes effect at the
// next start.
void TSocketEnOcean::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  if (kind == kTeleEventStart) {
    TNodConnexion* cnx = Connexion();
    esp3_ = cnx != nullptr && GetChildBoolean(*cnx, kCnxProtocEsp3);
    esp3_rx_.Reset();
    esp2_rx_.Clear();
    MsTimerStop(byte_timer_);
    const int type = cnx != nullptr ? StrToIntClamped(GetChildText(*cnx, kCnxReceptType), 0, 1) : 0;
    stc_ = IsTcp(cnx) && type == 1;
    base_id_.clear();
    if (cnx != nullptr) {
      // The address is brought to eight digits and written back, so "1A2B" becomes "00001A2B". An
      // empty one stays empty, which is what makes HandleTelegram ask the receiver.
      const std::string text = GetChildText(*cnx, kCnxReceptAdr).substr(0, 8);
      if (!text.empty()) base_id_ = IntToHex(HexToInt(text), 8);
      SetChildText(*cnx, kCnxReceptAdr, base_id_);
    }
    last_time_ = GetUptime();
    has_last_ = false;
    text_mode_ = !esp3_ && IsTcp(cnx);
    state_ = kEnOceanIdle;
  } else if (kind == kTeleEventTick) {
    // last_time_ moves only when HandleTelegram lets a telegram past the repeat check, so stray
    // bytes, bad frames and repeats do not keep the connection open.
    if (GetUptime() - last_time_ > kEnOceanIdleSecs) Close(kResultTimeOut);
  }
}

uint8_t TSocketEnOcean::Receive(TBuffer& buffer) {
  const uint8_t* bytes = buffer.Data();
  const uint32_t size = buffer.Size();
  if (!text_mode_) {
    for (uint32_t i = 0; i < size; ++i) HandleByte(bytes[i]);
    buffer.Clear();
    return kResultOk;
  }
  // Two hexadecimal characters a byte; a lone last character waits for its partner.
  uint32_t used = 0;
  // With "A55A0" two bytes are handled and "0" stays in the buffer for the next call. Writing the
  // test as used + 1 < size also keeps an empty buffer from wrapping below zero.
  for (; used + 1 < size; used += 2)
    HandleByte(HexToByte(std::string_view(reinterpret_cast<const char*>(bytes + used), 2)));
  buffer.DeleteRange(0, used, false);
  return kResultOk;
}

void TSocketEnOcean::HandleByte(uint8_t byte) {
  // A pause of more than 2 s inside a frame drops what was received of it.
  if (MsTimerExpired(byte_timer_)) {
    esp3_rx_.Reset();
    esp2_rx_.Clear();
  }
  // Armed again at each byte: the limit applies to the gap between bytes, not to the whole frame.
  MsTimerArm(byte_timer_, enocean::kInterByteMs);
  TEnOceanTelegram t;
  uint8_t result;
  TEnOceanBuffer before;
  if (esp3_) {
    result = ParseEsp3Byte(byte, esp3_rx_, t);
  } else {
    // Copied before parsing, because the error trace shows the bytes held before this one and the
    // parser may change the buffer.
    before = esp2_rx_;
    result = ParseEsp2Byte(byte, esp2_rx_, stc_, t);
  }
  if (result == kEnOceanFrameBad) {
    const TEnOceanBuffer& held = esp3_ ? esp3_rx_.Buffer : before;
    Trace(kTraceError, EnOceanHexBars(held.View()) + "|" + ByteToHex(byte));
    return;
  }
  if (result == kEnOceanFrameDone) HandleTelegram(t);
}

// Tests the trace switches before formatting, so no text is built for nothing.
void TSocketEnOcean::TraceTelegram(uint8_t kind, const TEnOceanTelegram& t) {
  if (!TraceEnabled || !TraceWanted()) return;
  Log(kind, esp3_ ? FormatEsp3Trace(t) : FormatEsp2Trace(t, t.Check));
}

// Also written to the connection, so the next start event finds the ID and no new request is
// needed.
void TSocketEnOcean::StoreBaseId(uint32_t id) {
  base_id_ = IntToHex(id, 8);
  if (TNodConnexion* cnx = Connexion()) SetChildText(*cnx, kCnxReceptAdr, base_id_);
  state_ = kEnOceanIdle;
}

void TSocketEnOcean::HandleTelegram(const TEnOceanTelegram& t) {
  // 1. and 2. A repeater's copy of the last telegram is ignored.
  const int32_t now = GetUptime();
  // Repeats leave last_time_ alone: after a telegram at second 100, copies at 101 and 102 are
  // dropped and one at 103 is handled as new.
  if (has_last_ && SameTelegram(t, last_) && now - last_time_ <= kEnOceanRepeatSecs) return;
  last_ = t;
  has_last_ = true;
  last_time_ = now;
  // 3. to 5. The site and its device.
  TEnOceanNetwork* network = Network();
  TEnOceanAnswerer* device = nullptr;
  // ESP2 records have no packet type, so all of them are offered to the site; of ESP3 only radio
  // packets are.
  const bool radio = !esp3_ || t.Packet == kEsp3Radio;
  if (network != nullptr && radio && network->ReceiveTelegram(t, device)) {
    TraceTelegram(kTraceRx, t);
    if (device != nullptr && device->AnswersTelegrams() && base_id_.empty() && state_ == kEnOceanIdle)
      state_ = kEnOceanNeedBaseId;
  } else {
    // The site may name a device and still refuse the telegram; clearing it here keeps step 7 from
    // answering.
    device = nullptr;
    switch (state_) {
      case kEnOceanWaitBaseId:
        if (esp3_ && t.Packet == kEsp3Response) {
          TraceTelegram(kTraceRx, t);
          // A non-zero return code stores nothing. The state still goes idle, and the next
          // telegram of an answering device asks again, as base_id_ is still empty.
          if (t.Db0 == 0 && t.SenderId != 0) StoreBaseId(t.SenderId);
          state_ = kEnOceanIdle;
        } else if (esp3_) {
          TraceTelegram(kTraceError, t);
          // Something other than the response came first, so the request is due again with the
          // next answer.
          state_ = kEnOceanNeedBaseId;
        } else if (t.Type == kOrgBaseId) {
          TraceTelegram(kTraceRx, t);
          StoreBaseId(t.Data());
        } else {
          TraceTelegram(kTraceError, t);
        }
        break;
      case kEnOceanWaitResponse:
        TraceTelegram(kTraceRx, t);
        state_ = kEnOceanIdle;
        break;
      default:
        TraceTelegram(kTraceError, t);
        break;
    }
  }
  // 7. The answer of a device that answers.
  if (device != nullptr && device->AnswersTelegrams()) Answer(*device, t);
}

void TSocketEnOcean::Answer(TEnOceanAnswerer& device, const TEnOceanTelegram& t) {
  if (state_ == kEnOceanNeedBaseId) {
    SendFrame(BuildBaseIdRequest(esp3_));
    state_ = kEnOceanWaitBaseId;
  } else {
    // Bit 7 set and bits 6..3 clear: 80 is a teach-in, 88 is not. This is the 4BS test of
    // DecodeTeachIn in the site and has to agree with it.
    const bool teach_in = t.Is4bs() && (t.Db0 & 0x80) != 0 && (t.Db0 & 0x78) == 0;
    std::array<uint8_t, 5> data{};
    export_number_ = device.BuildAnswer(teach_in, esp3_ ? kRorg4bs : kOrg4bs, data);
    const uint8_t number = device.SenderNumber();
    // Number 128 means the device has no sender number. Otherwise it is added to the base ID:
    // FF800000 with number 5 sends as FF800005.
    if (number < 128 && !base_id_.empty()) {
      SendFrame(BuildAnswerFrame(esp3_, data, HexToInt(base_id_) + number, t.SenderId));
      state_ = kEnOceanWaitResponse;
    }
  }
  // A base ID request builds no answer, so the number passed is then the one kept from the last
  // answer built, or 0 before the first.
  device.AnswerDone(export_number_);
}

void TSocketEnOcean::SendFrame(const TEnOceanFrame& frame) {
  TMessagerie* m = GetMessagerie();
  if (m == nullptr) return;
  if (TraceEnabled && TraceWanted()) {
    if (!esp3_ && frame.Size == enocean::kEsp2Size) {
      const TEnOceanTelegram sent = ReadEsp2Frame(
          std::span<const uint8_t, enocean::kEsp2Size>(frame.Bytes.data(), enocean::kEsp2Size), stc_);
      Log(kTraceTx, FormatEsp2Trace(sent, sent.Check));
    } else {
      Log(kTraceTx, FormatEsp3SentTrace(frame));
    }
  }
  TBuffer buffer(256, 0);
  // The text form doubles the length: a 14-byte ESP2 frame leaves as 28 characters.
  if (text_mode_) {
    std::string text;
    for (uint8_t b : frame.View()) text += ByteToHex(b);
    buffer.AppendStr(text);
  } else {
    buffer.Append(frame.Bytes.data(), static_cast<uint32_t>(frame.Size));
  }
  const uint8_t result = m->Send(buffer);
  if (result != kResultOk) Trace(kTraceError, "Send " + IntToStr(result));
}
