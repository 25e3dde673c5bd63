// The planned-command companion of a resource, driven by a test exchange client on the manual clock: the
// command table (planning, cancelling, what falls due), the items it builds (description, state, journal),
// the replies that carry commands and their acknowledgements, the kinds' values and the Data blob.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/commands/command_grid.h"
#include "resources/commands/exchange.h"
#include "resources/commands/planned_commands.h"
#include "testing/exchange_client.h"
#include "testing/resources.h"
#include "testing/web_client.h"

namespace planned_commands_test {

// A point that offers commands of the digital, analog and text kinds.
class TCommandPoint : public TNodRess {
 public:
  const TNodClass& Class() const override;
  bool AcceptsPTClass(uint32_t class_id, bool& commandable) override {
    // Set before the class is checked, so the caller receives true even for a class this point
    // refuses.
    commandable = true;
    return class_id == 720 || class_id == 721 || class_id == 722;
  }
  bool HasPTCommands() override { return true; }
};
ORVO_NOD_CLASS_DEFINE(TCommandPoint, TNodRess, NodInfoDefault(kKindBoolean, 0));

// "YYYYMMDDhhmmss" of a UTC time.
std::string At(int32_t utc) {
  return TimeToShortText(utc);
}

// A command body whose field 4 is the value (the first three fields empty).
std::string Field4(std::string_view value) {
  // Field4("ACTIVE") gives three 0x18 bytes, then ACTIVE, a tab and a carriage return. The three
  // separators close the empty fields, which puts the value in the fourth.
  return std::string("\x18\x18\x18") + std::string(value) + "\t\r";
}

class PlannedCommands : public ::testing::Test {
 protected:
  static constexpr int32_t kStart = 800000000;  // UTC seconds

  // The clock has moved on when a test body starts, so tests take their times relative to NowUtc()
  // and not to kStart.
  void SetUp() override { rig_.RunSeconds(4); }

  // Writing the class number into kRessPTClass is what makes the companion appear as the kRessPT
  // child. The dynamic cast gives null if another class was made, so callers assert the result. A
  // test that needs several points must pass different names.
  template <class T>
  T* Companion(uint32_t class_id, const char* name = "P") {
    TNodRess* r = rig_.AddResource(name, nullptr, ClassTCommandPoint);
    SetChildLong(*r, kRessPTClass, static_cast<int32_t>(class_id));
    return dynamic_cast<T*>(r->ChildById(kRessPT));
  }
  // The state item is built and the server's reply carries the command (its number, its time text).
  void SendCommand(TNodPTC& c, int32_t number, std::string_view when, std::string_view body,
                   uint8_t server = 0) {
    TExchangeItem item;
    client_.Build(c, server, item);
    // Needs the description to have been taken already, otherwise the first item built is a
    // description. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(item.Kind, kExchangeItemState) << item.Header;
    // The reply header holds the status 1 and the command's time; an empty time means an immediate
    // command. The number travels in a second header as a PTCK text.
    client_.Reply(c, server, item, "1|" + std::string(when), PTCAckText(number) + "|", body);
  }
  // The acknowledgement field of the next state item.
  std::string NextAck(TNodPTC& c, uint8_t server = 0) {
    TExchangeItem item;
    // The item is built but never answered, so the state stays due and a following SendCommand or
    // NextAck builds a state item again.
    client_.Build(c, server, item);
    return GetFieldText(item.Header, 3);
  }
  // Fields are counted from 1 and separated by bars. For "a|b|c" and n = 2, from becomes 2, the
  // next bar is at 3 and the result is "b". For the last field find gives npos, and the huge
  // length that results is cut by substr to the end of the text. Too few fields give an empty
  // text.
  static std::string GetFieldText(const std::string& text, int n) {
    size_t from = 0;
    for (int i = 1; i < n; ++i) {
      from = text.find('|', from);
      if (from == std::string::npos) return std::string();
      ++from;
    }
    return text.substr(from, text.find('|', from) - from);
  }
  // Takes the description first, so that the next item is a state item.
  void Describe(TNodPTC& c, uint8_t server = 0) {
    TExchangeItem item;
    client_.Build(c, server, item);
    // A new companion offers its description before any state, so this must be the first exchange
    // with the given server.
    ASSERT_EQ(item.Kind, kExchangeItemDescription);
    client_.Reply(c, server, item, "1|", "", "");
  }

