/*
 * Runs a firmware update as a state machine that takes one step per round of polls. EndOfRound
 * arms a turn, Step spends it on the current state, and TakeAnswer turns the reply to a block into
 * the next state; they share the state, the status and the read position in the loaded file. Every
 * ending passes through the finish state, and the file is released one turn later, when the
 * machine returns to idle and the request is dropped.
 */
#include "fieldbus/gateway/firmware_update.h"

#include "fieldbus/gateway/module_texts.h"
#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/hard.h"
#include "kernel/texts.h"

namespace {

constexpr uint8_t kKind507 = 8;
constexpr uint8_t kKind517 = 9;
constexpr uint8_t kKind518 = 10;
constexpr size_t kFirstLineMax = 255;

}  // namespace

// The two dots are refused anywhere in the name, so "a..hex" fails as well.
bool IsFlatFileName(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

std::string_view FirmwareNameOfKind(uint8_t kind) {
  switch (kind) {
    case kKind507:
      return ":KEDA507.HEX";
    case kKind517:
      return ":KEDA517.HEX";
    case kKind518:
      return ":KEDA518.HEX";
    default:
      return {};
  }
}

bool TKedaFirmwareUpdate::EndOfRound() {
  if (state_ != kFwStateIdle) {
    // An update that already ended (finish pending) keeps its outcome: a cancel answered 1 is done.
    if (!requested_ && loaded_ && state_ != kFwStateFinish) status_ = kFwStatusInterrupted;
    turn_due_ = true;
    return false;
  }
  if (!requested_) return false;
  // Nothing is read yet: the armed turn opens the file, and the first block goes out one round
  // after that.
  turn_due_ = true;
  state_ = kFwStateOpen;
  return true;
}

void TKedaFirmwareUpdate::Step(halvobus::TBusBytes& body, std::string_view file, uint8_t kind,
                               uint8_t version) {
  turn_due_ = false;
  switch (state_) {
    case kFwStateOpen:
      body.Clear();
      Open(file, kind, version);
      return;
    case kFwStateSend:
      SendBlock(body);
      return;
    case kFwStateWait:
      body.Clear();
      // The block was not accepted since it went out. Counts 1 to 3 send it again from
      // block_start_, and 4 gives up, which makes four sendings in all.
      ++tries_;
      if (tries_ < kFwSendings) {
        position_ = block_start_;
        state_ = kFwStateSend;
      } else {
        Finish(kFwStatusCommunication);
      }
      return;
    case kFwStateFinish:
      body.Clear();
      file_.clear();
      file_.shrink_to_fit();
      loaded_ = false;
      end_reached_ = false;
      state_ = kFwStateIdle;
      requested_ = false;
      return;
    default:
      body.Clear();
      return;
  }
}

void TKedaFirmwareUpdate::Open(std::string_view file, uint8_t kind, uint8_t version) {
  TBuffer content;
  THard* hard = Hard();
  // Only a flat name of the flash disk is read: a name from a page never reaches outside it.
  if (!IsFlatFileName(file) || hard == nullptr || !hard->ReadFile(std::string(file), content) ||
      content.Size() == 0) {
    Finish(kFwStatusFileAccess);
    return;
  }
  file_.assign(content.View());
  loaded_ = true;
  position_ = 0;
  std::string first;
  NextLine(first);
  first = first.substr(0, kFirstLineMax);
  const size_t bar = first.find('|');
  const std::string_view name = std::string_view(first).substr(0, bar);
  // An unknown kind has an empty name, which a first line starting with the bar would match; the
  // second test refuses it.
  if (name != FirmwareNameOfKind(kind) || FirmwareNameOfKind(kind).empty()) {
    Finish(kFwStatusFormat);
    return;
  }
  const std::string field = bar == std::string::npos ? std::string() : first.substr(bar + 1);
  // Gives -1 for a missing or non-hexadecimal digit, so a file without a readable version is sent,
  // not reported as up to date.
  const auto digit = [&](size_t i) {
    const int d = i < field.size() ? DecodeHexDigit(field[i], kHexAnyCase) : -1;
    return d;
  };
  // Only equality stops the update: "22" gives 2 * 16 + 2 = 34 and ends it for version 0x22, while
  // any other version, older or newer, goes on.
  if (digit(0) >= 0 && digit(1) >= 0 && digit(0) * 16 + digit(1) == version) {
    Finish(kFwStatusUpToDate);
    return;
  }
  tries_ = 0;
  state_ = kFwStateSend;
  end_reached_ = false;
  status_ = kFwStatusRunning;
}

void TKedaFirmwareUpdate::SendBlock(halvobus::TBusBytes& body) {
  // A cancel skips the rest of the file: with 1000 bytes, reading jumps to byte 983, even in the
  // middle of a line.
  if (status_ == kFwStatusInterrupted)
    position_ = file_.size() > kFwCancelTail ? file_.size() - kFwCancelTail : 0;
  block_start_ = position_;
  body.Bytes[0] = halvobus::kCmdData31;
  const uint8_t head = body.Size;
  std::string line;
  while (body.Size <= kFwBlockLimit) {
    const size_t before = position_;
    if (!NextLine(line)) break;
    // The 1 is the line feed. A body of 202 bytes still takes a line of 52, ending at 255; a line
    // of 53 is put back and opens the next block.
    if (body.Size + line.size() + 1 > halvobus::kBodyMax) {
      position_ = before;
      if (body.Size == head) {
        // A line no block holds: the file is not an update file.
        body.Clear();
        Finish(kFwStatusFormat);
        return;
      }
      break;
    }
    body.Append(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    body.Push('\n');
  }
  if (position_ >= file_.size()) end_reached_ = true;
  state_ = kFwStateWait;
}

void TKedaFirmwareUpdate::TakeAnswer(uint8_t answer) {
  // Only the answer to a block that went out counts: a stray one changes nothing.
  if (state_ != kFwStateWait) return;
  switch (answer) {
    case kFwAnswerAccepted:
      if (end_reached_) {
        Finish(kFwStatusDone);
      } else {
        // The read position already stands behind the accepted block, so the next one follows on
        // with a fresh count.
        state_ = kFwStateSend;
        tries_ = 0;
      }
      return;
    case kFwAnswerRefused:
      // Sent again at the next turn, counted as one more sending.
      state_ = kFwStateWait;
      return;
    case kFwAnswerFlashWrite:
      Finish(kFwStatusFlashWrite);
      return;
    case kFwAnswerChecksum:
      // After a cancel the status stays interrupted and does not turn into a checksum failure.
      if (status_ != kFwStatusInterrupted) status_ = kFwStatusChecksum;
      state_ = kFwStateFinish;
      return;
    // An unknown answer keeps the wait state, so it counts like a missing one.
    default:
      return;
  }
}

void TKedaFirmwareUpdate::Finish(uint8_t status) {
  status_ = status;
  state_ = kFwStateFinish;
}

bool TKedaFirmwareUpdate::NextLine(std::string& line) {
  line.clear();
  if (position_ >= file_.size()) return false;
  // The last line may lack its line feed, and a closing line feed adds no empty line: a file
  // holding "ab" and a line feed yields "ab", then false.
  size_t end = file_.find('\n', position_);
  if (end == std::string::npos) end = file_.size();
  line.assign(file_, position_, end - position_);
  position_ = end < file_.size() ? end + 1 : end;
  return true;
}

// Follows the read position, first line included, so it falls back when a block is sent again.
int TKedaFirmwareUpdate::Progress() const {
  return file_.empty() ? 0 : static_cast<int>(position_ * 100 / file_.size());
}

std::string TKedaFirmwareUpdate::StatusSuffix(uint8_t kind) const {
  // Needs the three texts numbered in a row as 507, 517, 518; another kind gets the first.
  const auto by_kind = [&](uint32_t first) {
    return GetText(first + (kind == kKind517 ? 1u : kind == kKind518 ? 2u : 0u));
  };
  switch (status_) {
    case kFwStatusNone:
      return {};
    case kFwStatusRunning:
      return " (" + GetText(kTextKedaDownloading) + "... " + IntToStr(Progress()) + "%)";
    case kFwStatusDone:
      return " (" + GetText(kTextKedaDownloadOk) + ")";
    case kFwStatusInterrupted:
      return " (" + GetText(kTextKedaDownloadInterrupted) + ")";
    case kFwStatusUpToDate:
      return " (" + by_kind(kTextKedaUpToDate507) + ")";
    default:
      // Statuses 5 to 9 pick five texts in a row: file access, 8, takes the fourth.
      if (status_ > kFwStatusFormat) return {};
      return " (" + GetText(kTextKedaError) + ": " +
             GetText(kTextKedaUpdateFailure5 + static_cast<uint32_t>(status_ - kFwStatusCommunication)) + ")";
  }
}
