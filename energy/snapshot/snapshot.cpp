/*
 * Receives camera pictures, keeps the latest in memory and records chosen ones as image files
 * under the receiving property. A picture enters through SetValue and is checked and stored by
 * TakePicture, which then signals the change. The resource records it on arrival while Record is
 * on, or records the held one when Trigger rises; both ways meet in RecordPicture, which trims the
 * files to MaxCount, updates Count and starts the output pulse. File names come from the arrival
 * time in UTC, and child order stands for age.
 */
#include "energy/snapshot/snapshot.h"

#include <algorithm>
#include <vector>

#include "energy/snapshot/snapshot_texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/timers.h"
#include "kernel/zod.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "web/files/user_files.h"

ORVO_NOD_CLASS_DEFINE(TNodSnapShot, TNodPropVirtualBLOB, NodInfoDefault(kKindBlob, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessSnapShot, TNodRess, NodInfo(kKindBoolean, 649, kIconRess, kTextSnapShotClass));

// ======== picture checks and names

bool IsJpegPicture(const uint8_t* bytes, size_t size) {
  // A size of at least 4 is needed for the start bytes and the loop below. Only the markers are
  // examined; the picture is not decoded.
  if (bytes == nullptr || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return false;
  // The end-of-image marker closes the picture; some cameras pad a few bytes after it.
  constexpr size_t kPaddingAllowed = 16;
  // Searches backwards from the last byte, so up to 16 bytes may follow the end marker. Stopping
  // at 3 keeps the search off the first two bytes.
  for (size_t i = size - 1; i >= 3 && size - 1 - i <= kPaddingAllowed; --i)
    if (bytes[i - 1] == 0xFF && bytes[i] == 0xD9) return true;
  return false;
}

std::string SnapShotName(int32_t utc_secs) {
  // The record's year counts from 2000. Fixed-width fields make names sort by time: 15 January
  // 2024, 13:05:09 gives Shot_20240115130509.
  const TDateRecord r = SecsToDateRecord(utc_secs);
  return "Shot_" + IntToStr(2000 + r.Year) + TwoDigits(r.Month) + TwoDigits(r.Day) + TwoDigits(r.Hour) +
         TwoDigits(r.Minute) + TwoDigits(r.Second);
}

int32_t SnapShotNameTime(std::string_view name) {
  // 19 is the five characters of the prefix plus 14 digits. A name of another form gives 0.
  if (name.size() != 19 || name.substr(0, 5) != "Shot_") return 0;
  const std::string_view d = name.substr(5);
  if (!std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  const auto num = [&](size_t at, size_t n) { return StrToInt(d.substr(at, n)); };
  return EncodeDateTime(num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2));
}

// ======== the receiving property

bool TNodSnapShot::GetValue(TZODValue& value) {
  TNodTreeState* tree = TreeState();
  // While the tree is being saved the value reads as empty, which keeps the picture out of the
  // saved data.
  if (tree != nullptr && tree->Saving) {
    ValueFromBlob(value, nullptr);
    return true;
  }
  ValueFromBlob(value, picture_.get());
  return true;
}

bool TNodSnapShot::SetValue(const TZODValue& value) {
  if (value.Kind == kKindString) {
    const std::string text = ValueAsStr(value);
    // The string is passed with its length, as picture data contains zero bytes.
    return TakePicture(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  const TBuffer* blob = ValueAsBuffer(value);
  return blob != nullptr && TakePicture(blob->Data(), blob->Size());
}

bool TNodSnapShot::TakePicture(const uint8_t* bytes, size_t size) {
  // A refused picture leaves the previous one and its arrival time in place.
  if (State() != kNodStateRunning || size > kSnapShotMaxBytes || !IsJpegPicture(bytes, size)) return false;
  if (picture_ == nullptr) picture_ = std::make_unique<TBuffer>();
  picture_->Reset();
  picture_->Append(bytes, static_cast<uint32_t>(size));
  // Set before Changed, because a recording started by that signal names its file after this time.
  arrival_ = NowUtc();
  Changed();
  return true;
}

bool TNodSnapShot::RecordShot() {
  if (!HasPicture()) return false;
  // Named after the arrival, not the moment of recording, so recording the same held picture twice
  // ends in one file.
  TNod* file = FindOrCreateChild(&ClassTNodWEBFileImg, SnapShotName(arrival_), true);
  auto* blob = dynamic_cast<TNodVarBLOB*>(file);
  if (blob == nullptr) return false;
  // A picture of the same second as the file's replaces its content: appending would give two pictures
  // in one file.
  if (TBuffer* held = blob->Buffer()) held->Reset();
  return blob->AppendBuffer(picture_.get());
}

int32_t TNodSnapShot::ShotCount() const {
  int32_t n = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    n += c->IsOfClass(ClassTNodWEBFileImg) ? 1 : 0;
  return n;
}

int32_t TNodSnapShot::TrimShots(int32_t n) {
  int32_t count = ShotCount();
  // A negative n counts as 0 and removes all pictures. With 5 files and n = 3, the first two are
  // deleted and 3 is returned.
  while (count > std::max(n, 0)) {
    TNod* oldest = FirstChild();
    while (oldest != nullptr && !oldest->IsOfClass(ClassTNodWEBFileImg)) oldest = oldest->NextSibling();
    // A refused deletion ends the loop, which would otherwise try the same child forever; the
    // result is then the number really left.
    if (oldest == nullptr || !DeleteChild(oldest)) break;
    --count;
  }
  return count;
}

TNod* TNodSnapShot::ShotBack(int32_t n) const {
  std::vector<TNod*> shots;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodWEBFileImg)) shots.push_back(c);
  if (n < 0 || n >= static_cast<int32_t>(shots.size())) return nullptr;
  // Counts back from the newest: of three pictures, n = 0 gives the last child and n = 2 the
  // first.
  return shots[shots.size() - 1 - static_cast<size_t>(n)];
}

// ======== the resource

void TNodRessSnapShot::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) {
    // These settings are made before the base class handles the create stage; the pins are
    // declared after it.
    SetKindOptions(kSingleEventJournal | kNoDelays);
    ActivationText = kTextSnapShotWitness;
    MsTimerStop(pulse_);
  }
  TNodRess::HandleStage(stage);
  if (stage == kNodStageStart) {
    if (TNodSnapShot* shot = Receiver())
      UpdateLongField(*this, kSnapShotCount, shot->TrimShots(max_count_), count_);
    return;
  }
  if (stage != kNodStageCreate) return;
  DeclareProperty(kSnapShotPicture, ClassTNodSnapShot, kNodDeclaredValueNotSaved, 0);
  GetOrCreateIOPin(*this, kSnapShotTrigger, ClassTNodPropIOInBoolean, 6, true, false, "Trigger");
  GetOrCreateIOPin(*this, kSnapShotRecord, ClassTNodPropIOInBoolean, 10, true, false, "Record");
  GetOrCreateIOPin(*this, kSnapShotClear, ClassTNodPropIOInBoolean, 14, true, false, "Clear");
  GetOrCreateIOPin(*this, kSnapShotCount, ClassTNodPropIOOutVirtualInteger, 14, true, false, "Count");
  DeclareProperty(kSnapShotMaxCount, ClassTNodPropVirtualLong, kNodDeclared, 0);
}

