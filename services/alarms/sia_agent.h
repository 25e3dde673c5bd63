// The alarm-receiver agent (class id 136, "Télé-Alarme vers Télé-surveilleur"): a TCP/IP alarm agent whose
// connections speak protocol 40 (net/sia/session.h). It reports the journal events of the resources of its
// table (`SetList`: each member with its appearance and disappearance codes and its zone reference) and,
// when a user has nothing to send, a supervision message on each connection at least every `WDDelay`
// seconds. It keeps one message sequence number and one supervision deadline per connection choice, in
// memory only. An event of a resource outside the table is marked sent at once and never reported.
//
// The table's pages: the tab "Resources list" (page 5, a drop zone posting to page 6), the edit page (7;
// duplicate: 12) and the code explorer over the catalogue file "SIA.ZPF" (8 frameset, 9 list, 10 groups).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "net/sia/session.h"
#include "services/alarms/tcpip_agent.h"
#include "tree/sets/node_sets.h"

class TBuffer;

// What the table keeps with each member.
struct TSiaRecord {
  bool Selected = false;  // for the duplicate command; not saved
  std::string Appearance = "UA";
  std::string Disappearance = "UR";
  uint16_t Reference = 1;
};

// The table: a node set whose members carry a record. Its saved member list has, after each path, a tab
// and the appearance code, a tab and the disappearance code, a tab and the reference in decimal.
class TNodSetSIA : public TNodSet {
 public:
  const TNodClass& Class() const override;
  void NodeChanged(TNod* node) override;
  void WriteMemberLine(TNod* member, TBuffer& line) override;
  void ReadMemberLine(TNod* member, std::string_view line) override;

  // The member's record; nullptr when the node is no member.
  TSiaRecord* RecordOf(const TNod* node);
  // Adds the node with the default record; false when it was no new member.
  bool AddWithDefaults(TNod* node);

 private:
  // Records of nodes that left the set go; members without a record get the defaults.
  void SyncRecords();
  std::unordered_map<const TNod*, TSiaRecord> records_;
};

class TNodATTCPIPSIA : public TNodATTCPIP {
 public:
  enum : int32_t { kWDDelay = 15, kSetList = 16 };
  enum : int32_t {
    kPageResources = 5,
    kPageAdd = 6,
    kPageEdit = 7,
    kPageExplorer = 8,
    kPageCodeList = 9,
    kPageCodeGroups = 10,
    kPageDuplicate = 12,
  };
  // Posted commands of the edit page.
  enum : int32_t { kCommandSelectAll = 25, kCommandUnselectAll = 26 };
  static constexpr uint32_t kClassId = 136;
  static constexpr int32_t kWDDelayMin = 10;
  static constexpr int32_t kWDDelayMax = 3888000;
  static constexpr int32_t kWDDelayDefault = 60;
  static constexpr int32_t kDelayTentaAtCreation = 10;
  static constexpr uint16_t kSequenceMax = 9999;

  const TNodClass& Class() const override;
  ~TNodATTCPIPSIA() override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  TSet48 GetProtocolSet() const override;
  TATAction* CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                               const TJrnlEvent& event) override;
  TATAction* CreateIdleAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                              const TJrnlEvent& event) override;
  void WriteExtraTabs(THTMLBuffer& page) override;
  void WriteParameterRows(THTMLBuffer& page) override;
  void WriteTabContent(THTMLBuffer& page) override;
  void HandlePageCommand(THTMLBuffer& page, int code) override;
  void PreparePage(THTMLBuffer& page) override;
  void WritePage() override;

  // ---- what the sessions use
  uint16_t Sequence(uint8_t choice) const { return sequences_[choice & 1]; }
  void AdvanceSequence(uint8_t choice);
  void RearmSupervision(uint8_t choice);
  bool SupervisionDue(uint8_t choice) const;
  // The code and reference of the event's resource: its table record, else the defaults.
  void CodeOf(const TJrnlEvent& event, std::string& code, uint16_t& reference);

  TNodSetSIA* SetList() const;
  int32_t WDDelay() const { return wd_delay_; }
  // The content of the catalogue, read on demand; empty when the file is missing.
  std::string_view Catalogue();
  void FreeCatalogue() { catalogue_.reset(); }
  // Whether a user linked to the agent receives one of the node's groups.
  bool ReachesUsersOf(TNod& node);

 private:
  void WriteResourcesTab(THTMLBuffer& page);
  void WriteEditPage(THTMLBuffer& page);
  void ApplyEditPosts(THTMLBuffer& page);
  void Duplicate(THTMLBuffer& page);
  void WriteExplorerFrames(THTMLBuffer& page);
  void WriteCodeGroups(THTMLBuffer& page);
  void WriteCodeList(THTMLBuffer& page);

  int32_t wd_delay_ = kWDDelayDefault;
  std::array<uint16_t, 2> sequences_{1, 1};
  std::array<int32_t, 2> deadlines_{0, 0};
  std::unique_ptr<std::string> catalogue_;
  uint8_t pending_selection_ = 0;  // 0 none, 1 select all, 2 unselect all
};

class TATActionTCPIPSIA : public TATActionTCPIP, public TSiaTransmission {
 public:
  void Create(TNodATTCPIPSIA* agent, TNod* diff_arg, TNod* user, uint8_t choice);

  // ---- TSiaTransmission
  bool SiaInitializing() const override { return Phase == kActionInitializing; }
  void SiaSetStepFlag(uint8_t state) override { SetStepFlag(0, state); }
  void SiaAttemptNow() override { SetNextAttemptIn(0); }
  bool SiaNextEvent(TJrnlEvent& event) override;
  void SiaMarkSent(int32_t event_id) override;
  uint16_t SiaSequence() const override;
  void SiaAdvanceSequence() override;
  void SiaRearmSupervision() override;
  void SiaCodeOf(const TJrnlEvent& event, std::string& code, uint16_t& reference) override;

 private:
  TNodATTCPIPSIA* SiaAgent() const;
};

ORVO_NOD_CLASS(TNodSetSIA);
ORVO_NOD_CLASS(TNodATTCPIPSIA);

// One line of the catalogue: its code and label as kept (7 and 63 characters), and whether it opens a group.
struct TSiaCatalogueLine {
  bool Group = false;
  std::string Code;
  std::string Label;
};
// Reads the line (without its LF; a CR before the LF is dropped).
TSiaCatalogueLine ReadSiaCatalogueLine(std::string_view line);
