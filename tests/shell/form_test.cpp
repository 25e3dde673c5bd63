// Form events, the window list, the close sequence and the fault box.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/host/form.h"
#include "shell/host/shell_texts.h"

namespace {

// Records every event a form receives; can send an event from inside an event.
class TRecForm : public TWForm {
 public:
  // Several forms can share one log, which then shows the order of events across forms. Both the
  // log and the name are kept as pointers, so they must outlive the form.
  explicit TRecForm(std::vector<std::string>* log = nullptr, const char* name = "f")
      : log_(log), name_(name) {}
  // DestroyForm runs here because events sent from the base destructor would no longer reach this
  // class's FormEvent.
  ~TRecForm() override { DestroyForm(); }
  void FormEvent(int code) override {
    events.push_back(code);
    if (log_) log_->push_back(std::string(name_) + std::to_string(code));
    // The event is recorded before anything nested is sent, so the outer code comes first in both
    // lists.
    if (nested >= 0 && code == 2) SendEvent(nested);
    if (onTick && code == 2) onTick();
  }
  std::vector<int> events;
  // Negative means no nested event; 0 could not serve for that, as it is an event code.
  int nested = -1;
  std::function<void()> onTick;

 private:
  std::vector<std::string>* log_;
  const char* name_;
};

// Answers questions from a script and records them.
class TScriptBackend : public TFormBackend {
 public:
  bool Confirm(const std::string& text, bool defaultYes, TQuestion kind) override {
    asked.push_back(text);
    defaults.push_back(defaultYes);
    kinds.push_back(kind);
    // An exhausted script answers no, but the question has already been recorded and still counts
    // in asked.
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  bool IsDesktop() const override { return false; }
  std::deque<bool> answers;
  std::vector<std::string> asked, errors;
  std::vector<bool> defaults;
  std::vector<TQuestion> kinds;
};

class TTestMain : public TWFormMain {
 public:
  ~TTestMain() override { DestroyForm(); }
  bool IsOnline() override { return online; }
  // Only counts the call and reports no completion, so a test can look at the state while the save
  // is pending.
  void SaveOnClose() override { ++saves; }
  std::string RunningObjectPath() override { return path; }
  bool online = false;
  int saves = 0;
  std::string path = "Object:?";
};

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFormBackend(&backend); }
  // The backend is registered by address, so it is taken out before the fixture's member is
  // destroyed.
  void TearDown() override { SetFormBackend(nullptr); }
  TScriptBackend backend;
};

