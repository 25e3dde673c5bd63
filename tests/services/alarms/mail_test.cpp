// E-mail alarms: the mail writer's layout and its defences (control characters, 76-character base64 lines,
// files larger than the first buffer), then the e-mail agent end to end over a connection that plays the
// SMTP client: one mail per event, gathering, the parameter errors, a refused recipient, a mail server that
// is down and comes back, and the subject that cannot head a gathered mail.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/encodings.h"
#include "kernel/version.h"
#include "net/smtp/mail.h"
#include "nodes/values.h"
#include "services/alarms/action.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/mail_agent.h"
#include "services/journal/journal_ram.h"
#include "services/users/user.h"
#include "testing/alarms.h"

namespace alarms_mail_test {

// Splits at CRLF pairs only, so a lone CR or LF stays inside its line, where a test can still see
// it. What follows the last CRLF is pushed too, even when empty: "a\r\nb\r\n" gives "a", "b" and
// "". The line counts below include that last entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    out.push_back(text.substr(from, at - from));
  out.push_back(text.substr(from));
  return out;
}

// The length comes from the string and not from a terminator, so zero bytes inside the content
// reach the buffer; the 5000-byte file below has some.
std::unique_ptr<TBuffer> Bytes(const std::string& s) {
  return TBuffer::CreateFromBytes(s.data(), static_cast<uint32_t>(s.size()));
}

// ---- the writer

TEST(MailWriter, HeadersPartsAndTheClosingBoundary) {
  TMail mail;
  // 2026-06-15 10:20:30 UTC is a Monday.
  mail.Create("alarm@plant.test", true, "Pump fault", "bob@x.test", 835000000 + 0);
  mail.AddPart(TMail::kPartText, "");
  // The lone CR counts as a line end of its own and the CRLF after it as a second one, hence two
  // CRLFs after "line one" in the expected text, before the two that lead to the next boundary.
  mail.AppendText("line one\r\r\n");
  auto file = Bytes("ABCD");
  mail.AddPart(TMail::kPartFile, "cam.bin");
  ASSERT_TRUE(mail.AppendEncoded(*file));
  mail.Close();
  // The boundary is generated, so the expected message is built around the value read back and
  // only its prefix is fixed here.
  const std::string b = mail.Boundary;
  EXPECT_EQ(b.rfind("wMailID", 0), 0u);
  EXPECT_EQ(mail.View(),
            "To: bob@x.test\r\nFrom: alarm@plant.test\r\nSubject: Pump fault\r\nDate: " +
                FormatSecs(835000000, 9) + " +0000\r\nMIME-Version: 1.0\r\n" +
                "Content-Type: multipart/mixed;Boundary=\"" + b + "\"\r\n" + "\r\n\r\n--" + b +
                "\r\nContent-Type: text/plain; charset=iso-8859-1;\r\nContent-Disposition: inline"
                "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nline one\r\n\r\n\r\n\r\n--" +
                b +
                "\r\nContent-Type: application/octet-stream; name=cam.bin\r\nContent-Disposition: "
                "attachment; filename=cam.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                "QUJDRA==\r\n\r\n--" +
                b + "--\r\n");
  // Two messages that exist together have different boundaries.
  TMail other;
  // Created while the first message is still alive, since the boundaries are compared between
  // messages that coexist.
  other.Create("a@b", true, "s", "c@d", 0);
  EXPECT_NE(other.Boundary, mail.Boundary);
}

TEST(MailWriter, AMessageThatIsNotMultipartHasOnlyItsHeaders) {
  TMail mail;
  mail.Create("a@b", false, "s", "c@d", 0);
  // The part, the file and the closing are requested as for a multipart message, to show that none
  // of them leaves anything behind the headers when the second argument of Create is false.
  mail.AddPart(TMail::kPartText, "");
  auto file = Bytes("x");
  mail.AppendEncoded(*file);
  mail.Close();
  EXPECT_EQ(Lines(std::string(mail.View())).size(), 5u);  // four header lines and the empty rest
  EXPECT_EQ(mail.View().find("MIME"), std::string::npos);
}

