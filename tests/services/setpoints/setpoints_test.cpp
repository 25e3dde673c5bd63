// The typed set-point resources on the manual clock, with their pages served by the HTTP server: limits and
// the previous value, who made the change (a web user or an outside source), the witness pulse, the status
// templates, the Set input, the panel helpers and the value surviving save and load.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/commands/planned_commands.h"
#include "resources/points/local_points.h"
#include "services/setpoints/setpoints.h"
#include "services/users/user.h"
#include "testing/exchange_client.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "web/http_server.h"

namespace setpoints_test {

// The user given to the pages of the next requests; null stands for nobody logged in. It is global
// because the session hook takes a plain function, which cannot reach the fixture.
TNod* RequestUser = nullptr;
// Adds the test's user to what BindLevel does. The user is set last, so the page ends up with
// RequestUser whatever was bound before.
void BindLevelAndUser(THTMLBuffer& page, int32_t id) {
  webtest::BindLevel(page, id);
  page.User = RequestUser;
}

// Fixture for the three kinds of set-point. A test adds the resource it needs, changes it by a
// post, by a child or by a helper, and checks the value together with the author recorded for it.
class SetPoints : public ::testing::Test {
 protected:
  // The operator's node is called Op1 but its identity is operator1; it is the identity that the
  // tests expect as the author of a change.
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
    WebSessionHooks.BindSession.Install(&BindLevelAndUser);
    rig_.RunSeconds(4);
    operator_ = static_cast<TNodUser*>(rig_.Add(ClassTNodUser, "Op1", &rig_.Root()));
    operator_->SetBuiltInIdentity("operator1");
  }
  // RequestUser outlives the fixture and points to a node of its tree, so it is cleared before the
  // tree goes.
  void TearDown() override {
    RequestUser = nullptr;
    client_.reset();
  }
  // Adds a resource of the class and runs it for half a second. The result is null when the node
  // is not a T; the tests use it unchecked, so cls and T must match.
  template <class T>
  T* Add(const TNodClass& cls, const char* name) {
    auto* r = dynamic_cast<T*>(rig_.AddResource(name, nullptr, cls));
    rig_.RunSeconds(0.5);
    return r;
  }
  std::string Url(TNod* node, int32_t code) { return GetUrlPath(node) + "-" + std::to_string(code); }
  // The page with its non-breaking blanks read as blanks.
  std::string Get(TNod* node, int32_t code, int level = 3) {
    std::string page = client_->Get(Url(node, code), level).Body;
    for (size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at))
      page.replace(at, 6, " ");
    return page;
  }
  void Post(TNod* node, int32_t code, const std::string& body, int level = 3) {
    client_->Post(Url(node, code), body, level);
  }
  // The posted field that sets the child of the resource.
  static std::string Field(TNod& r, int32_t id, const std::string& value) {
    return r.ChildById(id)->GetPath() + "=" + value;
  }
  // Counts the journal events that come from this resource, of whatever sort. The resource must
  // have its journal switched on, and callers compare with a count taken beforehand.
  int PulsesOf(TNodRess& r) {
    int n = 0;
    for (const TJrnlEvent& e : rig_.Events()) n += e.SourceNode == &r ? 1 : 0;
    return n;
  }

  TResourceRig rig_;
  std::unique_ptr<webtest::TWebClient> client_;
  TNodUser* operator_ = nullptr;
};

