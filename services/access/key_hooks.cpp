/*
 * Connects the key box to the layers below it through hooks, so that they can reach it without
 * knowing the node. The hook functions defined here fetch the node afresh on each call and refuse,
 * answer false or do nothing when there is none, so they hold no pointer that could outlive it. A
 * badge command is split into fields, its selector is resolved to a slot, and the key is then
 * deleted, written by TakeBadgeFields or listed by AppendBadge.
 */
#include "services/access/key_hooks.h"

#include <algorithm>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "net/dorix/frames.h"
#include "net/dorix/server.h"
#include "nodes/attrib_set.h"
#include "services/access/key_folder.h"
#include "services/access/key_reader.h"
#include "services/users/user_hooks.h"
#include "tree/attributes/alarm_zones.h"

namespace {

constexpr char kDeleteMark = 127;
// Used for both writing and parsing the group list, so the text of an extended answer can be sent
// back in an extended write.
constexpr char kRangeSeparator = ';';

bool ImportKeyRecords(TBuffer& records) {
  TNodEKeyFolder* node = KeyBoxNode();
  return node != nullptr && node->Box() != nullptr && node->Box()->LoadRecords(&records);
}

bool KeyBoxInUse() {
  TNodEKeyFolder* node = KeyBoxNode();
  return node != nullptr && node->Value();
}

void ZoneLeft(TNodAttribZone& zone) {
  TNodEKeyFolder* node = KeyBoxNode();
  if (node != nullptr && node->Box() != nullptr) node->Box()->LeaveZone(static_cast<uint32_t>(zone.Serial()));
}

// Groups 0..31 as 8 hexadecimal digits, group 0 the lowest bit.
std::string GroupMaskText(const TAttribSet& groups) {
  // Groups 0 and 5 give the mask 0x21 and so the text 00000021.
  return IntToHex(groups.Words[0], 8);
}

void AppendBadge(std::string& a, const TEKeyRec* key, bool extended) {
  if (key == nullptr) {
    a.append(8, '\t');
    return;
  }
  a += key->Code.Str() + "\t" + key->Label.Str() + "\t";
  a += (extended ? AttribSetToString(key->Groups, kAttribMax, kRangeSeparator) : GroupMaskText(key->Groups)) +
       "\t";
  a += KeyKindName(key->KeyKind) + "\t";
  if (!extended) return;
  a += KeyApplicText(key->KeyApplic) + "\t";
  a += IntToStr(key->GMTBirthTime) + "\t" + IntToStr(key->GMTDeadTime) + "\t";
  a += UIntToStr(key->KeyUseLimit) + "\t" + KeyStatusText(key->KeyStatus) + "\t";
}

// An empty field leaves the stored value as it is, so a caller can change a single property. The
// code is not touched here.
void TakeBadgeFields(TEKeyBox& box, TEKeyRec& key, const dorix::TFields& f, bool extended) {
  std::string label(f.Field(3));
  label.erase(
      std::remove_if(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }),
      label.end());
  if (!label.empty()) key.Label.Set(label);
  const std::string_view groups = f.Field(4);
  if (!groups.empty()) {
    if (extended) {
      AttribSetFromText(groups, key.Groups, kRangeSeparator);
    } else {
      // The short form carries only groups 0 to 31; the whole set is cleared first, so a short
      // write also drops higher groups.
      AttribSetClear(key.Groups);
      key.Groups.Words[0] = HexToInt(groups);
    }
  }
  const uint8_t old_kind = key.KeyKind;
  if (!f.Field(5).empty()) key.KeyKind = KeyKindFromText(f.Field(5));
  if (extended) {
    if (!f.Field(6).empty()) key.KeyApplic = KeyApplicFromText(f.Field(6));
    if (!f.Field(7).empty()) key.GMTBirthTime = f.Int(7);
    if (!f.Field(8).empty()) key.GMTDeadTime = f.Int(8);
    if (!f.Field(9).empty()) key.KeyUseLimit = ParseUInt(f.Field(9));
    if (!f.Field(10).empty()) {
      const int status = f.Int(10);
      // Uses the limit just taken from field 9: with 10 uses, a line that raises the limit from 10
      // to 20 can enable the key at once, while enabling at limit 10 is ignored.
      const bool limited = key.KeyUseLimit != 0 && key.KeyUseCount >= key.KeyUseLimit;
      if (status >= kKeyNew && status <= kKeyObsolete && !(status == kKeyEnabled && limited))
        key.KeyStatus = static_cast<uint8_t>(status);
    }
  }
  if (key.KeyKind != old_kind) box.CheckDuplicates();
}

}  // namespace

