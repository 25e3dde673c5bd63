// E-mail alarm agents. TNodAgentTeleAlarmWEB is the alarm agent that sends through one connection node
// (`Cnx`); TNodAgentTeleAlarmMail (class id 113) sends journal events to users by mail through an SMTP
// connection; TATActionTeleAlarmMail is one mail to one user, optionally gathering every pending event of
// that user. The SMTP client finds the action by the id in its connection record and asks it for the mail
// (GetMail), which fills the body at that moment: one line per event from the `HyperText` template, then the
// journal's files of each event in base64. The client's outcome, written into the mail's status, becomes
// the action's phase and result at its next step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/smtp/mail.h"
#include "services/alarms/action.h"
#include "services/alarms/alarm_agent.h"

class TNodAgentTeleAlarmWEB : public TNodAgentTeleAlarm {
 public:
  enum : int32_t { kCnx = 13 };

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  // The parameters tab gains the section "Connection" with the choice of the connection.
  void WriteTabContent(THTMLBuffer& page) override;
  // The connection node the link names, else nullptr.
  TNod* Connection() const;
};

class TNodAgentTeleAlarmMail : public TNodAgentTeleAlarmWEB {
 public:
  enum : int32_t { kGather = 14, kHyperObject = 15, kHyperText = 16 };
  enum : int32_t { kPageFormat = 4 };
  static constexpr uint32_t kClassId = 113;
  static constexpr size_t kTemplateMax = 255;
  // The flags of `Gather` while the subject names one event: its value is then not saved.
  static constexpr uint8_t kGatherBlockedFlags = 0x97;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  void NodeChanged(TNod* node) override;
  void WriteExtraTabs(THTMLBuffer& page) override;
  void WriteTabContent(THTMLBuffer& page) override;
  TSet48 GetProtocolSet() const override;
  TATAction* CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                               const TJrnlEvent& event) override;
  bool NeedsRecipientAddress() const override { return true; }

  bool Gather() const;
  // Whether the subject template names one event (^1 .. ^5): such a subject cannot head a gathered mail.
  bool SubjectNamesOneEvent() const;
  std::string SubjectTemplate() const;
  std::string LineTemplate() const;

 private:
  void WriteFormatTab(THTMLBuffer& page);
  // While the site has no e-mail address (every mail then fails with "MAIL FROM"): a section that says so
  // and links to the System page, where it is set.
  void WriteSenderWarning(THTMLBuffer& page);
  void UpdateGatherFlags();
};

class TATActionTeleAlarmMail : public TATAction {
 public:
  static constexpr size_t kErrorTextMax = 63;
  // Seconds between two steps while a mail waits for its connection, and the first wait of a gathering mail.
  static constexpr int32_t kStepWait = 10;

  TATActionTeleAlarmMail();
  // A message still in the works ends the action by its state before the message goes.
  ~TATActionTeleAlarmMail() override;

  // Makes the message's head: sender the site's e-mail address, recipient the argument's Param or the
  // user's Mail, subject from the event.
  void Create(TNodAgentTeleAlarmMail* agent, const TJrnlEvent& event, TNodPropUserDiffArg* diff_arg,
              TNodUser* user);
  // The message for the SMTP client, its body filled at the first call in phase 2; nullptr without one.
  TMail* GetMail();

  void ExecuteStep() override;
  // The action listens to the connection it opened only while it sends through it (phase 2).
  void OnPhaseChanged() override;
  // The base text, then " (" error text ")".
  std::string GetStatusText() override;

  TMail* Message() const { return message_.get(); }
  const std::string& ErrorText() const { return error_text_; }
  int32_t LastEventId() const { return last_event_id_; }

 private:
  TNodAgentTeleAlarmMail* MailAgent() const;
  // The body: the user's next event (and with Gather every further pending one), one line each, then the
  // journal's files of each; the message is then ready to send. Done once: a retry sends the same body.
  void FillBody(TNodUser& user);
  // Attaches the journal's files of the event.
  void AppendJointFiles(int32_t event_id);
  void StepInitialize();
  void StepSending();
  // The connection the action opened, heard while it sends through it so that it knows when it goes.
  void ConnexionEvent(TNod* node, int kind);
  void ReleaseConnexion();

  std::string error_text_;
  std::unique_ptr<TMail> message_;
  int32_t last_event_id_ = 0;
  bool body_filled_ = false;
  TNod* cnx_ = nullptr;
};

ORVO_NOD_CLASS(TNodAgentTeleAlarmWEB);
ORVO_NOD_CLASS(TNodAgentTeleAlarmMail);

// The text of a message state 0..7 ("---" .. "Full"); empty beyond.
std::string MailStateText(uint8_t state);