// Walks the value through changing limits. Writing 25 under a maximum of 20 stores 20, and the
// value before it, 15, moves to Last.
TEST_F(SetPoints, AnalogLimitsHoldTheValueAndKeepThePreviousOne) {
  auto* r = Add<TNodRessSetPointAnalog>(ClassTNodRessSetPointAnalog, "Temp");
  // Written while both limits are still 0 and so do not bind; this is the value expected later in
  // Last.
  SetChildDouble(*r, kSetPointValue, 15);
  SetChildDouble(*r, kSetPointMaxLimit, 20);
  SetChildDouble(*r, kSetPointMinLimit, 10);
  SetChildDouble(*r, kSetPointValue, 25);
  EXPECT_EQ(r->Value(), 20);
  EXPECT_EQ(r->Last(), 15);
  // A maximum below the minimum becomes the minimum, and the value moves into the new range.
  SetChildDouble(*r, kSetPointMinLimit, 22);
  // 12 lies below the minimum of 22, so the maximum is stored as 22 and the only value left is 22.
  SetChildDouble(*r, kSetPointMaxLimit, 12);
  EXPECT_EQ(r->MaxLimit(), 22);
  EXPECT_EQ(r->Value(), 22);
  // Limits 0 and 0: none.
  SetChildDouble(*r, kSetPointMinLimit, 0);
  SetChildDouble(*r, kSetPointMaxLimit, 0);
  SetChildDouble(*r, kSetPointValue, -400);
  EXPECT_EQ(r->Value(), -400);
}

// Checks the status text of both kinds: the digital one from a template, the analog one from
// decimals and unit.
TEST_F(SetPoints, StatusTemplatesShowTheUserAndTheValues) {
  auto* d = Add<TNodRessSetPointDigital>(ClassTNodRessSetPointDigital, "Pump");
  // The marks need not come in order. ^1 gives the author, ^2 the present value and ^3 the
  // previous one, so a post of 1 over OFF reads "operator1: OFF -> ON".
  SetChildText(*d, kSetPointKeyStrEtat, "^1: ^3 -> ^2");
  RequestUser = operator_;
  Post(d, 10, Field(*d, kSetPointValue, "1"), 3);
  EXPECT_TRUE(d->Value());
  EXPECT_EQ(d->GetStatusText(), "operator1: OFF -> ON");
  auto* a = Add<TNodRessSetPointAnalog>(ClassTNodRessSetPointAnalog, "Room");
  SetChildSmall(*a, kSetPointDecimal, 1);
  SetChildText(*a, kSetPointUnit, Utf8ToAnsi("°C"));
  // With one decimal 21.26 is rounded to 21.3, and not only in the text: Value() returns the
  // rounded number too.
  SetChildDouble(*a, kSetPointValue, 21.26);
  // The kernel's decimal texts carry a comma.
  EXPECT_EQ(AnsiToUtf8(a->GetStatusText()), "21,3 °C");
  EXPECT_EQ(a->Value(), 21.3) << "read back with its decimals";
  EXPECT_EQ(a->GetShortStatus(), "=  C :      21,3") << "the unit without accents, on 3 characters";
}

// Follows the author and the pulse through three writes: a new value from a logged user, the same
// value again, and a new value set from code.
TEST_F(SetPoints, EveryChangeNamesItsAuthorAndPulsesOnce) {
  auto* t = Add<TNodRessSetPointString>(ClassTNodRessSetPointString, "Mode");
  // Without this the pulses would leave no journal events for PulsesOf to count.
  SetChildLong(*t, kRessJrnl, kJrnlAppearance);
  rig_.RunSeconds(1);
  // Taken after a second of running, so that events from setting up the resource do not count.
  const int before = PulsesOf(*t);
  RequestUser = operator_;
  Post(t, 10, Field(*t, kSetPointValue, "Eco"), 3);
  EXPECT_EQ(t->Value(), "Eco");
  EXPECT_EQ(t->UserIdentity(), "operator1");
  rig_.RunSeconds(0.3);
  EXPECT_FALSE(t->Witness()) << "one cycle only";
  EXPECT_EQ(PulsesOf(*t), before + 1);
  // The same value again: no pulse, no new author.
  RequestUser = nullptr;
  // Sent without a user on purpose: if the equal value were taken as a change, the author would no
  // longer be operator1.
  Post(t, 10, Field(*t, kSetPointValue, "Eco"), 3);
  EXPECT_FALSE(t->ChangePulse());
  EXPECT_EQ(t->UserIdentity(), "operator1");
  // A change from a link or the code: an outside source.
  SetChildText(*t, kSetPointValue, "Confort");
  EXPECT_EQ(t->UserIdentity(), "une source externe");
  EXPECT_EQ(t->Last(), "Eco");
  rig_.RunSeconds(0.3);
  // One more than after the first post, so the repeated value left no event and the change from
  // code left one.
  EXPECT_EQ(PulsesOf(*t), before + 2);
}

