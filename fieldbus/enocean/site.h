// The EnOcean radio network site (`TNodRessIE_OSENet`, class 367): the resource that stands for one radio
// network. Up to four connections feed it (its Connexion alias and Cnx2..Cnx4); every telegram they decode
// comes to `ReceiveTelegram`, which finds the device resource below the site by its sender ID, lets it
// decode the telegram or records its teach-in profile, and while the search mode is on keeps one telegram
// of an unknown sender as the learn candidate that the installer turns into a device on the learn page.
// The device list page shows every device with its reception date, counter and signal strength.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fieldbus/enocean/session.h"
#include "resources/points/ie_site.h"

class TNodRessIEEOM;

// Child ids of the site.
enum : int32_t {
  kOseCnx2 = 46,
  kOseCnx3 = 47,
  kOseCnx4 = 48,
  kOseSearchMode = 49,
};

// Search modes.
enum : int8_t { kOseSearchOff = 0, kOseSearchLearn = 1, kOseSearchAny = 2 };

// Page codes and posted actions.
enum : int32_t {
  kOseServiceParameters = 13,
  kOseServiceLearn = 38,
  kOseServiceDeviceList = 39,
  kOseActionAutoRefresh = 27,
  kOseCommandResetCounters = 38,
};

constexpr uint32_t kClassIdOseNet = 367;
constexpr int32_t kOseConnectTimeout = 2400;
// The request parameter of the learn page that names the class to create (0 cancels).
constexpr char kOseLearnParameter[] = "ZIRClass";

// The profile of a teach-in telegram.
struct TEnOceanProfile {
  uint8_t Rorg = 0;
  int32_t Func = 0;
  int32_t Type = 0;
  int32_t Manufacturer = 0;
};

// True when the telegram is a teach-in telegram that carries a profile (4BS with DB0 bits 7..3 = 10000, or
// UTE); the profile filled.
bool DecodeTeachIn(const TEnOceanTelegram& t, TEnOceanProfile& profile);
// The readable text of a profile: the manufacturer and the function and type names that are known.
std::string DescribeProfile(const TEnOceanProfile& profile);
// Whether a telegram of an unknown sender becomes the learn candidate in the search mode.
bool IsLearnCandidate(const TEnOceanTelegram& t, int8_t search_mode);

// The address property of the devices: the sender ID, 8 hexadecimal digits.
class TNodRessIEEnOceanAdd : public TNodPropIEAddress {
 public:
  const TNodClass& Class() const override;
  std::string GetAddressText() override;
  void SetAddressText(std::string_view text) override;
  void WriteAddressEditor(THTMLBuffer& page, bool editable) override;

  uint32_t SenderId() const { return id_; }
  void SetSenderId(uint32_t id) { id_ = id; }

 private:
  uint32_t id_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRessIE_OSENet : public TNodRessIESite, public TEnOceanNetwork {
 public:
  const TNodClass& Class() const override;

  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  const TNodClass& GetAddressClass() const override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;

  // ---- the seam of the links (EnOcean link, operator panel link)
  bool ReceiveTelegram(const TEnOceanTelegram& t, TEnOceanAnswerer*& device) override;

  // The first device of the subtree (pre-order) whose address is the ID; nullptr when none.
  TNodRessIEEOM* FindDevice(uint32_t id) const;
  // Creates a device of the class for the candidate (nothing for another class); the candidate is dropped.
  TNodRessIEEOM* CreateLearnedDevice(uint32_t class_id);

  int8_t SearchMode() const { return search_mode_; }
  bool HasCandidate() const { return candidate_.SenderId != 0; }
  const TEnOceanTelegram& Candidate() const { return candidate_; }
  void DropCandidate() { candidate_ = TEnOceanTelegram{}; }
  bool AutoRefresh() const { return auto_refresh_; }

 private:
  void WriteLearnPage(THTMLBuffer& page);
  void WriteProfileButton(THTMLBuffer& page, uint32_t class_id);
  void WriteSearchModeRow(THTMLBuffer& page, bool editable);
  void WriteDeviceList(THTMLBuffer& page);

  int8_t search_mode_ = kOseSearchOff;
  TEnOceanTelegram candidate_;
  bool auto_refresh_ = false;
};

ORVO_NOD_CLASS(TNodRessIEEnOceanAdd);
ORVO_NOD_CLASS(TNodRessIE_OSENet);