  // The clock is moved only by the tests, so two calls of NowUtc() without a run between them give
  // the same second.
  TResourceRig rig_{kStart};
  TTestExchangeClient client_;
};

TEST_F(PlannedCommands, TheTablePlansCancelsAndHandsOverWhatFallsDue) {
  auto* c = Companion<TNodPTC_Digital>(720);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetName(), "PT");
  const int32_t now = NowUtc();
  int entry = 0;
  struct TCase {
    int32_t Time;
    int32_t Number;
    int Result;
    int Entry;
  };
  // The rows run against one table and depend on their order. Entry 1 takes the immediate command
  // and planned ones start at 2, so the immediate command gets 1 though it comes last. A refusal
  // also resets the entry number to 0.
  for (const TCase& k : std::vector<TCase>{
           {now + 600, 1, kPTCPlanned, 2},
           {now + 600, 1, kPTCPlanned, 2},  // the same command again: the same entry
           {now + 600, 2, kPTCRefused, 0},  // the same time with another number
           {now + 300, 3, kPTCPlanned, 3},
           {0, 4, kPTCPlanned, 1},  // immediate
       }) {
    EXPECT_EQ(c->PlanCommand(k.Time, k.Number, entry), k.Result) << k.Number;
    EXPECT_EQ(entry, k.Entry) << k.Number;
  }
  EXPECT_EQ(c->CountPlannedCommands(), 3);
  // The table has 100 entries: two planned commands and the immediate one leave 97.
  EXPECT_EQ(c->CountFreeEntries(), 97);
  EXPECT_EQ(c->FindCommandByTime(now + 300), 3);
  // The immediate command first; then nothing is due until both planned times have passed, when only the
  // later one runs.
  EXPECT_EQ(c->NextDueCommand(), 1);
  EXPECT_EQ(c->NextDueCommand(), 0);
  // Passes both planned times, now + 300 in entry 3 and now + 600 in entry 2, in one jump.
  rig_.Clock().SetUtcSecs(now + 700);
  rig_.RunMs(10);
  EXPECT_EQ(c->NextDueCommand(), 2);
  EXPECT_EQ(c->CountPlannedCommands(), 0) << "the earlier due command is dropped";
  // The time kept is that of the clock when the command ran, not the planned now + 600. That is
  // why now + 650, though later than the planned time, is refused below.
  EXPECT_EQ(c->LastExecutedTime(), now + 700);
  // A time before the last executed command is refused; a cancellation frees only a planned time.
  EXPECT_EQ(c->PlanCommand(now + 650, 5, entry), kPTCRefused);
  EXPECT_EQ(c->PlanCommand(now + 900, 6, entry), kPTCPlanned);
  // Cancelling needs the exact second: one second off finds no entry and is refused.
  EXPECT_EQ(c->CancelCommand(now + 901), kPTCRefused);
  EXPECT_EQ(c->CancelCommand(now + 900), kPTCPlanned);
  EXPECT_EQ(c->CountPlannedCommands(), 0);
}

TEST_F(PlannedCommands, AnImmediateCommandRunsAtTheNextPollOrIsDroppedAfterThirtySeconds) {
  auto* c = Companion<TNodPTC_Digital>(720);
  ASSERT_NE(c, nullptr);
  Describe(*c);
  SendCommand(*c, 1, "", Field4("ACTIVE"));
  EXPECT_EQ(NextAck(*c), "PTCK1");
  EXPECT_EQ(client_.RequestedTime, NowUtc() + 60) << "an exchange is asked for in a minute";
  bool value = false;
  // The poll hands the command over once and frees it, so the next poll has nothing to report.
  EXPECT_TRUE(c->Poll(1, value));
  EXPECT_TRUE(value);
  EXPECT_FALSE(c->Poll(1, value));

  SendCommand(*c, 2, "", Field4("INACTIVE"));
  // One second past the limit. The command is dropped instead of running late, and its entry is
  // freed.
  rig_.RunSeconds(31);
  EXPECT_FALSE(c->Poll(1, value)) << "nobody polled within 30 s";
  EXPECT_EQ(c->CountPlannedCommands(), 0);
}

