// The Euridis bus site (class 671): one meter or concentrator on a Euridis bus read by the Euridis link
// (fieldbus/meters/euridis/session.h). It holds the meter address (12 decimal digits), the meter kind 0..5
// (catalogue types 6..11, fieldbus/meters/catalogue.h), the reading period and the count of failed readings;
// the user ticks on its page the values to keep, each an integer import variable "EURn" whose address holds
// the entry's byte offset and count in the meter's answer data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "resources/points/ie_site.h"

class TNodRessImportExport_;

enum : int32_t {
  kEuridisEKind = 46,
  kEuridisAddress = 47,
  kEuridisTimer = 48,
  kEuridisFrequence = 49,
  kEuridisRefresh = 50,
  kEuridisError = 51,
  kEuridisCountError = 52,
};
// Page codes and posted fields.
enum : int32_t {
  kEuridisServiceParameters = 13,
  kEuridisServiceVariables = 39,
  kEuridisPageSelectAll = 25,
  kEuridisPageUnselectAll = 26,
  kEuridisFieldEntry = 7,
};

constexpr uint32_t kClassIdEuridisSite = 671;
constexpr int kEuridisKindLast = 5;
constexpr int kEuridisFirstType = 6;
constexpr int32_t kEuridisCountErrorMax = 2000000000;
constexpr size_t kEuridisDescriptionMax = 63;
constexpr size_t kEuridisAddressMax = 12;

// The address of a Euridis variable: the entry index and the entry's byte offset, count and description.
class TNodPropIEAddressEuridisBUS : public TNodPropIEAddress {
 public:
  const TNodClass& Class() const override;
  std::string GetAddressText() override;
  void SetAddressText(std::string_view text) override;
  void WriteAddressEditor(THTMLBuffer& page, bool editable) override;

  // Clamps the index to the kind of the site above and copies the entry's fields.
  void SetEntryIndex(int32_t index);
  int32_t EntryIndex() const { return index_; }
  uint8_t Offset() const { return offset_; }
  uint8_t Octet() const { return octet_; }
  const std::string& Description() const { return description_; }

 private:
  int32_t index_ = 0;
  uint8_t offset_ = 0;
  uint8_t octet_ = 0;
  std::string description_;
};

class TNodRessIESiteEuridisBUS : public TNodRessIESite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;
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
  bool HasVariables() const;
  int EntryCount() const;

  // ---- the link's side
  bool ReadRequest() const { return read_request_; }
  void ClearReadRequest() { read_request_ = false; }
  // Error := true (counted at the next cycle).
  void RaiseError();

  int32_t EKind() const { return ekind_; }
  const std::string& Address() const { return address_; }
  int32_t Timer() const { return timer_; }
  int32_t Frequence() const { return frequence_; }
  int32_t CountError() const { return count_error_; }

 private:
  void WriteParameters(THTMLBuffer& page, bool editable);
  void WriteVariables(THTMLBuffer& page, bool editable);

  int32_t ekind_ = 0;
  std::string address_;
  int32_t timer_ = 0;
  int32_t frequence_ = 10;
  int32_t count_error_ = 0;
  bool error_ = false;
  bool read_request_ = true;
};

ORVO_NOD_CLASS(TNodPropIEAddressEuridisBUS);
ORVO_NOD_CLASS(TNodRessIESiteEuridisBUS);

// The Euridis site whose connection link is the listener; nullptr for another listener.
TNodRessIESiteEuridisBUS* EuridisSiteOfListener(TNod* alias);
