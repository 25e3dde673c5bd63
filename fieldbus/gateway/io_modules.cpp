/*
 * Turns a card's table of channels into point nodes, bus records and a configuration tab. At the
 * create stage the model's ConfigurePoints fills channels_ and count_, and EnsureChannelPoint then
 * makes a point for each chosen class. Later choices, from the "IOKind" property or the tab's
 * form, change a channel's ClassId and leave it to EnsureChannelPoint to bring the point in line.
 * BuildRequest and ParseReply walk the same table in channel order with sizes from RecordSizes, so
 * lengths and offsets agree. ChildRemoved clears the pointer to a point that leaves the module.
 */
#include "fieldbus/gateway/io_modules.h"

#include "fieldbus/gateway/channel_points.h"
#include "fieldbus/gateway/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodRessKEDAIO, TNodRessKEDA,
                      NodInfoSystemOnly(kKindBoolean, 0, kIconRess, kTextKedaIOClass), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA501, TNodRessKEDAIO,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda501, kIconRess, kTextKeda501Class));
// A 512 derives from the 501 and inherits its ConfigurePoints, so the two differ here just in
// class id and name text. The 514 stands to the 502 in the same way.
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA512, TNodRessKEDA501,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda512, kIconRess, kTextKeda512Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA505, TNodRessKEDAIO,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda505, kIconRess, kTextKeda505Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA502, TNodRessKEDAIO,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda502, kIconRess, kTextKeda502Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA514, TNodRessKEDA502,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda514, kIconRess, kTextKeda514Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA513, TNodRessKEDAIO,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda513, kIconRess, kTextKeda513Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA503, TNodRessKEDAIO,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda503, kIconRess, kTextKeda503Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA511, TNodRessKEDAIO,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda511, kIconRess, kTextKeda511Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA519, TNodRessKEDAIO,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda519, kIconRess, kTextKeda519Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA520, TNodRessKEDAIO,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda520, kIconRess, kTextKeda520Class));

namespace {

// Offsets of the first channel record in the request and the reply entry.
constexpr size_t kIORequestStart = 2;
constexpr size_t kIOReplyStart = 3;

struct TRecordSizes {
  uint8_t Request;
  uint8_t Reply;
};

// The one source of record sizes: the length methods add them up and the request and reply loops
// step by them, so a change here moves both together. An unknown kind takes no bytes and leaves
// the later records where they are.
TRecordSizes RecordSizes(uint8_t kind) {
  switch (kind) {
    case kKedaChannelDigitalIn:
      return {kKedaInputRequestSize, kKedaInputReplySize};
    case kKedaChannelDigitalOut:
      return {kKedaOutputRequestSize, 1};
    case kKedaChannelAnalogIn:
      return {kKedaAnalogInRequestSize, kKedaAnalogInReplySize};
    case kKedaChannelAnalogOut:
      return {kKedaAnalogOutRequestSize, 1};
    case kKedaChannelPilotWire:
      return {1, 1};
    default:
      return {0, 0};
  }
}

bool IsValveClass(uint32_t class_id) {
  return class_id == kClassIdKedaSva || class_id == kClassIdKedaPIDSva;
}

// The class of a class id when the factory knows it as a resource class (nullptr otherwise).
const TNodClass* PointClass(uint32_t class_id) {
  if (class_id == 0) return nullptr;
  // The lookup returns a reference, so an unknown id cannot show as null; comparing the ids tells
  // a real match from a substitute. The inheritance test matters because points are held as
  // TNodRess pointers.
  const TNodClass& cls = NodClassById(class_id);
  return cls.Info.ClassId == class_id && NodClassInherits(&cls, ClassTNodRess) ? &cls : nullptr;
}

void FreePoint(TNodRess*& point) {
  if (point == nullptr) return;
  // The free is deferred, so the point gives up its name first: "DO1" becomes "DO1~" and a
  // replacement can be named "DO1" at once. The caller's pointer is cleared through the reference.
  point->SetName(point->GetName() + "~");
  point->FreeLater(true);
  point = nullptr;
}

std::string ClassCaption(uint32_t class_id) {
  const TNodClass* cls = PointClass(class_id);
  return cls != nullptr ? NodClassLabel(*cls) : IntToStr(static_cast<int32_t>(class_id));
}

}  // namespace

