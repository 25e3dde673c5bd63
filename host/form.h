// The form layer: the base of the program's windows, their events and the global window list, the Yes/No
// question boxes and the fault box of the main window.
//
// A form is a window of the program. Whether it is drawn on a desktop (a view given by the desktop backend)
// or not at all (headless) does not change its events: the main loop sends event 2 to every registered form
// each tick, questions are answered by the backend (a person, or the headless policy).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// What a question is about; the headless backend answers by it (a desktop shows the box and a person
// answers).
enum class TQuestion : uint8_t {
  kGeneral,  // any other question: the box's default button
  kOnLine,   // "The system is on line. Would you like to continue ?": Yes (the close request goes on)
  kQuit,     // "Do you really want to quit ...": Yes (a close request is a quit)
  kSave,     // "Would you like to save changes ?": the --save-on-exit answer
  kFault,    // the fault box "... Would you like to quit ?": No (the program keeps running)
};

// The drawn part of a form; forms without a view (headless) keep only their own position fields.
class TFormView {
 public:
  virtual ~TFormView() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual void MoveTo(int left, int top) = 0;
  // The current bounds and visibility of the window on the screen.
  virtual void GetBounds(int& left, int& top, int& width, int& height, bool& visible) = 0;
};

class TWFormMain;

// The window framework: questions, the standard error box, and the views of the windows.
class TFormBackend {
 public:
  virtual ~TFormBackend() = default;
  // A modal Yes/No question with the application title as caption; true for Yes.
  virtual bool Confirm(const std::string& text, bool default_yes, TQuestion kind) = 0;
  // The standard error box (shown before the program ends after a fault).
  virtual void ShowError(const std::string& text) = 0;
  // True when windows are drawn on a desktop.
  virtual bool IsDesktop() const = 0;
  // Called after each main-loop tick: lets the desktop draw and handle its input.
  virtual void Pump() {}
};

// The backend used by the question functions (the framework's application object); nil answers No.
void SetFormBackend(TFormBackend* backend);
TFormBackend* FormBackend();

// Modal Yes/No box, Yes as default button; true when Yes was pressed.
bool ConfirmYesNo(const std::string& text, TQuestion kind = TQuestion::kGeneral);
// Modal Yes/No box, No as default button; true when Yes was pressed.
bool ConfirmYesNoDefaultNo(const std::string& text, TQuestion kind = TQuestion::kGeneral);

class TWForm {
 public:
  // Form event codes.
  static constexpr int kEventCreate = 0;
  static constexpr int kEventShow = 1;
  static constexpr int kEventTick = 2;
  static constexpr int kEventUser = 3;
  static constexpr int kEventClose = 4;
  static constexpr int kEventDestroy = 5;

  TWForm();
  // A derived form must call DestroyForm() in its own destructor so that events 4 and 5 reach its FormEvent;
  // the base destructor only takes the form out of the window list.
  virtual ~TWForm();
  TWForm(const TWForm&) = delete;
  TWForm& operator=(const TWForm&) = delete;

  // The form's own operation for every event (empty here).
  virtual void FormEvent(int code);
  // Delivers a form event by the rules of the window list (codes above 5 are ignored).
  void SendEvent(int code);
  // Event 0 (registers the form, then 1 and 2), then shows the window.
  virtual void ShowForm();
  // Events 4 and 5, then the view is released. Runs once; later calls do nothing.
  void DestroyForm();

  bool Registered() const { return registered_; }

  // The window's view (nil when not drawn). The form owns it.
  void SetView(std::unique_ptr<TFormView> view);
  TFormView* View() const { return view_.get(); }

  // Position and visibility; with a view they follow the window on the screen.
  void GetBounds(int& left, int& top, int& width, int& height, bool& visible) const;
  void SetBounds(int left, int top, int width, int height);
  void MoveTo(int left, int top);
  void SetVisible(bool visible) { visible_ = visible; }
  void SetCaption(const std::string& text);
  const std::string& Caption() const { return caption_; }

 private:
  bool registered_ = false;
  bool event_in_progress_ = false;
  bool destroyed_ = false;
  std::unique_ptr<TFormView> view_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = false;
  std::string caption_;
};

// Sends the code to every registered form, in list order.
void BroadcastFormEvent(int code);
// Number of registered forms (for tests and diagnostics).
int RegisteredFormCount();

// The base of the main window: the fault box and the confirmed close sequence.
class TWFormMain : public TWForm {
 public:
  TWFormMain();
  ~TWFormMain() override;

  // True while the fault box is open: the main loop runs no scheduler pass and no window tick.
  bool Paused() const { return pause_; }
  bool ClosePending() const { return close_pending_; }
  // Set when the fault box was answered Yes: the program ends.
  bool TerminateRequested() const { return terminate_; }

  // The fault box: shows the fault and asks whether to quit.
  void HandleException(const std::string& message);
  // The confirmed close sequence; answers whether the window may close now.
  bool CloseQuery();

  // The path text of the node the scheduler is running ("Object:?" when none).
  virtual std::string RunningObjectPath();
  // True when the system is in a session with a peer.
  virtual bool IsOnline();
  // Stores what must be kept before the window closes.
  virtual void SaveOnClose();
  // Ends the application (the fault box was answered Yes).
  virtual void Terminate();

 protected:
  void SetClosePending(bool on) { close_pending_ = on; }

 private:
  bool pause_ = false;
  bool close_pending_ = false;
  bool terminate_ = false;
};

// The fault box text: "Fatal Error" CR LF object path CR LF message CR LF "Would you like to quit ?" title "
// ?", cut to 255 characters.
std::string FaultBoxText(const std::string& object_path, const std::string& message);
