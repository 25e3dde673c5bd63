// The variables of a DORIX site (services/dorix/dorix_site.h): import/export points whose address is a
// DORIX resource number. Each tells the client step machines through its import and export format codes
// which command serves it: 2 and 1 the state read and write (ETAT or ACTIF), 5 and 6 the description read and
// write ("R?", "R!"), 4 a raw command.
//   TNodRessIEZelNet ("ZEL-NET resource", 650): state code, status text and the output value derived from it.
//   TNodRessZNR: the same point built from a full remote resource description ("R=" line); stored as a
//     ZEL-NET resource.
//   TNodRessCmdDorix ("Dorix command", 660): a command text sent as it stands, its answer stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/alarms/tele_site.h"

// Import and export format codes of the DORIX variables (the client's step codes).
enum : uint8_t {
  kDorixFormatStateWrite = 1,
  kDorixFormatStateRead = 2,
  kDorixFormatCommand = 4,
  kDorixFormatRRead = 5,
  kDorixFormatRWrite = 6,
  kDorixFormatYearRead = 7,
  kDorixFormatYearWrite = 8,
};

class TNodRessIEZelNet : public TNodRessIEProcessClass {
 public:
  enum : int32_t { kZNKind = 46, kOutput = 47, kZNStatus = 48, kZNCode = 49 };
  enum : int32_t { kServiceSimulation = 38 };
  static constexpr size_t kTextMax = 16;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  std::string GetLabel() const override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  std::string GetStateText() override;
  char GetStateChar() override { return code_; }
  std::string GetShortStatus() override { return status_; }
  void SetFromRemoteText(std::string_view text) override;
  void GetKindRecord(TKindRecord& record) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;

  uint8_t GetValueType() override { return 3; }
  // A variable learnt from the station's journal: its page offers no operational-mode section.
  void SetLearntFromJournal() { SetIEOptions(kIENoOperationalMode); }
  bool GetImportFormat(uint8_t& code) override;
  bool GetExportFormat(uint8_t& code) override;
  bool ImportBoolean(bool value, uint16_t number) override;
  bool ImportBLOB(int32_t value, uint16_t number) override;
  bool ImportDouble(double value, uint16_t number) override;
  bool ImportString(std::string_view text, uint16_t number) override;
  bool GetExportString(std::string& text, size_t max_length, uint16_t& number) override;
  std::string GetImportedValueText() override { return output_; }
  std::string GetExportValueText() override { return input_; }

  // The state letter (a blank for none); signalled when it changes.
  void SetZNCode(char code);
  // The first 16 characters, when they differ from ZNStatus (case ignored); signalled.
  void SetZNStatus(std::string_view text);
  // A state read from an event of the station: the status, and when the code changes the code and the raw
  // state at that local time.
  void ApplyRemoteState(int32_t local_time, char code, std::string_view status);

  char ZNCode() const { return code_; }
  const std::string& ZNStatus() const { return status_; }
  const std::string& Output() const { return output_; }
  const std::string& Input() const { return input_; }
  int16_t ZNKind() const { return zn_kind_; }
  // The sprite by ZNKind (0 digital, 100 analog, 200 text), else by the state code.
  const TNodClass* GetSpriteClass() const override;
  void WriteSprite(THTMLBuffer& page) override;
  bool HasFixedSpriteKind() const { return zn_kind_ == 0 || zn_kind_ == 100 || zn_kind_ == 200; }

 private:
  void DeriveOutput();
  int16_t zn_kind_ = 0;
  std::string output_;
  std::string status_;
  char code_ = ' ';
  std::string input_;
};

ORVO_NOD_CLASS(TNodRessIEZelNet);

class TNodRessZNR : public TNodRessIEZelNet {
 public:
  static constexpr size_t kRemoteTextMax = 31;
  const TNodClass& Class() const override;
  bool GetImportFormat(uint8_t& code) override;
  bool GetExportFormat(uint8_t& code) override;

  // An "R=" line (TAB-separated): the description of the remote resource. The import request counts as
  // served in every case; false when the line is not an "R=" line.
  bool ParseRLine(std::string_view line, uint16_t number);

  int32_t RemoteKind() const { return remote_kind_; }
  int32_t RemoteNumber() const { return remote_number_; }
  const std::string& RemoteConfig(int n) const { return remote_config_[n]; }
  const std::string& RemoteLabel() const { return remote_label_; }

 protected:
  // Called after each line is taken; nothing here.
  virtual void RemoteLineTaken() {}

 private:
  int32_t remote_kind_ = 0;
  int32_t remote_number_ = 0;
  std::string remote_config_[3];
  std::string remote_label_;
};

ORVO_NOD_CLASS(TNodRessZNR);

class TNodRessCmdDorix : public TNodRessImportExport_ {
 public:
  enum : int32_t { kOutput = 46, kSeparator = 47 };
  static constexpr size_t kTextMax = 255;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  std::string GetStateText() override;
  void GetKindRecord(TKindRecord& record) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteHyperStatusHelp(THTMLBuffer& page) override;

  uint8_t GetValueType() override { return 3; }
  bool GetExportFormat(uint8_t& code) override;
  bool ImportString(std::string_view text, uint16_t number) override;
  bool GetExportString(std::string& text, size_t max_length, uint16_t& number) override;
  std::string GetImportedValueText() override;

  char Separator() const { return separator_; }
  const std::string& Output() const { return output_; }
  const std::string& Input() const { return input_; }

 private:
  std::string input_;
  std::string output_;
  char separator_ = '|';
};

ORVO_NOD_CLASS(TNodRessCmdDorix);

// The 16-character status and code of an "ETAT=" pair applied to a variable of any kind: the text a
// non-DORIX point imports (the last ":"-field, or 0 / 1 by the state letter, or the last 8 characters).
std::string DorixValueOfState(std::string_view state, std::string_view value);
// The value a status text gives "Output": its last ":"-field trimmed, else 0 for ".", 1 for A/P (any case),
// else its last 8 characters trimmed.
std::string DorixOutputOfStatus(std::string_view status, char code);
