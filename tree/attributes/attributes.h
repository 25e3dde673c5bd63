// Attribute sets: 1000-bit sets of attribute numbers (groups, classes or equipments) kept as 32
// little-endian 32-bit words. Attribute n (0..999) is bit n mod 32 of word n div 32. Bits 1000..1023 exist
// in storage (AttribSetFill sets them) but no operation on attribute numbers touches them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/named.h"

class TBuffer;
class TNodAttribFolder;

struct TAttribSet {
  std::array<uint32_t, 32> Words{};

  // The 128 stored bytes, word by word in little-endian order.
  std::array<uint8_t, 128> ToBytes() const;
  static TAttribSet FromBytes(const uint8_t* bytes);  // reads 128 bytes
};

// Child ids of the nodes of later subsystems that carry attributes: a resource's group set, equipment
// number, zone alias, class number and "counts for its zone" flag, and a user's four group sets.
enum : int32_t {
  kRessGroup = 4,
  kRessEquipment = 5,
  kRessClass = 7,
  kRessWZone = 17,
  kUserGroupView = 14,
  kUserGroupCmd = 15,
  kUserGroupJrnl = 16,
  kUserGroupDiff = 17,
};

constexpr int kAttribMax = 1000;          // attribute numbers are 0..kAttribMax-1
constexpr uint16_t kAttribNone = 0xFFFF;  // "no attribute" in a 16-bit attribute field

void AttribSetClear(TAttribSet& set);
void AttribSetFill(TAttribSet& set);
void AttribSetSingle(int n, TAttribSet& set);
bool AttribSetHas(const TAttribSet& set, int16_t n);
bool AttribSetInclude(TAttribSet& set, int n, bool on);
bool AttribSetEqual(const TAttribSet& a, const TAttribSet& b);
void AttribSetIntersection(const TAttribSet& a, const TAttribSet& b, TAttribSet& out);
void AttribSetAddAll(TAttribSet& target, const TAttribSet& source);
bool AttribSetIsEmpty(const TAttribSet& set);
bool AttribSetIntersects(const TAttribSet& a, const TAttribSet& b);
// True when attributes 0..count-1 are all in the set; a count of 0 answers false.
bool AttribSetHasFirst(const TAttribSet& set, uint16_t count);
uint16_t AttribIdOrNone(int64_t n);

// Ranges text: "0-2;5;9-10;" with the separator after every range. Numbers 0..count are looked at; a
// count outside 1..1000 means 1000. Appends to the buffer; false without a buffer.
bool AttribSetToText(TBuffer* buffer, const TAttribSet& set, int count, char separator);
// Reads a ranges text from the start of the buffer into the set (emptied first). Malformed pieces are
// skipped one by one. False without a buffer.
bool AttribSetFromText(const TBuffer* buffer, TAttribSet& set, char separator);
bool AttribSetFromText(std::string_view text, TAttribSet& set, char separator);
std::string AttribSetToString(const TAttribSet& set, int count, char separator);
// Older stored form: a short string (at most 255 characters) holding either the 128 raw bytes (length up
// to 128, missing bytes read as 0) or 32 words as 8-digit hexadecimal texts.
void AttribSetFromHex(std::string_view short_string, TAttribSet& set);

// ---- set properties

// A property holding a set of attribute numbers of one kind. Its node value is the ranges text (';') of the
// stored set; a new property holds {0}.
class TNodPropAttribSet : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;

  // The stored set masked by the existing attributes of the kind's folder; the stored set as it is while
  // that folder does not exist.
  virtual TAttribSet GetSet() const;
  // Stores the set and notifies the change when it differs; answers whether it changed.
  virtual bool SetSet(const TAttribSet& set);
  // Item count of the kind's folder; 1 while that folder does not exist.
  virtual int GetCount() const;
  virtual bool ClearAll();
  virtual bool SelectAll();

  const TAttribSet& StoredSet() const { return set_; }

 protected:
  // The folder of the set's kind (groups here), nullptr while it does not exist.
  virtual TNodAttribFolder* KindFolder() const;

 private:
  TAttribSet set_;
};

class TNodPropAttribSetGroupe : public TNodPropAttribSet {
 public:
  const TNodClass& Class() const override;
  TNodInfo GetInfo() const override;
  // Both keep the class groups 10..19 as they are stored.
  bool ClearAll() override;
  bool SelectAll() override;
};

class TNodPropAttribSetClass : public TNodPropAttribSet {
 public:
  const TNodClass& Class() const override;
  TNodInfo GetInfo() const override;

 protected:
  TNodAttribFolder* KindFolder() const override;
};

class TNodPropAttribSetEquipment : public TNodPropAttribSet {
 public:
  const TNodClass& Class() const override;
  TNodInfo GetInfo() const override;

 protected:
  TNodAttribFolder* KindFolder() const override;
};

// The consultation and command groups of a user, as the resource pages read them; the user class
// implements it.
class TGroupHolder {
 public:
  virtual TAttribSet ViewGroupSet() const = 0;
  virtual TAttribSet CommandGroupSet() const = 0;

 protected:
  ~TGroupHolder() = default;
};

// The group holder behind a node, nullptr when the node holds no groups.
TGroupHolder* AsGroupHolder(TNod* node);

ORVO_NOD_CLASS(TNodPropAttribSet);
ORVO_NOD_CLASS(TNodPropAttribSetGroupe);
ORVO_NOD_CLASS(TNodPropAttribSetClass);
ORVO_NOD_CLASS(TNodPropAttribSetEquipment);
