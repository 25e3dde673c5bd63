// The firmware update of a bus gateway from an update file on the flash disk. The update rides in the
// gateway's poll cycle: after each complete round of normal polls one firmware turn goes out, and the
// gateway's answer to a block decides what the next turn does.
//
// Update file: a text file whose first line holds "|"-separated fields, the firmware name (":KEDA507.HEX",
// ":KEDA517.HEX" or ":KEDA518.HEX" by gateway kind 8, 9, 10) and the version as two hexadecimal digits; the
// lines after it are the firmware, sent as they stand. A block is bus command 31 carrying whole lines, each
// followed by one line feed, appended while the body (from the command byte) is at most 202 bytes long; it
// never passes 255 bytes. Answers (first payload byte): 1 accepted, 2 refused (sent again), 3 flash write
// failed, 4 global checksum wrong. A block goes out at most four times.
//
// States: 0 idle, 1 open and check the file, 2 send a block, 3 wait for the answer, 4 finish. Statuses: 0
// none, 1 in progress, 2 done, 3 interrupted, 4 already up to date, 5 communication failure, 6 flash write
// failure, 7 global checksum wrong, 8 file access, 9 wrong format. Cancelling while the file is loaded marks
// status 3; the next block is then the file's last 17 bytes, which ends it.
//
// The file name is a flat flash-disk name: one with a folder part ("/", "\") or "..", or an empty one, is a
// file-access failure and nothing is read.
//
// Example: a 507 with version 0x21 and the file ":KEDA507.HEX|22" + 3 lines gets one block of the 3 lines;
// answer 1 ends the update with status 2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fieldbus/halvobus/frames.h"

enum : uint8_t {
  kFwStateIdle = 0,
  kFwStateOpen = 1,
  kFwStateSend = 2,
  kFwStateWait = 3,
  kFwStateFinish = 4,
};
enum : uint8_t {
  kFwStatusNone = 0,
  kFwStatusRunning = 1,
  kFwStatusDone = 2,
  kFwStatusInterrupted = 3,
  kFwStatusUpToDate = 4,
  kFwStatusCommunication = 5,
  kFwStatusFlashWrite = 6,
  kFwStatusChecksum = 7,
  kFwStatusFileAccess = 8,
  kFwStatusFormat = 9,
};
enum : uint8_t {
  kFwAnswerAccepted = 1,
  kFwAnswerRefused = 2,
  kFwAnswerFlashWrite = 3,
  kFwAnswerChecksum = 4,
};

// A block's body grows while it is at most this long; its lines never take it past kBodyMax.
constexpr size_t kFwBlockLimit = 202;
// Sendings of one block.
constexpr uint8_t kFwSendings = 4;
// A cancelled update ends with the file's last bytes.
constexpr size_t kFwCancelTail = 17;

// Whether a file name is a flat flash-disk name (no folder part, no "..", not empty).
bool IsFlatFileName(std::string_view name);
// The firmware name a gateway kind expects (empty for another kind).
std::string_view FirmwareNameOfKind(uint8_t kind);

class TKedaFirmwareUpdate {
 public:
  // The Start/Cancel button.
  void Toggle() { requested_ = !requested_; }
  bool Requested() const { return requested_; }
  bool TurnDue() const { return turn_due_; }
  uint8_t State() const { return state_; }
  uint8_t Status() const { return status_; }
  uint8_t Tries() const { return tries_; }
  // The page was rendered: an ended update's status is cleared.
  void PageRendered() {
    if (state_ == kFwStateIdle) status_ = kFwStatusNone;
  }

  // After a normal poll that completed a round: whether the next turn is a firmware turn. True when the
  // site's follow-up flag is to be cleared (an update starts).
  bool EndOfRound();
  // One firmware turn into the body (command byte and header already there, as the poll builder started
  // it); a turn that sends nothing leaves the body empty. `file` is the update file's name, `kind` and
  // `version` the gateway's descriptor type code and firmware version.
  void Step(halvobus::TBusBytes& body, std::string_view file, uint8_t kind, uint8_t version);
  // The gateway's answer to a block (the first payload byte of command 31).
  void TakeAnswer(uint8_t answer);
  // The state text's suffix: " (...)" for statuses 1..9 ("" for 0), in the user's language.
  std::string StatusSuffix(uint8_t kind) const;
  // Percentage of the file read.
  int Progress() const;

 private:
  void Open(std::string_view file, uint8_t kind, uint8_t version);
  void SendBlock(halvobus::TBusBytes& body);
  void Finish(uint8_t status);
  // The next line from the read position (up to its line feed, the line feed passed); false at the end.
  bool NextLine(std::string& line);

  bool requested_ = false;
  bool turn_due_ = false;
  bool end_reached_ = false;
  bool loaded_ = false;
  std::string file_;
  size_t position_ = 0;
  size_t block_start_ = 0;
  uint8_t state_ = kFwStateIdle;
  uint8_t status_ = kFwStatusNone;
  uint8_t tries_ = 0;
};
