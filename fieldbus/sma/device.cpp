// A device of the data logger: its settings, the description file, the request cycle (poll, parameter
// read, parameter write) and the answers applied to its channel and parameter variables.
#include <algorithm>

#include "fieldbus/sma/sma.h"
#include "fieldbus/sma/texts.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "resources/resource_folder.h"

// Keeps the channel and parameter variables of one logger device in step with it through a single
// request at a time. Process steps state_ from 1, where a request is chosen and built in buffer_,
// to 2, where it waits to be taken, and to 3, where its answer is awaited; Reset leads back to 1.
// Request and answer share buffer_, and kind_ must keep the request's kind until the answer is
// applied, since it decides which variables are matched. Page buttons mostly set flags or values
// that a later Process pass picks up.
ORVO_NOD_CLASS_DEFINE(TNodRessSMA_Device, TNodRess,
                      NodInfoSystemOnly(kKindBoolean, kClassIdSmaDevice, kIconRess, kTextSmaDevice));

namespace {

// Uptime rather than the time of day, so setting the clock does not disturb the poll and answer
// deadlines.
int32_t NowSeconds() {
  return GetUptime();
}

// Gives nullptr for a variable with another kind of address. Variables filters these out, so loops
// over its result use the address without a test.
TNodPropIEAddressSMA* SmaAddress(TNodRessImportExport_& v) {
  return dynamic_cast<TNodPropIEAddressSMA*>(v.AddressProp());
}

std::string InLinkText(TNodRessImportExport_& v) {
  TNod* in = v.ChildById(kIEInLink);
  return in != nullptr ? GetAsText(*in) : std::string();
}

}  // namespace

void TNodRessSMA_Device::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kSmaDevRefresh, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kSmaDevKey, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kSmaDevImg, ClassTNodPropVirtualString, kNodDeclared, 0);
      GetOrCreateIOPin(*this, kSmaDevConnected, ClassTNodPropIOOutVirtualDigital, 10, true, false,
                       "Connected");
      return;
    case kNodStageStart:
      Reset(false);
      // Makes the first pass with a link read the parameters before any write or poll.
      read_parameters_ = true;
      return;
    case kNodStageStop:
      // Clearing alone keeps the capacity; the second call asks for the memory to be released as
      // well.
      buffer_.clear();
      buffer_.shrink_to_fit();
      return;
    default:
      return;
  }
}

