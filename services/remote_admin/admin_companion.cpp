/*
 * Runs one file transfer with the data center as a small state machine and turns the planned
 * administration commands into records and texts. StartDownload or StartUpload sets a running
 * state and asks for a call; during it HandleCommandB builds a request from the buffer and
 * HandleCommandC checks the answer, so the shared buffer is also the transfer's position.
 * EndTransfer keeps the result for the owner to read. ResetTransfer must bring the state back to
 * idle before another start is accepted. Planned commands take a separate path: ApplyCommand
 * writes the record, SyncAndTakeCommand reads it back when it is due.
 */
#include "services/remote_admin/admin_companion.h"

#include <algorithm>
#include <vector>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/exchange_elements.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "resources/resource.h"

ORVO_NOD_CLASS_DEFINE(TNodPTC_Admin, TNodPTC, NodInfo(kKindBoolean, 727, kNodDefaultIcon, kTextAdminPTClass));

namespace {

constexpr uint32_t kAdminPointKind = 8;
// 64 * 1024 * 1024 bytes, given to the data center only as the upper bound beside the free space.
constexpr uint32_t kAdminFlashMax = 67108864;

// A stamp "YYYYMMDDhhmmss.mmm" as seconds since 2000; 0 when absent.
double AdminStampOf(std::string_view text) {
  // The fraction counts only when the point and three digits are there: "20240102030405.250" adds
  // 0.25 s, while "20240102030405.2" has 16 characters and keeps whole seconds.
  if (text.size() < 14) return 0;
  double t = ShortTextToTime(text.substr(0, 14));
  if (text.size() >= 18 && text[14] == '.') t += StrToInt(text.substr(15, 3)) / 1000.0;
  return t;
}

std::string AdminUnsigned(uint64_t n) {
  return std::to_string(n);
}

}  // namespace

void TNodPTC_Admin::SetUpCommands() {
  SetKind(kAdminPointKind, kAdminRecordSize, 0);
  ResetTransfer(false);
}

void TNodPTC_Admin::ReleaseCommands() {
  ResetTransfer(false);
}

// With keep_data the bytes, their total and their stamp survive, which is what a resumed download
// continues from. The name and the start time go in either case, as the next start sets them
// again.
void TNodPTC_Admin::ResetTransfer(bool keep_data) {
  state_ = kAdminTransferIdle;
  result_ = 0;
  name_.clear();
  start_ = 0;
  if (!keep_data) {
    data_.Clear();
    has_data_ = false;
    total_ = 0;
    stamp_ = 0;
    read_pos_ = 0;
  }
}

// Leaves data_ alone, so a finished download can be read and a broken one resumed.
void TNodPTC_Admin::EndTransfer(uint8_t state, uint8_t result) {
  state_ = state;
  result_ = result;
}

int TNodPTC_Admin::StartDownload(std::string_view name, bool resume) {
  // An ended transfer blocks a new one as well, not just a running one.
  if (state_ != kAdminTransferIdle) return kExchangeStatusWaiting;
  if (name.empty()) return kAdminParameterError;
  if (!resume) ResetTransfer(false);
  name_ = CutText(name, 255);
  state_ = kAdminDownloadRunning;
  result_ = kExchangeStatusOk;
  // The time limit counts from here, so a resumed download gets the full limit again.
  start_ = GetUptime();
  ExchangeClientRequest(NowUtc());
  MarkStateChanged();
  return kExchangeStatusOk;
}

int TNodPTC_Admin::StartUpload(std::string_view name, const TBuffer& data) {
  if (state_ != kAdminTransferIdle) return kExchangeStatusWaiting;
  if (name.empty()) return kAdminParameterError;
  data_.Clear();
  // A failed copy returns while the state is still idle, so no call is asked for.
  if (data.Size() > 0 && !data_.Append(data.Data(), data.Size())) return kAdminMemoryError;
  has_data_ = true;
  total_ = static_cast<uint32_t>(data_.Size());
  read_pos_ = 0;
  name_ = CutText(name, 255);
  state_ = kAdminUploadRunning;
  result_ = kExchangeStatusOk;
  start_ = GetUptime();
  ExchangeClientRequest(NowUtc());
  MarkStateChanged();
  return kExchangeStatusOk;
}

