/*
 * Polls electricity meters through one gateway slot module and turns the returned bytes into meter
 * and import point values. The mode selects one of two paths, and BuildRequest, ParseReply and
 * Process branch on it alike. Parsing checks and stores the data and moves state_ to received;
 * decoding and spreading to points wait for the next Process. In tele-information mode the stream
 * gathers in frame_buffer_ until a frame is complete, with a copy for the monitor. In Euridis mode
 * state_ runs idle, ready, waiting, received and back to idle, one meter at a time. The page code
 * at the end switches the mode, adds meters and shows the monitor.
 */
#include "fieldbus/gateway/meter_modules.h"

#include <algorithm>

#include "fieldbus/gateway/module_texts.h"
#include "fieldbus/gateway/texts.h"
#include "fieldbus/meters/catalogue.h"
#include "fieldbus/meters/decode.h"
#include "fieldbus/meters/frames.h"
#include "fieldbus/meters/site.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/import_export.h"
#include "resources/registry.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodRessKEDA515, TNodRessKEDA,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda515, kIconRess, kTextKeda515Class));

namespace {

// Request entry bytes.
constexpr uint8_t kPollLength = 4;
// Four head bytes plus the meter frame: with a frame of 12 bytes this gives 16, the value of the
// entry's length byte.
constexpr uint8_t kEuridisLength = 4 + euridis::kRequestSize;
// These codes go into the third request byte; 3 replaces 1 when the tele-information meter is of a
// Linky standard kind.
constexpr uint8_t kCodeEuridis = 0;
constexpr uint8_t kCodeTic = 1;
constexpr uint8_t kCodeTicStandard = 3;
// Reply entry bytes.
constexpr size_t kMeterReplyStatus = 3;
constexpr size_t kMeterReplySequence = 4;
constexpr size_t kMeterReplyData = 5;
constexpr uint8_t kStatusTic = 0x01;
constexpr uint8_t kStatusReset = 0x80;
// A valid Euridis answer, once its address is taken out: the status at 2, the data from 4 on.
constexpr size_t kAnswerStatus = 2;
constexpr size_t kAnswerHead = 4;
// The Euridis meter kinds are the catalogue types 6..11.
constexpr int kEuridisFirstType = 6;
constexpr int32_t kPicMonitor = 4272;
constexpr int32_t kPicExport = 20470;

// Creation and TicMeter share this name: the child is looked up by it, so both must keep using the
// same text.
constexpr const char* kTicMeterName = "Compteur_TIC";

}  // namespace

// =========================================================================================================
// Life cycle and values

void TNodRessKEDA515::HandleStage(uint8_t stage) {
  TNodRessKEDA::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      ActivationText = kTextKedaIfUnconnected;
      mode_ = kKeda515ModeTic;
      DeclareProperty(kKeda515Type, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      // The mode has just been set to tele-information, so its meter is prepared here in any case.
      // The start stage removes it again if mode_ has become Euridis by then.
      FindOrCreateChildTagged(&ClassTNodRessIECptEuridisTIC, kTicMeterName, HasStarted(), kKeda515Meter);
      DeclareProperty(kKeda515OverRun, ClassTNodPropVirtualLong, kNodDeclaredValueNotSaved, 0);
      GetOrCreateIOPin(*this, kKeda515Clear, ClassTNodPropIOInBoolean, 5, false, false, "Clear");
      state_ = kKeda515Ready;
      answer_deadline_ = 0;
      frame_buffer_.clear();
      monitor_.clear();
      cut_search_ = 0;
      return;
    case kNodStageStart:
      // NodeChanged ignores a mode change until the module has started, so a Euridis mode set
      // before that takes effect here. Idle makes the first cycle begin with a meter search.
      if (mode_ == kKeda515ModeEuridis) {
        if (TNodRessIECptEuridisTIC* meter = TicMeter()) meter->Destroy();
        state_ = kKeda515Idle;
      }
      return;
    case kNodStageFree:
      // Clearing alone keeps the capacity of a string; shrinking asks for the memory to be given
      // back as well.
      frame_buffer_.clear();
      frame_buffer_.shrink_to_fit();
      monitor_.clear();
      monitor_.shrink_to_fit();
      return;
    default:
      return;
  }
}

