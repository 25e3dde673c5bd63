// The tele-information client site (class 670): a meter whose tele-information a decoding module keeps and
// the tele-information client link (fieldbus/meters/tic_client/session.h) asks for group by group. The
// site has a meter kind 0..5 and one import variable "CPTn" per ticked entry of the kind's catalogue
// (fieldbus/meters/tic_client/frames.h): a real for a number entry, a text for a text entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/points/ie_site.h"

class TNodRessImportExport_;

enum : int32_t {
  kTicClientEKind = 46,
};
// Page codes and posted fields.
enum : int32_t {
  kTicClientServiceParameters = 13,
  kTicClientServiceVariables = 39,
  kTicClientPageSelectAll = 25,
  kTicClientPageUnselectAll = 26,
  kTicClientFieldEntry = 7,
};

constexpr uint32_t kClassIdTicClientSite = 670;

// The address of a variable: the entry index and the entry's group, field and description.
class TNodPropIEAddressEuridisTeleInfo : public TNodPropIEAddress {
 public:
  const TNodClass& Class() const override;
  std::string GetAddressText() override;
  void SetAddressText(std::string_view text) override;
  void WriteAddressEditor(THTMLBuffer& page, bool editable) override;

  // Clamps the index to the kind of the site above and copies the entry's fields.
  void SetEntryIndex(int32_t index);
  int32_t EntryIndex() const { return index_; }
  uint8_t Group() const { return group_; }
  uint8_t Field() const { return field_; }
  const std::string& Description() const { return description_; }

 private:
  int32_t index_ = 0;
  uint8_t group_ = 0;
  uint8_t field_ = 0;
  std::string description_;
};

class TNodRessIESiteEuridisTeleInfo : public TNodRessIESite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  const TNodClass& GetAddressClass() const override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;

  // Frees the variable of the entry with remove, else makes it when absent.
  void SetEntryVariable(int32_t index, bool remove);
  TNodRessImportExport_* EntryVariable(int32_t index) const;
  int32_t EKind() const { return ekind_; }

 private:
  int32_t ekind_ = 0;
};

ORVO_NOD_CLASS(TNodPropIEAddressEuridisTeleInfo);
ORVO_NOD_CLASS(TNodRessIESiteEuridisTeleInfo);