void WriteChannelKindSelector(THTMLBuffer& page, int channel, const TKedaChannel& entry) {
  page.BeginSelect(1, 0, MakeControlName(kKedaIOFieldChannel, channel), false, "", !page.WritePermission);
  page.AddOption("0", "---", entry.ClassId == 0, "");
  for (uint32_t id : entry.Classes) {
    // Classes has four places and a model may fill fewer; the rest stay 0, which the "---" option
    // already covers.
    if (id == 0) continue;
    page.AddOption(IntToStr(static_cast<int32_t>(id)), ClassCaption(id), entry.ClassId == id, "");
  }
  page.EndSelect();
}

// =========================================================================================================
// The I/O module base

void TNodRessKEDAIO::HandleStage(uint8_t stage) {
  TNodRessKEDA::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // Must come first: count_ is 0 until the model sets it, and the loop below would then make no
    // points.
    ConfigurePoints();
    DeclareProperty(kKedaIOKind, ClassTNodPropVirtualString, kNodDeclared, 0);
    for (int i = 1; i <= count_; ++i) EnsureChannelPoint(i);
  } else if (stage == kNodStageStart && NodClassIdOf(Class()) == kClassIdKeda511) {
    AdoptOlderOutputs();
  }
}

void TNodRessKEDAIO::SetChannels(int first, int last, uint8_t kind, std::initializer_list<uint32_t> classes,
                                 bool pairs) {
  // The second bound keeps a model that asks for more than seven channels inside the array.
  // Classes beyond the fourth are dropped, and an empty list leaves ClassId 0, so no point is
  // made.
  for (int i = first; i <= last && i <= kKedaChannelMax; ++i) {
    TKedaChannel& c = channels_[static_cast<size_t>(i - 1)];
    c.Kind = kind;
    c.Classes = {};
    size_t n = 0;
    for (uint32_t id : classes)
      if (n < c.Classes.size()) c.Classes[n++] = id;
    c.ClassId = c.Classes[0];
    c.PairsWithPrevious = pairs;
  }
}

std::string TNodRessKEDAIO::GetChildName(int32_t id) const {
  return id == kKedaIOKind ? "IOKind" : TNodRessKEDA::GetChildName(id);
}

bool TNodRessKEDAIO::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kKedaIOKind) return TNodRessKEDA::GetChildValue(id, value);
  ValueFromStr(value, IOKindText());
  return true;
}

bool TNodRessKEDAIO::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kKedaIOKind) return TNodRessKEDA::SetChildValue(id, value);
  SetIOKindText(ValueAsStr(value));
  return true;
}

void TNodRessKEDAIO::ChildRemoved(TNod* child) {
  // Without this the next request or reply would go through a pointer to a removed node. ClassId
  // is kept, so a later EnsureChannelPoint can make the point again.
  for (TKedaChannel& c : channels_)
    if (c.Point == child) c.Point = nullptr;
  TNodRessKEDA::ChildRemoved(child);
}

std::string TNodRessKEDAIO::IOKindText() const {
  std::string text;
  for (int i = 1; i <= count_; ++i) {
    const TKedaChannel& c = Channel(i);
    // The class of the existing point wins over the chosen one. A channel with neither, such as
    // the one after a valve, is written as "[00000000]|", which keeps the later fields in their
    // places.
    const uint32_t id = c.Point != nullptr ? NodClassIdOf(c.Point->Class()) : c.ClassId;
    text += "[" + IntToHex(id, 8) + "]|";
  }
  return text;
}

