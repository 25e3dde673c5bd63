// The action schedule: a list of dated actions ("label=value" texts of at most 31 characters, one per
// date, sorted by date) held by TNodPropPlanningAction, and TNodRessPlanningAction, which publishes at each
// new local second the current action (the last whose date has passed): its label (Caption), its value, its
// index (1-based, 0 when none) and the number of actions. Each change of the index gives a one-second alarm
// pulse. The list's value, saved with the configuration and exchanged as a file, is its TAB-separated text:
//
//   Année<TAB>Mois<TAB>Jour<TAB>Heure<TAB>Minute<TAB>Seconde<TAB>Libellé=Valeur<TAB>Index<CR><LF>
//   2025<TAB>03<TAB>10<TAB>08<TAB>00<TAB>00<TAB>Mode=Confort<TAB>1<CR><LF>
//
// A text read is merged into the list: an action of a date already listed replaces its text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource.h"

class TBuffer;

constexpr size_t kActionTextMax = 31;
constexpr size_t kActionLineMax = 255;

// One action: its local date (seconds since 2000) and its text.
struct TActionRecord {
  int32_t Date = 0;
  std::string Text;
  friend bool operator==(const TActionRecord&, const TActionRecord&) = default;
};

class TNodPropPlanningAction : public TNodPropVirtualBLOB {
 public:
  const TNodClass& Class() const override;
  // The list text as a blob (in the shared scratch buffer).
  bool GetValue(TZODValue& value) override;
  // A blob or a text is merged into the list (ReadText).
  bool SetValue(const TZODValue& value) override;

  // The list text (header line, then one line per action).
  std::string WriteText() const;
  // Merges the lines of a list text; answers how many lines were taken. Lines without a date (fewer than
  // the six date fields, or a date out of range) are skipped.
  int ReadText(std::string_view text);
  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  // Record i, 1-based; nullptr outside 1..Count.
  const TActionRecord* GetAction(int32_t i) const;
  // The index of the last record whose date is not after the date; 0 when none.
  int32_t FindAction(int32_t date) const;
  // Replaces the record of the same date or inserts it in date order.
  void PutAction(const TActionRecord& record);
  void ClearList();

 private:
  std::vector<TActionRecord> records_;
};

enum : int32_t {
  kActionClear = 35,
  kActionIndex = 36,
  kActionCountPin = 37,
  kActionCaption = 38,
  kActionValue = 39,
  kActionList = 40,
  kActionCaptAndValue = 41,
};

// Tabs and buttons of the page.
enum : int32_t {
  kActionServiceParameters = 13,
  kActionServiceExport = 28,
  kActionServiceImport = 29,
  kActionButtonClear = 25,
  kActionButtonExport = 26,
  kActionButtonImport = 27,
};

class TNodRessPlanningAction : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void GetKindRecord(TKindRecord& record) override;

  TNodPropPlanningAction* List() const { return list_; }
  int32_t Index() const { return index_; }
  int32_t ActionCount() const { return count_; }
  // The current action's text before the first "=", and between the first and the second "=".
  std::string Caption() const;
  std::string ActionValue() const;

 private:
  void WriteParametersTab(THTMLBuffer& page, bool editable);

  TNodPropPlanningAction* list_ = nullptr;
  std::string text_;
  int32_t index_ = 0;
  int32_t count_ = 0;
  int32_t last_second_ = 0;
  bool capt_and_value_ = false;
};

ORVO_NOD_CLASS(TNodPropPlanningAction);
ORVO_NOD_CLASS(TNodRessPlanningAction);
