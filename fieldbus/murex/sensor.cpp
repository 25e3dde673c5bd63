/*
 * Talks to a current and energy sensor through a state machine driven by Process. One state fills
 * buffer_ and calls Request; the following state reads the answer from the same buffer once
 * request_pending_ is clear. Identification (1, 2) leads through configuration (3, 4) to the ready
 * state 12, where StepReady picks the next job: index writes (13, 14), firmware (9 to 11), wink
 * (15, 16) or measures (7, 8). Most failures wait in 17 and identify again. Good measures go to
 * the energy nodes, which SyncEnergyNodes keeps in step with the sector type and phase count.
 */
#include "fieldbus/murex/sensor.h"

#include <cmath>
#include <cstring>

#include "fieldbus/murex/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/registry.h"

ORVO_NOD_CLASS_DEFINE(TNodRessMurexBasic, TNodRess, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessJYSensor, TNodRessMurexBasic, NodInfoDefault(kKindBoolean, 0), nullptr);

// The class ids of these five kinds must agree with kClasses below: HandleStage looks up the
// expected kind from the class id.
ORVO_NOD_CLASS_DEFINE(TNodRessJYS_Murex3_32, TNodRessJYSensor,
                      NodInfo(kKindBoolean, 147, kIconRess, kTextMurexKind1));
ORVO_NOD_CLASS_DEFINE(TNodRessJYS_Murex3_70, TNodRessJYSensor,
                      NodInfo(kKindBoolean, 152, kIconRess, kTextMurexKind1 + 1));
ORVO_NOD_CLASS_DEFINE(TNodRessJYS_Murex3_250, TNodRessJYSensor,
                      NodInfo(kKindBoolean, 150, kIconRess, kTextMurexKind1 + 2));
ORVO_NOD_CLASS_DEFINE(TNodRessJYS_Murex3_2000, TNodRessJYSensor,
                      NodInfo(kKindBoolean, 151, kIconRess, kTextMurexKind1 + 3));
ORVO_NOD_CLASS_DEFINE(TNodRessJYS_Murex3_2000_LEM, TNodRessJYSensor,
                      NodInfo(kKindBoolean, 153, kIconRess, kTextMurexKind1 + 4));

