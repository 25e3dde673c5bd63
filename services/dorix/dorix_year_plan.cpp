#include "services/dorix/dorix_year_plan.h"

#include <array>
#include <vector>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/dorix/frames.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/resource_pages.h"
#include "services/dorix/dorix_points.h"
#include "services/dorix/dorix_site.h"
#include "services/dorix/dorix_texts.h"
#include "services/schedules/schedule_resource_texts.h"
#include "services/schedules/year_schedule.h"

ORVO_NOD_CLASS_DEFINE(TNodRessZNPA, TNodRessImportExport_,
                      NodInfo(kKindBoolean, 496, kIconRess, kTextDorixYearPlan));

namespace {

constexpr char kYearPlanChildName[] = "Planning";
constexpr int16_t kYearPlanAddressWidth = 50;
constexpr int kYearPlanAnswerFirstCode = 4;  // the field of the first code of the answer
constexpr int kYearPlanAnswerKindMax = 16;

// A field that is a decimal number of at most `digits` digits; -1 otherwise.
int32_t YearPlanNumberField(std::string_view field, size_t digits) {
  if (field.empty() || field.size() > digits || !IsDigits(field)) return -1;
  return StrToInt(field);
}

// The day type's own code (the text after its last "="), -1 without one.
int YearPlanDayTypeCode(std::string_view text) {
  const size_t equal = text.rfind('=');
  if (equal == std::string_view::npos) return -1;
  const int32_t code = YearPlanNumberField(Trim(text.substr(equal + 1)), 3);
  return code < TNodRessZNPA::kDayCodeMax ? code : -1;
}

}  // namespace

int TNodRessZNPA::DayTypeDorixCode(std::string_view text) {
  return YearPlanDayTypeCode(text) + 1;
}

void TNodRessZNPA::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) {
    AddKindOptions(kNoDelays | kNoWitness | kNoJournal);
    AddIEOptions(kIENoInputPins | kIENoAddressEditor | kIENoOperationalMode);
    // The address is a DORIX resource number wherever the variable stands.
    if (ChildById(kIEAddress) == nullptr)
      DeclareProperty(kIEAddress, ClassTNodPropIEAddressZN, kNodDeclared, 0);
  }
  TNodRessImportExport_::HandleStage(stage);
  if (stage == kNodStageCreate) {
    schedule_ =
        dynamic_cast<TNodPlanningYear*>(FindOrCreateChild(&ClassTNodPlanningYear, kYearPlanChildName, false));
  } else if (stage == kNodStageStart) {
    SetChildLong(*this, kIEKind, kIEBoth);
  }
}

void TNodRessZNPA::GetKindRecord(TKindRecord& record) {
  TNodRessImportExport_::GetKindRecord(record);
  record.NameText = kTextDorixYearPlan;
  record.CategoryText = kTextDorixCategory;
}

void TNodRessZNPA::Process() {
  TNodRessImportExport_::Process();
  if (schedule_ == nullptr || !schedule_->EditedByOperator()) return;
  schedule_->ClearEdited();
  // The station's year is read once before a local change is sent to it.
  if (imported_once_)
    ExportValueChanged();
  else
    NewImportRequest();
}

// ======== the exchange

bool TNodRessZNPA::GetImportFormat(uint8_t& code) {
  code = kDorixFormatYearRead;
  return true;
}

bool TNodRessZNPA::ImportString(std::string_view, uint16_t) {
  return false;
}

bool TNodRessZNPA::GetExportFormat(uint8_t& code) {
  code = kDorixFormatYearWrite;
  export_month_ = 1;
  return true;
}

void TNodRessZNPA::AdvanceExportMonth() {
  if (export_month_ <= kMonthLast) ++export_month_;
}

