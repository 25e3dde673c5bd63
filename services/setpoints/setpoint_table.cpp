/*
 * Lets a user pick one of several numbered analog inputs, each with its own caption, and passes
 * the chosen one on as index, value and caption outputs. The choice arrives from a page, a text or
 * a remote text and is stored in manual_; Process then copies the chosen input into index_, value_
 * and caption_, which the status texts and the sprite read. SetCount keeps the input pins in step
 * with count_, at the start and when the page's buttons add or remove an entry. All inputs are
 * created first and the surplus is removed at the start, so loading has to come before the start
 * stage.
 */
#include "services/setpoints/setpoint_table.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/pins.h"
#include "resources/points/regulation.h"
#include "resources/resource_pages.h"
#include "services/setpoints/setpoint_sprite.h"
#include "services/setpoints/setpoint_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodRessSetPoint, TNodRess,
                      NodInfo(kKindBoolean, 326, kIconRess, kTextSetPointTableClass));

namespace {

// Each input pin carries its caption in a child of this name. CreateInput makes it, and the other
// methods look it up by name and fall back on kSetTableNoCaption when it is absent.
constexpr char kSetTableCaptionChild[] = "Caption";

// Holds a requested entry within 1 and count: with 4 entries, 9 becomes 4 and 0 becomes 1. The
// inner maximum keeps the upper bound at 1 or more, because std::clamp requires that the bounds
// are not reversed.
int8_t HoldEntry(int n, int count) {
  return static_cast<int8_t>(std::clamp(n, 1, std::max(1, count)));
}

}  // namespace

void TNodRessSetPoint::HandleStage(uint8_t stage) {
  // The options are set before the base class handles the creation stage, so it already finds them
  // in place.
  if (stage == kNodStageCreate) SetKindOptions(kSingleEventJournal | kNoDelays | kSmallScreenCommands);
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      ActivationText = kTextSetPointTableActivation;
      GetOrCreateIOPin(*this, kSetTableIndex, ClassTNodPropIOOutVirtualInteger, 6, true, false, "Index");
      GetOrCreateIOPin(*this, kSetTableValue, ClassTNodPropIOOutVirtualAnalog, 9, true, true, "Value");
      GetOrCreateIOPin(*this, kSetTableCaption, ClassTNodPropIOOutVirtualString, 12, true, false, "Caption");
      for (int32_t id : {kSetTableCountIndex, kSetTableManualVal, kSetTableKind})
        DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      // Every input exists until the stored count is known, so that stored ones are found by name.
      for (int n = 1; n <= kSetTableMaxEntries; ++n) CreateInput(n);
      // If no count is loaded, this minimum stands, and SetCount removes the inputs above it at
      // the start.
      count_ = kSetTableMinEntries;
      return;
    case kNodStageStart:
      // Brings the pins in line with the loaded count and moves a choice that lies beyond it. This
      // must precede the next line, which records the corrected choice.
      SetCount(count_);
      // Taking the loaded choice as the last one keeps the first Process from reporting it as a
      // change.
      last_choice_ = manual_;
      return;
    default:
      return;
  }
}

std::string TNodRessSetPoint::GetChildName(int32_t id) const {
  // The position in this list is the id minus kSetTableIndex, so the names must keep the order of
  // the ids.
  static constexpr const char* kNames[] = {"Index", "Value", "Caption", "CountIndex", "ManualVal", "Kind"};
  if (id >= kSetTableIndex && id <= kSetTableKind) return kNames[id - kSetTableIndex];
  // Entry numbers start at 1, so the first input id gives "In1", the same name that CreateInput
  // passes for the pin.
  if (id >= kSetTableFirstInput && id < kSetTableFirstInput + kSetTableMaxEntries)
    return "In" + IntToStr(id - kSetTableFirstInput + 1);
  return TNodRess::GetChildName(id);
}