// Takes one field per channel, and channels past the end of the text get class 0 and lose their
// points. On a 501, "[000000E1]|" gives channel 1 class 225 and leaves channels 2 to 4 with none.
void TNodRessKEDAIO::SetIOKindText(std::string_view text) {
  for (int i = 1; i <= count_; ++i) {
    const size_t bar = text.find('|');
    const std::string_view field = text.substr(0, bar);
    text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
    uint32_t id = 0;
    // "[" + exactly 8 hexadecimal digits + "]"; anything else chooses no point.
    if (field.size() == 10 && field.front() == '[' && field.back() == ']') {
      bool ok = true;
      for (char ch : field.substr(1, 8)) {
        const int digit = DecodeHexDigit(ch, kHexAnyCase);
        if (digit < 0) ok = false;
        id = id * 16 + static_cast<uint32_t>(digit < 0 ? 0 : digit);
      }
      if (!ok) id = 0;
    }
    channels_[static_cast<size_t>(i - 1)].ClassId = id;
    EnsureChannelPoint(i);
  }
}

std::string TNodRessKEDAIO::PointName(int i, uint32_t class_id) const {
  const uint32_t own = NodClassIdOf(Class());
  // Outputs are numbered from 1 even where inputs come first. On a 520, channel 4 gives "DO1" or
  // "SV1"; on a 511, channel 4 gives "AO2" or "AV2".
  const int n = own == kClassIdKeda520 ? i - 3 : i;
  const int m = own == kClassIdKeda511 ? i - 2 : i;
  switch (class_id) {
    case kClassIdKedaDI:
    // Both classes share a name, as the other pairs of digital, valve and pilot-wire classes do,
    // so a change of class can meet a child of the same name. EnsureChannelPoint handles that by
    // checking the class as well.
    case kClassIdKedaAlarm:
      return "DI" + IntToStr(i);
    case kClassIdKedaAI:
      return "AI" + IntToStr(i);
    case kClassIdKedaFP:
    case kClassIdKedaFPDirect:
      return "FP" + IntToStr(i);
    case kClassIdKedaDO:
    case kClassIdKedaDOCP:
      return "DO" + IntToStr(n);
    case kClassIdKedaSva:
    case kClassIdKedaPIDSva:
      return "SV" + IntToStr(n);
    case kClassIdKedaAO:
      return "AO" + IntToStr(m);
    case kClassIdKedaAVA:
      return "AV" + IntToStr(m);
    default:
      // EnsureChannelPoint takes an empty name as "no point for this class" and makes none.
      return std::string();
  }
}

void TNodRessKEDAIO::EnsureChannelPoint(int i) {
  if (i < 1 || i > count_) return;
  TKedaChannel& c = channels_[static_cast<size_t>(i - 1)];
  const TNodClass* cls = PointClass(c.ClassId);
  // A point goes when no usable class is chosen or when its class differs from the choice. One
  // that already fits is kept by the next test, so calling this again changes nothing.
  if (cls == nullptr || (c.Point != nullptr && NodClassIdOf(c.Point->Class()) != c.ClassId))
    FreePoint(c.Point);
  if (cls == nullptr || c.Point != nullptr) return;
  const std::string name = PointName(i, c.ClassId);
  TNodFolderRessource* registry = ResourceRegistry();
  if (name.empty() || registry == nullptr) return;
  // A child of that name and another class (a point of an earlier choice) gives way to the new point.
  if (TNod* other = FindChildByName(name); other != nullptr && !other->IsOfClass(*cls)) {
    TNodRess* old = dynamic_cast<TNodRess*>(other);
    if (old != nullptr) FreePoint(old);
  }
  // Channels stop at seven, so the name ends in a single digit and its last character is the whole
  // number: "AO2" gives tag 2.
  const int32_t tag = name.back() - '0';
  c.Point = dynamic_cast<TNodRess*>(registry->GetOrCreateChild(*cls, this, name, tag));
  // Each point is moved to the front, from the last channel down to the first, so channel 1 ends
  // up first. Going upwards would leave the points in reverse order.
  for (int k = kKedaChannelMax; k >= 1; --k)
    if (TNodRess* p = channels_[static_cast<size_t>(k - 1)].Point) MoveAmongSiblings(p, kMoveFirst);
}