uint8_t ServeBadgeCommand(std::string_view keyword, std::string_view line, std::string& a) {
  TNodEKeyFolder* node = KeyBoxNode();
  if (node == nullptr || node->Box() == nullptr) return dorix::kAnswerAcces;
  TEKeyBox& box = *node->Box();
  const dorix::TFields f(line);
  const std::string_view selector = f.Field(2);
  if (selector == "#CLEAR_ALL#") {
    box.Clear();
    return dorix::kAnswerOk;
  }
  const bool write = !keyword.empty() && keyword.back() == '!';
  const bool extended = keyword.find('+') != std::string_view::npos;
  uint32_t entry = 0;  // the selected slot
  std::string code;
  if (!selector.empty() && selector.front() == '#') {
    // Slot numbers on the wire count from 0 and in the box from 1: #4 selects slot 5, and a
    // negative number selects slot 1.
    entry = static_cast<uint32_t>(std::max<int32_t>(StrToInt(selector.substr(1)), 0)) + 1;
  } else {
    code = SanitizeKeyCode(selector);
    entry = static_cast<uint32_t>(box.FindKey(code, false, kKeyKindUndefined));
  }
  if (write) {
    TEKeyRec* key = box.GetKey(entry);
    if (!f.Field(3).empty() && f.Field(3).front() == kDeleteMark) {
      if (key == nullptr) return dorix::kAnswerAcces;
      box.DeleteKey(key->Number);
      return dorix::kAnswerOk;
    }
    // Only a selector given as a code creates a key; after a # selector the code is empty, so an
    // empty slot is refused.
    if (key == nullptr && !code.empty()) {
      key = box.FindOrAddKey(code, kKeyKindUndefined);
      if (key != nullptr) key->KeyStatus = kKeyEnabled;
    }
    if (key == nullptr) return dorix::kAnswerAcces;
    TakeBadgeFields(box, *key, f, extended);
    return dorix::kAnswerOk;
  }
  if (entry == 0 || entry > box.Capacity()) return dorix::kAnswerAcces;
  const uint32_t count = static_cast<uint32_t>(std::max<int32_t>(f.Int(3), 1));
  // Entries past the last key are empty: the answer ends there.
  const uint32_t last = std::max(entry, std::min<uint32_t>(box.Highest(), box.Capacity()));
  a += extended ? "BDG+=\t" : "BDG=\t";
  for (uint32_t n = entry, i = 0; n <= last && i < count; ++n, ++i) AppendBadge(a, box.GetKey(n), extended);
  return 0;
}

void InstallKeyBoxHooks() {
  DorixKeyBoxHooks.ServeBadge.Install(&ServeBadgeCommand);
  DorixKeyBoxHooks.KeyReaderGroups.Install(&KeyReaderGroupUnion);
  KeyBoxImportHook.Install(&ImportKeyRecords);
  ZoneKeyBoxHooks.InUse.Install(&KeyBoxInUse);
  ZoneKeyBoxHooks.LeaveZone.Install(&ZoneLeft);
}

void RemoveKeyBoxHooks() {
  // A hook is removed only while it still holds the function installed here, so another owner's
  // function stays in place.
  if (DorixKeyBoxHooks.ServeBadge.Holds(&ServeBadgeCommand)) DorixKeyBoxHooks.ServeBadge.Remove();
  if (DorixKeyBoxHooks.KeyReaderGroups.Holds(&KeyReaderGroupUnion)) DorixKeyBoxHooks.KeyReaderGroups.Remove();
  if (KeyBoxImportHook.Holds(&ImportKeyRecords)) KeyBoxImportHook.Remove();
  if (ZoneKeyBoxHooks.InUse.Holds(&KeyBoxInUse)) ZoneKeyBoxHooks.InUse.Remove();
  if (ZoneKeyBoxHooks.LeaveZone.Holds(&ZoneLeft)) ZoneKeyBoxHooks.LeaveZone.Remove();
}