TEST(MailWriter, OutsideTextsCannotStartALineOfTheirOwn) {
  TMail mail;
  mail.Create("a@b\r\nBcc: all@x", true, "Alarm\r\nBcc: evil@x.test", "c@d\nX-Injected: 1", 0);
  mail.AddPart(TMail::kPartFile, "x.txt\r\nContent-Type: text/html");
  const std::string text(mail.View());
  for (const std::string& line : Lines(text)) {
    // rfind with position 0 can match only at the start, so this asks whether the line begins with
    // the header. The same words further along a line are harmless and allowed.
    EXPECT_NE(line.rfind("Bcc:", 0), 0u) << line;
    EXPECT_NE(line.rfind("X-Injected", 0), 0u) << line;
    EXPECT_NE(line.rfind("Content-Type: text/html", 0), 0u) << line;
  }
  EXPECT_NE(text.find("Subject: AlarmBcc: evil@x.test\r\n"), std::string::npos);
  // A name that is no plain token is quoted, its quotes and backslashes escaped.
  EXPECT_NE(text.find("name=\"x.txtContent-Type: text/html\""), std::string::npos) << text;
  EXPECT_EQ(MailFileNameParameter("a b\"c\\.txt"), "\"a b\\\"c\\\\.txt\"");
  EXPECT_EQ(MailFileNameParameter("plain_name-1.bin"), "plain_name-1.bin");
  // 200 plain characters need no quotes and are cut to 127.
  EXPECT_EQ(MailFileNameParameter(std::string(200, 'n')).size(), 127u);
}

