// The set-point table (326): the operator chooses one of two to eight predefined values. Each choice is an
// analog input pin "In" + n with a "Caption" child; the resource publishes the number of the chosen entry
// (`Index`), its value (`Value`) and its caption (`Caption`), and pulses its witness for one cycle after
// every new choice.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "resources/resource.h"

class TNodPropIO;

// Child ids of the set-point table.
enum : int32_t {
  kSetTableIndex = 35,
  kSetTableValue = 36,
  kSetTableCaption = 37,
  kSetTableCountIndex = 38,
  kSetTableManualVal = 39,
  kSetTableKind = 40,
  kSetTableFirstInput = 41,  // In1..In8: 41..48
};

// Page codes and the posted buttons of the parameters tab.
enum : int32_t { kSetTableServiceParams = 13, kSetTableAddEntry = 25, kSetTableRemoveEntry = 26 };
// The legend kinds: caption and value, caption, value.
enum : int8_t { kSetTableShowBoth = 0, kSetTableShowCaption = 1, kSetTableShowValue = 2 };

constexpr int kSetTableMinEntries = 2;
constexpr int kSetTableMaxEntries = 8;
constexpr char kSetTableNoCaption[] = "- -";

class TNodRessSetPoint : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // Buttons 25 (one more entry) and 26 (one fewer).
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  // By Kind: Caption " = " Value, Caption, or Value.
  std::string GetStateText() override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  // ManualVal := the number of the text (held to the entries), then the cycle runs at once.
  void SetValueFromText(std::string_view text) override;
  // The panel's buttons of the resource page; a key or an entered text sets the value in the panel
  // operator's name.
  void DrawPanelWidget(TNodRess* terminal, TNod* page, std::string_view text, uint8_t key, bool allowed,
                       TPanelNav& nav, TZUIDisplaySender& display) override;
  void WriteSmallScreenFields(THTMLBuffer& page) override;
  std::string GetShortStatus() override;
  void SetFromRemoteText(std::string_view text) override;
  // The sprite: the caption and the value of the current choice.
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;

  // n held to 2..8: the inputs above it are deleted (a choice among them becomes n), the missing ones up to
  // it are made with their caption "- -".
  void SetCount(int n);

  int Index() const { return index_; }
  double Value() const { return value_; }
  const std::string& Caption() const { return caption_; }
  int8_t CountIndex() const { return count_; }
  int8_t ManualVal() const { return manual_; }
  // The input pin of entry n (1..8), nullptr when it does not exist.
  TNodPropIO* InputPin(int n) const;
  // The entry's text by Kind: its caption and value, its caption or its value.
  std::string EntryText(int n) const;

 private:
  // The choice list of the entries, bound to ManualVal.
  void WriteChoiceList(THTMLBuffer& page);
  void CreateInput(int n);

  uint8_t index_ = 0;
  double value_ = 0;
  std::string caption_;
  int8_t count_ = kSetTableMinEntries;
  int8_t manual_ = 1;
  int8_t kind_ = kSetTableShowBoth;
  int8_t last_choice_ = 0;
};

ORVO_NOD_CLASS(TNodRessSetPoint);