std::string TNodRessKEDA515::GetChildName(int32_t id) const {
  switch (id) {
    case kKeda515Type:
      return "Type";
    case kKeda515OverRun:
      return "OverRun";
    case kKeda515Clear:
      return "Clear";
    default:
      return TNodRessKEDA::GetChildName(id);
  }
}

bool TNodRessKEDA515::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kKeda515Type:
      ValueFromSmall(value, mode_);
      return true;
    case kKeda515OverRun:
      ValueFromLong(value, static_cast<int32_t>(overrun_));
      return true;
    default:
      return TNodRessKEDA::GetChildValue(id, value);
  }
}

bool TNodRessKEDA515::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kKeda515Type: {
      // Out-of-range values end at the nearest mode: 5 becomes 1 (tele-information) and -3 becomes
      // 0 (Euridis).
      const auto mode = static_cast<int8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 1));
      // An unchanged mode sends no notice, so the meter children are not rebuilt when the same
      // choice is written again.
      if (mode == mode_) return true;
      mode_ = mode;
      ChildChanged(kKeda515Type);
      return true;
    }
    case kKeda515OverRun:
      overrun_ = static_cast<uint32_t>(ValueAsLong(value));
      ChildChanged(kKeda515OverRun);
      return true;
    default:
      return TNodRessKEDA::SetChildValue(id, value);
  }
}

// Goes through SetChildValue so that the clamping, the test for an unchanged mode and the change
// notice apply here too.
void TNodRessKEDA515::SetMode(int mode) {
  TZODValue value;
  ValueFromLong(value, mode);
  SetChildValue(kKeda515Type, value);
}

// Reacts to two direct children: the "Clear" pin resets the overrun count, and a new "Type" swaps
// the meter children. SetChildValue stores mode_ before it gives notice, so the mode read here is
// already the new one.
void TNodRessKEDA515::NodeChanged(TNod* node) {
  TNodRessKEDA::NodeChanged(node);
  if (node == nullptr || node->Parent() != this) return;
  if (node->Id() == kKeda515Clear) {
    // With the count already at 0 there is nothing to reset, and no needless change notice goes
    // out.
    if (GetAsBoolean(*node) && overrun_ != 0) {
      overrun_ = 0;
      ChildChanged(kKeda515OverRun);
    }
    return;
  }
  if (node->Id() != kKeda515Type || !HasStarted()) return;
  if (mode_ == kKeda515ModeEuridis) {
    if (TNodRessIECptEuridisTIC* meter = TicMeter()) meter->Destroy();
    // Position 0 means that no meter is served yet; the search then begins with the first one.
    meter_index_ = 0;
    state_ = kKeda515Idle;
  } else {
    FreeEuridisMeters();
    FindOrCreateChildTagged(&ClassTNodRessIECptEuridisTIC, kTicMeterName, true, kKeda515Meter);
    state_ = kKeda515Ready;
  }
}

// Looked up afresh on each call rather than kept as a pointer, since a mode change destroys this
// child. Callers must expect nullptr, also while the child awaits deletion.
TNodRessIECptEuridisTIC* TNodRessKEDA515::TicMeter() const {
  TNod* n = FindChildByName(kTicMeterName);
  if (n == nullptr || n->PendingFree) return nullptr;
  return dynamic_cast<TNodRessIECptEuridisTIC*>(n);
}

// Positions count from 1 over the Euridis meters not awaiting deletion, so index 0 gives nullptr.
// A deletion moves the later meters up by one, which is why a stored position has to be checked
// again in ServedMeter.
TNodRessIECptEuridisBUS* TNodRessKEDA515::EuridisMeterAt(int index) const {
  int n = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* meter = dynamic_cast<TNodRessIECptEuridisBUS*>(c);
    if (meter == nullptr || c->PendingFree) continue;
    if (++n == index) return meter;
  }
  return nullptr;
}

