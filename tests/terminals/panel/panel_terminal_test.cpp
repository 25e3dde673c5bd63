// The graphic panel terminal on the rig's clock: the resource hears a display of its own (the packets it
// sends are recorded, the panel's events are fed as received packets), so the configuration, the delays,
// the home screen, the code entry, the alarm pop-up, the inactivity time-out and the watchdog are checked
// command by command.
#include "terminals/panel/panel_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/hard.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "resources/points/ie_points.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "services/zas/zas.h"
#include "testing/hard.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/sets/node_sets.h"

namespace panel_terminal_test {

using TBytes = std::vector<uint8_t>;

// The commands' sizes (code, then fixed operands or a length byte).
size_t SizeAt(const TBytes& b, size_t at) {
  // The walkers below step through a packet with this size, so it must be exact for each command
  // they meet: one wrong size puts the rest of the walk out of step. The position must be the
  // start of a whole command, because the length byte is read without a bounds check. For example,
  // command 62 with 3 in its fourth byte takes 4 + 3 = 7 bytes. A code not listed counts as a
  // single byte.
  switch (b[at]) {
    case 58:
    case 63:
      return 2 + b[at + 1];
    case 59:
    case 62:
      return 4 + b[at + 3];
    case 12:
      return 6 + b[at + 5];
    case 5:
    case 9:
    case 10:
    case 31:
    case 252:
      return 2;
    case 13:
      return 5;
    case 22:
    case 23:
      return 4;
    case 26:
      return 5;
    case 52:
    case 53:
    case 54:
      return 9;
    case 61:
      return 7;
    case 251:
      return 35;
    default:
      return 1;
  }
}

// One recorded packet's payload, without its header: a plain run of commands, each starting where
// the previous one ends.
struct TPacket {
  TBytes Data;
  // Lists the command codes in the order sent, duplicates included, so a test can compare a whole
  // packet at once.
  std::vector<int> Codes() const {
    std::vector<int> out;
    for (size_t at = 0; at < Data.size(); at += SizeAt(Data, at)) out.push_back(Data[at]);
    return out;
  }
  // Returns the first command with this code, its code byte included, so operands start at index
  // 1. The result is empty when the packet has none, which is why tests check the size before they
  // index it.
  TBytes Command(int code) const {
    for (size_t at = 0; at < Data.size(); at += SizeAt(Data, at))
      if (Data[at] == code)
        return TBytes(Data.begin() + long(at), Data.begin() + long(at + SizeAt(Data, at)));
    return {};
  }
  // Searches the raw bytes without regard to command borders, so it tells that a text is in the
  // packet but not which command carries it.
  bool HasText(std::string_view text) const {
    return std::string(Data.begin(), Data.end()).find(text) != std::string::npos;
  }
};

class TRecorder {
 public:
  // Takes the payload length from the header, low byte first, and copies just that many bytes.
  // Whatever follows the payload in the packet's buffer is left out, and the record does not
  // depend on the packet afterwards.
  void Sent(const TPanelPacket& p) {
    const uint16_t n = static_cast<uint16_t>(p[kPanelLengthAt] | p[kPanelLengthAt + 1] << 8);
    Packets.push_back(TPacket{TBytes(p.begin() + kPanelHeaderSize, p.begin() + kPanelHeaderSize + n)});
  }
  std::vector<TPacket> Packets;
};

// Reads a signed 16-bit operand, low byte first: 0x58 0x02 gives 600.
int16_t I16(const TBytes& b, size_t at) {
  return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

class PanelTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    display_.SetSendCallback(TPanelSendCallback::Bind<&TRecorder::Sent>(&sent_));
    users_ = static_cast<TNodFolderUser*>(rig_.Add(ClassTNodFolderUser, "User", &rig_.Root()));
    panel_ = static_cast<TNodRessVisual2*>(rig_.Add(ClassTNodRessVisual2, "Panel"));
    rig_.RunSeconds(4);
  }
  // The nodes go in the reverse order of their creation, while the rig that holds the tree still
  // exists.
  void TearDown() override {
    panel_->Destroy();
    users_->Destroy();
  }
  // The panel's events as one received packet.
  void Receive(const TBytes& events) {
    // A five-byte header comes before the events, with the payload length in its last two bytes,
    // low byte first.
    TBytes p{1, 1, 0, static_cast<uint8_t>(events.size()), static_cast<uint8_t>(events.size() >> 8)};
    p.insert(p.end(), events.begin(), events.end());
    display_.Flush(p);
  }
  // The events go in first, then the record is emptied, then the panel runs. After this call the
  // recorder therefore holds only what this tick sent, and packets from earlier steps cannot
  // satisfy a check.
  void Tick(const TBytes& events = {}) {
    if (!events.empty()) Receive(events);
    sent_.Packets.clear();
    panel_->Tick(display_);
  }
  // Builds an identification with its numbers low byte first: version at 2, format at 6, text
  // length at 10, text from 11, panel id at 42 and hardware at 46. The bytes not set stay zero.
  // The text is ten characters, a tab splitting it in two, and the tests expect the part after the
  // tab as the version text.
  static TBytes Ident(bool valid, uint32_t version, uint32_t format, uint32_t hardware = 1) {
    TBytes e(kPanelIdentSize, 0);
    e[0] = kPanelEvtIdent;
    e[1] = valid ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
      e[2 + i] = static_cast<uint8_t>(version >> (8 * i));
      e[6 + i] = static_cast<uint8_t>(format >> (8 * i));
      e[46 + i] = static_cast<uint8_t>(hardware >> (8 * i));
    }
    const std::string text = "PANEL\tV2.7";
    e[10] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), e.begin() + 11);
    e[42] = 0x2A;
    return e;
  }
  // The length goes in one byte, so the text must stay within 255 characters.
  static TBytes Entry(std::string_view text) {
    TBytes e{kPanelEvtEntry, static_cast<uint8_t>(text.size())};
    e.insert(e.end(), text.begin(), text.end());
    return e;
  }
  // A started panel on its home screen, waiting for a touch.
  void ToHomeScreen() {
    // Each tick moves the panel one step: the status leads to the identification, a current
    // identification leads to the drawing, and the empty tick draws and leaves the panel waiting
    // for keys. The assertion ends only this helper; the calling test goes on after a failure.
    panel_->Attached(display_);
    Tick({kPanelEvtStatus, 2});
    Tick(Ident(true, 9000, kPanelPackageFormat));
    Tick();
    ASSERT_EQ(panel_->Nav().Step, kPanelStepKeys);
  }
  // A user with a panel profile holding the code.
  TNodUser* UserWithCode(uint8_t kind, int32_t code) {
    // The profile exists only while the user's panel flag is true, so the flag is set before the
    // profile is looked up. The check on the profile is an EXPECT because a fatal assertion cannot
    // be used in a function that returns a value.
    TNodUser* user = users_->CreateUser("", kind, false);
    user->SetValue(Bool(true));
    user->ChildById(kUserVisual2Ena)->SetValue(Bool(true));
    TNodVisual2* profile = PanelProfileOf(user);
    EXPECT_NE(profile, nullptr);
    if (profile != nullptr) profile->ChildById(kProfileCode)->SetValue(Long(code));
    return user;
  }
  // From the home screen to the code entry, then the code.
  void EnterCode(std::string_view code) {
    Tick({kPanelEvtKey, 1});  // the touch
    Tick();                   // the login page asks the code
    Tick(Entry(code));
  }

  TResourceRig rig_;
  // Declared before the display because the display's send callback is bound to it: members are
  // destroyed in reverse order, so the recorder outlives the display.
  TRecorder sent_;
  TZUIDisplaySender display_{kPanelWidth, kPanelHeight};
  TNodFolderUser* users_ = nullptr;
  TNodRessVisual2* panel_ = nullptr;
};

