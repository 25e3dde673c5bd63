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

enum : int32_t {
  kTDBMEAreaProp = 37,
  kTDBMEFirstColourProp = 38,  // 38 .. 42: the colours of the energies
  kTDBMEFirstInput = 43,
};
inline constexpr int kTDBMEEnergies = 5;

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

  // The store field of the energy (0 when unbound) and its colour.
  int EnergyField(int energy) const { return fields_[energy]; }
  const std::string& EnergyColour(int energy) const { return colours_[energy]; }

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