// The limits act on the preset when it is written: 45 is kept as 30. Raising Set then copies it
// into the value, which counts as a change from an outside source.
TEST_F(SetPoints, TheSetInputCopiesThePresetThroughTheLimits) {
  auto* a = Add<TNodRessSetPointAnalog>(ClassTNodRessSetPointAnalog, "Preset");
  SetChildDouble(*a, kSetPointMaxLimit, 30);
  SetChildDouble(*a, kSetPointPreset, 45);
  EXPECT_EQ(GetChildDouble(*a, kSetPointPreset), 30) << "held to the limits";
  SetChildBoolean(*a, kSetPointSet, true);
  EXPECT_EQ(a->Value(), 30);
  EXPECT_EQ(a->UserIdentity(), "une source externe");
}

TEST_F(SetPoints, PanelHelpersToggleAndSetWithThePanelsUser) {
  auto* d = Add<TNodRessSetPointDigital>(ClassTNodRessSetPointDigital, "Light");
  // Set to true while the value is still false. A toggle that copied the old value into Last would
  // turn it to false and be noticed.
  SetChildBoolean(*d, kSetPointLast, true);
  // PanelUserIdentity gives the identity of the logged user, or the label of the node passed first
  // when there is no user.
  ToggleDigitalSetPoint(*d, PanelUserIdentity(*d, operator_));
  EXPECT_TRUE(d->Value());
  EXPECT_TRUE(d->Last()) << "the toggle leaves LastSetPoint";
  EXPECT_EQ(d->UserIdentity(), "operator1");
  ToggleDigitalSetPoint(*d, PanelUserIdentity(*d, nullptr));
  EXPECT_FALSE(d->Value());
  EXPECT_EQ(d->UserIdentity(), "Light") << "no logged user: the panel's label";
  auto* t = Add<TNodRessSetPointString>(ClassTNodRessSetPointString, "Text");
  SetSetPointFromText(*t, "Auto", "panel");
  EXPECT_EQ(t->Value(), "Auto");
  EXPECT_EQ(t->UserIdentity(), "panel");
  // Sent under another name, so that a write that got through would show in the author even where
  // the text looks alike.
  SetSetPointFromText(*t, "AUTO", "other");
  SetSetPointFromText(*t, "", "other");
  EXPECT_EQ(t->Value(), "Auto") << "same text without regard to case, or empty: nothing";
  EXPECT_EQ(t->UserIdentity(), "panel");
  // Identities are cut to 63 characters and compared without regard to case.
  t->SetUserIdentity(std::string(80, 'x'));
  EXPECT_EQ(t->UserIdentity(), std::string(63, 'x'));
}

// Covers the texts exchanged with the outside. GetValueText also reports a kind through its last
// argument: 1 for the digital set-point and 2 for the analog one.
TEST_F(SetPoints, RemoteTextsAndValueTexts) {
  auto* d = Add<TNodRessSetPointDigital>(ClassTNodRessSetPointDigital, "Fan");
  std::string text;
  uint8_t kind = 0;
  ASSERT_TRUE(d->GetValueText(text, 255, kind));
  EXPECT_EQ(text, "1=ON|#0=OFF");
  EXPECT_EQ(kind, 1);
  // The digital set-point takes this word for on and answers with its first letter in both of its
  // short forms.
  d->SetFromRemoteText("ACTIVE");
  EXPECT_TRUE(d->Value());
  EXPECT_EQ(d->GetRemoteStateText(false), "A");
  EXPECT_EQ(d->GetStateChar(), 'A');
  auto* a = Add<TNodRessSetPointAnalog>(ClassTNodRessSetPointAnalog, "Flow");
  a->SetValueFromText("");
  EXPECT_EQ(a->Value(), 0) << "an empty text is ignored";
  // The decimal comma is read as well as written, so the text comes back unchanged.
  a->SetFromRemoteText("12,5");
  ASSERT_TRUE(a->GetValueText(text, 255, kind));
  EXPECT_EQ(text, "12,5");
  EXPECT_EQ(kind, 2);
}