TEST_F(PlannedCommands, RepliesCarryCommandsAndTheirAcknowledgements) {
  auto* c = Companion<TNodPTC_Digital>(720);
  ASSERT_NE(c, nullptr);
  Describe(*c);
  const int32_t later = NowUtc() + 3600;
  struct TCase {
    const char* What;
    std::string Header;
    std::string When;
    std::string Body;
    std::string Ack;
  };
  // Each row builds on the table left by the ones before: the first plans the time, the second
  // repeats it, the third collides with it, and the first cancellation frees it. A positive
  // acknowledgement repeats the number and a refusal negates it. Without a usable number there is
  // nothing to acknowledge, so the field stays empty.
  for (const TCase& k : std::vector<TCase>{
           {"planned", "PTCK7|", At(later), Field4("TRUE"), "PTCK7"},
           {"the same again", "PTCK7|", At(later), Field4("TRUE"), "PTCK7"},
           {"same time, another number", "PTCK8|", At(later), Field4("TRUE"), "PTCK-8"},
           {"field 4 missing", "PTCK9|", At(later + 1), "\x18\x18\x18\r", "PTCK-9"},
           {"no PTCK number", "|", At(later + 2), Field4("TRUE"), ""},
           {"number 0", "PTCK0|", At(later + 3), Field4("TRUE"), ""},
           {"a time that does not read", "PTCK10|", "2024", Field4("TRUE"), "PTCK-10"},
           {"cancel a planned time", "PTCK11|", "!" + At(later), "x", "PTCK11"},
           {"cancel an unplanned time", "PTCK12|", "!" + At(later + 5), "x", "PTCK-12"},
       }) {
    TExchangeItem item;
    client_.Build(*c, 0, item);
    client_.Reply(*c, 0, item, "1|" + k.When, k.Header, k.Body);
    EXPECT_EQ(NextAck(*c), k.Ack) << k.What;
  }
  // The one command that was planned has been cancelled, and none of the refused rows left an
  // entry behind.
  EXPECT_EQ(c->CountPlannedCommands(), 0);
}

TEST_F(PlannedCommands, AFullTableAnswersNoAcknowledgement) {
  auto* c = Companion<TNodPTC_Digital>(720);
  ASSERT_NE(c, nullptr);
  Describe(*c);
  int entry = 0;
  // Starting at 2 fills the entries for planned commands and leaves entry 1, which is kept for an
  // immediate command.
  for (int i = 2; i <= kPTCEntries; ++i) ASSERT_EQ(c->PlanCommand(NowUtc() + 100 * i, i, entry), kPTCPlanned);
  // The earliest planned time is 200 seconds ahead, so 99 collides with none; the full table is
  // the reason it isn't taken.
  SendCommand(*c, 500, At(NowUtc() + 99), Field4("1"));
  // Empty and not "PTCK-500": a full table is not reported as a refusal.
  EXPECT_EQ(NextAck(*c), "");
  EXPECT_EQ(c->CountFreeEntries(), 1) << "only the immediate entry is free";
}

TEST_F(PlannedCommands, AQualityAboveNineWaitsWithLaterCommandsAndRefusesOthers) {
  auto* c = Companion<TNodPTC_Digital>(720);
  ASSERT_NE(c, nullptr);
  bool value = false;
  // The first argument of Poll is the quality; 12 lies in the second category, 10 to 19. It has to
  // be set before the commands arrive, because it decides how they are answered.
  c->Poll(12, value);
  Describe(*c);
  SendCommand(*c, 3, At(NowUtc() + 60), Field4("1"));
  // A command for a later time gets no answer at all, while the immediate one below is refused
  // outright. Neither enters the table.
  EXPECT_EQ(NextAck(*c), "");
  SendCommand(*c, 4, "", Field4("1"));
  EXPECT_EQ(NextAck(*c), "PTCK-4");
  EXPECT_EQ(c->CountPlannedCommands(), 0);
}

