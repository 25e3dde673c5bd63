/*
 * Encodes and decodes the bytes that regulated outputs, pilot wires, valves and double outputs
 * contribute to their module's frames. The site walks its points in child order and hands them a
 * shared reply position or request buffer, so a point must take and push exactly its own number of
 * bytes or the points behind it are misread. For analog, pilot-wire and double outputs, a reply
 * that differs from the wanted output makes the point ask the site for a write, which a later
 * cycle builds through AppendWrite. Valves work the other way round: a new command asks for the
 * write, and the reply only reports the motion.
 */
#include "fieldbus/halvobus/regulation_points.h"

#include <algorithm>
#include <limits>

#include "fieldbus/halvobus/points.h"
#include "fieldbus/halvobus/site.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/regulation_selectors.h"
#include "resources/points/regulation_texts.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBus_AV, TNodRessXXX_AV,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbAV, kIconRess, kTextRegAVClass));
ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBus_FP, TNodRessBasic_FP,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbFP, kIconRess, kTextRegFPClass));
ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBus_SVA, TNodRess_SVAxxx,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbSVA, kIconRess, kTextRegSVAClass));
ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBus_PID_SVA, TNodRess_PID_SVAxxx,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbPIDSVA, kIconRess,
                                        kTextRegBusPIDValveClass));
ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBus_SV2DO, TNodRess,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbSV2DO, kIconRess, kTextRegSV2DOClass));

// Clamping comes before the cast because a bare cast would wrap: 40000 would become -25536 and
// change sign, while here it becomes 32767.
int16_t SaturatedValveCommand(int32_t command) {
  return static_cast<int16_t>(
      std::clamp<int32_t>(command, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

namespace {

// Pushes the most significant byte first. Going through uint16_t keeps the bit pattern of a
// negative value: -2 is 0xFFFE and goes out as FF, FE.
void PushShort(halvobus::TBusBytes& request, int32_t value) {
  const auto v = static_cast<uint16_t>(SaturatedValveCommand(value));
  request.Push(static_cast<uint8_t>(v >> 8));
  request.Push(static_cast<uint8_t>(v & 0xFF));
}

// The valve's part of a reply: skipped in the first pass, its motion in the second. Answers whether a
// motion was read into state.
bool TakeValveReply(std::span<const uint8_t> reply, size_t end, size_t& position, bool skip, int32_t& state) {
  const uint8_t* at = nullptr;
  // With skip set the call is made for its effect on position alone; the false answer tells the
  // caller that state was left untouched.
  if (!TakePointReplyBytes(reply, end, position, skip ? 4 : 2, at) || skip) return false;
  // The cast to int16_t restores the sign: the bytes FF 9C give 0xFF9C, which is -100 and not
  // 65436.
  state = static_cast<int16_t>(static_cast<uint16_t>((at[0] << 8) | at[1]));
  return true;
}

void RequestValveWrite(const TNod& point) {
  // A point without a site drops the request silently.
  if (TNodRessHalvoBusSite* site = PointSite(point)) site->RequestValveWrite();
}

}  // namespace

// ======== PID analog output

void TNodRessHalvoBus_AV::HandleStage(uint8_t stage) {
  // The base goes first, since the pin configured below is not created by this class.
  TNodRessXXX_AV::HandleStage(stage);
  // The module's output is not offered to links: the module drives it.
  if (stage == kNodStageCreate) ConfigureIOPin(*this, kPIDOutput, false, true, 6);
}

void TNodRessHalvoBus_AV::TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  const uint8_t* at = nullptr;
  if (!TakePointReplyBytes(reply, end, position, 2, at)) return;
  // The first of the two bytes is consumed but not compared. The comparison is repeated with each
  // reply, so a module that still reports another value gets a further write without any retry
  // counter here.
  if (at[1] != OutputByte())
    if (TNodRessHalvoBusSite* site = PointSite(*this)) site->RequestAnalogWrite();
}

void TNodRessHalvoBus_AV::AppendPoll(halvobus::TBusBytes& request) const {
  // The poll carries the default value, not the present output; the present output travels in
  // AppendWrite.
  request.Push(PercentToByte(DefAO()));
}

void TNodRessHalvoBus_AV::AppendWrite(halvobus::TBusBytes& request) const {
  // Same layout as the reply: a leading byte, then the output byte.
  request.Push(0x00);
  request.Push(OutputByte());
}

// ======== pilot wire

void TNodRessHalvoBus_FP::TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  const uint8_t* at = nullptr;
  if (!TakePointReplyBytes(reply, end, position, 2, at)) return;
  // As with the analog output, only the second byte counts, and the request goes through the
  // analog write because the site puts pilot wires into that frame.
  if (at[1] != static_cast<uint8_t>(Mode()))
    if (TNodRessHalvoBusSite* site = PointSite(*this)) site->RequestAnalogWrite();
}

void TNodRessHalvoBus_FP::AppendPoll(halvobus::TBusBytes& request) const {
  // The clamp works on int, before the narrowing to a byte: a default of -1 would otherwise go out
  // as 255 instead of the lowest order.
  request.Push(static_cast<uint8_t>(std::clamp<int>(DefValue(), kFPComfort, kFPComfort2)));
}

void TNodRessHalvoBus_FP::AppendWrite(halvobus::TBusBytes& request) const {
  request.Push(0x00);
  request.Push(static_cast<uint8_t>(Mode()));
}

// ======== plain valve

void TNodRessHalvoBus_SVA::SetModuleCommand(int32_t command) {
  // Saturated before it is stored, so that the command kept, the state applied later and the bytes
  // sent all agree.
  TNodRess_SVAxxx::SetModuleCommand(SaturatedValveCommand(command));
  RequestValveWrite(*this);
}

void TNodRessHalvoBus_SVA::TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position,
                                     bool skip) {
  int32_t state = 0;
  // ApplyValveState runs only in the second pass and only when the motion bytes were really read;
  // the first pass and a failed read leave the valve's state as it was.
  if (TakeValveReply(reply, end, position, skip, state)) ApplyValveState(state);
}

