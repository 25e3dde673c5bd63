/*
 * Keeps a date-sorted list of actions and publishes the one in force at the current local second.
 * The list property reads and writes its records as TAB-separated text, which serves both as its
 * value and as the import and export format. The resource creates that property and its pins at
 * the create stage; Process then looks up the current action and stores its text, index and count,
 * from which the child values, state text and sprite are served. The page code exports, imports
 * and clears the same list, and Process picks up such changes at its next new second.
 */
#include "services/schedules/action_schedule.h"

#include <algorithm>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/counting/counting_texts.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"
#include "services/schedules/schedule_sprite.h"

ORVO_NOD_CLASS_DEFINE(TNodPropPlanningAction, TNodPropVirtualBLOB, NodInfoDefault(kKindBlob, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessPlanningAction, TNodRess,
                      NodInfo(kKindBoolean, 342, kIconRess, kTextActionClass));

namespace {

// Indexed by id minus kActionClear, so the order must follow the child ids: 38 gives position 3,
// "Caption".
constexpr const char* kActionNames[] = {"Clear", "ActionIndex", "ActionCount", "Caption",
                                        "Value", "List",        "CaptAndValue"};
constexpr int kActionDateFields = 6;

// The TAB-separated fields of a line.
std::vector<std::string_view> SplitFields(std::string_view line) {
  // The fields are views into the caller's line, which must outlive them. Empty fields are kept,
  // so n tabs always give n + 1 fields.
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Whether the fields make a date of the kernel's calendar (years 2000..2059, or their offsets 0..59).
bool IsValidDate(const int (&f)[kActionDateFields]) {
  // A year below 100 is an offset: 25 means 2025, while 60 becomes 2060 and is refused.
  const int year = f[0] < 100 ? f[0] + 2000 : f[0];
  if (year < 2000 || year > 2059 || f[1] < 1 || f[1] > 12) return false;
  // The month has been checked by now, so DaysInMonth is asked only about months 1 to 12.
  if (f[2] < 1 || f[2] > DaysInMonth(year, f[1])) return false;
  return f[3] >= 0 && f[3] < 24 && f[4] >= 0 && f[4] < 60 && f[5] >= 0 && f[5] < 60;
}

}  // namespace

// ======== the action list

const TActionRecord* TNodPropPlanningAction::GetAction(int32_t i) const {
  if (i < 1 || i > Count()) return nullptr;
  // The pointer leads into the vector, so it must not be kept across a PutAction, ReadText or
  // ClearList.
  return &records_[static_cast<size_t>(i - 1)];
}

// The number of records not after the date is also the 1-based index of the last of them. With
// dates 100, 200 and 300, 250 and 200 both give 2, and 50 gives 0. The search relies on the list
// being sorted.
int32_t TNodPropPlanningAction::FindAction(int32_t date) const {
  auto after = std::upper_bound(records_.begin(), records_.end(), date,
                                [](int32_t d, const TActionRecord& r) { return d < r.Date; });
  return static_cast<int32_t>(after - records_.begin());
}

// Does not call Changed itself; ReadText does so once for a whole batch. Code that adds single
// records must announce the change on its own.
void TNodPropPlanningAction::PutAction(const TActionRecord& record) {
  TActionRecord r{record.Date, CutText(record.Text, kActionTextMax)};
  const int32_t i = FindAction(r.Date);
  if (i > 0 && records_[static_cast<size_t>(i - 1)].Date == r.Date) {
    records_[static_cast<size_t>(i - 1)].Text = r.Text;
    return;
  }
  // The 1-based index of the record before is the 0-based place of the new one: with dates 100 and
  // 200, 150 finds 1 and goes in at offset 1, which keeps the order.
  records_.insert(records_.begin() + i, std::move(r));
}

void TNodPropPlanningAction::ClearList() {
  // Clearing an empty list reports no change.
  if (records_.empty()) return;
  records_.clear();
  Changed();
}

// The eight header texts match the eight columns of a record line. ReadText drops the first
// non-empty line unseen, so the header must stay even for an empty list.
std::string TNodPropPlanningAction::WriteText() const {
  std::string text;
  for (uint32_t i = 0; i < 8; ++i) {
    if (i > 0) text += '\t';
    text += GetText(kTextActionHeaderFirst + i);
  }
  text += "\r\n";
  int32_t index = 0;
  for (const TActionRecord& r : records_) {
    const TDateRecord d = SecsToDateRecord(r.Date);
    // The date record counts years from 2000, so the full year is restored here. The closing index
    // column is for the reader of the file; ReadText ignores it, as order comes from the dates.
    text += IntToZeroFilled(d.Year + 2000, 4) + "\t" + TwoDigits(d.Month) + "\t" + TwoDigits(d.Day) + "\t" +
            TwoDigits(d.Hour) + "\t" + TwoDigits(d.Minute) + "\t" + TwoDigits(d.Second) + "\t" + r.Text +
            "\t" + IntToStr(++index) + "\r\n";
  }
  return text;
}

int TNodPropPlanningAction::ReadText(std::string_view text) {
  // Declared outside the loop so that date fields carry over from line to line: after a line of
  // 2025, an empty year cell still means 2025.
  int fields[kActionDateFields] = {};
  int taken = 0;
  bool header = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t cr = text.find('\r', start);
    if (cr == std::string_view::npos) cr = text.size();
    std::string line;
    // Lines are split at CR, so the LF of a CR LF pair would otherwise begin the next line.
    for (char c : text.substr(start, cr - start))
      if (c != '\n') line += c;
    start = cr + 1;
    line = CutText(line, kActionLineMax);
    if (line.empty()) continue;
    if (header) {
      header = false;
      continue;
    }
    const std::vector<std::string_view> parts = SplitFields(line);
    if (parts.size() < kActionDateFields + 1) continue;  // no text: not an action
    for (int k = 0; k < kActionDateFields; ++k) {
      const std::string_view f = parts[static_cast<size_t>(k)];
      if (!f.empty()) fields[k] = StrToInt(f);  // an empty field keeps the line before's value
    }
    if (!IsValidDate(fields)) continue;
    PutAction({EncodeDateTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]),
               std::string(parts[kActionDateFields])});
    ++taken;
  }
  // One notification covers the whole text. Replaced actions count as taken too, even when their
  // text stays the same.
  if (taken > 0) Changed();
  return taken;
}

