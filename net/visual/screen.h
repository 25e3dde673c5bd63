// The text-terminal screen base: a node of the tree that a text display terminal can show. A terminal is
// reached through a link session (`TSocketVisual`, net/visual/visual.h) that holds at most one current
// screen and one session record; the screen decides what the terminal shows (`Render`), what a soft key
// does (`HandleKey`) and what happens with time (`Tick`). `TNodScreen` is abstract and never stored as such;
// the menu terminal (terminals/text/) is its concrete class.
//
// Contract: the session record belongs to the link session (one per terminal connection) and is opaque to
// it; the screen that opened it is the only one that reads it. Whatever a terminal types stays in its own
// record, so that two terminals on one screen never share a login.
//
//   class TNodMyScreen : public TNodScreen {
//     bool OpenSession(TSocketVisual&, std::unique_ptr<TScreenSession>& s) override {
//       s = std::make_unique<TScreenSession>();
//       return true;
//     }
//     void Render(TSocketVisual&, TScreenSession&, std::string& out, bool) override {
//       out = VisualCursorCode(1, 1) + FormatVisualLine("Hello");
//     }
//   };
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nodes/variables.h"

class TSocketVisual;

// Child ids of a screen.
enum : int32_t {
  kScreenShow = 1,
  kScreenTitle = 2,
};
// The web page's posted action that shows the screen ("Afficher").
enum : int { kScreenActionShow = 1 };
inline constexpr size_t kScreenTitleMax = 19;
inline constexpr size_t kScreenLabelMax = 63;

// The per-terminal record a screen keeps in its link session; screens derive their own.
struct TScreenSession {
  virtual ~TScreenSession() = default;
};

class TNodScreen : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  uint32_t GetIconPos() const override;
  std::string GetLabel() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void WritePage() override;

  // ---- the operations of screens, in slot order
  // A terminal link asks the screen to take it over: the screen makes and fills the session record and
  // answers true. The base refuses every terminal.
  virtual bool OpenSession(TSocketVisual& link, std::unique_ptr<TScreenSession>& session);
  // The bytes that bring the terminal's display up to date; partial false means a full redraw.
  virtual void Render(TSocketVisual& link, TScreenSession& session, std::string& out, bool partial);
  // One soft key, digit 0..9; shifted for the key's lower-case form.
  virtual void HandleKey(TSocketVisual& link, TScreenSession& session, bool shifted, uint8_t digit);
  // Periodic work of a session while no redraw is pending.
  virtual void Tick(TSocketVisual& link, TScreenSession& session);
  // The session leaves the screen.
  virtual void CloseSession(TSocketVisual& link, TScreenSession& session);

  // Every terminal whose home screen is this screen or one of its ancestor screens switches to this one.
  void ShowOnTerminals();
  // Every such terminal that shows this screen lets go of it.
  void DetachFromTerminals();

  const std::string& Title() const { return title_; }
  uint8_t LineWidth() const { return line_width_; }
  bool BeepWanted() const { return beep_; }
  void SetBeepWanted(bool on) { beep_ = on; }

 private:
  // The link sessions that have this screen as their home screen.
  std::vector<TSocketVisual*> HomeLinks() const;

  std::string title_;
  uint8_t line_width_ = 20;
  bool beep_ = false;
};

// The nearest ancestor of the node that is a screen, or nullptr.
TNodScreen* ParentScreenOf(const TNod& node);

ORVO_NOD_CLASS(TNodScreen);