void TNodRessKEDAIO::SetChannelClass(int i, uint32_t class_id) {
  if (i < 1 || i > count_) return;
  channels_[static_cast<size_t>(i - 1)].ClassId = class_id;
  EnsureChannelPoint(i);
  // A valve takes the next channel as its closing output: that channel's own point goes.
  if (IsValveClass(class_id) && i < count_ && Channel(i + 1).PairsWithPrevious) {
    // Index i is channel i + 1. With a valve on channel 1 of a 502, channel 2 drops to class 0 and
    // "DO2" is freed. Taking the valve away later does not bring it back; channel 2 has to be
    // chosen again.
    channels_[static_cast<size_t>(i)].ClassId = 0;
    EnsureChannelPoint(i + 1);
  }
}

void TNodRessKEDAIO::AdoptOlderOutputs() {
  // Modules saved before the analog outputs were numbered from 1 named them after their channel.
  static constexpr struct {
    int Channel;
    const char* OldAO;
    const char* NewAO;
    const char* OldAV;
    const char* NewAV;
  } kOlder[] = {{3, "AO3", "AO1", "AV3", "AV1"}, {4, "AO4", "AO2", "AV4", "AV2"}};
  for (const auto& row : kOlder) {
    TNod* old = FindChildByNameOfClass(row.OldAO, ClassTNodRessKedaAO);
    const char* name = row.NewAO;
    if (old == nullptr) {
      old = FindChildByNameOfClass(row.OldAV, ClassTNodRessKedaAVA);
      name = row.NewAV;
    }
    if (old == nullptr) continue;
    TKedaChannel& c = channels_[static_cast<size_t>(row.Channel - 1)];
    // The create stage may already have put a fresh "AO1" on channel 3. It has to be freed, and so
    // renamed, before the older point takes that name below, or two children would share it.
    if (c.Point != old) FreePoint(c.Point);
    c.Point = static_cast<TNodRess*>(old);
    // The choice follows the point found, so an adopted "AV3" shows as its own class in the
    // selector and is not replaced by the default one.
    c.ClassId = NodClassIdOf(old->Class());
    old->SetName(name);
  }
}

TNod* TNodRessKEDAIO::PointOf(int i) const {
  // The range test lets callers ask for channel i - 1 without checking: for i = 1 that is 0 and
  // gives nullptr, where Channel(0) would index outside the array.
  return i >= 1 && i <= count_ ? Channel(i).Point : nullptr;
}

// Depends on the channel kinds alone, so a channel without a point still takes its bytes. A 520
// sends 2 + 3 * 5 + 2 * 3 = 23 bytes.
uint8_t TNodRessKEDAIO::RequestLength() const {
  size_t n = kIORequestStart;
  for (int i = 1; i <= count_; ++i) n += RecordSizes(Channel(i).Kind).Request;
  return static_cast<uint8_t>(n);
}

// For a 520 this is 3 + 3 * 5 + 2 * 1 = 20 bytes.
uint8_t TNodRessKEDAIO::ReplyLength() const {
  size_t n = kIOReplyStart;
  for (int i = 1; i <= count_; ++i) n += RecordSizes(Channel(i).Kind).Reply;
  return static_cast<uint8_t>(n);
}