bool TNodRessSetPoint::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSetTableIndex:
      ValueFromLong(value, index_);
      return true;
    case kSetTableValue:
      ValueFromDouble(value, value_);
      return true;
    case kSetTableCaption:
      ValueFromStr(value, caption_);
      return true;
    case kSetTableCountIndex:
      ValueFromSmall(value, count_);
      return true;
    case kSetTableManualVal:
      ValueFromSmall(value, manual_);
      return true;
    case kSetTableKind:
      ValueFromSmall(value, kind_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessSetPoint::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSetTableIndex:
      // The three outputs accept a written value only before the start. Later writes are dropped
      // but still answered with true, because from then on Process sets the outputs.
      if (!HasStarted()) index_ = static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 8));
      return true;
    case kSetTableValue:
      if (!HasStarted()) value_ = SanitizeFloat(ValueAsDouble(value));
      return true;
    case kSetTableCaption:
      if (!HasStarted()) caption_ = CutText(ValueAsStr(value), kPinTextMax);
      return true;
    case kSetTableCountIndex:
      // The pins follow at the next start (the page's buttons change them at once).
      StoreChildSmallClamped(*this, id, value, count_, kSetTableMinEntries, kSetTableMaxEntries);
      return true;
    case kSetTableManualVal: {
      // While loading, the stored count may come after the choice: it is held at the start.
      const int limit = HasStarted() ? count_ : kSetTableMaxEntries;
      StoreChildSmallClamped(*this, id, value, manual_, 1, static_cast<int8_t>(limit));
      return true;
    }
    case kSetTableKind:
      // The bounds are the first and last legend kinds. WritePageBody uses kind_ as an index in
      // that same order.
      StoreChildSmallClamped(*this, id, value, kind_, kSetTableShowBoth, kSetTableShowValue);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// Entry n gets the id kSetTableFirstInput + n - 1, so entry 3 has offset 2 and the name "In3".
// Calling this for an entry that already exists is harmless to its caption.
void TNodRessSetPoint::CreateInput(int n) {
  TNodPropIO* pin = GetOrCreateIOPin(*this, kSetTableFirstInput + n - 1, ClassTNodPropIOInAnalog,
                                     static_cast<int16_t>(2 * n), true, false, "In" + IntToStr(n));
  // A caption that is already present ends the work here, so the default text below is written
  // only to a newly made one.
  if (pin == nullptr || pin->FindChildByName(kSetTableCaptionChild) != nullptr) return;
  if (TNod* caption = pin->FindOrCreateChild(&ClassTNodVarStr127, kSetTableCaptionChild, HasStarted()))
    SetAsText(*caption, kSetTableNoCaption);
}

// Returns null both for a number outside the table and for an entry whose pin does not exist, so
// callers have to test the result.
TNodPropIO* TNodRessSetPoint::InputPin(int n) const {
  if (n < 1 || n > kSetTableMaxEntries) return nullptr;
  return static_cast<TNodPropIO*>(ChildByIdOfClass(kSetTableFirstInput + n - 1, ClassTNodPropIO));
}

// Clamps the wanted count, stores it, then walks through every possible entry to remove the pins
// above the count and create missing ones below it. Pins that stay are not touched and keep their
// captions. Entries are added and removed at the end only, so the remaining ones keep their
// numbers.
void TNodRessSetPoint::SetCount(int n) {
  const int count = std::clamp(n, kSetTableMinEntries, kSetTableMaxEntries);
  // The update helper works on an unsigned byte, so the signed count is copied out here and taken
  // back after the call.
  auto stored = static_cast<uint8_t>(count_);
  UpdateByteField(*this, kSetTableCountIndex, static_cast<uint8_t>(count), stored);
  count_ = static_cast<int8_t>(stored);
  for (int i = 1; i <= kSetTableMaxEntries; ++i) {
    TNodPropIO* pin = InputPin(i);
    if (i > count) {
      // The choice leaves an entry before its pin is deleted. With a new count of 4 and the choice
      // on 5, the choice becomes 4.
      if (manual_ == i) SetChildSmall(*this, kSetTableManualVal, static_cast<int8_t>(count));
      if (pin != nullptr) {
        // The pin is disconnected while it still exists, so this call has to stay ahead of the
        // deletion.
        pin->Disconnect();
        DeleteChild(pin);
      }
    } else if (pin == nullptr) {
      CreateInput(i);
    }
  }
  if (manual_ > count) SetChildSmall(*this, kSetTableManualVal, static_cast<int8_t>(count));
}