// Each kind of set-point accepts the command class of its own type. Setting kRessPTClass makes the
// companion, which is then found as the child kRessPT.
TEST_F(SetPoints, PlannedCommandsDescribeAndApplyTheValue) {
  auto* a = Add<TNodRessSetPointAnalog>(ClassTNodRessSetPointAnalog, "Planned");
  bool commandable = false;
  EXPECT_TRUE(a->AcceptsPTClass(kPTClassAnalog, commandable));
  EXPECT_FALSE(a->AcceptsPTClass(kPTClassDigital, commandable));
  SetChildLong(*a, kRessPTClass, static_cast<int32_t>(kPTClassAnalog));
  auto* c = dynamic_cast<TNodPTC_Analog*>(a->ChildById(kRessPT));
  ASSERT_NE(c, nullptr);
  // Changed after the companion exists, so the new number of decimals has to reach it by way of
  // the resource.
  SetChildSmall(*a, kSetPointDecimal, 2);
  EXPECT_EQ(c->Decimals(), 2) << "described again when Decimal changes";
  EXPECT_TRUE(a->HasPTCommands());
  EXPECT_EQ(a->GetPTCQuality(), 2);
  auto* d = Add<TNodRessSetPointDigital>(ClassTNodRessSetPointDigital, "PlannedD");
  EXPECT_TRUE(d->AcceptsPTClass(kPTClassDigital, commandable));
  auto* t = Add<TNodRessSetPointString>(ClassTNodRessSetPointString, "PlannedT");
  EXPECT_TRUE(t->AcceptsPTClass(kPTClassText, commandable));
  SetChildLong(*t, kRessPTClass, static_cast<int32_t>(kPTClassText));
  auto* ct = dynamic_cast<TNodPTC_Text*>(t->ChildById(kRessPT));
  ASSERT_NE(ct, nullptr);
  EXPECT_EQ(ct->MaxLength(), 255);
}

// Switched on, a set-point's companion stays on and its description carries the commandable bit, which the
// data center reads as "this point takes commands".
TEST_F(SetPoints, ASwitchedOnCompanionDescribesItselfAsCommandable) {
  TTestExchangeClient client;
  // Runs the same steps for the digital, analog and text classes; SCOPED_TRACE adds the class to a
  // failure message to tell the rounds apart.
  for (const uint32_t cls : {kPTClassDigital, kPTClassAnalog, kPTClassText}) {
    SCOPED_TRACE(cls);
    const TNodClass& kind = cls == kPTClassDigital  ? ClassTNodRessSetPointDigital
                            : cls == kPTClassAnalog ? ClassTNodRessSetPointAnalog
                                                    : ClassTNodRessSetPointString;
    // The class number is part of the name, which gives the three resources of the loop different
    // names in the one tree.
    auto* r = Add<TNodRess>(kind, ("Sp" + std::to_string(cls)).c_str());
    SetChildLong(*r, kRessPTClass, static_cast<int32_t>(cls));
    auto* c = dynamic_cast<TNodPTC*>(r->ChildById(kRessPT));
    ASSERT_NE(c, nullptr);
    SetAsBoolean(*c, true);
    // Read back because a companion may not stay on; it does here since the set-point has commands
    // to offer.
    EXPECT_TRUE(GetAsBoolean(*c)) << "the set-point offers commands";
    TExchangeItem item;
    client.Build(*c, 0, item);
    ASSERT_EQ(item.Kind, kExchangeItemDescription);
    // Field 2 of the header, split at the bars, holds the flags as a number in text form. Only the
    // commandable bit is looked at.
    const uint32_t info = static_cast<uint32_t>(StrToInt(GetField(item.Header, 2, '|')));
    EXPECT_NE(info & kPTCActiveBit, 0u) << item.Header;
    SetAsBoolean(*c, false);
    // Built again after switching off, since the header in item still describes the earlier state;
    // this time the bit must be clear.
    client.Build(*c, 0, item);
    EXPECT_EQ(static_cast<uint32_t>(StrToInt(GetField(item.Header, 2, '|'))) & kPTCActiveBit, 0u)
        << item.Header;
  }
}

