// The ring bridge (146, "Murex-HUB4 LAN"): the resource of the LAN hub of a ring of up to four ring
// sensors. It owns the sensors as children "Murex1".."Murex4" (one per slot), carries their requests to the
// hub one at a time as text lines over a TCP connection of the Terminal protocol in raw mode
// (fieldbus/yloop/frames.h), identifies the hub, searches the ring for sensors and downloads firmware into
// the hub and, through the sensors' own update, into the sensors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "net/core/socket.h"
#include "resources/resource.h"

class TNodConnexion;
class TNodRessMurexBasic;

enum : int32_t {
  kBridgeConnexion = 35,
  kBridgeConnected = 36,
  kBridgeFileUpd = 37,
  kBridgeFileUpdCpt = 38,
  kBridgeServiceParameters = 38,
  kBridgeActionHubUpdate = 25,
  kBridgeActionSensorsUpdate = 26,
  kBridgeActionSearch = 25,  // on the parameters tab
  kBridgeFieldSlot = 1,      // page code of the slot selects
};

constexpr int kBridgeSlots = 4;
constexpr int32_t kBridgeAnswerSecs = 30;
constexpr int32_t kBridgeRetrySecs = 5;
constexpr int32_t kBridgeSearchSecs = 30;

class TNodRessJYBridge : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void ChildRemoved(TNod* child) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void Process() override;
  void ServiceChanged() override;
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;

  // The connection's session events: 0 closed, 1 attached, 2 runs, 3 a tick.
  void OnConnexionEvent(TNodConnexion* cnx, TNetSocket* socket, TSocketExchange& exchange, uint8_t event);

  bool IsConnected() const { return connected_; }
  TNodRessMurexBasic* Sensor(int slot) const {
    return slot >= 1 && slot <= kBridgeSlots ? sensors_[slot - 1] : nullptr;
  }
  int SensorCount() const { return sensor_count_; }
  int32_t HubZID() const { return hub_zid_; }
  uint16_t HubVersion() const { return hub_version_; }
  uint8_t State() const { return state_; }
  uint8_t HubStep() const { return hub_step_; }
  bool Searching() const { return searching_; }
  void SetSearch(bool on);
  void SetSlotKind(int slot, int kind);
  void RequestHubUpdate(bool on);
  void RequestSensorsUpdate(bool on);
  uint8_t HubUpdateResult() const { return hub_result_; }

 private:
  TNodConnexion* Connexion() const;
  bool ConnexionOpen() const;
  void SetConnected(bool on);
  void StepIdle();
  void StepSensorRequest();
  void StepHub();
  void SendHub(int32_t destination, uint8_t code, int mark);
  void EndHubUpdate(uint8_t result);
  void FixSlotOrder(TNodRessMurexBasic& sensor);
  void TimeoutFailure();
  void WriteParameters(THTMLBuffer& page, bool editable);
  void WriteIdentity(THTMLBuffer& page, bool editable);

  TNodRessMurexBasic* sensors_[kBridgeSlots] = {};
  int sensor_count_ = 0;
  bool connected_ = false;
  std::string file_upd_;
  std::string file_upd_cpt_;

  uint8_t state_ = 1;
  uint8_t hub_step_ = 4;
  int slot_ = 0;
  int search_slot_ = 4;
  int32_t hub_zid_ = 0;
  uint16_t hub_version_ = 0;
  int8_t mark_ = 0;
  uint8_t code_ = 0;
  int32_t destination_ = -1;
  TBuffer* work_ = nullptr;
  TBuffer own_;
  std::string request_line_;
  bool send_pending_ = false;
  bool answer_pending_ = false;
  int32_t answer_deadline_ = 0;
  int32_t retry_deadline_ = 0;
  int32_t search_deadline_ = 0;
  int failures_ = 0;
  int retry_ = 0;
  bool resend_ = false;
  bool hub_update_ = false;
  bool sensors_update_ = false;
  bool searching_ = false;
  std::string hub_file_;
  size_t hub_file_position_ = 0;
  std::string hub_line_;
  uint8_t hub_result_ = 0;
};

ORVO_NOD_CLASS(TNodRessJYBridge);