TEST_F(PanelTerminal, AttachAsksTheStatusAndARestartedPanelGetsItsConfiguration) {
  panel_->Attached(display_);
  ASSERT_EQ(sent_.Packets.size(), 1u);
  EXPECT_EQ(sent_.Packets[0].Codes(), (std::vector<int>{9, 13}));
  EXPECT_FALSE(panel_->Connected());
  Tick({kPanelEvtStatus, 2});
  EXPECT_TRUE(panel_->Connected());
  ASSERT_EQ(sent_.Packets.size(), 1u);
  // The walk relies on the sizes 1, 2, 2, 5 and 1 here, 11 bytes in all.
  EXPECT_EQ(sent_.Packets[0].Codes(), (std::vector<int>{21, 10, 5, 13, 3}));
  EXPECT_EQ(sent_.Packets[0].Command(5)[1], 100);
  EXPECT_EQ(panel_->Nav().Step, kPanelStepIdent);
}

TEST_F(PanelTerminal, DelaysAreClampedAndSentAtTheNextTick) {
  ToHomeScreen();
  // The limit is applied when the value is set, so reading it back gives 600 before any tick has
  // run.
  panel_->ChildById(kPanelTempoRetro)->SetValue(Long(900));
  TZODValue v;
  panel_->ChildById(kPanelTempoRetro)->GetValue(v);
  EXPECT_EQ(ValueAsLong(v), 600);
  Tick();
  ASSERT_FALSE(sent_.Packets.empty());
  TBytes delays = sent_.Packets[0].Command(13);
  ASSERT_EQ(delays.size(), 5u);
  EXPECT_EQ(I16(delays, 1), 600);
  // The second delay was not touched by this test, so it goes out with the value it already had:
  // command 13 carries both delays even when one changes.
  EXPECT_EQ(I16(delays, 3), 180);
  Tick();
  EXPECT_TRUE(sent_.Packets.empty());  // sent once
}

