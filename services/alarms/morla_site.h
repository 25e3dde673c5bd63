// The appointment-based station (Morla station): a telemetry site whose values come over ZOP during the
// calls the station places at agreed times.
//
// TNodRessIESiteMorla (class 656, "Morla Site") is made by CreateMorlaSite when a station's publication
// (header code "2E") or the peer auto-configuration meets an unknown identity. It keeps the station's
// appointment (child 80 "Appoint", services/alarms/morla_appointment.h) and links to its appointment agent
// (APTAgent, services/alarms/morla_agent.h). New sites carry the login "SYSTEM" and a one-character default
// password that stations are delivered with; the site's page warns while that default is kept.
//
// TNodRessIEMorla (class 657) is one value of the station: the publication's text "kind|class|code|value|
// info" fills VJKind, Class, VJCode, VJValue and VJInfo; its raw state is on while VJCode is "+", "-" or
// "A". A remote-control variable (VJKind 769) also exports the text of its InLink pin.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/alarms/tele_site.h"

class TNodRessIEMorlaAppointment;

class TNodRessIESiteMorla : public TNodRessIESiteTeleZOPImport {
 public:
  enum : int32_t { kAPTAgent = 79, kAppointment = 80 };
  static constexpr uint8_t kMorlaKind = 5;
  static constexpr std::string_view kDefaultLogin = "SYSTEM";
  static constexpr std::string_view kDefaultPassword = "0";

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  void GetKindRecord(TKindRecord& record) override;
  const TNodClass& GetAddressClass() const override;
  void ResetPendingList() override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // The appointment child, found or made.
  TNodRessIEMorlaAppointment* Appointment();
  // Whether the site still holds the delivered login and password.
  bool UsesDefaultCredentials() const;

 private:
  TNodRessIEMorlaAppointment* appointment_ = nullptr;
};

ORVO_NOD_CLASS(TNodRessIESiteMorla);

// The address of a station's variable; for the appointment it is the appointment's current exchange
// address, and it cannot be written.
class TNodPropIEAddressMorla : public TNodPropIEAddressZOP {
 public:
  const TNodClass& Class() const override;
  std::string GetAddressText() override;
  void SetAddressText(std::string_view text) override;
};

ORVO_NOD_CLASS(TNodPropIEAddressMorla);

class TNodRessIEMorla : public TNodRessIEProcessClass {
 public:
  enum : int32_t { kVJKind = 46, kVJValue = 47, kVJCode = 48, kVJInfo = 49 };
  enum : int32_t { kServiceSimulation = 38 };
  static constexpr int16_t kKindRemoteControl = 769;
  static constexpr size_t kTextMax = 63;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  std::string GetStateText() override;
  char GetStateChar() override;
  std::string GetShortStatus() override;
  void SetFromRemoteText(std::string_view text) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;

  bool ImportBoolean(bool value, uint16_t number) override;
  bool ImportBLOB(int32_t value, uint16_t number) override;
  bool ImportDouble(double value, uint16_t number) override;
  bool ImportString(std::string_view text, uint16_t number) override;
  bool GetExportValue(TZODValue& record, uint16_t& number, std::string& address) override;
  std::string GetImportedValueText() override { return vj_value_; }
  std::string GetExportValueText() override { return input_; }

  int16_t VJKind() const { return vj_kind_; }
  const std::string& VJValue() const { return vj_value_; }
  char VJCode() const { return vj_code_; }
  const std::string& VJInfo() const { return vj_info_; }
  const std::string& Input() const { return input_; }

 private:
  void SetVJCode(std::string_view text);
  void SetVJKind(int32_t kind);

  int16_t vj_kind_ = 0;
  std::string vj_value_;
  char vj_code_ = ' ';
  std::string vj_info_;
  std::string input_;
};

ORVO_NOD_CLASS(TNodRessIEMorla);

// A station site for the identity in the resource folder, with the connection node as its Connexion;
// nullptr without resource folder or when it cannot be made.
TNodRessIESiteMorla* CreateMorlaSite(std::string_view identity, TNod* connection);
