/*
 * Keeps the electronic keys in one zeroed array, key n at index n - 1, and converts their fields
 * to and from text. Codes are searched linearly up to the highest used slot; a new key takes the
 * first free slot from a hint onwards, and deletion merely sets the status to free. Code that
 * frees a slot lowers the hint, then recounts and rebuilds the duplicate marks, in that order,
 * because the rebuild relies on the counts. Zone changes pass through one method that hands them
 * to the owner when there is one.
 */
#include "services/access/key_box.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/hooks.h"
#include "kernel/texts.h"
#include "services/access/key_folder.h"
#include "services/access/key_texts.h"

// ---- text functions

void TKeyText::Set(std::string_view text) {
  Length = static_cast<uint8_t>(std::min(text.size(), kKeyTextMax));
  // The text must not be a view of this same object, since memcpy does not allow overlapping
  // ranges.
  std::memcpy(Chars, text.data(), Length);
  // Clears the tail so that no characters of a longer earlier text stay in the record.
  std::memset(Chars + Length, 0, kKeyTextMax - Length);
}

std::string SanitizeKeyCode(std::string_view text) {
  std::string out;
  out.reserve(kKeyTextMax);
  for (char c : text) {
    // The limit counts kept characters, not input: dropped spaces and control characters use up no
    // room.
    if (out.size() >= kKeyTextMax) break;
    auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    if (b >= 33 && b <= 126) out += static_cast<char>(b);
  }
  return out;
}

std::string KeyKindName(uint8_t kind) {
  switch (kind) {
    case kKeyKindWiegand:
      return "Wiegand";
    case kKeyKindIso2:
      return "ISO2";
    case kKeyKindDallas:
      return "Dallas";
    case kKeyKindAssaAbloy:
      return "ASSA ABLOY";
    default:
      return CutText(GetText(kTextKeyKindUndefined), kKeyTextMax);
  }
}

uint8_t KeyKindFromText(std::string_view text) {
  if (text.empty()) return kKeyKindUndefined;
  // The first letter alone decides, so "wieg" is Wiegand; for "I" the whole word must be ISO2.
  switch (text.front()) {
    case 'W':
    case 'w':
      return kKeyKindWiegand;
    case 'I':
    case 'i':
      return SameText(text, "ISO2") ? kKeyKindIso2 : kKeyKindUndefined;
    case 'D':
    case 'd':
      return kKeyKindDallas;
    case 'A':
    case 'a':
      return kKeyKindAssaAbloy;
    default:
      return kKeyKindUndefined;
  }
}

std::string KeyStatusText(uint8_t status) {
  switch (status) {
    case kKeyNew:
      return "New";
    case kKeyEnabled:
      return "Enabled";
    case kKeyDisabled:
      return "Disabled";
    case kKeyObsolete:
      return "Obsolete";
    default:
      return "?";
  }
}

uint8_t KeyStatusFromText(std::string_view text) {
  if (text.empty()) return kKeyDisabled;
  switch (text.front()) {
    case 'E':
    case 'e':
      return kKeyEnabled;
    case 'N':
    case 'n':
      return kKeyNew;
    case 'O':
    case 'o':
      return kKeyObsolete;
    // Unrecognised text yields a disabled key, which CheckValidity refuses.
    default:
      return kKeyDisabled;
  }
}

namespace {
// Letter i belongs to bit i, in the order of the kKeyApplic flags: D is 1, K is 2, C is 4, A is 8,
// Z is 16.
constexpr char kApplicLetters[] = "DKCAZ";
}  // namespace

// A set flag shows as its capital at a fixed place: flags 5 (1 + 4) give "DkCaz".
std::string KeyApplicText(uint8_t flags) {
  std::string out = "dkcaz";
  for (int bit = 0; bit < 5; ++bit)
    if (flags & (1u << bit)) out[bit] = kApplicLetters[bit];
  return out;
}

// Just the capitals count, in any order, so "DkCaz" gives 1 + 4 = 5 and lower-case letters add
// nothing.
uint8_t KeyApplicFromText(std::string_view text) {
  uint8_t flags = 0;
  for (char c : text)
    for (int bit = 0; bit < 5; ++bit)
      if (c == kApplicLetters[bit]) flags |= static_cast<uint8_t>(1u << bit);
  return flags;
}