TEST_F(PanelTerminal, TheIdentificationDecidesTheNextStep) {
  struct TCase {
    bool Valid;
    uint32_t Version, Format, Hardware;
    int16_t Step;
  } cases[] = {
      {false, 9000, 290, 1, kPanelStepRequest},  // no identification: the panel's request is awaited
      {true, 9000, 290, 1, kPanelStepDraw},      // current package: straight to the home screen
      {true, 9000, 289, 1, kPanelStepUpload},    // another format: the package is sent first
      {true, 8510, 290, 1, kPanelStepUpload},    // old application: the embedded file is sent
      {true, 8511, 290, 1, kPanelStepDraw},
      {true, 4367, 290, kPanelSecondHardware, kPanelStepDraw},
      {true, 4366, 290, kPanelSecondHardware, kPanelStepUpload},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Valid << " " << c.Version << " " << c.Format << " " << c.Hardware);
    // The previous case left the panel on another step, and a panel in the middle of an upload
    // keeps its step through a new status, so each case starts again from the first step of the
    // home page.
    panel_->Nav() = TPanelNav{kPanelPHome, kPanelStepFirst, 0, 0};
    panel_->Attached(display_);
    Tick({kPanelEvtStatus, 2});
    Tick(Ident(c.Valid, c.Version, c.Format, c.Hardware));
    EXPECT_EQ(panel_->Nav().Step, c.Step);
    // Two of the seven cases go past this line, 8510 on the first hardware and 4366 on the second.
    // Format 289 also ends on the upload step, but there the package goes first, not the
    // application file.
    if (c.Step != kPanelStepUpload || c.Format != 290) continue;
    // The application file of the panel's generation goes first, its 39-byte header alone.
    ASSERT_FALSE(sent_.Packets.empty());
    const std::string sent(sent_.Packets[0].Data.begin(), sent_.Packets[0].Data.end());
    EXPECT_NE(sent.find(c.Hardware == kPanelSecondHardware ? "VISUAL3.Q9APP" : "VISUAL2.Q9APP"),
              std::string::npos);
  }
  EXPECT_EQ(panel_->VersionText(), "V2.7");
  EXPECT_EQ(panel_->PanelId(), 0x2Au);
}

// Outside an update a status of 2 sends the panel to the identification step. Here the upload step
// must survive it, or the update would start over from the identification.
TEST_F(PanelTerminal, ARestartDuringAnUpdateKeepsTheHomePageStep) {
  panel_->Attached(display_);
  Tick({kPanelEvtStatus, 2});
  Tick(Ident(true, 9000, 289));
  ASSERT_EQ(panel_->Nav().Step, kPanelStepUpload);
  Tick({kPanelEvtStatus, 2});
  EXPECT_EQ(panel_->Nav().Step, kPanelStepUpload);
}

TEST_F(PanelTerminal, TheHomeScreenIsATouchButtonAndATouchAsksSixDigits) {
  ToHomeScreen();
  // The helper has already drawn the home screen, so the step is put back to have it drawn again
  // in a tick whose packets are checked.
  panel_->Nav().Step = kPanelStepDraw;
  Tick();
  ASSERT_EQ(sent_.Packets.size(), 1u);
  TBytes button = sent_.Packets[0].Command(251);
  ASSERT_EQ(button.size(), 35u);
  EXPECT_EQ(button[1], 1);         // id
  EXPECT_EQ(I16(button, 7), 320);  // the whole surface
  EXPECT_EQ(I16(button, 9), 240);
  EXPECT_TRUE(panel_->AtHome());
  // The key changes the page at once, but the entry is asked for only on the following tick, so
  // two ticks lie between the touch and the entry command.
  Tick({kPanelEvtKey, 1});
  EXPECT_EQ(panel_->Nav().Page, kPanelPLogin);
  Tick();
  TBytes entry = sent_.Packets.at(0).Command(62);
  ASSERT_GE(entry.size(), 4u);
  EXPECT_EQ(entry[1], 0);  // code mode
  EXPECT_EQ(entry[2], 6);  // six digits
  EXPECT_EQ(panel_->Nav().Step, kPanelStepEntry);
}

TEST_F(PanelTerminal, AProfileCodeLogsInAndOtherTextsDoNot) {
  UserWithCode(kUserKindInstaller, 42);
  // This user starts with code 7 so that his refused request for 42 has a previous code to keep as
  // -7.
  TNodUser* refused = UserWithCode(kUserKindUser, 7);
  // The second user asked for the first user's code: refused, stored as the negative of his previous one.
  PanelProfileOf(refused)->ChildById(kProfileCode)->SetValue(Long(42));
  EXPECT_EQ(PanelProfileOf(refused)->Code(), -7);
  struct TCase {
    const char* Text;
    // The table shows that neither -7 nor 7 opens the refused profile, that a sign is not accepted
    // even before the right number, and that leading zeros do not count: 000042 is read as 42. The
    // successful text comes last because the check after the loop needs a panel that has left the
    // home screen.
    uint8_t Level;
  } cases[] = {{"abc", 0}, {"-5", 0}, {"0", 0}, {"-7", 0}, {"7", 0}, {"+42", 0}, {"000042", 3}};
  ToHomeScreen();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    rig_.RunSeconds(100);  // no back-off between the cases
    panel_->Nav() = TPanelNav{kPanelPHome, kPanelStepDraw, 0, 0};
    panel_->Logout();
    // Draws the home screen, so that the key sent by the code entry helper is taken as the touch
    // that opens the login page.
    Tick();
    EnterCode(c.Text);
    EXPECT_EQ(panel_->Session().Level, c.Level);
    // A refused text leaves the panel on the login page; an accepted one leads to the main menu in
    // the same tick.
    EXPECT_EQ(panel_->Nav().Page, c.Level == 0 ? kPanelPLogin : kPanelPMenu);
  }
  EXPECT_FALSE(panel_->AtHome());
}

