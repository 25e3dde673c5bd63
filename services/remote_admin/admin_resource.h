// TNodRessAdmin (169): the resource through which the unit is administered remotely. It runs numbered
// commands (load software, a configuration or a file into the unit, send files to the data center, clean
// the flash disk, save the configuration) one step per second, each command a list of steps
// (services/remote_admin/admin_rules.h). A command comes from the Start pin (with CmdScript, URLSrc, URLDest,
// Option, CmdTrack), from the buttons of its page, or from the data center through its companion
// TNodPTC_Admin (727), which also carries the files. Every step reports a code on RunID and, when asked, in
// the journal (the companion hands the events to the data center).
//
//   SetChildText(*admin, kAdminURLSrc, "boot.q9par");
//   SetChildLong(*admin, kAdminCmdScript, 4);
//   SetChildBoolean(*admin, kAdminStart, true);   // RunID 4, 200, 201, 202, 100, then 0
//
// Names from outside stay on the flash disk: a destination or source beginning with ":" names a node of the
// tree, any other is a flat flash-disk name (no folder, drive or ".."); nothing received is run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "resources/resource.h"
#include "services/remote_admin/admin_rules.h"

class TNodPTC_Admin;

// Child ids.
enum : int32_t {
  kAdminCmdScript = 35,
  kAdminURLSrc = 36,
  kAdminURLDest = 37,
  kAdminOption = 38,
  kAdminCmdTrack = 39,
  kAdminStart = 40,
  kAdminAbort = 41,
  kAdminRunID = 42,
  kAdminLastCmdScript = 43,
  kAdminLastCmdId = 44,
};
inline constexpr uint32_t kPTClassAdmin = 727;
// Posted fields of the Commands tab.
enum : int { kAdminFieldSendProject = 27, kAdminFieldSendSettings = 28, kAdminFieldCancel = 29 };
// The free room a load keeps on the flash disk beyond what it writes.
inline constexpr uint64_t kAdminFlashMargin = 5242880;

class TNodRessAdmin : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  std::string GetStateText() override;
  void Process() override;
  void PTCInit(TNod& companion) override;
  int32_t GetPTCPeriod() override;
  uint8_t GetPTCQuality() override { return 1; }
  bool AcceptsPTClass(uint32_t class_id, bool& commandable) override;
  void GetKindRecord(TKindRecord& record) override;
  void AdjustPictureSize(TKindRecord& record) override;
  void GetPopupSize(int32_t& width, int32_t& height) override;
  bool HasPTCommands() override;

  // ---- the executor (public for the tests: one pass is what Process does once a second)
  void RunStep();
  uint8_t Step() const { return step_; }
  int16_t RunID() const { return run_id_; }
  const TAdminCommand& Running() const { return running_; }
  TNodPTC_Admin* GetAdminPTC() const;

 private:
  void Submit(const TAdminCommand& command);
  void ReportStep(int index, std::string_view suffix = {});
  void Fail(int index, std::string_view suffix = {});
  void LoadScript(int32_t number);
  void NextStep();
  void Finish();
  bool IsKnownCommand() const { return running_.Number >= 1 && running_.Number <= kAdminLastCommand; }
  void StartCommand();
  void RunTransferStep();
  void StartDownloadStep();
  void FollowDownload();
  void StartSend(uint8_t origin);
  void FollowUpload();
  void SaveStep();
  std::string SettingOf(const char* key, const std::string& fallback) const;
  // ---- file steps (admin_files.cpp)
  void DeriveFileLabel();
  bool PrepareTarget(std::string_view extension);
  void InstallPackage(const char* key);
  void ApplyStartFile(const char* key);
  void FindDestinationNode();
  void ImportPartial();
  void StoreOtherFile();
  void WritePlainFile();
  void WaitStoredFile();
  void ChooseSendSource();
  void CheckSendSource();
  bool ResolveNodeFile(const std::string& path, TNod*& folder, std::string& file);
  void CleanFlash(bool first);
  void WaitFlashIdle();

  TAdminCommand pending_;
  TAdminCommand running_;
  int32_t running_id_ = 0;
  uint8_t step_ = 0;
  TAdminScript list_{};
  uint8_t index_ = 0;
  bool abort_ = false;
  bool resume_ = false;
  bool progress_ = false;
  uint8_t retries_ = 0;
  uint8_t origin_ = 0;
  std::string label_;
  std::string last_stored_;
  // The stored file that replaces last_stored_ once written whole (a start file is never overwritten
  // in place).
  std::string swap_from_;
  TCleanPattern clean_;
  std::vector<std::string> clean_files_;
  size_t clean_cursor_ = 0;
  TNod* node_file_ = nullptr;
  TBuffer send_;
  int32_t last_second_ = -1;
  bool start_event_ = false;
  int16_t run_id_ = 0;
  int32_t last_cmd_script_ = 0;
  int32_t last_cmd_id_ = 0;
};

ORVO_NOD_CLASS(TNodRessAdmin);
