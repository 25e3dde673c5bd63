/*
 * Drives a ring hub and its sensors over one shared connection, with a single exchange open at a
 * time. Process runs a small state machine: StepIdle picks the next sensor request or hub job,
 * StepSensorRequest or StepHub waits for its end. They only prepare request_line_, work_ and the
 * deadline; OnConnexionEvent does the sending and collects the answer. The two sides meet in
 * send_pending_ and answer_pending_: send_pending_ stays set from the request until a whole answer
 * line has come, so both flags clear means the exchange is over.
 */
#include "fieldbus/yloop/bridge.h"

#include "fieldbus/murex/sensor.h"
#include "fieldbus/murex/slots.h"
#include "fieldbus/murex/texts.h"
#include "fieldbus/yloop/frames.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/terminal/terminal.h"
#include "nodes/values.h"
#include "resources/pins.h"

ORVO_NOD_CLASS_DEFINE(TNodRessJYBridge, TNodRess, NodInfo(kKindBoolean, 146, kIconRess, kTextHub));

namespace {

constexpr uint32_t kWorkSize = 768;
// A hub firmware file is accepted only when its first line begins with this text; the length used
// for the comparison leaves out the terminating zero.
constexpr char kHubMark[] = ":2700000A427269646765";

}  // namespace

// ======== life cycle and properties

void TNodRessJYBridge::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) SetRawState(false);
  TNodRess::HandleStage(stage);
  if (stage == kNodStageCreate) {
    TNod* alias = DeclareProperty(kBridgeConnexion, ClassTNodAliasConnexion, kNodDeclared, 0);
    // The callback holds a pointer to this bridge, which is why stage 5 replaces it with an empty
    // one.
    if (auto* a = dynamic_cast<TNodAliasConnexion*>(alias))
      a->SetCallback(TCnxOwnerCallback::Bind<&TNodRessJYBridge::OnConnexionEvent>(this));
    GetOrCreateIOPin(*this, kBridgeConnected, ClassTNodPropIOOutVirtualDigital, 7, true, false, "Connected");
    DeclareProperty(kBridgeFileUpd, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kBridgeFileUpdCpt, ClassTNodPropVirtualString, kNodDeclared, 0);
    slot_ = 0;
  } else if (stage == kNodStageStart) {
    state_ = 1;
    sensor_count_ = 0;
    // Slots are rebuilt from the child names, so a missing "Murex3" leaves sensors_[2] null. A
    // sensor without a loop number takes its slot number; one already set is kept, since it can
    // differ from the slot after FixSlotOrder.
    for (int i = 1; i <= kBridgeSlots; ++i) {
      auto* s = dynamic_cast<TNodRessMurexBasic*>(
          FindChildByNameOfClass("Murex" + IntToStr(i), ClassTNodRessJYSensor));
      sensors_[i - 1] = s;
      if (s == nullptr) continue;
      ++sensor_count_;
      if (s->NumBoucle() == 0) s->SetNumBoucle(i);
    }
  } else if (stage == 5) {
    if (auto* a = dynamic_cast<TNodAliasConnexion*>(ChildById(kBridgeConnexion)))
      a->SetCallback(TCnxOwnerCallback());
  }
}