void TNodRessHalvoBus_SVA::AppendPoll(halvobus::TBusBytes& request) const {
  // Two zero bytes hold the valve's place in the poll. A run command must not ride here, since
  // polls repeat and a command goes out once.
  request.Push(0x00);
  request.Push(0x00);
}

// Pushes two bytes in either case, so the blocks of the following valves stay aligned. The site
// uses sent to set this valve's bit in the mask of the valve write.
void TNodRessHalvoBus_SVA::AppendWrite(halvobus::TBusBytes& request, bool outputs, bool& sent) {
  sent = false;
  // The digital-output write leaves pending_ alone, so a command waiting for the valve write
  // survives it.
  if (!outputs && pending_) {
    sent = true;
    // Cleared as soon as the command is put into a request: a later valve write made for a sibling
    // valve then carries 0 here instead of starting the run again.
    pending_ = false;
    ApplyValveState(command_);  // the module moves at once; its next reply tells how it goes
    PushShort(request, command_);
    return;
  }
  PushShort(request, 0);
}

// ======== regulated valve

void TNodRessHalvoBus_PID_SVA::SetModuleCommand(int32_t command) {
  // Same path as the plain valve; the two classes have different bases, so the code is repeated
  // and changes belong in both.
  TNodRess_PID_SVAxxx::SetModuleCommand(SaturatedValveCommand(command));
  RequestValveWrite(*this);
}

void TNodRessHalvoBus_PID_SVA::TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position,
                                         bool skip) {
  int32_t state = 0;
  // The site makes both passes only if ServesRegulatedValve agrees; otherwise this valve takes no
  // bytes from the reply.
  if (TakeValveReply(reply, end, position, skip, state)) ApplyValveState(state);
}

