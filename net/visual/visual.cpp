/*
 * Runs the session between one text terminal and its screens. The start event finds the home
 * screen; each tick then calls Poll, which attaches that screen after the delay, renders once the
 * output buffer is empty, or else gives the screen its timed work. Received bytes pass through the
 * key reader to the current screen. Screens may call back into the session, so its members are
 * updated before Render or CloseSession runs. Stop or destruction closes the current screen's
 * session and ends the subscription.
 */
#include "net/visual/visual.h"

#include "kernel/buffer.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/visual/screen.h"
#include "tree/process/process_root.h"

namespace {
TProtocolRegistration VisualRegistration{MessagerieClassOf<TMessagerieVisual>()};
}  // namespace

void TMessagerieVisual::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("Visual", kProtocolVisual, &SocketClassOf<TSocketVisual>, out);
}

void TMessagerieVisual::BuildConfigPage(TNodConnexion* cnx) {
  if (cnx != nullptr && ProcessRoot() != nullptr && cnx->Value()) cnx->SetAutoStart(true);
}

// =========================================================================================================
// TSocketVisual

TSocketVisual::TSocketVisual(const TConnectionRecord& record) : TSocketMono(record) {}

TSocketVisual::~TSocketVisual() {
  // A session freed without its stop event still lets go of its screens.
  if (current_ != nullptr) Detach(current_);
  // After a stop event home_node_ is already null, so the subscription is not ended twice.
  if (home_node_ != nullptr) home_node_->Unsubscribe(HomeListener(this));
}

// Subscribing, unsubscribing and recognising a listener all build it here, so that the results
// compare equal.
TNodListener TSocketVisual::HomeListener(TSocketVisual* link) {
  return TNodListener::Bind<&TSocketVisual::HomeEvent>(link);
}

// The cast alone proves nothing, as the listener's object may be of another class. The listener is
// therefore rebuilt from the pointer and compared as a whole; only a match lets the pointer out.
TSocketVisual* TSocketVisual::FromListener(const TMethod& listener) {
  if (listener.IsEmpty()) return nullptr;
  auto* link = static_cast<TSocketVisual*>(listener.Object());
  return HomeListener(link).Method() == listener ? link : nullptr;
}

TNod* TSocketVisual::ConnectionNode() const {
  return dynamic_cast<TNod*>(GetConnexion());
}

void TSocketVisual::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      home_ = nullptr;
      delay_begun_ = false;
      start_timer_ = kMsTimerStopped;
      current_ = nullptr;
      session_.reset();
      state_ = kVisualLinkNoScreen;
      keys_.Clear();
      output_ = std::make_unique<TBuffer>(kVisualOutputCapacity, kVisualOutputCapacity + 1);
      // Must follow the resets: subscribing reports back through HomeEvent, which sets home_, and
      // clearing it afterwards would leave the terminal without a home screen.
      FindHomeScreen();
      return;
    case kTeleEventTick:
      Poll();
      return;
    case kTeleEventStop:
      // Done while output_ still exists, because a closing screen that calls SendText without it
      // would close the link with a memory error.
      if (current_ != nullptr) Detach(current_);
      if (home_node_ != nullptr) home_node_->Unsubscribe(HomeListener(this));
      home_node_ = nullptr;
      home_ = nullptr;
      output_.reset();
      return;
    default:
      return;
  }
}

void TSocketVisual::FindHomeScreen() {
  TNod* cnx = ConnectionNode();
  for (TNod* n = cnx != nullptr ? cnx->Parent() : nullptr; n != nullptr; n = n->Parent()) {
    if (!NodClassInheritsNamed(&n->Class(), kVisualModuleClass)) continue;
    auto* screen = dynamic_cast<TNodScreen*>(n->ChildById(kVisualModuleScreen));
    // The nearest module decides. If it holds no screen, the search ends and modules further up
    // are not tried.
    if (screen == nullptr) return;
    home_node_ = screen;
    // The listener learns the home screen when told that the subscription is made.
    screen->Subscribe(HomeListener(this));
    return;
  }
}

void TSocketVisual::HomeEvent(TNod* node, int kind) {
  if (kind == kNodListenerAdded) {
    home_ = dynamic_cast<TNodScreen*>(node);
  } else if (kind == kNodListenerGone && node == home_node_) {
    // A different current screen stays on the terminal when the home screen goes. If both pointers
    // are null, Detach returns at once.
    if (current_ == home_) Detach(current_);
    home_ = nullptr;
    home_node_ = nullptr;
  }
}

