/*
 * Ties a small tree to an event loop: the constructor installs the loop before it creates the
 * network, each tick runs the network stage, and RunUntil drives the loop from the test.
 */
#include "testing/live_lan.h"

#include "net/core/connection.h"
#include "testing/deadline.h"
#include "testing/values.h"

TLiveLan::TLiveLan(std::string_view top_name) {
  opened_ = Loop.Open(this);
  SetHostSocketLoop(&Loop);
  Top = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, top_name, nullptr));
  Net = static_cast<TNodNetIPWindows*>(TNod::Create(ClassTNodNetIPWindows, "LAN", Top));
  Net->SetValue(Bool(true));
}

TLiveLan::~TLiveLan() {
  // The tree goes first, while the host sockets still have an open loop to work with.
  Top->Destroy();
  SetHostSocketLoop(nullptr);
  Loop.Close();
}

void TLiveLan::RunNetwork() {
  Net->RunStage(kNodStageRun);
  for (TNod* c = Net->FirstChild(); c != nullptr; c = c->NextSibling())
    if (dynamic_cast<TNodConnexion*>(c) != nullptr) c->RunStage(kNodStageRun);
}

bool TLiveLan::RunUntil(const std::function<bool()>& done, int ms, int step_ms) {
  const double end = Deadline(ms / 1000.0);
  // The condition is tested before the deadline, so one that already holds succeeds even with `ms`
  // at 0.
  while (!done()) {
    if (Now() > end) return false;
    Loop.RunOnce(step_ms);
  }
  return true;
}

uint16_t TLiveLan::ServerPort() const {
  if (Net == nullptr) return 0;
  for (TCv* cv = Net->FirstCv(); cv != nullptr; cv = static_cast<TCv*>(cv->Next())) {
    const uint8_t kind = cv->Record().Kind();
    // The kind is checked before the cast, so circuits of other kinds are passed over.
    if (kind == kCnxKindMultiServer || kind == kCnxKindMonoServer)
      return static_cast<TCvTCPWin*>(cv)->Endpoints().Port;
  }
  return 0;
}
