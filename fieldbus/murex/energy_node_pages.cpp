// The pages of the energy measurement nodes: the status tab with one line per phase, the parameters tab
// (pins or resources, the index initialisation rows) and the variables tab (one check box per measure of
// the node, select all and unselect all).
#include <cmath>

#include "fieldbus/murex/energy_node.h"
#include "fieldbus/murex/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"

using energy::kMeasureRows;
using energy::MeasureRow;

namespace {

// Cells per line of the variables table. The heading spans four columns and each cell takes 25% of
// the width, so all three change together.
constexpr int32_t kPicNemButton = 4525;
constexpr int kColumns = 4;

std::string IndexText(double x) {
  return FloatToTextSep(x, 8, ',', true);
}

}  // namespace

// Both extra tabs need user level 3. WritePageBody tests the level again, so a service code
// requested without its tab still draws no parameters or variables.
void TNodRessNEM::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextNemParameters, this, kNemServiceParameters, "", 0);
  page.WriteTabById(kTextNemVariables, this, kNemServiceVariables, "", 0);
}

void TNodRessNEM::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = PageMayEdit(page);
  // The page's current node is switched to this node while the rows are written and put back at
  // the end. An early return between the two would leave the page pointing at the wrong node.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kRessServiceState) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRowById(kTextNemStateLabel, GetStateText());
    WritePhaseLines(page);
    page.EndTable();
  } else if (service == kNemServiceParameters) {
    if (page.UserLevel >= 3) WriteParameters(page, editable);
  } else if (service == kNemServiceVariables) {
    if (page.UserLevel >= 3) WriteVariables(page, editable);
  } else {
    TNodRess::WritePageBody(page, service);
  }
  page.CurrentNode = saved;
}

// A single-phase node keeps its status in status_[0] and shows one line under its own label; a
// three-phase node shows one line per phase.
void TNodRessNEM::WritePhaseLines(THTMLBuffer& page) {
  auto status_text = [](int8_t status) {
    // The mask keeps the text id within the four status texts, whatever the stored number: 5 gives
    // text 1, for example.
    return GetText(kTextPhaseStatus0 + static_cast<int32_t>(status & 3));
  };
  if (kind_ != energy::kNodeThree) {
    page.WriteLabelNoteRow(GetLabel(), status_text(status_[0]));
    return;
  }
  for (int p = 1; p <= 3; ++p) {
    // A delta connection has no line for L2; L1 and L3 remain.
    if (p == 2 && IsDeltaConnection()) continue;
    page.WriteLabelNoteRowById(kTextPhaseL1 + p - 1, status_text(status_[p - 1]));
  }
}

void TNodRessNEM::WriteParameters(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  // The mark "#" goes in front of the entry that is currently chosen: with view_mode_ 1 the list
  // is "0=...|#1=...|".
  const std::string choices = std::string(view_mode_ == 0 ? "#" : "") + "0=" + GetText(kTextViewPins) + "|" +
                              (view_mode_ == 1 ? "#" : "") + "1=" + GetText(kTextViewResources) + "|";
  if (editable)
    page.WriteChildChoiceRow(GetText(kTextViewChoice), kNemViewMode, choices, 200);
  else
    page.WriteLabelNoteRowById(kTextViewChoice,
                               GetText(view_mode_ == 0 ? kTextViewPins : kTextViewResources));
  page.EndTable();
  page.BeginTable(23, 0, 0, "");
  page.Write("<tr><td colspan=\"4\"><b>");
  page.WriteEscaped(GetText(kTextInitialisation));
  page.Write("</b></td></tr><tr><td></td>");
  for (int k = 0; k < 3; ++k) {
    page.Write("<td><b>");
    page.WriteEscaped(GetText(kTextIndexActive + k));
    page.Write("</b></td>");
  }
  page.Write("</tr>");
  // A three-phase node gets rows starting at ids 25, 28 and 31, that is entries 1, 4 and 7. Under
  // a delta connection one row of totals is enough, because ApplyIndexValue sets the entries of
  // the other two groups to 0.
  if (kind_ == energy::kNodeThree) {
    const bool delta = IsDeltaConnection();
    WriteIndexRow(page, GetText(delta ? kTextIndexTotal : kTextPhaseL1), kNemIndexFirstId, editable);
    if (!delta) {
      WriteIndexRow(page, GetText(kTextPhaseL1 + 1), kNemIndexFirstId + 3, editable);
      WriteIndexRow(page, GetText(kTextPhaseL1 + 2), kNemIndexFirstId + 6, editable);
    }
  } else {
    WriteIndexRow(page, "", kNemIndexFirstId, editable);
  }
  page.EndTable();
}