TEST_F(PanelTerminal, RepeatedWrongCodesHoldTheRightOneBack) {
  UserWithCode(kUserKindUser, 123456);
  ToHomeScreen();
  // The codes are given directly to the login call, without the screen. It returns the user's
  // level, or 0 both for a wrong code and for a right one that comes during the back-off.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(panel_->LoginByCode("111111"), 0);
  EXPECT_EQ(panel_->LoginByCode("123456"), 0);  // the back-off holds
  rig_.RunSeconds(120);
  EXPECT_EQ(panel_->LoginByCode("123456"), kUserKindUser);
}

TEST_F(PanelTerminal, AProfileCodeIsClampedAndFollowsTheUsersFlag) {
  TNodUser* user = UserWithCode(kUserKindUser, 1234567);
  // The limit is the largest number that fits the six digits of the code entry.
  EXPECT_EQ(PanelProfileOf(user)->Code(), 999999);
  EXPECT_EQ(user->ChildById(kUserVisual2)->GetName(), "VISUAL2");
  user->ChildById(kUserVisual2Ena)->SetValue(Bool(false));
  // Clearing the flag takes the profile away from the user, so callers must expect null here.
  EXPECT_EQ(PanelProfileOf(user), nullptr);
}

TEST_F(PanelTerminal, ARisingAlarmShowsThePopupAndAKeyClearsIt) {
  ToHomeScreen();
  // The message is set before the flag, because the next tick already draws the pop-up with it.
  panel_->ChildById(kPanelMessAlarm)->SetValue(Str("Pompe en défaut"));
  panel_->ChildById(kPanelSetAlarm)->SetValue(Bool(true));
  Tick();
  ASSERT_EQ(sent_.Packets.size(), 2u);
  EXPECT_TRUE(sent_.Packets[0].HasText("Alarme"));
  // The searched text stops before the accented letter, so the check does not depend on how that
  // letter is encoded for the panel.
  EXPECT_TRUE(sent_.Packets[0].HasText("Pompe en d"));
  EXPECT_TRUE(sent_.Packets[1].HasText("OK"));
  TZODValue v;
  panel_->ChildById(kPanelStateAlarm)->GetValue(v);
  EXPECT_TRUE(ValueAsBool(v));
  Tick({kPanelEvtKey, 8});
  panel_->ChildById(kPanelStateAlarm)->GetValue(v);
  EXPECT_FALSE(ValueAsBool(v));
  // The key went to the pop-up, not to the login: the delays come back and the home screen is drawn again.
  EXPECT_EQ(panel_->Nav().Page, kPanelPHome);
  EXPECT_EQ(panel_->Nav().Step, kPanelStepKeys);
  ASSERT_EQ(sent_.Packets.size(), 2u);
  EXPECT_EQ(sent_.Packets[0].Codes(), (std::vector<int>{250, 13}));
  // The at call throws if the packet has no button record, so a home screen that was not redrawn
  // fails the test instead of reading past an empty vector.
  EXPECT_EQ(sent_.Packets[1].Command(251).at(1), 1);
}

TEST_F(PanelTerminal, AnAlarmWaitsWhileACodeIsTyped) {
  ToHomeScreen();
  Tick({kPanelEvtKey, 1});
  Tick();
  ASSERT_EQ(panel_->Nav().Step, kPanelStepEntry);
  panel_->ChildById(kPanelSetAlarm)->SetValue(Bool(true));
  Tick();
  // The request is kept while the entry is open: it stays in the requested state and is neither
  // shown nor dropped.
  EXPECT_EQ(panel_->AlarmState(), kPanelAlarmRequested);
  Tick(Entry("9"));  // a wrong code: the entry opens again, then the pop-up comes
  Tick();
  EXPECT_EQ(panel_->AlarmState(), kPanelAlarmShown);
}

TEST_F(PanelTerminal, InactivityLogsTheOperatorOutUnlessTimeOutIsZero) {
  for (int16_t time_out : {60, 0}) {
    SCOPED_TRACE(time_out);
    // Each round needs a code of its own, 100 and then 40, because the user of the first round is
    // still there and a code already in use is refused.
    UserWithCode(kUserKindInstaller, 40 + time_out);
    panel_->ChildById(kPanelTimeOut)->SetValue(Long(time_out));
    panel_->Nav() = TPanelNav{kPanelPHome, kPanelStepDraw, 0, 0};
    ToHomeScreen();
    EnterCode(IntToStr(40 + time_out));
    ASSERT_EQ(panel_->Session().Level, kUserKindInstaller);
    Tick();  // the menu is drawn
    // No tick is called here: the panel runs on the rig's clock, and 62 seconds is just past the
    // time-out of 60.
    rig_.RunSeconds(62);
    EXPECT_EQ(panel_->Session().Level, time_out == 0 ? kUserKindInstaller : 0);
    EXPECT_EQ(panel_->Nav().Page, time_out == 0 ? kPanelPMenu : kPanelPHome);
  }
}

