// TNodPropGridPref: the column preference of one list page (which columns a grid shows, in which order, and
// whether its rows use a small or a bold font), stored as a short text "S;B;|key|key|". A grid applies it
// with THTMLGrid::ApplyColumnPrefs; subclasses give the column vocabulary (keys and caption texts) and the
// defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/named.h"
#include "nodes/properties.h"

constexpr int kGridPrefSlots = 30;
constexpr size_t kGridPrefKeyMax = 19;

// Page of the preference: controls page 1 (1 small, 2 bold) and page 2 (field n = slot n).
constexpr int32_t kGridPrefStyleCode = 1;
constexpr int32_t kGridPrefSmallField = 1;
constexpr int32_t kGridPrefBoldField = 2;
constexpr int32_t kGridPrefColumnCode = 2;

// Texts of the page.
enum : int32_t {
  kTextTableSetup = 934010,  // "Mise en page de tableau"
  kTextTextStyle = 934011,   // "Style du texte"
  kTextSmall = 934012,       // "Petit"
  kTextBold = 934013,        // "Gras"
  kTextColumns = 934014,     // "Colonnes"
  kTextColumn = 934015,      // "Colonne"
};
constexpr uint32_t kPicGridPref = 239239;

class TNodPropGridPref : public TNodPropVirtualString {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  void WritePage() override;

  // The key (at most 19 characters) and caption text of a column number; empty and 0 in the base.
  virtual std::string ColumnKey(int column) const;
  virtual int32_t ColumnCaptionId(int column) const;

  std::string FormatValue() const;
  void ParseValue(std::string_view text);
  int ColumnByKey(std::string_view key) const;
  // The posted controls of its page (1/1 small, 1/2 bold, 2/n slot n).
  void ApplyPostedFields();
  // The editor rows (one slot per row) and the select of one slot.
  void WriteEditor();
  void WriteColumnSelect(int slot);

  uint8_t SectionFlags = 0;  // bit 0 no column section, bit 1 no text style section
  uint8_t Slots[kGridPrefSlots] = {};
  uint8_t SlotCount = 0;
  uint8_t ColumnBound = 0;  // columns run 1 .. bound - 1
  bool Small = false;
  bool Bold = false;
};

ORVO_NOD_CLASS(TNodPropGridPref);