void TNodRessNEM::WriteIndexRow(THTMLBuffer& page, std::string_view caption, int32_t first_id,
                                bool editable) {
  page.Write("<tr><td>");
  page.WriteEscaped(caption);
  page.Write("</td>");
  for (int k = 0; k < 3; ++k) {
    const int32_t id = first_id + k;
    // The id on the page is not the entry number: IndexEntryOfId turns id 28 into entry 4, and
    // shifts it further for a phase node of a sensor module.
    const std::string value = IndexText(IndexEntry(IndexEntryOfId(id)).Value);
    page.Write("<td>");
    if (editable) {
      // The control name carries the page code and the id, which ApplyFormField gets back as
      // PostedPageCode and PostedIndex. The button beside it submits the bare id as its action
      // code, and this is how a typed value and a write order are told apart.
      page.WriteReadOnlyInput(10, false, false, "", MakeControlName(kNemFieldIndex, id), value);
      page.WriteScriptButton(HeaderSubmitScript(page, id), GetText(kTextIndexWrite), 0,
                             GetText(kTextIndexConfirm) + " ? (" + GetText(kTextIndexActive + k) + ")");
    } else {
      page.WriteEscaped(value);
    }
    page.Write("</td>");
  }
  page.Write("</tr>");
}

void TNodRessNEM::WriteVariables(THTMLBuffer& page, bool editable) {
  page.BeginTable(23, 0, -100, "");
  page.Write("<tr><td colspan=\"4\"><b>");
  page.WriteEscaped(GetText(kTextVariableList));
  page.Write("</b></td></tr>");
  int column = 0;
  uint32_t last_class = 0;
  for (int row = 0; row < kMeasureRows; ++row) {
    if (!RowOffered(row)) continue;
    const energy::TMeasureRow& r = MeasureRow(row);
    // A new line starts after four cells or when the measure class changes, so five measures of
    // one class take a line of four and a line of one. The test for column 0 avoids closing a line
    // that was not opened.
    if (column != 0 && (column == kColumns || r.ClassId != last_class)) {
      page.Write("</tr>");
      column = 0;
    }
    last_class = r.ClassId;
    if (column == 0) page.Write("<tr>");
    std::string caption = GetText(static_cast<int32_t>(r.Caption));
    // With measures shown as resources, a selected one appears under the label of its child, so a
    // renamed resource is recognised here. Without such a child the table caption stays.
    if (view_mode_ != 0 && RowSelected(row)) {
      if (auto* child = dynamic_cast<TNodRess*>(FindChildByNameOfClass(r.Name, ClassTNodRess)))
        caption = child->GetLabel();
    }
    page.Write("<td style=\"width:25%\">");
    page.WriteCheckBox(MakeControlName(kNemFieldRow, row), caption, RowSelected(row), editable);
    page.Write("</td>");
    ++column;
  }
  // The loop closes a line when the next one begins, so the last line is closed here.
  if (column != 0) page.Write("</tr>");
  page.EndTable();
}

void TNodRessNEM::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  if (service != kNemServiceVariables || !PageMayInstall(page)) return;
  page.AddHeaderConfirmButton(kPicNemButton, GetText(kTextSelectAll), GetText(kTextSelectAllConfirm) + " ?",
                              "", kNemPageSelectAll, this);
  page.AddHeaderConfirmButton(kPicNemButton, GetText(kTextUnselectAll),
                              GetText(kTextUnselectAllConfirm) + " ?", "", kNemPageUnselectAll, this);
}