// Reads the entry's input directly, so it works for entries that are not chosen. GetStateText
// instead uses the outputs left by the last Process. A missing pin gives the placeholder alone,
// whatever the legend kind.
std::string TNodRessSetPoint::EntryText(int n) const {
  TNodPropIO* pin = InputPin(n);
  if (pin == nullptr) return kSetTableNoCaption;
  TNod* child = pin->FindChildByName(kSetTableCaptionChild);
  const std::string caption = child != nullptr ? GetAsText(*child) : std::string(kSetTableNoCaption);
  const std::string value = FloatToStr(GetAsDouble(*pin));
  switch (kind_) {
    case kSetTableShowCaption:
      return caption;
    case kSetTableShowValue:
      return value;
    default:
      return caption + " = " + value;
  }
}

// One cycle: publishes the chosen number, signals a change of choice, then copies the value and
// caption of that input to the outputs. A missing pin gives the value 0 and the placeholder
// caption.
void TNodRessSetPoint::Process() {
  const int8_t n = manual_;
  UpdateByteField(*this, kSetTableIndex, static_cast<uint8_t>(n), index_);
  // The state is on only in the cycle that first sees a new choice. Going from 2 to 3 gives on,
  // and the next cycle, with last_choice_ now 3, gives off.
  SetRawState(n != last_choice_);
  last_choice_ = n;
  TNodPropIO* pin = InputPin(n);
  TNod* caption = pin != nullptr ? pin->FindChildByName(kSetTableCaptionChild) : nullptr;
  UpdateDoubleField(*this, kSetTableValue, pin != nullptr ? SanitizeFloat(GetAsDouble(*pin)) : 0, value_);
  UpdateStringField(
      *this, kSetTableCaption,
      pin != nullptr && caption != nullptr ? GetAsText(*caption) : std::string(kSetTableNoCaption), caption_,
      kPinTextMax);
}

std::string TNodRessSetPoint::GetStateText() {
  switch (kind_) {
    case kSetTableShowCaption:
      return caption_;
    case kSetTableShowValue:
      return FloatToStr(value_);
    default:
      return caption_ + " = " + FloatToStr(value_);
  }
}

void TNodRessSetPoint::GetKindRecord(TKindRecord& record) {
  // The base record is filled first, so that the category set afterwards is the one that remains.
  FillKindRecordBase(record);
  record.CategoryText = kTextSetPointCategory;
}

void TNodRessSetPoint::SetValueFromText(std::string_view text) {
  SetChildSmall(*this, kSetTableManualVal, HoldEntry(StrToInt(text), count_));
  // Running a cycle at once brings the outputs up to date without waiting. SetFromRemoteText
  // stores the choice in the same way but leaves the outputs to the next cycle.
  if (InService()) RunCycle();
}

void TNodRessSetPoint::SetFromRemoteText(std::string_view text) {
  SetChildSmall(*this, kSetTableManualVal, HoldEntry(StrToInt(text), count_));
}

std::string TNodRessSetPoint::GetShortStatus() {
  // The caption always takes five characters, cut or padded, and the colon one more, which leaves
  // ten of the sixteen for the value. Accents are removed before the cut, so the five characters
  // are counted on the plain text.
  const std::string caption = PadRight(CutText(StripAccents(caption_), 5), 5);
  return CutText(caption + ":" + FormatAnalogText(7, value_), 16);
}

// ---- pages

bool TNodRessSetPoint::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                      std::string_view value) {
  // A field taken by the base class ends here; only the others are examined as button codes.
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  // The resource's page calls this only for a user who may change the resource.
  const int code = THTMLBuffer::PostedActionCode(name);
  // SetCount clamps the result, so a button posted at either limit leaves the count unchanged.
  if (code == kSetTableAddEntry) SetCount(count_ + 1);
  if (code == kSetTableRemoveEntry) SetCount(count_ - 1);
  return false;
}

void TNodRessSetPoint::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // The same level is tested again in WritePageBody before the tab's content is written.
  if (page.UserLevel >= 3) page.WriteTabById(kTextSetPointParams, this, kSetTableServiceParams, "", 0);
}

void TNodRessSetPoint::WriteChoiceList(THTMLBuffer& page) {
  // Builds the list with "#" before the current entry. Two entries with the second chosen could
  // read "1=Day = 20.5|#2=Night = 17.5". The number before the first equals sign is what ManualVal
  // receives as the choice.
  std::string choices;
  for (int n = 1; n <= count_; ++n) {
    if (n > 1) choices += '|';
    if (n == manual_) choices += '#';
    // "|" separates the choices: a caption cannot carry it into the list.
    choices += IntToStr(n) + "=" + ReplaceChar(EntryText(n), '|', '/');
  }
  page.WriteNodeChoiceSelect(choices, 0, ChildById(kSetTableManualVal));
}

