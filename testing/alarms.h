// The headless rig of the alarm transmission for tests and benchmarks: a started tree as the program builds
// it (the system node with its user folder and attribute folders, the process root with its journal, its
// resource registry and its agents folder) on an in-memory hardware object and a manual clock, an event
// source that posts diffusion events, and a mail connection that plays the SMTP client without a network.
//
//   TAlarmRig rig;
//   TNodAgentTeleAlarmMail* agent = rig.AddMailAgent();
//   TNodUser* user = rig.AddUser("Bob", "bob@x.test");
//   rig.Link(*user, *agent, "");
//   rig.Post("Pump fault");
//   rig.RunSeconds(2);                     // the agent polls, the queue steps, the connection "sends"
//   EXPECT_EQ(rig.Mailer().Sent.size(), 1u);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/zod.h"
#include "net/core/connection.h"
#include "net/smtp/mail.h"
#include "nodes/root.h"
#include "testing/clock.h"
#include "testing/event_source.h"
#include "testing/process_state.h"

class TMemHard;
class TNodAgentTeleAlarmMail;
class TNodFolderTelegestion;
class TNodJrnlRAM;
class TNodPropUserDiffArg;
class TNodUser;

// A connection that answers as the SMTP client would, on its own run stage: it asks the action whose id its
// record carries for the mail (through the SMTP client's hook), keeps a copy of what it would send, writes
// the outcome into the mail and closes with the close result. With Refuse the connection cannot open.
class TLoopbackMailConnexion : public TNodConnexion {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void Open() override;
  void Tick() override;

  bool Refuse = false;                       // opening fails (9 "No Connexion")
  uint8_t OutcomeStatus = TMail::kMailSent;  // what the "server" makes of a ready mail
  uint8_t OutcomeRecipient = TMail::kRecipientAccepted;
  uint8_t CloseResult = 0;          // the close reason after a ready mail
  std::vector<std::string> Sent;    // the messages taken, as their bytes
  std::vector<uint32_t> ActionIds;  // the action id of each opening

 private:
  bool pending_ = false;
};

ORVO_NOD_CLASS(TLoopbackMailConnexion);

class TAlarmRig {
 public:
  // The clock starts at the given UTC time (seconds since 2000) with an uptime of 0.
  explicit TAlarmRig(int32_t utc_secs = 835000000);
  ~TAlarmRig();
  TAlarmRig(const TAlarmRig&) = delete;
  TAlarmRig& operator=(const TAlarmRig&) = delete;

  TNodRoot& Root() const { return *root_; }
  TNodJrnlRAM& Journal() const { return *journal_; }
  TNod& Users() const { return *users_; }
  TNodFolderTelegestion& Folder() const;
  TManualClock& Clock() { return clock_; }
  TLoopbackMailConnexion& Mailer() const { return *mailer_; }
  TTestEventSource& Source() const { return *source_; }

  // A new e-mail agent (T001, T002 ...), enabled, sending through the rig's mail connection.
  TNodAgentTeleAlarmMail* AddMailAgent();
  // A new enabled user of level 2 with the e-mail address, receiving the events of group 0.
  TNodUser* AddUser(const std::string& identity, const std::string& mail);
  // The user's diffusion link n (1..10) names the agent, with the address as its Param; the link is made
  // the active one.
  TNodPropUserDiffArg* Link(TNodUser& user, TNod& agent, const std::string& param, int n = 1);
  // A diffusion event of group 0 posted by the rig's source; the origin date is now minus `age` seconds (the
  // journal keeps one event of a source per date and text: posts of one second differ by their text).
  int32_t Post(const std::string& state, int32_t age = 0);

  // The persistent tree as a stream, and a fresh tree loaded from one as the application file is loaded.
  bool Save(TZOD& stream) const;
  bool Reload(TZOD& stream);

  // Scheduler passes of 10 ms each for the time given.
  void RunMs(int64_t ms);
  void RunSeconds(double seconds) { RunMs(static_cast<int64_t>(seconds * 1000)); }
  // Passes until the condition holds or the time is up; false then.
  template <class F>
  bool RunUntil(F done, int64_t ms) {
    for (int64_t t = 0; t < ms; t += 10) {
      if (done()) return true;
      RunMs(10);
    }
    return done();
  }

 private:
  // The system node of the tree sets the local-time rule and the site settings: they come back when the
  // rig goes, after the tree.
  TKeptProcessState kept_;
  TManualClock clock_;
  TMemHard* hard_ = nullptr;
  TNodRoot* root_ = nullptr;
  TNodJrnlRAM* journal_ = nullptr;
  TNod* users_ = nullptr;
  TLoopbackMailConnexion* mailer_ = nullptr;
  TTestEventSource* source_ = nullptr;

  // The root's fixed children, and what the rig keeps of the started tree.
  void Build();
  void Started();
};