std::string TNodRessJYBridge::GetChildName(int32_t id) const {
  switch (id) {
    case kBridgeConnexion:
      return "Connexion";
    case kBridgeConnected:
      return "Connected";
    case kBridgeFileUpd:
      return "FileUpd";
    case kBridgeFileUpdCpt:
      return "FileUpdCpt";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessJYBridge::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kBridgeConnected:
      ValueFromBool(value, connected_);
      return true;
    case kBridgeFileUpd:
      ValueFromStr(value, file_upd_);
      return true;
    case kBridgeFileUpdCpt:
      ValueFromStr(value, file_upd_cpt_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessJYBridge::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    // A write is accepted but has no effect: the value follows the session through SetConnected.
    case kBridgeConnected:
      return true;
    case kBridgeFileUpd:
      StoreChildString(*this, id, value, file_upd_, 255);
      return true;
    case kBridgeFileUpdCpt:
      StoreChildString(*this, id, value, file_upd_cpt_, 255);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// work_ may point into the buffer of the sensor that goes away, so it is dropped here. With work_
// null, StepSensorRequest gives up the exchange and OnConnexionEvent discards late bytes.
void TNodRessJYBridge::ChildRemoved(TNod* child) {
  for (TNodRessMurexBasic*& s : sensors_) {
    if (s != child) continue;
    if (work_ == &s->Buffer()) work_ = nullptr;
    s = nullptr;
    if (sensor_count_ > 0) --sensor_count_;
  }
  TNodRess::ChildRemoved(child);
}

// The raw state is the inverse of the connection: true means the hub is not reached. Losing the
// hub also ends a running search.
void TNodRessJYBridge::SetConnected(bool on) {
  if (on == connected_) return;
  connected_ = on;
  ChildChanged(kBridgeConnected);
  if (InService()) SetRawState(!connected_);
  if (!connected_) searching_ = false;
}

// Leaving service sets step 4, so the hub is identified anew before it counts as connected again.
void TNodRessJYBridge::ServiceChanged() {
  if (InService()) return;
  SetConnected(false);
  hub_step_ = 4;
  retry_ = 0;
}

TNodConnexion* TNodRessJYBridge::Connexion() const {
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(kBridgeConnexion));
  return alias != nullptr ? dynamic_cast<TNodConnexion*>(alias->GetTarget()) : nullptr;
}

bool TNodRessJYBridge::ConnexionOpen() const {
  const TNodConnexion* cnx = Connexion();
  return cnx != nullptr && cnx->Status() == kCnxOpen;
}

// Starting at slot 4 makes step 10 begin with slot 1, as it advances before it asks: 4 % 4 + 1 =
// 1.
void TNodRessJYBridge::SetSearch(bool on) {
  if (on && connected_) {
    searching_ = true;
    search_slot_ = 4;
    search_deadline_ = GetUptime() + kBridgeSearchSecs;
  } else {
    searching_ = false;
  }
}

// Refused during a search, which fills the slots itself.
void TNodRessJYBridge::SetSlotKind(int slot, int kind) {
  if (searching_) return;
  SetSensorSlot(*this, slot, kind, kBridgeSlots, sensor_count_, sensors_);
}

// Step 7 is taken up when StepIdle next completes a round of the slots. Switching off only clears
// the flag; step 9 notices it while waiting for an answer and ends the update with result 3.
void TNodRessJYBridge::RequestHubUpdate(bool on) {
  if (on == hub_update_) return;
  hub_update_ = on;
  if (on) {
    hub_result_ = 0;
    hub_step_ = 7;
  }
}

// Starting reaches only sensors in service and connected, while cancelling goes to every sensor
// present. The flag is cleared later by GetStateText once no sensor has an update requested.
void TNodRessJYBridge::RequestSensorsUpdate(bool on) {
  sensors_update_ = on;
  for (TNodRessMurexBasic* s : sensors_) {
    if (s == nullptr) continue;
    if (on && s->InService() && s->IsConnected())
      s->RequestUpdate(true, file_upd_cpt_);
    else if (!on)
      s->RequestUpdate(false, "");
  }
}

// ======== the session

void TNodRessJYBridge::OnConnexionEvent(TNodConnexion*, TNetSocket*, TSocketExchange& exchange,
                                        uint8_t event) {
  switch (event) {
    case kSockClosed:
      // Moving the deadline to now makes an open exchange time out at the next cycle instead of
      // after the full wait.
      answer_deadline_ = GetUptime();
      return;
    case kSockAttached:
    case kSockProtocolEvent:
      break;
    default:
      return;
  }
  TTerminalExchange t = ReadTerminalExchange(exchange);
  // A session the bridge has not taken yet: its start, or one that opened before the bridge was given the
  // connection (its start went to no one). The bridge takes the raw bytes and identifies the hub again.
  if (event == kSockAttached || t.RawMode == 0) {
    t.RawMode = 1;
    WriteTerminalExchange(exchange, t);
    hub_step_ = 4;
    retry_ = 0;
    return;
  }
  if (t.Input == nullptr || t.Output == nullptr) return;
  if (answer_pending_) {
    if (work_ == nullptr) {
      t.Input->Reset();
      return;
    }
    // Only the new bytes are searched for the line end; the earlier ones were searched when they
    // arrived.
    const uint32_t before = work_->Size();
    work_->Append(t.Input->Data(), t.Input->Size());
    t.Input->Reset();
    if (work_->View().substr(before).find(yloop::kCr) != std::string_view::npos) {
      yloop::TakeAnswerLine(*work_, mark_);
      answer_pending_ = send_pending_ = false;
    } else if (work_->Size() > yloop::kAnswerLineMax) {
      work_->Reset();  // no line end in sight: no answer
      answer_pending_ = send_pending_ = false;
    }
  } else if (send_pending_) {
    // Leftover input is thrown away first, so that a late answer to an earlier request is not
    // taken for this one. The buffer may be emptied here because request_line_ was already built
    // from its content.
    t.Input->Reset();
    t.Output->AppendStr(request_line_);
    answer_pending_ = true;
    if (work_ != nullptr) work_->Reset();
  }
}

// ======== the cycle

void TNodRessJYBridge::Process() {
  switch (state_) {
    case 1:
      StepIdle();
      break;
    case 2:
      StepSensorRequest();
      break;
    case 3:
      StepHub();
      break;
    default:
      state_ = 1;
      break;
  }
  if (InService()) SetRawState(!connected_);
}

void TNodRessJYBridge::StepIdle() {
  if (!ConnexionOpen()) {
    if (connected_) {
      SetConnected(false);
      failures_ = 0;
      hub_step_ = 4;
    }
    return;
  }
  // One slot is examined per turn, so five turns cover the whole ring from any starting point.
  // Passing slot 4 is where hub work gets its chance: it comes once per round, ahead of the
  // search, and slot_ = 0 makes the next round start at slot 1.
  for (int n = 0; n < 5; ++n) {
    if (++slot_ > kBridgeSlots) {
      if (hub_step_ != 0) {
        state_ = 3;
        mark_ = 0;
        slot_ = 0;
        return;
      }
      if (searching_) {
        state_ = 3;
        hub_step_ = 10;
        slot_ = 0;
        return;
      }
      slot_ = 1;
    }
    TNodRessMurexBasic* s = sensors_[slot_ - 1];
    if (s == nullptr) continue;
    if (!connected_ && !s->IsConnected()) continue;
    if (!s->InService() || !s->RequestPending()) continue;
    // Must come before the loop number and identifier are read, as it can change both.
    FixSlotOrder(*s);
    mark_ = static_cast<int8_t>(s->NumBoucle());
    code_ = s->RequestCode();
    destination_ = s->ZID();
    // The sensor's buffer serves both ways: it holds the request data now and receives the answer
    // later.
    work_ = &s->Buffer();
    request_line_ = yloop::RequestLine(mark_, destination_, code_, work_->View());
    send_pending_ = true;
    answer_pending_ = false;
    answer_deadline_ = GetUptime() + kBridgeAnswerSecs;
    state_ = 2;
    return;
  }
}

void TNodRessJYBridge::StepSensorRequest() {
  TNodRessMurexBasic* s = slot_ >= 1 && slot_ <= kBridgeSlots ? sensors_[slot_ - 1] : nullptr;
  if (s == nullptr || work_ == nullptr) {
    send_pending_ = answer_pending_ = false;
    work_ = nullptr;
    state_ = 1;
    return;
  }
  // The buffer is emptied before AnswerTaken, so that the sensor finds neither its own request
  // data nor half an answer in it.
  if (GetUptime() >= answer_deadline_) {
    send_pending_ = answer_pending_ = false;
    state_ = 1;
    s->Buffer().Reset();
    s->AnswerTaken();
    work_ = nullptr;
    TimeoutFailure();
    return;
  }
  if (!s->RequestPending()) {
    send_pending_ = answer_pending_ = false;
    return;
  }
  if (!send_pending_) {
    state_ = 1;
    s->AnswerTaken();
    work_ = nullptr;
    failures_ = 0;
  }
}

// Three timeouts are tolerated, the fourth orders a new identification. The count stays at 3, so
// if that identification times out too, step 5 disconnects at once.
void TNodRessJYBridge::TimeoutFailure() {
  if (failures_ < 3)
    ++failures_;
  else
    hub_step_ = 4;
}

// Opens an exchange whose answer lands in own_. The mark is 0 for the hub itself and the slot
// number for a ring search; destination -1 is used while no identifier is known. The caller sets
// the step that awaits the answer.
void TNodRessJYBridge::SendHub(int32_t destination, uint8_t code, int mark) {
  mark_ = static_cast<int8_t>(mark);
  code_ = code;
  destination_ = destination;
  work_ = &own_;
  request_line_ =
      yloop::RequestLine(mark, destination, code, code == yloop::kFirmwareLineCode ? hub_line_ : "");
  send_pending_ = true;
  answer_pending_ = false;
  answer_deadline_ = GetUptime() + kBridgeAnswerSecs;
}

// The single exit of a hub update, good or bad. It frees the file text, closes any open exchange
// and leaves step 0, so StepIdle returns to the sensors; the result stays for GetStateText.
void TNodRessJYBridge::EndHubUpdate(uint8_t result) {
  hub_file_.clear();
  hub_file_.shrink_to_fit();
  own_.Reset();
  work_ = nullptr;
  hub_result_ = result;
  retry_ = failures_ = 0;
  hub_update_ = false;
  send_pending_ = answer_pending_ = false;
  state_ = 1;
  hub_step_ = 0;
}

// Steps 4 to 6 identify the hub, 7 to 9 download its firmware, 10 and 11 search the ring; 0 means
// no hub work. A step that leaves state_ at 3 is followed directly by the next one, while state_ =
// 1 lets the sensors have a round in between.
void TNodRessJYBridge::StepHub() {
  const int32_t now = GetUptime();
  const bool waiting = send_pending_ || answer_pending_;
  const bool timed_out = waiting && now >= answer_deadline_;
  uint8_t code = 0;
  int32_t zid = 0;
  switch (hub_step_) {
    case 4:
      own_.Reset();
      SendHub(-1, kMurexIdentify, 0);
      hub_step_ = 5;
      return;
    case 5:
      if (timed_out) {
        send_pending_ = answer_pending_ = false;
        hub_step_ = 4;
        state_ = 1;
        work_ = nullptr;
        if (failures_ < 3)
          ++failures_;
        else
          SetConnected(false);
        return;
      }
      if (waiting) return;
      state_ = 1;
      work_ = nullptr;
      // The answer must have the right code and exactly the identity size; anything else, an
      // emptied buffer included, leads to the pause of step 6.
      if (!ReadSensorSlotHeader(own_, false, 0, code, zid) || code != kMurexIdentify ||
          own_.Size() != kMurexIdentitySize) {
        retry_deadline_ = now + kBridgeRetrySecs;
        hub_step_ = 6;
        return;
      }
      hub_zid_ = static_cast<int32_t>(SensorU32(own_.View(), 0));
      hub_version_ = static_cast<uint16_t>(SensorU32(own_.View(), 4) & 0xFFFF);
      hub_step_ = 0;
      SetConnected(true);
      failures_ = retry_ = 0;
      return;
    case 6:
      // During the pause the cycle goes back to the sensors. Afterwards retry_ counts the unusable
      // answers, and the third one disconnects.
      if (now < retry_deadline_) {
        state_ = 1;
        return;
      }
      hub_step_ = 4;
      if (++retry_ >= 3) {
        retry_ = 0;
        SetConnected(false);
      }
      return;
    case 7: {
      TBuffer content;
      THard* hard = Hard();
      if (file_upd_.empty() || hard == nullptr || !hard->ReadFile(file_upd_, content)) {
        EndHubUpdate(8);
        return;
      }
      hub_file_.assign(content.View());
      hub_file_position_ = 0;
      std::string first;
      NextFirmwareLine(hub_file_, hub_file_position_, first);
      if (first.size() < sizeof kHubMark - 1 || !SameText(first.substr(0, sizeof kHubMark - 1), kHubMark)) {
        EndHubUpdate(9);
        return;
      }
      uint32_t version = 0;
      // The version is four hex pairs from character 71, lowest byte first, hence the 79
      // characters needed. Pairs 0A 01 00 00 give 0x0000010A, and the low 16 bits, 0x010A, are
      // compared with the hub's. A shorter line leaves version 0.
      if (first.size() >= 79)
        for (int i = 3; i >= 0; --i)
          version = version << 8 | HexToByte(first.substr(71 + 2 * static_cast<size_t>(i), 2));
      if ((version & 0xFFFF) == hub_version_) {
        EndHubUpdate(4);
        return;
      }
      // Back to the start, because the first line was read only for checking and has to be sent as
      // well.
      hub_file_position_ = 0;
      retry_ = 0;
      resend_ = false;
      hub_result_ = 1;
      hub_step_ = 8;
      return;
    }
    case 8:
      own_.Reset();
      // A resend keeps hub_line_ and its retry count; a new line starts the count afresh. Running
      // out of lines is the successful end, result 2.
      if (!resend_) {
        if (!NextFirmwareLine(hub_file_, hub_file_position_, hub_line_)) {
          EndHubUpdate(2);
          return;
        }
        retry_ = 0;
      }
      resend_ = false;
      SendHub(hub_zid_, yloop::kFirmwareLineCode, 0);
      hub_step_ = 9;
      return;
    case 9:
      if (!hub_update_ && waiting) {
        EndHubUpdate(3);
        return;
      }
      if (timed_out) {
        send_pending_ = answer_pending_ = false;
        state_ = 1;
        // Each line gets three attempts: the first and second failure resend it, the third ends
        // the update with result 5. Unusable or other negative answers below count the same way.
        if (++retry_ > 2) {
          EndHubUpdate(5);
        } else {
          resend_ = true;
          hub_step_ = 8;
        }
        return;
      }
      if (waiting) return;
      // Going idle between lines lets pending sensor requests through before the next line is
      // sent.
      state_ = 1;
      if (ReadSensorSlotHeader(own_, true, hub_zid_, code, zid) && zid == hub_zid_ && code == kMurexAck &&
          own_.Size() >= 1) {
        const uint8_t status = own_.Data()[0];
        if (status == 0) {
          hub_step_ = 8;
          return;
        }
        // These two statuses end the update without a retry: 4 becomes result 6, 5 becomes result
        // 7.
        if (status == 4 || status == 5) {
          EndHubUpdate(status == 4 ? 6 : 7);
          return;
        }
      }
      if (++retry_ > 2) {
        EndHubUpdate(5);
      } else {
        resend_ = true;
        hub_step_ = 8;
      }
      return;
    case 10: {
      if (!searching_ || now >= search_deadline_) {
        searching_ = false;
        hub_step_ = 0;
        state_ = 1;
        return;
      }
      // Walks the ring 1, 2, 3, 4, 1 and so on until the deadline or a stop.
      search_slot_ = search_slot_ % kBridgeSlots + 1;
      TNodRessMurexBasic* s = sensors_[search_slot_ - 1];
      own_.Reset();
      SendHub(s != nullptr ? s->ZID() : -1, kMurexIdentify, search_slot_);
      hub_step_ = 11;
      return;
    }
    case 11: {
      if (timed_out) {
        send_pending_ = answer_pending_ = false;
        // A silent slot ends this pass but not the search: searching_ stays set, and StepIdle
        // re-enters step 10, which goes on with the next slot. Only a disconnection, once three
        // failures are counted, stops it here.
        if (failures_ < 3)
          ++failures_;
        else
          SetConnected(false);
        hub_step_ = 0;
        state_ = 1;
        return;
      }
      if (waiting) return;
      hub_step_ = 10;
      TMurexIdentity identity;
      if (!ReadSensorSlotHeader(own_, false, 0, code, zid) || code != kMurexIdentify ||
          !ReadIdentity(own_.View(), identity))
        return;
      if (!identity.Complete) identity.Type = SensorTypeOfKind(1);
      // A slot that already has a sensor is left as it is.
      if (sensors_[search_slot_ - 1] != nullptr) return;
      // A sensor known under another slot is moved, not created twice, so its node is kept and
      // sensor_count_ stays right.
      for (int i = 0; i < kBridgeSlots; ++i) {
        TNodRessMurexBasic* other = sensors_[i];
        if (other == nullptr || other->ZID() != identity.ZID) continue;
        sensors_[i] = nullptr;
        sensors_[search_slot_ - 1] = other;
        other->SetNumBoucle(search_slot_);
        return;
      }
      const int kind = SensorKindOfType(identity.Type);
      if (kind >= 1) {
        SetSensorSlot(*this, search_slot_, kind, kBridgeSlots, sensor_count_, sensors_);
        if (TNodRessMurexBasic* made = sensors_[search_slot_ - 1]) made->SetZID(identity.ZID);
      }
      return;
    }
    default:
      hub_step_ = 0;
      state_ = 1;
      return;
  }
}

// When another sensor's last identity carried this sensor's identifier, the two are taken as
// exchanged in the ring and swap loop numbers: 1 and 3 become 3 and 1. Their places in sensors_ do
// not change. With a check value of 1 the identifier is forgotten too, so the request goes out to
// -1. Clearing the check makes this run once per demand.
void TNodRessJYBridge::FixSlotOrder(TNodRessMurexBasic& sensor) {
  if (sensor.ZIDCheck() == 0) return;
  for (TNodRessMurexBasic* other : sensors_) {
    if (other == nullptr || other == &sensor || other->LastIdentityZID() != sensor.ZID()) continue;
    if (sensor.ZIDCheck() == 1) {
      sensor.SetZID(-1);
      sensor.SetLastIdentityZID(-1);
    }
    const int mine = sensor.NumBoucle();
    sensor.SetNumBoucle(other->NumBoucle());
    other->SetNumBoucle(mine);
    break;
  }
  sensor.SetZIDCheck(0);
}

// ======== state

std::string TNodRessJYBridge::GetStateText() {
  if (!connected_) return GetText(kTextMurexUnconnected);
  std::string text = GetText(kTextMurexConnected);
  // Building the text also has a side effect: when no sensor has an update requested any more, the
  // flag is cleared and the percentages disappear.
  if (sensors_update_) {
    bool running = false;
    std::string part = " (" + GetText(kTextDownloading) + ":";
    for (TNodRessMurexBasic* s : sensors_) {
      if (s != nullptr && s->UpdateRequested()) {
        running = true;
        part += FloatToStrDec(s->Progress(), 1) + "% ";
      } else {
        part += "-- ";
      }
    }
    if (running)
      text += part + ")";
    else
      sensors_update_ = false;
  }
  switch (hub_result_) {
    case 0:
      break;
    case 1: {
      // The share of the file text already read, such as 500 of 2000 characters for 25.0; an empty
      // text gives 0 and avoids a division by zero.
      const double progress =
          hub_file_.empty() ? 0 : static_cast<double>(hub_file_position_) * 100 / hub_file_.size();
      text += " (" + GetText(kTextDownloading) + "... " + FloatToStrDec(progress, 1) + "%)";
      break;
    }
    case 2:
    case 3:
    case 4:
      // The result texts are looked up by offset, so their ids must be consecutive: result 3 is
      // kTextResult2 + 1, and in the error branch result 6 is kTextResult5 + 1.
      text += " (" + GetText(kTextResult2 + hub_result_ - 2) + ")";
      break;
    default:
      if (hub_result_ <= 10)
        text += " (" + GetText(kTextMurexError) + ": " + GetText(kTextResult5 + hub_result_ - 5) + ")";
      break;
  }
  return text;
}

void TNodRessJYBridge::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
}
