// The backup transmission agent (TNodAgentTeleSecours, class 115): it watches one connection (normally a
// LAN connection that carries a ZOP publication), opens it itself and follows its sessions. When the link
// stays silent longer than LineOffDelay or drops twice in a row without traffic in between, it closes the
// connection and places a backup data call through a modem (TATActionTeleSecours). The users of the
// connection (publications) point at the agent's CnxOnUse alias, which the agent steers to the link in use:
// the monitored connection, or the modem's dial connection during a backup call.
//
// Discrimination: with ROnlyOnChange only a witness change of a resource of the agent's groups asks for a
// backup call (and with LOnlyOnChange the LAN link itself is opened only then). A secondary agent names a
// primary in ASupervise and acts only once the primary's own backup has given up.
//
// TNodRessTeleSecours (class 352) mirrors the agent's state as a resource with the output "InSecours".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/alarms/agent.h"
#include "services/alarms/modem_action.h"
#include "services/alarms/status_resource.h"

class TNetSocket;
class TNodAlias;
class TNodConnexion;
class TNodRessZOPExport;
struct TSocketExchange;
class TATActionTeleSecours;

class TNodAgentTeleSecours : public TNodAgentTelegestion {
 public:
  enum : int32_t {
    kPhoneNumber = 11,
    kDestIP = 12,
    kDestPort = 13,
    kUser = 14,
    kPSW = 15,
    kCnx = 16,
    kLineOffDelay = 17,
    kGroup = 18,
    kLOnlyOnChange = 19,
    kROnlyOnChange = 20,
    kCnxOnUse = 21,
    kASupervise = 22,
    kDelayDiscr = 23,
  };
  // Tabs added after the standard ones.
  enum : int32_t { kPageConnection = 3, kPageGroups = 4 };
  // Posted action of the connection tab: the backup peer's address and port from the monitored connection.
  enum : int { kPostSameAsMonitored = 1 };
  static constexpr uint32_t kClassId = 115;
  static constexpr uint16_t kPeriodMs = 100;
  static constexpr int32_t kRetryWait = 30;           // s before a closed link is opened again
  static constexpr int32_t kLineOffMin = 10;          // s
  static constexpr int32_t kLineOffDefault = 60;      // s
  static constexpr int32_t kLanDiscrimination = 300;  // s a LAN session opened by discrimination lasts
  static constexpr int16_t kDelayDiscrMin = 10;
  static constexpr int16_t kDelayDiscrMax = 32767;
  static constexpr int16_t kDelayDiscrDefault = 300;
  static constexpr size_t kPhoneMax = 31;
  static constexpr size_t kDestIPMax = 15;
  static constexpr size_t kUserMax = 127;
  static constexpr size_t kPSWMax = 63;
  static constexpr int kGroupWordsMax = 32;

  const TNodClass& Class() const override;
  ~TNodAgentTeleSecours() override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void CyclicWork() override;
  TSet48 GetProtocolSet() const override;
  void WriteExtraTabs(THTMLBuffer& page) override;
  void WriteTabContent(THTMLBuffer& page) override;
  void HandlePageCommand(THTMLBuffer& page, int code) override;

  // ---- operations
  // Protocol number of the monitored connection, 0 without one.
  uint8_t MonitoredProtocol() const;
  void OpenMonitoredLink(bool forced);
  // The monitored connection's session events: 1 attached, 2 established, 0 ended.
  void OnSessionEvent(TNodConnexion* connection, TNetSocket* session, TSocketExchange& exchange,
                      uint8_t event);
  bool IsIdle();
  void SetIdle(bool idle);
  bool NeedsBackup() { return backup_request_ && !IsIdle(); }
  bool StartBackup();
  void UpdateDiscriminantWatch(bool on);

