// Form events, the window list, the close sequence and the fault box.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/form.h"
#include "host/shell_texts.h"

namespace {

// Records every event a form receives; can send an event from inside an event.
class TRecForm : public TWForm {
 public:
  explicit TRecForm(std::vector<std::string>* log = nullptr, const char* name = "f")
      : log_(log), name_(name) {}
  // DestroyForm is called here because a virtual call made from the base destructor would no
  // longer reach this class's FormEvent, and the last events would go unrecorded.
  ~TRecForm() override { DestroyForm(); }
  void FormEvent(int code) override {
    // The code is recorded before the reactions below, so the order in Events is the order of
    // delivery even when a tick triggers something else.
    Events.push_back(code);
    if (log_) log_->push_back(std::string(name_) + std::to_string(code));
    if (Nested >= 0 && code == 2) SendEvent(Nested);
    if (OnTick && code == 2) OnTick();
  }
  std::vector<int> Events;
  int Nested = -1;
  std::function<void()> OnTick;

 private:
  std::vector<std::string>* log_;
  const char* name_;
};

// Answers questions from a script and records them.
class TScriptBackend : public TFormBackend {
 public:
  bool Confirm(const std::string& text, bool default_yes, TQuestion kind) override {
    Asked.push_back(text);
    Defaults.push_back(default_yes);
    Kinds.push_back(kind);
    // An exhausted script answers no, but the question has already been recorded, so the count of
    // questions stays exact.
    if (Answers.empty()) return false;
    bool a = Answers.front();
    Answers.pop_front();
    return a;
  }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  bool IsDesktop() const override { return false; }
  std::deque<bool> Answers;
  std::vector<std::string> Asked, Errors;
  std::vector<bool> Defaults;
  std::vector<TQuestion> Kinds;
};

class TTestMain : public TWFormMain {
 public:
  ~TTestMain() override { DestroyForm(); }
  bool IsOnline() override { return Online; }
  // The save is merely counted and never reported as finished, which keeps the close pending for
  // the tests to inspect.
  void SaveOnClose() override { ++Saves; }
  std::string RunningObjectPath() override { return Path; }
  bool Online = false;
  int Saves = 0;
  std::string Path = "Object:?";
};

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFormBackend(&backend_); }
  void TearDown() override { SetFormBackend(nullptr); }
  TScriptBackend backend_;
};

