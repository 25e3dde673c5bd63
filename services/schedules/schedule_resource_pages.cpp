// The pages of the schedule resources: the editor on the state tab (and, for the yearly kind, its year grid
// and day-type tabs), the levels table on the parameters tab, the journal options, and the posted fields
// that go to the schedule's editor.
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "resources/resource_pages.h"
#include "services/schedules/schedule_editor.h"
#include "services/schedules/schedule_resource_texts.h"
#include "services/schedules/schedule_resources.h"
#include "services/schedules/year_schedule.h"

// Posted fields and page drawing both go through a schedule object that does the real work, while
// these methods decide which page codes reach it. Each override runs its base class version first,
// except the yearly WriteEditorBody, which replaces the inherited one, and the yearly WritePage,
// which falls back to the base unless the editor-only page is asked for. EditorTab is the shared
// gate: it decides whether a posted field may go to the schedule and whether the validate button
// is added. The schedule's writers mostly take no page argument, so the page is made current
// before they are called.
void TNodRessPlanning::WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) {
  TNodRessScheduling::WriteEventSettings(page, service, editable);
  for (const auto& [label, id] : {std::pair{kTextPlanRessOnWitness, kPlanRessOneShotWitness},
                                  std::pair{kTextPlanRessOnPeriodChange, kPlanRessOneShotMode},
                                  std::pair{kTextPlanRessOnAutoManual, kPlanRessOneShotMA},
                                  std::pair{kTextPlanRessOnEdit, kPlanRessOneShotUserChg}})
    if (TNod* child = ChildById(id)) page.WriteLabelCheckBoxRow(GetText(label), editable, child);
}

bool TNodRessPlanning::EditorTab(int32_t service) const {
  return service == kPlanningPageOverview || service == kPlanningPageLevels;
}

// A true result means the base class took the field, and the schedule then never sees it. A field
// handed to the schedule still yields false, so a caller looping over posted fields goes on to the
// next one.
bool TNodRessPlanning::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                      std::string_view value) {
  if (TNodRessScheduling::ApplyFormField(page, service, name, value)) return true;
  // The resource's page calls this only for a user who may change the resource.
  if (schedule_ == nullptr || !EditorTab(service)) return false;
  TCurrentPageScope scope(&page);
  // The action code comes from the field's name, while page code and index come from the posted
  // page. With no user on the page, serial 0 is passed.
  schedule_->HandleEditorCommand(THTMLBuffer::PostedActionCode(name), page.PostedPageCode, page.PostedIndex,
                                 value, page.User != nullptr ? page.User->Serial() : 0);
  return false;
}

void TNodRessPlanning::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessScheduling::WriteTabToolbar(page, service);
  // The editor's rows are posted with the form: the header's validate button sends them.
  if (EditorTab(service) && PageMayEdit(page)) page.DefaultHeaderButtons |= HeaderButtons({kActionEnable});
}

void TNodRessPlanning::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessScheduling::AddPageTabs(page, service);
  // A user of level 2 gets no levels tab; level 3 and above do.
  if (page.UserLevel >= 3) page.WriteTabById(kTextParameters, this, kPlanningPageLevels, "", 0);
}

void TNodRessPlanning::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessScheduling::WritePageBody(page, service);
  if (schedule_ == nullptr) return;
  // Must stay in place until WriteEditorBody returns, since overrides rely on it too.
  TCurrentPageScope scope(&page);
  WriteEditorBody(page, service);
}

void TNodRessPlanning::WriteEditorBody(THTMLBuffer& page, int32_t service) {
  if (service == kPlanningPageLevels) {
    schedule_->WriteLevelsTable();
    return;
  }
  if (service != kPlanningPageOverview) return;
  page.BeginTableRightCol(300, 23);
  page.WriteLabelNoteRow(GetText(kTextStatus), GetStatusText());
  page.WriteHrRow();
  if (schedule_->Advance()) schedule_->WriteAnticipationTimes();
  page.EndTable();
  schedule_->WriteEditorPage(nullptr, PageMayEdit(page));
}

// ---- the yearly kind

bool TNodRessPlanningA::EditorTab(int32_t service) const {
  // The range test depends on the numeric order of the page codes: a code placed between overview
  // and levels becomes an editor tab.
  return (service >= kPlanningPageOverview && service <= kPlanningPageLevels) ||
         service == kPlanningPageDayTypeList || service == kPlanningPageEditorOnly;
}

void TNodRessPlanningA::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessPlanning::AddPageTabs(page, service);
  page.WriteTabById(kTextPlanRessDays, this, kPlanningPageDayTypeList, "", 0);
}

void TNodRessPlanningA::WriteEditorBody(THTMLBuffer& page, int32_t service) {
  auto* year = YearSchedule();
  if (year == nullptr) return;
  switch (service) {
    case kPlanningPageOverview:
    case kPlanningPageYear:
    case kPlanningPageDayTypes:
      year->WriteEditorPage(nullptr, PageMayEdit(page));
      break;
    case kPlanningPageLevels:
      year->WriteLevelsTable();
      break;
    case kPlanningPageDayTypeList:
      year->WriteDayTypeList();
      break;
    default:
      break;
  }
}

// Posted fields are applied before anything is drawn, so the editor shows the schedule after the
// changes. The loop stops at the first field for which ApplyFormField returns true.
void TNodRessPlanningA::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || p->PageCode != kPlanningPageEditorOnly || schedule_ == nullptr) {
    TNodRessPlanning::WritePage();
    return;
  }
  // A page of its own: the posted fields first, then the label and the editor alone.
  const bool editable = PageMayEdit(*p);
  std::string value;
  int code = 0;
  if (editable && p->BeginPostedActions()) {
    while (p->NextPostedAction(value, code))
      if (ApplyFormField(*p, kPlanningPageEditorOnly, p->ButtonName(code), value)) break;
  } else {
    p->BeginPostedActions();
  }
  p->Clear(false);
  if (editable) p->DefaultHeaderButtons |= HeaderButtons({kActionEnable});
  p->BeginHeaderForm(GetLabel(), static_cast<int32_t>(GetInfo().Icon), this, kPlanningPageEditorOnly,
                     HeaderButtons({kActionRefresh}), true);
  p->BeginFitHeightArea(23, 0, false, "");
  p->Write("<tr><td style=\"vertical-align:top\">");
  // The editor is drawn under the year page's code, which is put back right after; a return added
  // in between would leave the wrong code on the page.
  p->PageCode = kPlanningPageYear;
  schedule_->WriteEditorPage(nullptr, editable);
  p->PageCode = kPlanningPageEditorOnly;
  p->Write("</td></tr>");
  p->EndTable();
}
