// TNodPTC_Admin (727): the planned-command companion of the administration resource. Beyond the base
// companion it keeps 100 administration command records, hands the due one to the resource, and carries
// one file transfer at a time with the data center: a download of "GF" elements or an upload of "PF"
// elements, at most 16384 bytes per request.
//
//   companion->StartDownload("boot.q9par", false);   // 1: a call is asked for now
//   ... each call: HandleCommandB writes "GF" "boot.q9par|<received>|16384|", HandleCommandC appends
//   companion->TransferResult();                     // 4 once every byte came (the data in Data())
//
// A download ends with 12 (Size error) when the data center names more than 25 MB, with 7 (Time out) when
// it runs past 1800 s, with 14 (Abort) when the call failed (the resource then resumes it).
#pragma once

#include <cstdint>
#include <string>

#include "kernel/buffer.h"
#include "resources/commands/planned_commands.h"
#include "services/remote_admin/admin_rules.h"

// Transfer states.
enum : uint8_t {
  kAdminTransferIdle = 0,
  kAdminDownloadRunning = 1,
  kAdminDownloadEnded = 2,
  kAdminUploadRunning = 3,
  kAdminUploadEnded = 4,
};
inline constexpr uint32_t kAdminChunk = 16384;
inline constexpr uint32_t kAdminDownloadMax = 26214400;
inline constexpr int32_t kAdminDownloadLimit = 1800;
// Exchange statuses of a transfer beyond those of the exchange.
enum : uint8_t { kAdminParameterError = 8, kAdminSizeError = 12, kAdminMemoryError = 13 };

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodPTC_Admin : public TNodPTC {
 public:
  const TNodClass& Class() const override;
  void SetUpCommands() override;
  void ReleaseCommands() override;
  void WriteCommandList(std::string& out) override;
  void WriteCommandState(std::string& out) override;
  int ApplyCommand(int32_t time, int32_t number, std::string_view body) override;
  bool HandleCommandA(TExchangeEvent& event) override;
  bool HandleCommandB(TExchangeEvent& event) override;
  bool HandleCommandC(TExchangeEvent& event) override;
  void AfterCommand(TExchangeEvent& event) override;
  std::string CommandValueText(int entry) override;

  // 3 while a transfer runs, 8 for an empty name, else 1 (the data kept with resume).
  int StartDownload(std::string_view name, bool resume);
  // 3 while a transfer runs, 8 for an empty name; else 1 and the data is sent from its start.
  int StartUpload(std::string_view name, const TBuffer& data);
  void ResetTransfer(bool keep_data);
  void EndTransfer(uint8_t state, uint8_t result);
  // Stores the resource's values; when idle, the due command and its id (true when there is one).
  bool SyncAndTakeCommand(int quality, int32_t last_number, bool idle, int32_t& id, TAdminCommand& command,
                          int32_t last_id);
  void SetDescription(std::string_view text);

  uint8_t TransferState() const { return state_; }
  uint8_t TransferResult() const { return result_; }
  const TBuffer& Data() const { return data_; }
  TBuffer& Data() { return data_; }
  bool HasData() const { return has_data_; }
  uint32_t ExpectedTotal() const { return total_; }
  uint32_t SentBytes() const { return read_pos_; }

 private:
  void BuildDownloadElement(TExchangeItem& item);
  void BuildUploadElement(TExchangeItem& item);
  void TakeDownloadAnswer(const TExchangeItem& item);

  uint8_t state_ = kAdminTransferIdle;
  uint8_t result_ = 0;
  int32_t start_ = 0;
  std::string name_;
  uint32_t total_ = 0;
  double stamp_ = 0;
  TBuffer data_;
  bool has_data_ = false;
  uint32_t read_pos_ = 0;
  int32_t last_number_ = 0;
  int32_t last_id_ = 0;
};

ORVO_NOD_CLASS(TNodPTC_Admin);
