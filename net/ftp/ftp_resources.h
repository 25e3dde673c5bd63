// The file-transfer resources: "FTP Folder" (class 353) sends the files of a local folder (a folder of the
// object tree, or a folder below the program's data folder) to a folder of an FTP server, fetches them
// again, or downloads a server folder; "FTP Set" (class 354) sends the nodes of a node set. A job starts
// from an input pin or a button of the resource's page, runs a transfer sequence (ftp_sequence.h) over the
// FTP Customer connection the resource names, and ends with a result code shown on the output pins, in
// the status text and, when asked, in the journal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/ftp/ftp_sequence.h"
#include "resources/resource.h"

class TNetSocket;
class TNodConnexion;
class TNodConnexionTCP;
struct TSocketExchange;

// Child ids of the FTP resources.
enum : int32_t {
  kFtpRessSend = 35,
  kFtpRessRefresh = 36,
  kFtpRessReceive = 37,  // not declared: a link may still name it
  kFtpRessAbort = 38,
  kFtpRessAction = 39,
  kFtpRessStatus = 40,
  kFtpRessError = 41,
  kFtpRessLogin = 42,
  kFtpRessPSW = 43,
  kFtpRessConnexion = 44,
  kFtpRessPASVDelay = 45,
  kFtpRessHoteRoot = 46,
  kFtpRessHoteRootPath = 47,
  kFtpRessFileName = 48,
  kFtpRessPeerRoot = 49,
  kFtpRessEventOk = 50,
  kFtpRessEventError = 51,
};

// Page codes: the status tab of every resource and the parameters tab.
enum : int32_t { kFtpRessPageStatus = 10, kFtpRessPageParameters = 13 };
// Button codes of the status page.
enum : int {
  kFtpRessButtonSend = 25,
  kFtpRessButtonReceive = 26,
  kFtpRessButtonReload = 27,
  kFtpRessButtonStop = 29
};
// Actions.
enum : uint8_t { kFtpActionNone = 0, kFtpActionStop = 4 };

class TNodRessFTP : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;
  // ---- the pages (ftp_resource_pages.cpp)
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;

  // 1 send, 2 receive, 3 reload start a job when none runs; 4 stops the running one.
  void StartAction(uint8_t action);
  void OnConnexionEvent(TNodConnexion* cnx, TNetSocket* socket, TSocketExchange& exchange, uint8_t event);

  uint8_t Action() const { return action_; }
  uint8_t Status() const { return status_; }
  uint8_t Error() const { return error_; }
  TFTPCustomSeq* Sequence() const { return sequence_.get(); }

 protected:
  virtual bool IsSet() const { return false; }
  // Fills the file list of a send or reload.
  virtual void FillFiles(TFTPCustomSeq& seq, TNod* root) = 0;
  void AddNodeFile(TFTPCustomSeq& seq, TNod* node);
  TNodConnexionTCP* Connexion() const;
  std::string ChildText(int32_t id) const;
  void StoreFields(uint8_t action, uint8_t status, uint8_t error);

  uint8_t action_ = 0;
  uint8_t status_ = 0;
  uint8_t error_ = 0;
  int8_t pasv_delay_ = 1;
  bool connected_ = false;
  bool aborted_ = false;
  std::unique_ptr<TFTPCustomSeq> sequence_;
  uint16_t attempts_ = 0;
  uint32_t last_attempt_ = 0;
};

class TNodRessFTPFolder : public TNodRessFTP {
 public:
  const TNodClass& Class() const override;

 protected:
  void FillFiles(TFTPCustomSeq& seq, TNod* root) override;

 private:
  void AddFolderFiles(TFTPCustomSeq& seq, TNod* folder, std::string_view mask, bool recurse);
};

class TNodRessFTPSet : public TNodRessFTP {
 public:
  const TNodClass& Class() const override;

 protected:
  bool IsSet() const override { return true; }
  void FillFiles(TFTPCustomSeq& seq, TNod* root) override;
};

ORVO_NOD_CLASS(TNodRessFTP);
ORVO_NOD_CLASS(TNodRessFTPFolder);
ORVO_NOD_CLASS(TNodRessFTPSet);
