// The desktop window framework on FLTK 1.3: the main window, the question boxes and the error box. FLTK runs
// inside the program's own loop: the X connection is one more watched descriptor, and each tick lets FLTK
// handle its input and draw. While a modal box waits in FLTK's own loop, the program's loop descriptor is
// handed to FLTK so that ticks (with the scheduler paused by the box's owner) keep running.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdlib>

#include "host/event_loop.h"
#include "host/log.h"
#include "host/shell_open.h"
#include "host/shell_texts.h"
#include "shell/backends.h"
#include "shell/main_window.h"
#include "shell/trace_window.h"

namespace {

// Kernel text (Windows-1252, CR LF line ends) to an FLTK label (UTF-8, LF, "@" kept as a character).
std::string LabelText(const std::string& text) {
  // CR LF becomes one LF and a lone CR becomes an LF too. FLTK reads "@" in a label as the start
  // of a symbol and draws "@@" as one plain "@", so "a@b" must become "a@@b". The characters
  // tested here are ASCII, so the conversion to UTF-8 can come last.
  std::string flat;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      flat += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '@') {
      flat += "@@";
    } else {
      flat += c;
    }
  }
  return Cp1252ToUtf8(flat);
}

constexpr Fl_Color kLabelGrey = FL_DARK3;

// A text label that reports a double-click.
class TLabel : public Fl_Box {
 public:
  TLabel(int x, int y, int w, int h, TMainFiche& form) : Fl_Box(x, y, w, h), form_(form) {
    align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
    labelcolor(kLabelGrey);
    labelfont(FL_HELVETICA);
    labelsize(12);
  }
  int handle(int event) override {
    if (event == FL_PUSH) {
      // FLTK counts clicks from 0, so a value above 0 means the second or a later push of a quick
      // series. Returning 1 claims the push even for a single click, which then has no effect.
      if (Fl::event_clicks() > 0) form_.Monitor();
      return 1;
    }
    return Fl_Box::handle(event);
  }

 private:
  TMainFiche& form_;
};

// The logo picture: our own drawing; a double-click opens the local web server in the browser.
class TLogo : public Fl_Box {
 public:
  TLogo(int x, int y, int w, int h, TMainFiche& form) : Fl_Box(x, y, w, h), form_(form) {}
  void draw() override {
    // This replaces Fl_Box's own drawing, so the background has to be painted before the shapes.
    fl_color(FL_WHITE);
    fl_rectf(x(), y(), w(), h());
    Fl_Color teal = fl_rgb_color(0, 128, 128);
    fl_color(teal);
    fl_line_style(FL_SOLID, 6);
    // Ring and disc share one centre: 20 + 70 / 2 = 55 and 45 + 20 / 2 = 55, both across and down.
    fl_arc(x() + 20, y() + 20, 70, 70, 0, 360);
    // The line style is global to FLTK's drawing; without this reset, later shapes would also get
    // 6 pixel lines.
    fl_line_style(0);
    fl_pie(x() + 45, y() + 45, 20, 20, 0, 360);
    fl_font(FL_HELVETICA_BOLD, 40);
    fl_draw("orvo", x() + 20, y() + 150);
    fl_color(kLabelGrey);
    fl_font(FL_HELVETICA, 14);
    fl_draw("Data-PC", x() + 24, y() + 172);
  }
  int handle(int event) override {
    if (event == FL_PUSH) {
      if (Fl::event_clicks() > 0) form_.LanceIE();
      return 1;
    }
    return Fl_Box::handle(event);
  }

 private:
  TMainFiche& form_;
};

