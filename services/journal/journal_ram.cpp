/*
 * Keeps the journal's events in memory as a ring of fixed size and saves them to one file from its
 * cycle. An event's id decides its slot, so a lookup is a calculation plus a test of the id found
 * there, and a full ring overwrites its oldest event. Searches keep their criteria and place in
 * the object (criteria_, current_), so only one can be under way at a time. The start stage
 * allocates the ring, the first cycle or LoadNow reads the file, and saving begins only after
 * that. Attached files are not part of the saved image.
 */
#include "services/journal/journal_ram.h"

#include <algorithm>
#include <cstring>

#include "host/log.h"
#include "kernel/checksums.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "nodes/paths.h"
#include "nodes/root.h"

// No class id of its own: it reports the journal's.
ORVO_NOD_CLASS_DEFINE(TNodJrnlRAM, TNodJrnl,
                      NodInfo(kKindBoolean, kJrnlClassId, kNodDefaultIcon, kTextJournal));

namespace {

constexpr uint32_t kFormatByte = 1;
// Bytes 0 to 3 hold the check value, so the other header fields begin at 4.
constexpr uint32_t kOffFormat = 4;
constexpr uint32_t kOffSiteFlag = 5;
// The cycle runs once a second once the file is read.
constexpr uint16_t kCyclePeriodMs = 1000;

// Lowest byte first, whatever the byte order of the machine: 01 02 00 00 reads as 513.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The check value of a file image: CRC-32 over every byte with the four check bytes taken as 0.
uint32_t ImageCheck(const uint8_t* data, uint32_t size) {
  // The zeros stand in for the stored check value, so the same function serves to compute it and
  // to test an image that already carries it.
  static constexpr uint8_t kZero[4] = {0, 0, 0, 0};
  uint32_t crc = Crc32Update(0xFFFFFFFFu, kZero, std::min<uint32_t>(size, 4));
  if (size > 4) crc = Crc32Update(crc, data + 4, size - 4);
  return crc;
}

// A path field: length byte and up to 127 characters; a longer length is cut to the field.
void PutPath(uint8_t* out, std::string_view path) {
  const size_t n = std::min<size_t>(path.size(), TNodJrnlRAM::kPathWidth - 1);
  out[0] = static_cast<uint8_t>(n);
  std::memcpy(out + 1, path.data(), n);
}

// The view points into the file buffer and lives no longer than it. The length byte comes from the
// file, so it is limited to keep the view inside the field.
std::string_view PathField(const uint8_t* in) {
  return std::string_view(reinterpret_cast<const char*>(in + 1),
                          std::min<size_t>(in[0], TNodJrnlRAM::kPathWidth - 1));
}

std::string NodePath(const TNod* node) {
  return node != nullptr ? node->GetPath() : std::string();
}

}  // namespace

void TNodJrnlRAM::HandleStage(uint8_t stage) {
  TNodJrnl::HandleStage(stage);
  switch (stage) {
    case kNodStageStart:
      // applied_max_ is the size the ring has, event_max_ the setting. The slot arithmetic uses
      // applied_max_, so it may change only together with a new allocation.
      applied_max_ = event_max_;
      AllocateSlots();
      break;
    case kNodStageRun:
      Cycle();
      break;
    case kNodStageFree:
      // clear alone would keep the memory. With slots_ empty, LocateSlot finds nothing and
      // AddEvent records nothing.
      slots_.clear();
      slots_.shrink_to_fit();
      dates_.clear();
      dates_.shrink_to_fit();
      joint_files_.clear();
      break;
    default:
      break;
  }
}

void TNodJrnlRAM::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kJrnlEventMax) {
    if (slots_.empty()) return;  // not started: the start applies it
    // A new size empties the ring; the ids go on.
    ClearAll();
    applied_max_ = event_max_;
    AllocateSlots();
    return;
  }
  TNodJrnl::NodeChanged(node);
}