TEST_F(PlannedCommands, TheItemsOfAnExchange) {
  auto* c = Companion<TNodPTC_Digital>(720);
  ASSERT_NE(c, nullptr);
  TNodRess* owner = c->Owner();
  // The tab would read as a field separator in the item's body; the description below shows the
  // title as "PumpA", without it.
  SetChildText(*owner, kRessTitle, "Pump\tA");
  c->Describe("Heat", 0, true, "Off", "On");
  EXPECT_EQ(client_.Handlers.size(), 1u);
  uint8_t status = 0;
  // A false return with a filled status: the caller must look at the status, not only at the
  // result.
  EXPECT_FALSE(client_.Send(*c, kExchangeQuery, 0, nullptr, 1, &status));
  EXPECT_EQ(status, 3) << "the client recognises a companion by its status";
  EXPECT_FALSE(client_.Send(*c, kExchangeBegin, 0, nullptr, 2)) << "status 2: not for the companion";
  EXPECT_TRUE(client_.Begin(*c, 0)) << "a new description is due";

  // The description: owner's title, the companion's title, an empty line, journaling, quality, the kind's
  // lines of fields.
  TExchangeItem item;
  client_.Build(*c, 0, item);
  EXPECT_EQ(item.Kind, kExchangeItemDescription);
  // The point is named by its owner's serial number in eight hexadecimal digits, not by its title.
  const std::string name = "ZPT_" + IntToHex(static_cast<uint32_t>(owner->Serial()), 8);
  EXPECT_EQ(item.Header.substr(0, name.size() + 3), name + "|1|");
  EXPECT_NE(item.Header.find("|ZSKS"), std::string::npos);
  const std::string body(item.Body.View());
  // The 21 characters are "PumpA" with its return (6), "Heat" with its return (5), the empty line
  // (1), "True" with its return (5), a 0 with its return (2), and a 0 with its tab (2).
  EXPECT_EQ(body.substr(0, 21), "PumpA\rHeat\r\rTrue\r0\r0\t") << body;
  EXPECT_NE(body.find("\x18Off|On|\t\r"), std::string::npos) << body;
  // A reply "Need schema" makes the next item a description again; OK ends it.
  client_.Reply(*c, 0, item, "10|", "", "");
  client_.Build(*c, 0, item);
  EXPECT_EQ(item.Kind, kExchangeItemDescription);
  client_.Reply(*c, 0, item, "1|", "", "");
  client_.Build(*c, 0, item);
  EXPECT_EQ(item.Kind, kExchangeItemState);
  EXPECT_EQ(GetFieldText(item.Header, 4), "100") << "free entries";
  EXPECT_EQ(std::string(item.Body.View()), "0\t0\t\t\x18\r");
  client_.Reply(*c, 0, item, "1|", "", "");
  EXPECT_FALSE(client_.More(*c, 0)) << "nothing more once the state was taken";
  // Server 1 has its own description due.
  EXPECT_TRUE(client_.Begin(*c, 1));

  // The inventory names the point; the end of an exchange calls nothing more.
  EXPECT_TRUE(client_.Send(*c, kExchangeInventory, 0, &item));
  EXPECT_EQ(item.Header, name + "|1|");
  EXPECT_FALSE(client_.Send(*c, kExchangeEnd, 0));
}