int TNodRessKEDA515::EuridisMeterCount() const {
  int n = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (!c->PendingFree && dynamic_cast<TNodRessIECptEuridisBUS*>(c) != nullptr) ++n;
  return n;
}

void TNodRessKEDA515::FreeEuridisMeters() {
  for (TNod* c = FirstChild(); c != nullptr;) {
    // The next sibling is taken first, so that the walk does not depend on the current meter after
    // it has been handed over for deletion.
    TNod* next = c->NextSibling();
    if (dynamic_cast<TNodRessIECptEuridisBUS*>(c) != nullptr && !c->PendingFree) {
      // Deletion is deferred, so the meter may stay among the children for a while; the added "~"
      // releases its old name meanwhile.
      c->SetName(c->GetName() + "~");
      c->FreeLater(true);
    }
    c = next;
  }
}

// Returns nullptr outside Euridis mode, at the limit of 100 meters, without a registry, or if the
// created node is of another class. Meters awaiting deletion do not count towards the limit.
TNodRessIECptEuridisBUS* TNodRessKEDA515::AddEuridisMeter() {
  if (mode_ != kKeda515ModeEuridis || EuridisMeterCount() >= kKeda515MetersMax) return nullptr;
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  return dynamic_cast<TNodRessIECptEuridisBUS*>(registry->CreateByClassId(kClassIdMeterBus, this));
}

// =========================================================================================================
// Reply entries

bool TNodRessKEDA515::ParseReply(std::span<uint8_t> entry) {
  // The five head bytes must be present both in the span and in the stated length, because the
  // parsers read the status and sequence without another test.
  if (entry.size() < kMeterReplyData || entry[kKedaEntryLength] < kMeterReplyData) return false;
  // The view ends at the shorter of the stated length and the span: a length byte of 9 in a span
  // of 20 leaves 9 bytes, 4 of them data.
  const auto whole = std::span<const uint8_t>(entry.data(), std::min<size_t>(entry[0], entry.size()));
  if ((whole[kMeterReplyStatus] & kStatusTic) != 0) return ParseTic(whole);
  return ParseEuridis(whole);
}

// Takes one piece of the stream, which may hold part of a frame. A finished frame is only flagged
// through state_; StepTic cuts it out and decodes it in the next cycle.
bool TNodRessKEDA515::ParseTic(std::span<const uint8_t> entry) {
  if (mode_ != kKeda515ModeTic) return false;
  const uint8_t sequence = entry[kMeterReplySequence];
  // A sequence that wrapped (255 -> 0) is below the last one and adds nothing.
  if (sequence > last_sequence_) {
    // From 250 to 253 the count grows by 3, and a repeated sequence byte adds nothing.
    overrun_ += static_cast<uint32_t>(sequence - last_sequence_);
    ChildChanged(kKeda515OverRun);
  }
  last_sequence_ = sequence;
  // After a reset of the module's buffer the stream has a gap, so the partial frame is dropped
  // instead of being joined to later bytes. Data in this same entry is not read.
  if ((entry[kMeterReplyStatus] & kStatusReset) != 0) {
    frame_buffer_.clear();
    cut_search_ = 0;
    return true;
  }
  const std::string_view data(reinterpret_cast<const char*>(entry.data()) + kMeterReplyData,
                              entry.size() - kMeterReplyData);
  if (!data.empty() && meters::ExtractTicFrame(data, frame_buffer_, cut_search_)) state_ = kKeda515Received;
  monitor_.append(data);
  // At 10010 bytes the oldest 5000 go and 5010 stay, so trimming happens now and then rather than
  // with each new piece.
  if (monitor_.size() > kKeda515MonitorMax) monitor_.erase(0, kKeda515MonitorDrop);
  // A stream of data far beyond one reply (no frame end for long) keeps its last 10000 bytes all the same.
  if (monitor_.size() > kKeda515MonitorMax) monitor_.erase(0, monitor_.size() - kKeda515MonitorMax);
  return true;
}

