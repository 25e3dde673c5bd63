// The settings a schedule writes into its owner's pages: the levels table (legend type, the levels with
// their texts and colours, anticipation), the owner's anticipation times; and the schedule as a synoptic
// actor (its editor, its posted fields and its parameters).
#include <algorithm>
#include <tuple>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/resource.h"
#include "services/schedules/schedule_editor.h"
#include "services/schedules/year_schedule.h"

namespace {

// Names of the actor's parameters.
enum : uint32_t {
  kTextParamVFM = 979010,
  kTextParamValid = 979011,
  kTextParamCVSD = 979012,
  kTextParamViewDayKind = 979013,
  kTextParamModify = 979014,
};

// The same numbers as kPlanRessAdvTimeStart and kPlanRessAdvTimeStop among the resource's child
// ids; a change there has to be repeated here.
constexpr int32_t kOwnerAdvTimeStartPin = 35;
constexpr int32_t kOwnerAdvTimeStopPin = 36;

void DeclareBoolean(TNod* holder, int32_t id, uint32_t name, bool value) {
  // A property that already exists is left alone, so a repeated create call does not reset a
  // chosen setting to its default.
  if (holder == nullptr || holder->ChildById(id) != nullptr) return;
  if (TNod* n = holder->DeclareProperty(id, ClassTNodPropBoolean, kNodDeclared, name))
    SetAsBoolean(*n, value);
}

void WriteCheckRow(THTMLBuffer& p, uint32_t label, TNod* holder, int32_t id) {
  if (holder == nullptr) return;
  // No row appears for a parameter that was never declared on the holder.
  if (TNod* n = holder->ChildById(id)) p.WriteLabelCheckBoxRow(GetText(label), true, n);
}

}  // namespace

// ---- the levels table

void TNodPlanning::WriteLevelsTable() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  const bool ranges = RangesByTime();
  // Remembered because the colour rows below move CurrentNode to the level being written, and the
  // page must get its own node back after each one.
  TNod* current = p->CurrentNode;
  p->BeginTableRightCol(300, 23);
  if (ranges) {
    p->BeginLabelRow(GetText(kTextSlotsPerPeriod));
    p->WriteNodeValueEditor(ChildById(kPlanningPlgCount), true, 3);
    p->EndLabelRow();
  } else if (TNod* kind = ChildById(kPlanningKind)) {
    // The choices are joined by "|" and the selected one is marked with "#": for kind_ 1 the text
    // has the form "0=..|#1=..|2=..".
    std::string choices;
    const uint32_t texts[] = {kTextLegendBoth, kTextLegendLabel, kTextLegendValue};
    for (int i = 0; i < 3; ++i) {
      if (i > 0) choices += '|';
      if (i == kind_) choices += '#';
      choices += IntToStr(i) + "=" + GetText(texts[i]);
    }
    p->WriteLabelChoiceRow(GetText(kTextLegendChoice), choices, 0, kind);
  }
  p->WriteSubtitleRow(GetText(kTextPeriodList));
  const int count = LevelCount();
  // Adding and removing levels takes user level 2 as well as write permission; the count limits
  // then go to the two buttons as their last argument.
  if (p->UserLevel >= 2 && p->WritePermission) {
    p->BeginLabelRow("");
    p->WriteImageSubmit(kPlanningCmdAddLevel, kPicAdd, kTextAdd, count < MaxLevels());
    p->WriteImageSubmit(kPlanningCmdRemoveLevel, kPicDelete, kTextDelete, count > MinLevels());
    p->EndLabelRow();
  }
  p->EndTable();

  // The levels, five rows per column (three for a time-range schedule).
  const int per_column = ranges ? 3 : 5;
  p->Write("<table cellspacing=4><tr><td valign=top><table>");
  int row = 0;
  // Called before each row. The test on row keeps the first one from closing an empty column; with
  // five rows per column, the sixth and the eleventh open a new one.
  auto next_row = [&]() {
    if (row > 0 && row % per_column == 0) p->Write("</table></td><td valign=top><table>");
    ++row;
  };
  // A time-range schedule shows a fixed OFF row as period 0 that has no level node behind it. Its
  // levels are therefore numbered from 1, Level(0) as period 1, and the OFF row takes one of the
  // three places in the first column.
  if (ranges) {
    next_row();
    p->Write("<tr><td><b>");
    p->WriteEscaped(GetText(kTextPeriod) + " 0");
    p->Write("</b></td><td>OFF</td></tr>");
  }
  for (int n = 0; n < count; ++n) {
    TNodPlanningPeriod* level = Level(n);
    next_row();
    p->Write("<tr><td nowrap><b>");
    p->WriteEscaped(GetText(kTextPeriod) + " " + IntToStr(ranges ? n + 1 : n));
    if (n == 0 && !ranges) p->WriteEscaped(" " + GetText(kTextOff));
    p->Write("</b></td><td>");
    p->WriteNodeTextInput(20, false, level, "", "", false, "");
    p->Write("</td>");
    if (!ranges) {
      p->CurrentNode = level;
      p->WriteChildColorRow(kPlanningPeriodColor, "", false, false, 0, true);
      p->CurrentNode = current;
    }
    p->Write("</tr>");
  }
  p->Write("</table></td></tr></table>");

  // Anticipation.
  p->BeginTableRightCol(300, 23);
  p->WriteSectionTitleRow(GetText(kTextAnticipation));
  p->WriteLabelCheckBoxRow(GetText(kTextAnticipationOn), p->WritePermission, ChildById(kPlanningAdvance));
  if (advance_) {
    std::string choices;
    for (int n = 0; n < count; ++n) {
      if (n > 0) choices += '|';
      if (n == adv_period_) choices += '#';
      // The number before "=" stays the level index, just the shown period number is shifted for
      // time ranges: index 0 reads as period 1 there.
      choices += IntToStr(n) + "=" + GetText(kTextPeriod) + " " + IntToStr(ranges ? n + 1 : n) + ":  " +
                 std::string(Level(n)->Value());
    }
    p->WriteLabelChoiceRow(GetText(kTextAnticipatedPeriod), choices, 0, ChildById(kPlanningAdvPeriod));
    WriteAnticipationTimes();
  }
  p->EndTable();
}