// The text part's encoding: what stays, what is written "=XX", the line ends, and the soft line ends that
// keep every line within 76 characters.
TEST(MailWriter, TheTextIsQuotedPrintable) {
  const std::string long_line(100, 'a');
  // The accented words are split into two literals because "\xE9" followed by "fa" would be read
  // as one longer hex escape. The last cases sit on the limit: 74 letters and the three characters
  // of "=E9" make 77, so the whole escape moves to the next line after a soft line end, while 73
  // and 3 make exactly 76 and stay together.
  const struct {
    std::string Text;
    std::string Encoded;
  } cases[] = {
      {"Pump fault\tApparition", "Pump fault\tApparition"},
      {"D\xE9"
       "faut \xAB\xE0\xBB",
       "D=E9faut =AB=E0=BB"},
      {"a=b", "a=3Db"},
      {"end blank \r\nend tab\t\rend", "end blank=20\r\nend tab=09\r\nend"},
      {"trailing ", "trailing=20"},
      {"bell\x07 nul" + std::string(1, '\0'), "bell=07 nul=00"},
      {"cr\rlf\ncrlf\r\n\r\n", "cr\r\nlf\r\ncrlf\r\n\r\n"},
      {".dot", ".dot"},  // the DATA command's dot-stuffing doubles it
      {long_line, std::string(75, 'a') + "=\r\n" + std::string(25, 'a')},
      {std::string(76, 'a'), std::string(76, 'a')},  // the line ends there: no soft line end
      {std::string(74, 'a') + "\xE9", std::string(74, 'a') + "=\r\n=E9"},
      {std::string(73, 'a') + "\xE9", std::string(73, 'a') + "=E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(MailQuotedPrintable(c.Text), c.Encoded) << c.Text;
  // Checks the rules on the output itself, apart from the expected texts, so that a wrong
  // expectation in the table cannot hide a line that is too long.
  for (const auto& c : cases)
    for (const std::string& line : Lines(MailQuotedPrintable(c.Text))) {
      EXPECT_LE(line.size(), 76u) << c.Text;
      // Lines cuts at CRLF only, so a bare CR or LF left by the encoder would still be in the line
      // and fail here.
      for (char ch : line) EXPECT_TRUE(ch == '\t' || (ch >= 32 && ch <= 126)) << c.Text;
    }
}

TEST(MailWriter, TheSubjectLineStaysWithin255CharactersAndFilesOfAnySizeAreWrappedAt76) {
  TMail mail;
  mail.Create("a@b", true, std::string(250, 's'), "c@d", 0);
  // "Subject: " takes 9 characters and the CRLF 2, which leaves 244 of the 250 for the text: 9 +
  // 244 + 2 = 255. Only the written line is cut; the Subject field keeps its full length.
  EXPECT_NE(mail.View().find("Subject: " + std::string(244, 's') + "\r\n"), std::string::npos);
  EXPECT_EQ(mail.Subject.size(), 250u);
  // Larger than the first 1024 bytes of the message by far.
  std::string content;
  // 7 and 256 have no common factor, so the bytes run through all 256 values, with zero, CR and LF
  // among them.
  for (int i = 0; i < 5000; ++i) content.push_back(static_cast<char>(i * 7));
  auto file = Bytes(content);
  // The size after the headers marks where the encoded file starts. No part is added first, so
  // what follows is base64 lines and nothing else.
  const uint32_t before = mail.Size();
  ASSERT_TRUE(mail.AppendEncoded(*file));
  const std::string encoded(mail.View().substr(before));
  std::string decoded;
  for (const std::string& line : Lines(encoded)) {
    EXPECT_LE(line.size(), 76u);
    // Each line can be decoded alone because a full one holds 57 bytes, a multiple of 3, in 76
    // characters; padding can occur on the last line only.
    decoded += Base64DecodeBytes(line);
  }
  EXPECT_EQ(decoded, content);
  // Rounded up: 87 full lines hold 4959 bytes and an 88th the other 41. A CRLF after the last line
  // would make Lines return 89.
  EXPECT_EQ(Lines(encoded).size(), (5000u + 56) / 57);
}

// ---- the e-mail agent

class MailAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    agent_ = rig_.AddMailAgent();
    bob_ = rig_.AddUser("Bob", "bob@x.test");
    link_ = rig_.Link(*bob_, *agent_, "");
  }
  // Null until the folder holds an action, or when its first one is of another type, so tests
  // check it before use. Only the first action is looked at.
  TATActionTeleAlarmMail* Action() {
    return dynamic_cast<TATActionTeleAlarmMail*>(rig_.Folder().FirstAction());
  }
  void Set(int32_t id, int32_t v) { SetAsLong(*agent_->ChildById(id), v); }
  // The phases the action went through, as the rig runs (one sample every 100 ms).
  std::string PhasesOver(double seconds) {
    // One character per change of phase: the phase as a digit, or '-' while there is no action.
    // Equal samples in a row collapse into one, and a phase that comes and goes between two
    // samples is not seen.
    std::string phases;
    for (int i = 0; i < seconds * 10; ++i) {
      rig_.RunMs(100);
      TATAction* a = Action();
      const char c = a != nullptr ? static_cast<char>('0' + a->Phase) : '-';
      if (phases.empty() || phases.back() != c) phases.push_back(c);
    }
    return phases;
  }

  // GoogleTest builds a new fixture for each test, so the rig starts afresh each time. The
  // pointers below are handed out by it in SetUp, and the fixture never deletes them.
  TAlarmRig rig_;
  TNodAgentTeleAlarmMail* agent_ = nullptr;
  TNodUser* bob_ = nullptr;
  TNodPropUserDiffArg* link_ = nullptr;
};