void TNodRessKEDAIO::BuildRequest(std::span<uint8_t> entry, uint16_t room) {
  (void)room;
  const uint8_t length = RequestLength();
  // An entry too short for all records is left untouched rather than filled in part.
  if (entry.size() < length) return;
  entry[kKedaEntryLength] = length;
  entry[1] = kKedaCmdData;
  size_t at = kIORequestStart;
  for (int i = 1; i <= count_; ++i) {
    const TKedaChannel& c = Channel(i);
    TNod* point = c.Point;
    std::span<uint8_t> record = entry.subspan(at, RecordSizes(c.Kind).Request);
    switch (c.Kind) {
      case kKedaChannelDigitalIn:
        EncodeInputChannel(point, record.first<kKedaInputRequestSize>());
        break;
      case kKedaChannelDigitalOut:
        // A channel that pairs with the one before also gets that channel's point, which may be a
        // valve whose closing output it carries. DecodeOutputChannel gets the same pair in
        // ParseReply.
        EncodeOutputChannel(point, c.PairsWithPrevious ? PointOf(i - 1) : nullptr,
                            record.first<kKedaOutputRequestSize>());
        break;
      case kKedaChannelAnalogIn:
        EncodeAnalogInputChannel(point, record.first<kKedaAnalogInRequestSize>());
        break;
      case kKedaChannelAnalogOut:
        EncodeAnalogOutputChannel(point, record.first<kKedaAnalogOutRequestSize>());
        break;
      case kKedaChannelPilotWire:
        EncodePilotWireChannel(point, record[0]);
        break;
      default:
        break;
    }
    at += record.size();
  }
}

bool TNodRessKEDAIO::ParseReply(std::span<uint8_t> entry) {
  const uint8_t length = ReplyLength();
  // Both tests come before the first decode, so a refused reply changes no point. The entry may be
  // longer than the reply, but its length byte must match exactly: a 502 takes 7 and nothing else.
  if (entry.size() < length || entry[kKedaEntryLength] != length) return false;
  size_t at = kIOReplyStart;
  for (int i = 1; i <= count_; ++i) {
    const TKedaChannel& c = Channel(i);
    TNod* point = c.Point;
    const std::span<const uint8_t> record = entry.subspan(at, RecordSizes(c.Kind).Reply);
    switch (c.Kind) {
      case kKedaChannelDigitalIn:
        DecodeInputChannel(point, record.first<kKedaInputReplySize>());
        break;
      case kKedaChannelDigitalOut:
        DecodeOutputChannel(point, c.PairsWithPrevious ? PointOf(i - 1) : nullptr, record[0]);
        break;
      case kKedaChannelAnalogIn:
        DecodeAnalogInputChannel(point, record.first<kKedaAnalogInReplySize>());
        break;
      case kKedaChannelAnalogOut:
        DecodeAnalogOutputChannel(point, record[0]);
        break;
      case kKedaChannelPilotWire:
        DecodePilotWireChannel(point, record[0]);
        break;
      default:
        break;
    }
    at += record.size();
  }
  return true;
}

// ---- the Configuration tab

void TNodRessKEDAIO::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessKEDA::AddPageTabs(page, service);
  // WritePageBody and ApplyFormField ask for the same level, so below 3 the tab is neither
  // offered, written nor applied.
  if (page.UserLevel >= 3) page.WriteTabById(kTextKedaChannelTab, this, kKedaIOTabConfig, "", 0);
}

void TNodRessKEDAIO::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kKedaIOTabConfig) {
    TNodRessKEDA::WritePageBody(page, service);
    return;
  }
  if (page.UserLevel >= 3) WriteConfigurationTab(page);
}

void TNodRessKEDAIO::WriteConfigurationTab(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextKedaTypeOfResource);
  for (int i = 1; i <= count_; ++i) {
    const TKedaChannel& c = Channel(i);
    // The channel after a valve is the valve's closing output.
    if (i > 1 && IsKedaValve(Channel(i - 1).Point)) {
      // Judged by the point that exists, not by the chosen class. A 502 with a valve on channel 1
      // lists "SV1", "---", "DO3" and "DO4".
      page.WriteLabelNoteRow("---", "");
      continue;
    }
    page.BeginLabelRow(c.Point != nullptr ? c.Point->GetName() : "I/O" + IntToStr(i));
    WriteChannelKindSelector(page, i, c);
    page.EndLabelRow();
  }
  page.EndTable();
}