// Compares what the pages offer at level 3 and at level 1. The format row is missing for the
// guest, and a post at that level leaves the value off.
TEST_F(SetPoints, PagesShowTheirRowsByRights) {
  auto* d = Add<TNodRessSetPointDigital>(ClassTNodRessSetPointDigital, "Valve");
  std::string page = Get(d, 10, 3);
  EXPECT_NE(page.find("Consigne"), std::string::npos);
  EXPECT_NE(page.find(">ON<"), std::string::npos) << page;
  EXPECT_NE(page.find("Format Etat"), std::string::npos);
  page = Get(d, 38, 3);
  EXPECT_NE(page.find("Tags disponibles"), std::string::npos);
  EXPECT_NE(page.find("Ancienne consigne"), std::string::npos);
  // A guest sees the label, not the choice; its post changes nothing.
  page = Get(d, 10, 1);
  EXPECT_EQ(page.find("Format Etat"), std::string::npos);
  Post(d, 10, Field(*d, kSetPointValue, "1"), 1);
  EXPECT_FALSE(d->Value());
  auto* a = Add<TNodRessSetPointAnalog>(ClassTNodRessSetPointAnalog, "Press");
  page = Get(a, 38, 3);
  EXPECT_NE(page.find("Unit"), std::string::npos);
  page = Get(a, 13, 3);
  EXPECT_NE(page.find("Valeurs limites, Minimum"), std::string::npos);
}

// Saves an analog and a digital set-point changed in different ways and reads both back after a
// reload, authors included.
TEST_F(SetPoints, ValuesAndAuthorSurviveSaveAndLoad) {
  auto* a = Add<TNodRessSetPointAnalog>(ClassTNodRessSetPointAnalog, "Kept");
  SetChildSmall(*a, kSetPointDecimal, 1);
  SetChildDouble(*a, kSetPointMinLimit, 5);
  SetChildDouble(*a, kSetPointMaxLimit, 50);
  SetChildText(*a, kSetPointUnit, "bar");
  // Two writes, so that value and previous value differ. Both lie between 5 and 50 and have one
  // decimal, so neither the limits nor the rounding alter them.
  SetChildDouble(*a, kSetPointValue, 7.5);
  SetChildDouble(*a, kSetPointValue, 12.5);
  auto* d = Add<TNodRessSetPointDigital>(ClassTNodRessSetPointDigital, "KeptD");
  SetChildText(*d, kSetPointTrueStr, "Marche");
  // The author comes straight from the argument, which gives the second resource a name other than
  // the outside source of the first.
  ToggleDigitalSetPoint(*d, "panel9");
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunSeconds(4);
  // The pointers a and d belong to the tree that was freed, so both resources are looked up again
  // by path.
  auto* la =
      dynamic_cast<TNodRessSetPointAnalog*>(FindByPath(&rig_.Root(), rig_.Registry().GetPath() + ".Kept"));
  ASSERT_NE(la, nullptr);
  EXPECT_EQ(la->Value(), 12.5);
  EXPECT_EQ(la->Last(), 7.5);
  EXPECT_EQ(la->MinLimit(), 5);
  EXPECT_EQ(la->MaxLimit(), 50);
  EXPECT_EQ(la->Unit(), "bar");
  EXPECT_EQ(la->Decimals(), 1);
  EXPECT_EQ(la->UserIdentity(), "une source externe");
  auto* ld =
      dynamic_cast<TNodRessSetPointDigital*>(FindByPath(&rig_.Root(), rig_.Registry().GetPath() + ".KeptD"));
  ASSERT_NE(ld, nullptr);
  EXPECT_TRUE(ld->Value());
  EXPECT_EQ(ld->Label(true), "Marche");
  EXPECT_EQ(ld->UserIdentity(), "panel9");
  EXPECT_FALSE(ld->ChangePulse()) << "loading is no change";
}

}  // namespace setpoints_test