// Pairs each time property of the schedule with the owner's input pin of the same purpose. Owners
// that are no resource get no rows.
void TNodPlanning::WriteAnticipationTimes() {
  THTMLBuffer* p = CurrentPageBuffer;
  TNod* owner = Parent();
  if (p == nullptr || owner == nullptr || !owner->IsOfClass(ClassTNodRess)) return;
  for (const auto& [label, property, pin] :
       {std::tuple{kTextAdvanceStart, kPlanningAdvTimeStart, kOwnerAdvTimeStartPin},
        std::tuple{kTextAdvanceStop, kPlanningAdvTimeStop, kOwnerAdvTimeStopPin}}) {
    auto* input = dynamic_cast<TNodPropIOIn*>(owner->ChildByIdOfClass(pin, ClassTNodPropIOIn));
    // While the input is linked, the resource copies the link's value into this property, so an
    // edited time would be overwritten; it is shown as text instead. Users below level 2 get the
    // text too.
    const bool linked = input != nullptr && input->IsLinked();
    TNod* node = ChildById(property);
    if (node == nullptr) continue;
    p->BeginLabelRow(GetText(label));
    if (p->UserLevel < 2 || linked) {
      p->WriteEscaped(": " + GetAsText(*node));
    } else {
      p->WriteNodeValueEditor(node, true, 5);
    }
    p->EndLabelRow();
  }
}

// ---- the schedule as a synoptic actor

void TNodPlanning::AnswerActorCall(TActorCall& call) {
  // Set before the kind is looked at, so the caller gets the target even for a kind that is not
  // handled here.
  call.Target = this;
  THTMLBuffer* page = CurrentPageBuffer;
  const bool year = IsOfClass(ClassTNodPlanningYear);
  switch (call.Kind) {
    case kActCallContent:
      if (page != nullptr) WriteEditorPage(&call);
      return;
    // Permission[0] comes from the caller, for example from the page's WritePermission in
    // OnPageService. A call that fails a test is dropped without any answer.
    case kActCallSetParam: {
      // A posted field of the editor, for a user who may write the schedule.
      if (page == nullptr || call.Permission[0] == 0 || !UserLevelAtLeast(GetWriteLevel())) return;
      // For a time-range schedule the field is handled under the overview's page code. The code is
      // put back afterwards because the page is still in use by the caller.
      const int32_t saved = page->PageCode;
      if (RangesByTime()) page->PageCode = kPlanningPageOverview;
      // The serial number 0 stands for no user, as it does in the resource's CheckEdited.
      HandleEditorCommand(kActionField, call.Code, call.ActorNumber, call.Value,
                          page->User != nullptr ? page->User->Serial() : 0);
      page->PageCode = saved;
      return;
    }
    case kActCallSizeMode:
      call.AnswerByte = 2;
      return;
    case kActCallCreate:
      // The modify flag is declared on the actor itself and just for this class, found by name;
      // the other parameters go to call.Params.
      if (call.Actor != nullptr && NodClassInheritsNamed(&call.Actor->Class(), "TNodWebActRess"))
        DeclareBoolean(call.Actor, kPlanningActorModify, kTextParamModify, false);
      DeclareBoolean(call.Params, kPlanningActorVFM, kTextParamVFM, true);
      DeclareBoolean(call.Params, kPlanningActorValid, kTextParamValid, true);
      if (year) {
        DeclareBoolean(call.Params, kPlanningActorCVSD, kTextParamCVSD, false);
        DeclareBoolean(call.Params, kPlanningActorViewDayKind, kTextParamViewDayKind, false);
      }
      return;
    case kActCallParamPage: {
      if (page == nullptr) return;
      // The typical-days setting decides on the weekends row at the end: that row is offered while
      // the setting is off or not declared. The rows written here match what the create call
      // declared.
      TNod* kind = call.Params != nullptr ? call.Params->ChildById(kPlanningActorViewDayKind) : nullptr;
      if (year) WriteCheckRow(*page, kTextTypicalDays, call.Params, kPlanningActorViewDayKind);
      if (call.Actor != nullptr && NodClassInheritsNamed(&call.Actor->Class(), "TNodWebActRess"))
        WriteCheckRow(*page, kTextModifiable, call.Actor, kPlanningActorModify);
      WriteCheckRow(*page, kTextShowForced, call.Params, kPlanningActorVFM);
      if (year && (kind == nullptr || !GetAsBoolean(*kind)))
        WriteCheckRow(*page, kTextShowWeekends, call.Params, kPlanningActorCVSD);
      return;
    }
    default:
      return;
  }
}