// Links the form and the FLTK window both ways: the form drives the window through the TMainView
// methods, while double-clicks and the close button call back into the form. The form is held by
// reference, so it has to outlive the view.
class TFltkMainView : public TMainView {
 public:
  explicit TFltkMainView(TMainFiche& form) : form_(form) {
    // A new window becomes FLTK's current group, so widgets made from here to end() become its
    // children. The window owns them, which is why the destructor deletes the window alone.
    window_ = new Fl_Double_Window(TMainFiche::kClientWidth, TMainFiche::kClientHeight, kAppTitle);
    window_->color(FL_WHITE);
    // Equal minimum and maximum sizes make the window fixed.
    window_->size_range(TMainFiche::kClientWidth, TMainFiche::kClientHeight, TMainFiche::kClientWidth,
                        TMainFiche::kClientHeight);
    logo_ = new TLogo(0, 0, 289, 208, form);
    logo_->hide();
    // Rows start at y 5, 25 and 45. The labels lie over the logo's area and must be made after it,
    // because FLTK draws children in the order they were added.
    for (int i = 0; i < 3; ++i) labels_[i] = new TLabel(111, 5 + 20 * i, 160, 20, form);
    window_->end();
    window_->callback(&TFltkMainView::CloseCallback, this);
    // Copies the texts the form holds at this moment. Indices run from 1 to 3; SetVersionText
    // subtracts 1 for the array.
    for (int i = 1; i <= 3; ++i) SetVersionText(i, form.VersionText(i));
  }
  ~TFltkMainView() override { delete window_; }

  void Show() override { window_->show(); }
  void Hide() override { window_->hide(); }
  void SetCaption(const std::string& text) override { window_->copy_label(Cp1252ToUtf8(text).c_str()); }
  void MoveTo(int left, int top) override { window_->position(left, top); }
  void GetBounds(int& left, int& top, int& width, int& height, bool& visible) override {
    left = window_->x();
    top = window_->y();
    width = window_->w();
    height = window_->h();
    visible = window_->visible() != 0;
  }
  void SetVersionText(int index, const std::string& text) override {
    // copy_label gives the widget its own copy; the converted string is gone after this statement.
    labels_[index - 1]->copy_label(LabelText(text).c_str());
    // The labels have no box and do not erase their old text, so the whole window is redrawn to
    // repaint the background first.
    window_->redraw();
  }
  void SetLogoVisible(bool visible) override {
    if (visible) {
      logo_->show();
    } else {
      logo_->hide();
    }
    window_->redraw();
  }

 private:
  // The close button (and Escape, which FLTK routes here too: ignored, the window has no Escape action).
  static void CloseCallback(Fl_Widget*, void* data) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    // Setting a callback replaces FLTK's default one, which would hide the window, so the decision
    // to close is left to the form.
    static_cast<TFltkMainView*>(data)->form_.CloseButton();
  }

  TMainFiche& form_;
  Fl_Double_Window* window_;
  TLogo* logo_;
  TLabel* labels_[3];
};

// The trace list: one row per item, 13 pixels high, the background by direction, black text.
class TTraceListBox : public Fl_Widget {
 public:
  TTraceListBox(int x, int y, int w, int h, TWMonitor& form) : Fl_Widget(x, y, w, h), form_(form) {}
  void draw() override {
    fl_push_clip(x(), y(), w(), h());
    fl_color(FL_WHITE);
    fl_rectf(x(), y(), w(), h());
    // Without a list, only the white background is drawn.
    if (const TWinScroll* list = form_.List()) {
      size_t rows = static_cast<size_t>(h() / TWinScroll::kItemHeight);
      // Shows the tail of the list: a height of 100 gives 100 / 13 = 7 whole rows, so with 10
      // items drawing starts at item 3. When everything fits it starts at 0.
      size_t first = list->Count() > rows ? list->Count() - rows : 0;
      fl_font(FL_HELVETICA, 11);
      int top = y();
      for (size_t i = first; i < list->Count(); ++i, top += TWinScroll::kItemHeight) {
        const std::string& item = list->Item(i);
        TTraceItemLook look = TraceItemLook(item);
        // Background holds red in bits 16 to 23, green in 8 to 15 and blue in the lowest 8. The
        // casts drop the higher bits, so 0xFF8000 gives 255, 128, 0.
        fl_color(fl_rgb_color(static_cast<uchar>(look.Background >> 16),
                              static_cast<uchar>(look.Background >> 8), static_cast<uchar>(look.Background)));
        fl_rectf(x(), top, w(), TWinScroll::kItemHeight);
        fl_color(FL_BLACK);
        std::string text = Cp1252ToUtf8(TraceItemText(item));
        // This form of fl_draw takes a byte count and draws "@" as it stands, so the text needs no
        // doubling by LabelText. Its y is the baseline, hence the font height less the descent.
        fl_draw(text.c_str(), static_cast<int>(text.size()), x() + 2, top + 1 + fl_height() - fl_descent());
      }
    }
    fl_pop_clip();
  }