std::string TNodRessSMA_Device::GetChildName(int32_t id) const {
  switch (id) {
    case kSmaDevRefresh:
      return "Refresh";
    case kSmaDevKey:
      return "DevKey";
    case kSmaDevImg:
      return "DevImg";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessSMA_Device::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSmaDevRefresh:
      ValueFromLong(value, refresh_);
      return true;
    case kSmaDevKey:
      ValueFromStr(value, key_);
      return true;
    case kSmaDevImg:
      ValueFromStr(value, image_);
      return true;
    case kSmaDevConnected:
      ValueFromBool(value, connected_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessSMA_Device::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSmaDevRefresh: {
      // 0 polls as often as the site allows; otherwise at least the site's interval.
      int32_t asked = refresh_;
      StoreLong(*this, nullptr, value, asked);
      const TNodRessIESiteSMA* site = Site();
      const int32_t minimum = site != nullptr ? site->Refresh() : kSmaRefreshMin;
      // With a site interval of 30, asking 10 stores 30, asking 90 stores 90 and asking -5 stores
      // 0.
      const int32_t stored = asked <= 0 ? 0 : std::max(asked, minimum);
      if (stored == refresh_) return false;
      refresh_ = stored;
      // Restarts the wait from now, so the new interval does not first sit out the rest of the old
      // one.
      poll_at_ = NowSeconds() + refresh_;
      ChildChanged(id);
      return true;
    }
    case kSmaDevKey:
      return StoreChildString(*this, id, value, key_, kSmaNameMax);
    case kSmaDevImg:
      return StoreChildString(*this, id, value, image_, kSmaValueMax);
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessSMA_Device::NodeChanged(TNod* node) {
  TNodRess::NodeChanged(node);
}

// Only ever lengthens the interval: a value already at or above the minimum is left alone.
void TNodRessSMA_Device::RaiseRefresh(int32_t minimum) {
  if (refresh_ < minimum) SetChildLong(*this, kSmaDevRefresh, minimum);
}

void TNodRessSMA_Device::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
}

void TNodRessSMA_Device::GetPopupSize(int32_t& width, int32_t& height) {
  TNodRess::GetPopupSize(width, height);
  width = 835;
}

// Climbs through all ancestors, so the device may sit in folders below its site; outside a site
// the result is nullptr.
TNodRessIESiteSMA* TNodRessSMA_Device::Site() const {
  for (TNod* n = Parent(); n != nullptr; n = n->Parent())
    if (auto* site = dynamic_cast<TNodRessIESiteSMA*>(n)) return site;
  return nullptr;
}

// Every missing step, be it site, alias or target, counts as link down, because dynamic_cast
// passes a null pointer through.
bool TNodRessSMA_Device::IsLinkUp() const {
  TNodRessIESiteSMA* site = Site();
  if (site == nullptr) return false;
  auto* alias = dynamic_cast<TNodAlias*>(site->ChildById(kIESiteConnexion));
  auto* cnx = alias != nullptr ? dynamic_cast<TNodConnexion*>(alias->GetTarget()) : nullptr;
  return cnx != nullptr && cnx->Value();
}

TNod* TNodRessSMA_Device::ParamFolder() const {
  return FindChildByNameOfClass(kSmaParamFolder, ClassTNodRessFolder);
}

// Channels are direct children of the device, parameters are children of the parameter folder.
// Variables out of service are left out, so they are neither requested nor updated.
std::vector<TNodRessImportExport_*> TNodRessSMA_Device::Variables(bool parameters) const {
  std::vector<TNodRessImportExport_*> out;
  const TNod* parent = parameters ? ParamFolder() : this;
  if (parent == nullptr) return out;
  for (TNod* c = parent->FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* v = dynamic_cast<TNodRessImportExport_*>(c); v != nullptr && v->InService() && SmaAddress(*v))
      out.push_back(v);
  return out;
}

// False means there is nothing to ask for, and the caller then queues no request.
bool TNodRessSMA_Device::ChannelList(bool parameters, std::vector<std::string>& out) const {
  out.clear();
  for (TNodRessImportExport_* v : Variables(parameters)) out.push_back(SmaAddress(*v)->LibOri);
  return !out.empty();
}

// Drops any request or answer in progress. Since it empties buffer_, an answer must be parsed
// before this is called.
void TNodRessSMA_Device::Reset(bool connected) {
  state_ = 1;
  queued_ = false;
  answer_ready_ = false;
  busy_ = false;
  buffer_.clear();
  UpdateByteField(*this, kSmaDevConnected, connected, connected_);
}

// buffer_ must already hold the request, because state 2 offers it for sending.
void TNodRessSMA_Device::Queue(uint8_t kind) {
  kind_ = kind;
  queued_ = true;
  state_ = 2;
}

// Only stores the answer, over the request text; parsing waits for Process in state 3.
void TNodRessSMA_Device::AnswerReady(std::string_view answer) {
  buffer_.assign(answer);
  answer_ready_ = true;
}

bool TNodRessSMA_Device::BuildWriteRequest() {
  std::vector<TSmaWrite> writes;
  for (TNodRessImportExport_* v : Variables(true)) {
    // Exports beyond the batch size stay pending and go out in a later cycle.
    if (writes.size() >= kSmaWriteBatch) break;
    if (!v->HasPendingExport()) continue;
    std::string text;
    uint16_t number = 0;
    if (!v->GetExportString(text, kSmaValueMax, number)) continue;
    TNodPropIEAddressSMA* address = SmaAddress(*v);
    // The export number is kept so that ApplyChannel or CancelWrite can later settle or renew
    // exactly this export.
    address->WriteNumber = number;
    address->ValueToWrite = text;
    writes.push_back({address->LibOri, text});
  }
  if (writes.empty()) return false;
  buffer_ = SmaWriteParams(key_, writes);
  return true;
}

void TNodRessSMA_Device::Process() {
  const int32_t now = NowSeconds();
  // Limits the work to one pass per second, however often Process is called.
  if (now == last_second_) return;
  last_second_ = now;
  if (TNodRessIESiteSMA* site = Site(); site != nullptr && !site->Connected())
    UpdateByteField(*this, kSmaDevConnected, false, connected_);
  switch (state_) {
    case 1: {
      std::vector<std::string> list;
      // The description needs no link and takes a pass of its own, so the variables it creates
      // exist when the parameters are read in a later pass.
      if (read_description_) {
        read_description_ = false;
        ReadDescriptionFile();
      } else if (IsLinkUp()) {
        // With a link the order is parameter read, then pending writes, then the regular poll once
        // it is due.
        if (read_parameters_) {
          read_parameters_ = false;
          if (ChannelList(true, list)) {
            buffer_ = SmaReadParams(key_, list);
            busy_ = true;
            Queue(kSmaGetParameter);
          }
        } else if (BuildWriteRequest()) {
          busy_ = true;
          Queue(kSmaSetParameter);
        } else if (now >= poll_at_) {
          if (ChannelList(false, list)) {
            buffer_ = SmaReadParams(key_, list);
            Queue(kSmaGetProcessData);
          } else {
            // Without channels the next look is put off by a whole interval.
            poll_at_ = now + refresh_;
          }
        }
      }
      break;
    }
    case 2:
      // The answer time starts only once the request has been taken, so waiting its turn does not
      // use it up.
      if (!queued_) {
        answer_at_ = now + kSmaAnswerWait;
        state_ = 3;
      }
      break;
    case 3:
      // Tested before the deadline, so an answer that arrives in the last second still counts.
      if (answer_ready_) {
        answer_ready_ = false;
        const bool understood = ParseAnswer();
        busy_ = false;
        // The interval runs from the answer, not from the request: with an interval of 60, an
        // answer at 1005 puts the next poll at 1065.
        poll_at_ = now + refresh_;
        Reset(understood);
      } else if (now >= answer_at_) {
        poll_at_ = now + refresh_;
        Reset(false);
      }
      break;
    default:
      state_ = 1;
      break;
  }
  SetRawState(!connected_);
}

// Returns false when the answer cannot be parsed for this device's key, which Process turns into a
// disconnected state.
bool TNodRessSMA_Device::ParseAnswer() {
  std::vector<TSmaChannel> channels;
  if (!ParseSmaChannels(buffer_, key_, channels)) return false;
  // An acknowledged write ends the channel list of its device entry (each written parameter has one).
  int stopped = -1;
  for (const TSmaChannel& channel : channels) {
    // If a channel of entry 0 acknowledges a write, the remaining channels of entry 0 are skipped
    // and entry 1 is processed again.
    if (channel.Entry == stopped) continue;
    bool stop = false;
    ApplyChannel(channel, stop);
    if (stop) stopped = channel.Entry;
  }
  busy_ = false;
  return true;
}

void TNodRessSMA_Device::ApplyChannel(const TSmaChannel& channel, bool& stop) {
  TNodRessImportExport_* v = nullptr;
  // Matches on the address's LibOri; if several variables carry the same one, the last takes the
  // value.
  for (TNodRessImportExport_* candidate : Variables(kind_ != kSmaGetProcessData))
    if (SmaAddress(*candidate)->LibOri == channel.Meta) v = candidate;
  if (v == nullptr) return;
  TNodPropIEAddressSMA* address = SmaAddress(*v);
  // The title is replaced only while it still equals the address, so a title given by the user is
  // kept.
  if (TNod* title = v->ChildById(kRessTitle);
      title != nullptr && channel.HasName && !channel.Name.empty() && GetAsText(*title) == address->LibOri)
    SetAsText(*title, CutText(channel.Name, kSmaNameMax));
  if (channel.HasValue) v->ImportString(channel.Value, 0);
  if (v->IsOfClass(ClassTNodRessIEReal)) {
    // Fills an empty unit only; one already entered stays.
    if (TNod* unit = v->ChildById(kIEAnaUnit); unit != nullptr && channel.HasUnit && GetAsText(*unit).empty())
      SetAsText(*unit, CutText(channel.Unit, kIEUnitMax));
    if (channel.HasMin) address->Minimum = channel.Min;
    if (channel.HasMax) address->Maximum = channel.Max;
  }
  address->Option = channel.Options;
  // Prefills the value to write from the first read, without overwriting one that is already
  // waiting there.
  if (kind_ == kSmaGetParameter && address->ValueToWrite.empty()) address->ValueToWrite = channel.Value;
  if (kind_ == kSmaSetParameter && v->HasPendingExport()) {
    // The write counts as done only if the device returns the text held by the input; otherwise
    // the export is requested again under the same number.
    if (InLinkText(*v) == channel.Value) {
      v->ExportDone(address->WriteNumber);
      stop = true;
    } else {
      v->RequestExportNumber(address->WriteNumber);
    }
  }
}

// Withdraws a queued write: the exports it had taken are requested again under their numbers, and
// Reset drops the request while keeping the connection state.
void TNodRessSMA_Device::CancelWrite() {
  for (TNodRessImportExport_* v : Variables(true)) {
    if (!v->Synchro()) continue;
    v->RequestExportNumber(SmaAddress(*v)->WriteNumber);
    v->SetSynchro(false);
  }
  poll_at_ = NowSeconds() + refresh_;
  Reset(connected_);
}

TNod* TNodRessSMA_Device::MakeParamFolder() {
  if (TNod* folder = ParamFolder()) return folder;
  TNod* folder = FindOrCreateChild(&ClassTNodRessFolder, kSmaParamFolder, true);
  // Titled only when just created, so a renamed folder keeps its title.
  if (folder != nullptr) SetAsText(*folder, GetText(kTextSmaParameters));
  return folder;
}

TNodRessImportExport_* TNodRessSMA_Device::MakeVariable(TNod* parent, const TSmaDescEntry& entry,
                                                        bool parameter) {
  // Any type other than Digital or Analog becomes a string variable.
  const TNodClass* cls = entry.Type == "Digital"  ? &ClassTNodRessIEDigital
                         : entry.Type == "Analog" ? &ClassTNodRessIEReal
                                                  : &ClassTNodRessIEString;
  const std::string prefix = parameter ? "PAR" : "CHN";
  // Takes the lowest free number: with PAR001 and PAR002 present the next is PAR003. Past 999 no
  // variable is made. SetGridValue finds parameters by these names.
  int n = 1;
  while (n <= 999 && parent->FindChildByName(prefix + IntToZeroFilled(n, 3)) != nullptr) ++n;
  if (n > 999) return nullptr;
  auto* v = dynamic_cast<TNodRessImportExport_*>(
      parent->FindOrCreateChild(cls, prefix + IntToZeroFilled(n, 3), true));
  if (v == nullptr) return nullptr;
  TNodPropIEAddressSMA* address = SmaAddress(*v);
  // Without an address of the expected kind the variable could never be matched to an answer, so
  // it is removed again.
  if (address == nullptr) {
    v->Destroy();
    return nullptr;
  }
  address->LibOri = entry.Id;
  if (TNod* title = v->ChildById(kRessTitle)) SetAsText(*title, CutText(entry.Id, kSmaNameMax));
  // Channels are only imported; parameters go both ways unless the description gives them access
  // "R".
  SetChildLong(*v, kIEKind, !parameter || entry.Access == "R" ? kIEImportOnly : kIEBoth);
  return v;
}

void TNodRessSMA_Device::ReadDescriptionFile() {
  TBuffer file;
  if (Hard() == nullptr || !Hard()->ReadFile(kSmaDescriptionFile, file)) return;
  // The type is the part of the key before the colon, so "ABC:12" gives "ABC"; a key without a
  // colon is used whole.
  const std::string type = key_.substr(0, key_.find(':'));
  const TSmaDescription d = ParseSmaDescription(file.View(), type);
  if (!d.Found) return;
  if (!d.Channels.empty()) {
    if (!d.Name.empty()) SetChildText(*this, kRessTitle, CutText(d.Name, kSmaNameMax));
    SetChildText(*this, kSmaDevImg, d.Image);
  }
  for (const TSmaDescEntry& entry : d.Channels) {
    // Entries are compared by their id, so reading the file again adds only what is new and leaves
    // the variables found as they are.
    bool known = false;
    for (TNodRessImportExport_* v : Variables(false)) known = known || SmaAddress(*v)->LibOri == entry.Id;
    if (!known) MakeVariable(this, entry, false);
  }
  if (d.Parameters.empty()) return;
  TNod* folder = MakeParamFolder();
  if (folder == nullptr) return;
  for (const TSmaDescEntry& entry : d.Parameters) {
    bool known = false;
    for (TNodRessImportExport_* v : Variables(true)) known = known || SmaAddress(*v)->LibOri == entry.Id;
    if (!known) MakeVariable(folder, entry, true);
  }
}

void TNodRessSMA_Device::AskWrites() {
  for (TNodRessImportExport_* v : Variables(true)) {
    TNodPropIEAddressSMA* address = SmaAddress(*v);
    // Nothing is sent for an empty value or for one the device already reported.
    if (address->ValueToWrite.empty() || address->ValueToWrite == v->GetImportedValueText()) continue;
    busy_ = true;
    TNod* in = v->ChildById(kIEInLink);
    auto* pin = dynamic_cast<TNodPropIOIn*>(in);
    // A linked input gets its value from its link, so it is not overwritten; the export is only
    // signalled.
    if (pin != nullptr && pin->IsLinked()) {
      v->ExportValueChanged();
    } else if (in != nullptr && GetAsText(*in) != address->ValueToWrite) {
      SetAsText(*in, address->ValueToWrite);
    } else {
      v->ExportValueChanged();
    }
  }
}

void TNodRessSMA_Device::SetGridValue(int32_t index, std::string_view text) {
  TNod* folder = ParamFolder();
  // The index is the number in the name: 7 addresses PAR007. An unknown index is ignored.
  auto* v =
      folder != nullptr
          ? dynamic_cast<TNodRessImportExport_*>(folder->FindChildByName("PAR" + IntToZeroFilled(index, 3)))
          : nullptr;
  if (v == nullptr || SmaAddress(*v) == nullptr) return;
  TNodPropIEAddressSMA* address = SmaAddress(*v);
  std::string value = CutText(text, kSmaValueMax);
  if (v->IsOfClass(ClassTNodRessIEReal) && !address->Minimum.empty() && !address->Maximum.empty()) {
    const double lo = StrToFloat(address->Minimum);
    const double hi = StrToFloat(address->Maximum);
    // The limits are put in order first, as std::clamp requires low not above high: limits 10 and
    // 0 with an input of 15 store 10.
    value = FloatToStr(std::clamp(StrToFloat(value), std::min(lo, hi), std::max(lo, hi)));
  }
  address->ValueToWrite = value;
}

bool TNodRessSMA_Device::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                        std::string_view value) {
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  switch (THTMLBuffer::PostedActionCode(name)) {
    case kActionField:
      // A cell of the parameter table: the control's index is the number of the parameter's name.
      if (page.PostedPageCode == kSmaServiceDevice && PageMayEdit(page))
        SetGridValue(page.PostedIndex, value);
      return false;
    case kSmaDevBuild:
      read_description_ = true;
      // The description is read even without a link, but a parameter read is requested only when
      // the link is up.
      if (IsLinkUp()) read_parameters_ = busy_ = true;
      return true;
    case kSmaDevRead:
      if (IsLinkUp() && !busy_) read_parameters_ = busy_ = true;
      return true;
    case kSmaDevWrite:
      if (!IsLinkUp() || ParamFolder() == nullptr) return true;
      // While idle the button starts the writes. Pressed again it cancels them, but only as long
      // as the write request is still waiting in state 2; after that it has no effect.
      if (!busy_)
        AskWrites();
      else if (kind_ == kSmaSetParameter && state_ == 2)
        CancelWrite();
      return true;
    default:
      return false;
  }
}

std::string TNodRessSMA_Device::GetStateText() {
  if (!InService()) return GetText(kTextSmaInhibited);
  if (!connected_) return GetText(kTextSmaDisconnected);
  std::string text = GetText(kTextSmaConnected);
  // kind_ keeps the last request's kind after the cycle ends, so busy_ must be tested with it.
  if (busy_ && kind_ == kSmaGetParameter) text += " (" + GetText(kTextSmaReading) + ")";
  if (busy_ && kind_ == kSmaSetParameter) text += " (" + GetText(kTextSmaWriting) + ")";
  return text;
}
