// Node sets: a named, ordered list of references to other nodes of the tree, held by subscription so a
// member that goes away leaves every set by itself. Members are added one by one, from another set, from
// the saved member list text (applied one cycle later, so members created after the set are found), or by a
// search over the tree. A set exports its members' saved values as a ";"-separated text and imports such
// a text back by serial number. All sets live in the folder of sets (TNodFolderSet).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kernel/buffer.h"
#include "nodes/named.h"
#include "tree/attributes/attributes.h"

class THTMLBuffer;

// Child ids of the properties of a set.
enum : int32_t {
  kSetTitle = 1,
  kSetUseIE = 2,
  kSetUsePPC = 3,
  kSetUseProcess = 4,
  kSetList = 5,
  kSetAdd = 6,
  kSetSub = 7,
  kSetClear = 8,
  kSetAction = 9,
  kSetFilterRoot = 10,
  kSetFilterZODClass = 11,
  kSetFilterLibelle = 12,
  kSetFilterRessOnly = 13,
  kSetFilterRessEnabled = 14,
  kSetFilterGroup = 15,
  kSetFilterClass = 16,
  kSetFilterEquipment = 17,
};

// What a resource search reads of a resource: its enabled flag, its groups and its class and equipment
// attribute numbers (kAttribNone for none).
struct TSetResourceFields {
  bool Enabled = true;
  TAttribSet Groups;
  uint16_t ClassAttrib = kAttribNone;
  uint16_t EquipmentAttrib = kAttribNone;
};

// What the sets read and write of a resource. The resource classes implement this interface; a resource
// that does not (the placeholder resources) answers the defaults: enabled, the groups of its child 4
// "Group" when it is a group set, the attribute numbers of its children 7 "Class" and 5 "Equipment" (none
// when missing), and its label is not written.
class TSetResource {
 public:
  virtual ~TSetResource() = default;
  // What a resource search reads.
  virtual void ReadSetResourceFields(TSetResourceFields& out) = 0;
  // Writes the label (at most 63 characters) given on a set's page; true when written.
  virtual bool SetResourceLabel(std::string_view label) = 0;
};

// Page codes of a set: members, parameters, object search, resource search, running search; clear the set;
// move the member named by "ITEM" up or down; the import form and the upload it posts to.
enum : int32_t {
  kSetPageMembers = 0,
  kSetPageParameters = 1,
  kSetPageObjectSearch = 2,
  kSetPageResourceSearch = 3,
  kSetPageRunning = 4,
  kSetPageClear = 5,
  kSetPageMemberUp = 6,
  kSetPageMemberDown = 7,
  kSetPageImportForm = 8,
  kSetPageImport = 9,
};
// Buttons of the set page: stop the running search, add or remove what a search finds, export the members
// (CSV), import a file.
enum : int {
  kSetButtonStop = 1,
  kSetButtonAdd = 2,
  kSetButtonRemove = 3,
  kSetButtonExport = 25,
  kSetButtonImport = 26,
};
// Page codes of the folder of sets: the list; with "ITEM" naming a set, move it up or down, free it or
// duplicate it (then the list).
enum : int32_t {
  kSetFolderPageList = 0,
  kSetFolderPageMoveUp = 1,
  kSetFolderPageMoveDown = 2,
  kSetFolderPageFree = 3,
  kSetFolderPageDuplicate = 4,
};

// Search actions (the action byte).
enum : uint8_t {
  kSetActionIdle = 0,
  kSetActionRefused = 1,  // stopped by a filter that could not be used
  kSetActionClear = 2,
  kSetActionAdd = 3,
  kSetActionRemove = 4,
};

