// The main window: its events build, run and free the node tree, its timer is the heartbeat of the system
// (DoTimer every 10 ms), and closing it runs the quit and save questions.
#pragma once

#include <cstdint>
#include <string>

#include "host/form.h"

class TKernelLink;
class TProfileFile;

// The drawn main window: 293 x 199, three version labels and the logo picture.
class TMainView : public TFormView {
 public:
  virtual void SetVersionText(int index, const std::string& text) = 0;  // index 1..3
  virtual void SetLogoVisible(bool visible) = 0;
};

// What the main window needs from the program around it.
class TMainHost {
 public:
  // The main window has closed, or the application must end: the main loop stops.
  virtual void MainWindowClosed() = 0;
  // Opens the address in the desktop's browser; false when that is not possible.
  virtual bool OpenBrowser(const std::string& url) = 0;

 protected:
  ~TMainHost() = default;
};

class TMainFiche : public TWFormMain {
 public:
  static constexpr int kClientWidth = 293;
  static constexpr int kClientHeight = 199;

  TMainFiche(TKernelLink& kernel, TProfileFile* profile, TMainHost& host);
  ~TMainFiche() override;

  // Window created: restores the window position "Main".
  void FormCreate();
  // Window shown: events 0, 1 and 2 (the first tree is built), then the window appears.
  void FormShow();
  void FormEvent(int code) override;
  // The 10 ms tick.
  void DoTimer();

  bool IsOnline() override;
  void SaveOnClose() override;
  std::string RunningObjectPath() override;
  void Terminate() override;

  // The window's close button: the close query, and the window closes when it allows.
  void CloseButton();
  // Closes at once, without questions and without waiting for the storage.
  void CloseNow();
  bool Closed() const { return closed_; }

  // Double-click on a version label: the trace window.
  void Monitor();
  // Double-click on the logo: the local web server in the browser.
  void LanceIE();
  // The address LanceIE opens; empty when there is no TCP/IP layer.
  std::string BrowserAddress();

  // " ZID:" and the identity number text, cut to 20 characters.
  std::string IdentityText();

  const std::string& VersionText(int index) const { return version_txt_[index - 1]; }
  bool LogoVisible() const { return logo_visible_; }
  uint16_t HttpPort() const { return http_port_; }
  bool RebuildPending() const { return rebuild_pending_; }
  bool Busy() const { return busy_; }

 private:
  void ReadConnexionLimits();
  void SetVersionText(int index, const std::string& text);
  void SetLogoVisible(bool visible);
  TMainView* MainView() const { return static_cast<TMainView*>(View()); }

  TKernelLink& kernel_;
  TProfileFile* profile_;
  TMainHost& host_;
  bool busy_ = false;
  bool rebuild_pending_ = false;
  uint16_t http_port_ = 0;
  bool closed_ = false;
  bool logo_visible_ = false;
  std::string version_txt_[3] = {"---", "---", "---"};
};

// The main window of the running program (nil before it is created and after it is destroyed).
TMainFiche* MainFiche();