void TNodJrnlRAM::AllocateSlots() {
  // One slot more than there are events: slot 0 stays unused, so that LocateSlot can return 0 for
  // an id that is not there.
  slots_.assign(static_cast<size_t>(applied_max_) + 1, TJrnlEvent());
  dates_.assign(slots_.size(), kNoDate);
  // The next id must land where LocateSlot will look for it. With last id 250, a ring of 100
  // writes next at slot 51, a ring of 60 at slot 11. The size must be at least 1, as it is the
  // divisor.
  write_pos_ = last_id_ % applied_max_ + 1;
}

void TNodJrnlRAM::SyncAllDates() {
  for (size_t k = 0; k < slots_.size(); ++k) SyncDate(static_cast<int32_t>(k));
}

// ---- cycle and file

void TNodJrnlRAM::Cycle() {
  if (!loaded_) {
    LoadFile();
  } else {
    // Recorded events are saved at the latest kBackUpDelay seconds after the first of them.
    if (dirty_ && backup_due_ == 0) backup_due_ = GetUptime() + kBackUpDelay;
    if (dirty_ && GetUptime() >= backup_due_) save_request_ = true;
    THard* hard = Hard();
    // While an earlier write is pending the request stays set and is looked at again at the next
    // cycle.
    if (save_request_ && (hard == nullptr || !hard->WritePending())) {
      save_request_ = false;
      Save();
    }
  }
  SetCyclePeriod(*this, kCyclePeriodMs);
}

void TNodJrnlRAM::LoadNow() {
  if (!loaded_ && !slots_.empty()) LoadFile();
}

void TNodJrnlRAM::LoadFile() {
  THard* hard = Hard();
  TBuffer file;
  if (hard != nullptr && hard->ReadFile(kFileName, file) && !LoadFileImage(&file))
    ShellLog(std::string("journal: ") + kFileName + " fails its check and is not loaded");
  // Set even when the file is absent or refused: reading is tried once, and from then on a save
  // may replace the file.
  loaded_ = true;
}

// Refuses before the file is read, since a save at that point would replace events not yet loaded.
bool TNodJrnlRAM::SaveNow() {
  if (!loaded_ || !dirty_) return false;
  return Save();
}

// True only when a file was written; an empty journal gives false as well. dirty_ survives a
// missing THard or a failed write, so the events are still due for saving.
bool TNodJrnlRAM::Save() {
  THard* hard = Hard();
  if (hard == nullptr) return false;
  std::unique_ptr<TBuffer> image = BuildFileImage(kFileEventsMax, true);
  if (!image) {
    // Nothing to keep: a journal emptied since the last save leaves no old events behind.
    if (dirty_) hard->DeleteFile(kFileName);
    dirty_ = false;
    backup_due_ = 0;
    return false;
  }
  const bool written = hard->WriteFile(kFileName, *image);
  if (written) {
    dirty_ = false;
    backup_due_ = 0;
  } else {
    // Tried again at the next backup.
    backup_due_ = GetUptime() + kBackUpDelay;
    ShellLog(std::string("journal: ") + kFileName + " could not be written");
  }
  return written;
}

// Removes only the file. The ring and dirty_ stay as they are, so a later save can create it
// again.
bool TNodJrnlRAM::DeleteFile() {
  THard* hard = Hard();
  return hard != nullptr && hard->DeleteFile(kFileName);
}

// Collects the events with the object's own search, newest first, which replaces the criteria and
// current_ of a search begun earlier. Returns nullptr when there is no event.
std::unique_ptr<TBuffer> TNodJrnlRAM::BuildFileImage(int32_t max_count, bool pad) {
  ResetFilter();
  bool found = FindFirst(false, nullptr, 0, 0, 0, kJrnlNewestFirst, 0);
  if (!found) {
    EndSearch();
    return nullptr;
  }
  // A max_count of 0 or less, or one above the ring's size, means the whole ring: 500 asked of a
  // ring of 200 gives 200.
  const int32_t n = max_count > 0 && max_count < applied_max_ ? max_count : applied_max_;
  const uint32_t full = kHeaderSize + static_cast<uint32_t>(n) * kRecordSize;
  auto image = std::make_unique<TBuffer>();
  image->Reserve(full);
  image->AppendFill(0, kHeaderSize);
  image->Data()[kOffFormat] = kFormatByte;
  image->Data()[kOffSiteFlag] = site_flag_ ? 1 : 0;
  for (int32_t written = 0; found && written < n; ++written, found = FindNext()) {
    const uint32_t at = image->Size();
    image->AppendFill(0, kRecordSize);
    uint8_t* record = image->Data() + at;
    StoreEventRecord(current_, record);
    // Nodes are stored as paths because pointers mean nothing after a restart. The site comes
    // first, then the source; LoadFileImage reads them at the same offsets.
    PutPath(record + TJrnlEventLayout::kSize, NodePath(current_.SiteNode));
    PutPath(record + TJrnlEventLayout::kSize + kPathWidth, NodePath(current_.SourceNode));
  }
  EndSearch();
  // Padding gives the file the same size however many events it holds.
  if (pad && image->Size() < full) image->AppendFill(0, full - image->Size());
  // Must come last, as the check covers the header, the records and the padding.
  PutU32(image->Data(), ImageCheck(image->Data(), image->Size()));
  return image;
}

