// TNodRessIESiteTele: the protocol site of a remote station reached by remote-management calls. An agent of
// the agents folder takes the site's call request (TakeCallRequest), calls the station over a modem or a
// local connection, collects its journal, status and trace lines, forwards its journal events into the
// local journal (PostRemoteEvent) and may set its clock (TakeSyncRequest, MarkSynced); it reports its
// progress with SetAgentStatus. The site holds the station's identity and credentials, what is collected,
// how collected events are diffused, the agent and the telephone number, and shows the running call.
//
// A call is requested by the Call input rising, by Synchro rising while AutoStart is set and the station is
// not connected, or by the status page's Call button; the Stop button clears the request and aborts the
// site's running action with 17 "Abort".
//
// The peer protocols derive their sites from it: TNodRessIESiteTeleZOPImport adds the clock-check timing
// and gives its points a TNodPropIEAddressZOP; TNodRessIEProcessClass points light the process-class
// outputs C0..C9 of the site above them (with site class option kTeleHasClassOutputs).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kernel/net_text.h"
#include "resources/points/ie_site.h"
#include "resources/points/import_export.h"

class TNodRess;

// Site class options (SiteClassOptions).
enum : uint8_t {
  kTeleNoPstn = 0x01,           // no PSTN section on the communication tab
  kTeleHasClassOutputs = 0x02,  // the outputs C0..C9 exist
};

// SiteOptions of the telemetry sites (beside those of the site base).
enum : uint16_t {
  kIESiteNoBuildRow = 0x40,  // no "Self-configuration of the site" row
  kIESiteLogIn = 0x1000,     // the station asks for a login and a password
};

class TNodRessIESiteTele : public TNodRessIESite {
 public:
  // Child ids.
  enum : int32_t {
    kIdentity = 47,
    kKind = 48,
    kLogin = 49,
    kPSW = 50,
    kDiffZN = 51,
    kRecordJrnl = 52,
    kRecordJrnlAll = 53,
    kRecordStatus = 54,
    kRecordLine = 55,
    kDateSyncro = 56,
    kAgent = 57,
    kPhoneNumber = 58,
    kCall = 59,
    kAutoStart = 60,
    kAgentStatus = 61,
    kAgentStatusId = 62,
    kAgentStatusDate = 63,
    kAgentCallDate = 64,
    kAgentTenta = 65,
    kC0 = 66,  // C0..C9: 66..75
    kActRunning = 76,
  };
  // Diffusion of collected events (DiffZN).
  enum : int8_t { kDiffNone = 0, kDiffAppearance = 1, kDiffBoth = 2 };
  // Page services (tabs) and the status page's commands.
  enum : int32_t { kServiceParameters = 13, kServiceCommunication = 38 };
  enum : int32_t { kCommandCall = 3, kCommandStop = 4 };
  // A hello whose remote time is this far from the local clock (either way) asks for a clock setting (s).
  static constexpr int32_t kClockDriftMax = 60;
  // LastDateSynchro before the first synchronisation.
  static constexpr int32_t kNeverSynced = 2147483647;
  static constexpr int kClassOutputs = 10;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void SetSynchro(bool on) override;
  std::string GetIdentity() override { return identity_; }
  void SetIdentity(std::string_view text) override { StoreIdentity(text); }
  std::string WriteStatusExtra() override;

  // ---- pages (tele_site_pages.cpp)
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;

  // ---- virtual operations of the telemetry sites, in slot order
  // 1. When it differs: the identity := the first 63 characters, signalled, and the history of the first
  // trace block of the FNCT folder cleared.
  virtual void StoreIdentity(std::string_view text);
  // 2. and 3. The identity the station knows us by: none here.
  virtual std::string GetRemoteIdentity() { return std::string(); }
  virtual void SetRemoteIdentity(std::string_view text) { (void)text; }

  // ---- operations of the agents and the peer protocols
  // In service with a telephone number.
  bool IsCallable() const;
  // True when callable and a call is asked (the request or the Call input); the request is then cleared.
  bool TakeCallRequest();
  // The agent's progress: the status text also becomes the peer label; each field signalled when it changes.
  void SetAgentStatus(std::string_view text, int32_t attempts, uint8_t code, int32_t status_date,
                      int32_t call_date);
  // A hello of the station: its label (the title when that is empty or holds "?"), its announcement
  // ("BuildBegin" and "BuildEnd" build the points), the count it announces and its clock (local seconds since
  // 2000).
  void OnRemoteHello(std::string_view label, std::string_view announcement, int32_t count,
                     int32_t remote_time);
  // A journal event of the station for the local resource (dropped without a journal, for kind 0 and while
  // the site does not run). use_groups: the 128-byte set `groups` instead of the resource's own; time 0: now.
  void PostRemoteEvent(std::string_view origin, std::string_view remote_label, const TAttribSet& groups,
                       bool use_groups, TNodRess& resource, uint8_t kind, std::string_view status,
                       int32_t time);
  // The collection options as 15 bytes of 1 or 0: bit 0 RecordJrnl, 2 RecordLine, 4 RecordStatus, 12 Build.
  void GetOptionFlags(std::span<uint8_t, 15> flags) const;
  void SetPassword(std::string_view text);
  bool TakeSyncRequest();
  void RequestSync();
  void MarkSynced();
  // DateSyncro, a wait of at least one minute and that many minutes passed since the last synchronisation
  // (never before the first one).
  bool IsSyncDue() const;
  void UpdateClassBit(bool state, int32_t cls);
  void RecomputeClassBits();
  // The status page's commands: a call request, and the stop of the running call.
  void RequestCall();
  void StopCall();
  // Whether an action of the agents' queue for the site is unfinished (phases 0 to 3).
  bool HasRunningAction() const;