namespace {
// Indexed by passage kind, so the order must follow the enumeration and kPassagePBCancel must stay
// the last entry.
constexpr const char* kPassageNames[] = {"Std", "PBIn", "PBOut", "PBCancel"};
}  // namespace

std::string PassageKindName(uint8_t kind) {
  return kind <= kPassagePBCancel ? kPassageNames[kind] : "";
}

bool PassageKindFromName(std::string_view text, uint8_t& kind) {
  for (uint8_t k = 0; k <= kPassagePBCancel; ++k)
    if (SameText(text, kPassageNames[k])) {
      kind = k;
      return true;
    }
  // The result is set on failure as well; the return value tells an unknown name from a real
  // "Std".
  kind = kPassageStd;
  return false;
}

void ResetKeyUseCount(TEKeyRec& key) {
  key.KeyUseCount = 0;
}

bool KeyKindsMatch(uint8_t slot, uint8_t wanted) {
  // Undefined on either side matches every kind. The relation does not chain: ISO2 and Dallas both
  // match undefined but not each other.
  if (slot == 0 || wanted == 0 || slot == wanted) return true;
  return (slot == kKeyKindWiegand && wanted == kKeyKindAssaAbloy) ||
         (slot == kKeyKindAssaAbloy && wanted == kKeyKindWiegand);
}

// ---- the box

void TEKeyBox::TFree::operator()(TEKeyRec* p) const {
  // The array comes from calloc, so it has to be released with free, not delete.
  std::free(p);
}

TEKeyBox::TEKeyBox(uint32_t capacity, TNodEKeyFolder* owner) : capacity_(capacity), owner_(owner) {
  // Zeroed pages from the system: a slot costs memory only once it is used.
  slots_.reset(static_cast<TEKeyRec*>(std::calloc(std::max<uint32_t>(capacity, 1), sizeof(TEKeyRec))));
  // With capacity 0 every number is out of range and AddKey finds no slot, so a failed allocation
  // leaves an empty box that refuses keys.
  if (!slots_) capacity_ = 0;
}

TEKeyBox::~TEKeyBox() = default;

void TEKeyBox::SetDefaultKind(uint8_t kind) {
  // Kind 0 is raised to Wiegand, so the default is never undefined and ApplyDefaultKind gives its
  // keys a real kind.
  default_kind_ = static_cast<uint8_t>(std::clamp<int>(kind, kKeyKindWiegand, kKeyKindAssaAbloy));
}

void TEKeyBox::SetKeySize(uint8_t size) {
  key_size_ = std::min<uint8_t>(size, 4);
}

void TEKeyBox::ZeroSlot(uint32_t number) {
  // All zeros make a free slot because kKeyFree is 0.
  std::memset(static_cast<void*>(&slots_.get()[number - 1]), 0, sizeof(TEKeyRec));
}

void TEKeyBox::Clear() {
  IdleHook();
  // Runs to touched_ rather than highest_ because deleted keys above the highest live one still
  // hold their old data. The slots beyond stay untouched, and the default kind and key size are
  // kept.
  for (uint32_t n = 1; n <= touched_; ++n) ZeroSlot(n);
  count_ = 0;
  highest_ = 0;
  touched_ = 0;
  free_hint_ = 1;
  duplicates_present_ = 0;
}

// highest_ can shrink here while touched_ keeps its value. The free hint is not recomputed, so
// code that sets a status to free has to lower it itself.
void TEKeyBox::Recount() {
  count_ = 0;
  highest_ = 0;
  for (uint32_t n = 1; n <= touched_; ++n)
    if (slots_.get()[n - 1].InUse()) {
      ++count_;
      highest_ = n;
    }
}

TEKeyRec* TEKeyBox::Slot(uint32_t number) {
  if (number == 0 || number > capacity_) return nullptr;
  return &slots_.get()[number - 1];
}