void TNodRessHalvoBus_PID_SVA::AppendPoll(halvobus::TBusBytes& request) const {
  request.Push(0x00);
  request.Push(0x00);
}

void TNodRessHalvoBus_PID_SVA::AppendWrite(halvobus::TBusBytes& request, bool outputs, bool& sent) {
  sent = false;
  // Same rule as the plain valve: one transmission per command, and none in the digital-output
  // write.
  if (!outputs && pending_) {
    sent = true;
    pending_ = false;
    ApplyValveState(command_);
    PushShort(request, command_);
    return;
  }
  PushShort(request, 0);
}

// ======== double output

void TNodRessHalvoBus_SV2DO::HandleStage(uint8_t stage) {
  // Added before the base handles creation, so the options are already in place while it does so.
  if (stage == kNodStageCreate) AddKindOptions(kNoDebounce | kNoDelays | kNoJournal | kNoWitness);
  TNodRess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TNodVarBoolean::value_ = false;  // out of service until the user switches it on
  for (int n = 0; n < 2; ++n) {
    // Each output owns six consecutive ids from base: input, output, manual, true text, false
    // text, default. The accessors below rely on this spacing.
    const int32_t base = n == 0 ? kSv2DO1In : kSv2DO2In;
    const int16_t row = n == 0 ? 8 : 12;
    const std::string name = "DO" + std::to_string(n + 1);
    GetOrCreateIOPin(*this, base, ClassTNodPropIOInBoolean, row, true, true, name + "In");
    GetOrCreateIOPin(*this, base + 1, ClassTNodPropIOOutVirtualDigital, row, true, false, name);
    DeclareProperty(base + 2, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(base + 3, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(base + 4, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(base + 5, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  }
}

std::string TNodRessHalvoBus_SV2DO::GetChildName(int32_t id) const {
  static constexpr const char* kNames[] = {"In", "", "Manual", "True", "False", "Def"};
  if (id < kSv2DO1In || id > kSv2DO2Def) return TNodRess::GetChildName(id);
  // Id 43 belongs to the second output, and (43 - 35) % 6 = 2 gives "DO2Manual"; id 36 gives plain
  // "DO1".
  const int n = id >= kSv2DO2In ? 1 : 0;
  return "DO" + std::to_string(n + 1) + kNames[(id - kSv2DO1In) % 6];
}

bool TNodRessHalvoBus_SV2DO::GetChildValue(int32_t id, TZODValue& value) {
  if (id < kSv2DO1In || id > kSv2DO2Def) return TNodRess::GetChildValue(id, value);
  const TOutput& out = out_[id >= kSv2DO2In ? 1 : 0];
  switch ((id - kSv2DO1In) % 6) {
    case 1:
      ValueFromBool(value, out.Value);
      return true;
    case 2:
      ValueFromSmall(value, out.Manual);
      return true;
    case 3:
      ValueFromStr(value, out.TrueText);
      return true;
    case 4:
      ValueFromStr(value, out.FalseText);
      return true;
    case 5:
      ValueFromBool(value, out.Default);
      return true;
    default:
      // Offset 0, the input pin, is left to the base.
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessHalvoBus_SV2DO::SetChildValue(int32_t id, const TZODValue& value) {
  if (id < kSv2DO1In || id > kSv2DO2Def) return TNodRess::SetChildValue(id, value);
  TOutput& out = out_[id >= kSv2DO2In ? 1 : 0];
  switch ((id - kSv2DO1In) % 6) {
    case 1:
      // Answers true without storing anything; Process sets the output from the input pin or the
      // forcing.
      return true;  // computed
    case 2:
      // Kept within 0..2, the three states Process knows.
      StoreChildSmallClamped(*this, id, value, out.Manual, 0, 2);
      return true;
    case 3:
      StoreChildTruncated(*this, id, value, out.TrueText, 31);
      return true;
    case 4:
      StoreChildTruncated(*this, id, value, out.FalseText, 31);
      return true;
    case 5:
      StoreChildBoolean(*this, id, value, out.Default);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessHalvoBus_SV2DO::Process() {
  for (int n = 0; n < 2; ++n) {
    TOutput& out = out_[n];
    const int32_t base = n == 0 ? kSv2DO1In : kSv2DO2In;
    // Manual 1 forces true and 2 forces false; the input pin is read only when Manual is 0.
    // Nothing is sent from here: the next reply shows the difference and TakeReply asks for the
    // write.
    const bool on = out.Manual != 0 ? out.Manual == 1 : GetChildBoolean(*this, base);
    UpdateByteField(*this, base + 1, on, out.Value);
  }
}

std::string TNodRessHalvoBus_SV2DO::GetStateText() {
  std::string text;
  for (int n = 0; n < 2; ++n) {
    const TOutput& out = out_[n];
    text += (n == 0 ? "DO1:" : ", DO2:") + (out.Value ? out.TrueText : out.FalseText);
    if (out.Manual != 0) text += " (" + GetText(kTextRegManual) + ")";
  }
  return text;
}

void TNodRessHalvoBus_SV2DO::TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  const uint8_t* at = nullptr;
  if (!TakePointReplyBytes(reply, end, position, 4, at)) return;
  // Two bytes per output, of which bit 0 of the first is compared. One differing output is enough,
  // since the write carries both.
  if (((at[0] & 0x01) != 0) != out_[0].Value || ((at[2] & 0x01) != 0) != out_[1].Value)
    if (TNodRessHalvoBusSite* site = PointSite(*this)) site->RequestDigitalWrite();
}

void TNodRessHalvoBus_SV2DO::AppendPoll(halvobus::TBusBytes& request) const {
  // Bit 0 is the present value and bit 7 the fallback: an output that is on with a true default
  // goes out as 0x81.
  for (const TOutput& out : out_)
    request.Push(static_cast<uint8_t>((out.Value ? 0x01 : 0x00) | (out.Default ? 0x80 : 0x00)));
}

void TNodRessHalvoBus_SV2DO::AppendWrite(halvobus::TBusBytes& request, bool outputs) const {
  // In the valve write outputs is false and two zeros fill the same two bytes a valve would take.
  for (const TOutput& out : out_) request.Push(outputs && out.Value ? 1 : 0);
}

void TNodRessHalvoBus_SV2DO::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextRegDO1Tab, this, kSv2ServiceDO1, "", 0);
  page.WriteTabById(kTextRegDO2Tab, this, kSv2ServiceDO2, "", 0);
}

void TNodRessHalvoBus_SV2DO::WriteOutputTab(THTMLBuffer& page, int n, bool editable) {
  const int32_t base = n == 0 ? kSv2DO1In : kSv2DO2In;
  page.BeginTableRightColWide();
  if (TNod* manual = ChildById(base + 2))
    WriteAutoManualSelector(page, *manual, out_[n].TrueText, out_[n].FalseText, PageMayEdit(page));
  WriteChildInputRow(page, *this, kTextRegTrueLegend, base + 3, editable);
  WriteChildInputRow(page, *this, kTextRegFalseLegend, base + 4, editable);
  page.WriteLabelCheckBoxRow(GetText(kTextRegSafetyOutput), editable, ChildById(base + 5));
  page.EndTable();
}

void TNodRessHalvoBus_SV2DO::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextRegStatus), GetStatusText());
      page.EndTable();
      return;
    case kSv2ServiceDO1:
    case kSv2ServiceDO2:
      // The level is checked again because the service number decides what is drawn, not whether
      // the tab was shown.
      if (page.UserLevel >= 3) WriteOutputTab(page, service == kSv2ServiceDO1 ? 0 : 1, PageMayInstall(page));
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}
