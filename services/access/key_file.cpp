// The key file: the key box as lines of 12 fields, TAB-separated (txt) or ";"-separated (csv), with a title
// line first. It is the stored form of the box (KeyExport), the download and upload of the key box pages
// and the key list of the domain-sharing peers.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hooks.h"
#include "kernel/texts.h"
#include "services/access/key_box.h"
#include "services/access/key_folder.h"
#include "services/access/key_texts.h"
#include "tree/attributes/attribute_folders.h"

namespace {

constexpr int kKeyFileFields = 12;
constexpr uint32_t kKeyFileLineRoom = 512;
constexpr const char* kKeyFileNames[] = {"GMTBirthTime", "GMTDeadTime", "KeyUseCount",
                                         "KeyUseLimit",  "KeyStatus",   "KeyKind",
                                         "KeyApplic",    "KeyPIN",      "KeyOwner"};

int KeyFileGroupCount() {
  TNodAttribFolderGroup* groups = GroupFolder();
  const int n = groups != nullptr ? groups->GetCount() : 0;
  return n >= 1 && n <= kAttribMax ? n : kAttribMax;
}

// A text field of a line: a line end, a tab or the separator inside it (a label from a binary list or a page)
// would cut the line or shift its fields when it is read back, so each is written as a blank.
void AppendKeyText(TBuffer& out, std::string_view text, char sep) {
  std::string field = ReplaceControlChars(text, ' ');
  std::replace(field.begin(), field.end(), sep, ' ');
  out.AppendStr(field);
}

void AppendKeyLine(TBuffer& out, const TEKeyRec& key, char sep, char group_sep, int group_count, bool pins) {
  out.AppendByte('[');
  out.AppendStr(key.Code.View());
  out.AppendByte(']');
  out.AppendByte(static_cast<uint8_t>(sep));
  AppendKeyText(out, key.Label.View(), sep);
  out.AppendByte(static_cast<uint8_t>(sep));
  AttribSetToText(&out, key.Groups, group_count, group_sep);
  out.AppendByte(static_cast<uint8_t>(sep));
  out.AppendStr(SecsText(key.GMTBirthTime, kKeyFileDateFormat));
  out.AppendByte(static_cast<uint8_t>(sep));
  out.AppendStr(SecsText(key.GMTDeadTime, kKeyFileDateFormat));
  out.AppendByte(static_cast<uint8_t>(sep));
  out.AppendDecimal(key.KeyUseCount);
  out.AppendByte(static_cast<uint8_t>(sep));
  out.AppendDecimal(key.KeyUseLimit);
  out.AppendByte(static_cast<uint8_t>(sep));
  out.AppendStr(KeyStatusText(key.KeyStatus));
  out.AppendByte(static_cast<uint8_t>(sep));
  out.AppendStr(KeyKindName(key.KeyKind));
  out.AppendByte(static_cast<uint8_t>(sep));
  out.AppendStr(KeyApplicText(key.KeyApplic));
  out.AppendByte(static_cast<uint8_t>(sep));
  if (pins) AppendKeyText(out, key.KeyPIN.View(), sep);
  out.AppendByte(static_cast<uint8_t>(sep));  // field 12, KeyOwner, stays empty
  out.AppendCRLF();
}

// The fields of one line: text and whether the field is there at all (preceded by its separator).
struct TKeyLine {
  std::array<std::string_view, kKeyFileFields> Field{};
  int Count = 0;  // fields present
  // Separators after field n: field 3 counts only when one follows it.
  int Separators = 0;
  bool Has(int n) const { return n <= Count; }
  std::string_view Get(int n) const { return n <= Count ? Field[n - 1] : std::string_view(); }
};

TKeyLine SplitKeyLine(std::string_view line, char sep) {
  TKeyLine out;
  size_t start = 0;
  while (out.Count < kKeyFileFields) {
    const size_t end = line.find(sep, start);
    out.Field[out.Count++] = line.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos) break;
    ++out.Separators;
    start = end + 1;
  }
  return out;
}

// The slots in use by code, for the look-ups of a file read: a file of n lines read into a box of n keys
// costs n look-ups instead of n scans.
class TKeyCodeIndex {
 public:
  explicit TKeyCodeIndex(TEKeyBox& box) : box_(box) {}

  // The first slot in use among 1..highest whose code equals the code (upper case) and whose kind fits.
  TEKeyRec* Find(const std::string& code, uint8_t kind) {
    if (!built_) Build();
    auto it = slots_.find(code);
    if (it == slots_.end()) return nullptr;
    for (uint32_t n : it->second) {
      TEKeyRec* key = box_.Slot(n);
      if (key == nullptr || !key->InUse() || n > box_.Highest()) continue;
      if (kind == kKeyKindUndefined || key->KeyKind == kKeyKindUndefined || key->KeyKind == kind) return key;
    }
    return nullptr;
  }
  void Added(const TEKeyRec& key) {
    if (!built_) return;
    std::vector<uint32_t>& numbers = slots_[key.Code.Str()];
    numbers.insert(std::lower_bound(numbers.begin(), numbers.end(), key.Number), key.Number);
  }
  void Reset() {
    slots_.clear();
    built_ = false;
  }