// Checks an answer in order: the served meter still exists, the CRC fits, the length covers an
// address, the address is the requested one, and the status is valid. Only then are the data kept
// for SpreadAnswer. A reply without data changes nothing, so the wait goes on.
bool TNodRessKEDA515::ParseEuridis(std::span<const uint8_t> entry) {
  if (mode_ != kKeda515ModeEuridis) return false;
  std::span<const uint8_t> data = entry.subspan(kMeterReplyData);
  if (data.empty()) return true;
  TNodRessIECptEuridisBUS* meter = ServedMeter();
  if (meter == nullptr) {
    state_ = kKeda515Idle;
    return true;
  }
  // The CRC is taken over the frame together with its own two CRC bytes, which gives 0 for an
  // intact frame. Three bytes are the least that leave something besides the CRC.
  if (data.size() < 3 || euridis::Crc(data) != 0) {
    MeterFailed(meter);
    state_ = kKeda515Idle;
    return false;
  }
  data = data.first(data.size() - 2);
  // Bytes 1..6 are the answering meter's address.
  if (data.size() < 1 + euridis::kAddressBytes) {
    MeterFailed(meter);
    state_ = kKeda515Idle;
    return false;
  }
  // An answer from another address leaves the state alone: the awaited meter can still reply
  // before the deadline.
  if (!has_request_address_ ||
      !std::equal(request_address_.begin(), request_address_.end(), data.begin() + 1))
    return true;
  // Joins byte 0 to what follows the address. With a six-byte address, status index 2 is byte 8 of
  // the frame and the data start at byte 10.
  std::string rest;
  rest.push_back(static_cast<char>(data[0]));
  rest.append(reinterpret_cast<const char*>(data.data()) + 1 + euridis::kAddressBytes,
              data.size() - 1 - euridis::kAddressBytes);
  if (rest.size() <= kAnswerStatus || static_cast<uint8_t>(rest[kAnswerStatus]) != euridis::kStatusValid) {
    meter->CountFrame();
    state_ = kKeda515Idle;
    return false;
  }
  answer_ = rest.size() > kAnswerHead ? rest.substr(kAnswerHead, euridis::kDataMax) : std::string();
  meter->MarkExchangeDone();
  state_ = kKeda515Received;
  return true;
}

void TNodRessKEDA515::MeterFailed(TNodRessIECptEuridisBUS* meter) {
  if (meter != nullptr) meter->FrameFailed();
}

// The position alone is not enough: if an earlier child is removed during an exchange, it points
// to the following meter. The address noted by SearchMeter reveals that.
TNodRessIECptEuridisBUS* TNodRessKEDA515::ServedMeter() const {
  TNodRessIECptEuridisBUS* meter = EuridisMeterAt(meter_index_);
  if (meter == nullptr || meter->Address() != meter_address_) return nullptr;
  return meter;
}

// =========================================================================================================
// Request entries

void TNodRessKEDA515::BuildRequest(std::span<uint8_t> entry, uint16_t room) {
  (void)room;
  // The length stays 0 whenever a builder returns early, which leaves the entry without a request.
  entry[kKedaEntryLength] = 0;
  if (mode_ == kKeda515ModeTic)
    BuildTicRequest(entry);
  else
    BuildEuridisRequest(entry);
}

// Polls only in the ready state, so no new data are requested while a finished frame waits for
// StepTic. Module and meter must be in service, and the meter needs at least one import or export
// point to receive values.
void TNodRessKEDA515::BuildTicRequest(std::span<uint8_t> entry) {
  TNodRessIECptEuridisTIC* meter = TicMeter();
  if (state_ != kKeda515Ready || meter == nullptr || !InService() || !meter->InService()) return;
  bool has_point = false;
  for (TNod* c = meter->FirstChild(); c != nullptr && !has_point; c = c->NextSibling())
    has_point = !c->PendingFree && dynamic_cast<TNodRessImportExport_*>(c) != nullptr;
  if (!has_point) return;
  const int kind = meter->EKind();
  const bool standard = kind == meters::kTypeLinkyStandardMono || kind == meters::kTypeLinkyStandardTri;
  ++counter_;
  entry[0] = kPollLength;
  entry[1] = kKedaCmdData;
  entry[2] = standard ? kCodeTicStandard : kCodeTic;
  entry[3] = counter_;
}