bool TNodPropPlanningAction::GetValue(TZODValue& value) {
  TBuffer* scratch = ScratchBuffer();
  if (scratch == nullptr) return false;
  scratch->Reset();
  scratch->AppendStr(WriteText());
  ValueFromBlob(value, scratch);
  return true;
}

// Setting merges, so actions already listed under other dates remain. The answer is true even when
// no line could be taken.
bool TNodPropPlanningAction::SetValue(const TZODValue& value) {
  if (value.Kind == kKindBlob) {
    TBuffer* in = ValueAsBuffer(value);
    if (in != nullptr) ReadText(in->View());
  } else {
    ReadText(ValueAsStr(value));
  }
  return true;
}

// ======== the resource

void TNodRessPlanningAction::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kSingleEventJournal | kNoDelays);
  TNodRess::HandleStage(stage);
  // Pins and properties are declared at creation alone; the other stages end with the base class.
  // Until then list_ is null, which is why its users test it.
  if (stage != kNodStageCreate) return;
  ActivationText = kTextActionActivation;
  GetOrCreateIOPin(*this, kActionClear, ClassTNodPropIOInBoolean, 2, true, false, "Clear");
  GetOrCreateIOPin(*this, kActionIndex, ClassTNodPropIOOutVirtualAnalog, 6, true, false, "ActionIndex");
  GetOrCreateIOPin(*this, kActionCountPin, ClassTNodPropIOOutVirtualAnalog, 8, true, false, "ActionCount");
  GetOrCreateIOPin(*this, kActionCaption, ClassTNodPropIOOutVirtualString, 12, true, true, "Caption");
  GetOrCreateIOPin(*this, kActionValue, ClassTNodPropIOOutVirtualString, 14, true, true, "Value");
  list_ = static_cast<TNodPropPlanningAction*>(
      DeclareProperty(kActionList, ClassTNodPropPlanningAction, kNodDeclared, 0));
  DeclareProperty(kActionCaptAndValue, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
}