namespace {

// Both arrays are indexed by the kind 1..7 and must stay in the same order; for example type
// 0xFFFF4357 is kind 2 and class 152. Entry 0 fills the place of "no kind".
constexpr uint32_t kTypes[8] = {0,          0xFFFF4359, 0xFFFF4357, 0xFFFF4358,
                                0xFFFF4356, 0xFFFF4355, 0xFFFF4561, 0xFFFF4560};
constexpr uint32_t kClasses[8] = {0, 147, 152, 150, 151, 153, 158, 159};
constexpr int32_t kCountMax = 999999999;
constexpr size_t kFileLineMax = 255;

// Appends the lowest byte first: 0x01020304 goes out as 04 03 02 01.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

// ======== kinds and helpers

// A signed 40-bit little-endian integer (all ones reads -1).
double SensorS40(std::string_view b, size_t at) {
  uint64_t v = 0;
  for (int i = 4; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  // Bit 39 is the sign. Copying it into the upper 24 bits lets the 64-bit cast read a negative
  // number: the bytes FE FF FF FF FF give -2. The caller must make sure that five bytes are there.
  if ((v & 0x8000000000ull) != 0) v |= 0xFFFFFF0000000000ull;
  return static_cast<double>(static_cast<int64_t>(v));
}

// A single float; infinite or not a number reads 0.
double SensorFloat(std::string_view b, size_t at) {
  const uint32_t bits = SensorU32(b, at);
  // An exponent of all ones marks both infinity and not-a-number, so one test on the raw bits
  // catches both before they reach sums or displays.
  if ((bits & 0x7F800000u) == 0x7F800000u) return 0;
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Reads four bytes, lowest first, without checking the length; callers test the payload size
// beforehand.
uint32_t SensorU32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// Takes one line from position on and moves position past its line break. The last line may lack a
// break. False means the text is used up; an empty line still answers true.
bool NextFirmwareLine(const std::string& text, size_t& position, std::string& line) {
  if (position >= text.size()) return false;
  size_t end = text.find('\n', position);
  if (end == std::string::npos) end = text.size();
  line.clear();
  // Carriage returns are dropped and do not count toward the 255 characters. The rest of a longer
  // line is skipped, since position moves on to the line's real end.
  for (size_t i = position; i < end && line.size() < kFileLineMax; ++i)
    if (text[i] != '\r') line.push_back(text[i]);
  position = end < text.size() ? end + 1 : end;
  return true;
}

// The search starts at kind 1, so a type of 0 does not match the filler entry and gives 0 like
// other unknown types.
int SensorKindOfType(uint32_t type) {
  for (int k = 1; k <= 7; ++k)
    if (kTypes[k] == type) return k;
  return 0;
}

int SensorKindOfClass(uint32_t class_id) {
  for (int k = 1; k <= 7; ++k)
    if (kClasses[k] == class_id) return k;
  return 0;
}

uint32_t SensorClassOfKind(int kind) {
  return kind >= 0 && kind <= 7 ? kClasses[kind] : 0;
}

uint32_t SensorTypeOfKind(int kind) {
  return kind >= 1 && kind <= 7 ? kTypes[kind] : 0;
}

uint32_t SensorKindName(int kind) {
  return kind >= 1 && kind <= 7 ? kTextMurexKind1 + static_cast<uint32_t>(kind - 1) : 0;
}

// Shows the upper three hex digits as numbers and the lowest as a suffix: 0x0130 reads "0.1.3" and
// 0x133A reads "1.3.3 Alpha".
std::string FirmwareVersionText(uint16_t version) {
  std::string text =
      IntToStr(version >> 12) + "." + IntToStr((version >> 8) & 0xF) + "." + IntToStr((version >> 4) & 0xF);
  if ((version & 0xF) == 10) text += " Alpha";
  if ((version & 0xF) == 11) text += " Beta";
  return text;
}

// Splits an answer into header and payload: the code is the low half of byte 0, the ZID is in
// bytes 2..5. Afterwards the buffer holds just the payload. A buffer too short for a header is
// emptied, and code and zid keep what the caller put there. With check on, a ZID of 0 is accepted
// as well as the expected one.
bool ReadSensorSlotHeader(TBuffer& buffer, bool check, int32_t expected, uint8_t& code, int32_t& zid) {
  if (buffer.Size() < kMurexHeaderSize) {
    buffer.Reset();
    return false;
  }
  const std::string_view b = buffer.View();
  code = static_cast<uint8_t>(b[0]) & 0x0F;
  zid = static_cast<int32_t>(SensorU32(b, 2));
  // The payload is copied out first because the view points into the buffer that is about to be
  // reset.
  const std::string payload(b.substr(kMurexHeaderSize));
  buffer.Reset();
  buffer.AppendStr(payload);
  return !check || zid == 0 || zid == expected;
}

// Accepts two lengths. Four bytes carry the ZID alone and leave Complete false; the full size adds
// version and type. For another length the caller's identity is left untouched.
bool ReadIdentity(std::string_view payload, TMurexIdentity& identity) {
  if (payload.size() != 4 && payload.size() != kMurexIdentitySize) return false;
  identity = TMurexIdentity();
  identity.ZID = static_cast<int32_t>(SensorU32(payload, 0));
  if (payload.size() == kMurexIdentitySize) {
    identity.Version = static_cast<uint16_t>(SensorU32(payload, 4) & 0xFFFF);
    identity.Type = SensorU32(payload, 8);
    identity.Complete = true;
  }
  return true;
}

// ======== the sensor base

void TNodRessMurexBasic::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // ParseIdentity compares the type the sensor reports with this kind.
    expected_kind_ = SensorKindOfClass(GetInfo().ClassId);
    cycle_kind_ = 1;
    zid_ = -1;
    GetOrCreateIOPin(*this, kMurexConnected, ClassTNodPropIOOutVirtualDigital, 7, true, false, "Connected");
    GetOrCreateIOPin(*this, kMurexDateExchange, ClassTNodPropIOOutVirtualString, 9, true, false,
                     "DateExchange");
    GetOrCreateIOPin(*this, kMurexCountExchange, ClassTNodPropIOOutVirtualAnalog, 11, true, false,
                     "CountExchange");
    DeclareProperty(kMurexZID, ClassTNodPropVirtualLong, kNodDeclared, 0);
    DeclareProperty(kMurexNumBoucle, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kMurexWink, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kMurexCycleKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kMurexFileUpd, ClassTNodPropVirtualString, kNodDeclared, 0);
  } else if (stage == kNodStageStart) {
    SetFault(false);
    // After each start the sensor is identified anew before anything else is exchanged.
    state_ = 1;
    retry_ = 0;
    connected_ = false;
    date_exchange_ = 1;
  } else if (stage == 5) {
    buffer_.Clear();
  }
}

std::string TNodRessMurexBasic::GetChildName(int32_t id) const {
  switch (id) {
    case kMurexConnected:
      return "Connected";
    case kMurexDateExchange:
      return "DateExchange";
    case kMurexCountExchange:
      return "CountExchange";
    case kMurexZID:
      return "ZID";
    case kMurexNumBoucle:
      return "NumBoucle";
    case kMurexWink:
      return "Wink";
    case kMurexCycleKind:
      return "CycleKind";
    case kMurexFileUpd:
      return "FileUpd";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessMurexBasic::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMurexConnected:
      ValueFromBool(value, connected_);
      return true;
    case kMurexDateExchange:
      ValueFromStr(value, FormatSecs(UtcToLocal(date_exchange_), 8));
      return true;
    case kMurexCountExchange:
      ValueFromDouble(value, count_exchange_);
      return true;
    case kMurexZID:
      ValueFromLong(value, zid_);
      return true;
    case kMurexNumBoucle:
      ValueFromSmall(value, num_boucle_);
      return true;
    case kMurexWink:
      ValueFromBool(value, wink_);
      return true;
    case kMurexCycleKind:
      ValueFromSmall(value, cycle_kind_);
      return true;
    case kMurexFileUpd:
      ValueFromStr(value, file_upd_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessMurexBasic::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMurexConnected:
      SetConnected(ValueAsBool(value));
      return true;
    // Both values are kept by the exchange itself, so a write from outside is accepted and
    // ignored.
    case kMurexDateExchange:
    case kMurexCountExchange:
      return true;
    case kMurexZID:
      StoreChildLong(*this, id, value, zid_);
      return true;
    case kMurexNumBoucle:
      StoreChildSmallClamped(*this, id, value, num_boucle_, 0, 6);  // 0: no slot given yet
      return true;
    case kMurexWink:
      // A real change marks the wink for sending; StepReady sends it when no more urgent job
      // waits.
      if (StoreChildBoolean(*this, id, value, wink_)) wink_changed_ = true;
      return true;
    case kMurexCycleKind:
      StoreChildSmallClamped(*this, id, value, cycle_kind_, 1, 3);
      return true;
    case kMurexFileUpd:
      StoreChildString(*this, id, value, file_upd_, 255);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessMurexBasic::SetNumBoucle(int slot) {
  // A slot given here lies in 1..6; the value 0 for "no slot" can come in through the property
  // alone.
  const int8_t n = static_cast<int8_t>(Clamp(slot, 1, 6));
  if (n == num_boucle_) return;
  num_boucle_ = n;
  ChildChanged(kMurexNumBoucle);
}

// Acts on a change of state, so ConnectedChanged, which writes the journal, does not run again for
// each good exchange.
void TNodRessMurexBasic::SetConnected(bool on) {
  if (on == connected_) return;
  connected_ = on;
  ChildChanged(kMurexConnected);
  ConnectedChanged();
}

void TNodRessMurexBasic::ServiceChanged() {
  if (!InService()) SetConnected(false);
}

// Starting clears the last result and leaves the work to StepReady. Stopping just drops the flag:
// a running transfer notices it in StepFirmwareAnswer and ends with result 3.
void TNodRessMurexBasic::RequestUpdate(bool on, std::string_view file) {
  if (on) {
    update_file_ = std::string(file);
    update_requested_ = true;
    update_result_ = 0;
  } else {
    update_requested_ = false;
  }
}

// The caller puts the payload into buffer_ before this call. From then on the state machine stands
// still until the pending flag is cleared.
void TNodRessMurexBasic::Request(uint8_t code) {
  request_code_ = code;
  request_pending_ = true;
}

// Cuts the header off the buffer, so it may run once per answer; a second call would take payload
// bytes for a header. The ZID is handed back without being compared.
bool TNodRessMurexBasic::TakeAnswer(uint8_t& code, int32_t& zid) {
  return ReadSensorSlotHeader(buffer_, false, zid_, code, zid);
}

// False means no usable acknowledgement, and status then keeps its old value. Callers therefore
// preset 0xFF, so that a missing answer cannot pass for status 0.
bool TNodRessMurexBasic::TakeAck(uint8_t& status) {
  uint8_t code = 0;
  int32_t zid = 0;
  if (!TakeAnswer(code, zid) || code != kMurexAck || buffer_.Size() < 1) return false;
  status = buffer_.Data()[0];
  return true;
}

// Decides whether the sensor that answered belongs to this node, then passes the identity on to
// ParseReply.
bool TNodRessMurexBasic::ParseIdentity() {
  TMurexIdentity identity;
  if (!ReadIdentity(buffer_.View(), identity)) return false;
  // A short identity or version 0 means that the sensor can do no more than take firmware. Its
  // type is then not compared, so an update stays possible.
  firmware_only_ = !identity.Complete || identity.Version == 0;
  last_identity_zid_ = identity.ZID;
  if (!firmware_only_ && SensorKindOfType(identity.Type) != expected_kind_) {
    // GetStateText uses the value 2 to show the mismatch while the sensor is not connected.
    kind_check_ = 2;
    return false;
  }
  kind_check_ = 1;
  return ParseReply(identity);
}

bool TNodRessMurexBasic::ParseReply(const TMurexIdentity& identity) {
  zid_ = identity.ZID;
  version_ = identity.Version;
  return true;
}

std::string TNodRessMurexBasic::BuildRequest() {
  return std::string();
}

void TNodRessMurexBasic::Wait5s(uint8_t then_state) {
  // Counts on the uptime, so setting the clock neither shortens nor stretches the wait.
  deadline_ = GetUptime() + 5;
  state_ = then_state;
}

bool TNodRessMurexBasic::DeadlinePassed() const {
  return GetUptime() >= deadline_;
}

// Common end of a transfer, whatever the result: the file content is released and the request
// dropped, so StepReady does not start it again.
void TNodRessMurexBasic::EndFirmwareUpdate(uint8_t result) {
  file_content_.clear();
  file_content_.shrink_to_fit();
  update_result_ = result;
  update_requested_ = false;
  progress_ = 0;
  state_ = 12;
  // After a complete transfer the sensor gets five seconds and is then identified again through
  // state 17, which brings in its new version. Other results go straight back to the ready state.
  if (result == 2) Wait5s(17);
}

void TNodRessMurexBasic::Process() {
  StepBase();
}

// Steps shared by the sensor kinds. A derived Process handles its own states first and passes the
// remaining ones here.
void TNodRessMurexBasic::StepBase() {
  if (request_pending_) return;
  switch (state_) {
    case 1:
      buffer_.Reset();
      Request(kMurexIdentify);
      state_ = 2;
      break;
    case 9:
      StepFirmwareCheck();
      break;
    case 10:
      StepFirmwareLines();
      break;
    case 11:
      StepFirmwareAnswer();
      break;
    case 15:
      buffer_.Reset();
      buffer_.AppendByte(wink_ ? 1 : 2);
      Request(kMurexWinkRequest);
      state_ = 16;
      break;
    case 16: {
      const bool answered = buffer_.Size() > 0;
      uint8_t code = 0;
      int32_t zid = 0;
      const bool header = TakeAnswer(code, zid);
      retry_ = 0;
      state_ = 1;
      // An acknowledgement must carry status 0; an answer with another code also counts as done.
      // Otherwise wink_changed_ stays set and the sensor is identified again, after which the wink
      // is sent once more.
      if (header && (code != kMurexAck || (buffer_.Size() >= 1 && buffer_.Data()[0] == 0))) {
        wink_changed_ = false;
        state_ = 12;
      }
      (void)answered;
      break;
    }
    case 17:
      if (!DeadlinePassed()) break;
      state_ = 1;
      // The third wait without a good exchange in between marks the sensor as unconnected.
      // Identification goes on after that, so it can come back by itself.
      if (++retry_ > 2) {
        retry_ = 0;
        SetConnected(false);
      }
      break;
    default:
      break;
  }
}

// Loads the file and decides whether a transfer starts. It ends with result 8 when the file cannot
// be read, 9 when its first line lacks the expected mark, and 4 when the sensor already has this
// version.
void TNodRessMurexBasic::StepFirmwareCheck() {
  // A file named in the update request wins over the one stored in the FileUpd property.
  std::string name = update_file_.empty() ? file_upd_ : update_file_;
  TBuffer content;
  THard* hard = Hard();
  if (name.empty() || hard == nullptr || !hard->ReadFile(name, content)) {
    EndFirmwareUpdate(8);
    return;
  }
  file_content_.assign(content.View());
  file_position_ = 0;
  std::string first;
  NextFirmwareLine(file_content_, file_position_, first);
  const std::string mark = IsRingSensor() ? ";JY_" : ";MUREX100";
  if (first.size() < mark.size() || !SameText(std::string_view(first).substr(0, mark.size()), mark)) {
    EndFirmwareUpdate(9);
    return;
  }
  // The version is the four hex digits at characters 32..35 of the first line: "0133" gives
  // 0x0133. A line shorter than 36 characters gives 0.
  const uint16_t file_version = first.size() >= 36 ? static_cast<uint16_t>(HexToInt(first.substr(32, 4))) : 0;
  // A sensor that can do no more than take firmware gets the file even when the versions are
  // equal.
  if (file_version == version_ && !firmware_only_) {
    EndFirmwareUpdate(4);
    return;
  }
  update_result_ = 1;
  retry_ = 0;
  current_line_ = first;  // the header line goes first
  // The first line has already been read from the file, so it goes out by way of the resend path;
  // without this flag StepFirmwareLines would skip it.
  resend_ = true;
  state_ = 10;
}

// Sends the next block, or the same one again when resend_ is set. File position and progress move
// for new blocks, not for repeated ones.
void TNodRessMurexBasic::StepFirmwareLines() {
  if (resend_) {
    resend_ = false;
  } else {
    // A ring sensor without working firmware or with a version below 0x0100 takes one line per
    // request; others take four, joined without line breaks.
    const int lines = IsRingSensor() && (firmware_only_ || version_ < 0x0100) ? 1 : 4;
    current_line_.clear();
    std::string line;
    int taken = 0;
    while (taken < lines && NextFirmwareLine(file_content_, file_position_, line)) {
      current_line_ += line;
      ++taken;
    }
    progress_ =
        file_content_.empty() ? 100 : static_cast<double>(file_position_) * 100 / file_content_.size();
    // With no line left the whole file has been acknowledged, since a new block is read after
    // status 0 of the one before.
    if (taken == 0) {
      EndFirmwareUpdate(2);
      return;
    }
    // The failure count belongs to one block. A resend skips this line, so repeated failures of
    // the same block add up.
    retry_ = 0;
  }
  buffer_.Reset();
  buffer_.AppendStr(current_line_);
  Request(kMurexFirmwareLines);
  state_ = 11;
}

void TNodRessMurexBasic::StepFirmwareAnswer() {
  // A cancelled update is noticed here, between two blocks, before the answer is looked at.
  if (!update_requested_) {
    EndFirmwareUpdate(3);
    return;
  }
  uint8_t status = 0xFF;
  const bool ack = TakeAck(status);
  if (ack && status == 0) {
    state_ = 10;
  } else if (ack && status == 4) {
    EndFirmwareUpdate(6);
  } else if (ack && status == 5) {
    // Statuses 4 and 5 are final and end the transfer. Another status or a missing acknowledgement
    // repeats the block, and its third failure ends with result 5.
    EndFirmwareUpdate(7);
  } else if (++retry_ > 2) {
    EndFirmwareUpdate(5);
  } else {
    resend_ = true;
    state_ = 10;
  }
}

std::string TNodRessMurexBasic::FirmwareRemark() const {
  switch (update_result_) {
    case 0:
      return firmware_only_ ? " (" + GetText(kTextUpdateNeeded) + ")" : std::string();
    case 1:
      return " (" + GetText(kTextDownloading) + "... " + FloatToStrDec(progress_, 1) + "%)";
    case 2:
    case 3:
    case 4:
      return " (" + GetText(kTextResult2 + update_result_ - 2) + ")";
    default:
      // Results 5..10 are errors, each with its own text: 7 takes the third one. Higher numbers
      // have no text and add nothing.
      if (update_result_ > 10) return std::string();
      return " (" + GetText(kTextMurexError) + ": " + GetText(kTextResult5 + update_result_ - 5) + ")";
  }
}

std::string TNodRessMurexBasic::GetStateText() {
  // BuildRequest supplies the opening words here. The mismatch remarks show while the sensor is
  // unconnected, the kind before the ZID.
  std::string text = BuildRequest();
  if (connected_) return text + FirmwareRemark();
  if (kind_check_ == 2) return text + " (" + GetText(kTextKindMismatch) + ")";
  if (zid_check_ == 2) return text + " (" + GetText(kTextZIDMismatch) + ")";
  return text;
}

// ======== the ring sensor

void TNodRessJYSensor::HandleStage(uint8_t stage) {
  TNodRessMurexBasic::HandleStage(stage);
  if (stage == kNodStageCreate) {
    sector_type_ = 1;
    // The loop relies on the ids from kJYEvStepState to kJYMode being consecutive: those up to
    // kJYEvCptError become booleans, the later ones small numbers, and QualityExchange gets a pin
    // instead of a property.
    for (int32_t id = kJYEvStepState; id <= kJYMode; ++id) {
      if (id == kJYQualityExchange) {
        GetOrCreateIOPin(*this, id, ClassTNodPropIOOutVirtualInteger, 13, true, false, "QualityExchange");
        continue;
      }
      DeclareProperty(id, id <= kJYEvCptError ? ClassTNodPropVirtualBoolean : ClassTNodPropVirtualSmall,
                      kNodDeclared, 0);
    }
  } else if (stage == kNodStageStart) {
    BindEnergyNodes();
    // The first values after a start serve as a baseline; the journal records changes from then
    // on.
    first_quality_ = true;
    first_stats_ = true;
  }
}

std::string TNodRessJYSensor::GetChildName(int32_t id) const {
  switch (id) {
    case kJYEvStepState:
      return "EvStepState";
    case kJYEvCptError:
      return "EvCptError";
    case kJYQualityExchange:
      return "QualityExchange";
    case kJYSectorType:
      return "SectorType";
    case kJYPhaseCount:
      return "PhaseCount";
    case kJYRange:
      return "Range";
    case kJYMode:
      return "Mode";
    default:
      return TNodRessMurexBasic::GetChildName(id);
  }
}

bool TNodRessJYSensor::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kJYEvStepState:
      ValueFromBool(value, ev_step_state_);
      return true;
    case kJYEvCptError:
      ValueFromBool(value, ev_cpt_error_);
      return true;
    case kJYQualityExchange:
      ValueFromLong(value, quality_);
      return true;
    case kJYSectorType:
      ValueFromSmall(value, sector_type_);
      return true;
    case kJYPhaseCount:
      ValueFromSmall(value, phase_count_);
      return true;
    case kJYRange:
      ValueFromSmall(value, range_);
      return true;
    case kJYMode:
      ValueFromSmall(value, mode_);
      return true;
    default:
      return TNodRessMurexBasic::GetChildValue(id, value);
  }
}

bool TNodRessJYSensor::SetChildValue(int32_t id, const TZODValue& value) {
  // While the tree is loading, children may still be missing, so nodes are neither created nor
  // destroyed. BindEnergyNodes does that at the start stage.
  const bool loading = TreeState() != nullptr && TreeState()->Loading;
  switch (id) {
    case kJYEvStepState:
      StoreChildBoolean(*this, id, value, ev_step_state_);
      return true;
    case kJYEvCptError:
      StoreChildBoolean(*this, id, value, ev_cpt_error_);
      return true;
    case kJYQualityExchange: {
      int8_t q = quality_;
      if (!StoreChildSmallClamped(*this, id, value, q, 0, 3)) return true;
      quality_ = q;
      if (ev_step_state_ && !first_quality_)
        WriteJournalEvent(
            kJrnlPulse, Jrnl(), true, 0,
            GetText(kTextDataValidity) + ": " + GetText(kTextQuality0 + static_cast<uint32_t>(q % 4)));
      first_quality_ = false;
      return true;
    }
    case kJYSectorType:
    case kJYPhaseCount: {
      int8_t& field = id == kJYSectorType ? sector_type_ : phase_count_;
      if (!StoreChildSmallClamped(*this, id, value, field, id == kJYSectorType ? 0 : 1,
                                  id == kJYSectorType ? 1 : 3))
        return true;
      // Mode 1 exists for the three-phase sector type alone. Switching to sector type 1 sets it
      // back to 0 and reports the change.
      if (sector_type_ == 1 && mode_ != 0) {
        mode_ = 0;
        ChildChanged(kJYMode);
      }
      if (!loading) SyncEnergyNodes();
      config_changed_ = true;
      return true;
    }
    case kJYRange:
      if (StoreChildSmallClamped(*this, id, value, range_, 0, 4)) config_changed_ = true;
      return true;
    case kJYMode: {
      if (!StoreChildSmallClamped(*this, id, value, mode_, 0, 1)) return true;
      if (sector_type_ == 1 && mode_ != 0) {
        mode_ = 0;
        ChildChanged(kJYMode);
      }
      if (!loading) {
        // The three-phase node stays as it is when the wiring changes, but the measures it offers
        // differ. Its selection is therefore reset first and its children are then matched to it.
        if (sector_type_ == 0 && nodes_[0] != nullptr) {
          nodes_[0]->ResetProfilChoice();
          nodes_[0]->SyncMeasureChildren(false);
          RequestZCAReclass(*nodes_[0]);
        } else {
          SyncEnergyNodes();
        }
      }
      config_changed_ = true;
      return true;
    }
    default:
      return TNodRessMurexBasic::SetChildValue(id, value);
  }
}

void TNodRessJYSensor::ConnectedChanged() {
  // The raw state is the reverse of connected, so a lost sensor raises it. Out of service it is
  // left alone, while the journal entry is still written.
  if (InService()) SetRawState(!connected_);
  WriteJournalEvent(kJrnlPulse, Jrnl(), true, 0,
                    GetText(connected_ ? kTextMurexConnected : kTextMurexUnconnected));
}

// Answers the connection text with which GetStateText begins; nothing is sent to the sensor.
std::string TNodRessJYSensor::BuildRequest() {
  return GetText(connected_ ? kTextMurexConnected : kTextMurexUnconnected);
}

// Finds the children again after a start. The single-phase nodes are looked up when there is no
// three-phase node or the sector type does not call for one; SyncEnergyNodes then creates what is
// missing and removes what does not fit.
void TNodRessJYSensor::BindEnergyNodes() {
  for (int i = 1; i <= 3; ++i) nodes_[i - 1] = nullptr;
  if (auto* tri = dynamic_cast<TNodRessNEM*>(FindChildByNameOfClass("NEMTri", ClassTNodRessNEMTri)))
    nodes_[0] = tri;
  if (nodes_[0] == nullptr || sector_type_ != 0) {
    for (int i = 1; i <= 3; ++i)
      nodes_[i - 1] =
          dynamic_cast<TNodRessNEM*>(FindChildByNameOfClass("NEM" + IntToStr(i), ClassTNodRessNEM));
  }
  // Must come before the sync, which with a count of 0 would destroy all single-phase nodes.
  if (phase_count_ == 0) phase_count_ = 1;
  SyncEnergyNodes();
}

// Makes the children match the settings: sector type 1 has NEM1 up to phase_count_, type 0 a
// single NEMTri in nodes_[0]. Destroyed nodes must also leave nodes_, because TakeMeasures and
// StepReady use these pointers without looking the children up again.
void TNodRessJYSensor::SyncEnergyNodes() {
  TNodFolderRessource* registry = ResourceRegistry();
  if (sector_type_ == 1) {
    if (TNod* tri = FindChildByNameOfClass("NEMTri", ClassTNodRessNEMTri)) tri->Destroy();
    for (int i = 1; i <= 3; ++i) {
      const std::string name = "NEM" + IntToStr(i);
      TNod* node = FindChildByNameOfClass(name, ClassTNodRessNEM);
      // The three-phase class derives from the single-phase one, so a match by class may be a
      // three-phase node; it is not used as a phase.
      if (node != nullptr && node->IsOfClass(ClassTNodRessNEMTri)) node = nullptr;
      if (i > phase_count_) {
        if (node != nullptr) node->Destroy();
        nodes_[i - 1] = nullptr;
        continue;
      }
      if (node == nullptr && registry != nullptr) {
        node = registry->GetOrCreateChild(ClassTNodRessNEM, this, name, kJYNodeFirstId + i - 1);
        if (node != nullptr) {
          node->SetId(kJYNodeFirstId + i - 1);
          // The title is set when the node is created, so a title the user gives later survives
          // the next sync.
          SetChildText(*node, kRessTitle, "L" + IntToStr(i));
        }
      }
      nodes_[i - 1] = dynamic_cast<TNodRessNEM*>(node);
    }
  } else {
    for (int i = 1; i <= 3; ++i) {
      TNod* node = FindChildByNameOfClass("NEM" + IntToStr(i), ClassTNodRessNEM);
      if (node != nullptr && !node->IsOfClass(ClassTNodRessNEMTri)) node->Destroy();
      nodes_[i - 1] = nullptr;
    }
    TNod* tri = FindChildByNameOfClass("NEMTri", ClassTNodRessNEMTri);
    if (tri == nullptr && registry != nullptr) {
      tri = registry->GetOrCreateChild(ClassTNodRessNEMTri, this, "NEMTri", kJYNodeFirstId);
      if (tri != nullptr) {
        tri->SetId(kJYNodeFirstId);
        SetChildText(*tri, kRessTitle, GetText(kTextThreePhase));
      }
    }
    nodes_[0] = dynamic_cast<TNodRessNEM*>(tri);
  }
}

bool TNodRessJYSensor::ParseReply(const TMurexIdentity& identity) {
  // Once a ZID is known, a different sensor is refused unless a replacement is under way;
  // GetStateText then shows the mismatch.
  if (IsValidId(zid_) && identity.ZID != zid_ && !replace_mode_) {
    zid_check_ = 2;
    return false;
  }
  if (!IsValidId(zid_)) zid_check_ = 1;
  if (zid_ != identity.ZID) {
    zid_ = identity.ZID;
    ChildChanged(kMurexZID);
  }
  version_ = identity.Version;
  // A replaced sensor should carry on counting from the old energies. The last values of the nodes
  // are collected here and the valid ones marked pending; state 13 writes them before the
  // configuration goes out.
  if (replace_mode_) {
    TEnergyIndexRecord read;
    for (int i = 1; i <= 3; ++i)
      if (nodes_[i - 1] != nullptr) nodes_[i - 1]->ReadMeasures(i, read);
    for (int e = 1; e <= 9; ++e) {
      index_[e - 1].Value = read.Entries[e - 1].Value;
      index_[e - 1].Pending = read.Entries[e - 1].Valid != 0;
    }
  }
  return true;
}

uint16_t TNodRessJYSensor::IndexRegister(int entry) {
  if (entry < 1 || entry > 9) return 0;
  const int p = (entry - 1) / 3 + 1;
  const int k = (entry - 1) % 3 + 1;
  // The register steps by 6 per kind of energy and by 1 per phase. Entry 5 is the reactive energy
  // of phase 2: k is 2 and p is 2, which gives 0xE407.
  return static_cast<uint16_t>(0xE400 + (k - 1) * 6 + p - 1);
}

// Builds 12 bytes: the time, sector type, phase count, four zero bytes, flags and range.
std::string TNodRessJYSensor::ConfigurationPayload(uint32_t now) const {
  std::string out;
  PutU32(out, now);
  out.push_back(static_cast<char>(sector_type_));
  out.push_back(static_cast<char>(phase_count_));
  out.append(4, '\0');
  // Mode 1 sets flag 0x04. A statistics reset adds 0x02 from version 0x0130 on, so both together
  // give 0x06.
  uint8_t flags = static_cast<uint8_t>(mode_ * 4);
  if (stats_reset_ && version_ >= 0x0130) flags |= 0x02;
  out.push_back(static_cast<char>(flags));
  out.push_back(static_cast<char>(range_));
  return out;
}

void TNodRessJYSensor::Process() {
  // A carrier in alarm reaches no sensor.
  if (auto* parent = dynamic_cast<TNodRess*>(Parent()); parent != nullptr && parent->Witness()) {
    if (connected_) {
      SetConnected(false);
      // The open request is dropped as well, otherwise the machine would keep waiting for its
      // answer. Once the alarm is over it begins with identification.
      request_pending_ = false;
      state_ = 1;
    }
  }
  if (request_pending_) return;
  uint8_t code = 0;
  int32_t zid = 0;
  switch (state_) {
    case 2:
      // The order of the tests matters: TakeAnswer removes the header, and ParseIdentity then
      // reads the bare payload.
      if (!TakeAnswer(code, zid) || code != kMurexIdentify || !ParseIdentity()) {
        Wait5s(17);
        break;
      }
      SetConnected(true);
      if (firmware_only_) {
        // Skips the configuration, which such a sensor does not get. StepReady then lets through
        // an update or a wink.
        state_ = 12;
        retry_ = 0;
      } else {
        state_ = replace_mode_ ? 13 : 3;
      }
      break;
    case 3:
      buffer_.Reset();
      buffer_.AppendStr(ConfigurationPayload(static_cast<uint32_t>(NowUtc())));
      Request(kMurexConfiguration);
      // Cleared when sending, so a setting changed while the answer is on its way sets it again
      // and brings another round. stats_reset_ waits for the good answer instead.
      config_changed_ = false;
      retry_ = 0;
      state_ = 4;
      break;
    case 4:
      // The answer to a configuration carries the statistics. The exact size is required because
      // TakeStatistics reads fixed offsets.
      if (TakeAnswer(code, zid) && code == kMurexConfiguration && buffer_.Size() == kMurexStatisticsSize) {
        SetConnected(true);
        retry_ = 0;
        stats_reset_ = false;
        TakeStatistics(buffer_.View());
        state_ = 12;
      } else {
        Wait5s(17);
      }
      break;
    case 7:
      buffer_.Reset();
      buffer_.AppendByte(version_ < 0x0330 ? 5 : 0);
      Request(kMurexMeasure);
      state_ = 8;
      break;
    case 8: {
      // Firmware below 0x0270 answers with a shorter record; TakeMeasures depends on the size
      // tested here.
      const size_t expected = version_ < 0x0270 ? kMurexMeasureSizeOld : kMurexMeasureSize;
      if (TakeAnswer(code, zid) && code == kMurexMeasure && buffer_.Size() == expected) {
        TakeMeasures(buffer_.View());
        retry_ = 0;
        // Two failed readings are repeated at once; the third goes through the wait and a new
        // identification.
        state_ = 12;
      } else if (++retry_ > 2) {
        retry_ = 0;
        Wait5s(17);
      } else {
        state_ = 7;
      }
      break;
    }
    case 12:
      StepReady();
      break;
    case 13: {
      int entry = 0;
      // Writes one entry per pass, the lowest pending one first, and comes back from state 14
      // until none is left. After a replacement the configuration follows, otherwise the ready
      // state.
      for (int e = 1; e <= phase_count_ * 3 && e <= 9; ++e) {
        if (index_[e - 1].Pending) {
          entry = e;
          break;
        }
      }
      if (entry == 0) {
        if (replace_mode_) {
          replace_mode_ = false;
          state_ = 3;
        } else {
          state_ = 12;
        }
        break;
      }
      index_entry_ = entry;
      const uint16_t reg = IndexRegister(entry);
      // The value travels as its five lowest bytes, lowest first: 1000 goes out as E8 03 00 00 00.
      // A negative value keeps its sign in bit 39, matching SensorS40.
      const int64_t v = static_cast<int64_t>(std::trunc(index_[entry - 1].Value));
      buffer_.Reset();
      buffer_.AppendByte(static_cast<uint8_t>(reg));
      buffer_.AppendByte(static_cast<uint8_t>(reg >> 8));
      for (int i = 0; i < 5; ++i)
        buffer_.AppendByte(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
      Request(kMurexIndexWrite);
      state_ = 14;
      break;
    }
    case 14: {
      uint8_t status = 0xFF;
      if (TakeAck(status) && status == 0) {
        // The mark is cleared after the acknowledgement, so a failed write finds the same entry
        // again in state 13.
        index_[index_entry_ - 1].Pending = false;
        retry_ = 0;
        state_ = 13;
      } else if (++retry_ > 2) {
        // After the third failure all waiting writes are given up, so that a refused entry cannot
        // block the measures for good.
        for (TEnergyIndexEntry& e : index_) e.Pending = false;
        retry_ = 0;
        state_ = 1;
      } else {
        state_ = 13;
      }
      break;
    }
    default:
      StepBase();
      break;
  }
}

// Chooses one job per pass in order of urgency: index writes, firmware, configuration, wink, the
// minute's configuration, then measures. A job that is passed over keeps its flag and gets its
// turn on a later pass.
void TNodRessJYSensor::StepReady() {
  if (firmware_only_) {
    if (update_requested_)
      state_ = 9;
    else if (wink_changed_)
      state_ = 15;
    else
      Wait5s(17);
    return;
  }
  const int count = sector_type_ == 0 ? 1 : phase_count_;
  bool index = false;
  for (int i = 1; i <= count; ++i) {
    TNodRessNEM* node = nodes_[i - 1];
    if (node == nullptr || !node->IndexRequest()) continue;
    node->SetIndexRequest(false);
    if (node->Kind() == energy::kNodeThree) {
      // A three-phase node holds all nine entries. A single-phase node uses its first three, which
      // go to the group of its phase: those of node 2 become entries 4..6.
      for (int e = 1; e <= 9; ++e) index_[e - 1] = node->IndexEntry(e);
    } else {
      for (int k = 1; k <= 3; ++k) index_[(i - 1) * 3 + k - 1] = node->IndexEntry(k);
    }
    // The sensor now holds its own copy with the pending flags, so those of the node are cleared
    // and the same order is not carried out twice.
    node->ResetPhaseStates();
    index = true;
  }
  if (index) {
    state_ = 13;
    return;
  }
  if (update_requested_) {
    state_ = 9;
    return;
  }
  if (config_changed_ || stats_reset_) {
    state_ = 3;
    return;
  }
  if (wink_changed_) {
    state_ = 15;
    return;
  }
  const uint32_t now = static_cast<uint32_t>(NowUtc());
  const int minute = static_cast<int>(now / 60);
  const int second = static_cast<int>(now % 60);
  // Each new minute sends the configuration again, which passes on the current time and fetches
  // fresh statistics.
  if (minute != last_minute_) {
    last_minute_ = minute;
    state_ = 3;
    return;
  }
  // Cycle kind 1 reads each second, 2 every five seconds and 3 every ten: at second 37 the tick is
  // 37, 7 or 3. A reading starts when the tick changes, so several passes within one tick ask
  // once.
  const int tick = cycle_kind_ == 3 ? second / 10 : cycle_kind_ == 2 ? second / 5 : second;
  if (tick != last_tick_) {
    last_tick_ = tick;
    state_ = 7;
  }
}

// Reads seven counters from bytes 0..27 and the status word from bytes 28 and 29. A changed
// counter is written to the journal if the user asked for it, except on the first reading after a
// start.
void TNodRessJYSensor::TakeStatistics(std::string_view payload) {
  for (int n = 0; n < 7; ++n) {
    const uint32_t v = SensorU32(payload, static_cast<size_t>(4 * n));
    if (v == stats_[n]) continue;
    stats_[n] = v;
    if (ev_cpt_error_ && !first_stats_)
      WriteJournalEvent(kJrnlPulse, Jrnl(), true, 0,
                        GetText(kTextStatistics) + ": " +
                            GetText(kTextStatistic1 + static_cast<uint32_t>(n)) + " = " + UIntToStr(v));
  }
  // The status comes with the statistics rather than with the measures, so it is kept here and
  // TakeMeasures adds it to each record.
  status_word_ =
      static_cast<uint16_t>(static_cast<uint8_t>(payload[28]) | static_cast<uint8_t>(payload[29]) << 8);
  first_stats_ = false;
}

// Byte 0 is not used. Nine 40-bit energies fill bytes 1..45, nineteen floats bytes 46..121, and
// the quality is in byte 122. The caller has already checked the size.
void TNodRessJYSensor::TakeMeasures(std::string_view payload) {
  double energies[9];
  double analogs[19];
  for (int i = 0; i < 9; ++i) energies[i] = SensorS40(payload, static_cast<size_t>(1 + 5 * i));
  for (int i = 0; i < 19; ++i) analogs[i] = SensorFloat(payload, static_cast<size_t>(46 + 4 * i));
  // The shorter record of older firmware has no quality byte and counts as quality 0.
  const int8_t quality = payload.size() >= kMurexMeasureSize ? static_cast<int8_t>(payload[122] & 3) : 0;
  TEnergyMeasureRecord r;
  r.Status = status_word_;
  r.Frequency = analogs[18];
  for (int p = 0; p < 3; ++p) {
    TEnergyPhaseMeasures& m = r.Phases[p];
    m.ActiveEnergy = energies[3 * p];
    m.ReactiveEnergy = energies[3 * p + 1];
    m.ApparentEnergy = energies[3 * p + 2];
    // The floats hold three pairs of voltage and current (0..5), three groups of powers (6..14),
    // the three cos phi (15..17) and the frequency (18). For the second phase, p is 1: voltage 2,
    // current 3, active power 9, cos phi 16.
    m.Voltage = analogs[2 * p];
    m.Current = analogs[2 * p + 1];
    m.ActivePower = analogs[6 + 3 * p];
    m.ReactivePower = analogs[7 + 3 * p];
    m.ApparentPower = analogs[8 + 3 * p];
    m.CosPhi = analogs[15 + p];
    // The totals are summed here from all three phases of the record, whatever phase_count_ says.
    r.TotalCurrent += m.Current;
    r.TotalActiveEnergy += m.ActiveEnergy;
    r.TotalReactiveEnergy += m.ReactiveEnergy;
    r.TotalApparentEnergy += m.ApparentEnergy;
    r.TotalActivePower += m.ActivePower;
    r.TotalReactivePower += m.ReactivePower;
    r.TotalApparentPower += m.ApparentPower;
  }
  // A three-phase node takes the whole record in one call; single-phase nodes each get it with
  // their own phase number.
  const int count = sector_type_ == 0 ? 1 : phase_count_;
  for (int i = 1; i <= count; ++i)
    if (nodes_[i - 1] != nullptr) nodes_[i - 1]->ApplyPhaseMeasures(r, i);
  date_exchange_ = NowUtc();
  ChildChanged(kMurexDateExchange);
  // The counter stops at its maximum instead of wrapping round.
  if (count_exchange_ < kCountMax) {
    ++count_exchange_;
    ChildChanged(kMurexCountExchange);
  }
  // Goes through the property setter so that the range, the change report and the journal entry
  // are handled in one place.
  SetChildValue(kJYQualityExchange, [&] {
    TZODValue v;
    ValueFromLong(v, quality);
    return v;
  }());
}