// Sends the meter request once, then short polls until the answer or the deadline. The counter is
// one byte, goes up on every call, even if no entry results, and wraps from 255 to 0.
void TNodRessKEDA515::BuildEuridisRequest(std::span<uint8_t> entry) {
  ++counter_;
  if (state_ == kKeda515Waiting) {
    entry[0] = kPollLength;
    entry[1] = kKedaCmdData;
    entry[2] = kCodeEuridis;
    entry[3] = counter_;
    return;
  }
  // A request already built but not yet reported as sent is not built a second time.
  if (state_ != kKeda515Ready || request_built_) return;
  TNodRessIECptEuridisBUS* meter = ServedMeter();
  // Going idle hands the turn to the next meter in the following cycle.
  if (meter == nullptr || !meter->InService()) {
    state_ = kKeda515Idle;
    return;
  }
  // Kept beside the request because ParseEuridis compares the answer's address with it.
  request_address_ = euridis::PackAddress(meter->Address());
  has_request_address_ = true;
  // The request code is the distance from the first Euridis type: catalogue type 8 gives code 2.
  const euridis::TRequest frame = euridis::BuildRequest(request_address_, meter->EKind() - kEuridisFirstType);
  entry[0] = kEuridisLength;
  entry[1] = kKedaCmdData;
  entry[2] = kCodeEuridis;
  entry[3] = counter_;
  std::copy(frame.begin(), frame.end(), entry.begin() + 4);
  request_built_ = true;
}

// =========================================================================================================
// The cycle

void TNodRessKEDA515::Process() {
  TNodRessKEDA::Process();
  if (mode_ == kKeda515ModeTic)
    StepTic();
  else
    StepEuridis();
}

// Cuts one finished frame from the buffer and decodes it. An empty or undecodable frame counts as
// failed, and in either case polling resumes.
void TNodRessKEDA515::StepTic() {
  if (state_ != kKeda515Received) return;
  const std::string frame = meters::CutTicFrame(frame_buffer_);
  // The cut changes the buffer, so a search position from before it no longer fits.
  cut_search_ = 0;
  if (TNodRessIECptEuridisTIC* meter = TicMeter()) {
    if (!frame.empty() && DecodeTicFrame(meter, frame))
      meter->FrameDecoded();
    else
      meter->FrameFailed();
  }
  state_ = kKeda515Ready;
}

// One step of the Euridis exchange per call. BuildRequest and ParseReply make the moves in
// between, so a full turn takes several cycles.
void TNodRessKEDA515::StepEuridis() {
  switch (state_) {
    case kKeda515Idle:
      SearchMeter();
      return;
    case kKeda515Ready:
      if (request_built_ && Sent()) {
        request_built_ = false;
        // The sent flag is used up here, and the deadline runs from this moment rather than from
        // when the request was built.
        SetSent(false);
        SecTimerArm(answer_deadline_, kKeda515AnswerSeconds);
        state_ = kKeda515Waiting;
      }
      return;
    case kKeda515Waiting:
      if (!SecTimerExpired(answer_deadline_)) return;
      // With the requested address forgotten, a late answer matches nothing and is passed over
      // until the next request is built.
      has_request_address_ = false;
      request_address_ = {};
      MeterFailed(ServedMeter());
      state_ = kKeda515Idle;
      return;
    case kKeda515Received:
      if (TNodRessIECptEuridisBUS* meter = ServedMeter()) {
        // A valid answer ends the run of failures, as only failures in a row add up.
        meter->Failures() = 0;
        SpreadAnswer(*meter);
      }
      state_ = kKeda515Idle;
      return;
    default:
      state_ = kKeda515Idle;
      return;
  }
}

