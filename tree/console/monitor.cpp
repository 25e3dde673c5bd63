/*
 * Runs a terminal session as a state machine fed from two sides: Feed takes the received bytes and
 * Poll takes care of time. Feed sends a byte to the typed-ahead store, the pause and abort keys,
 * the transfer or the line editor, whose carriage return leads to a login step or a command. Poll
 * starts the login, collects its verdict, steps long answers and logs out an idle session. Both
 * sides steer by continuation_ and step_: outside the login, a step_ other than 0 means a long
 * answer is running. The device table and the login back-off are shared by all sessions.
 */
#include "tree/console/monitor.h"

#include <algorithm>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "nodes/node.h"
#include "nodes/users.h"

namespace {

// A device keeps its index while others come and go, because entries are freed in place and never
// moved up; its number is the index plus 1.
std::array<TMonitorDevice, kMonitorDevices> Devices;

constexpr char kBS = 8;
constexpr uint8_t kLF = 10;
constexpr uint8_t kVT = 11;
constexpr uint8_t kCR = 13;
constexpr uint8_t kDC1 = 17;
constexpr uint8_t kDC4 = 20;

// The number text of an argument: hexadecimal after '$' or in hexadecimal mode.
bool HexArgument(std::string& arg, bool hex_mode) {
  // The '$' is removed from the caller's string, so what remains can be converted directly: "$1F"
  // becomes "1F" and counts as hexadecimal in either mode.
  if (!arg.empty() && arg[0] == '$') {
    arg.erase(0, 1);
    return true;
  }
  return hex_mode;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Devices and console-wide data

bool RegisterMonitorDevice(TMonitorDevice device) {
  // An empty device marks a free entry, so storing one would report success without taking a
  // place.
  if (device.IsEmpty()) return false;
  for (TMonitorDevice& entry : Devices)
    if (entry.IsEmpty()) {
      entry = device;
      return true;
    }
  return false;
}

void UnregisterMonitorDevice(TMonitorDevice device) {
  // The loop does not stop at the first match: a device registered twice holds two entries, and
  // both must go.
  for (TMonitorDevice& entry : Devices)
    if (!device.IsEmpty() && entry == device) entry = TMonitorDevice();
}

TMonitorDevice MonitorDeviceAt(int number) {
  // Numbers out of range give the same empty device as a free entry, so callers need only test
  // IsEmpty.
  if (number < 1 || number > kMonitorDevices) return TMonitorDevice();
  return Devices[static_cast<size_t>(number - 1)];
}

TMonitorShared& MonitorShared() {
  static TMonitorShared shared;
  return shared;
}

// ---------------------------------------------------------------------------------------------------------
// Login back-off

const TLoginBackoff::TEntry* TLoginBackoff::Find(uint32_t address) const {
  // Only the first used_ entries are compared. The unused ones hold address 0, which is also the
  // address of a client that is not known, and would match it falsely.
  for (size_t i = 0; i < used_; ++i)
    if (entries_[i].Address == address) return &entries_[i];
  return nullptr;
}

int64_t TLoginBackoff::WaitMs(uint32_t address, int64_t now_ms) const {
  const TEntry* e = Find(address);
  if (e == nullptr || e->NotBefore <= now_ms) return 0;
  return e->NotBefore - now_ms;
}

void TLoginBackoff::Failed(uint32_t address, int64_t now_ms) {
  auto* e = const_cast<TEntry*>(Find(address));
  if (e == nullptr) {
    if (used_ < kAddresses) {
      e = &entries_[used_++];
    } else {
      // The table is full: the address seen longest ago makes room.
      e = &*std::min_element(entries_.begin(), entries_.end(),
                             [](const TEntry& a, const TEntry& b) { return a.LastSeen < b.LastSeen; });
    }
    *e = TEntry{address, 0, 0, now_ms};
  }
  e->LastSeen = now_ms;
  // The cap keeps the counter from wrapping round to 0, which would lift the wait.
  if (e->Failures < 1000000) ++e->Failures;
  // The third failure in a row waits 1000 ms, the fourth 2000 ms, the eighth 32000 ms; the ninth
  // would give 64000 ms and is cut to 60000. Limiting the doublings to 16 keeps the shift within
  // 64 bits. Time alone does not lower the count.
  if (e->Failures >= static_cast<uint32_t>(kFreeAttempts)) {
    uint32_t doublings = std::min<uint32_t>(e->Failures - kFreeAttempts, 16);
    e->NotBefore = now_ms + std::min<int64_t>(int64_t{1000} << doublings, kMaxWaitMs);
  }
}

void TLoginBackoff::Succeeded(uint32_t address) {
  for (size_t i = 0; i < used_; ++i)
    if (entries_[i].Address == address) {
      // The last entry fills the gap, so the used entries stay contiguous as Find needs. Their
      // order has no meaning.
      entries_[i] = entries_[--used_];
      entries_[used_] = TEntry{};
      return;
    }
}

void TLoginBackoff::Clear() {
  entries_.fill(TEntry{});
  used_ = 0;
}

TLoginBackoff& ConsoleLoginBackoff() {
  // One table for all sessions, so a new connection from the same address goes on with the count
  // it had.
  static TLoginBackoff backoff;
  return backoff;
}

// ---------------------------------------------------------------------------------------------------------
// TMonitor

TMonitor::TMonitor(TOutput output) : output_(output) {
  MsTimerStop(pacing_);
  SecTimerArm(deadline_, kSessionSeconds);
  if (!MonitorDeviceAt(1).IsEmpty()) device_ = 1;
}

TMonitor::~TMonitor() = default;

void TMonitor::Output(std::string_view text) {
  if (!output_.IsEmpty() && !text.empty()) output_(text);
}

void TMonitor::Print(std::string_view text) {
  // Unlike Output, this restarts both timers: the idle limit, so a long answer that keeps printing
  // does not log its user out, and the pacing that holds back the next continuation step.
  Output(text);
  SecTimerArm(deadline_, kSessionSeconds);
  MsTimerArm(pacing_, kPacingMs);
}

void TMonitor::PrintRule() {
  Print("\r\n " + std::string(78, '-'));
}

void TMonitor::Prompt() {
  Print("\r\n\n>>");
}

void TMonitor::PrintDone() {
  Print(std::string("\r\n") + kMonAck + " OK");
  Prompt();
}

void TMonitor::PrintError(std::string_view text) {
  Print(std::string("\r\n") + kMonNak + "### ERROR " + std::string(text));
  Prompt();
}

void TMonitor::PrintSyntax(std::string_view syntax) {
  Print("\r\n!!! Syntaxe= " + std::string(syntax));
  Prompt();
}

// ---- arguments

std::string TMonitor::GetArg(int n) const {
  return UpperCase(TrimLeft(GetField(last_line_, n, ' ')));
}

std::string TMonitor::GetWordAsTyped(int n) const {
  return GetWord(last_line_, n);
}

bool TMonitor::GetArgWord(int n, uint16_t& out) const {
  // A missing argument returns false and leaves out as it was, so a caller can preset a default.
  // Values are clamped rather than truncated: decimal 70000 gives 65535 and -5 gives 0.
  std::string arg = GetArg(n);
  if (arg.empty()) return false;
  int64_t v = HexArgument(arg, hex_mode_) ? static_cast<int64_t>(HexToInt(arg)) : StrToInt(arg);
  out = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
  return true;
}

bool TMonitor::GetArgAddress(int n, uint32_t& out) const {
  std::string arg = GetArg(n);
  if (arg.empty()) return false;
  out = HexArgument(arg, hex_mode_) ? HexToInt(arg) : ParseUInt(arg);
  return true;
}

bool TMonitor::GetArgCount(int n, uint32_t& out) const {
  // Here a missing argument also sets out to 0, where GetArgAddress keeps the caller's value.
  out = 0;
  return GetArgAddress(n, out);
}

bool TMonitor::GetArgLong(int n, int32_t& out) const {
  out = 0;
  std::string arg = GetArg(n);
  if (arg.empty()) return false;
  // Large unsigned values are taken as their bit pattern, so $FFFFFFFF gives -1 and decimal
  // 4000000000 gives -294967296.
  if (HexArgument(arg, hex_mode_))
    out = static_cast<int32_t>(HexToInt(arg));
  else if (arg[0] == '-')
    out = StrToInt(arg);
  else
    out = static_cast<int32_t>(ParseUInt(arg));
  return true;
}

// ---- devices

int TMonitor::DeviceByName(std::string_view word) const {
  // Each device is asked for its name by a call in mode 0, and the lowest matching number wins. 0
  // means no match, which is free for this because numbers start at 1.
  for (int i = 1; i <= kMonitorDevices; ++i) {
    TMonitorDevice device = MonitorDeviceAt(i);
    if (device.IsEmpty()) continue;
    std::string name;
    if (device(const_cast<TMonitor&>(*this), kDeviceName, name) && SameText(CutText(name, 255), word))
      return i;
  }
  return 0;
}

std::string TMonitor::DeviceName(int number) const {
  TMonitorDevice device = MonitorDeviceAt(number);
  if (device.IsEmpty()) return "?";
  std::string name;
  device(const_cast<TMonitor&>(*this), kDeviceName, name);
  return CutText(name, 255);
}

// ---- session

void TMonitor::PrintBanner() {
  std::string banner = std::string(1, kMonFf) + "MONITOR v3.1.1\r\n";
  banner += CutText("APPLIC " + GetProductVersion(), 87);
  banner += "\r\n" + FormatSecs(NowLocal(), 2) + "\r\n";
  Print(banner);
}

void TMonitor::LoginStep() {
  // Poll makes step 0, and the carriage return that ends a line makes steps 1 and 2. While an
  // address has to wait, step_ stays 0 and the next Poll tries again.
  TLoginBackoff& backoff = ConsoleLoginBackoff();
  switch (step_) {
    case 0:
      // An address that failed too often waits before it is asked again.
      if (backoff.WaitMs(client_address_, ReadMonotonicMsNow()) > 0) return;
      Print("\r\nLogin: ");
      step_ = 1;
      break;
    case 1:
      // The name is parked in last_line_ because line_ is emptied for the password as soon as this
      // returns.
      last_line_ = line_;
      Print("\r\nPassword: ");
      step_ = 2;
      break;
    case 2:
      // Tested again because another session from the same address may have failed since this one
      // was prompted.
      if (backoff.WaitMs(client_address_, ReadMonotonicMsNow()) > 0) {
        // Refused unchecked; the wait already runs.
        last_line_.clear();
        step_ = 0;
        break;
      }
      // The password is checked off the loop: the session waits for the verdict (CheckLoginStep).
      login_password_ = line_;
      step_ = kStepChecking;
      CheckLoginStep();
      break;
    default:  // kStepChecking: the verdict is collected by Poll
      break;
  }
}

void TMonitor::CheckLoginStep() {
  // Asked again with the same name and password on each Poll until the verdict is no longer
  // pending, so both must be kept until then.
  const TLoginAnswer answer = UserServices.CheckLogin(last_line_, login_password_, client_address_);
  if (answer.Verdict == TLoginVerdict::kPending) return;
  // clear() only resets the length, so the characters are overwritten first.
  login_password_.assign(login_password_.size(), '\0');
  login_password_.clear();
  TUserAccount* account = answer.Verdict == TLoginVerdict::kAccepted ? AsUserAccount(answer.User) : nullptr;
  user_level_ = account != nullptr ? account->Level() : 0;
  // An empty line repeats last_line_ as a command, so the login name must not be left in it.
  last_line_.clear();
  step_ = 0;
  TLoginBackoff& backoff = ConsoleLoginBackoff();
  // An accepted user below level 4 does not get in either, and the attempt counts as a failure of
  // the address.
  if (user_level_ >= kLoginLevel) {
    backoff.Succeeded(client_address_);
    continuation_ = kContNone;
    Prompt();
  } else if (answer.Verdict != TLoginVerdict::kBusy) {
    // A check that could not be made now (the checks are busy) is no failure of the address.
    backoff.Failed(client_address_, ReadMonotonicMsNow());
  }
  std::string typed;
  // The keys are moved to a local string first: replaying them can complete another login, and
  // Feed would then append to typed_ahead_ during the loop. By now step_ and continuation_ already
  // describe the new state, so Feed does not store them again.
  typed.swap(typed_ahead_);
  for (char c : typed) Feed(static_cast<uint8_t>(c));
}

bool TMonitor::Poll() {
  if (user_level_ < kLoginLevel) {
    if (GetUptime() >= 2) {
      if (!banner_shown_) {
        banner_shown_ = true;
        PrintBanner();
      }
      continuation_ = kContLogin;
      if (step_ == 0) LoginStep();
      if (step_ == kStepChecking) CheckLoginStep();
    }
  } else {
    if (!pause_ && step_ != 0 && MsTimerExpired(pacing_)) StepContinuation();
    // Dropping the level and resetting step_ makes the next Poll begin the login again. The time
    // runs from the last received byte or the last Print.
    if (SecTimerExpired(deadline_)) {
      user_level_ = 0;
      EndContinuation();
    }
  }
  bool go_on = !quit_;
  quit_ = false;
  return go_on;
}

void TMonitor::EndContinuation() {
  pause_ = false;
  continuation_ = kContNone;
  step_ = 0;
  paging_.reset();
}

void TMonitor::StepContinuation() {
  switch (continuation_) {
    case kContNone:
      // With no answer to step, a step_ left above 0 would make Feed swallow every key as pause or
      // abort.
      step_ = 0;
      break;
    case kContNodPaging:
      StepNodPaging();
      break;
    case kContNodStatistics:
      StepNodStatistics();
      break;
    case kContTaskList:
      StepTaskList();
      break;
    case kContLastCreated:
      StepLastCreated();
      break;
    default:
      ContinueExtra();
      break;
  }
}

void TMonitor::Feed(uint8_t byte) {
  SecTimerArm(deadline_, kSessionSeconds);
  // Keys typed while the password is checked wait for its verdict: they are meant for the session that
  // follows (a bounded amount; more is dropped).
  if (continuation_ == kContLogin && step_ == kStepChecking) {
    if (typed_ahead_.size() < kTypedAheadMax) typed_ahead_.push_back(static_cast<char>(byte));
    return;
  }
  // While a long answer runs, a blank toggles the pause and any other printable key aborts it.
  // That key is used up and does not start the next line; control bytes are ignored.
  if (step_ != 0 && continuation_ != kContLogin) {
    if (byte == ' ') {
      pause_ = !pause_;
    } else if (byte >= 33 && byte <= 126) {
      EndContinuation();
      Print("\r\nAborte...");
      Prompt();
    }
    return;
  }
  // A framed transfer is taken only from a logged-in user.
  if (binary_ || (byte == kMonitorSTX && user_level_ >= kLoginLevel)) {
    TransferByte(byte);
    return;
  }
  EditLine(byte);
}

void TMonitor::EditLine(uint8_t byte) {
  switch (byte) {
    case kBS:
      if (!line_.empty()) {
        line_.pop_back();
        if (echo_) Print("\b \b");
      }
      break;
    case kLF:
      if (history_cursor_ > 1) Recall(-1);
      break;
    case kVT:
      if (history_cursor_ < history_count_) Recall(+1);
      break;
    case kCR:
      ExecuteLine();
      line_.clear();
      break;
    case kDC1:
      echo_ = true;
      break;
    case kDC4:
      echo_ = false;
      break;
    default:
      if (byte < 32 || byte > 126) break;
      if (line_.size() >= kLineMax) break;
      line_.push_back(static_cast<char>(byte));
      // Lines that begin with ':' are transfer data and are not echoed. Password characters appear
      // as stars, so backspace still wipes one position for each.
      if (echo_ && line_[0] != ':') {
        bool password = continuation_ == kContLogin && step_ == 2 && user_level_ < kLoginLevel;
        char shown = password ? '*' : static_cast<char>(byte);
        Print(std::string_view(&shown, 1));
      }
      break;
  }
}

void TMonitor::Recall(int delta) {
  // Entry 1 is the newest line. VT moves to older entries and LF to newer ones; EditLine checks
  // the limits first, which keeps the index inside the history. The 79 blanks wipe the old text
  // before the recalled line is written.
  history_cursor_ += delta;
  line_ = history_[static_cast<size_t>(history_cursor_ - 1)];
  Print("\r" + std::string(79, ' ') + "\r>>" + line_);
}

void TMonitor::ExecuteLine() {
  if (step_ == 0 && user_level_ >= kLoginLevel) {
    if (!line_.empty() && line_[0] == ':') {
      last_line_ = line_;
      TextTransferLine();
      return;
    }
    // An empty line leaves last_line_ alone and so repeats the last command. A line equal to the
    // last one runs too, but makes no second history entry.
    if (!line_.empty() && line_ != last_line_) {
      last_line_ = line_;
      // Copied from the oldest end, so no entry is overwritten before it has been moved on. The
      // history keeps 80 characters, while the command runs from the full last_line_.
      for (int i = kHistoryCount - 1; i > 0; --i) history_[static_cast<size_t>(i)] = history_[i - 1u];
      history_[0] = CutText(line_, kHistoryWidth);
      history_count_ = std::min(history_count_ + 1, kHistoryCount);
    }
    if (!last_line_.empty()) RunCommand();
  } else if (continuation_ == kContLogin && user_level_ < kLoginLevel) {
    LoginStep();
  }
}

void TMonitor::RunCommand() {
  std::string word = GetArg(1);
  // The console's own commands come first, so a derived class can add words but not replace them.
  // A word nobody takes is forgotten at the end, so that an empty line does not repeat it.
  if (Dispatch(word)) return;
  if (ExtraCommand(word, GetArg(2))) return;
  Print("\r\n??? " + last_line_);
  Prompt();
  last_line_.clear();
}