bool TNodPTC_Admin::SyncAndTakeCommand(int quality, int32_t last_number, bool idle, int32_t& id,
                                       TAdminCommand& command, int32_t last_id) {
  StoreQuality(quality);
  // The state is marked changed only when a value differs, so regular calls with the same values
  // cause no traffic of their own.
  if (last_number != last_number_ || last_id != last_id_) {
    last_number_ = last_number;
    last_id_ = last_id;
    MarkStateChanged();
  }
  // A busy resource has published its values by now but takes no command; the due one is not even
  // looked for.
  if (!idle) return false;
  const int entry = NextDueCommand();
  const uint8_t* record = entry != 0 ? EntryValue(entry) : nullptr;
  if (record == nullptr) return false;
  command = ReadAdminRecord(record);
  id = TakenNumber();
  return true;
}

void TNodPTC_Admin::SetDescription(std::string_view text) {
  if (title_ == text) return;
  title_ = std::string(text);
  MarkModified();
}

// ---- what the data center sees

void TNodPTC_Admin::WriteCommandList(std::string& out) {
  THard* hard = Hard();
  const uint64_t free = hard != nullptr ? hard->DiskFree() : 0;
  // These five lines and the five fields of WriteCommandState come in the same order; change both
  // together.
  AppendDescriptionLine(out, IntToStr(last_number_), PTCUnit(0, 4, 8), "");
  AppendDescriptionLine(out, IntToStr(last_id_), PTCUnit(0, 4, 0), "");
  AppendDescriptionLine(out, AdminUnsigned(free), PTCUnit(0, 4, 1), AdminUnsigned(kAdminFlashMax));
  AppendDescriptionLine(out, AdminUnsigned(hard != nullptr ? hard->GetStatValue() : 0), PTCUnit(0, 4, 1),
                        AdminUnsigned(hard != nullptr ? hard->GetStatBase() : 0));
  // This edition has no extension-bus master of its own to count modules of.
  AppendDescriptionLine(out, "0", PTCUnit(0, 4, 0), "0");
}

void TNodPTC_Admin::WriteCommandState(std::string& out) {
  THard* hard = Hard();
  AppendRecordField(out, IntToStr(last_number_));
  AppendRecordField(out, IntToStr(last_id_));
  AppendRecordField(out, AdminUnsigned(hard != nullptr ? hard->DiskFree() : 0));
  AppendRecordField(out, AdminUnsigned(hard != nullptr ? hard->GetStatValue() : 0));
  AppendRecordField(out, "0");
}

int TNodPTC_Admin::ApplyCommand(int32_t time, int32_t number, std::string_view body) {
  const std::vector<std::string> fields = ReadRecordFields(body);
  // Checked before PlanCommand, so a malformed body never takes up an entry. Fields 6 to 11 carry
  // the command itself.
  if (fields.size() < 12 || fields[6].empty() || fields[7].empty()) return kPTCRefused;
  int entry = 0;
  const int result = PlanCommand(time, number, entry);
  if (result != kPTCPlanned) return result;
  TAdminCommand c;
  c.Number = StrToIntClamped(fields[6], 0, kAdminLastCommand);
  c.Track = static_cast<uint8_t>(StrToIntClamped(fields[7], 0, 255));
  c.Source = CutText(fields[8], 255);
  c.Destination = CutText(fields[9], 255);
  const std::string& size = fields[10];
  // Counts the leading digits, so "123abc" gives 123 and text without digits gives 0 instead of an
  // exception from stoull. At most ten digits are parsed, and 9999999999 is then capped at
  // 4294967295 to fit the 32-bit field.
  const size_t digits = static_cast<size_t>(
      std::find_if(size.begin(), size.end(), [](char ch) { return ch < '0' || ch > '9'; }) - size.begin());
  c.Size = static_cast<uint32_t>(std::min<uint64_t>(
      digits == 0 ? 0 : std::stoull(size.substr(0, std::min<size_t>(digits, 10))), 0xFFFFFFFFu));
  c.Option = CutText(fields[11], 255);
  if (uint8_t* record = EntryValue(entry)) WriteAdminRecord(c, record);
  return kPTCPlanned;
}