class TNodSet : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  ~TNodSet() override;
  void HandleStage(uint8_t stage) override;
  bool GetValue(TZODValue& value) override;  // the member count
  std::string GetLabel() const override;     // the title, else the name
  TNod* GetLinkedNode() const override;      // the Title property
  bool HasAttributes() const override { return true; }
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  // The set page: members (page 0), parameters (1), object and resource searches (2, 3), running search (4).
  void WritePage() override;

  // Hooks for subclasses: a member changed; extra text of a member's List line (written / read back).
  virtual void MemberChanged(TNod* member) { (void)member; }
  virtual void WriteMemberLine(TNod* member, TBuffer& line) { (void)member, (void)line; }
  virtual void ReadMemberLine(TNod* member, std::string_view line) { (void)member, (void)line; }

  // Adds the node (a set: each of its current members, unless flattening is off). True when a node was given.
  bool AddMember(TNod* node);
  // With flattening off, a set added or removed is one member itself.
  void SetFlatten(bool on) { flatten_ = on; }
  void RemoveMember(TNod* node);
  // Listener of the members: 0 subscribed (appended unless present), 1 gone (removed), 2 changed.
  void MemberEvent(TNod* member, int kind);
  void AddMembersFromList(const std::vector<TNod*>& nodes);
  void Clear();  // removes every member, last first
  bool Contains(const TNod* node) const;
  uint32_t MemberCount() const { return static_cast<uint32_t>(members_.size()); }
  TNod* Member(uint32_t position) const;  // 1-based; nullptr outside
  // Moves the member one place up (-1) or down (+1); false when it cannot move.
  bool MoveMember(TNod* member, int by);

  // The List text: each member's absolute path, what WriteMemberLine adds, CR.
  void WriteList(TBuffer& out);
  // Applies a pending member list now (normally done by the next cycle).
  void ApplyPendingList();
  bool HasPendingList() const { return pending_ != nullptr; }

  // Starts search action |v| (all at once when v < 0); 0 or 1 stops. Other values are ignored.
  void WriteAction(int v, bool resources_only);
  uint8_t Action() const { return action_; }
  void StopAction();
  void SearchStep(bool all_at_once);

  // True when the node passes the label filter and, for resources only, the resource filters.
  bool Matches(TNod& node);

  // Export of the members and their saved values; import of such a text. The import adds the member of
  // each known serial number and writes each field whose target node the user level may write.
  void ExportCsv(TBuffer& out);
  // Returns the number of lines whose member was found.
  int ImportCsv(std::string_view text, bool semicolon, int8_t user_level);

  const std::string& Title() const { return title_; }
  bool UseIE() const { return use_ie_; }
  bool UsePPC() const { return use_ppc_; }

 private:
  TNodListener Listener();
  bool RunAction(uint8_t action, bool all_at_once, bool resources_only);

  std::vector<TNod*> members_;
  std::unordered_set<const TNod*> member_set_;  // the same members, for Contains
  std::unique_ptr<TBuffer> pending_;
  std::unique_ptr<TBuffer> list_text_;  // the List value while it is read
  std::string title_;
  bool use_ie_ = false;
  bool use_ppc_ = false;
  bool flatten_ = true;
  bool use_process_ = false;
  uint8_t action_ = 0;
  std::string filter_root_;
  int32_t filter_class_ = 0;
  std::string filter_label_;
  bool ress_only_ = false;
  int8_t ress_enabled_ = -1;
  uint16_t step_timer_ = 0xFFFF;
  uint32_t step_count_ = 0;
  bool all_at_once_ = false;
  std::string resume_path_;
  TNodPropAttribSet* filter_group_ = nullptr;
  TNodPropAttribSet* filter_class_set_ = nullptr;
  TNodPropAttribSet* filter_equipment_ = nullptr;
  // The attribute filters read at the start of a step (empty sets filter nothing).
  TAttribSet step_groups_, step_classes_, step_equipments_;
  bool use_groups_ = false, use_classes_ = false, use_equipments_ = false;
  std::string step_label_;
};

// The folder of sets.
class TNodFolderSet : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // Creates, starts and marks a set named "SET" + the first free number, with the title, UseIE and nodes.
  TNodSet* CreateSet(std::string_view title, const std::vector<TNod*>* nodes, bool use_ie);
  // Copies a set of this folder under the next free "SET" name, right after it, titled with its label and
  // "+"; the copy's saved member list is applied at once. Nil when the node is not a set of this folder.
  TNodSet* DuplicateSet(TNodSet* set);
  // The list of the sets: moves, copies, frees and new sets; a grid filtered by the "FILTER" parameter.
  void WritePage() override;
};

// A row with a select for a Small node: "---" (-1), "Disabled" (0), "Enabled" (1); nothing without a node.
void WriteEnabledFilterRow(int32_t label_id, TNod* node);

// The folder of sets of the running tree (set at creation, cleared at stop); nullptr when there is none.
TNodFolderSet* SetFolder();

ORVO_NOD_CLASS(TNodSet);
ORVO_NOD_CLASS(TNodFolderSet);
