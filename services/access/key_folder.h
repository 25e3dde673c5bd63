// TNodEKeyFolder: the key box node, the process root's child 6 "EKey". It owns the key box, keeps the
// reader settings, stores the keys in the application file as the key file of property KeyExport, works
// off the pending imports of the domain-sharing service (100 lines a cycle) and renders the key box pages.
// There is one; every other part of the system reaches the box through KeyBoxNode(), which is null before
// the node's creation stage and after its destroy stage.
//
//   if (TNodEKeyFolder* node = KeyBoxNode())
//     if (TEKeyRec* key = node->Box()->GetKey(n)) ...
//
// Its Boolean value tells whether the key box is in use (the preferences page edits it).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/buffer.h"
#include "nodes/variables.h"
#include "services/access/key_box.h"

class TNodAttribZone;

// Property ids of the key box node.
enum : int32_t {
  kEKeyExport = 1,
  kEKeySize = 2,
  kEKeyCodeAsDec = 3,
  kEKeyConvSiteFChar = 4,
  kEKeyConvSiteLen = 5,
  kEKeyConvCodeFChar = 6,
  kEKeyConvCodeLen = 7,
};

// A received text waiting for the key box node: a key file in txt, or a zone-event text.
class TBufferQJImport : public TBuffer {
 public:
  uint32_t BaseSerial = 0;  // base node of the zone paths
  uint8_t ZoneEvents = 0;   // 1: zone-event text; 0: key file
  uint8_t SaveAfter = 0;    // 1: save the configuration once worked off
};

class TNodEKeyFolder : public TNodVarBoolean {
 public:
  // Lines of a pending text worked off per cycle; zone-event lines written per call for one peer.
  static constexpr int kImportLinesPerCycle = 100;
  static constexpr int kZoneEventLinesPerCall = 500;
  // Above it the side page shows a notice instead of the key tree.
  static constexpr uint32_t kTreeKeysMax = 500;

  TNodEKeyFolder();
  ~TNodEKeyFolder() override;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void WritePage() override;
  // Its settings are edited from level 2 up, as the key box pages' actions are.
  int8_t GetChildWriteLevel() const override { return std::max<int8_t>(2, GetWriteLevel()); }

  TEKeyBox* Box() const { return box_.get(); }
  uint8_t KeySize() const { return static_cast<uint8_t>(key_size_); }
  bool CodeAsDecimal() const { return code_as_dec_; }
  // Whether the process root's LockKeyBox is set: the box is managed centrally and its pages are read-only.
  bool Locked() const;
  // Whether the tree is loading a configuration.
  bool TreeLoading() const;

  // The zone of the serial number under the zones folder; nullptr for 0 and for any other node.
  TNodAttribZone* FindZone(uint32_t serial) const;
  bool SetKeyZone(TEKeyRec* key, uint32_t zone_serial, uint8_t passage, uint32_t reader_serial);
  std::string CodeToDisplay(std::string_view code, bool marker) const;
  std::string CodeFromDisplay(std::string_view typed) const;

  // The key file of all keys in txt, confirmation codes included (the domain-sharing key list).
  bool ExportKeys(TBuffer* buffer);
  // Takes over the buffer's bytes (the caller keeps an empty buffer) as a pending import.
  bool QueueImport(TNod* node, TBuffer* buffer, bool save_after, bool zone_events);
  void ImportKeyChunk(TBuffer& pending);
  bool ExportZoneEvents(TNod* base, TBuffer* buffer, int peer, bool all, TBuffer* acknowledgements);
  bool ExportPendingZoneEvents(TNod* base, TBuffer* buffer, int peer, TBuffer* acknowledgements) {
    return ExportZoneEvents(base, buffer, peer, false, acknowledgements);
  }
  bool ExportAllZoneStates(TNod* base, TBuffer* buffer) {
    return ExportZoneEvents(base, buffer, 0, true, nullptr);
  }
  void ApplyZoneEvents(TNod* base, TBuffer& pending);
  void MarkZoneEventsPending(uint16_t mask);
  void ClearPendingPeers(uint16_t mask);
  uint16_t PendingPeers(uint16_t mask);
  size_t PendingImportCount() const { return pending_.size(); }

 private:
  void Cycle();
  TNod* ZoneBase(TNod* node) const;

  std::unique_ptr<TEKeyBox> box_;
  int8_t key_size_ = 4;
  uint8_t zone_changed_ = 0;
  uint8_t started_ = 0;
  bool code_as_dec_ = false;
  int8_t site_fchar_ = 0, site_len_ = 0, code_fchar_ = 0, code_len_ = 0;
  std::deque<std::unique_ptr<TBufferQJImport>> pending_;
};

// The one key box node; nullptr while there is none.
TNodEKeyFolder* KeyBoxNode();
extern TNodEKeyFolder* GlobalKeyBoxNode;  // what KeyBoxNode answers
// The zone event of a key through the key box node; nothing without one.
void EKeySetZone(TEKeyRec* key, uint32_t zone_serial, uint32_t reader_serial, uint8_t passage);

ORVO_NOD_CLASS(TNodEKeyFolder);