std::string TNodPTC_Admin::CommandValueText(int entry) {
  const uint8_t* record = EntryValue(entry);
  if (record == nullptr) return std::string();
  const TAdminCommand c = ReadAdminRecord(record);
  std::string d;
  // Picks the detail shown after the command's name: the target and restart choice, the option, or
  // the file concerned. With no detail the name stands alone, without the dash.
  switch (c.Number) {
    case kAdminLoadSoftware:
    case kAdminLoadProject:
    case 12:
      d = c.Destination + " - " +
          GetText(SameText(c.Option, "Restart") ? kTextAdminWithRestart : kTextAdminWithoutRestart);
      break;
    case kAdminLoadSettings:
      d = SameText(c.Option, "Apply")     ? GetText(kTextAdminApplyPrefs)
          : SameText(c.Option, "Restart") ? GetText(kTextAdminWithRestart)
                                          : std::string();
      break;
    case kAdminLoadFile:
    case kAdminLoadPartial:
      d = c.Destination;
      break;
    case kAdminSendPartial:
    case kAdminSendFile:
    case kAdminCleanFlash:
      d = c.Source;
      break;
    default:
      break;
  }
  const std::string name = AdminCommandName(c.Number);
  return d.empty() ? name : name + " - " + d;
}

// ---- the transfer hooks of the exchange

bool TNodPTC_Admin::HandleCommandA(TExchangeEvent& event) {
  // Holds under the same conditions as HandleCommandB, so an announced transfer always has an
  // element to build.
  return (state_ == kAdminDownloadRunning || state_ == kAdminUploadRunning) && event.Server == 0;
}

bool TNodPTC_Admin::HandleCommandB(TExchangeEvent& event) {
  if (event.Item == nullptr || event.Server != 0) return false;
  if (state_ == kAdminDownloadRunning) {
    BuildDownloadElement(*event.Item);
    return true;
  }
  if (state_ == kAdminUploadRunning) {
    BuildUploadElement(*event.Item);
    return true;
  }
  return false;
}

void TNodPTC_Admin::BuildDownloadElement(TExchangeItem& item) {
  item.Kind = kZepGF;
  item.Status.clear();
  item.Body.Clear();
  // The bytes already held are the offset asked for. After one full chunk the header reads
  // "boot.q9par|16384|16384|", and a resumed download continues by the same rule.
  const uint64_t received = has_data_ ? data_.Size() : 0;
  item.Header = CutText(name_ + "|" + AdminUnsigned(received) + "|" + AdminUnsigned(kAdminChunk) + "|",
                        kExchangeHeaderMax);
}

void TNodPTC_Admin::BuildUploadElement(TExchangeItem& item) {
  const auto size = static_cast<uint32_t>(data_.Size());
  // The clamp keeps size - p from wrapping around. For 40000 bytes the requests carry 16384, 16384
  // and 7232 bytes, the last from offset 32768 with status 4. An empty file sends one header with
  // status 4 and no body.
  const uint32_t p = std::min(read_pos_, size);
  const uint32_t n = std::min(size - p, kAdminChunk);
  item.Kind = kZepPF;
  item.Body.Clear();
  // The data center takes a chunk with status 1 and the last one with status 4.
  item.Status = p + n >= size ? "4|" : "1|";
  item.Header = CutText(name_ + "|" + AdminUnsigned(size) + "|" + AdminUnsigned(p) + "|", kExchangeHeaderMax);
  if (n == 0) return;
  if (!item.Body.Append(data_.Data() + p, n)) {
    // Blanks the element, so a header is not sent without its bytes.
    item.Kind = kZepNone;
    item.Header.clear();
    item.Status.clear();
    EndTransfer(kAdminUploadEnded, kAdminMemoryError);
    return;
  }
  read_pos_ = p + n;
}