 private:
  TWMonitor& form_;
};

// The trace window: the tool panel (circuit filter, Save, Clear, Stop and TCP buttons) over the list.
class TFltkMonitorView : public TMonitorView {
 public:
  explicit TFltkMonitorView(TWMonitor& form) : form_(form) {
    const int panel = TWMonitor::kToolPanelHeight;
    window_ = new Fl_Double_Window(TWMonitor::kWidth, TWMonitor::kHeight, "WMonitor");
    filter_ = new Fl_Input(8, 10, 90, 24);
    filter_->tooltip("Filtre Num\xC3\xA9ro CV");
    // Reports each edit at once instead of waiting for Enter or a loss of focus.
    filter_->when(FL_WHEN_CHANGED);
    filter_->callback(&TFltkMonitorView::FilterChanged, this);
    struct {
      const char* Label;
      const char* Hint;
      bool Toggle;
    } const buttons[4] = {{"Save", "Save Monitor", true},
                          {"Clear", "Clear Monitor", false},
                          {"Stop", "Stop Monitor", true},
                          {"TCP", "TCP Monitor", true}};
    // Buttons are 48 wide and 52 apart: the first starts 214 pixels from the right edge and the
    // last ends 10 from it.
    int bx = TWMonitor::kWidth - 4 * 52 - 6;
    for (int i = 0; i < 4; ++i, bx += 52) {
      buttons_[i] = new Fl_Button(bx, 8, 48, 28, buttons[i].Label);
      buttons_[i]->tooltip(buttons[i].Hint);
      buttons_[i]->type(buttons[i].Toggle ? FL_TOGGLE_BUTTON : FL_NORMAL_BUTTON);
      buttons_[i]->box(FL_FLAT_BOX);
      buttons_[i]->down_box(FL_DOWN_BOX);
      buttons_[i]->labelsize(12);
      buttons_[i]->argument(i);
      buttons_[i]->callback(&TFltkMonitorView::ButtonClicked, this);
    }
    list_ = new TTraceListBox(0, panel, TWMonitor::kWidth, TWMonitor::kHeight - panel, form);
    // Changes of the window's height go to the list; the panel above keeps its own.
    window_->resizable(list_);
    window_->end();
    window_->callback(&TFltkMonitorView::CloseCallback, this);
  }
  ~TFltkMonitorView() override { delete window_; }

  void Show() override { window_->show(); }
  void Hide() override { window_->hide(); }
  void SetCaption(const std::string& text) override { window_->copy_label(Cp1252ToUtf8(text).c_str()); }
  void MoveTo(int left, int top) override { window_->position(left, top); }
  void GetBounds(int& left, int& top, int& width, int& height, bool& visible) override {
    left = window_->x();
    top = window_->y();
    width = window_->w();
    height = window_->h();
    visible = window_->visible() != 0;
  }
  void ListChanged() override {
    list_->redraw();
    // redraw() only marks the list as dirty; the flush paints it now instead of at FLTK's next
    // pass.
    if (window_->shown()) Fl::flush();
  }
  int ListHeight() override { return list_->h(); }

 private:
  static void FilterChanged(Fl_Widget*, void* data) {
    auto* self = static_cast<TFltkMonitorView*>(data);
    self->form_.SetCircuitFilterText(self->filter_->value());
  }
  static void ButtonClicked(Fl_Widget* w, void* data) {
    auto* self = static_cast<TFltkMonitorView*>(data);
    switch (w->argument()) {
      case 0:
        self->form_.BpMonitorSaveClick();
        break;
      case 1:
        self->form_.BpMonitorClearClick();
        break;
      case 2:
        self->form_.BpMonitorStopClick();
        break;
      default:
        self->form_.BpMonitorTCPClick();
        break;
    }
  }
  // The close button hides the window; the main window frees it when it closes.
  static void CloseCallback(Fl_Widget*, void* data) { static_cast<TFltkMonitorView*>(data)->window_->hide(); }

  TWMonitor& form_;
  Fl_Double_Window* window_;
  Fl_Input* filter_;
  Fl_Button* buttons_[4];
  TTraceListBox* list_;
};