TEST_F(FormTest, ShowDeliversCreateShowTickAndRegisters) {
  TRecForm f;
  f.ShowForm();
  EXPECT_EQ(f.events, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(f.Registered());
  f.SendEvent(0);  // already registered: nothing
  f.SendEvent(9);  // unknown code: ignored
  EXPECT_EQ(f.events.size(), 3u);
  // A registered form gets 4, then 5, and leaves the list.
  f.DestroyForm();
  EXPECT_EQ(f.events, (std::vector<int>{0, 1, 2, 4, 5}));
  EXPECT_FALSE(f.Registered());
  f.DestroyForm();  // once only
  EXPECT_EQ(f.events.size(), 5u);
}

TEST_F(FormTest, EventsOfUnregisteredFormsAreDropped) {
  TRecForm f;
  for (int code : {1, 2, 3, 4}) f.SendEvent(code);
  EXPECT_TRUE(f.events.empty());
  f.DestroyForm();  // never registered: 5 but not 4
  EXPECT_EQ(f.events, (std::vector<int>{5}));
}

TEST_F(FormTest, NoNestedEventsOfOneForm) {
  TRecForm f;
  f.ShowForm();
  // Drops the 0, 1, 2 of ShowForm, so that only the events of the loop are compared.
  f.events.clear();
  // Each pass records its outer 2 and loses the nested code. Without that rule nested 2 would
  // recurse without end, and nested 4 would unregister the form.
  for (int nested : {1, 2, 3, 4}) {
    f.nested = nested;
    f.SendEvent(2);
  }
  EXPECT_EQ(f.events, (std::vector<int>{2, 2, 2, 2}));
  EXPECT_TRUE(f.Registered());
}

TEST_F(FormTest, BroadcastReachesRegisteredFormsInOrderAndSurvivesCloseDuringIt) {
  std::vector<std::string> log;
  EXPECT_EQ(RegisteredFormCount(), 0);
  auto a = std::make_unique<TRecForm>(&log, "a");
  auto b = std::make_unique<TRecForm>(&log, "b");
  auto c = std::make_unique<TRecForm>(&log, "c");
  a->ShowForm();
  // Shown as a, c, b, unlike the order of creation, so the log proves that a broadcast follows
  // registration.
  c->ShowForm();
  b->ShowForm();
  EXPECT_EQ(RegisteredFormCount(), 3);
  log.clear();
  // "c" closes "b" from its tick; "b" then gets no tick in this broadcast.
  c->onTick = [&] { b->SendEvent(4); };
  // The ban on nesting holds per form: b accepts its 4 while c is still inside its tick.
  BroadcastFormEvent(2);
  EXPECT_EQ(log, (std::vector<std::string>{"a2", "c2", "b4"}));
  log.clear();
  BroadcastFormEvent(3);
  EXPECT_EQ(log, (std::vector<std::string>{"a3", "c3"}));
  // The forms go before the last tick is broadcast, since c's onTick uses b.
  a.reset();
  b.reset();
  c.reset();
  EXPECT_EQ(RegisteredFormCount(), 0);
  BroadcastFormEvent(2);  // no list: nothing
}

TEST_F(FormTest, CloseSequenceByAnswers) {
  // A no to continue or quit ends the sequence. A no to save lets the form close at once, while a
  // yes starts the save and holds the close back: offline with yes, yes gives two questions,
  // canClose false and pending true.
  struct Case {
    const char* name;
    bool online;
    std::deque<bool> answers;
    size_t questions;
    bool canClose;
    bool pending;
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
    SCOPED_TRACE(c.name);
    // A fresh script per case starts the question count at zero; declared before the form, it also
    // outlives it.
    TScriptBackend script;
    SetFormBackend(&script);
    TTestMain m;
    m.online = c.online;
    script.answers = c.answers;
    EXPECT_EQ(m.CloseQuery(), c.canClose);
    EXPECT_EQ(script.asked.size(), c.questions);
    EXPECT_EQ(m.ClosePending(), c.pending);
    EXPECT_EQ(m.saves, c.pending ? 1 : 0);
  }
}

TEST_F(FormTest, CloseQuestionsTextsDefaultsAndSecondClose) {
  TTestMain m;
  m.online = true;
  backend.answers = {true, true, true};
  EXPECT_FALSE(m.CloseQuery());
  ASSERT_EQ(backend.asked.size(), 3u);
  EXPECT_EQ(backend.asked[0], GetText(kTxtOnLine) + "\r" + GetText(kTxtContinue));
  EXPECT_EQ(backend.asked[1], "Do you really want to quit orvo-Data-PC ?");
  EXPECT_EQ(backend.asked[2], "Would you like to save changes ?");
  // Only the save question defaults to yes.
  EXPECT_EQ(backend.defaults, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(backend.kinds, (std::vector<TQuestion>{TQuestion::kOnLine, TQuestion::kQuit, TQuestion::kSave}));
  // Second close while the save is pending: closes without asking.
  EXPECT_TRUE(m.CloseQuery());
  EXPECT_EQ(backend.asked.size(), 3u);
  // The second close also used up the pending state.
  EXPECT_FALSE(m.ClosePending());
}

class TPauseProbe : public TFormBackend {
 public:
  bool Confirm(const std::string& text, bool defaultYes, TQuestion kind) override {
    text_ = text;
    defaultYes_ = defaultYes;
    kind_ = kind;
    // The pause must be read while the box is open, because it has ended by the time
    // HandleException returns.
    pausedDuringBox = form && form->Paused();
    return answer;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  bool IsDesktop() const override { return false; }
  TWFormMain* form = nullptr;
  // The flags start opposite to what the test expects, so a box that never opened would fail it.
  bool answer = false, pausedDuringBox = false, defaultYes_ = true;
  TQuestion kind_ = TQuestion::kGeneral;
  std::string text_;
  std::vector<std::string> errors;
};

TEST_F(FormTest, FaultBoxPausesAndNoKeepsRunning) {
  TPauseProbe probe;
  SetFormBackend(&probe);
  TTestMain m;
  probe.form = &m;
  m.path = "Object::Net.X";
  m.HandleException("Range check error");
  EXPECT_TRUE(probe.pausedDuringBox);
  EXPECT_FALSE(m.Paused());
  EXPECT_FALSE(probe.defaultYes_);
  EXPECT_EQ(probe.kind_, TQuestion::kFault);
  EXPECT_EQ(probe.text_,
            "Erreur Fatale\r\nObject::Net.X\r\nRange check error\r\nWould you like to quit ? orvo-Data-PC ?");
  EXPECT_FALSE(m.TerminateRequested());
  EXPECT_TRUE(probe.errors.empty());

  // Answering yes requests termination and passes the message to ShowError. A message already
  // ending in a period gets no second one, and an empty one becomes a lone period.
  probe.answer = true;
  m.HandleException("boom.");
  EXPECT_TRUE(m.TerminateRequested());
  EXPECT_EQ(probe.errors, (std::vector<std::string>{"boom."}));
  m.HandleException("");
  EXPECT_EQ(probe.errors.back(), ".");
}

TEST_F(FormTest, FaultBoxTextIsCutAt255) {
  // The two head lines take 15 + 10 = 25 characters, which leaves at most 230 for the rest, so the
  // 400 characters cannot fit.
  std::string text = FaultBoxText("Object:?", std::string(400, 'x'));
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.rfind("Erreur Fatale\r\nObject:?\r\nxxx", 0), 0u);
}

TEST_F(FormTest, QuestionsWithoutBackendAnswerNo) {
  // Replaces the backend that SetUp installed; with none, both helpers return false.
  SetFormBackend(nullptr);
  EXPECT_FALSE(ConfirmYesNo("?"));
  EXPECT_FALSE(ConfirmYesNoDefaultNo("?"));
}

}  // namespace