TEKeyRec* TEKeyBox::GetKey(int64_t number) {
  if (number <= 0 || number > capacity_) return nullptr;
  TEKeyRec* key = &slots_.get()[number - 1];
  if (!key->InUse()) return nullptr;
  // The end of a zone stay is applied on look-up, so this getter can change the record. The
  // deadline is dropped first so that it takes effect once.
  if (key->ZoneDeadline != 0 && NowUtc() >= key->ZoneDeadline) {
    key->ZoneDeadline = 0;
    SetKeyZone(*key, 0, kPassagePBCancel, 0);
  }
  return key;
}

namespace {

// Whether two codes have the same significant characters: with n significant characters, a longer code has
// its leading characters read as "0", so both must have the same length and the same last n characters.
char KeyUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameSignificant(std::string_view a, std::string_view b, bool apply, size_t n) {
  if (a.size() != b.size()) return false;
  // Codes of one installation mostly share their length and differ at the end: the last characters first.
  if (!a.empty() && KeyUpper(a.back()) != KeyUpper(b.back())) return false;
  // The lengths are equal here, so both lose the same prefix. With n = 4, "12345678" and
  // "99995678" are compared as "5678" and match.
  if (apply && a.size() > n) {
    a.remove_prefix(a.size() - n);
    b.remove_prefix(b.size() - n);
  }
  return SameText(a, b);
}

}  // namespace