  const std::string& Identity() const { return identity_; }
  const std::string& Login() const { return login_; }
  const std::string& Password() const { return password_; }
  const std::string& PhoneNumber() const { return phone_; }
  const std::string& AgentStatus() const { return agent_status_; }
  int16_t AgentTenta() const { return agent_tenta_; }
  int8_t DiffZN() const { return diff_zn_; }
  bool DateSyncro() const { return date_syncro_; }
  bool CallRequested() const { return call_request_; }
  bool SyncRequested() const { return sync_request_; }
  uint16_t ClassBits() const { return class_bits_; }
  int32_t DateSynchroMaxWait() const { return sync_max_wait_; }
  int32_t LastDateSynchro() const { return last_sync_; }
  uint8_t SiteClassOptions() const { return site_class_options_; }

 protected:
  // Class parameters, set before the base stage 1 by a subclass.
  void SetSiteClassOptions(uint8_t options) { site_class_options_ = options; }
  void SetStationKinds(const TSet48& kinds) { station_kinds_ = kinds; }
  void SetAgentStepKinds(const TSet48& kinds) { agent_step_kinds_ = kinds; }
  void SetAgentClass(const TNodClass& cls) { agent_class_ = &cls; }

  // The clock-check fields (the ZOP-import variant shows them).
  int32_t sync_max_wait_ = 0;
  int32_t last_sync_ = kNeverSynced;

 private:
  void WriteStatusTab(THTMLBuffer& page);
  void WriteParametersTab(THTMLBuffer& page);
  void WriteCommunicationTab(THTMLBuffer& page);
  bool ClassBitOn(int cls) const { return (class_bits_ >> cls & 1) != 0; }
  void ToggleClassBit(int cls);

  std::string identity_;
  std::string login_;
  std::string password_;
  int8_t diff_zn_ = kDiffAppearance;
  bool record_jrnl_ = true;
  bool record_jrnl_all_ = false;
  bool record_status_ = true;
  bool record_line_ = true;
  bool date_syncro_ = true;
  std::string phone_;
  int8_t kind_ = 0;
  bool auto_start_ = false;
  uint16_t class_bits_ = 0;
  std::string agent_status_;
  uint8_t agent_status_id_ = 0;
  int32_t agent_status_date_ = 0;
  int32_t agent_call_date_ = 0;
  int16_t agent_tenta_ = 0;
  std::string act_running_;
  bool sync_request_ = false;
  bool call_request_ = false;
  TSet48 agent_step_kinds_{};
  TSet48 station_kinds_{};
  uint8_t site_class_options_ = 0;
  const TNodClass* agent_class_ = nullptr;
};

ORVO_NOD_CLASS(TNodRessIESiteTele);

// The site of a station whose points are imported over ZOP: the points carry a TNodPropIEAddressZOP, the
// station may rebuild them (BuildBySrc), and its clock is checked DateSynchroMaxWait minutes after the last
// synchronisation.
class TNodRessIESiteTeleZOPImport : public TNodRessIESiteTele {
 public:
  enum : int32_t { kDateSynchroMaxWait = 77, kLastDateSynchro = 78 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  const TNodClass& GetAddressClass() const override;
  // Without outer blanks, then as the base.
  void StoreIdentity(std::string_view text) override;
  std::string GetRemoteIdentity() override { return Login(); }
  void SetRemoteIdentity(std::string_view text) override;
};

ORVO_NOD_CLASS(TNodRessIESiteTeleZOPImport);

// The address of a point imported over ZOP: the object path of the variable on the peer (127 characters).
class TNodPropIEAddressZOP : public TNodPropIEAddress {
 public:
  enum : int32_t { kAddress = 1 };
  static constexpr size_t kAddressMax = 127;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetAddressText() override { return address_; }
  void SetAddressText(std::string_view text) override;
  void WriteAddressEditor(THTMLBuffer& page, bool editable) override;

 private:
  std::string address_;
};

ORVO_NOD_CLASS(TNodPropIEAddressZOP);

// An import/export point whose Witness, with its Class, lights the process-class output of its site.
class TNodRessIEProcessClass : public TNodRessImportExport_ {
 public:
  const TNodClass& Class() const override;
  void NodeChanged(TNod* node) override;
};

ORVO_NOD_CLASS(TNodRessIEProcessClass);

// The nearest telemetry site at or above the node; nullptr when none.
TNodRessIESiteTele* NearestTeleSite(TNod* node);