TEST_F(PanelTerminal, TheWatchdogAsksTheStatusAgainAndDropsAPanelThatNeverAnswered) {
  panel_->Attached(display_);
  // The panel is attached but never answers. The watchdog's question is the status command alone,
  // whereas attaching sends the delays along with it.
  rig_.RunSeconds(16);
  EXPECT_FALSE(panel_->Connected());
  Tick();
  ASSERT_FALSE(sent_.Packets.empty());
  EXPECT_EQ(sent_.Packets[0].Codes(), (std::vector<int>{9}));
}

TEST_F(PanelTerminal, TheMenuOffersTheSetupOnlyAboveLevelOne) {
  for (uint8_t kind : {kUserKindGuest, kUserKindInstaller}) {
    SCOPED_TRACE(int(kind));
    UserWithCode(kind, 500 + kind);
    rig_.RunSeconds(100);
    panel_->Nav() = TPanelNav{kPanelPHome, kPanelStepDraw, 0, 0};
    ToHomeScreen();
    EnterCode(IntToStr(500 + kind));
    Tick();
    ASSERT_EQ(sent_.Packets.size(), 1u);
    EXPECT_TRUE(sent_.Packets[0].HasText("Menu Principal"));
    bool setup = false;
    const TBytes& b = sent_.Packets[0].Data;
    for (size_t at = 0; at < b.size(); at += SizeAt(b, at))
      if (b[at] == 251 && b[at + 1] == 2) setup = true;
    EXPECT_EQ(setup, kind > 1);
    // The key is sent even when the button was not drawn. A guest's panel must ignore it and keep
    // waiting for keys, so the limit holds in the key handling and not just in the drawing.
    Tick({kPanelEvtKey, 2});
    EXPECT_EQ(panel_->Nav().Step, kind > 1 ? kPanelStepSetup : kPanelStepKeys);
  }
}

// An application file of the flash disk: 39 bytes of header naming it, then the payload.
std::vector<uint8_t> AppFile(std::string_view name, uint32_t payload) {
  // The header is 39 bytes only with a name of 13 characters: 13 for the name, 14 for the stamp
  // and 12 for three numbers, low byte first. The first number is the payload size, which the
  // upload compares with the data present.
  std::string f(name);
  f += "20261219120000";
  for (uint32_t v : {payload, uint32_t{9000}, uint32_t{0}})
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>(v >> (8 * i)));
  f += std::string(payload, 'x');
  return std::vector<uint8_t>(f.begin(), f.end());
}

TEST_F(PanelTerminal, TheFileUploadSendsOnlyTheFileOfThePanelsGeneration) {
  // No other hard may exist when the test makes its in-memory one, which it destroys at the end.
  ASSERT_EQ(Hard(), nullptr);
  auto* hard = static_cast<TMemHard*>(THard::Create<TMemHard>());
  hard->Files["new.q9app"] = AppFile("visual2.q9app", 100);  // the name's case does not matter
  hard->Files["other.q9app"] = AppFile("VISUAL3.Q9APP", 100);
  hard->Files["short.q9app"] = AppFile("VISUAL2.Q9APP", 100);
  // The header announces 100 bytes of payload, 139 with the header, but only 51 payload bytes are
  // left after the cut, so the upload must fail before anything is sent.
  hard->Files["short.q9app"].resize(90);  // SIZE past the data
  struct TCase {
    const char* File;
    uint8_t Status;
    bool Sent;
  } cases[] = {
      {"new.q9app", kPanelFileRunning, true},   {"other.q9app", kPanelFileWrongFormat, false},
      {"absent.q9app", kPanelFileNone, false},  {"../new.q9app", kPanelFileNone, false},
      {"short.q9app", kPanelFileFailed, false},
  };
  ToHomeScreen();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    // Withdraws the previous case's request and clears the display's upload status, so each case
    // starts from rest. The file name must be in place before the request is made again.
    panel_->RequestFileUpload(false);
    display_.SetUploadStatus(kPanelUploadNone);
    panel_->ChildById(kPanelFileUpd)->SetValue(Str(c.File));
    panel_->RequestFileUpload(true);
    Tick();
    bool header = false;
    for (const TPacket& p : sent_.Packets) header = header || p.HasText("visual2.q9app");
    EXPECT_EQ(header, c.Sent);
    EXPECT_EQ(panel_->FileStatus(), c.Status);
    EXPECT_EQ(panel_->GetStateText().find("Mauvais") != std::string::npos, c.Status == kPanelFileWrongFormat);
  }
  panel_->RequestFileUpload(false);
  panel_->ChildById(kPanelFileUpd)->SetValue(Str("new.q9app"));
  panel_->RequestFileUpload(true);
  Tick();
  EXPECT_NE(panel_->GetStateText().find("en cours"), std::string::npos);
  // The display reports the end of the transfer, and the panel takes it over as the file's status
  // on its next tick.
  display_.SetUploadStatus(kPanelUploadDone);
  Tick();
  EXPECT_EQ(panel_->FileStatus(), kPanelFileDone);
  hard->Destroy();
}