// Replaces the contents of the ring, so it belongs before the first event is recorded. False means
// there is no ring or the check failed, and then nothing has been changed.
bool TNodJrnlRAM::LoadFileImage(TBuffer* buffer) {
  if (buffer == nullptr || slots_.empty()) return false;
  const uint8_t* data = buffer->Data();
  const uint32_t size = buffer->Size();
  if (size < 4 || GetU32(data) != ImageCheck(data, size)) return false;
  // A sound image too short for one record counts as loaded and leaves the ring alone.
  if (size < kHeaderSize + kRecordSize) return true;
  site_flag_ = data[kOffSiteFlag] != 0;
  for (TJrnlEvent& slot : slots_) slot.ID = 0;
  const uint32_t count = (size - kHeaderSize) / kRecordSize;
  int32_t highest = 0;
  int32_t loaded = 0;
  int32_t date_rec = 0;
  TJrnlEvent event;
  // Oldest first, so that a newer record replaces an older one of the same slot.
  for (uint32_t i = count; i-- > 0;) {
    const uint8_t* record = data + kHeaderSize + i * kRecordSize;
    LoadEventRecord(record, event);
    if (event.ID <= 0) continue;
    // Events of nodes that no longer exist are dropped.
    TNod* source = FindByPath(this, PathField(record + TJrnlEventLayout::kSize + kPathWidth));
    if (source == nullptr) continue;
    const std::string_view site_path = PathField(record + TJrnlEventLayout::kSize);
    event.SourceNode = source;
    if (auto* poster = dynamic_cast<TJrnlSource*>(source)) {
      poster->SetEventNode(source);
    } else {
      WatchSource(source);
    }
    event.SiteNode = site_path.empty() ? nullptr : FindByPath(this, site_path);
    // The slot follows from the present size, which may be smaller than when the file was saved.
    // In a ring of 100, ids 350 and 450 both go to slot 50, and 450, read later, stays.
    slots_[static_cast<size_t>((event.ID - 1) % applied_max_ + 1)] = event;
    ++loaded;
    if (event.ID > highest) {
      highest = event.ID;
      date_rec = event.DateRec;
    }
  }
  SyncAllDates();
  // Numbering goes on after the highest id loaded, and write_pos_ below has to be derived from the
  // same value.
  last_id_ = highest;
  date_rec_last_ = date_rec;
  event_count_ = loaded;
  ChildChanged(kJrnlEventCount);
  write_pos_ = last_id_ % applied_max_ + 1;
  return true;
}

// ---- the ring

int32_t TNodJrnlRAM::LocateSlot(int32_t id) const {
  if (id <= 0 || applied_max_ <= 0 || slots_.empty()) return 0;
  const int32_t k = (id - 1) % applied_max_ + 1;
  return slots_[static_cast<size_t>(k)].ID == id ? k : 0;
}

const TJrnlEvent* TNodJrnlRAM::PeekEvent(int32_t id) const {
  const int32_t k = LocateSlot(id);
  return k != 0 ? &slots_[static_cast<size_t>(k)] : nullptr;
}