TEST_F(PlannedCommands, WhatTheDataCenterAnswersDecidesWhatFollowsInTheCall) {
  // Each case is one call: the point's items in order with the data center's answers, whether the point
  // has more to send in that call after the last answer, and its first item in the next call (0: none).
  constexpr uint8_t kPar = kExchangeItemDescription, kVal = kExchangeItemState;
  struct TStep {
    uint8_t Kind;
    const char* Status;
  };
  struct TCase {
    const char* What;
    std::vector<TStep> Steps;
    bool More;
    uint8_t NextCall;
  };
  // In the row with two schema requests, the first 10 brings the description again within the
  // call, but the second 10 doesn't: it waits for the next call. Without that limit, a data center
  // that keeps answering 10 would hold the call open. Refused or failed values also end the call
  // and are offered again in the next one.
  const std::vector<TCase> cases = {
      {"values taken", {{kPar, "1|"}, {kVal, "1|"}}, false, 0},
      {"need schema: described again, then the values",
       {{kPar, "1|"}, {kVal, "10|"}, {kPar, "1|"}, {kVal, "1|"}},
       false,
       0},
      {"need schema, description refused", {{kPar, "1|"}, {kVal, "10|"}, {kPar, "2|"}}, false, kVal},
      {"need schema twice: one description a call",
       {{kPar, "1|"}, {kVal, "10|"}, {kPar, "1|"}, {kVal, "10|"}},
       false,
       kPar},
      {"description answered need schema", {{kPar, "10|"}}, false, kPar},
      {"description refused", {{kPar, "2|"}}, false, kVal},
      {"values refused", {{kPar, "1|"}, {kVal, "2|"}}, false, kVal},
      {"values in error", {{kPar, "1|"}, {kVal, "15|"}}, false, kVal},
  };
  int n = 0;
  for (const TCase& k : cases) {
    // A new point for each case, named P1, P2 and so on, so nothing sent in one case counts in the
    // next.
    auto* c = Companion<TNodPTC_Digital>(720, ("P" + std::to_string(++n)).c_str());
    ASSERT_NE(c, nullptr);
    // Makes a state due, so that a case has values to send after its description.
    c->MarkStateChanged();
    ASSERT_TRUE(client_.Begin(*c, 0)) << k.What;
    for (size_t i = 0; i < k.Steps.size(); ++i) {
      TExchangeItem item;
      client_.Build(*c, 0, item);
      ASSERT_EQ(item.Kind, k.Steps[i].Kind) << k.What << ", item " << i + 1;
      client_.Reply(*c, 0, item, k.Steps[i].Status, "", "");
      const bool more = client_.More(*c, 0);
      // Before the last step more must follow, because the next item is still expected; after it
      // the case's own answer counts.
      EXPECT_EQ(more, i + 1 < k.Steps.size() || k.More) << k.What << ", after item " << i + 1;
    }
    // The next call begins for the point again.
    EXPECT_EQ(client_.Begin(*c, 0), k.NextCall != 0) << k.What;
    // Nothing is due, so building an item would have no expected kind to compare with.
    if (k.NextCall == 0) continue;
    TExchangeItem item;
    client_.Build(*c, 0, item);
    EXPECT_EQ(item.Kind, k.NextCall) << k.What;
  }
}

TEST_F(PlannedCommands, JournalEventsOfTheOwnerGoOutOldestFirst) {
  auto* c = Companion<TNodPTC_Digital>(720);
  ASSERT_NE(c, nullptr);
  Describe(*c);
  TExchangeItem item;
  // Takes the first state as well, so that what comes next is caused by the journal events.
  client_.Build(*c, 0, item);
  client_.Reply(*c, 0, item, "1|", "", "");
  TNodRess* owner = c->Owner();
  owner->PostJournalEventEx(kJrnlPulse, "first", 5, 0);
  // Separates the two events by two seconds of clock time.
  rig_.RunSeconds(2);
  owner->PostJournalEventEx(kJrnlPulse, "second", 0, 9);
  EXPECT_TRUE(client_.Begin(*c, 0));
  client_.Build(*c, 0, item);
  ASSERT_EQ(item.Kind, kExchangeItemJournal);
  const std::string body(item.Body.View());
  // The searched text is four characters long, so the event's own text must start right behind it.
  EXPECT_EQ(body.find("first"), body.find("\t1\t\x18") + 4) << body;
  // The value 5 is written and the 0 passed after it becomes an empty field; "second" has them the
  // other way round.
  EXPECT_NE(body.find("first\t5\t\x18\r"), std::string::npos) << body;
  // The literal is split because a hexadecimal escape takes in all hexadecimal digits that follow:
  // written in one piece, the 9 would become part of \x18.
  EXPECT_NE(body.find("second\t\x18"
                      "9\t\r"),
            std::string::npos)
      << body;
  EXPECT_LT(body.find("first"), body.find("second"));
  // Status 1 acknowledges the events, so they don't go out again and the state follows.
  client_.Reply(*c, 0, item, "1|", "", "");
  client_.Build(*c, 0, item);
  EXPECT_EQ(item.Kind, kExchangeItemState) << "the events were acknowledged";
}