TEST_F(PanelTerminal, TheLastMeasureOfATickReachesTheProbe) {
  ToHomeScreen();
  // Each measure is a four-byte float, low byte first: 0xB0 0x41 at the top is 0x41B00000, which
  // is 22.0. These values are exact in binary, so the comparison as doubles holds.
  Tick({kPanelEvtMeasure, 0, 0, 0xB0, 0x41, kPanelEvtMeasure, 0, 0, 0xB8, 0x41});  // 22.0 then 23.0
  auto* probe = dynamic_cast<TNodRessIEReal*>(panel_->FindChildByName("Sonde"));
  ASSERT_NE(probe, nullptr);
  double value = 0;
  uint16_t number = 0;
  probe->GetImportedDouble(value, number);
  EXPECT_DOUBLE_EQ(value, 23.0);
  Tick({kPanelEvtMeasure, 0, 0, 0xA0, 0x41});
  EXPECT_EQ(panel_->FindChildByName("Sonde"), probe);  // one probe
  probe->GetImportedDouble(value, number);
  EXPECT_DOUBLE_EQ(value, 20.0);
}

// The ids of the buttons a packet draws.
std::vector<int> ButtonIds(const TPacket& p) {
  // The ids come in drawing order, so comparing the whole list also checks the layout order and
  // that no other button is there.
  std::vector<int> ids;
  for (size_t at = 0; at < p.Data.size(); at += SizeAt(p.Data, at))
    if (p.Data[at] == kPanelCmdButtonRecord) ids.push_back(p.Data[at + 1]);
  return ids;
}

