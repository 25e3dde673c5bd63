// The link sub-protocol base through a test sub-protocol on a network that runs it: Begin, Tick and Halt,
// the result codes, the write and room procedures, serial input, the owner's marks, the trace and the phase.
#include "net/core/sub_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/serial.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/network.h"
#include "nodes/values.h"
#include "testing/loopback.h"
#include "testing/tree.h"
#include "testing/values.h"

namespace subprotocol_test {

using loopback::ClassTUpNet;
using loopback::TUpNet;

// A network that runs sub-protocols: its line is a string, its transmit queue has a fixed room.
class TLinkNet : public TUpNet, public TSubProtocolHost {
 public:
  const TNodClass& Class() const override;
  bool IsIncomingCall() const override { return incoming_; }
  void SetIncomingCall(bool incoming) override { incoming_ = incoming; }
  uint8_t GetInterfaceIndex() const override { return 3; }
  void Write(const uint8_t* data, uint16_t n) { Line.append(reinterpret_cast<const char*>(data), n); }
  uint16_t Room() { return RoomLeft; }
  std::string Line;
  uint16_t RoomLeft = 64;

 private:
  bool incoming_ = false;
};

// Sends "HELLO" when it starts (when the queue has room), waits for "OK" on the line and ends with 0; a
// line that says "NO" ends it with 12 "Refused".
class TNodTestSubProtocol : public TNodSubProtocol {
 public:
  const TNodClass& Class() const override;
  void Start() override {
    ++Starts;
    ResultCode = kResultWait;
    if (RoomProc && RoomProc() >= 5 && WriteProc) WriteProc(reinterpret_cast<const uint8_t*>("HELLO"), 5);
  }
  void Step() override { ++Steps; }
  void Stop() override { ++Stops; }
  void ReceiveSerial(TSerial* serial) override {
    uint8_t b;
    while (serial->GetByte(b) == kResultOk) heard_ += static_cast<char>(b);
    if (heard_ == "OK") ResultCode = kResultOk;
    if (heard_ == "NO") ResultCode = kResultRefused;
  }
  std::string GetStatusText() const override { return Running() ? "Waiting" : "Idle"; }
  int Starts = 0, Steps = 0, Stops = 0;

 private:
  std::string heard_;
};

ORVO_NOD_CLASS_DEFINE(TLinkNet, TUpNet, NodInfoDefault(1, 0));
ORVO_NOD_CLASS_DEFINE(TNodTestSubProtocol, TNodSubProtocol, NodInfoDefault(1, 0));

namespace {

class SubProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    SetTestUptime(100);
    top_ = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, "Top", nullptr));
    net_ = static_cast<TLinkNet*>(TNod::Create(ClassTLinkNet, "Modem", top_));
    net_->SetChildValue(kNetMonitor, Bool(true));
    sub_ = static_cast<TNodTestSubProtocol*>(TNod::Create(ClassTNodTestSubProtocol, "Test", net_));
    top_->RunStage(kNodStageStart);
    sub_->Starts = sub_->Steps = sub_->Stops = 0;
  }
  void TearDown() override { top_->Destroy(); }
  void Begin(bool trace) {
    sub_->Begin(trace, TSubProtocolRoom::Bind<&TLinkNet::Room>(net_),
                TSubProtocolWrite::Bind<&TLinkNet::Write>(net_));
  }
  std::string Ring() {
    TZODValue v;
    net_->GetChildValue(kNetMonitorExport, v);
    TBuffer* b = ValueAsBuffer(v);
    return b != nullptr ? std::string(b->View()) : std::string();
  }
  std::string StatusPage(int32_t code) {
    THTMLBuffer b;
    TCurrentPageScope scope(&b);
    b.PageCode = code;
    sub_->WriteStatusPage();
    EXPECT_EQ(b.CurrentNode, sub_);
    return Content(b);
  }

  TFolderTop* top_ = nullptr;
  TLinkNet* net_ = nullptr;
  TNodTestSubProtocol* sub_ = nullptr;
};

TEST_F(SubProtocol, IsEndedAndIdleUntilBegunWithItsValueOn) {
  EXPECT_EQ(sub_->ResultCode, kResultEnd);
  EXPECT_FALSE(sub_->Running());
  EXPECT_FALSE(sub_->WriteProc);
  // Begin while switched off: stopped, End, the procedures kept.
  Begin(true);
  EXPECT_FALSE(sub_->Running());
  EXPECT_EQ(sub_->ResultCode, kResultEnd);
  EXPECT_TRUE(sub_->WriteProc);
  EXPECT_TRUE(sub_->RoomProc);
  EXPECT_EQ(sub_->Starts, 0);
  sub_->Tick();
  EXPECT_EQ(sub_->Steps, 0);
  EXPECT_EQ(net_->Line, "");
}

