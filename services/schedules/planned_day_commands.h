// The planned-command companion of the daily schedule resource (class 723): the data center plans day tables
// (96 quarter hours) with a forcing level; the resource polls it every 10 s and takes a due command's table
// and level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/commands/planned_commands.h"

// The level byte of a command without a level: the resource keeps its forcing.
constexpr uint8_t kPTCNoLevel = 254;

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodPTC_PlanningQ : public TNodPTC {
 public:
  const TNodClass& Class() const override;
  void SetUpCommands() override;
  void WriteCommandList(std::string& out) override;
  void WriteCommandState(std::string& out) override;
  // Field 5 the day table (48 raw characters or hexadecimal pairs; absent: all 0), field 6 the level
  // (absent: 254); at least one of them.
  int ApplyCommand(int32_t time, int32_t number, std::string_view body) override;
  // The day table as 96 hexadecimal digits.
  std::string CommandValueText(int entry) override;

  void Describe(std::string_view title, std::string_view level_labels);
  // Hands over the quality, the level and the day table; true with a due command's table (cut to
  // max_length) and level.
  bool Poll(int quality, int& level, std::string& day, int max_length);
  uint8_t CommandLevel(int entry) const;

 private:
  int level_ = 0;
  std::string day_;
  int32_t changed_ = 0;
  std::string labels_;
};

ORVO_NOD_CLASS(TNodPTC_PlanningQ);