// Handles the two toolbar actions. A refused request changes nothing but still ends in the
// redirect to the variables tab.
bool TNodRessNEM::HandlePageAction(THTMLBuffer& page, int32_t service) {
  if (service != kNemPageSelectAll && service != kNemPageUnselectAll)
    return TNodRess::HandlePageAction(page, service);
  // Only a posted request of an installer changes the measures (the buttons post it).
  if (page.RequestMethod == kHttpPost && PageMayInstall(page)) {
    if (service == kNemPageSelectAll) {
      ResetProfilChoice();
      SyncMeasureChildren(false);
    } else {
      // After this, profil_ holds 44 characters "0", so RowSelected answers false for each row.
      DeleteMeasureChildren();
      profil_.assign(kMeasureRows, '0');
      ChildChanged(kNemProfilChoice);
    }
  }
  page.RedirectToNode(this, kNemServiceVariables, "");
  return true;
}

// Maps ids 25..33 to entries 1..9. A phase node of a sensor module shows ids 25..27 but stands for
// its own group: phase 2 turns id 25 into entry 4. The result can pass 9 (id 33 on phase 3 gives
// 15), so callers that write check the range first.
int TNodRessNEM::IndexEntryOfId(int32_t id) const {
  int e = id - 24;
  if (kind_ != energy::kNodeThree && phase_number_ > 0) {
    const TEnergyNodeOwner* owner = Owner();
    if (owner != nullptr && owner->IsSensorModule()) e += 3 * (phase_number_ - 1);
  }
  return e;
}

void TNodRessNEM::ApplyIndexValue(int32_t id, std::string_view text) {
  const int e = IndexEntryOfId(id);
  if (e < 1 || e > 9) return;
  // Indexes are whole numbers: 1234.9 becomes 1234 and -1234.9 becomes -1234. The limit also fits
  // the signed 40-bit field in which a ring sensor receives the value.
  const double x = std::trunc(ClampFloat(SanitizeFloat(StrToFloat(text)), -kNemIndexLimit, kNemIndexLimit));
  IndexEntry(e).Value = x;
  // The typed value is the total of the circuit, so it sits in the first group and the other two
  // hold 0; otherwise their old values would add to it. Typing entry 1 clears entries 4 and 7.
  if (IsDeltaConnection()) {
    if (e + 3 <= 9) IndexEntry(e + 3).Value = 0;
    if (e + 6 <= 9) IndexEntry(e + 6).Value = 0;
  }
}

void TNodRessNEM::ApplyIndexWrite(int32_t id) {
  const int e = IndexEntryOfId(id);
  if (e < 1 || e > 9) return;
  IndexEntry(e).Pending = true;
  TEnergyNodeOwner* owner = Owner();
  // A sensor module is told at once. A ring sensor instead finds index_request_ on its next ready
  // pass and copies the entries from there.
  if (owner != nullptr && owner->IsSensorModule()) {
    owner->RequestIndexWrite(*this);
    return;
  }
  // The zeros stored for the other two groups have to reach the sensor too, so they are marked
  // along with the total.
  if (IsDeltaConnection()) {
    if (e + 3 <= 9) IndexEntry(e + 3).Pending = true;
    if (e + 6 <= 9) IndexEntry(e + 6).Pending = true;
  }
  index_request_ = true;
}

// Takes the index fields, the index buttons and the variable check boxes. Answering false after a
// field lets the remaining fields of the same form be applied, so the values are stored before a
// button marks them for writing.
bool TNodRessNEM::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                 std::string_view value) {
  if (page.UserLevel < 3) return TNodRess::ApplyFormField(page, service, name, value);
  const int action = THTMLBuffer::PostedActionCode(name);
  if (action == kActionField) {
    const int32_t code = page.PostedPageCode, field = page.PostedIndex;
    if (service == kNemServiceParameters && code == kNemFieldIndex && field >= kNemIndexFirstId &&
        field <= kNemIndexLastId) {
      ApplyIndexValue(field, value);
      return false;  // the other fields and the button follow
    }
    if (service == kNemServiceVariables && code == kNemFieldRow && field < kMeasureRows) {
      // A row that this node does not offer is taken without effect. Text other than "0" counts as
      // checked.
      if (RowOffered(field)) SetMeasureSelected(field, value != "0");
      return false;
    }
  }
  if (service == kNemServiceParameters && action >= kNemIndexFirstId && action <= kNemIndexLastId) {
    ApplyIndexWrite(action);
    return true;
  }
  return TNodRess::ApplyFormField(page, service, name, value);
}
