// Flash jobs: every change of the emulated flash disk (writing, renaming, deleting a file, erasing a sector,
// writing the hardware header) is a job queued on its disk. Jobs run strictly one after the other, one step
// per disk cycle (10 ms), so that long writes never block the program. A job is destroyed (and unlinked)
// after the step that answers false.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "kernel/object_queue.h"
#include "shell/pc/flash_disk.h"

// Largest slice programmed in one step.
constexpr uint32_t kFlashSliceBytes = 32768;

class TFlashAgent : public TObjQueue {
 public:
  // Links the job at the end of the disk's queue; the disk becomes busy.
  TFlashAgent(TNodFlashDisk* disk, TNodFlashFile* file);
  ~TFlashAgent() override;

  // One step; true while more steps are needed.
  virtual bool Step() { return false; }
  // Progress text of the console (63 characters at most).
  virtual std::string TraceText() const;

  TNodFlashDisk* Disk() const { return disk_; }
  TNodFlashFile* File() const { return file_; }
  void ForgetFile() { file_ = nullptr; }
  uint16_t FileId() const { return file_id_; }
  uint8_t Progress() const { return progress_; }
  TFlashAgent* NextJob() const { return static_cast<TFlashAgent*>(Next()); }

  // Chooses where a staged sector of chunk i goes; answers true with result 2 when there is something to
  // program (source, target and remaining set), false otherwise (result 6 when no sector is free; an
  // identical stored chunk is marked unchanged and needs nothing).
  bool PickTarget(uint16_t chunk, const uint8_t* staged, uint8_t& result, uint32_t length);

 protected:
  // Sets the file's state when there is still a file.
  void SetFileState(uint8_t state);
  // Programs up to one slice; false when programming failed. `done` tells whether nothing remains.
  bool ProgramSlice(bool& done);

  TNodFlashDisk* disk_;
  TNodFlashFile* file_;
  uint16_t file_id_ = 0;
  TFlashChainMap chain_;
  const uint8_t* source_ = nullptr;
  uint8_t* target_ = nullptr;
  uint32_t remaining_ = 0;
  uint8_t progress_ = 0;
  // Sector programmed by the current slices: made valid in the step that completes it.
  uint8_t* pending_sector_ = nullptr;
  uint16_t pending_flags_ = 0;
};

class TFlashAgentClearSector : public TFlashAgent {
 public:
  TFlashAgentClearSector(TNodFlashDisk* disk, uint16_t sector);
  bool Step() override;
  std::string TraceText() const override;
  uint16_t Sector() const { return sector_; }

 private:
  uint16_t sector_;
  uint8_t* address_;
  uint8_t phase_ = 0;
};

class TFlashAgentQ7HH : public TFlashAgent {
 public:
  TFlashAgentQ7HH(TNodFlashDisk* disk, const uint8_t* record);
  bool Step() override;
  std::string TraceText() const override;
  // The 52-byte identity record the job writes.
  const uint8_t* Record() const { return record_; }

 private:
  uint8_t record_[52];
};

class TFlashAgentWrite : public TFlashAgent {
 public:
  // The content is moved into the job (the given buffer is left empty).
  TFlashAgentWrite(TNodFlashFile* file, TBuffer& content);
  bool Step() override;
  std::string TraceText() const override;
  uint8_t Phase() const { return phase_; }
  uint8_t Result() const { return result_; }
  // Content bytes not yet programmed.
  uint32_t RemainingBytes() const {
    return phase_ >= 4 ? 0 : content_.Size() - std::min(content_.Size(), offset_);
  }

 private:
  void Stage();
  // The file reads as empty and the chunks are written from the first one (phase 2).
  void BeginWriting();
  // The file grows by the chunk just written: its size is the whole content, its chunk count one more.
  void ChunkWritten(uint32_t size);

  uint32_t sector_size_;
  uint32_t payload_;
  std::vector<uint8_t> staging_;
  TBuffer content_;
  bool has_content_ = false;
  uint8_t phase_ = 0;
  uint8_t result_ = 0;
  uint32_t offset_ = 0;
  uint16_t chunk_ = 0;
  int32_t replaced_ = -1;  // stored sector replaced by the chunk being programmed
};

class TFlashAgentRename : public TFlashAgent {
 public:
  explicit TFlashAgentRename(TNodFlashFile* file);
  bool Step() override;
  std::string TraceText() const override;

 private:
  std::string new_name_;
  uint32_t sector_size_;
  std::vector<uint8_t> buffer_;
  uint8_t phase_ = 0;
  uint16_t chunk0_sector_ = 0;
};

class TFlashAgentDelete : public TFlashAgent {
 public:
  TFlashAgentDelete(TNodFlashDisk* disk, uint16_t file_id);
  bool Step() override;
  std::string TraceText() const override;

 private:
  std::string name_;
};

// Thousands grouped with blanks ("1 234 567").
std::string FlashGroupedNumber(uint32_t n);