bool TNodRessKEDAIO::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                    std::string_view value) {
  if (service == kKedaIOTabConfig && page.UserLevel >= 3 &&
      THTMLBuffer::PostedActionCode(name) == kActionField && page.PostedPageCode == kKedaIOFieldChannel) {
    const int i = page.PostedIndex;
    // Channel() does not check its index, so the posted one has to be tested before it is used.
    if (i < 1 || i > count_) return false;
    const uint32_t id = static_cast<uint32_t>(StrToInt(value));
    // Only a class the channel offers, or none.
    bool offered = id == 0;
    // Zeros in Classes are unfilled places and are passed over, as "none" was accepted above. A
    // negative number turns into a large unsigned id, matches no class and changes nothing.
    for (uint32_t c : Channel(i).Classes) offered = offered || (c != 0 && c == id);
    if (offered) SetChannelClass(i, id);
    return false;
  }
  return TNodRessKEDA::ApplyFormField(page, service, name, value);
}

// =========================================================================================================
// The models

namespace {

// SetChannels takes the first class of a list as the default, so the order matters: a new input
// starts as kClassIdKedaDI.
constexpr std::initializer_list<uint32_t> kInputClasses = {kClassIdKedaDI, kClassIdKedaAlarm};
constexpr std::initializer_list<uint32_t> kOutputClasses = {kClassIdKedaDO, kClassIdKedaDOCP};
constexpr std::initializer_list<uint32_t> kValveClasses = {kClassIdKedaDO, kClassIdKedaDOCP,
                                                           kClassIdKedaPIDSva, kClassIdKedaSva};

}  // namespace

void TNodRessKEDA501::ConfigurePoints() {
  SetChannelCount(4);
  SetChannels(1, 4, kKedaChannelDigitalIn, kInputClasses);
}

void TNodRessKEDA505::ConfigurePoints() {
  SetChannelCount(7);
  SetChannels(1, 7, kKedaChannelDigitalIn, kInputClasses);
}

void TNodRessKEDA502::ConfigurePoints() {
  SetChannelCount(4);
  // Channels 1 and 3 may hold a valve, each with the channel after it as closing output. The
  // paired channels use the list without valves, so a valve cannot start on them.
  SetChannels(1, 1, kKedaChannelDigitalOut, kValveClasses);
  SetChannels(2, 2, kKedaChannelDigitalOut, kOutputClasses, true);
  SetChannels(3, 3, kKedaChannelDigitalOut, kValveClasses);
  SetChannels(4, 4, kKedaChannelDigitalOut, kOutputClasses, true);
}

void TNodRessKEDA513::ConfigurePoints() {
  SetChannelCount(7);
  // No channel is paired here, so the valve classes are not offered and all seven outputs stay
  // independent.
  SetChannels(1, 7, kKedaChannelDigitalOut, kOutputClasses);
}

void TNodRessKEDA503::ConfigurePoints() {
  SetChannelCount(4);
  SetChannels(1, 4, kKedaChannelAnalogIn, {kClassIdKedaAI});
}

void TNodRessKEDA511::ConfigurePoints() {
  SetChannelCount(4);
  SetChannels(1, 2, kKedaChannelAnalogIn, {kClassIdKedaAI});
  // PointName subtracts 2 for this model because the outputs start at channel 3; moving them means
  // changing that offset and the table in AdoptOlderOutputs.
  SetChannels(3, 4, kKedaChannelAnalogOut, {kClassIdKedaAO, kClassIdKedaAVA});
}

void TNodRessKEDA519::ConfigurePoints() {
  SetChannelCount(6);
  SetChannels(1, 6, kKedaChannelPilotWire, {kClassIdKedaFPDirect, kClassIdKedaFP});
}

void TNodRessKEDA520::ConfigurePoints() {
  SetChannelCount(5);
  SetChannels(1, 3, kKedaChannelDigitalIn, kInputClasses);
  // The outputs follow three inputs, hence the 3 that PointName subtracts. Channel 4 may be a
  // valve, closing through channel 5.
  SetChannels(4, 4, kKedaChannelDigitalOut, kValveClasses);
  SetChannels(5, 5, kKedaChannelDigitalOut, kOutputClasses, true);
}