// The caller's event receives its new id; an id of 0 afterwards means it was not recorded. In a
// full ring the slot at write_pos_ holds the oldest event, which is replaced.
void TNodJrnlRAM::AddEvent(TJrnlEvent& event) {
  event.ID = 0;
  if (!IsValidSlot(write_pos_) || slots_.empty()) return;
  event.ID = ++last_id_;
  slots_[static_cast<size_t>(write_pos_)] = event;
  SyncDate(write_pos_);
  write_pos_ = NextSlot(write_pos_);
  MarkDirty();
}

bool TNodJrnlRAM::MatchesFilter(const TJrnlEvent& event) {
  if (!PassesCriteria(event)) return false;
  // A copy, so the result stays readable if the slot changes; its ID is also the place from which
  // FindNext goes on.
  current_ = event;
  return true;
}

// Visits each slot once. With 5 slots and write position 3, newest first tests 2, 1, 5, 4, 3 and
// oldest first 3, 4, 5, 1, 2. The unnamed parameters have no effect here.
bool TNodJrnlRAM::FindFirst(bool ongoing_only, TNod* node, int32_t from, int32_t to, uint8_t,
                            uint8_t direction, int32_t) {
  SetFilter(node, from, to, direction);
  criteria_.OngoingOnly = ongoing_only;
  if (!IsValidSlot(write_pos_)) return false;
  int32_t k = write_pos_;
  if (direction == kJrnlNewestFirst) {
    // From the newest back to the oldest, which sits at the write position.
    for (int32_t i = 0; i < applied_max_; ++i) {
      k = PrevSlot(k);
      if (TestSlot(k)) return true;
    }
  } else {
    for (int32_t i = 0; i < applied_max_; ++i) {
      if (TestSlot(k)) return true;
      k = NextSlot(k);
    }
  }
  ClearEvent(current_);
  return false;
}

// Newest first tests the slot at write_pos_ and then stops, as the oldest event is there; oldest
// first stops before it, having begun there. If the current event was erased or overwritten since
// the last call, its place is lost and the search ends.
bool TNodJrnlRAM::FindNext() {
  int32_t k = LocateSlot(current_.ID);
  if (k != 0) {
    if (criteria_.Direction == kJrnlNewestFirst) {
      while (k != write_pos_) {
        k = PrevSlot(k);
        if (TestSlot(k)) return true;
      }
    } else {
      for (k = NextSlot(k); k != write_pos_; k = NextSlot(k))
        if (TestSlot(k)) return true;
    }
  }
  ClearEvent(current_);
  return false;
}

bool TNodJrnlRAM::FindBefore(TNod* node, int32_t id, int32_t from, int32_t to) {
  SetFilter(node, from, to, kJrnlNewestFirst);
  int32_t k = LocateSlot(id);
  if (k == 0) return false;
  while (k != write_pos_) {
    k = PrevSlot(k);
    if (TestSlot(k)) return true;
  }
  ClearEvent(current_);
  return false;
}

// Id 0 starts at the oldest event and includes it; another id starts just after that event. An id
// no longer in the ring gives false, even when newer events exist.
bool TNodJrnlRAM::FindAfter(TNod* node, int32_t id, int32_t from, int32_t to) {
  SetFilter(node, from, to, kJrnlOldestFirst);
  if (!IsValidSlot(write_pos_)) return false;
  if (id == 0) {
    int32_t k = write_pos_;
    for (int32_t i = 0; i < applied_max_; ++i, k = NextSlot(k))
      if (TestSlot(k)) return true;
  } else {
    const int32_t at = LocateSlot(id);
    if (at == 0) return false;
    for (int32_t k = NextSlot(at); k != write_pos_; k = NextSlot(k))
      if (TestSlot(k)) return true;
  }
  ClearEvent(current_);
  return false;
}

bool TNodJrnlRAM::ReadEvent(TJrnlEvent& event, int32_t id) {
  const int32_t k = LocateSlot(id);
  if (k == 0) return false;
  event = slots_[static_cast<size_t>(k)];
  return true;
}

