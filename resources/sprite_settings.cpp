// The table-driven settings of the sprite classes.
#include "resources/sprite_settings.h"

#include <stdexcept>

#include "nodes/node.h"
#include "nodes/properties.h"
#include "nodes/values.h"

// Keeps the settings of one class level in three parallel arrays that share the table's index,
// with the entry's kind telling which array holds the value. Every lookup goes through Index, and
// a miss makes Name, Get and Set return false so that the sprite can ask its parent class. The
// table is only referenced, so it must outlive this object. More than kMaxSettings entries throw
// before any array is written, and a null default text becomes an empty string.
TSpriteSettings::TSpriteSettings(std::span<const TSpriteSetting> table) : table_(table) {
  if (table.size() > kMaxSettings) throw std::logic_error("sprite settings: table too long");
  for (size_t i = 0; i < table.size(); ++i) {
    flags_[i] = table[i].Default != 0;
    smalls_[i] = table[i].Default;
    texts_[i] = table[i].Text != nullptr ? table[i].Text : "";
  }
}

// The first match wins, so a repeated id would hide the later entry.
int TSpriteSettings::Index(int32_t id) const {
  for (size_t i = 0; i < table_.size(); ++i)
    if (table_[i].Id == id) return static_cast<int>(i);
  return -1;
}

void TSpriteSettings::Declare(TNod& owner) const {
  for (const TSpriteSetting& s : table_) {
    const TNodClass& cls = s.Kind == kSpriteSettingBoolean ? ClassTNodPropVirtualBoolean
                           : s.Kind == kSpriteSettingSmall ? ClassTNodPropVirtualSmall
                                                           : ClassTNodPropVirtualString;
    owner.DeclareProperty(s.Id, cls, kNodDeclared, 0);
  }
}

bool TSpriteSettings::Name(int32_t id, std::string& name) const {
  const int i = Index(id);
  if (i < 0) return false;
  name = table_[i].Name;
  return true;
}

bool TSpriteSettings::Get(int32_t id, TZODValue& value) const {
  const int i = Index(id);
  if (i < 0) return false;
  switch (table_[i].Kind) {
    case kSpriteSettingBoolean:
      ValueFromBool(value, flags_[i]);
      break;
    case kSpriteSettingSmall:
      ValueFromSmall(value, smalls_[i]);
      break;
    case kSpriteSettingString:
      ValueFromStr(value, texts_[i]);
      break;
  }
  return true;
}

bool TSpriteSettings::Set(TNod& owner, int32_t id, const TZODValue& value) {
  const int i = Index(id);
  if (i < 0) return false;
  const TSpriteSetting& s = table_[i];
  switch (s.Kind) {
    case kSpriteSettingBoolean:
      StoreChildBoolean(owner, id, value, flags_[i]);
      break;
    case kSpriteSettingSmall: {
      // Read as a signed byte (a posted 255 is -1), then held to the range.
      TZODValue byte;
      // Only the low byte counts: 300 becomes 44, which a range of 0 to 3 then brings down to 3,
      // while 256 becomes 0.
      ValueFromSmall(byte, static_cast<int8_t>(ValueAsLong(value) & 0xFF));
      StoreChildSmallClamped(owner, id, byte, smalls_[i], s.Min, s.Max);
      break;
    }
    case kSpriteSettingString:
      StoreChildTruncated(owner, id, value, texts_[i], kTextMax);
      break;
  }
  // True means that the id belongs to this table, even when the stored value did not change.
  return true;
}

bool TSpriteSettings::Flag(int32_t id) const {
  const int i = Index(id);
  return i >= 0 && flags_[i];
}

int8_t TSpriteSettings::Small(int32_t id) const {
  const int i = Index(id);
  return i >= 0 ? smalls_[i] : int8_t{0};
}

const std::string& TSpriteSettings::Text(int32_t id) const {
  // Static because the function returns a reference, which must stay valid after the call.
  static const std::string none;
  const int i = Index(id);
  return i >= 0 ? texts_[i] : none;
}

// The range of the entry is not applied here, so the caller must pass a value within it.
void TSpriteSettings::SetSmallQuietly(int32_t id, int8_t value) {
  const int i = Index(id);
  if (i >= 0) smalls_[i] = value;
}