bool TNodRessZNPA::GetExportString(std::string& text, size_t max_length, uint16_t& number) {
  const bool pending = TNodRessImportExport_::GetExportString(text, max_length, number);
  text.clear();
  if (schedule_ == nullptr || export_month_ < 1 || export_month_ > kMonthLast) return pending;
  const int year = 2000 + SecsToDateRecord(schedule_->LocalNow()).Year;
  const int lead = DayOfWeek(EncodeDateTime(year, 1, 1, 12, 0, 0)) - 1;
  // Every day has its entry (000 for a day type that is missing or has no code), so that the station places
  // each code on its own day; the index of a month is the count of entries before it.
  day_offset_ = export_month_ == 1 ? 0 : lead + DayOfYearYMD(year, export_month_, 1) - 1;
  std::string entries;
  entry_count_ = 0;
  auto add = [&entries, this](int code) {
    entries += '|';
    entries += PadLeft(IntToStr(code), 3, '0');
    ++entry_count_;
  };
  if (export_month_ == 1)
    for (int i = 0; i < lead; ++i) add(0);
  const int first = DayOfYearYMD(year, export_month_, 1);
  const int days = DaysInMonth(year, export_month_);
  for (int d = first; d < first + days; ++d) {
    const TNodPlanningDayType* type = schedule_->DayType(schedule_->DayTypeAt(year - 2000, d));
    add(type != nullptr ? DayTypeDorixCode(type->Value()) : 0);
  }
  text = CutText(IntToStr(day_offset_) + entries, max_length);
  return pending;
}

int TNodRessZNPA::DayTypeForCode(int c) {
  const int k = c - 1;
  int taken = -1;
  for (int n = 0; n < kDayTypesMax && taken < 0; ++n) {
    TNodPlanningDayType* type = schedule_->DayType(n);
    if (type == nullptr) break;
    const int code = YearPlanDayTypeCode(type->Value());
    if (code == k) {
      taken = n;
    } else if (code < 0 && k >= 0 && n != 0) {
      // A day type without code takes the station's code.
      SetAsText(*type, GetText(kTextDorixResource) + "=" + IntToStr(k));
      taken = n;
    }
  }
  if (taken >= 0) return taken;
  const int count = schedule_->DayTypeCount();
  const std::string label =
      k >= 0 ? GetText(kTextDorixResource) + "=" + IntToStr(k) : GetText(kTextDorixResource);
  return schedule_->AddOrRemoveDayType(label, true) ? count : kDayTypesMax;
}

bool TNodRessZNPA::ImportYear(std::string_view answer, uint16_t number) {
  ImportReceived(number);
  imported_once_ = true;
  if (schedule_ == nullptr) return false;
  std::vector<std::string_view> f;
  dorix::SplitFields(answer, f);
  // A line ends with a TAB: the empty field after it is no code.
  if (!f.empty() && f.back().empty()) f.pop_back();
  auto field = [&f](size_t n) { return n >= 1 && n <= f.size() ? f[n - 1] : std::string_view(); };
  const int32_t kind = YearPlanNumberField(field(2), 2);
  const int32_t first = YearPlanNumberField(field(3), 3);
  if (kind < 1 || kind > kYearPlanAnswerKindMax || first < 0) return false;
  // Every code is checked before anything is stored: a broken answer changes nothing.
  for (size_t n = kYearPlanAnswerFirstCode; n <= f.size(); ++n)
    if (YearPlanNumberField(field(n), 3) < 0) return false;
  const int year = 2000 + SecsToDateRecord(schedule_->LocalNow()).Year;
  const int lead = DayOfWeek(EncodeDateTime(year, 1, 1, 12, 0, 0)) - 1;
  size_t at = kYearPlanAnswerFirstCode;
  int day = 1;
  if (first < lead)
    at += static_cast<size_t>(lead - first);
  else
    day = first - lead + 1;
  std::array<int16_t, kDayCodeMax + 1> day_types{};
  day_types.fill(-1);
  for (; day <= kImportDaysLast; ++day, ++at) {
    // Codes past the end of the answer read as 0 (a day type without code).
    const int c = at <= f.size() ? YearPlanNumberField(field(at), 3) : 0;
    if (day_types[static_cast<size_t>(c)] < 0)
      day_types[static_cast<size_t>(c)] = static_cast<int16_t>(DayTypeForCode(c));
    schedule_->SetDayTypeAt(year - 2000, day, day_types[static_cast<size_t>(c)]);
  }
  return true;
}