// Looks for the next meter in service whose first import or export point has a value pending. With
// three meters and the second just served, it tries the third; if that has nothing pending, the
// position returns to 0 and the next cycle starts from the first.
void TNodRessKEDA515::SearchMeter() {
  request_built_ = false;
  for (int index = meter_index_ + 1;; ++index) {
    TNodRessIECptEuridisBUS* meter = EuridisMeterAt(index);
    if (meter == nullptr) break;
    if (!meter->InService()) continue;
    TNodRessImportExport_* first = nullptr;
    for (TNod* c = meter->FirstChild(); c != nullptr && first == nullptr; c = c->NextSibling())
      if (!c->PendingFree) first = dynamic_cast<TNodRessImportExport_*>(c);
    uint16_t number = 0;
    if (first == nullptr || !first->GetPendingImport(number)) continue;
    meter_index_ = index;
    meter_address_ = meter->Address();
    import_number_ = number;
    import_index_ = 1;
    // A sent flag left from an earlier entry would start the answer deadline before the new
    // request has gone out.
    SetSent(false);
    state_ = kKeda515Ready;
    return;
  }
  meter_index_ = 0;
}

// One answer can feed several points: each takes its own bytes by the offset and count of its
// address. Points out of service or with another kind of address are skipped, as is everything
// when the answer is empty.
void TNodRessKEDA515::SpreadAnswer(TNodRessIECptEuridisBUS& meter) {
  int index = 0;
  for (TNod* c = meter.FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* point = dynamic_cast<TNodRessImportExport_*>(c);
    if (point == nullptr || c->PendingFree || ++index < import_index_ || !point->InService()) continue;
    auto* address = dynamic_cast<TNodPropIEAddressEuridisXXX*>(point->AddressProp());
    if (address == nullptr || answer_.empty()) continue;
    const size_t at = address->Offset();
    const size_t count = address->Count();
    // Offset 4 with count 3 needs 7 bytes; with only 6 this point gets the fault code and the
    // others are still served.
    if (answer_.size() < at + count) {
      point->SetImportFaultCode(3);
      continue;
    }
    // The field's bytes, last one first, read as a number of at most 8 hexadecimal digits.
    std::string hex;
    // The bytes 12 34 56 (hexadecimal) become the text "563412" and so the number 0x563412.
    for (size_t i = count; i > 0; --i) hex += ByteToHex(static_cast<uint8_t>(answer_[at + i - 1]));
    // Each point is served with its own pending number (the meter's turn came by its first point's).
    uint16_t number = import_number_;
    point->GetPendingImport(number);
    point->ImportBLOB(static_cast<int32_t>(HexToInt(hex.substr(0, 8))), number);
  }
}

// =========================================================================================================
// The page

std::string TNodRessKEDA515::MonitorFileName() const {
  // Works byte by byte: "Main meter" gives "MonitorTIC_Main_meter", and a UTF-8 letter of two
  // bytes becomes two underscores. The ending is not in the result; the download call passes it
  // separately.
  std::string label = GetLabel();
  for (char& c : label) {
    const auto u = static_cast<unsigned char>(c);
    const bool kept =
        (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '-' || c == '_';
    if (!kept) c = '_';
  }
  return "MonitorTIC_" + label;
}

void TNodRessKEDA515::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessKEDA::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextKedaTabConfig, this, kKeda515TabConfig, "", 0);
}

void TNodRessKEDA515::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessKEDA::WriteTabToolbar(page, service);
  // The button appears under the same mode and count limits that AddEuridisMeter applies.
  if (page.UserLevel < 3 || mode_ != kKeda515ModeEuridis || EuridisMeterCount() >= kKeda515MetersMax) return;
  if (service != kRessServiceChildren && service != kKeda515TabConfig) return;
  page.AddHeaderSubmitButton(kPicAdd, GetText(kTextKeda515AddMeter), kKeda515ActionAddMeter);
}