 private:
  void Build() {
    built_ = true;
    for (uint32_t n = 1; n <= box_.Highest(); ++n) {
      const TEKeyRec* key = box_.Slot(n);
      if (key->InUse()) slots_[SanitizeKeyCode(key->Code.View())].push_back(n);
    }
  }

  TEKeyBox& box_;
  std::unordered_map<std::string, std::vector<uint32_t>> slots_;
  bool built_ = false;
};

void TakeKeyFields(TEKeyRec& key, const TKeyLine& f, char group_sep, uint8_t kind) {
  if (!f.Get(2).empty()) key.Label.Set(f.Get(2));
  if (!f.Get(4).empty()) key.GMTBirthTime = ParseDateTime(f.Get(4), kKeyFileDateFormat);
  if (!f.Get(5).empty()) key.GMTDeadTime = ParseDateTime(f.Get(5), kKeyFileDateFormat);
  if (!f.Get(6).empty()) key.KeyUseCount = ParseUInt(f.Get(6));
  if (!f.Get(7).empty()) key.KeyUseLimit = ParseUInt(f.Get(7));
  if (!f.Get(8).empty()) key.KeyStatus = KeyStatusFromText(f.Get(8));
  if (!f.Get(10).empty()) key.KeyApplic = KeyApplicFromText(f.Get(10));
  // An empty confirmation code changes nothing: a download (which leaves it empty) uploads unchanged.
  if (!f.Get(11).empty()) key.KeyPIN.Set(f.Get(11));
  // The group field counts only when a separator follows it; an empty one leaves the key in no group.
  if (f.Separators >= 3) AttribSetFromText(f.Get(3), key.Groups, group_sep);
  key.KeyKind = kind;
}

}  // namespace

bool TEKeyBox::WriteKeyFile(bool zone_only, TBuffer* buffer, bool csv, bool pins) {
  if (buffer == nullptr) return false;
  const char sep = csv ? ';' : '\t';
  const char group_sep = csv ? '|' : ';';
  buffer->Reset();
  buffer->Reserve(std::max<uint32_t>(count_, 1) * kKeyFileLineRoom);
  for (int32_t id : {kTextKeyFileCode, kTextKeyFileLabel, kTextKeyFileGroup}) {
    buffer->AppendStr(GetText(id));
    buffer->AppendByte(static_cast<uint8_t>(sep));
  }
  for (size_t i = 0; i < std::size(kKeyFileNames); ++i) {
    if (i > 0) buffer->AppendByte(static_cast<uint8_t>(sep));
    buffer->AppendStr(kKeyFileNames[i]);
  }
  buffer->AppendCRLF();
  const int group_count = KeyFileGroupCount();
  for (uint32_t n = 1; n <= highest_; ++n) {
    const TEKeyRec& key = slots_.get()[n - 1];
    if (key.KeyStatus < kKeyNew || key.KeyStatus > kKeyDisabled) continue;
    if (zone_only && (key.ZoneSerial == 0 || !ZoneExists(key.ZoneSerial))) continue;
    IdleHook();
    AppendKeyLine(*buffer, key, sep, group_sep, group_count, pins);
  }
  return true;
}

bool TEKeyBox::ReadKeyFile(const TBuffer* buffer, bool csv) {
  if (buffer == nullptr) return false;
  if (highest_ != 0 && owner_ != nullptr && owner_->TreeLoading()) return false;
  const char sep = csv ? ';' : '\t';
  const char group_sep = csv ? '|' : ';';
  const std::string_view text = buffer->View();
  TKeyCodeIndex index(*this);
  bool read = false;
  size_t start = 0;
  // A last line without CR is read too: a file saved by an editor without a final line end keeps its key.
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    IdleHook();
    read = true;
    const TKeyLine f = SplitKeyLine(line, sep);
    const std::string first = SanitizeKeyCode(f.Get(1));
    if (first == "[CLEAR]") {
      Clear();
      index.Reset();
      continue;
    }
    if (first.size() <= 2) continue;
    if (SameText(f.Get(4), "GMTBirthTime")) continue;  // a title line, in whatever language
    const uint8_t kind = KeyKindFromText(f.Get(9));
    const std::string code = first.substr(1, first.size() - 2);
    TEKeyRec* key = index.Find(code, kind);
    if (key == nullptr) {
      key = AddKey(code, kind, false);
      if (key == nullptr) continue;  // the box is full
      index.Added(*key);
    }
    TakeKeyFields(*key, f, group_sep, kind);
  }
  if (read) {
    Recount();
    CheckDuplicates();
  }
  return read;
}