void TSocketVisual::Attach(TNodScreen* screen) {
  if (screen == nullptr) return;
  std::unique_ptr<TScreenSession> fresh;
  if (!screen->OpenSession(*this, fresh)) return;
  // The new session is already open here. When the current screen is attached again, its old
  // record is therefore closed after the new one was made.
  if (current_ != nullptr) Detach(current_);
  current_ = screen;
  // Poll and Receive dereference session_ whenever there is a current screen, so a screen that
  // supplied no record gets an empty one.
  session_ = fresh != nullptr ? std::move(fresh) : std::make_unique<TScreenSession>();
  state_ = kVisualLinkFullRedraw;
  Poll();
}

void TSocketVisual::Detach(TNodScreen* screen) {
  if (screen == nullptr || screen != current_) return;
  // Both members are emptied before the screen's code runs; a Detach from within CloseSession then
  // finds nothing to close. The record itself lives until this method returns.
  current_ = nullptr;
  std::unique_ptr<TScreenSession> session = std::move(session_);
  if (session != nullptr) screen->CloseSession(*this, *session);
}

void TSocketVisual::RequestRedraw(bool partial) {
  state_ = partial ? kVisualLinkPartialRedraw : kVisualLinkFullRedraw;
  Poll();
}

void TSocketVisual::Back() {
  // Looked up first, since Detach clears current_.
  TNodScreen* up = current_ != nullptr ? ParentScreenOf(*current_) : nullptr;
  if (current_ != nullptr) Detach(current_);
  if (up != nullptr) Attach(up);
  // If there was no ancestor screen, or it refused, current_ is null and Poll attaches the home
  // screen once the start delay is over.
  Poll();
}

void TSocketVisual::SendText(std::string_view text) {
  if (output_ == nullptr) {
    Close(kResultErrorMemory);
    return;
  }
  if (!text.empty()) output_->AppendStr(text);
  Flush();
}

void TSocketVisual::Flush() {
  if (output_ == nullptr || output_->Size() == 0) return;
  TMessagerie* m = GetMessagerie();
  if (m == nullptr) return;
  if (TraceWanted()) Log(kTraceTx, output_->View().substr(0, 127));
  m->Send(*output_);
}

void TSocketVisual::Poll() {
  if (output_ == nullptr) return;
  if (MsTimerRemaining(start_timer_) == 0) {
    if (current_ == nullptr) {
      // The flag separates the first pass, which arms the 4000 ms, from the pass after they have
      // run out, which attaches the home screen.
      if (!delay_begun_) {
        delay_begun_ = true;
        MsTimerArm(start_timer_, kVisualStartDelayMs);
      } else if (home_ != nullptr) {
        Attach(home_);
        return;
      }
    } else if (output_->Size() == 0) {
      if (state_ == kVisualLinkFullRedraw || state_ == kVisualLinkPartialRedraw) {
        std::string text;
        const bool partial = state_ == kVisualLinkPartialRedraw;
        // Cleared before Render, so that a redraw requested during rendering is not overwritten.
        state_ = kVisualLinkIdle;
        current_->Render(*this, *session_, text, partial);
        SendText(text);
      } else if (state_ == kVisualLinkIdle) {
        current_->Tick(*this, *session_);
      }
    }
  }
  // Bytes still in the buffer from an earlier attempt are offered to the circuit again on every
  // poll that gets here.
  Flush();
}

uint8_t TSocketVisual::Receive(TBuffer& buffer) {
  if (buffer.Size() > 0) {
    if (TraceWanted()) Log(kTraceRx, buffer.View().substr(0, 127));
    keys_.Feed(buffer.View());
    // The key reader has copied what it keeps, so the buffer can be emptied even if a key sequence
    // is still incomplete.
    buffer.Reset();
  }
  TVisualKey key;
  while (keys_.Next(key)) {
    // A key may switch screens, so current_ is read afresh for each one. Keys that arrive while no
    // screen is attached are consumed and lost.
    if (!key.Valid || current_ == nullptr) continue;
    current_->HandleKey(*this, *session_, key.Shifted, key.Digit);
    Poll();
  }
  return kResultOk;
}