void TNodRessKEDA515::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kKeda515TabConfig) {
    TNodRessKEDA::WritePageBody(page, service);
    return;
  }
  if (page.UserLevel < 3) return;
  TNod* saved = page.CurrentNode;
  // The choice row is given only a child id, so the page's current node has to be this module
  // meanwhile; the previous one is put back at the end.
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextKeda515Communication);
  // "#" marks the current choice: in mode 1 the text has the form "0=...|#1=...|".
  const std::string choices = std::string(mode_ == 0 ? "#" : "") + "0=" + GetText(kTextKeda515Euridis) + "|" +
                              (mode_ == 1 ? "#" : "") + "1=" + GetText(kTextKeda515TicClient) + "|";
  page.WriteChildChoiceRow(GetText(kTextKeda515Protocol), kKeda515Type, choices, 200);
  if (mode_ == kKeda515ModeTic) {
    // The address and the name land inside single-quoted script strings, so their quotes must be
    // escaped.
    const std::string script = "window.open('" +
                               Escape(NodePageUrl(this, kKeda515PageMonitor), kEscapeScriptQuotes) + "','ME" +
                               Escape(GetName(), kEscapeScriptQuotes) +
                               "','width=420,height=670,resizable=no,top=150,left=100').focus();";
    page.BeginLabelRow(GetText(kTextKeda515Monitor));
    page.WriteLibImageButton(script, 0, kPicMonitor, kTextKeda515Monitor, true);
    page.EndLabelRow();
  }
  page.EndTable();
  page.CurrentNode = saved;
}

bool TNodRessKEDA515::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                     std::string_view value) {
  if (page.UserLevel >= 3 && THTMLBuffer::PostedActionCode(name) == kKeda515ActionAddMeter &&
      (service == kRessServiceChildren || service == kKeda515TabConfig)) {
    // The mode and the meter count are tested again in there, so a form sent from an outdated page
    // adds nothing. The action counts as handled either way.
    AddEuridisMeter();
    return true;
  }
  return TNodRessKEDA::ApplyFormField(page, service, name, value);
}

bool TNodRessKEDA515::HandlePageAction(THTMLBuffer& page, int32_t service) {
  if (service != kKeda515PageMonitor) return TNodRessKEDA::HandlePageAction(page, service);
  if (page.BeginPostedActions()) {
    std::string value;
    int code = 0;
    while (page.NextPostedAction(value, code)) {
      if (code == kKeda515ActionExport) export_requested_ = true;
      // Clearing changes the module: the write level and a POST of the page's session.
      if (code == kKeda515ActionClearMonitor && PageMayEdit(page) && RequestMayAct()) ClearMonitor();
    }
  }
  if (export_requested_) {
    // Dropped before the download is made, so the next request shows the page again.
    export_requested_ = false;
    page.Clear(true);
    page.Append(monitor_.data(), static_cast<uint32_t>(monitor_.size()));
    page.SetDownload(kContentText, MonitorFileName(), false, "Txt");
    return true;
  }
  WriteMonitorPage(page);
  return true;
}

// The form is opened for this module with page code 39, so its two buttons come back to
// HandlePageAction as codes 26 and 27.
void TNodRessKEDA515::WriteMonitorPage(THTMLBuffer& page) {
  page.Clear(false);
  page.PageCode = kKeda515PageMonitor;
  page.AddHeaderSubmitButton(kPicExport, GetText(kTextKeda515Export), kKeda515ActionExport);
  page.AddHeaderSubmitButton(kPicDelete, GetText(kTextKeda515ClearMonitor), kKeda515ActionClearMonitor);
  page.BeginHeaderForm(GetText(kTextKeda515Monitor) + " " + GetLabel(), static_cast<int32_t>(GetInfo().Icon),
                       this, kKeda515PageMonitor, 0, true);
  page.Write("<textarea cols=\"50\" rows=\"40\" Style=\"background-color:transparent\" readonly>");
  // The meter line's bytes are the meter's: escaped, never markup.
  page.WriteEscaped(monitor_);
  page.Write("</textarea>");
}
