// The system node ":System" (child 2 of the root) and its children.
//
// The system node gathers the identity and the global settings of the site and the live figures of the
// running system. Its properties are virtual: their values live in the kernel-wide site settings
// (SiteSettings(), kernel/binding.h), in the text table's current language, in the hardware object (Hard())
// or in the root; the node only reads and writes them. It also creates the fixed system folders (users,
// preferences, sessions, configuration page, attribute folder, resource models) and its children for the
// execution statistics (Exec), the storage figures (Memory), the application file (Structure) and the
// clock (Clock). Its web pages are the site page, the maintenance page (save, restart, export and import of
// the application file) and the clock-setting page (tree/system/system_pages.cpp).
//
// Secrets: the e-mail password (MailPSWD) is read back only by the save of the application file, which must
// restore it after a restart; every other reader (pages, console, exports, traces) gets an empty text. A
// blank password field on the site page leaves the password unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/clock.h"
#include "kernel/hook.h"
#include "nodes/named.h"

class TBuffer;
class THTMLBuffer;
class TNodRoot;

// Child ids of the system node.
enum : int32_t {
  kSysId = 1,
  kSysKind = 2,
  kSysVersion = 3,
  kSysIdentity = 4,
  kSysLabel = 5,
  kSysURL = 6,
  kSysMail = 7,
  kSysMailPSWD = 8,
  kSysLanguage = 9,
  kSysAutoLanguage = 10,
  kSysWink = 11,
  kSysHelpLink = 12,
  kSysHard = 13,
  kSysExec = 14,
  kSysMemory = 15,
  kSysStructure = 16,
  kSysClock = 17,
  kSysUser = 18,
  kSysPref = 19,
  kSysSession = 20,
  kSysConfig = 21,
  kSysAttribute = 22,
  kSysRModel = 23,
  kSysRootPath = 24,
  kSysOnPremisesEnabled = 25,
  kSysHostingRootDirName = 26,
  kSysSoftwareVersion = 27,
};

// Child ids of Exec, Memory, Structure and Clock.
enum : int32_t {
  kExecReset = 1,
  kExecStart = 2,
  kExecObject = 3,
  kExecTask = 4,
  kExecLoopMin = 5,
  kExecLoopAverage = 6,
  kExecLoopMax = 7,
  kExecDebug = 8,

  kMemFreeSize = 2,
  kMemSizeDisk = 3,
  kMemFreeDisk = 4,
  kMemFileCount = 5,
  kMemFreeFileCount = 6,
  kMemFree = 7,
  kMemPercentFreeDisk = 8,

  kStructSave = 1,
  kStructError = 2,
  kStructSize = 3,
  kStructFile = 4,
  kStructVersion = 6,

  kClockYear = 1,
  kClockMonth = 2,
  kClockDay = 3,
  kClockHour = 4,
  kClockMinute = 5,
  kClockSecond = 6,
  kClockTick = 7,
  kClockDayOfYear = 8,
  kClockDayOfWeek = 9,
  kClockGMT = 10,
  kClockWinSum = 11,
  kClockUTC = 12,
};

// Upload status of the import of an application file.
enum : uint8_t {
  kUploadAccepted = 0,
  kUploadWriteFailed = 1,  // the file was accepted but could not be written
  kUploadIncompatible = 2,
  kUploadLaterVersion = 3,
  kUploadNoRoom = 4,  // the file would take more of the flash disk than it keeps for the tree
};

// Page codes and posted buttons of the system node's pages.
enum : int32_t {
  kSysPageSite = 0,
  kSysPageClock = 1,
  kSysPageSiteRefresh = 3,
  kSysPageMaintenance = 4,
  kSysPageExport = 8,
  kSysPageImportForm = 10,

  kSysButtonClearJournal = 15,
  kSysButtonSave = 25,
  kSysButtonRestart = 26,
  kSysButtonExport = 29,
  kSysButtonWink = 32,
};

class TNodSystem : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // "System" unless its owner names it otherwise.
  std::string GetName() const override;
  std::string GetChildName(int32_t id) const override;
  // The product version text.
  bool GetValue(TZODValue& value) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  int8_t GetReadLevel() const override { return 3; }
  void WritePage() override;

  // Import of an uploaded application file: builds a container from the bytes, checks it and, when it is
  // compatible, writes it as the application file through Structure's File property. Answers the upload
  // status (0 accepted, 2 incompatible or not a container, 3 written but of a later version, 1 accepted but
  // the write failed). An empty upload changes nothing and answers 0.
  uint8_t ImportAppFile(TBuffer* upload);
  uint8_t UploadStatus() const { return upload_status_; }
  void SetUploadStatus(uint8_t status) { upload_status_ = status; }

  TNod* RModel() const { return rmodel_; }
  TNodRoot* TreeRoot() const;

 private:
  void WriteSitePage(THTMLBuffer& p, int32_t code);
  void WriteClockPage(THTMLBuffer& p);
  void WriteMaintenancePage(THTMLBuffer& p);
  void WriteImportForm(THTMLBuffer& p);

  uint8_t upload_status_ = kUploadAccepted;
  TNod* rmodel_ = nullptr;
};

// Child 14 "Exec": execution statistics, restart, debug text.
class TNodSystemExec : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
};

// Child 15 "Memory": storage figures of the hardware object.
class TNodSystemMemory : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetValue(TZODValue& value) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;

 private:
  int32_t last_percent_ = -1;
};

// Child 16 "Structure": the application file (save, size, status, content, version).
class TNodSystemStructure : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  void NodeChanged(TNod* node) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
};

// Child 17 "Clock": date and time, time zone, summer time, UTC.
class TNodSystemClock : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  // The local date and time in date format 2.
  bool GetValue(TZODValue& value) override;
  // A text in date format 2: asks the kernel to set the clock (ignored while a configuration loads).
  bool SetValue(const TZODValue& value) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;

  const TDateRecord& KeptDate() const { return date_; }

 private:
  void Tick();

  int32_t local_secs_ = 0;
  TDateRecord date_;
};

ORVO_NOD_CLASS(TNodSystem);
ORVO_NOD_CLASS(TNodSystemExec);
ORVO_NOD_CLASS(TNodSystemMemory);
ORVO_NOD_CLASS(TNodSystemStructure);
ORVO_NOD_CLASS(TNodSystemClock);

// The system node of the running tree, from its creation until it stops; nullptr otherwise.
TNodSystem* SystemNode();
// Its RModel child, kept from its creation until the system node stops.
TNod* SystemRModel();

// Clears the event journal (button 15 of the maintenance page); installed by the journal once it exists.
extern THook<bool()> ClearJournalHook;

// Limits of the site settings written through the system node.
constexpr size_t kSiteIdentityMax = 63;
constexpr size_t kSiteLabelMax = 31;
constexpr size_t kSiteTextMax = 63;
constexpr size_t kSiteLongTextMax = 255;

// The cleaning rules of the identity and the label.
std::string CleanSiteIdentity(std::string_view text);  // every '"' removed, cut to 63
std::string CleanSiteLabel(std::string_view text);     // controls removed, blanks -> '_', cut to 31

// Text ids of the system node.
constexpr uint32_t kTextSystem = 914000;  // "System"