TEST_F(SubProtocol, RunsStepsAndReportsWhatTheLineAnswers) {
  sub_->SetValue(Bool(true));
  Begin(true);
  EXPECT_TRUE(sub_->Running());
  EXPECT_EQ(sub_->ResultCode, kResultWait);
  EXPECT_EQ(net_->Line, "HELLO");
  for (int i = 0; i < 3; ++i) sub_->Tick();
  EXPECT_EQ(sub_->Steps, 3);
  auto port = TSerial::Create<TSerial>("COM1", TSerialNotify{}, 16, 16, TSerialSettings{});
  for (char c : std::string("OK")) port->PushRxByte(static_cast<uint8_t>(c));
  sub_->ReceiveSerial(port.get());
  EXPECT_EQ(sub_->ResultCode, kResultOk);
  // No room on the line: nothing is written at the next start.
  net_->Line.clear();
  net_->RoomLeft = 4;
  Begin(true);
  EXPECT_EQ(net_->Line, "");
  EXPECT_EQ(sub_->ResultCode, kResultWait);
}

TEST_F(SubProtocol, SwitchedOffItHaltsAtTheNextTickOnce) {
  sub_->SetValue(Bool(true));
  Begin(false);
  sub_->Stops = 0;
  sub_->SetValue(Bool(false));
  EXPECT_TRUE(sub_->Running());  // not before the next cycle
  sub_->Tick();
  EXPECT_FALSE(sub_->Running());
  EXPECT_EQ(sub_->Stops, 1);
  EXPECT_EQ(sub_->Steps, 0);
  EXPECT_FALSE(sub_->WriteProc);
  EXPECT_FALSE(sub_->RoomProc);
  sub_->Tick();
  EXPECT_EQ(sub_->Stops, 1);
}

TEST_F(SubProtocol, BeginOnARunningOneRestartsThroughStop) {
  sub_->SetValue(Bool(true));
  Begin(false);
  sub_->Stops = 0;
  Begin(false);
  EXPECT_EQ(sub_->Starts, 2);
  EXPECT_EQ(sub_->Stops, 1);
  EXPECT_TRUE(sub_->Running());
  // Stopping the node halts it.
  sub_->RunStage(kNodStageStop);
  EXPECT_FALSE(sub_->Running());
  EXPECT_EQ(sub_->Stops, 2);
}

TEST_F(SubProtocol, TracesOnlyWithBothSwitchesOn) {
  struct {
    bool Global;
    bool Field;
    bool Seen;
  } const cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  int n = 0;
  for (const auto& c : cases) {
    TraceEnabled = true;
    Begin(c.Field);
    TraceEnabled = c.Global;
    const std::string line = "phase " + std::to_string(++n);
    sub_->Trace(kTraceEvent, line);
    TraceEnabled = true;
    EXPECT_EQ(Ring().find(line) != std::string::npos, c.Seen) << n;
  }
}

TEST_F(SubProtocol, ReachesTheOwnersMarksAndShowsItsPhase) {
  EXPECT_FALSE(sub_->IsIncomingCall());
  sub_->SetIncomingCall(true);
  EXPECT_TRUE(net_->IsIncomingCall());
  EXPECT_TRUE(sub_->IsIncomingCall());
  EXPECT_EQ(sub_->GetInterfaceIndex(), 3);
  TZODValue phase;
  ASSERT_TRUE(sub_->GetChildValue(kSubProtocolPhase, phase));
  EXPECT_EQ(ValueAsStr(phase), "Idle");
  EXPECT_EQ(sub_->ChildById(kSubProtocolPhase)->GetName(), "Phase");
  // The status line: only on the status lines page and while switched on.
  EXPECT_EQ(StatusPage(kSubProtocolStatusPage).find("Idle"), std::string::npos);
  sub_->SetValue(Bool(true));
  Begin(false);
  EXPECT_NE(StatusPage(kSubProtocolStatusPage).find("Waiting"), std::string::npos);
  EXPECT_NE(StatusPage(kSubProtocolStatusPage).find(GetText(kTextSubProtocolState)), std::string::npos);
  EXPECT_EQ(StatusPage(0).find("Waiting"), std::string::npos);
  // Without an owner network: no marks, no trace.
  auto* orphan = static_cast<TNodTestSubProtocol*>(TNod::Create(ClassTNodTestSubProtocol, "Orphan", top_));
  EXPECT_FALSE(orphan->IsIncomingCall());
  EXPECT_EQ(orphan->GetInterfaceIndex(), 0);
  orphan->Trace(kTraceEvent, "nowhere");
}

}  // namespace
}  // namespace subprotocol_test
