// The key box: the one table of the electronic keys (badges, key fobs, keypad codes) of the installation.
//
// A key lives in a slot of a fixed array made at creation; its number is the 1-based slot position and
// never changes while it lives. Key readers look presented codes up (FindKey, GetKey, CheckValidity), the
// pages, the key file, the DORIX badge commands and the users' stored key lists change it through the
// operations below. Every code that enters the box goes through SanitizeKeyCode (upper-case ASCII,
// characters 33..126 only, at most 31 characters).
//
//   TEKeyBox box(TEKeyBox::kCapacity);
//   TEKeyRec* key = box.AddKey("ab c-1", kKeyKindWiegand, true);   // code "ABC-1", status Disabled
//   key->KeyStatus = kKeyEnabled;
//   int32_t n = box.FindKey("ABC-1", true, kKeyKindAssaAbloy);      // Wiegand and ASSA ABLOY match
//   bool ok = box.CheckValidity(box.GetKey(n));
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "nodes/attrib_set.h"

class TBuffer;
class TNodEKeyFolder;

// Key statuses.
enum : uint8_t { kKeyFree = 0, kKeyNew = 1, kKeyEnabled = 2, kKeyDisabled = 3, kKeyObsolete = 4 };
// Key kinds (code formats).
enum : uint8_t {
  kKeyKindUndefined = 0,
  kKeyKindWiegand = 1,
  kKeyKindIso2 = 2,
  kKeyKindDallas = 3,
  kKeyKindAssaAbloy = 4,
};
// Application flags.
enum : uint8_t {
  kKeyApplicDuplication = 1,
  kKeyApplicDeletion = 2,
  kKeyApplicOutput = 4,
  kKeyApplicPassage = 8,
  kKeyApplicZone = 16,
};
// Passage kinds of zone events.
enum : uint8_t { kPassageStd = 0, kPassagePBIn = 1, kPassagePBOut = 2, kPassagePBCancel = 3 };

constexpr size_t kKeyTextMax = 31;
// Dates of the key file and of the zone-event text: YYYYMMDDhhmmss (UTC).
constexpr int kKeyFileDateFormat = 8;
// Size of the stored part of a key record (the binary key list of LoadRecords).
constexpr uint32_t kKeyRecordBytes = 244;

// A short text of at most 31 characters, stored as the binary record keeps it: length byte, characters.
struct TKeyText {
  uint8_t Length = 0;
  char Chars[kKeyTextMax] = {};

  std::string_view View() const { return std::string_view(Chars, Length); }
  std::string Str() const { return std::string(View()); }
  // Takes the first 31 characters.
  void Set(std::string_view text);
  bool Empty() const { return Length == 0; }
};

// The fields of the stored binary record (LoadRecords reads them field by field), then the run-time fields.
// Status, kind and code come first: a look-up that scans the slots reads one cache line of each.
struct TEKeyRec {
  // ---- the stored part
  uint8_t KeyStatus = 0;
  uint8_t KeyKind = 0;
  uint8_t KeyApplic = 0;
  uint8_t Reserved = 0;
  TKeyText Code;  // key text form; "?" for a key made on the page whose code is not typed yet
  TKeyText Label;
  TKeyText KeyPIN;  // the confirmation code; never written into a page, a trace or a download
  TAttribSet Groups;
  int32_t GMTBirthTime = 0;  // start of validity, kernel seconds (UTC); 0 none
  int32_t GMTDeadTime = 0;   // end of validity; 0 none
  uint32_t KeyUseCount = 0;
  uint32_t KeyUseLimit = 0;  // 0 no limit
  // ---- run-time fields
  uint32_t Number = 0;
  int32_t ZoneDeadline = 0;  // when reached the key leaves its zone; 0 none
  int32_t LastUseTime = 0;
  uint8_t Duplicate = 0;
  uint32_t ZoneSerial = 0;    // zone node the key was last seen in; 0 none
  uint32_t ReaderSerial = 0;  // reader that reported that zone event; 0 none
  uint8_t PassageKind = 0;
  int32_t ZoneTime = 0;
  uint16_t PeerMask = 0;  // bit n: the last zone event still goes to domain-sharing peer n

  bool InUse() const { return KeyStatus != kKeyFree; }
};

// ---- text functions
std::string SanitizeKeyCode(std::string_view text);
std::string KeyKindName(uint8_t kind);
uint8_t KeyKindFromText(std::string_view text);
std::string KeyStatusText(uint8_t status);
uint8_t KeyStatusFromText(std::string_view text);
std::string KeyApplicText(uint8_t flags);
uint8_t KeyApplicFromText(std::string_view text);
std::string PassageKindName(uint8_t kind);
bool PassageKindFromName(std::string_view text, uint8_t& kind);
void ResetKeyUseCount(TEKeyRec& key);
// Whether a slot of kind `slot` answers a search for kind `wanted`.
bool KeyKindsMatch(uint8_t slot, uint8_t wanted);