TEST_F(FormTest, ShowDeliversCreateShowTickAndRegisters) {
  TRecForm f;
  f.ShowForm();
  EXPECT_EQ(f.Events, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(f.Registered());
  f.SendEvent(0);  // already registered: nothing
  f.SendEvent(9);  // unknown code: ignored
  EXPECT_EQ(f.Events.size(), 3u);
  f.DestroyForm();
  // Closing delivers 4 while the form is still registered and then 5, so a registered form sees
  // both in that order.
  EXPECT_EQ(f.Events, (std::vector<int>{0, 1, 2, 4, 5}));
  EXPECT_FALSE(f.Registered());
  f.DestroyForm();  // once only
  EXPECT_EQ(f.Events.size(), 5u);
}

TEST_F(FormTest, EventsOfUnregisteredFormsAreDropped) {
  TRecForm f;
  for (int code : {1, 2, 3, 4}) f.SendEvent(code);
  EXPECT_TRUE(f.Events.empty());
  f.DestroyForm();  // never registered: 5 but not 4
  EXPECT_EQ(f.Events, (std::vector<int>{5}));
}

TEST_F(FormTest, NoNestedEventsOfOneForm) {
  TRecForm f;
  f.ShowForm();
  // Drops the 0, 1 and 2 that ShowForm delivered, leaving just the events of the loop.
  f.Events.clear();
  for (int nested : {1, 2, 3, 4}) {
    f.Nested = nested;
    f.SendEvent(2);
  }
  // One tick per round and nothing else: the nested codes were dropped. The nested 4 had no effect
  // either, since the form is still registered.
  EXPECT_EQ(f.Events, (std::vector<int>{2, 2, 2, 2}));
  EXPECT_TRUE(f.Registered());
}

TEST_F(FormTest, BroadcastReachesRegisteredFormsInOrderAndSurvivesCloseDuringIt) {
  std::vector<std::string> log;
  EXPECT_EQ(RegisteredFormCount(), 0);
  auto a = std::make_unique<TRecForm>(&log, "a");
  auto b = std::make_unique<TRecForm>(&log, "b");
  auto c = std::make_unique<TRecForm>(&log, "c");
  // Shown in the order a, c, b, which differs from the order of construction, so the log proves
  // that the broadcast follows registration.
  a->ShowForm();
  c->ShowForm();
  b->ShowForm();
  EXPECT_EQ(RegisteredFormCount(), 3);
  // The log now holds the events of showing the forms; they must not mix with those of the
  // broadcast.
  log.clear();
  // "c" closes "b" from its tick; "b" then gets no tick in this broadcast.
  c->OnTick = [&] { b->SendEvent(4); };
  BroadcastFormEvent(2);
  // The 4 reaches "b" although "c" is inside its own tick, because the ban on nested events
  // applies per form. The broadcast must cope with an entry leaving the list while it walks it.
  EXPECT_EQ(log, (std::vector<std::string>{"a2", "c2", "b4"}));
  log.clear();
  BroadcastFormEvent(3);
  EXPECT_EQ(log, (std::vector<std::string>{"a3", "c3"}));
  a.reset();
  b.reset();
  c.reset();
  EXPECT_EQ(RegisteredFormCount(), 0);
  BroadcastFormEvent(2);  // no list: nothing
}

TEST_F(FormTest, CloseSequenceByAnswers) {
  // An online form gets one extra question in front. A no to continuing or quitting ends the
  // sequence with the form open, while a no to saving lets it close at once. A yes to saving
  // answers false and leaves the close pending, because the save has to run first.
  struct Case {
    const char* Name;
    bool Online;
    std::deque<bool> Answers;
    size_t Questions;
    bool CanClose;
    bool Pending;
  };
  const Case cases[] = {
      {"offline quit no", false, {false}, 1, false, false},
      {"offline quit yes save no", false, {true, false}, 2, true, false},
      {"offline quit yes save yes", false, {true, true}, 2, false, true},
      {"online continue no", true, {false}, 1, false, false},
      {"online continue yes quit no", true, {true, false}, 2, false, false},
      {"online all yes", true, {true, true, true}, 3, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Declared before the form, so it is destroyed after it and the form's destructor still finds
    // its backend.
    TScriptBackend script;
    SetFormBackend(&script);
    TTestMain m;
    m.Online = c.Online;
    script.Answers = c.Answers;
    EXPECT_EQ(m.CloseQuery(), c.CanClose);
    EXPECT_EQ(script.Asked.size(), c.Questions);
    EXPECT_EQ(m.ClosePending(), c.Pending);
    EXPECT_EQ(m.Saves, c.Pending ? 1 : 0);
  }
}

TEST_F(FormTest, CloseQuestionsTextsDefaultsAndSecondClose) {
  TTestMain m;
  m.Online = true;
  backend_.Answers = {true, true, true};
  EXPECT_FALSE(m.CloseQuery());
  ASSERT_EQ(backend_.Asked.size(), 3u);
  EXPECT_EQ(backend_.Asked[0], GetText(kTxtOnLine) + "\r" + GetText(kTxtContinue));
  EXPECT_EQ(backend_.Asked[1], "Do you really want to quit orvo-Data-PC ?");
  EXPECT_EQ(backend_.Asked[2], "Would you like to save changes ?");
  // Only the save question defaults to yes, so confirming by habit neither quits nor loses
  // changes.
  EXPECT_EQ(backend_.Defaults, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(backend_.Kinds, (std::vector<TQuestion>{TQuestion::kOnLine, TQuestion::kQuit, TQuestion::kSave}));
  // Second close while the save is pending: closes without asking.
  EXPECT_TRUE(m.CloseQuery());
  EXPECT_EQ(backend_.Asked.size(), 3u);
  EXPECT_FALSE(m.ClosePending());
}

class TPauseProbe : public TFormBackend {
 public:
  bool Confirm(const std::string& text, bool default_yes, TQuestion kind) override {
    Text = text;
    DefaultYes = default_yes;
    Kind = kind;
    // The pause has to be sampled inside the box, because it is lifted again by the time
    // HandleException returns.
    PausedDuringBox = Form && Form->Paused();
    return Answer;
  }
  void ShowError(const std::string& text) override { Errors.push_back(text); }
  bool IsDesktop() const override { return false; }
  TWFormMain* Form = nullptr;
  // DefaultYes starts as true, the opposite of what the fault test expects, so that check cannot
  // pass unless Confirm was really called.
  bool Answer = false, PausedDuringBox = false, DefaultYes = true;
  TQuestion Kind = TQuestion::kGeneral;
  std::string Text;
  std::vector<std::string> Errors;
};

TEST_F(FormTest, FaultBoxPausesAndNoKeepsRunning) {
  TPauseProbe probe;
  SetFormBackend(&probe);
  TTestMain m;
  probe.Form = &m;
  m.Path = "Object::Net.X";
  m.HandleException("Range check error");
  EXPECT_TRUE(probe.PausedDuringBox);
  EXPECT_FALSE(m.Paused());
  EXPECT_FALSE(probe.DefaultYes);
  EXPECT_EQ(probe.Kind, TQuestion::kFault);
  EXPECT_EQ(probe.Text,
            "Erreur Fatale\r\nObject::Net.X\r\nRange check error\r\nWould you like to quit ? orvo-Data-PC ?");
  EXPECT_FALSE(m.TerminateRequested());
  EXPECT_TRUE(probe.Errors.empty());

  probe.Answer = true;
  m.HandleException("boom.");
  EXPECT_TRUE(m.TerminateRequested());
  // "boom." keeps its single final point, while the empty message below becomes "." on its own.
  EXPECT_EQ(probe.Errors, (std::vector<std::string>{"boom."}));
  m.HandleException("");
  EXPECT_EQ(probe.Errors.back(), ".");
}

TEST_F(FormTest, FaultBoxTextIsCutAt255) {
  std::string text = FaultBoxText("Object:?", std::string(400, 'x'));
  EXPECT_EQ(text.size(), 255u);
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(text.rfind("Erreur Fatale\r\nObject:?\r\nxxx", 0), 0u);
}

TEST_F(FormTest, QuestionsWithoutBackendAnswerNo) {
  // With no backend there is nobody to ask, and both helpers must fall to the answer that changes
  // nothing.
  SetFormBackend(nullptr);
  EXPECT_FALSE(ConfirmYesNo("?"));
  EXPECT_FALSE(ConfirmYesNoDefaultNo("?"));
}

}  // namespace
