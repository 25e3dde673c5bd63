// The SMA data logger: a site (`TNodRessIESiteSMA`, class 677) that speaks JSON remote procedure calls to
// the logger over an HTTP client connection it borrows, builds the logger's device tree and carries the
// requests its devices queue, one at a time and at most one per Refresh seconds; and the devices
// (`TNodRessSMA_Device`, class 678) that learn their channels and parameters from the description file
// "SMA.ZPF" of the flash disk, poll the channels, read the parameters and write changed ones.
//
// The site keeps the MD5 digest of the logger's password (the logger asks for nothing else), never the
// password itself; a password of an older file is turned into its digest when the file is loaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fieldbus/sma/frames.h"
#include "resources/points/ie_site.h"

class TNodConnexion;
class TNetSocket;
class TNodRessImportExport_;
class TNodRessSMA_Device;
struct TSocketExchange;

constexpr uint32_t kClassIdSmaSite = 677;
constexpr uint32_t kClassIdSmaDevice = 678;

// Child ids of the site.
enum : int32_t { kSmaSiteRefresh = 46, kSmaSitePSW = 47 };
// Child ids of the device.
enum : int32_t { kSmaDevRefresh = 35, kSmaDevKey = 36, kSmaDevImg = 37, kSmaDevConnected = 38 };
// Child ids of the address property.
enum : int32_t { kSmaAddrLibOri = 1, kSmaAddrOption = 2 };
// Page codes and posted buttons.
enum : int32_t {
  kSmaServiceDevice = 11,
  kSmaServiceParameters = 13,
  kSmaSiteBuildDevices = 5,
  kSmaSiteClearPassword = 6,
  kSmaDevBuild = 4,
  kSmaDevRead = 5,
  kSmaDevWrite = 6,
};

constexpr int32_t kSmaRefreshMin = 30;
constexpr int32_t kSmaAnswerWait = 120;
constexpr int32_t kSmaFirstRequestDelay = 3;
constexpr char kSmaDescriptionFile[] = "SMA.ZPF";
constexpr char kSmaDefaultKey[] = "SENS0500:263415747";
constexpr char kSmaParamFolder[] = "ParamFolder";
constexpr size_t kSmaPasswordDigest = 32;

// The address property of the site's variables: the channel's identifier at the logger (LibOri), its
// allowed values joined by "|" (Option), and for parameters the value prepared for writing, the limits the
// logger gave and the export number of the last write.
class TNodPropIEAddressSMA : public TNodPropIEAddress {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetAddressText() override { return LibOri; }
  void SetAddressText(std::string_view text) override;
  void WriteAddressEditor(THTMLBuffer& page, bool editable) override;

  std::string LibOri;
  std::string Option;
  std::string ValueToWrite;
  std::string Minimum;
  std::string Maximum;
  uint16_t WriteNumber = 0;
};

class TNodRessIESiteSMA : public TNodRessIESite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  const TNodClass& GetAddressClass() const override;

  // Open false: whether the connection is closed. Open true: opens a closed connection with the site as
  // its owner; true when it is not closed and has no error but "Wait".
  bool ClaimConnection(bool open);
  void OnHttpEvent(TNodConnexion* cnx, TNetSocket* socket, TSocketExchange& exchange, uint8_t event);
  std::string WriteRequestBody() const;
  void HandleAnswer(std::string_view answer);
  // The device child of the parent (the site when nullptr) with the key; nullptr when none.
  TNodRessSMA_Device* FindDeviceByKey(std::string_view key, TNod* parent);
  // Sets the password from its clear text (the digest is kept).
  void SetPassword(std::string_view clear) { psw_ = Md5Hex(clear); }
  void AskDeviceList() { ask_devices_ = true; }

  int32_t Refresh() const { return refresh_; }
  const std::string& PasswordDigest() const { return psw_; }
  uint8_t RequestKind() const { return kind_; }

 private:
  TNodConnexion* Connexion() const;
  // The next device of the subtree with a queued request after the one served last.
  TNodRessSMA_Device* NextQueuedDevice();
  void BuildDevices(std::string_view answer);

  int32_t refresh_ = kSmaRefreshMin;
  std::string psw_;
  int32_t request_at_ = 0;  // uptime seconds
  bool ask_devices_ = false;
  uint8_t kind_ = kSmaGetDevices;
  TNodRessSMA_Device* current_ = nullptr;
  bool claimed_ = false;
};

class TNodRessSMA_Device : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;
  void GetPopupSize(int32_t& width, int32_t& height) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // ---- what the site uses
  bool Queued() const { return queued_; }
  uint8_t RequestKind() const { return kind_; }
  const std::string& RequestParams() const { return buffer_; }
  // The site took the request.
  void TakeRequest() { queued_ = false; }
  // The site received the answer to the request.
  void AnswerReady(std::string_view answer);
  void AskDescription() { read_description_ = true; }

  // ---- operations
  bool IsLinkUp() const;
  void ReadDescriptionFile();
  bool ParseAnswer();
  void CancelWrite();
  // The site above, nullptr when none.
  TNodRessIESiteSMA* Site() const;
  TNod* ParamFolder() const;
  // The variables in service: the device's own (channels) or the parameter folder's.
  std::vector<TNodRessImportExport_*> Variables(bool parameters) const;

  const std::string& DevKey() const { return key_; }
  int32_t Refresh() const { return refresh_; }
  bool Connected() const { return connected_; }
  bool Busy() const { return busy_; }
  uint8_t State() const { return state_; }
  bool WriteQueued() const { return busy_ && kind_ == kSmaSetParameter && state_ >= 2; }
  bool ReadQueued() const { return busy_ && kind_ == kSmaGetParameter && state_ >= 2; }

  // Raises the refresh period to at least the site's.
  void RaiseRefresh(int32_t minimum);

 private:
  void Queue(uint8_t kind);
  bool BuildWriteRequest();
  // The identifiers of the variables in service; false when none.
  bool ChannelList(bool parameters, std::vector<std::string>& out) const;
  void ApplyChannel(const TSmaChannel& channel, bool& stop);
  void Reset(bool connected);
  TNod* MakeParamFolder();
  TNodRessImportExport_* MakeVariable(TNod* parent, const TSmaDescEntry& entry, bool parameter);
  void AskWrites();
  void SetGridValue(int32_t index, std::string_view text);
  // The parameter table: label, limits, value read, and for an editor the state and the value to write.
  void WriteParameterTable(THTMLBuffer& page);

  int32_t refresh_ = kSmaRefreshMin;
  std::string key_ = kSmaDefaultKey;
  std::string image_;
  bool connected_ = false;
  uint8_t state_ = 1;
  uint8_t kind_ = 0;
  bool queued_ = false;
  bool answer_ready_ = false;
  bool read_description_ = false;
  bool read_parameters_ = false;
  bool busy_ = false;
  int32_t poll_at_ = 0;    // uptime seconds
  int32_t answer_at_ = 0;  // uptime seconds
  int32_t last_second_ = -1;
  std::string buffer_;
};

ORVO_NOD_CLASS(TNodPropIEAddressSMA);
ORVO_NOD_CLASS(TNodRessIESiteSMA);
ORVO_NOD_CLASS(TNodRessSMA_Device);