bool TNodPTC_Admin::HandleCommandC(TExchangeEvent& event) {
  if (event.Item == nullptr) return false;
  const TExchangeItem& item = *event.Item;
  if (item.Kind == kZepGF) {
    if (event.Server != 0 || state_ != kAdminDownloadRunning) {
      EndTransfer(kAdminDownloadEnded, kAdminParameterError);
      return true;
    }
    TakeDownloadAnswer(item);
    return true;
  }
  if (item.Kind != kZepPF) return false;
  if (event.Server != 0 || state_ != kAdminUploadRunning) {
    data_.Clear();
    has_data_ = false;
    EndTransfer(kAdminDownloadEnded, kAdminParameterError);
    return true;
  }
  const int s = ExchangeStatusFromText(GetField(item.Status, 1, '|'));
  // OK means the chunk was taken and the next request carries on. Any other status, the normal end
  // included, finishes the upload and frees the buffer.
  if (s == kExchangeStatusOk) return true;
  data_.Clear();
  has_data_ = false;
  EndTransfer(kAdminUploadEnded, static_cast<uint8_t>(s));
  return true;
}

void TNodPTC_Admin::TakeDownloadAnswer(const TExchangeItem& item) {
  const int s = ExchangeStatusFromText(GetField(item.Status, 1, '|'));
  if (s != kExchangeStatusOk && s != kExchangeStatusEnd) {
    EndTransfer(kAdminDownloadEnded, static_cast<uint8_t>(s));
    return;
  }
  const std::string name = GetField(item.Header, 1, '|');
  const int64_t total = StrToInt64(GetField(item.Header, 2, '|'));
  const int64_t offset = StrToInt64(GetField(item.Header, 3, '|'));
  const double stamp = AdminStampOf(GetField(item.Header, 4, '|'));
  if (name != name_ || total <= 0) return EndTransfer(kAdminDownloadEnded, kAdminParameterError);
  if (total > kAdminDownloadMax) return EndTransfer(kAdminDownloadEnded, kAdminSizeError);
  // The first chunk fixes the total and the stamp. A resumed download skips this and is compared
  // with the values of its earlier part.
  if (!has_data_) {
    data_.Clear();
    has_data_ = true;
    total_ = static_cast<uint32_t>(total);
    stamp_ = stamp;
  }
  // A different stamp or total means the file changed at the source, and its chunks must not be
  // mixed with those held.
  if (stamp != stamp_ || static_cast<uint32_t>(total) != total_)
    return EndTransfer(kAdminDownloadEnded, kExchangeStatusAbort);
  // Chunks must join exactly: with 16384 bytes held only offset 16384 is accepted, so a repeated
  // or skipped chunk ends the transfer.
  if (offset < 0 || static_cast<uint64_t>(offset) != data_.Size())
    return EndTransfer(kAdminDownloadEnded, kAdminParameterError);
  // Never more than the announced total.
  const size_t room = total_ - data_.Size();
  const size_t n = std::min<size_t>(item.Body.Size(), room);
  if (n > 0 && !data_.Append(item.Body.Data(), n)) return EndTransfer(kAdminDownloadEnded, kAdminMemoryError);
  // Tested before the time limit, so a last chunk that comes late still completes the download.
  // Falling through all the tests leaves the state running, and the next request asks for the
  // following chunk.
  if (data_.Size() >= total_) return EndTransfer(kAdminDownloadEnded, kExchangeStatusEnd);
  if (GetUptime() - start_ > kAdminDownloadLimit)
    return EndTransfer(kAdminDownloadEnded, kExchangeStatusTimeOut);
  // The sender says it is done although bytes are still missing.
  if (s == kExchangeStatusEnd) return EndTransfer(kAdminDownloadEnded, kExchangeStatusError);
}

void TNodPTC_Admin::AfterCommand(TExchangeEvent& event) {
  if (event.Server != 0) return;
  // A transfer still running here was cut short. The bytes received stay, so ResetTransfer(true)
  // and StartDownload with resume can fetch the rest.
  if (state_ == kAdminDownloadRunning) EndTransfer(kAdminDownloadEnded, kExchangeStatusAbort);
  if (state_ == kAdminUploadRunning) EndTransfer(kAdminUploadEnded, kExchangeStatusAbort);
}