std::string TNodRessPlanningAction::GetChildName(int32_t id) const {
  if (id >= kActionClear && id <= kActionCaptAndValue) return kActionNames[id - kActionClear];
  return TNodRess::GetChildName(id);
}

bool TNodRessPlanningAction::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kActionIndex:
      ValueFromLong(value, index_);
      return true;
    case kActionCountPin:
      ValueFromLong(value, count_);
      return true;
    case kActionCaption:
      ValueFromStr(value, Caption());
      return true;
    case kActionValue:
      ValueFromStr(value, ActionValue());
      return true;
    case kActionCaptAndValue:
      ValueFromBool(value, capt_and_value_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessPlanningAction::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kActionIndex:
    case kActionCountPin:
    case kActionCaption:
    case kActionValue:
      // Answering true without storing keeps the write from reaching the base class.
      return true;  // computed every second
    case kActionCaptAndValue:
      StoreChildBoolean(*this, id, value, capt_and_value_);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

std::string TNodRessPlanningAction::Caption() const {
  // Without "=", find gives npos and the whole text is the caption. "Mode=Confort=x" gives caption
  // "Mode" and value "Confort".
  return text_.substr(0, text_.find('='));
}

std::string TNodRessPlanningAction::ActionValue() const {
  const size_t first = text_.find('=');
  if (first == std::string::npos) return {};
  const size_t second = text_.find('=', first + 1);
  return text_.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

void TNodRessPlanningAction::Process() {
  const int32_t now = NowLocal();
  // Process may run many times a second; the work is done once per new second, which also makes
  // the pulse last until the next one.
  if (now == last_second_ || list_ == nullptr) return;
  last_second_ = now;
  const int32_t count = list_->Count();
  // Index and text start from the published values, so an empty list, or the second in which it is
  // cleared, leaves both unchanged.
  int32_t index = index_;
  std::string text = text_;
  if (count > 0) {
    if (GetChildBoolean(*this, kActionClear)) {
      list_->ClearList();  // the count published this second is still the old one
    } else {
      // Before the first date the index is 0, for which GetAction gives nullptr, and the text
      // becomes empty.
      index = list_->FindAction(now);
      const TActionRecord* r = list_->GetAction(index);
      text = r != nullptr ? r->Text : std::string();
    }
  }
  if (text != text_) {
    // Stored before the two notifications, because Caption and ActionValue are derived from text_
    // when read.
    text_ = text;
    ChildChanged(kActionCaption);
    ChildChanged(kActionValue);
  }
  // Compared before index_ is updated below, or the change would be lost. An import that adds an
  // earlier date also moves the index, say from 3 to 4, and so pulses although the current action
  // is the same.
  const bool pulse = index != index_;
  UpdateLongField(*this, kActionIndex, index, index_);
  UpdateLongField(*this, kActionCountPin, count, count_);
  SetRawState(pulse);
}

std::string TNodRessPlanningAction::GetStateText() {
  return capt_and_value_ ? text_ : Caption();
}

const TNodClass* TNodRessPlanningAction::GetSpriteClass() const {
  return &ClassTNodSpritePlanningAction;
}

void TNodRessPlanningAction::WriteSprite(THTMLBuffer& page) {
  TNodSprite* sprite = Sprite();
  // The class test must precede the cast below; without a matching sprite nothing is written.
  if (sprite == nullptr || !NodClassInherits(&sprite->Class(), ClassTNodSpritePlanningAction)) return;
  RenderPlannedActionSprite(page, *static_cast<TNodSpritePlanningAction*>(sprite), Caption(), ActionValue());
}

void TNodRessPlanningAction::GetKindRecord(TKindRecord& record) {
  // The base fills the record first, so the category set next is the one that stays.
  FillKindRecordBase(record);
  record.CategoryText = kTextActionCategory;
}

// ---- pages

void TNodRessPlanningAction::AddPageTabs(THTMLBuffer& page, int32_t service) {
  if (page.UserLevel >= 3) page.WriteTabById(kTextCountingParameters, this, kActionServiceParameters, "", 0);
  TNodRess::AddPageTabs(page, service);
}

namespace {

// Whether the request posted the button of the code.
bool PostedButton(THTMLBuffer& page, int code) {
  if (!page.PostedActions) return false;
  std::string value;
  int posted = 0;
  bool found = false;
  // The scan runs to the end and then rewinds, so that later form handling sees the posted actions
  // from the start.
  page.BeginPostedActions();
  while (page.NextPostedAction(value, posted)) found = found || posted == code;
  page.BeginPostedActions();
  return found;
}

}  // namespace

bool TNodRessPlanningAction::HandlePageAction(THTMLBuffer& page, int32_t service) {
  if (page.UserLevel >= 3 && list_ != nullptr) {
    // The export: the list text as a file download "Export" (dated).
    if (service == kActionServiceExport ||
        (service == kActionServiceParameters && PostedButton(page, kActionButtonExport))) {
      // Export is handled here rather than in ApplyFormField because the answer is a file: the
      // page content is replaced by the list text and the base class is not called.
      const std::string text = list_->WriteText();
      page.Clear(true);
      page.Append(text.data(), static_cast<uint32_t>(text.size()));
      page.SetDownload(kContentText, "Export", true, "Txt");
      return true;
    }
    if (service == kActionServiceImport) {
      // The upload form of the inner frame: it posts the chosen file back to the parameters tab.
      page.Clear(false);
      page.WriteUploadForm(kTextActionImportTitle, this, kActionServiceParameters, kActionButtonImport, 0,
                           kTextActionImportButton, 0, true, 400, "");
      return true;
    }
    std::string name;
    if (service == kActionServiceParameters && page.WritePermission && PageMayInstall(page)) {
      // The upload is merged into the list, then control goes on to the base class, which handles
      // the rest of the request. The file buffer lives just for this statement; ReadText copies
      // what it keeps.
      if (std::unique_ptr<TBuffer> file = page.ExtractUploadedFile(name, 255)) list_->ReadText(file->View());
    }
  }
  return TNodRess::HandlePageAction(page, service);
}

bool TNodRessPlanningAction::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                            std::string_view value) {
  // The base class gets each field first; only what it leaves is checked for the clear button,
  // whose code is taken from the field's name.
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  if (service != kActionServiceParameters || list_ == nullptr) return false;
  const int code = THTMLBuffer::PostedActionCode(name);
  if (code == kActionButtonClear) list_->ClearList();
  return false;
}

void TNodRessPlanningAction::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextCountingState), GetStatusText());
      page.WriteHrRow();
      page.EndTable();
      return;
    case kActionServiceParameters:
      // The level is tested again because a request can name the service without the tab being
      // offered; below level 3 the body stays empty.
      if (page.UserLevel >= 3) WriteParametersTab(page, PageMayInstall(page));
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}

void TNodRessPlanningAction::WriteParametersTab(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteLabelCheckBoxRow(GetText(kTextActionShowValue), editable, ChildById(kActionCaptAndValue));
  page.WriteSubtitleRowById(kTextActionEditing);
  // Counted from the list itself, not from count_, which lags until the next Process, so an import
  // or clear shows at once.
  page.WriteLabelNoteRow(GetText(kTextActionCount),
                         list_ != nullptr ? IntToStr(list_->Count()) : GetText(kTextStateNone));
  if (editable) {
    page.BeginLabelRow(GetText(kTextActionClearRow));
    page.WriteSubmitButton(kActionButtonClear, GetText(kTextActionClearButton));
    page.EndLabelRow();
    page.BeginLabelRow(GetText(kTextActionExportRow));
    page.WriteSubmitButton(kActionButtonExport, GetText(kTextActionExportButton));
    page.EndLabelRow();
    // The frame loads the import service, whose upload form posts back to this tab, where
    // HandlePageAction merges the file.
    page.WriteIFrameRow(this, kActionServiceImport, 0, "", 400);
  }
  page.EndTable();
}