std::string TNodRessSnapShot::GetChildName(int32_t id) const {
  switch (id) {
    case kSnapShotPicture:
      return "SnapShot~jpg";
    case kSnapShotTrigger:
      return "Trigger";
    case kSnapShotRecord:
      return "Record";
    case kSnapShotClear:
      return "Clear";
    case kSnapShotCount:
      return "Count";
    case kSnapShotMaxCount:
      return "MaxCount";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessSnapShot::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSnapShotCount:
      ValueFromLong(value, count_);
      return true;
    case kSnapShotMaxCount:
      ValueFromLong(value, max_count_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessSnapShot::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kSnapShotMaxCount, 1, kSnapShotMaxCountLimit},
  };
  return FindChildRange(kRanges, id, range) || TNodRess::GetChildRange(id, range);
}

bool TNodRessSnapShot::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSnapShotCount:
      return true;  // computed from the recorded pictures
    case kSnapShotMaxCount:
      StoreChildLongClamped(*this, id, value, max_count_, 1, kSnapShotMaxCountLimit);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

TNodSnapShot* TNodRessSnapShot::Receiver() const {
  return dynamic_cast<TNodSnapShot*>(ChildById(kSnapShotPicture));
}

void TNodRessSnapShot::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kSnapShotPicture) {
    auto* record = dynamic_cast<TNodPropIOInBoolean*>(ChildById(kSnapShotRecord));
    // Only a change of the picture child itself counts, and only while running with Record on. The
    // base class doesn't see this change.
    if (record != nullptr && record->GetValue() && State() == kNodStateRunning) RecordPicture();
    return;
  }
  TNodRess::NodeChanged(node);
}

void TNodRessSnapShot::RecordPicture() {
  TNodSnapShot* shot = Receiver();
  if (shot == nullptr || !shot->RecordShot()) return;
  // Trimming comes after the recording, so the new file counts towards MaxCount and the oldest
  // ones make way for it.
  UpdateLongField(*this, kSnapShotCount, shot->TrimShots(max_count_), count_);
  MsTimerArm(pulse_, kSnapShotPulseMs);
  // Switches the output on at once; Process holds it until the pulse time has run out.
  SetRawState(true);
}

void TNodRessSnapShot::Process() {
  auto* trigger = dynamic_cast<TNodPropIOInBoolean*>(ChildById(kSnapShotTrigger));
  const bool on = trigger != nullptr && trigger->GetValue();
  // Acts on the change only, so a Trigger held on records one picture and must drop before it can
  // record another.
  if (on != trigger_) {
    trigger_ = on;
    if (on) RecordPicture();
  }
  auto* clear = dynamic_cast<TNodPropIOInBoolean*>(ChildById(kSnapShotClear));
  // Clear acts by level, and the test of count_ spares the work once nothing is left. As it
  // follows Trigger, both on in one pass delete the picture just recorded, though the pulse still
  // runs.
  if (count_ > 0 && clear != nullptr && clear->GetValue()) {
    if (TNodSnapShot* shot = Receiver()) shot->TrimShots(0);
    UpdateLongField(*this, kSnapShotCount, 0, count_);
  }
  SetRawState(MsTimerRemaining(pulse_) > 0);
}

void TNodRessSnapShot::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextSnapShotCategory;
}

void TNodRessSnapShot::GetPopupSize(int32_t& width, int32_t& height) {
  TNodRess::GetPopupSize(width, height);
  // Only the width is replaced; the height stays the base class's.
  width = 835;
}
