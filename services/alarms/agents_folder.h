// TNodFolderTelegestion: the one folder of the remote-management agents (the process root's child
// "Telegestion", class id 112) and owner of the one global queue of their actions (action.h).
//
// The folder runs at every scheduler pass and looks at exactly one action per pass: it frees the action
// when its time is up or its agent or target has gone, lets it perform one step when its next attempt is
// due and its agent is enabled, and moves its cursor on. A queue of n actions is gone through in n + 1
// passes (one pass only sets the cursor back to the head); the pass allocates nothing.
//
// There is one global folder: a folder becomes it when it is created and stops being it when it is freed;
// every queue operation works on that one. While it exists it installs what the other parts of the system
// ask of the actions: the look-up of an action by id for the protocol sessions, the mail of an e-mail
// action for the SMTP client, and the agents' services for the user pages.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/net_text.h"
#include "nodes/named.h"

class TATAction;
class TNodAgentTelegestion;
class THTMLBuffer;

// Page codes of the folder page, and its parameters.
enum : int32_t {
  kAgentsPageList = 0,
  kAgentsPageAction = 1,  // "ID": the action to delete (finished) or abort (unfinished); back to "BACK"
  kAgentsPageCreate = 2,  // "ZIRClass": the class id of the agent to create
};

// The class id of the folder.
constexpr uint32_t kClassIdAgentsFolder = 112;

class TNodFolderTelegestion : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  ~TNodFolderTelegestion() override;
  void HandleStage(uint8_t stage) override;
  uint32_t GetIconPos() const override;
  // The agents are the installer's.
  int8_t GetReadLevel() const override { return 3; }
  int8_t GetWriteLevel() const override { return 3; }
  void WritePage() override;
  std::string GetMenuScript() override;

  // ---- the queue
  // Gives the action the next id and links it at the end; the id.
  int32_t AddAction(TATAction& action);
  // Unlinks it; a cursor standing on it moves to its successor first.
  void RemoveAction(TATAction& action);
  TATAction* FindActionById(int32_t id) const;
  // The first action of the agent (nullptr: any) and target (nullptr: any) whose phase is in the set (bit n
  // for phase n; 0: any phase); nullptr when agent and target are both nullptr.
  TATAction* FindAction(const TNodAgentTelegestion* agent, const TNod* target, uint8_t phases) const;
  // Every matching action (nullptr: any; nothing when both are nullptr) is aborted with 17, whatever its
  // phase, or freed.
  void AbortActions(const TNodAgentTelegestion* agent, const TNod* target);
  void DeleteActions(const TNodAgentTelegestion* agent, const TNod* target);
  // Frees the actions whose target is the node or lies below it.
  void DeleteActionsBelow(const TNod& node);
  // One pass of the queue (the run stage).
  void QueuePass();

  TATAction* FirstAction() const { return head_; }
  TATAction* Cursor() const { return cursor_; }
  int32_t LastActionId() const { return last_id_; }
  int32_t ActionCount() const { return count_; }
  bool ModemGroupFlag = false;  // where the last modem search ended: false the hardware node's modems

  // ---- agents
  // A new agent of the class under the folder, named "T001" .. "T999" (empty when all are taken); nullptr
  // when the class is no agent class.
  TNodAgentTelegestion* CreateAgent(uint32_t class_id);
  // For a link property: a select named by its path ("---" first, then the agents of the class whose
  // protocol set meets `kinds`, all when it is empty), the linked agent selected, and a link to its page.
  void WriteAgentChoice(TNod& link, const TNodClass& cls, const TSet48& kinds);

 private:
  // True when the page was sent back to where the command came from.
  bool HandleActionCommand(THTMLBuffer& page);
  void HandleCreateCommand(THTMLBuffer& page);
  void WriteListPage(THTMLBuffer& page);
  void FreeAllActions();

  TATAction* head_ = nullptr;
  TATAction* tail_ = nullptr;
  TATAction* cursor_ = nullptr;
  int32_t last_id_ = 0;
  int32_t count_ = 0;
};

ORVO_NOD_CLASS(TNodFolderTelegestion);

// The global agents folder; nullptr while there is none.
TNodFolderTelegestion* AgentsFolder();
// Whether the request may run a command of the agents' pages: a POST of a bound session, by a user of
// installer level (3) or more.
bool AgentCommandAllowed(const THTMLBuffer& page);
