// The multi-energy dashboard (class 697): water, gas and electricity (one meter, or on-peak and off-peak)
// as fields of its record store (class 20), each fed by an input pin "_<field>" linked to the meter's
// index. Its page shows one column chart per energy over the selected day, month or year (the off-peak
// series beside the on-peak one), and for the zoom period a key figure per energy (also per square metre
// when `Area` is set) and a minimum / average / maximum table.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "energy/dashboards/dashboard.h"
#include "energy/dashboards/dashboard_store.h"

enum : int32_t {
  kTDBMEAreaProp = 37,
  kTDBMEFirstColourProp = 38,  // 38 .. 42: the colours of the energies
  kTDBMEFirstInput = 43,
};
inline constexpr int kTDBMEEnergies = 5;

// The record store of the multi-energy dashboard: its structure editor chooses the energies (water, gas,
// electricity as one meter or as on-peak and off-peak hours) instead of editing fields one by one.
class TNodZCA_TDB_ME : public TNodZCADashboard {  // NOLINT(readability-identifier-naming)
 public:
  const TNodClass& Class() const override;

 protected:
  void WriteEditorExtraRows(THTMLBuffer& page) override;
  bool ApplyEditorControls(THTMLBuffer& page) override;
};
ORVO_NOD_CLASS(TNodZCA_TDB_ME);

// The energy controls of the structure editor: the check boxes of water (2) and gas (3), the electricity
// choice (4: 0 none, 1 one meter, 2 on-peak and off-peak). They change the edited list and answer true when
// it changed; each field added has its label, unit and material.
enum : int { kTDBMEWaterControl = 2, kTDBMEGasControl = 3, kTDBMEElecControl = 4 };
bool ApplyEnergyControl(TZCAFieldsEdite& edit, int control, int value);
// The controls' current values as the edited list shows them.
int EnergyControlValue(const TZCAFieldList& list, int control);

// The class keeps the name its stored class id is listed under (nodes/class_ids.inc).
class TNodRessTDB_ME : public TNodRessTDB {  // NOLINT(readability-identifier-naming)
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;
  int32_t GetZCARecordKind() override;
  void BindZCAInputs(TNod& companion) override;
  void WriteDashboard(THTMLBuffer& page) override;
  const TNodClass& ZCACompanionClass() const override;
  void DescribeZCARecord(TNod& companion) override;

  // The store field of the energy (0 when unbound) and its colour.
  int EnergyField(int energy) const { return fields_[energy]; }
  const std::string& EnergyColour(int energy) const { return colours_[energy]; }

 protected:
  void WriteKindParameterRows(THTMLBuffer& page) override;

 private:
  void WriteKeyFigureOf(THTMLBuffer& page, int energy);
  void WriteResizeScript(THTMLBuffer& page, int charts);
  // The sections of the page; the number of charts.
  int WriteContent(THTMLBuffer& page);
  void WriteCharts(THTMLBuffer& page, int& counter);
  bool Bound(int energy) const;
  std::string Label(int energy) const;
  std::string Unit(int energy) const;

  std::array<uint8_t, kTDBMEEnergies> fields_{};
  std::array<std::string, kTDBMEEnergies> colours_;
  double area_ = 0;
};
ORVO_NOD_CLASS(TNodRessTDB_ME);

// The label (or name) and the unit (symbol, else name) of a store field, in UTF-8.
std::string DashboardFieldLabel(const TZCAFieldDescriptor& field);
std::string DashboardFieldUnit(const TZCAFieldDescriptor& field);