bool Has(const std::vector<int>& ids, int id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Adds the set, zone and equipment folders to the panel fixture, for the page on which a filter is
// chosen for another page.
class PanelSelection : public PanelTerminal {
 protected:
  void SetUp() override {
    PanelTerminal::SetUp();
    rig_.AddAttributeFolders();
    // The set folder is added only when the attribute folders did not bring one, so there is never
    // a second.
    if (SetFolder() == nullptr) rig_.Add(ClassTNodFolderSet, "Set", &rig_.Root());
    ToHomeScreen();
    target_ = panel_->Page(kPanelPMenu);  // the page the choice is for, named by the third field
  }
  // The selection page drawn for the target page, the key pressed, the page drawn again.
  std::vector<int> Press(uint8_t key) {
    // The first tick handles the key and the second draws the result. Since each tick empties the
    // record, the ids come from the new drawing only, and the list is empty if nothing was drawn.
    Tick({kPanelEvtKey, key});
    Tick();
    return sent_.Packets.empty() ? std::vector<int>() : ButtonIds(sent_.Packets.back());
  }
  std::vector<int> OpenChoice() {
    // Sets the page directly instead of walking through the menu. The filter chosen earlier stays
    // in place, which lets a test check that a later choice replaces it.
    panel_->Nav() = TPanelNav{kPanelPSelect, kPanelStepFirst, kPanelPMenu, 0};
    Tick();
    return ButtonIds(sent_.Packets.at(0));
  }
  TNodVisual2_Page* target_ = nullptr;
};

TEST_F(PanelSelection, NineSetsShowEightLinesThenTheNinthAndAChoiceBecomesTheFilter) {
  EXPECT_FALSE(Has(OpenChoice(), 9)) << "no set, no sets button";
  std::vector<TNodSet*> sets;
  for (int i = 1; i <= 9; ++i) sets.push_back(SetFolder()->CreateSet("S" + IntToStr(i), nullptr, false));
  std::vector<int> ids = OpenChoice();
  EXPECT_TRUE(Has(ids, 8));
  EXPECT_TRUE(Has(ids, 9));
  EXPECT_FALSE(Has(ids, 11)) << "no zone, no zones button";
  ids = Press(9);
  EXPECT_EQ(panel_->Nav().Step, kPanelStepKeys);
  // Lines carry the ids 13 to 20, eight to a screen. Id 4 leads to the next screen and id 3 to the
  // previous one, and each is drawn only where there is such a screen.
  EXPECT_EQ(ids, (std::vector<int>{2, 1, 4, 13, 14, 15, 16, 17, 18, 19, 20}));
  ids = Press(4);
  EXPECT_EQ(ids, (std::vector<int>{2, 1, 3, 13}));
  EXPECT_TRUE(sent_.Packets.back().HasText("S9"));
  Tick({kPanelEvtKey, 13});
  // On the second screen, key 13 is the first line, so the index is 8 + (13 - 13) = 8, the ninth
  // set.
  EXPECT_EQ(target_->Filter().SetPath, sets[8]->GetPath());
  EXPECT_EQ(target_->Filter().Equip, kPanelFilterNone);
  EXPECT_EQ(panel_->Nav().Page, kPanelPMenu);
  EXPECT_EQ(panel_->Nav().Third, kPanelPSelect);
  EXPECT_EQ(panel_->Nav().Parameter, kPanelListSets);
  // "Tous" afterwards removes the earlier choice.
  OpenChoice();
  Tick({kPanelEvtKey, 8});
  EXPECT_EQ(target_->Filter().SetPath, "");
  EXPECT_EQ(panel_->Nav().Parameter, kPanelListNone);
}

TEST_F(PanelSelection, ZonesAreIndentedByTheirLevelAndShowTheirState) {
  TNodAttribZone* top = ZoneFolder()->CreateZone();
  top->ChildById(kZoneTitle)->SetValue(Str("Site"));
  TNod* parent = top;
  for (const char* title : {"Wing", "Floor", "Deep"}) {
    TNod* zone = TNod::Create(ClassTNodAttribZone, std::string("Z") + title, parent);
    ASSERT_NE(zone, nullptr);
    // These zones are created directly under their parent and not through the folder, so the test
    // runs their start stage itself.
    zone->RunStage(kNodStageStart);
    zone->ChildById(kZoneTitle)->SetValue(Str(title));
    parent = zone;
  }
  EXPECT_TRUE(Has(OpenChoice(), 11));
  Press(11);
  const TPacket& list = sent_.Packets.back();
  EXPECT_TRUE(list.HasText("Site"));
  EXPECT_TRUE(list.HasText("  Wing"));
  // Two spaces for each level: Site has none, Wing two, Floor four and Deep six. The next check,
  // with seven, proves there are no more than six.
  EXPECT_TRUE(list.HasText("      Deep"));
  EXPECT_FALSE(list.HasText("       Deep"));
  Tick({kPanelEvtKey, 16});  // the fourth line
  EXPECT_EQ(target_->Filter().ZonePath, parent->GetPath());
  EXPECT_EQ(panel_->Nav().Parameter, kPanelListZones);
}

TEST_F(PanelSelection, TheEquipmentListGivesTheNumberAndTheBackKeysLeadOut) {
  EquipmentFolder()->SetValue(Long(3));
  EXPECT_TRUE(Has(OpenChoice(), 10));
  Press(10);
  EXPECT_EQ(ButtonIds(sent_.Packets.back()), (std::vector<int>{2, 1, 13, 14, 15}));
  Tick({kPanelEvtKey, 15});
  // The equipment number counts from zero: key 15 is the third line, 15 - 13 = 2.
  EXPECT_EQ(target_->Filter().Equip, 2);
  EXPECT_EQ(target_->Filter().SetPath, "");
  // Back in a list: the choice screen; back on the choice screen: the main menu.
  OpenChoice();
  Press(10);
  Press(2);
  EXPECT_EQ(panel_->Nav().Page, kPanelPSelect);
  Tick({kPanelEvtKey, 2});
  EXPECT_EQ(panel_->Nav().Page, kPanelPMenu);
  EXPECT_EQ(panel_->Nav().Step, kPanelStepFirst);
}

TEST_F(PanelTerminal, APanelRequestGoesToTheUpdateServiceClientAndItsAnswerBack) {
  auto* zas = static_cast<TNodZAS*>(rig_.Add(ClassTNodZAS, "ZAS", &rig_.Root()));
  rig_.RunSeconds(2);
  zas->ChildById(kZasAddIP)->SetValue(Str("127.0.0.1"));
  panel_->Attached(display_);
  Tick({kPanelEvtStatus, 2});
  Tick(Ident(false, 0, 0));  // no identification: the panel has a request
  ASSERT_EQ(panel_->Nav().Step, kPanelStepRequest);
  // The 12 is the request's number: the relay is held under it and the answer repeats it. The 3 is
  // the length of the text that follows.
  TBytes request{kPanelEvtRequest, 12, 0, 0, 0, 3, 'F', 'W', '?'};
  Tick(request);
  ASSERT_EQ(panel_->Nav().Step, kPanelStepAnswer);
  EXPECT_TRUE(zas->RelayPending(12));
  rig_.RunSeconds(2);  // the client cannot call here (no connection): the relay fails
  Tick();
  ASSERT_EQ(sent_.Packets.size(), 1u);
  TBytes answer = sent_.Packets[0].Command(kPanelCmdAnswer);
  ASSERT_GE(answer.size(), 6u);
  EXPECT_EQ(answer[1], 12);
  // This text stands for a failed relay. The panel gets an answer in any case and goes back to the
  // identification step.
  EXPECT_TRUE(sent_.Packets[0].HasText("#?#"));
  EXPECT_EQ(panel_->Nav().Step, kPanelStepIdent);
  // A relay the client forgot (expired) is answered as failed: the page does not wait for it.
  panel_->Nav().Step = kPanelStepRequest;
  Tick(request);
  ASSERT_EQ(panel_->Nav().Step, kPanelStepAnswer);
  zas->ResetRelay();
  Tick();
  ASSERT_EQ(sent_.Packets.size(), 1u);
  EXPECT_TRUE(sent_.Packets[0].HasText("#?#"));
  EXPECT_EQ(panel_->Nav().Step, kPanelStepIdent);
  zas->Destroy();
}

TEST_F(PanelSelection, TheUserBlockOffersTheKindsThereAreAndTakesTheFirstSet) {
  TNodUser* user = UserWithCode(kUserKindInstaller, 77);
  TNodVisual2* profile = PanelProfileOf(user);
  profile->ChildById(kProfileHomeScreen)->SetValue(Long(3));
  profile->ChildById(kProfileFilterScreen)->SetValue(Long(1));
  // Each call writes into a new page, so the second text shows the sets created in between and
  // nothing left from the first.
  auto block = [&] {
    THTMLBuffer page;
    page.WritePermission = true;
    profile->WriteUserBlock(page, true);
    return std::string(page.View());
  };
  std::string html = block();
  EXPECT_EQ(html.find(">Ensembles<"), std::string::npos) << "no set, no set choice\n" << html;
  EXPECT_EQ(html.find("77"), std::string::npos) << "the code is never written";
  TNodSet* first = SetFolder()->CreateSet("Pompes", nullptr, false);
  SetFolder()->CreateSet("Vannes", nullptr, false);
  html = block();
  EXPECT_NE(html.find("value=\"1\" selected>Ensembles<"), std::string::npos) << html;
  EXPECT_EQ(html.find(">Zones<"), std::string::npos) << "no zone, no zone choice\n" << html;
  EXPECT_NE(html.find("value=\"" + first->GetPath() + "\" selected"), std::string::npos) << html;
  TZODValue v;
  profile->ChildById(kProfileSetPath)->GetValue(v);
  // The test never sets this path: writing the block with a set filter and no set chosen stores
  // the first set in the profile.
  EXPECT_EQ(ValueAsStr(v), first->GetPath()) << "the first set is taken";
}

}  // namespace panel_terminal_test

