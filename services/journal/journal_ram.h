// The RAM journal: the event store behind the journal. It keeps the last EventMax events in a ring of
// fixed slots indexed by event id (the event with id n lives in slot (n - 1) mod EventMax + 1, slot 0 is not
// used), keeps files joined to events in memory, and saves the ring to and loads it from the journal file
// "Jrnl.BIN" on the flash disk through the hardware object.
//
// Jrnl.BIN (little-endian): a 256-byte header (a CRC-32 check value over the whole file with its own four
// bytes taken as 0, the format byte 1, the site flag, zeros), then n records of 1954 bytes, newest first and
// zero-filled up to n: each the 1698-byte event record followed by the paths of its site node and of its
// source node as 128-byte short strings. n is EventMax, at most 1000.
//
// The file is written when a save is asked for (the BackUp property), at the latest kBackUpDelay seconds
// after events were recorded, and when the program closes or restarts (SaveNow), so a crash loses at most
// the events of the last few seconds.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/buffer.h"
#include "services/journal/journal.h"

// A file joined to an event (kept in memory only).
struct TJrnlRAMEventJointFile {
  int32_t Id = 0;
  uint8_t Kind = 2;
  std::string Name;  // at most 127 characters
  TBuffer Data;
};

class TNodJrnlRAM : public TNodJrnl {
 public:
  static constexpr const char* kFileName = "Jrnl.BIN";
  static constexpr uint32_t kHeaderSize = 256;
  static constexpr uint32_t kRecordSize = 1954;
  static constexpr uint32_t kPathWidth = 128;
  static constexpr int32_t kFileEventsMax = 1000;
  // At most this many seconds pass between a recorded event and the save that holds it.
  static constexpr int32_t kBackUpDelay = 10;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void NodeChanged(TNod* node) override;

  void AddEvent(TJrnlEvent& event) override;
  bool FindFirst(bool ongoing_only, TNod* node, int32_t from, int32_t to, uint8_t sort_key, uint8_t direction,
                 int32_t reserved) override;
  bool FindNext() override;
  bool MatchesFilter(const TJrnlEvent& event) override;
  bool ReadEvent(TJrnlEvent& event, int32_t id) override;
  bool WriteEvent(const TJrnlEvent& event, int32_t id) override;
  bool ContainsEvent(int32_t date_org, TNod* node, std::string_view site, std::string_view url,
                     std::string_view state) override;
  bool HasEvent(int32_t id) override;
  bool DeleteEvent(int32_t id) override;
  void ClearAll() override;
  bool DeleteEventsOfNode(TNod* node) override;
  bool Save() override;
  bool DeleteFile() override;
  bool FindBefore(TNod* node, int32_t id, int32_t from, int32_t to) override;
  bool FindAfter(TNod* node, int32_t id, int32_t from, int32_t to) override;
  bool AttachFile(int32_t id, std::string_view name, const TBuffer& data) override;
  bool GetJointFile(int32_t id, int32_t n, const TBuffer*& data, std::string& name, uint8_t& kind) override;
  bool DeleteJointFiles(int32_t id) override;
  int32_t CountJointFiles(int32_t id) override;

  // The file image of up to max_count events (EventMax when 0 or above it), newest first; with pad, filled
  // with empty records to its full size. nullptr when there is no event.
  std::unique_ptr<TBuffer> BuildFileImage(int32_t max_count, bool pad);
  // Loads a file image into the ring; false when its check value is wrong (then nothing is loaded).
  bool LoadFileImage(TBuffer* buffer);
  // Reads the journal file now when it has not been read yet (the first cycle does it otherwise).
  void LoadNow();
  // Writes the journal file now when events changed since the last save (the close and the restart).
  bool SaveNow();

  // Ring positions (for tests and the pages): the slot of the next event and the ring's size.
  int32_t WritePosition() const { return write_pos_; }
  int32_t AppliedMax() const { return applied_max_; }

 protected:
  const TJrnlEvent* PeekEvent(int32_t id) const override;

 private:
  int32_t LocateSlot(int32_t id) const;  // 0 when the id is not stored
  int32_t NextSlot(int32_t k) const { return k >= applied_max_ ? 1 : k + 1; }
  int32_t PrevSlot(int32_t k) const { return k <= 1 ? applied_max_ : k - 1; }
  bool IsValidSlot(int32_t k) const { return k >= 1 && k <= applied_max_; }
  void AllocateSlots();
  // Tests the slot (a match becomes current); used by the walks.
  bool TestSlot(int32_t k) { return MatchesFilter(slots_[static_cast<size_t>(k)]); }
  void MarkDirty() { dirty_ = true; }
  void LoadFile();
  void Cycle();

  // The origin date of each slot's event (kNoDate for an empty slot), kept beside the slots so that the
  // duplicate test of every recording scans 4 bytes a slot instead of a whole record.
  static constexpr int32_t kNoDate = INT32_MIN;
  void SyncDate(int32_t k) {
    const TJrnlEvent& e = slots_[static_cast<size_t>(k)];
    dates_[static_cast<size_t>(k)] = e.ID != 0 ? e.DateOrg : kNoDate;
  }
  void SyncAllDates();

  std::vector<TJrnlEvent> slots_;
  std::vector<int32_t> dates_;
  int32_t write_pos_ = 1;
  int32_t applied_max_ = 0;
  std::vector<std::unique_ptr<TJrnlRAMEventJointFile>> joint_files_;
  // Events changed since the journal file was last written, and when that change must be saved by.
  bool dirty_ = false;
  int32_t backup_due_ = 0;
};

ORVO_NOD_CLASS(TNodJrnlRAM);