// event.ID should equal id: the slot is chosen by id, but later lookups compare the ID stored in
// it.
bool TNodJrnlRAM::WriteEvent(const TJrnlEvent& event, int32_t id) {
  const int32_t k = LocateSlot(id);
  if (k == 0) return false;
  slots_[static_cast<size_t>(k)] = event;
  SyncDate(k);
  MarkDirty();
  return true;
}

bool TNodJrnlRAM::HasEvent(int32_t id) {
  return LocateSlot(id) != 0;
}

// Compares dates_ first and reads a slot only when its date fits. It does not test the slot's ID,
// so whatever empties a slot must also reset its date.
bool TNodJrnlRAM::ContainsEvent(int32_t date_org, TNod* node, std::string_view site, std::string_view url,
                                std::string_view state) {
  for (size_t k = 1; k < dates_.size(); ++k) {
    if (dates_[k] != date_org) continue;
    const TJrnlEvent& e = slots_[k];
    if (node != nullptr && e.SourceNode != node) continue;
    if (e.Site.View() == site && e.URL.View() == url && e.State.View() == state) return true;
  }
  return false;
}

bool TNodJrnlRAM::DeleteEvent(int32_t id) {
  const int32_t k = LocateSlot(id);
  if (k == 0) return false;
  DeleteJointFiles(id);
  // Erasing only zeroes the ID. The slot stays as a gap and write_pos_ does not move, so the ids
  // of the other events keep their slots.
  slots_[static_cast<size_t>(k)].ID = 0;
  SyncDate(k);
  MarkDirty();
  return true;
}

bool TNodJrnlRAM::DeleteEventsOfNode(TNod* node) {
  if (node == nullptr) return false;
  for (size_t k = 1; k < slots_.size(); ++k) {
    TJrnlEvent& e = slots_[k];
    if (e.ID == 0 || e.SourceNode != node) continue;
    // Must run before the ID is zeroed, because DeleteJointFiles takes 0 to mean the files of all
    // events.
    DeleteJointFiles(e.ID);
    e.ID = 0;
    dates_[k] = kNoDate;
    MarkDirty();
  }
  // A search under way must not hand out the node any more.
  if (current_.SourceNode == node) ClearEvent(current_);
  return true;
}

void TNodJrnlRAM::ClearAll() {
  TNodJrnl::ClearAll();
  for (TJrnlEvent& slot : slots_) slot.ID = 0;
  std::fill(dates_.begin(), dates_.end(), kNoDate);
  joint_files_.clear();
  MarkDirty();
}

// ---- joint files

bool TNodJrnlRAM::AttachFile(int32_t id, std::string_view name, const TBuffer& data) {
  if (LocateSlot(id) == 0) return false;
  auto file = std::make_unique<TJrnlRAMEventJointFile>();
  file->Id = id;
  file->Name = CutText(name, 127);
  if (data.Size() > 0 && !file->Data.Append(data.Data(), data.Size())) return false;
  joint_files_.push_back(std::move(file));
  return true;
}

// n counts from 1 among the files of this event, in the order they were attached. The pointer
// refers to the stored data and is valid until that file is deleted. An empty file gives false,
// though its name and kind are filled in.
bool TNodJrnlRAM::GetJointFile(int32_t id, int32_t n, const TBuffer*& data, std::string& name,
                               uint8_t& kind) {
  data = nullptr;
  name.clear();
  kind = 0;
  int32_t seen = 0;
  for (const auto& file : joint_files_) {
    // The order of the two tests matters: seen grows only for files of this event. With files of
    // events 7, 9 and 7, asking for the second of 7 finds the third entry.
    if (file->Id != id || ++seen != n) continue;
    name = file->Name;
    kind = file->Kind;
    if (file->Data.Size() > 0) data = &file->Data;
    return data != nullptr;
  }
  return false;
}

bool TNodJrnlRAM::DeleteJointFiles(int32_t id) {
  const size_t before = joint_files_.size();
  std::erase_if(joint_files_, [id](const auto& file) { return id == 0 || file->Id == id; });
  return joint_files_.size() != before;
}

int32_t TNodJrnlRAM::CountJointFiles(int32_t id) {
  return static_cast<int32_t>(std::count_if(joint_files_.begin(), joint_files_.end(),
                                            [id](const auto& file) { return file->Id == id; }));
}