TEST_F(PlannedCommands, TheKindsKeepTheirValues) {
  auto* analog = Companion<TNodPTC_Analog>(721, "A");
  auto* text = Companion<TNodPTC_Text>(722, "T");
  ASSERT_NE(analog, nullptr);
  ASSERT_NE(text, nullptr);
  analog->Describe("Temp", 0, "degC", 12, 30, 5);
  EXPECT_EQ(analog->Decimals(), 8);
  int entry = 0;
  // Both the comma and the point are read as decimal sign; the text given back below uses the
  // comma.
  EXPECT_EQ(analog->ApplyCommand(0, 1, Field4("19,5")), kPTCPlanned);
  double v = 0;
  EXPECT_TRUE(analog->Poll(1, v));
  EXPECT_DOUBLE_EQ(v, 19.5);
  EXPECT_EQ(analog->ApplyCommand(NowUtc() + 50, 2, Field4("21.25")), kPTCPlanned);
  // The clock stands still between the two calls, so NowUtc() + 50 names the second that was
  // planned.
  EXPECT_EQ(analog->CommandValueText(analog->FindCommandByTime(NowUtc() + 50)), "21,25");
  (void)entry;

  // Longer than both limits tested, so the length kept shows the limit and not the input.
  const std::string long_text(80, 'x');
  struct TCase {
    int MaxLength;
    size_t Kept;
  };
  // A maximum of 0 doesn't mean an empty text: the value is then cut at 63 characters.
  for (const TCase& k : {TCase{0, 63}, TCase{20, 20}}) {
    text->Describe("Msg", 0, k.MaxLength);
    EXPECT_EQ(text->ApplyCommand(0, 3, Field4(long_text)), kPTCPlanned);
    // Starts with another text, so a poll that left the variable alone would give 3 characters and
    // fail.
    std::string got = "now";
    EXPECT_TRUE(text->Poll(1, got, 255));
    EXPECT_EQ(got.size(), k.Kept) << k.MaxLength;
  }
  EXPECT_EQ(text->MaxLength(), 20);
}

TEST_F(PlannedCommands, TheStateCompanionRenewsItsStateOnlyForAChange) {
  TNodRess* r = rig_.AddResource("S");
  // Works on the rig's default resource class, unlike the other tests, which need the point class
  // made above.
  SetChildLong(*r, kRessPTClass, 725);
  auto* c = dynamic_cast<TNodPTC_Etat*>(r->ChildById(kRessPT));
  ASSERT_NE(c, nullptr);
  Describe(*c);
  rig_.RunSeconds(12);  // the cycle hands the quality over every 10 s from 10 s of uptime
  TExchangeItem item;
  client_.Build(*c, 0, item);
  EXPECT_EQ(item.Kind, kExchangeItemState);
  client_.Reply(*c, 0, item, "1|", "", "");
  EXPECT_FALSE(client_.More(*c, 0));
  // Longer than the ten-second period, so the quality is handed over at least once more with the
  // same value.
  rig_.RunSeconds(11);
  EXPECT_FALSE(client_.More(*c, 0)) << "nothing changed";
  r->SetFault(true);
  rig_.RunSeconds(11);
  EXPECT_TRUE(client_.More(*c, 0)) << "a fault alone renews the state";
  // This companion only reports a state, so it refuses even a well-formed immediate command.
  EXPECT_EQ(c->ApplyCommand(0, 1, Field4("1")), kPTCRefused);
}

TEST_F(PlannedCommands, TheDataBlobKeepsTheTableThroughSaveAndLoad) {
  auto* c = Companion<TNodPTC_Digital>(720, "D");
  ASSERT_NE(c, nullptr);
  const int32_t when = NowUtc() + 600;
  ASSERT_EQ(c->ApplyCommand(when, 42, Field4("1")), kPTCPlanned);
  // A Blob of another size (or count) leaves the table as it is.
  TBuffer wrong;
  wrong.AppendStr(std::string(10, '\0'));
  TZODValue v;
  ValueFromBlob(v, &wrong);
  c->SetChildValue(kPTCData, v);
  // Both the time and the number are still found, so the wrong block was rejected as a whole and
  // not copied in part.
  EXPECT_EQ(c->FindCommandByTime(when), 2);
  EXPECT_EQ(c->EntryNumber(2), 42);

  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  // The point's class is a test's own: the fresh tree makes it before the load.
  ASSERT_TRUE(
      rig_.Reload(stream, [](TResourceRig& fresh) { fresh.AddResource("D", nullptr, ClassTCommandPoint); }));
  rig_.RunSeconds(1);
  TNod* copy = FindByPath(&rig_.Root(), rig_.Registry().GetPath() + ".D.PT");
  auto* loaded = dynamic_cast<TNodPTC_Digital*>(copy);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->FindCommandByTime(when), 2);
  EXPECT_EQ(loaded->EntryNumber(2), 42);
  // The value was sent as "1" and is written out as "True", so the command's value survives along
  // with its time and number.
  EXPECT_EQ(loaded->CommandValueText(2), "True");
}

