// The pages of the transfer law: the status, coordinates, graph and parameters tabs, the witness rows and
// the posted edits of the coordinate table and of the graph.
#include "energy/transfer_law/transfer_law.h"
#include "energy/transfer_law/transfer_law_texts.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"

void TNodRessLT::WriteWitnessDelayRows(THTMLBuffer& page, bool editable) {
  WriteChildInputRow(page, *this, kTextLawThresholdMin, kLawWMin, editable);
  WriteChildInputRow(page, *this, kTextLawMaximum, kLawWMax, editable);
  WriteChildInputRow(page, *this, kTextLawHysteresis, kLawWHysteresis, editable);
  TNodRess::WriteWitnessDelayRows(page, editable);
}

bool TNodRessLT::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                std::string_view value) {
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  if (page.UserLevel < 2) return false;
  int32_t high = 0;
  int32_t low = 0;
  if (!ParseControlName(name, high, low)) return false;
  // The table's controls are named by page code 1 and field index; the graph names each point by its
  // cell (3 + point) and the curve's row, 1.
  if (service == kLawServiceCoordinates && high == 1) ApplyCoordinateField(low, value);
  if (service == kLawServiceGraph && low == 1) ApplyGraphPoint(high, value);
  return false;
}

void TNodRessLT::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextLawParamsTab, this, kLawServiceParams, "", 0);
}

void TNodRessLT::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRess::WritePageBody(page, service);
}

void TNodRessLT::WriteCoordinateTable(THTMLBuffer&, bool, std::string_view, std::string_view, bool) {}
void TNodRessLT::WriteGraph(THTMLBuffer&, bool, const TLawGraphStyle&) {}
TLawGraphStyle TNodRessLT::OwnGraphStyle(std::string_view background) const {
  TLawGraphStyle s;
  s.StepX = step_x_;
  s.StepY = step_y_;
  s.Background = std::string(background);
  s.Level = color_level_;
  s.GridY = color_grid_y_;
  s.GridX = color_grid_x_;
  s.Value = color_value_;
  s.Curve = color_curve_;
  return s;
}
void TNodRessLT::WriteParamsBody(THTMLBuffer&) {}
void TNodRessLT::WriteStateBody(THTMLBuffer&) {}
