/*
 * Carries out changes to the flash disk as jobs that link themselves to the disk when constructed
 * and then advance one Step at a time, where true asks for another step and false ends the job.
 * Write and rename prepare a sector in memory, let PickTarget choose where it goes, and program it
 * with ProgramSlice in pieces over several steps. The source, target, remaining length and pending
 * sector kept in the base class connect these calls, so only one sector can be under way per job.
 * A new sector is made valid before the one it replaces is discarded. Sector erase is started and
 * then polled, while delete and the hardware header finish in a single step.
 */
#include "shell/pc/flash_jobs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/clock.h"
#include "kernel/fields.h"

namespace {

// Pads to at least three digits, so 7 gives "007"; the largest ID, 65535, still fits the buffer.
std::string Id3(uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(id));
  return text;
}

// Programming can only clear bits, so a sector goes from "being written" to valid without an
// erase: 0xFFFE (state 6) becomes 0xFFFC (state 4).
constexpr uint16_t kWritingBit = 0x0002;  // set: "being written" (state 6); cleared: valid (state 4)

}  // namespace

// Puts a space wherever a multiple of three digits is left: 1234567 gives "1 234 567". Index 0 is
// excluded, else 123 would start with a space.
std::string FlashGroupedNumber(uint32_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// TFlashAgent

TFlashAgent::TFlashAgent(TNodFlashDisk* disk, TNodFlashFile* file) : disk_(disk), file_(file) {
  file_id_ = file != nullptr ? file->FileId() : 0;
  // The job is linked while only its base part exists, so a virtual call made from LinkJob would
  // not reach the derived class.
  disk_->LinkJob(this);
}

TFlashAgent::~TFlashAgent() {
  disk_->UnlinkJob(this);
}

std::string TFlashAgent::TraceText() const {
  return std::to_string(progress_) + "%";
}

void TFlashAgent::SetFileState(uint8_t state) {
  // The node is null for jobs made without one, and a queued job can lose its node when the file
  // goes away.
  if (file_ != nullptr) file_->SetFileState(state);
}

// Decides where a prepared sector goes. True means that source, target and length are set for
// ProgramSlice; false means either that the stored sector is already identical, with `result` left
// as it was, or that no sector is free, with `result` set to kFileErrFul. Callers tell the two
// apart by `result`, so it must not hold an error they test for beforehand. `staged` must stay in
// place until the last slice, because only its address is kept.
bool TFlashAgent::PickTarget(uint16_t chunk, const uint8_t* staged, uint8_t& result, uint32_t length) {
  if (chunk < chain_.Count) {
    TFlashChainEntry& entry = chain_.Entries[chunk];
    // Assumed until the comparison shows better: if the stored sector cannot take the new bytes,
    // the mark stays and the caller discards that sector once its replacement is valid.
    entry.Mark = kMarkReplaced;
    uint8_t* stored = disk_->SectorAddress(static_cast<uint32_t>(entry.Sector));
    bool identical = false;
    // A stored 0xF0 can become 0x30 in place, but not 0x31, which would need a cleared bit set
    // again.
    if (stored != nullptr && CanProgram(staged, stored, length, identical)) {
      if (identical) {
        entry.Mark = kMarkUnchanged;
        return false;
      }
      entry.Mark = kMarkInPlace;
      source_ = staged;
      target_ = stored;
      remaining_ = length;
      result = kFileBusy;
      return true;
    }
  }
  uint16_t sector;
  if (disk_->FindFreeSector(sector)) {
    source_ = staged;
    target_ = disk_->SectorAddress(sector);
    remaining_ = length;
    result = kFileBusy;
    return true;
  }
  result = kFileErrFul;
  return false;
}

// Programs at most kFlashSliceBytes and moves the pointers on. `done` becomes true with the last
// slice; false is returned when programming fails, and the pending sector then keeps its "being
// written" state.
bool TFlashAgent::ProgramSlice(bool& done) {
  uint32_t n = std::min(remaining_, kFlashSliceBytes);
  done = false;
  if (!disk_->Program(source_, target_, n)) return false;
  source_ += n;
  target_ += n;
  remaining_ -= n;
  if (remaining_ == 0) {
    done = true;
    // The sector becomes valid in the step that completes it.
    if (pending_sector_ != nullptr) {
      // The final flags go to bytes 8 and 9 of the sector header, low byte first, only after all
      // other bytes are in place.
      uint8_t flags[2] = {static_cast<uint8_t>(pending_flags_), static_cast<uint8_t>(pending_flags_ >> 8)};
      if (!disk_->Program(flags, pending_sector_ + 8, 2)) return false;
      pending_sector_ = nullptr;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Sector erase

TFlashAgentClearSector::TFlashAgentClearSector(TNodFlashDisk* disk, uint16_t sector)
    : TFlashAgent(disk, nullptr), sector_(sector), address_(disk->SectorAddress(sector)) {}

// The first step starts the erase and later steps poll it, so a slow erase does not hold up the
// caller. A null address ends the job at once.
bool TFlashAgentClearSector::Step() {
  if (address_ == nullptr) return false;
  if (phase_ == 0) {
    disk_->EraseStart(address_);
    phase_ = 1;
    return true;
  }
  bool success = false;
  if (!disk_->EraseDone(address_, success)) return true;
  disk_->SetLastEraseFailed(!success);
  progress_ = 100;
  return false;
}

std::string TFlashAgentClearSector::TraceText() const {
  return CutText("Clear Sector ID=" + std::to_string(sector_) + " " + TFlashAgent::TraceText(), 63);
}

// ---------------------------------------------------------------------------------------------------------
// Hardware header

TFlashAgentQ7HH::TFlashAgentQ7HH(TNodFlashDisk* disk, const uint8_t* record) : TFlashAgent(disk, nullptr) {
  // The record is copied, so the caller's bytes need not outlive the constructor.
  std::memcpy(record_, record, sizeof record_);
}

bool TFlashAgentQ7HH::Step() {
  uint32_t size = disk_->SectorSize();
  uint8_t* image = disk_->Image();
  if (image == nullptr || size < 65536 || size > 1048576 || disk_->ImageSize() < 1048576) return false;
  // Sector a is the one that ends at 1 MiB: with 65536-byte sectors it is 15, with 131072-byte
  // sectors 7. In both cases the record lands at 0xF0000, as `at` is 0 and 65536 respectively.
  uint32_t a = 1048576 / size - 1;
  uint32_t b = disk_->SectorCount() - 1u;
  uint8_t* sa = image + static_cast<size_t>(a) * size;
  uint8_t* sb = image + static_cast<size_t>(b) * size;
  // Both sectors get the last sector's bytes with the record 64 KiB before their end.
  const uint32_t at = size - 65536;
  if (a != b) {
    // Sector a is made from sector b before b is erased: no copy of a whole sector is needed.
    disk_->EraseSector(sa);
    disk_->Program(sb, sa, at);
    disk_->Program(record_, sa + at, sizeof record_);
    disk_->Program(sb + at + sizeof record_, sa + at + sizeof record_, size - at - sizeof record_);
    disk_->EraseSector(sb);
    disk_->Program(sa, sb, size);
  } else {
    // With an image of exactly 1 MiB the two sectors are the same one, so its bytes must be saved
    // before the erase destroys them.
    std::vector<uint8_t> bytes(sb, sb + size);
    std::memcpy(bytes.data() + at, record_, sizeof record_);
    disk_->EraseSector(sa);
    disk_->Program(bytes.data(), sa, size);
  }
  progress_ = 100;
  return false;
}

std::string TFlashAgentQ7HH::TraceText() const {
  return CutText("Write Q7HH " + TFlashAgent::TraceText(), 63);
}

// ---------------------------------------------------------------------------------------------------------
// Write

TFlashAgentWrite::TFlashAgentWrite(TNodFlashFile* file, TBuffer& content)
    : TFlashAgent(file->Disk(), file),
      sector_size_(file->Disk()->SectorSize()),
      payload_(file->Disk()->SectorSize() - kFlashSectorHeader) {
  staging_.assign(sector_size_, 0xFF);
  // Swapping moves the content without copying it; the caller's buffer receives this job's empty
  // one.
  content_.Swap(&content);
  has_content_ = true;
}

// Builds the next chunk in memory and advances the offset. With 65536-byte sectors the payload is
// 65526 bytes, so 100000 bytes of content give chunk 0 with 65394 content bytes after the 132-byte
// file header, flagged as having more, and chunk 1 with the other 34606, flagged as last.
void TFlashAgentWrite::Stage() {
  uint32_t size = content_.Size();
  uint32_t c = size - offset_ + (chunk_ == 0 ? kFlashFileHeader : 0);
  c = std::min(c, payload_);
  uint32_t data = chunk_ == 0 ? c - kFlashFileHeader : c;
  std::fill(staging_.begin(), staging_.end(), 0xFF);
  TFlashSectorHeader h;
  h.FileId = file_id_;
  h.Chunk = chunk_;
  // The used count includes the file header in chunk 0, so it is 132 there for an empty file.
  h.Used = c;
  h.Flags = offset_ + data < size ? kFlagsMore : kFlagsLast;
  WriteSectorHeader(staging_.data(), h);
  uint8_t* out = staging_.data() + kFlashSectorHeader;
  if (chunk_ == 0) {
    std::string stored = FlashStoredName(file_ != nullptr ? file_->GetFileName() : std::string());
    // The stored name has at most 127 characters, so length byte and name fit in the 128 bytes
    // before the date.
    out[0] = static_cast<uint8_t>(stored.size());
    std::memcpy(out + 1, stored.data(), stored.size());
    uint32_t date = static_cast<uint32_t>(NowLocal());
    for (int i = 0; i < 4; ++i) out[128 + i] = static_cast<uint8_t>(date >> (8 * i));
    if (file_ != nullptr) file_->SetDate(date);
    out += kFlashFileHeader;
  }
  if (data > 0) std::memcpy(out, content_.Data() + offset_, data);
  offset_ += data;
}

void TFlashAgentWrite::BeginWriting() {
  if (file_ != nullptr) {
    file_->SetSize(0);
    file_->SetChunks(0);
  }
  offset_ = 0;
  chunk_ = 0;
  // This value only has to differ from the two errors phase 2 tests for, so that an identical
  // first chunk is not taken for a failure.
  result_ = kFileErrFou;
  phase_ = 2;
}

// Sets the size of the whole content from the first chunk on, not the bytes written so far; the
// chunk count does grow with each call.
void TFlashAgentWrite::ChunkWritten(uint32_t size) {
  if (file_ != nullptr) {
    file_->SetSize(size);
    file_->SetChunks(static_cast<uint16_t>(chunk_ + 1));
  }
  ++chunk_;
}

// Phase 0 checks space and picks the way, phase 1 erases the stored version when space is short,
// phase 2 prepares a chunk or discards leftover old ones, phase 3 programs slices, and phase 4
// reports the result and ends the job. Errors also pass through phase 4, so the file node gets its
// final state in one place.
bool TFlashAgentWrite::Step() {
  uint32_t size = content_.Size();
  switch (phase_) {
    case 0: {
      if (!has_content_ || file_ == nullptr) {
        result_ = kFileErrMem;
        phase_ = 4;
        return true;
      }
      // A broken stored chain is purged now, before anything of the new version is written, so that its
      // purge can never reach the new version's sectors (they carry the same file ID).
      disk_->GetFileChain(file_id_, chain_, true);
      if (chain_.Status != kChainComplete) {
        // Without a complete chain the file is written as new: no chunk is compared with, or
        // discarded from, an old version.
        chain_.Count = 0;
        chain_.Entries.clear();
      }
      SetFileState(kFileBusy);
      uint32_t n = (size + kFlashFileHeader + payload_ - 1) / payload_;
      uint32_t f = disk_->FreeSectorCount();
      // The comparison is strict, so a sector stays free. With 2 free sectors, 3 stored chunks and
      // 2 needed, 2 < 2 fails but 2 < 5 holds, and the stored version is erased first.
      if (n < f) {
        BeginWriting();
      } else if (n < f + chain_.Count) {
        chunk_ = 0;
        phase_ = 1;
      } else {
        result_ = kFileErrFul;
        phase_ = 4;
      }
      return true;
    }
    case 1:
      if (chunk_ < chain_.Count) {
        disk_->EraseSector(disk_->SectorAddress(static_cast<uint32_t>(chain_.Entries[chunk_].Sector)));
        ++chunk_;
        return true;
      }
      // The erased sectors are free now and may be picked again, so the old chain must not lead
      // phase 2 to discard them.
      chain_.Count = 0;
      chain_.Entries.clear();
      BeginWriting();
      return true;
    case 2:
      // Chunk 0 is written even for empty content, because it carries the name and date.
      if (chunk_ == 0 || offset_ < size) {
        uint16_t stored_before = chain_.Count;
        Stage();
        if (PickTarget(chunk_, staging_.data(), result_, sector_size_)) {
          bool in_place = chunk_ < stored_before && chain_.Entries[chunk_].Mark == kMarkInPlace;
          replaced_ = -1;
          if (!in_place) {
            // Programmed as "being written"; made valid (and the stored chunk discarded) when complete.
            pending_sector_ = target_;
            pending_flags_ = ReadSectorHeader(staging_.data()).Flags;
            uint16_t writing = pending_flags_ | kWritingBit;
            // The staged flags change only after PickTarget has compared the sector with its final
            // flags; the slices read this same buffer and so program the "being written" state.
            staging_[8] = static_cast<uint8_t>(writing);
            staging_[9] = static_cast<uint8_t>(writing >> 8);
            if (chunk_ < stored_before) replaced_ = chain_.Entries[chunk_].Sector;
          }
          phase_ = 3;
        } else if (result_ == kFileErrWri || result_ == kFileErrFul) {
          phase_ = 4;
        } else {
          ChunkWritten(size);
        }
        return true;
      }
      // Old chunks beyond the new end go one per step: a file shrinking from 5 chunks to 2 has
      // chunks 2, 3 and 4 discarded here.
      if (chunk_ < chain_.Count) {
        if (chain_.Entries[chunk_].Mark != kMarkUnchanged)
          disk_->DiscardSector(static_cast<uint32_t>(chain_.Entries[chunk_].Sector));
        ++chunk_;
        return true;
      }
      progress_ = 100;
      result_ = kFileOk;
      phase_ = 4;
      return true;
    case 3: {
      bool done = false;
      if (!ProgramSlice(done)) {
        result_ = kFileErrWri;
        phase_ = 4;
        return true;
      }
      if (done) {
        // The old sector goes in the same step that validates the new one, so no step ends with
        // two valid copies of the chunk.
        if (replaced_ >= 0) disk_->DiscardSector(static_cast<uint32_t>(replaced_));
        replaced_ = -1;
        ChunkWritten(size);
        phase_ = 2;
      }
      // Small sizes count as 100, which also avoids dividing by zero. The product is 64-bit
      // because offsets above about 42.9 million would overflow 32 bits. Progress moves per chunk,
      // as Stage has already advanced the offset.
      uint32_t pct = size <= 100 ? 100 : static_cast<uint32_t>(uint64_t{offset_} * 100 / size);
      progress_ = static_cast<uint8_t>(std::min<uint32_t>(pct, 100));
      return true;
    }
    case 4:
      SetFileState(result_);
      phase_ = 5;
      return false;
    default:
      return false;
  }
}

std::string TFlashAgentWrite::TraceText() const {
  if (!has_content_) return TFlashAgent::TraceText();
  std::string name = file_ != nullptr ? file_->GetFileName() : std::string();
  return CutText("Write  File ID=" + Id3(file_id_) + " \"" + name + "\" (" + FlashGroupedNumber(offset_) +
                     "/" + FlashGroupedNumber(content_.Size()) + ") = " + TFlashAgent::TraceText(),
                 63);
}

// ---------------------------------------------------------------------------------------------------------
// Rename

TFlashAgentRename::TFlashAgentRename(TNodFlashFile* file)
    : TFlashAgent(file->Disk(), file),
      new_name_(file->GetFileName()),
      sector_size_(file->Disk()->SectorSize()) {}

// Renaming rewrites only chunk 0: its sector is copied, the name replaced and the copy programmed
// in place or into a free sector. The other chunks are left alone.
bool TFlashAgentRename::Step() {
  switch (phase_) {
    case 0: {
      uint8_t result = kFileErrFou;
      disk_->GetFileChain(file_id_, chain_);
      uint16_t sector = 0;
      const uint8_t* stored = disk_->FindChunk(file_id_, 0, sector);
      chunk0_sector_ = sector;
      if (stored != nullptr && ReadSectorHeader(stored).Used != 0) {
        buffer_.assign(stored, stored + sector_size_);
        std::string name = FlashStoredName(new_name_);
        uint8_t* area = buffer_.data() + kFlashSectorHeader;
        // The length is capped at 127, so a length byte of 0xFF cannot make the read leave the
        // name area.
        std::string current(reinterpret_cast<const char*>(area + 1), std::min<uint8_t>(area[0], 127));
        if (current == name) {
          // The stored name already is the new one: nothing to program.
          SetFileState(kFileOk);
          return false;
        }
        // Only length and name are cleared; the date at offset 128 and the content behind it are
        // kept.
        std::memset(area, 0xFF, 128);
        area[0] = static_cast<uint8_t>(name.size());
        std::memcpy(area + 1, name.data(), name.size());
        // In place works only when the new name clears bits: "c" (0x63) can become "a" (0x61),
        // while the reverse needs another sector.
        if (PickTarget(0, buffer_.data(), result, sector_size_)) {
          if (chain_.Count == 0 || chain_.Entries[0].Mark != kMarkInPlace) {
            pending_sector_ = target_;
            pending_flags_ = ReadSectorHeader(buffer_.data()).Flags;
            uint16_t writing = pending_flags_ | kWritingBit;
            buffer_[8] = static_cast<uint8_t>(writing);
            buffer_[9] = static_cast<uint8_t>(writing >> 8);
          }
          phase_ = 1;
          SetFileState(kFileBusy);
          return true;
        }
      }
      // Reports kFileErrFou when there is no usable chunk 0, or kFileErrFul when no sector was
      // free.
      SetFileState(result);
      return false;
    }
    case 1: {
      bool done = false;
      if (!ProgramSlice(done)) {
        SetFileState(kFileErrWri);
        return false;
      }
      if (done) {
        // The old chunk 0 goes in the step that makes the new one valid.
        if (chain_.Count > 0 && chain_.Entries[0].Mark == kMarkReplaced) disk_->DiscardSector(chunk0_sector_);
        phase_ = 2;
      }
      return true;
    }
    default:
      SetFileState(kFileOk);
      return false;
  }
}

std::string TFlashAgentRename::TraceText() const {
  return CutText("Rename File ID=" + Id3(file_id_) + " to \"" + new_name_ + "\" " + TFlashAgent::TraceText(),
                 63);
}

// ---------------------------------------------------------------------------------------------------------
// Delete

TFlashAgentDelete::TFlashAgentDelete(TNodFlashDisk* disk, uint16_t file_id) : TFlashAgent(disk, nullptr) {
  // The base class sets ID 0 for a job without a node, so the ID is filled in here. The name is
  // copied now, so the trace can still show it if the node goes away.
  file_id_ = file_id;
  TNodFlashFile* file = disk->FindFileById(file_id);
  name_ = file != nullptr ? file->GetFileName() : "???";
}

bool TFlashAgentDelete::Step() {
  disk_->PurgeFileId(file_id_);
  progress_ = 100;
  return false;
}

std::string TFlashAgentDelete::TraceText() const {
  return CutText("Delete File ID=" + Id3(file_id_) + " \"" + name_ + "\" " + TFlashAgent::TraceText(), 63);
}