  // ---- state
  TNodConnexion* MonitoredConnexion() const { return cnx_; }
  TNodAgentTeleSecours* PrimaryAgent() const { return primary_; }
  TNodRessZOPExport* Publication() const { return publication_; }
  TATActionTeleSecours* CurrentAction() const { return action_; }
  bool BackupRequest() const { return backup_request_; }
  bool DiscriminationPending() const { return discrimination_pending_; }
  uint8_t FailureCount() const { return failure_count_; }
  int32_t LineOffDelay() const { return line_off_delay_; }
  int16_t DelayDiscr() const { return delay_discr_; }
  bool LOnlyOnChange() const { return l_only_on_change_; }
  bool ROnlyOnChange() const { return r_only_on_change_; }
  const std::string& PhoneNumber() const { return phone_; }
  const std::string& DestIP() const { return dest_ip_; }
  uint16_t DestPort() const { return dest_port_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::vector<uint8_t>& GroupWords() const { return group_words_; }
  size_t WatchedPinCount() const { return watched_pins_.size(); }
  // The node the CnxOnUse alias points at now.
  TNod* ConnexionInUse() const;
  // Whether a monitored session is open now.
  bool SessionOpen() const { return session_open_; }

  // ---- for the backup action
  void ForgetAction(const TATActionTeleSecours* action);
  void SetCurrentAction(TATActionTeleSecours* action) { action_ = action; }
  void ClearBackupRequest() { backup_request_ = false; }
  // CnxOnUse := the path of the node (nothing without one).
  void PointConnexionInUse(TNod* target);
  // Closes the monitored connection unless the primary agent watches the same one.
  void CloseMonitoredLink();

 private:
  void BindConnexion(TNodConnexion* cnx);
  void ReleaseConnexion();
  void ResolvePrimary();
  // Whether ASupervise names anything (resolved or not).
  bool PrimaryNamed() const;
  void ListenToPublication(TNodRessZOPExport* publication);
  TNodRessZOPExport* FindPublication();
  void RebuildGroupWords();
  void StopDiscriminantWatch();
  bool IsDiscriminant(TNod* node) const;
  void WatchResource(TNod* resource);
  void TakeOverPrimaryPublication();
  void FinishCurrentActionOk();
  TNodAlias* CnxOnUseAlias() const;

  // listeners
  void OnConnectionGone(TNod* node, int kind);
  void OnPublicationEvent(TNod* node, int kind);
  void OnWitnessEvent(TNod* node, int kind);
  void OnGroupSetEvent(TNod* node, int kind);

  // settings
  std::string phone_;
  std::string dest_ip_;
  uint16_t dest_port_ = 0;
  std::string user_;
  std::string password_;
  int32_t line_off_delay_ = kLineOffDefault;
  bool l_only_on_change_ = false;
  bool r_only_on_change_ = false;
  int16_t delay_discr_ = kDelayDiscrDefault;

  // run time
  TNodConnexion* cnx_ = nullptr;
  TNodAgentTeleSecours* primary_ = nullptr;
  TNodRessZOPExport* publication_ = nullptr;
  TNod* publication_link_ = nullptr;  // the publication's PushCnx alias, listened to
  TATActionTeleSecours* action_ = nullptr;
  bool session_open_ = false;
  bool backup_request_ = false;
  bool idle_ = false;
  bool discrimination_pending_ = false;
  uint8_t failure_count_ = 0;
  int32_t retry_wait_ = 0;        // uptime; 0: none
  int32_t silence_deadline_ = 0;  // uptime; 0: expired
  int32_t lan_discr_deadline_ = 0;
  std::vector<TNod*> watched_pins_;
  std::vector<TNod*> watched_groups_;
  bool watch_built_ = false;
  std::vector<uint8_t> group_words_;
  uint32_t scan_stamp_ = 0;
};

class TATActionTeleSecours : public TATActionTeleAlarmData {
 public:
  // How long a connected backup call stays queued after its last data step (s).
  static constexpr int32_t kKeepCall = 3600;

  // Forgets itself in the agent; a call still open is closed with 3 "End".
  ~TATActionTeleSecours() override;
  // The agent and its monitored connection as target; becomes the agent's current action.
  void Create(TNodAgentTeleSecours* agent);

  void GetCallParameters(TConnectionRecord& record) override;
  void OnConnectionEvent(int kind) override;
  void OnPhaseChanged() override;
  void ExecuteStep() override;

  TNodAgentTeleSecours* BackupAgent() const;
  int32_t DiscriminationDeadline() const { return discr_deadline_; }

 private:
  // Steers the agent's users to the call once it is connected.
  void SwitchToCall();

  int32_t discr_deadline_ = 0;  // uptime; 0: not armed
  bool switched_ = false;
};

class TNodRessTeleSecours : public TNodRessTelegestion {
 public:
  enum : int32_t { kInSecours = 37 };
  static constexpr uint32_t kClassId = 352;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  std::string GetStateText() override;

  bool InSecours() const { return in_secours_; }

 protected:
  const TNodClass& AcceptedAgentClass() const override;

 private:
  bool in_secours_ = false;
};

ORVO_NOD_CLASS(TNodAgentTeleSecours);
ORVO_NOD_CLASS(TNodRessTeleSecours);