TEST_F(MailAgent, AnEventReachesTheUserAsOneMailAndIsMarkedSent) {
  const int32_t id = rig_.Post("Pump fault");
  auto photo = Bytes("\x01\x02\x03\x04");
  // Attached before the clock runs, so the file is already in the journal when the mail is made.
  // Its four bytes 1, 2, 3, 4 are the "AQIDBA==" looked for below.
  ASSERT_TRUE(rig_.Journal().AttachFile(id, "cam.bin", *photo));
  rig_.RunSeconds(2);
  ASSERT_EQ(rig_.Mailer().Sent.size(), 1u);
  const std::string& mail = rig_.Mailer().Sent[0];
  EXPECT_NE(mail.find("To: bob@x.test\r\nFrom: alarm@plant.test\r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("Subject: Notification de   \"Plant\"\r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("\tPump fault\t"), std::string::npos) << mail;
  EXPECT_NE(mail.find("filename=cam.bin\r\nContent-Transfer-Encoding: base64\r\n\r\nAQIDBA==\r\n"),
            std::string::npos)
      << mail;
  TATActionTeleAlarmMail* a = Action();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Phase, kActionConfirmed);
  EXPECT_EQ(a->StepFlags[0], kStepDone);
  EXPECT_EQ(bob_->LastEventIdTx(), id);
  EXPECT_EQ(link_->State(), kResultOk);
  EXPECT_EQ(rig_.Mailer().ActionIds, (std::vector<uint32_t>{static_cast<uint32_t>(a->Id)}));
  rig_.RunSeconds(2);
  EXPECT_EQ(rig_.Mailer().Sent.size(), 1u);  // nothing more to send
}

TEST_F(MailAgent, LabelsAndStatusTextsWithLineBreaksStayOnTheirLine) {
  // Recorded by hand rather than with Post, which takes the state text but no label; here both
  // must contain line breaks.
  TJrnlEvent e;
  e.Kind = kJrnlApparition;
  e.Caption.Set("Pump\r\n--wMailID1");
  e.State.Set("fault\r\n.\r\nBcc: x");
  e.Diffusion = 1;
  AttribSetInclude(e.Groups, 0, true);
  ASSERT_NE(rig_.Journal().RecordEvent(&rig_.Source(), e), 0);
  SetAsText(*agent_->ChildById(TNodAgentTeleAlarmMail::kHyperObject), "^4 ^5");
  rig_.RunSeconds(2);
  ASSERT_EQ(rig_.Mailer().Sent.size(), 1u);
  const std::string& mail = rig_.Mailer().Sent[0];
  // In the agent's texts CR and LF each become a space, so a CRLF leaves two. The writer would
  // have removed them and run the words together.
  EXPECT_NE(mail.find("Subject: Pump  --wMailID1 fault  .  Bcc: x\r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("\tPump  --wMailID1\tfault  .  Bcc: x\t"), std::string::npos) << mail;
  for (const std::string& line : Lines(mail)) {
    // A line holding a single dot ends the message in SMTP's DATA command, so the state text must
    // not produce one.
    EXPECT_NE(line, ".");
    EXPECT_NE(line.rfind("Bcc", 0), 0u);
  }
}

TEST_F(MailAgent, GatherSendsEveryPendingEventInOneMail) {
  SetAsBoolean(*agent_->ChildById(TNodAgentTeleAlarmMail::kGather), true);
  std::vector<int32_t> ids;
  for (const char* state : {"first", "second", "third"}) {
    ids.push_back(rig_.Post(state));
    auto file = Bytes(state);
    rig_.Journal().AttachFile(ids.back(), std::string(state) + ".txt", *file);
  }
  rig_.RunSeconds(13);  // a gathering mail waits 10 s before its first step
  ASSERT_EQ(rig_.Mailer().Sent.size(), 1u);
  const std::string& mail = rig_.Mailer().Sent[0];
  const std::string shown[] = {"\tfirst\t",
                               "\tsecond\t",
                               "\tthird\t",
                               "filename=first.txt",
                               "filename=second.txt",
                               "filename=third.txt",
                               Base64EncodeBytes("third")};
  for (const std::string& shows : shown)
    EXPECT_NE(mail.find(shows), std::string::npos) << shows << "\n" << mail;
  EXPECT_LT(mail.find("\tfirst\t"), mail.find("\tthird\t"));
  // The action carries the newest of the gathered events, and marking that one as sent covers the
  // two before it.
  EXPECT_EQ(Action()->LastEventId(), ids[2]);
  EXPECT_EQ(bob_->LastEventIdTx(), ids[2]);
}

TEST_F(MailAgent, ASubjectNamingOneEventSwitchesGatherOffUntilItNamesNone) {
  TNod* gather = agent_->ChildById(TNodAgentTeleAlarmMail::kGather);
  SetAsBoolean(*gather, true);
  EXPECT_EQ(gather->Flags(), kNodDeclared);
  for (const char* subject : {"Alarm ^4", "^1", "x^2x", "^3", "^5"}) {
    // The subject is emptied and gathering switched on again before each case, so the value found
    // false below is the work of this subject and not left over from the one before.
    SetAsText(*agent_->ChildById(TNodAgentTeleAlarmMail::kHyperObject), "");
    SetAsBoolean(*gather, true);
    SetAsText(*agent_->ChildById(TNodAgentTeleAlarmMail::kHyperObject), subject);
    EXPECT_FALSE(GetAsBoolean(*gather)) << subject;
    EXPECT_EQ(gather->Flags(), 0x97) << subject;  // its value is no longer saved
  }
  SetAsText(*agent_->ChildById(TNodAgentTeleAlarmMail::kHyperObject), "Site ^8 ^6 ^7");
  // 0xB7 is 0x97 with bit 0x20 set again: the flag comes back once the subject names no single
  // event, but the value does not and has to be switched on anew.
  EXPECT_EQ(gather->Flags(), 0xB7);
  EXPECT_FALSE(GetAsBoolean(*gather));  // stays off
}

TEST_F(MailAgent, WithoutAnAddressEachAttemptFailsWithErrorParamThenEndTenta) {
  SetAsText(*bob_->ChildById(kUserMail), "");
  Set(TNodAgentTelegestion::kDelayTenta, 10);
  rig_.Post("fault");
  std::vector<int> states;
  // Ends as soon as the action gives up, or after 60 s of the rig's clock. With a retry delay of
  // 10 s, three attempts fit well within that.
  for (int i = 0; i < 60 && (Action() == nullptr || Action()->Result != kResultEndTenta); ++i) {
    rig_.RunSeconds(1);
    // The empty test comes first because back() on an empty vector is undefined. Only changes of
    // state are kept, so front() is the result of the first failed attempt.
    if (Action() != nullptr && (states.empty() || states.back() != link_->State()))
      states.push_back(link_->State());
  }
  ASSERT_NE(Action(), nullptr);
  EXPECT_EQ(Action()->Result, kResultEndTenta);
  EXPECT_EQ(Action()->Attempts, 3);
  EXPECT_EQ(Action()->GetStatusText(), "Etat:Erreur de notification,  Erreur (MAIL TO:\"???\")");
  EXPECT_EQ(link_->State(), kResultEndTenta);
  EXPECT_EQ(states.front(), kResultErrorParam);
  EXPECT_TRUE(rig_.Mailer().ActionIds.empty());  // nothing to send: no connection opened
}

TEST_F(MailAgent, WithoutTheSitesAddressTheSenderIsUnknown) {
  SiteSettings().Mail.clear();
  rig_.Post("fault");
  rig_.RunSeconds(1);
  ASSERT_NE(Action(), nullptr);
  EXPECT_EQ(Action()->ErrorText(), "MAIL FROM:\"???\"");
  EXPECT_EQ(link_->State(), kResultErrorParam);
  // The attempt fails before a message is created, so there is nothing to free or send.
  EXPECT_EQ(Action()->Message(), nullptr);
}

TEST_F(MailAgent, TheLinksParamComesBeforeTheUsersMail) {
  link_->ChildById(TNodPropUserDiffArg::kParam);
  SetAsText(*link_->ChildById(TNodPropUserDiffArg::kParam), "oncall@x.test");
  rig_.Post("fault");
  rig_.RunSeconds(2);
  ASSERT_EQ(rig_.Mailer().Sent.size(), 1u);
  // To is the first header written, so the search is tied to the start of the mail.
  EXPECT_EQ(rig_.Mailer().Sent[0].rfind("To: oncall@x.test\r\n", 0), 0u);
}

TEST_F(MailAgent, ARefusedRecipientIsAParameterErrorNamingTheAddress) {
  // The mailer's answers are set before the event is posted, so that they already apply when the
  // action hands over its mail.
  rig_.Mailer().OutcomeStatus = TMail::kMailRefused;
  rig_.Mailer().OutcomeRecipient = TMail::kRecipientRefused;
  rig_.Mailer().CloseResult = kResultErrorParam;
  rig_.Post("fault");
  rig_.RunSeconds(2);
  ASSERT_NE(Action(), nullptr);
  EXPECT_EQ(link_->State(), kResultErrorParam);
  EXPECT_EQ(link_->StateText(), "MAIL TO:\"bob@x.test\"");
  EXPECT_EQ(Action()->StepFlags[0], kStepFailed);
  EXPECT_EQ(bob_->LastEventIdTx(), 0);  // the event stays pending
}

TEST_F(MailAgent, AServerDownRetriesThenEndsAndTheEventGoesOnceItIsBack) {
  Set(TNodAgentTelegestion::kDelayTenta, 10);
  Set(TNodAgentTelegestion::kDelayDisabled, 60);
  rig_.Mailer().Refuse = true;
  const int32_t id = rig_.Post("fault");
  // Failed, waiting before a retry, failed, waiting, failed for good: each attempt waits 10 s for its
  // connection and DelayTenta for the retry.
  EXPECT_EQ(PhasesOver(60), "51515");
  EXPECT_EQ(Action()->Result, kResultEndTenta);
  EXPECT_EQ(Action()->ResultText(), "Erreur");
  EXPECT_EQ(link_->State(), kResultEndTenta);
  rig_.Mailer().Refuse = false;
  // The three attempts and two retry delays take about 50 s of the 60 already run, so the
  // inhibition lasts until about 110 s. This run stops near 75 s, with the server back but nothing
  // sent; the next one, to about 125 s, passes the end of the inhibition.
  rig_.RunSeconds(15);
  EXPECT_TRUE(rig_.Mailer().Sent.empty());  // inhibited for DelayDisabled after the failure
  rig_.RunSeconds(50);
  ASSERT_EQ(rig_.Mailer().Sent.size(), 1u);
  EXPECT_NE(rig_.Mailer().Sent[0].find("\tfault\t"), std::string::npos);
  EXPECT_EQ(bob_->LastEventIdTx(), id);
  EXPECT_EQ(link_->State(), kResultOk);
}

TEST_F(MailAgent, ADeletedActionStillAtWorkIsAbortedFirstThenRemoved) {
  // With the mailer switched off the message cannot leave, so the action is still unfinished when
  // it is deleted.
  SetAsBoolean(rig_.Mailer(), false);
  rig_.Post("fault");
  rig_.RunSeconds(1);
  TATActionTeleAlarmMail* a = Action();
  ASSERT_NE(a, nullptr);
  a->SetInitializing();
  // Copied first, because the action must not be read once it is deleted. The folder is then
  // searched by this number, which shows that deletion also took the action off its list.
  const int32_t id = a->Id;
  delete a;
  EXPECT_EQ(rig_.Folder().FindActionById(id), nullptr);
  EXPECT_EQ(link_->State(), kResultAbort);  // its message had not gone: 17
}

}  // namespace alarms_mail_test