// Free slots are passed over: a deleted key never shadows a live key of the same code behind it.
int32_t TEKeyBox::FindKey(std::string_view code, bool significant, uint8_t kind) const {
  const std::string wanted = SanitizeKeyCode(code);
  // Key sizes 0 to 4 give 4 to 12 significant characters.
  const size_t n = 4u + 2u * key_size_;
  const TEKeyRec* slots = slots_.get();
  for (uint32_t i = 0; i < highest_; ++i) {
    const TEKeyRec& slot = slots[i];
    if (!slot.InUse() || slot.Code.Length != wanted.size() || !KeyKindsMatch(slot.KeyKind, kind)) continue;
    // The kind of the stored key decides, not the wanted kind: ISO2, Dallas and undefined slots
    // are compared in full.
    const bool apply = significant && (slot.KeyKind == kKeyKindWiegand || slot.KeyKind == kKeyKindAssaAbloy);
    // The lowest matching number wins, and 0 is left to mean not found.
    if (SameSignificant(wanted, slot.Code.View(), apply, n)) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

TEKeyRec* TEKeyBox::AddKey(std::string_view code, uint8_t kind, bool check_duplicates) {
  // No free slot lies below the hint, so the search can start there and still find the lowest one.
  uint32_t number = free_hint_;
  while (number <= capacity_ && slots_.get()[number - 1].InUse()) ++number;
  if (number > capacity_) {
    // Moved past the end so that further calls fail at once until a deletion lowers the hint.
    free_hint_ = capacity_ + 1;
    return nullptr;
  }
  free_hint_ = number + 1;
  // Wipes what a deleted key left in the slot; deletion itself changes just the status.
  ZeroSlot(number);
  TEKeyRec& key = slots_.get()[number - 1];
  // Code and kind must be set before the duplicate check, which compares both.
  key.Code.Set(SanitizeKeyCode(code.substr(0, kKeyTextMax)));
  key.KeyKind = kind;
  // Marked while the slot is still free, so that the key never matches itself.
  key.Duplicate = check_duplicates && MarkDuplicatesOf(key) ? 1 : 0;
  // A new key opens nothing until its status is set to Enabled.
  key.KeyStatus = kKeyDisabled;
  key.Number = number;
  key.PassageKind = kPassagePBCancel;
  ++count_;
  highest_ = std::max(highest_, number);
  touched_ = std::max(touched_, number);
  return &key;
}

TEKeyRec* TEKeyBox::FindOrAddKey(std::string_view code, uint8_t kind) {
  // Cut before the look-up so that the search and AddKey see the same characters.
  code = code.substr(0, kKeyTextMax);
  // A key found is returned as it stands, and its kind may differ from the one asked for, such as
  // a Wiegand key for ASSA ABLOY. Null means that the box is full.
  if (TEKeyRec* key = GetKey(FindKey(code, false, kind))) return key;
  return AddKey(code, kind, true);
}

TEKeyRec* TEKeyBox::CopyKey(std::string_view new_code, int64_t source_number) {
  TEKeyRec* source = GetKey(source_number);
  if (source == nullptr) return nullptr;
  // Taken by value because the new code may find the source key itself, which is then overwritten
  // below.
  const TEKeyRec copy = *source;
  TEKeyRec* target = FindOrAddKey(new_code, copy.KeyKind);
  if (target == nullptr) return nullptr;
  // The whole-record assignment overwrites the number, which has to stay the slot's own position,
  // so it is kept and put back.
  const uint32_t number = target->Number;
  *target = copy;
  target->Number = number;
  target->Code.Set(SanitizeKeyCode(new_code.substr(0, kKeyTextMax)));
  target->Label.Set(copy.Label.Str() + " (Copie)");
  // The copy loses both rights: flags 31 become 28. The fields after this one are the source's use
  // and zone history, which the copy must not inherit.
  target->KeyApplic &= static_cast<uint8_t>(~(kKeyApplicDuplication | kKeyApplicDeletion));
  target->KeyUseCount = 0;
  target->ZoneDeadline = 0;
  target->LastUseTime = NowUtc();
  target->ZoneSerial = 0;
  target->ReaderSerial = 0;
  target->PassageKind = kPassagePBCancel;
  target->ZoneTime = 0;
  target->PeerMask = 0;
  return target;
}

bool TEKeyBox::DeleteKey(int64_t number) {
  TEKeyRec* key = GetKey(number);
  if (key == nullptr) return false;
  key->KeyStatus = kKeyFree;
  // Keeps the rule that no free slot lies below the hint; otherwise AddKey would pass this slot
  // over.
  free_hint_ = std::min(free_hint_, key->Number);
  Recount();
  CheckDuplicates();
  return true;
}

bool TEKeyBox::DeleteObsolete() {
  bool any = false;
  for (uint32_t n = 1; n <= highest_; ++n) {
    TEKeyRec& key = slots_.get()[n - 1];
    if (key.KeyStatus != kKeyObsolete) continue;
    key.KeyStatus = kKeyFree;
    free_hint_ = std::min(free_hint_, n);
    any = true;
  }
  // One recount and one sort serve all the freed slots, instead of one round per key.
  if (any) {
    Recount();
    CheckDuplicates();
  }
  return any;
}

uint32_t TEKeyBox::CountStatus(uint8_t status) const {
  uint32_t n = 0;
  for (uint32_t i = 0; i < highest_; ++i)
    if (slots_.get()[i].KeyStatus == status) ++n;
  return n;
}

bool TEKeyBox::ZoneExists(uint32_t serial) {
  return owner_ != nullptr && owner_->FindZone(serial) != nullptr;
}

uint32_t TEKeyBox::CountInZone() {
  uint32_t n = 0;
  for (uint32_t i = 1; i <= highest_; ++i) {
    // Going through GetKey ends expired stays before they are counted. Without an owner no zone
    // exists, so the result is 0.
    TEKeyRec* key = GetKey(i);
    if (key != nullptr && key->ZoneSerial != 0 && ZoneExists(key->ZoneSerial)) ++n;
  }
  return n;
}

bool TEKeyBox::CheckValidity(TEKeyRec* key) {
  if (key == nullptr || key->KeyStatus != kKeyEnabled) return false;
  const int32_t now = NowUtc();
  // A key whose period has not begun is refused but keeps its status, so it becomes valid later by
  // itself.
  if (key->GMTBirthTime != 0 && now < key->GMTBirthTime) return false;
  // The end second itself is still valid. With a limit of 3, the check fails once the count has
  // reached 3; the count is not raised here. Either case makes the key Obsolete, the status
  // DeleteObsolete removes.
  if ((key->GMTDeadTime != 0 && now > key->GMTDeadTime) ||
      (key->KeyUseLimit != 0 && key->KeyUseCount >= key->KeyUseLimit)) {
    key->KeyStatus = kKeyObsolete;
    return false;
  }
  return true;
}

bool TEKeyBox::LeaveZone(uint32_t zone_serial) {
  if (zone_serial == 0) return false;
  bool any = false;
  for (uint32_t n = 1; n <= highest_; ++n) {
    TEKeyRec& key = slots_.get()[n - 1];
    if (key.ZoneSerial != zone_serial) continue;
    SetKeyZone(key, 0, kPassagePBCancel, 0);
    // A deadline left behind would make a later GetKey take the key out of the next zone it
    // enters.
    key.ZoneDeadline = 0;
    key.LastUseTime = 0;
    any = true;
  }
  return any;
}

void TEKeyBox::SetKeyZone(TEKeyRec& key, uint32_t zone_serial, uint8_t passage, uint32_t reader_serial) {
  if (owner_ != nullptr) {
    owner_->SetKeyZone(&key, zone_serial, passage, reader_serial);
    return;
  }
  key.ZoneSerial = zone_serial;
  key.ReaderSerial = reader_serial;
  key.PassageKind = passage;
  key.ZoneTime = NowUtc();
  // Marks the event as pending for all 16 peers; NextScan picks keys by these bits.
  key.PeerMask = 0xFFFF;
}

std::string TEKeyBox::SignificantCode(std::string_view code, bool apply) const {
  std::string out(code.substr(0, kKeyTextMax));
  const size_t n = 4u + 2u * key_size_;
  // The length is kept: with n = 4, "12345678" becomes "00005678", which stays different from the
  // shorter "5678".
  if (apply && out.size() > n) std::fill(out.begin(), out.end() - static_cast<ptrdiff_t>(n), '0');
  return out;
}

std::string TEKeyBox::CompareKey(const TEKeyRec& key) const {
  std::string out = SignificantCode(key.Code.View(), key.KeyKind == kKeyKindWiegand);
  // The kind digit keeps equal codes of different kinds apart: for Wiegand and n = 4, "12345678"
  // gives "000056781".
  out += static_cast<char>('0' + key.KeyKind % 10);
  return CutText(out, kKeyTextMax);
}

int TEKeyBox::CompareKeys(const TEKeyRec& a, const TEKeyRec& b) const {
  return CompareTextLocale(CompareKey(a), CompareKey(b));
}

bool TEKeyBox::MarkDuplicatesOf(const TEKeyRec& key) {
  const std::string wanted = CompareKey(key);
  for (uint32_t n = 1; n <= highest_; ++n) {
    TEKeyRec& other = slots_.get()[n - 1];
    if (!other.InUse() || &other == &key || !SameText(CompareKey(other), wanted)) continue;
    // Marks the first match and stops; the mark of the given key itself is left to the caller, as
    // AddKey does it.
    other.Duplicate = 1;
    duplicates_present_ = 1;
    return true;
  }
  return false;
}

void TEKeyBox::CheckDuplicates() {
  if (highest_ == 0) return;
  struct TItem {
    std::string Key;
    TEKeyRec* Rec;
  };
  // The compare texts are built once per key, since the sort would otherwise rebuild them at each
  // comparison.
  std::vector<TItem> items;
  items.reserve(count_);
  duplicates_present_ = 0;
  for (uint32_t n = 1; n <= highest_; ++n) {
    TEKeyRec& key = slots_.get()[n - 1];
    if (!key.InUse()) continue;
    // Old marks are cleared before the early return below, so a key whose twin was deleted loses
    // its mark.
    key.Duplicate = 0;
    items.push_back({CompareKey(key), &key});
  }
  if (items.size() < 2) return;
  IdleHook();
  std::sort(items.begin(), items.end(),
            [](const TItem& a, const TItem& b) { return CompareTextLocale(a.Key, b.Key) == 2; });
  // Sorting brings equal texts together, so comparing neighbours is enough: of three equal keys,
  // the pairs 1-2 and 2-3 mark all three.
  for (size_t i = 1; i < items.size(); ++i) {
    if (!SameText(items[i - 1].Key, items[i].Key)) continue;
    items[i - 1].Rec->Duplicate = 1;
    items[i].Rec->Duplicate = 1;
    duplicates_present_ = 1;
  }
}

void TEKeyBox::ApplyDefaultKind() {
  for (uint32_t n = 1; n <= highest_; ++n) {
    TEKeyRec& key = slots_.get()[n - 1];
    if (key.KeyKind == kKeyKindUndefined && key.KeyStatus == kKeyEnabled) key.KeyKind = default_kind_;
  }
  // The kind is part of the compare text, so changing kinds can create or end duplicates.
  CheckDuplicates();
}

bool TEKeyBox::BeginScan() {
  // The box has a single scan position, so starting a scan restarts one already under way.
  scan_ = 0;
  return capacity_ > 0;
}

TEKeyRec* TEKeyBox::NextScan(bool all, int peer) {
  while (scan_ < touched_) {
    TEKeyRec& key = slots_.get()[scan_++];
    if (!key.InUse()) continue;
    // The range test comes before the shift and matches the 16 bits of the mask; peer 3 tests bit
    // value 8. The bit is not cleared here.
    if (all || (peer >= 0 && peer < 16 && (key.PeerMask & (1u << peer)) != 0)) return &key;
  }
  return nullptr;
}

namespace {

TKeyText ReadKeyText(const uint8_t* at) {
  TKeyText text;
  // The length byte is capped so that a large value cannot read beyond the 32 bytes of the field.
  text.Set(std::string_view(reinterpret_cast<const char*>(at + 1), std::min<size_t>(at[0], kKeyTextMax)));
  return text;
}

int32_t ReadI32(const uint8_t* at) {
  // Lowest byte first: 10 27 00 00 in hexadecimal gives 10000. The shifts are done unsigned so
  // that a set top bit is well defined.
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

// The records come from outside: their texts are cut to 31 characters, the code is put in the key text
// form, an unknown status makes the key Disabled and an unknown kind undefined. Counts and duplicate marks
// are recomputed at the end, since a record may free its slot (status 0).
bool TEKeyBox::LoadRecords(const TBuffer* buffer) {
  // A missing or very short buffer counts as an empty list and leaves the box as it was.
  if (buffer == nullptr || buffer->Size() < 2) return true;
  const uint8_t* bytes = buffer->Data();
  if ((bytes[0] | bytes[1] << 8) != 0) return false;
  bool ok = true;
  uint32_t read = 0;
  // The offset grows just after a full record was found, so the subtraction cannot wrap. A buffer
  // of 490 bytes holds 2 + 2 * 244, two records; an incomplete record at the end is ignored.
  for (uint32_t at = 2; buffer->Size() - at >= kKeyRecordBytes && read < kLoadRecordsMax;
       at += kKeyRecordBytes) {
    if (++read % 100 == 0) IdleHook();
    const uint8_t* r = bytes + at;
    const std::string code = SanitizeKeyCode(ReadKeyText(r).View());
    const uint8_t kind = r[241] <= kKeyKindAssaAbloy ? r[241] : uint8_t{kKeyKindUndefined};
    // The list is merged into the box: a record whose code is already present overwrites that key.
    TEKeyRec* key = FindOrAddKey(code, kind);
    if (key == nullptr) {
      ok = false;
      // The loop goes on because later records may still match existing keys or find a slot freed
      // by a status of 0.
      continue;
    }
    key->Code.Set(code);
    key->Label = ReadKeyText(r + 32);
    key->KeyPIN = ReadKeyText(r + 64);
    key->Groups = TAttribSet::FromBytes(r + 96);
    key->GMTBirthTime = ReadI32(r + 224);
    key->GMTDeadTime = ReadI32(r + 228);
    key->KeyUseCount = static_cast<uint32_t>(ReadI32(r + 232));
    key->KeyUseLimit = static_cast<uint32_t>(ReadI32(r + 236));
    key->KeyStatus = r[240] <= kKeyObsolete ? r[240] : uint8_t{kKeyDisabled};
    key->KeyKind = kind;
    key->KeyApplic = r[242] & 0x1F;
    key->Reserved = 0;
    // AddKey moved the hint past this slot when it was taken, so it is lowered again and the next
    // record may use the slot.
    if (key->KeyStatus == kKeyFree) free_hint_ = std::min(free_hint_, key->Number);
  }
  Recount();
  CheckDuplicates();
  return ok;
}