class TEKeyBox {
 public:
  // The number of key slots of the box of the system: the pages show count/capacity, a full box refuses new
  // keys. The array is allocated zeroed at once (about 15 MB; pages of it are touched only when used).
  static constexpr uint32_t kCapacity = 50000;
  // Records of a stored key list read before it gives up.
  static constexpr uint32_t kLoadRecordsMax = 2000000000;

  explicit TEKeyBox(uint32_t capacity, TNodEKeyFolder* owner = nullptr);
  ~TEKeyBox();
  TEKeyBox(const TEKeyBox&) = delete;
  TEKeyBox& operator=(const TEKeyBox&) = delete;

  uint32_t Capacity() const { return capacity_; }
  uint32_t Count() const { return count_; }
  uint32_t Highest() const { return highest_; }
  bool DuplicatesPresent() const { return duplicates_present_ != 0; }
  uint8_t DefaultKind() const { return default_kind_; }
  void SetDefaultKind(uint8_t kind);
  // The significant characters of Wiegand and ASSA ABLOY codes: 4 + 2 x size (size 0..4).
  uint8_t KeySize() const { return key_size_; }
  void SetKeySize(uint8_t size);

  void Clear();
  void Recount();
  TEKeyRec* GetKey(int64_t number);
  // The slot record whatever its status (nullptr outside 1..capacity): for the scans of the readers.
  TEKeyRec* Slot(uint32_t number);
  int32_t FindKey(std::string_view code, bool significant, uint8_t kind) const;
  TEKeyRec* AddKey(std::string_view code, uint8_t kind, bool check_duplicates);
  TEKeyRec* FindOrAddKey(std::string_view code, uint8_t kind);
  TEKeyRec* CopyKey(std::string_view new_code, int64_t source_number);
  bool DeleteKey(int64_t number);
  bool DeleteObsolete();
  uint32_t CountNew() const { return CountStatus(kKeyNew); }
  uint32_t CountEnabled() const { return CountStatus(kKeyEnabled); }
  uint32_t CountDisabled() const { return CountStatus(kKeyDisabled); }
  uint32_t CountObsolete() const { return CountStatus(kKeyObsolete); }
  uint32_t CountInZone();
  bool CheckValidity(TEKeyRec* key);
  // Every slot whose last zone is the zone (free ones too) leaves it.
  bool LeaveZone(uint32_t zone_serial);
  std::string SignificantCode(std::string_view code, bool apply) const;
  std::string CompareKey(const TEKeyRec& key) const;
  int CompareKeys(const TEKeyRec& a, const TEKeyRec& b) const;
  bool MarkDuplicatesOf(const TEKeyRec& key);
  void CheckDuplicates();
  void ApplyDefaultKind();
  bool BeginScan();
  TEKeyRec* NextScan(bool all, int peer);
  // A stored binary key list: a 16-bit version 0, then 244-byte records. False for another version or when
  // a record found no free slot.
  bool LoadRecords(const TBuffer* buffer);

  // ---- the key file (services/access/key_file.cpp)
  // The key file of all keys (or of those present in a zone), txt (TAB) or csv (";"). With pins, field 11
  // holds the confirmation codes (the stored form and the domain-sharing lists); without, it stays empty
  // (the browser downloads).
  bool WriteKeyFile(bool zone_only, TBuffer* buffer, bool csv, bool pins);
  // Reads a key file; true when at least one line was read. Counts and duplicate marks are recomputed
  // after it.
  bool ReadKeyFile(const TBuffer* buffer, bool csv);

  // The zone event of a key (the key box node's SetKeyZone when there is one).
  void SetKeyZone(TEKeyRec& key, uint32_t zone_serial, uint8_t passage, uint32_t reader_serial);
  TNodEKeyFolder* Owner() const { return owner_; }

 private:
  uint32_t CountStatus(uint8_t status) const;
  // A slot made ready for a new key: every byte zero.
  void ZeroSlot(uint32_t number);
  // Whether the zone of the serial number exists (through the owner; none without one).
  bool ZoneExists(uint32_t serial);

  struct TFree {
    void operator()(TEKeyRec* p) const;
  };
  std::unique_ptr<TEKeyRec, TFree> slots_;  // slots_[0] is key 1
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  uint32_t highest_ = 0;
  uint32_t touched_ = 0;    // slots above it were never used: they hold zeros
  uint32_t free_hint_ = 1;  // no free slot lies below it
  uint8_t duplicates_present_ = 0;
  uint8_t default_kind_ = kKeyKindWiegand;
  uint8_t key_size_ = 4;
  uint32_t scan_ = 0;
  TNodEKeyFolder* owner_ = nullptr;
};