void TNodRessSetPoint::WriteSmallScreenFields(THTMLBuffer& page) {
  page.WriteSpanText(GetText(kTextSetPointChoice) + ": ", true, false);
  if (PageMayEdit(page)) {
    WriteChoiceList(page);
  } else {
    page.WriteEscaped(GetStateText());
  }
}

void TNodRessSetPoint::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service == kRessServiceState) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRow(GetText(kTextSetPointStatus), GetStatusText());
    if (PageMayEdit(page)) {
      page.BeginLabelRow(GetText(kTextSetPointChoice));
      WriteChoiceList(page);
      page.EndLabelRow();
    }
    page.EndTable();
    return;
  }
  if (service != kSetTableServiceParams) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  if (page.UserLevel < 3) return;
  // Here the edit right decides, unlike the parameter tab of the typed set-points, which asks for
  // the installer right.
  const bool editable = PageMayEdit(page);
  page.BeginTableRightColWide();
  page.BeginLabelRow(GetText(kTextSetPointLegendKind));
  // The order must follow the legend kind numbers, because the position is written as the choice
  // value and compared with kind_.
  const uint32_t kinds[] = {kTextSetPointShowBoth, kTextSetPointShowCaption, kTextSetPointShowValue};
  if (editable) {
    std::string choices;
    for (int k = 0; k < 3; ++k)
      choices +=
          std::string(k > 0 ? "|" : "") + (k == kind_ ? "#" : "") + IntToStr(k) + "=" + GetText(kinds[k]);
    page.WriteNodeChoiceSelect(choices, 0, ChildById(kSetTableKind));
  } else {
    page.WriteEscaped(GetText(kinds[std::clamp<int>(kind_, 0, 2)]));
  }
  page.EndLabelRow();
  page.EndTable();
  page.BeginTable(0, 0, 400, "");
  if (page.UserLevel >= 2 && editable) {
    page.BeginRow(0, 0);
    page.Write("<td colspan=\"3\">");
    // The last argument turns false at the limits of the count. The code given first comes back
    // with the posted form and is recognised in ApplyFormField.
    page.WriteImageSubmit(kSetTableAddEntry, kPicAdd, kTextSetPointAddEntry, count_ < kSetTableMaxEntries);
    page.WriteImageSubmit(kSetTableRemoveEntry, kPicDelete, kTextSetPointRemoveEntry,
                          count_ > kSetTableMinEntries);
    page.Write("</td></tr>");
  }
  page.BeginRow(0, 0);
  page.WriteEmptyCell();
  page.WriteHeaderCellById(static_cast<int32_t>(kTextSetPointValueHeading));
  page.WriteHeaderCellById(static_cast<int32_t>(kTextSetPointCaptionHeading));
  page.Write("</tr>");
  // The loop covers every possible entry and skips missing pins instead of stopping at count_,
  // because a count written through the property changes the pins only at the next start.
  for (int n = 1; n <= kSetTableMaxEntries; ++n) {
    TNodPropIO* pin = InputPin(n);
    if (pin == nullptr) continue;
    page.BeginRow(0, 0);
    page.WriteTextCell("In" + IntToStr(n), true);
    page.Write("<td>");
    page.WriteNodeValueEditor(pin, editable, 10);
    page.Write("</td><td>");
    TNod* caption = pin->FindChildByName(kSetTableCaptionChild);
    if (caption != nullptr && editable) {
      page.WriteNodeTextInput(30, false, caption, "", "", false, "");
    } else {
      page.WriteEscaped(caption != nullptr ? GetAsText(*caption) : std::string(kSetTableNoCaption));
    }
    page.Write("</td></tr>");
  }
  page.EndTable();
}

void TNodRessSetPoint::WriteSprite(THTMLBuffer& page) {
  // Nothing is drawn when there is no sprite or it is of another class. The caption and value are
  // the outputs of the last Process, so the sprite shows the same data as the status text.
  if (auto* sprite = dynamic_cast<TNodSpriteSetPoint*>(Sprite()))
    RenderSetPointSprite(page, *sprite, caption_, value_);
}

const TNodClass* TNodRessSetPoint::GetSpriteClass() const {
  return &ClassTNodSpriteSetPoint;
}
