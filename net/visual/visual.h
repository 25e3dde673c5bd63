// The text terminal's link (protocol 6, "Visual"): one link session per connection carries display bytes
// to the terminal and key codes back, keeps the terminal's session record, and binds the terminal to a
// screen (net/visual/screen.h). No framing, checksum or retry: the bytes of net/visual/frames.h go raw over
// the serial line.
//
// At start the session looks from its connection node up the tree for the nearest terminal module (a node
// of class "TNodRessHalvoBusVisual") and listens on its "Visual" child when that is a screen: its home
// screen. Four seconds after the start it attaches the home screen; a new page is rendered only once
// everything rendered before has left the output buffer, and a redraw requested meanwhile waits in the link
// state (two requests give one render, of the kind asked last).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/visual/frames.h"
#include "nodes/node.h"

class TBuffer;
class TNod;
class TNodScreen;
struct TScreenSession;

// The child of a terminal module that holds its home screen.
inline constexpr int32_t kVisualModuleScreen = 43;
inline constexpr const char* kVisualModuleClass = "TNodRessHalvoBusVisual";
inline constexpr uint16_t kVisualStartDelayMs = 4000;
inline constexpr uint32_t kVisualOutputCapacity = 255;

// Link states.
enum : uint8_t {
  kVisualLinkIdle = 0,
  kVisualLinkNoScreen = 1,
  kVisualLinkFullRedraw = 2,
  kVisualLinkPartialRedraw = 3,
};

class TSocketVisual : public TSocketMono {
 public:
  explicit TSocketVisual(const TConnectionRecord& record);
  ~TSocketVisual() override;
  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;

  // The screen becomes current when it takes the terminal (its OpenSession answers true); then a full
  // redraw. A screen that refuses changes nothing.
  void Attach(TNodScreen* screen);
  // The current screen lets go (its CloseSession runs); any other screen: nothing.
  void Detach(TNodScreen* screen);
  void RequestRedraw(bool partial);
  // Back to the nearest ancestor screen of the current one (the home screen when there is none).
  void Back();
  // Queues display bytes and hands the queue to the circuit.
  void SendText(std::string_view text);
  void Poll();

  TNodScreen* CurrentScreen() const { return current_; }
  TNodScreen* HomeScreen() const { return home_; }
  uint8_t LinkState() const { return state_; }
  // The record of the current screen's session (nullptr without a current screen).
  TScreenSession* Session() const { return current_ != nullptr ? session_.get() : nullptr; }
  // The node of the connection this session runs for (nullptr without one).
  TNod* ConnectionNode() const;
  // The link session a home-screen listener belongs to, or nullptr for any other listener.
  static TSocketVisual* FromListener(const TMethod& listener);

 private:
  static TNodListener HomeListener(TSocketVisual* link);
  void HomeEvent(TNod* node, int kind);
  void FindHomeScreen();
  void Flush();

  std::unique_ptr<TBuffer> output_;
  uint8_t state_ = kVisualLinkNoScreen;
  TNodScreen* current_ = nullptr;
  std::unique_ptr<TScreenSession> session_;
  TNodScreen* home_ = nullptr;
  TNod* home_node_ = nullptr;  // the node listened on (the home screen while it lives)
  TVisualKeyReader keys_;
  uint16_t start_timer_ = 0xFFFF;
  bool delay_begun_ = false;
};

class TMessagerieVisual : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieVisual";
  static void GetInfo(TProtocolInfo& out);
  // A switched-on connection that uses the protocol under a running process root starts by itself.
  static void BuildConfigPage(TNodConnexion* cnx);
};