namespace panel_terminal_test {

// A saved tree brings the panel profile back with its settings, and the terminal with its own.
TEST(PanelTerminalStore, AProfileAndTheTerminalSettingsHoldAcrossASaveAndReload) {
  TResourceRig rig;
  auto* users = static_cast<TNodFolderUser*>(rig.Add(ClassTNodFolderUser, "User", &rig.Root()));
  auto* panel = static_cast<TNodRessVisual2*>(rig.Add(ClassTNodRessVisual2, "Panel"));
  rig.RunSeconds(4);
  TNodUser* user = users->CreateUser("", kUserKindInstaller, false);
  user->ChildById(kUserVisual2Ena)->SetValue(Bool(true));
  TNodVisual2* profile = PanelProfileOf(user);
  ASSERT_NE(profile, nullptr);
  profile->ChildById(kProfileCode)->SetValue(Long(4321));
  profile->ChildById(kProfileHomeScreen)->SetValue(Long(3));
  profile->ChildById(kProfileFilterScreen)->SetValue(Long(2));
  profile->ChildById(kProfileZonePath)->SetValue(Str("Zones.Hall"));
  panel->ChildById(kPanelTempoExtinc)->SetValue(Long(240));
  panel->ChildById(kPanelMessHome)->SetValue(Str("Bienvenue"));
  panel->Page(kPanelPMenu)->ChildById(1)->SetValue(Long(30));
  // The paths are noted before the save because the reload builds the nodes anew: from there on
  // the nodes are looked up by path and the earlier pointers are not used.
  const std::string user_path = user->GetPath();
  const std::string panel_path = panel->GetPath();
  TZOD stream;
  ASSERT_TRUE(rig.Save(stream));
  ASSERT_TRUE(rig.Reload(stream));
  TNod* loaded_user = FindByPath(&rig.Root(), user_path);
  ASSERT_NE(loaded_user, nullptr);
  TNodVisual2* loaded = PanelProfileOf(loaded_user);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Code(), 4321);
  EXPECT_EQ(loaded->HomeScreen(), 3);
  EXPECT_EQ(loaded->FilterScreen(), 2);
  TZODValue v;
  ASSERT_TRUE(loaded->ChildById(kProfileZonePath)->GetValue(v));
  EXPECT_EQ(ValueAsStr(v), "Zones.Hall");
  // The cast gives null both when the path leads nowhere and when the node has another type, so
  // the next check covers both.
  auto* loaded_panel = dynamic_cast<TNodRessVisual2*>(FindByPath(&rig.Root(), panel_path));
  ASSERT_NE(loaded_panel, nullptr);
  EXPECT_EQ(loaded_panel->TempoExtinc(), 240);
  EXPECT_EQ(loaded_panel->MessHome(), "Bienvenue");
  EXPECT_EQ(loaded_panel->Page(kPanelPMenu)->Refresh(), 30);
}

}  // namespace panel_terminal_test