// Joins two event loops. Normally the program's loop leads, and Pump and FdReady let FLTK work;
// while a box is open, FLTK's loop leads and calls the program's loop through LoopReady.
// modal_depth_ tells which case holds. Init must succeed before any window is made, and the loop
// must outlive this object, since the destructor calls it.
class TDesktopBackend : public TShellBackend, public TFdOwner {
 public:
  TDesktopBackend(TEventLoop& loop, bool save_on_exit) : loop_(loop), policy_(save_on_exit) {}
  ~TDesktopBackend() override {
    // xfd_ is set only by a successful Init, so a backend that failed to open leaves the loop
    // alone.
    if (xfd_ >= 0) loop_.Unwatch(xfd_);
  }

  bool Init(std::string& why) {
    const char* name = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset.
    if (!name || !*name) {
      why = "no display";
      return false;
    }
    // The connection is opened here first because FLTK's own opening ends the program when the
    // display cannot be reached. Once open, it is handed to FLTK, so both use the same one.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
      why = std::string("cannot open the display ") + name;
      return false;
    }
    fl_open_display(display);
    xfd_ = ConnectionNumber(fl_display);
    return true;
  }

  // The loop is opened after the backend is made: the X connection is watched from the first pump on.
  void WatchDisplay() {
    // A Watch that returns false leaves watching_ unset, so the next Pump tries again.
    if (!watching_ && xfd_ >= 0) watching_ = loop_.Watch(xfd_, kFdRead, this);
  }

  void FdReady(int, uint32_t) override {
    // While a box is open, its Fl::wait handles the X input; a check from here would enter FLTK
    // again from inside that wait.
    if (modal_depth_ == 0) Fl::check();
  }

  void Pump() override {
    WatchDisplay();
    opener_.Reap();
    // Needed besides FdReady: Xlib may already have read events into its own queue, where the
    // descriptor no longer shows them, and redraws and timeouts make no input at all.
    if (modal_depth_ == 0) Fl::check();
  }

  bool Confirm(const std::string& text, bool default_yes, TQuestion kind) override {
    // Tested when the question is asked; a box already open is not affected by a later
    // SetUnattended.
    if (Unattended()) return policy_.Confirm(text, default_yes, kind);
    return RunBox(text, "?", true, default_yes);
  }

  void ShowError(const std::string& text) override {
    if (Unattended()) {
      policy_.ShowError(text);
      return;
    }
    // There is only an OK button, so the answer is dropped.
    RunBox(text, "!", false, true);
  }

  bool IsDesktop() const override { return true; }

  std::unique_ptr<TMainView> CreateMainView(TMainFiche& form) override {
    return std::make_unique<TFltkMainView>(form);
  }

  std::unique_ptr<TMonitorView> CreateMonitorView(TWMonitor& form) override {
    return std::make_unique<TFltkMonitorView>(form);
  }

  bool OpenBrowser(const std::string& url) override {
    if (opener_.ShellOpen(url)) return true;
    ShellLog("browser: cannot start xdg-open for " + url);
    return false;
  }

 private:
  struct TBoxState {
    Fl_Window* Window = nullptr;
    int Answer = 0;  // 1 Yes / OK, 0 No or closed
  };

  static void ButtonCallback(Fl_Widget* w, void* data) {
    TBoxState* state = static_cast<TBoxState*>(data);
    state->Answer = w->argument() != 0 ? 1 : 0;
    state->Window->hide();
  }

  static void WindowCallback(Fl_Widget*, void* data) {
    TBoxState* state = static_cast<TBoxState*>(data);
    state->Answer = 0;
    // Makes shown() false, which ends the wait in RunBox.
    state->Window->hide();
  }

  // Runs one pass of the program's loop from inside a box's wait. Pump and FdReady skip FLTK
  // during it, because modal_depth_ is above 0.
  static void LoopReady(int, void* data) { static_cast<TEventLoop*>(data)->RunOnce(0); }

  // A modal box: the text, an icon character and Yes / No (or OK alone); true for Yes or OK.
  bool RunBox(const std::string& text, const char* icon, bool question, bool default_yes) {
    std::string label = LabelText(text);
    // fl_measure works with the current font, so this has to match the font and size the text box
    // draws with.
    fl_font(FL_HELVETICA, 14);
    int text_w = 340, text_h = 0;
    // text_w goes in as the wrap width of 340 and comes back as the width really used, with text_h
    // as the resulting height.
    fl_measure(label.c_str(), text_w, text_h, 0);
    if (text_w < 200) text_w = 200;
    // A text measured at 100 by 20 is widened to 200, giving a window of 290 by 100. The text box
    // then ends at y 55 and the buttons start at y 60.
    int width = text_w + 90, height = text_h + 80;
    TBoxState state;
    // The window and its widgets live in this function. The widgets must be declared after the
    // window: they are then destroyed first and leave it, so it does not try to delete them
    // itself.
    Fl_Double_Window window(width, height, kAppTitle);
    state.Window = &window;
    Fl_Box icon_box(15, 15, 40, 40, icon);
    icon_box.box(FL_OVAL_BOX);
    icon_box.color(question ? fl_rgb_color(40, 90, 200) : fl_rgb_color(200, 40, 40));
    icon_box.labelcolor(FL_WHITE);
    icon_box.labelfont(FL_HELVETICA_BOLD);
    icon_box.labelsize(24);
    Fl_Box text_box(70, 15, text_w + 10, text_h > 40 ? text_h : 40);
    text_box.copy_label(label.c_str());
    text_box.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    text_box.labelsize(14);
    std::unique_ptr<Fl_Button> yes, no;
    int by = height - 40;
    if (question) {
      // The Return button is the one that Enter presses, so default_yes only decides which of the
      // two gets that role; their places stay the same.
      if (default_yes) {
        yes = std::make_unique<Fl_Return_Button>(width - 190, by, 85, 28, "Yes");
        no = std::make_unique<Fl_Button>(width - 95, by, 85, 28, "No");
      } else {
        yes = std::make_unique<Fl_Button>(width - 190, by, 85, 28, "Yes");
        no = std::make_unique<Fl_Return_Button>(width - 95, by, 85, 28, "No");
      }
      no->callback(&TDesktopBackend::ButtonCallback, &state);
      no->argument(0);
    } else {
      yes = std::make_unique<Fl_Return_Button>(width - 95, by, 85, 28, "OK");
    }
    yes->callback(&TDesktopBackend::ButtonCallback, &state);
    yes->argument(1);
    window.end();
    window.callback(&TDesktopBackend::WindowCallback, &state);  // close button and Escape: No
    // Has to come before show(); FLTK then keeps input from its other windows while the box is up.
    window.set_modal();
    window.show();
    // A tick run during the wait can open another box. Only the outermost one registers the loop's
    // descriptor: the depth goes 0 to 1 here, and a nested box going 1 to 2 adds nothing.
    if (modal_depth_++ == 0) Fl::add_fd(loop_.Fd(), FL_READ, &TDesktopBackend::LoopReady, &loop_);
    // The box also ends when the program closes meanwhile (a signal), answering No.
    while (window.shown() && loop_.Running()) Fl::wait();
    // Only the last box to end removes the descriptor; a nested one going from 2 to 1 leaves it
    // for the outer wait.
    if (--modal_depth_ == 0) Fl::remove_fd(loop_.Fd());
    // Answer starts at 0, so a wait ended by the program's loop stopping gives false. If the
    // window is still shown then, its destructor hides it.
    return state.Answer == 1;
  }

  TEventLoop& loop_;
  // Answers and logs in place of the boxes while the backend is unattended.
  THeadlessBackend policy_;
  TShellOpener opener_;
  int xfd_ = -1;
  bool watching_ = false;
  // Number of boxes open, one inside the other; above 0, FLTK is already running.
  int modal_depth_ = 0;
};

}  // namespace

bool DesktopBuiltIn() {
  return true;
}

std::unique_ptr<TShellBackend> CreateDesktopBackend(TEventLoop& loop, bool save_on_exit, std::string& why) {
  auto backend = std::make_unique<TDesktopBackend>(loop, save_on_exit);
  // On failure the backend is destroyed here, and `why` holds the reason set by Init.
  if (!backend->Init(why)) return nullptr;
  return backend;
}