// ======== the page

bool TNodRessZNPA::ScheduleTab(int32_t service) const {
  return (service >= kPlanningPageOverview && service <= kPlanningPageLevels) ||
         service == kPlanningPageDayTypeList || service == kPlanningPageEditorOnly;
}

std::string TNodRessZNPA::DayTypeSignature() const {
  std::string signature;
  if (schedule_ == nullptr) return signature;
  for (int n = 0; n < kDayTypesMax; ++n) {
    const TNodPlanningDayType* type = schedule_->DayType(n);
    if (type == nullptr) break;
    signature += type->Value();
    signature += '\n';
  }
  return signature;
}

void TNodRessZNPA::WritePage() {
  // The day-type list edits the day types' texts, which carry the station's codes: a change there is a
  // change of the year the station holds.
  const std::string before = DayTypeSignature();
  TNodRessImportExport_::WritePage();
  if (schedule_ == nullptr || DayTypeSignature() == before) return;
  const THTMLBuffer* page = CurrentPageBuffer;
  schedule_->MarkEdited(page != nullptr && page->User != nullptr ? page->User->Serial() : 0);
}

void TNodRessZNPA::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessImportExport_::AddPageTabs(page, service);
  if (schedule_ == nullptr) return;
  page.WriteTabById(kTextPlanRessYears, this, kPlanningPageYear, "", 0);
  page.WriteTabById(kTextPlanRessDays, this, kPlanningPageDayTypeList, "", 0);
}

void TNodRessZNPA::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessImportExport_::WriteTabToolbar(page, service);
  // The year grid's rows are posted with the form: the header's validate button sends them.
  if (ScheduleTab(service) && PageMayEdit(page)) page.DefaultHeaderButtons |= HeaderButtons({kActionEnable});
}

void TNodRessZNPA::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service == kIEServiceParameters) {
    TNod* address = AddressProp();
    if (page.UserLevel < 3 || address == nullptr) return;
    page.BeginTableRightColWide();
    page.WriteSubtitleRowById(kTextDorixSiteVariable);
    TNod* saved = page.CurrentNode;
    page.CurrentNode = address;
    if (PageMayEdit(page))
      page.WriteChildTextInputRow(GetText(kTextDorixYearPlan), TNodPropIEAddressZN::kAddress,
                                  kYearPlanAddressWidth);
    else
      page.WriteChildValueRow(kTextDorixYearPlan, TNodPropIEAddressZN::kAddress);
    page.CurrentNode = saved;
    page.EndTable();
    return;
  }
  if (!ScheduleTab(service) || schedule_ == nullptr) {
    TNodRessImportExport_::WritePageBody(page, service);
    return;
  }
  TCurrentPageScope scope(&page);
  if (service == kPlanningPageDayTypeList)
    schedule_->WriteDayTypeList();
  else if (service == kPlanningPageLevels)
    schedule_->WriteLevelsTable();
  else
    schedule_->WriteEditorPage(nullptr, PageMayEdit(page));
}

bool TNodRessZNPA::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                  std::string_view value) {
  if (TNodRessImportExport_::ApplyFormField(page, service, name, value)) return true;
  // The resource's page calls this only for a user who may change the resource.
  if (schedule_ == nullptr || !ScheduleTab(service)) return false;
  TCurrentPageScope scope(&page);
  schedule_->HandleEditorCommand(THTMLBuffer::PostedActionCode(name), page.PostedPageCode, page.PostedIndex,
                                 value, page.User != nullptr ? page.User->Serial() : 0);
  return false;
}
