// The photo recording resource (649): TNodSnapShot receives JPEG pictures (a blob value, or an HTTP PUT of
// a user of level 3), keeps the last one in memory only and records dated copies of it as picture files
// below itself ("Shot_" + UTC year..second, "Shot_20240105143000") when Trigger rises or, while Record is
// on, for every picture received. At most MaxCount recorded pictures are kept (the oldest go first), Clear
// deletes them all, and each recording pulses the alarm for 2 s.
//
//   SetChildBuffer(*shot, 0, jpeg);  shot->RecordShot();  -> a child "Shot_20261219120000" holding the bytes
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "nodes/properties.h"
#include "resources/resource.h"

// Child ids of the photo recording resource.
enum : int32_t {
  kSnapShotPicture = 35,  // `SnapShot~jpg`
  kSnapShotTrigger = 36,
  kSnapShotRecord = 37,
  kSnapShotClear = 38,
  kSnapShotCount = 39,
  kSnapShotMaxCount = 40,
};

// Page codes of the receiving property and of the resource.
enum : int32_t {
  kSnapShotPageBrowser = 0,
  kSnapShotPageMain = 1,
  kSnapShotPageList = 2,
  kSnapShotPageLast = 3,
  kSnapShotPageRecorded = 4,
  kSnapShotServiceParams = 13,
};

constexpr uint32_t kSnapShotMaxBytes = 4u << 20;  // the largest picture taken
constexpr int32_t kSnapShotMaxCountLimit = 1000;
constexpr uint16_t kSnapShotPulseMs = 2000;

// Whether the bytes are a JPEG picture: the start-of-image marker followed by a marker, and the end-of-image
// marker at the end (a few padding bytes after it allowed).
bool IsJpegPicture(const uint8_t* bytes, size_t size);
// "Shot_" + the UTC time of the picture as YYYYMMDDhhmmss.
std::string SnapShotName(int32_t utc_secs);
// The UTC time of a recorded picture's name; 0 when the name is not one.
int32_t SnapShotNameTime(std::string_view name);

class TNodSnapShot : public TNodPropVirtualBLOB {
 public:
  const TNodClass& Class() const override;
  using TNod::GetValue;
  // The picture as a blob, except while the configuration is saved (pictures never go into the file).
  bool GetValue(TZODValue& value) override;
  // Taken only while running, within the size cap and when it is a JPEG picture.
  bool SetValue(const TZODValue& value) override;
  int8_t GetReadLevel() const override { return 1; }
  int8_t GetWriteLevel() const override { return 3; }
  void WritePage() override;

  // The picture's bytes as received; false (nothing taken) when refused.
  bool TakePicture(const uint8_t* bytes, size_t size);
  // The child picture file named after the arrival time, created and started when missing; the picture
  // bytes written into it (a picture of the same second replaces the first, so the file stays one picture).
  bool RecordShot();
  // Deletes the oldest recorded pictures until at most n remain; the number left.
  int32_t TrimShots(int32_t n);
  int32_t ShotCount() const;
  // The n-th recorded picture counted back from the newest (0: the newest); nullptr when none.
  TNod* ShotBack(int32_t n) const;
  bool HasPicture() const { return picture_ != nullptr && picture_->Size() > 0; }
  int32_t ArrivalTime() const { return arrival_; }
  const TBuffer* Picture() const { return picture_.get(); }

 private:
  void WriteBrowserFrames(THTMLBuffer& page);
  void WriteMainPage(THTMLBuffer& page);
  void WriteListPage(THTMLBuffer& page);
  void AnswerPicture(THTMLBuffer& page, const TBuffer* bytes, int32_t utc_time);
  void TakePut(THTMLBuffer& page);

  std::unique_ptr<TBuffer> picture_;
  int32_t arrival_ = 0;
};

class TNodRessSnapShot : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  void GetPopupSize(int32_t& width, int32_t& height) override;

  // Records the last picture, trims to MaxCount, updates Count and starts the 2 s pulse.
  void RecordPicture();
  TNodSnapShot* Receiver() const;
  int32_t Count() const { return count_; }

 private:
  void WriteStatusBody(THTMLBuffer& page);

  int32_t count_ = 0;
  int32_t max_count_ = 10;
  bool trigger_ = false;
  uint16_t pulse_ = 0xFFFF;
};

ORVO_NOD_CLASS(TNodSnapShot);
ORVO_NOD_CLASS(TNodRessSnapShot);
