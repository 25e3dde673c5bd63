// The distribution dashboard (class 698): how one quantity is shared among up to seven series of its record
// store (class 21, fields "Serie001".. in one unit), each fed by an input pin "_<field>". Its page shows one
// column chart of all series over the selected day, month or year, and for the zoom period a pie of the
// series' consumptions (a series without one is left out) and a minimum / average / maximum table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "energy/dashboards/dashboard.h"
#include "energy/dashboards/dashboard_kit.h"

enum : int32_t {
  kTDBRepFirstColourProp = 37,  // 37 .. 43: "Color001" .. "Color007"
  kTDBRepFirstInput = 44,
};
inline constexpr int kTDBRepSeriesMax = 7;

// The class keeps the name its stored class id is listed under (nodes/class_ids.inc).
class TNodRessTDB_Rep : public TNodRessTDB {  // NOLINT(readability-identifier-naming)
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;
  int32_t GetZCARecordKind() override;
  void DescribeZCARecord(TNod& companion) override;
  void BindZCAInputs(TNod& companion) override;
  void WriteDashboard(THTMLBuffer& page) override;

  int SeriesCount() const;
  std::string SeriesColour(int series) const;  // series 1 .. 7, #RRGGBB
  // The pie slices of the zoom period: one per series whose consumption can be computed.
  std::vector<TPieSlice> PieSlices() const;

 protected:
  void WriteKindParameterRows(THTMLBuffer& page) override;

 private:
  void WriteContent(THTMLBuffer& page);
  void WriteResizeScript(THTMLBuffer& page);

  std::array<std::string, kTDBRepSeriesMax> colours_;
};
ORVO_NOD_CLASS(TNodRessTDB_Rep);
