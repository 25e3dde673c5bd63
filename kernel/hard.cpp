/*
 * Holds the process's single hardware object and the work its base class does on every platform:
 * registration, the periodic tick, the accounting of storage room, and file name helpers. Create
 * builds the object and AfterConstruct registers it; Destroy ends it. TStoreClaim and StoreAdmits
 * look it up through Hard() at each call. Claims add to per-use totals kept in the object, which
 * the base StoreRoom subtracts from the free disk.
 */
#include "kernel/hard.h"

#include <algorithm>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fault.h"
#include "kernel/fields.h"
#include "kernel/version.h"

namespace {
THard* TheHard = nullptr;
}  // namespace

THard* Hard() {
  return TheHard;
}

// Runs after the constructor, so Init and SetMode reach the overrides of the derived class. The
// object is registered before Init, which can therefore use Hard().
void THard::AfterConstruct() {
  if (TheHard != nullptr && TheHard != this) {
    delete this;
    throw EKernelFault("a second hardware object was created");
  }
  TheHard = this;
  locate_state_ = 4;
  ResetLoadStats();
  Init();
  ResetKernelCounters();
  mode_ = 0;
  SetMode(0);
}

THard::~THard() {
  if (TheHard == this) TheHard = nullptr;
}

void THard::Destroy() {
  Done();
  if (TheHard == this) TheHard = nullptr;
  delete this;
}

void THard::Tick() {
  CycleWork();
  const int32_t uptime = GetUptime();
  if (uptime >= stats_deadline_) {
    ResetLoadStats();
    stats_deadline_ = uptime + 10;
  }
  // The comparison is strict: RestartIn(5) at uptime 100 sets 105 and fires at 106. Clearing the
  // deadline first keeps later ticks from firing it again.
  if (restart_deadline_ != 0 && restart_deadline_ < uptime) {
    restart_deadline_ = 0;
    Restart();
  }
}

uint64_t THard::StoreRoom(TStoreUse /*use*/) {
  const uint64_t free = DiskFree();
  return free - std::min(free, StoreClaimed());
}

bool StoreAdmits(THard::TStoreUse use, uint64_t bytes) {
  THard* hard = Hard();
  return hard == nullptr || !hard->StorageReady() || bytes <= hard->StoreRoom(use);
}

bool TStoreClaim::Grow(uint64_t total) {
  THard* hard = Hard();
  if (hard != hard_) {
    Release();
    hard_ = hard;
  }
  if (hard == nullptr) return total == 0;
  // The base StoreRoom already leaves out the bytes held, so only the growth is compared. With
  // 1000 free, 300 held here and 200 elsewhere the room is 500: a total of 800 passes, 801 does
  // not.
  if (total > held_ && total - held_ > hard->StoreRoom(use_)) return false;
  uint64_t& claimed = hard->store_claimed_[static_cast<int>(use_)];
  claimed = claimed - std::min(claimed, held_) + total;
  if (total < held_) ++hard->store_changes_;
  held_ = total;
  return true;
}

uint64_t TStoreClaim::Room() const {
  THard* hard = Hard();
  return hard != nullptr ? hard->StoreRoom(use_) : 0;
}

void TStoreClaim::Release() {
  // A claim that outlives its hardware object must not write to it, so the totals are touched only
  // while that object is current.
  if (hard_ != nullptr && hard_ == Hard() && held_ > 0) {
    uint64_t& claimed = hard_->store_claimed_[static_cast<int>(use_)];
    claimed -= std::min(claimed, held_);
    ++hard_->store_changes_;
  }
  held_ = 0;
}

void THard::RestartIn(int32_t seconds) {
  // Wrapping arithmetic: a deadline far in the future must not be undefined behaviour.
  restart_deadline_ =
      static_cast<int32_t>(static_cast<uint32_t>(GetUptime()) + static_cast<uint32_t>(seconds));
}

uint8_t THard::FileKindOf(const std::string& name) {
  return FileKindByExt(ExtractFileExt(name));
}

std::string THard::ExtractFileDir(const std::string& path) {
  const size_t pos = path.find_last_of("\\/");
  if (pos == std::string::npos) return {};
  return path.substr(0, pos);
}

void THard::ResetLoadStats() {
  mem_total_ = kStatMemory;
  mem_free_ = kStatMemory;
  disk_size_ = kStatDisk;
  disk_free_ = kStatDisk;
  files_total_ = kStatFiles;
  files_free_ = kStatFiles;
}

uint8_t THard::StatPercent() const {
  // Dividing the total first avoids a 32-bit overflow of free times 100. A total of 199 has the
  // hundredth 1, so 150 free comes out as 150 and is capped at 100.
  const uint32_t hundredth = mem_total_ / 100;
  if (hundredth == 0) return 0;
  const uint32_t percent = mem_free_ / hundredth;
  return static_cast<uint8_t>(percent > 100 ? 100 : percent);
}

uint8_t THard::DiskFreePercent() const {
  const uint64_t hundredth = disk_size_ / 100;
  if (hundredth == 0) return 0;
  const uint64_t percent = disk_free_ / hundredth;
  return static_cast<uint8_t>(percent > 100 ? 100 : percent);
}

void THard::SetDebugText(const std::string& text) {
  debug_text_ = CutText(text, 255);
}

bool THard::CopyFile(const std::string& source, const std::string& target, bool append) {
  TBuffer buffer;
  if (!ReadFile(source, buffer)) return false;
  return append ? AppendFile(target, buffer) : WriteFile(target, buffer);
}

bool THard::AppendTextToFile(const std::string& name, const std::string& text) {
  if (text.empty()) return false;
  TBuffer buffer;
  buffer.AppendStr(text);
  return AppendFile(name, buffer);
}

std::string THard::StripFileExt(const std::string& name) {
  const size_t pos = name.rfind('.');
  return pos == std::string::npos ? name : name.substr(0, pos);
}

std::string THard::ExtractFileExt(const std::string& name) {
  const size_t pos = name.rfind('.');
  if (pos == std::string::npos) return {};
  return name.substr(pos + 1, 15);
}

std::string THard::ChangeFileExt(const std::string& name, const std::string& ext) {
  // The ext is passed without its dot; an empty one still leaves the dot, so "a.txt" becomes "a.".
  return StripFileExt(name) + "." + CutText(ext, 15);
}
