// The DORIX sites: TNodRessIESiteZN ("ZEL-NET Site", class 622) stands for one remote station spoken to with
// the DORIX text commands. The client step machines (services/dorix/client_items.h) read the station's
// identity, state summaries, journal and traces through the site's connection and store them in the site and
// its variables (services/dorix/dorix_points.h), whose address property TNodPropIEAddressZN holds the
// station's resource number (0..999). Two variants: TNodRessIEBRIKDumo ("BRIK", 667), the one site of the
// local terminal on the terminal hardware, and TNodRessIEETusca ("E-Tusca", 685), the site of an alarm
// transfer unit that collects the events of many stations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/values.h"
#include "services/alarms/tele_site.h"

class TNodRessImportExport_;

// The address of a DORIX variable: the remote resource number and whether the ACTIF commands serve it.
class TNodPropIEAddressZN : public TNodPropIEAddress {
 public:
  enum : int32_t { kAddress = 1, kCmdActif = 2 };
  static constexpr int16_t kAddressMax = 999;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  std::string GetAddressText() override;
  void SetAddressText(std::string_view text) override;
  void WriteAddressEditor(THTMLBuffer& page, bool editable) override;

  int16_t Address() const { return address_; }
  bool CmdActif() const { return cmd_actif_; }
  void SetAddress(int32_t n);
  void SetCmdActif(bool on);

 private:
  int16_t address_ = 0;
  bool cmd_actif_ = false;
};

ORVO_NOD_CLASS(TNodPropIEAddressZN);

class TNodRessIESiteZN : public TNodRessIESiteTele {
 public:
  enum : int32_t {
    kReference = 80,
    kJrnlDir = 81,
    kMultiM = 82,
    kMaxReadRess = 83,
    kCorrelation = 84,
    kLastEventDate = 85,
    kKeyboardType = 86,
  };
  static constexpr size_t kIdentityMax = 15;
  static constexpr size_t kReferenceMax = 15;
  static constexpr int16_t kMaxReadRessDefault = 20;
  static constexpr int16_t kMaxReadRessMax = 1000;
  static constexpr int16_t kKeyboardTypeMax = 2;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void GetKindRecord(TKindRecord& record) override;
  const TNodClass& GetAddressClass() const override;
  // Trimmed of blanks and cut to 15 characters before the telemetry site stores it.
  void StoreIdentity(std::string_view text) override;
  std::string GetRemoteIdentity() override { return Identity(); }
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  const std::string& Reference() const { return reference_; }
  void SetReference(std::string_view text);
  const std::string& JrnlDir() const { return jrnl_dir_; }
  bool MultiM() const { return multi_m_; }
  int16_t MaxReadRess() const { return max_read_ress_; }
  bool Correlation() const { return correlation_; }
  int32_t LastEventDate() const { return last_event_date_; }
  int16_t KeyboardType() const { return keyboard_type_; }
  bool Building() const { return GetChildBoolean(*this, kIESiteBuild); }
  int8_t SiteKind() const { return static_cast<int8_t>(GetChildLong(*this, kKind)); }

 private:
  std::string reference_ = "?";
  std::string jrnl_dir_;
  bool multi_m_ = false;
  int16_t max_read_ress_ = kMaxReadRessDefault;
  bool correlation_ = false;
  int32_t last_event_date_ = 0;
  int16_t keyboard_type_ = 0;
};

ORVO_NOD_CLASS(TNodRessIESiteZN);

// The site of the local terminal. Its serial-port wiring runs only on the terminal hardware (hardware kind
// 1), whatever the application file holds.
class TNodRessIEBRIKDumo : public TNodRessIESiteZN {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void GetKindRecord(TKindRecord& record) override;
};

ORVO_NOD_CLASS(TNodRessIEBRIKDumo);

class TNodRessIEETusca : public TNodRessIESiteZN {
 public:
  const TNodClass& Class() const override;
};

ORVO_NOD_CLASS(TNodRessIEETusca);

// The hardware kind of the terminal, where the "BRIK" site stands for the terminal itself.
constexpr uint8_t kHardKindTerminal = 1;

// A site for a peer that identified itself (identity, password, its Kind, whether it builds its variables
// from the station's list): on the terminal hardware the one "BRIK" site, elsewhere a new ZEL-NET site in the
// resource folder; nullptr without resource folder.
TNodRessIESiteZN* AutoCreateDorixSite(std::string_view identity, std::string_view password, int8_t kind,
                                      bool build);
// The import/export variable below the site whose DORIX address holds the number (raw commands skipped).
TNodRessImportExport_* FindDorixVariable(TNod* site, int32_t number);
// The DORIX site of the resource folder whose identity is the text; nullptr when none.
TNodRessIESiteZN* FindDorixSite(std::string_view identity);
// Stores LastEventDate, signalled when it changes.
void SetLastEventDate(TNodRessIESiteZN& site, int32_t time);