TEST_F(PlannedCommands, TheGridListsTheUsedEntriesEarliestFirst) {
  auto* c = Companion<TNodPTC_Digital>(720, "G");
  ASSERT_NE(c, nullptr);
  c->Describe("", 0, true, "Arrêt", "Marche");
  // Planned in the opposite order of their times: the later command with "Marche" first, then the
  // earlier one with "Arrêt". A grid in table order would fail the comparison below.
  ASSERT_EQ(c->ApplyCommand(NowUtc() + 7200, 1, Field4("1")), kPTCPlanned);
  ASSERT_EQ(c->ApplyCommand(NowUtc() + 3600, 2, Field4("0")), kPTCPlanned);
  SetAsBoolean(*c, true);
  rig_.Root().SetReadLevel(0);
  webtest::TWebClient web(&rig_.Root());
  const std::string page = web.Get(GetUrlPath(c->Owner()) + "-17", 3).Body;
  const size_t off = page.find("Arrêt");
  const size_t on = page.find("Marche");
  ASSERT_NE(off, std::string::npos) << page;
  ASSERT_NE(on, std::string::npos);
  EXPECT_LT(off, on) << "the earlier command first";
  // The caption is the grid's own and is looked for in ANSI form, whereas "Arrêt" and "Marche"
  // were passed in by the test and are found with the same bytes.
  EXPECT_NE(page.find(Utf8ToAnsi("Commandes&nbsp;planifiées")), std::string::npos) << page;
}

TEST(ExchangeTexts, StatusQualityAcknowledgementsAndPeriods) {
  // An empty text, a word, a negative number and 17 all read as 15, so an answer that makes no
  // sense is handled as an error and never as a success.
  for (auto [text, status] : std::vector<std::pair<std::string, int>>{
           {"1", 1}, {"10", 10}, {"16", 16}, {"17", 15}, {"", 15}, {"x", 15}, {"-1", 15}})
    EXPECT_EQ(ExchangeStatusFromText(text), status) << text;
  // Checks both ends of each range: 0 to 9, 10 to 19 and 20 to 99. Outside 0 to 99 the category is
  // 0.
  for (auto [q, category] : std::vector<std::pair<int, int>>{
           {0, 1}, {9, 1}, {10, 2}, {19, 2}, {20, 3}, {99, 3}, {100, 0}, {-1, 0}})
    EXPECT_EQ(PTCQualityCategory(q), category) << q;
  EXPECT_EQ(PTCQualityText(120), "99");
  EXPECT_EQ(PTCAckText(7), "PTCK7");
  EXPECT_EQ(PTCAckText(-7), "PTCK-7");
  EXPECT_EQ(PTCAckText(0), "");
  EXPECT_EQ(PTCAckNumber("PTCK12"), 12);
  EXPECT_EQ(PTCAckNumber("PTCK"), 0);
  EXPECT_EQ(PTCAckNumber("XXXX12"), 0);
  // Time 0 and the empty text belong together, in line with an empty time standing for an
  // immediate command.
  EXPECT_EQ(TimeToShortText(0), "");
  EXPECT_EQ(ShortTextToTime(TimeToShortText(800000000)), 800000000);
  // The tab and 0x18 both end a field, so two in a row leave an empty one. The carriage return
  // closes "c" and ends the record, so "d" is not part of the result.
  const std::vector<std::string> fields = ReadRecordFields(
      "a\t\x18"
      "b\x18\tc\rd\t");
  EXPECT_EQ(fields, (std::vector<std::string>{"a", "", "b", "", "c"}));
}

}  // namespace planned_commands_test
