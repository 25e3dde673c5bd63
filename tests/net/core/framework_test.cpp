/*
 * Runs a test network over a loopback medium and checks how circuits, messageries, sockets and
 * connections open, carry bytes, trace and close. Opening a connection finds or makes a circuit,
 * which holds a messagerie, which holds the sockets; Deliver feeds received bytes in at the
 * circuit and the loopback socket sends them back out. Closing runs the other way, and what has
 * become empty is removed by later RunCircuits passes, so several tests count passes. Results are
 * read from return codes, from the events and ring kept by each connection, and from the network's
 * own ring. Time moves only through SetTestUptime.
 */
#include <gtest/gtest.h>

#include <deque>

#include "net/core/circuit.h"
#include "net/core/registry.h"
#include "net/core/socket.h"
#include "testing/loopback.h"

using namespace loopback;

namespace {

// Events are compared as whole pairs, so a test using this fails on a wrong reason as well as on a
// wrong event kind.
std::pair<uint8_t, uint8_t> Closed(uint8_t reason) {
  return {kSockClosed, reason};
}

// Members are destroyed in reverse order of declaration: the network goes first, then the
// connections, then the protocol registration. Moving a field would change which objects are still
// alive while the network closes its circuits.
class Framework : public ::testing::Test {
 protected:
  // Tracing has to be on because many tests look for lines in the rings. Uptime 1000 is the base
  // from which the idle times below are counted.
  void SetUp() override {
    TraceEnabled = true;
    SetTestUptime(1000);
  }
  // Positions count from 1, so Cv(2) follows one link. A list that is too short gives null. The
  // cast is unchecked, so use this only where the circuit at that position is a TCvLoop.
  TCvLoop* Cv(int pos = 1) {
    TCv* cv = net_.FirstCv();
    for (int i = 1; i < pos && cv; ++i) cv = static_cast<TCv*>(cv->Next());
    return static_cast<TCvLoop*>(cv);
  }
  // Connections outlive the network (declared first), as connection nodes outlive their sessions.
  TTestCnx& Cnx(const std::string& label = "Cnx") { return cnxs_.emplace_back(label); }
  Registered registered_;
  // A deque keeps references to its elements valid when more are added at the end. Tests hold
  // several Cnx() references at once, which a growing vector would invalidate.
  std::deque<TTestCnx> cnxs_;
  TTestNet net_;
};

TEST_F(Framework, RegistryAnswersOnlyBuiltProtocols) {
  for (int n : {0, 4, 27, 32, 47, 48, 200, -1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ProtocolName(n), "...");
    EXPECT_FALSE(ProtocolExists(n));
    // Compared by address: a number with no class must yield the one shared base object, not a
    // copy of it.
    EXPECT_EQ(&ProtocolClassOf(n), &TMessagerie::BaseClass());
  }
  EXPECT_EQ(ProtocolName(kLoopProtocol), "Loopback");
  EXPECT_EQ(ProtocolClassOf(kLoopProtocol).GetConnexionFlags(), kCnxFlagUdpSelectable);
  // A second class under a taken number is refused.
  EXPECT_FALSE(RegisterProtocol(MessagerieClassOf<TMessagerieLoop>()));
  EXPECT_FALSE(RegisterProtocol(TMessagerie::BaseClass()));
  // Without circuit nothing is made, whatever the number.
  EXPECT_EQ(CreateMessagerieFor(Record(kLoopProtocol), nullptr), nullptr);
}

TEST_F(Framework, NamesAreCutAt31) {
  TProtocolInfo info;
  FillProtocolInfo(std::string(40, 'n'), 5, nullptr, info);
  EXPECT_EQ(info.Name.size(), 31u);
}

TEST_F(Framework, CircuitCarriesBytesBothWaysAndTheCloseReasonReachesTheConnection) {
  TTestCnx& cnx = Cnx("Site");
  // Result 0 means opened. The checks that guard later pointer use are ASSERTs, so a failure ends
  // the test instead of dereferencing null.
  ASSERT_EQ(net_.OpenCv(&cnx, Record(kLoopProtocol)), 0);
  TCvLoop* cv = Cv();
  ASSERT_NE(cv, nullptr);
  EXPECT_EQ(cv->State(), kRunRun);
  ASSERT_NE(cv->FirstMessagerie(), nullptr);
  EXPECT_EQ(cv->FirstMessagerie()->State(), kRunRun);
  ASSERT_NE(cnx.Attached, nullptr);
  EXPECT_EQ(net_.LastCreatedSocket, cnx.Attached);
  // attached, then runs once the messagerie runs
  ASSERT_EQ(cnx.Events.size(), 2u);
  EXPECT_EQ(cnx.Events[0].first, kSockAttached);
  EXPECT_EQ(cnx.Events[1].first, kSockRuns);

  // Moved on from the opening time of 1000, so the two times checked below can only come from this
  // delivery.
  SetTestUptime(1005);
  // The loopback socket answers with the bytes it received, so one delivery sets both the receive
  // and the send time and leaves one Rx line followed by one Tx line.
  EXPECT_EQ(cv->Deliver("ping"), 0);
  EXPECT_EQ(cv->Wire, "ping");
  EXPECT_EQ(cv->LastReceive, 1005);
  EXPECT_EQ(cv->LastSend, 1005);

  // trace path: connection ring and network ring (first circuit: no prefix)
  EXPECT_TRUE(net_.Has("=> Open  Cv (TCvLoop)"));
  EXPECT_TRUE(net_.Has("=> Open  Messagerie (Loopback)"));
  EXPECT_TRUE(net_.Has("=> Open  Socket (Site:Loopback)"));
  ASSERT_GE(cnx.Ring.size(), 3u);
  EXPECT_EQ(cnx.Ring[cnx.Ring.size() - 2].Kind, kTraceRx);
  EXPECT_EQ(cnx.Ring.back().Kind, kTraceTx);
  EXPECT_EQ(cnx.Ring.back().Text, "ping");

  // This text makes the loopback socket close itself with reason 12. Deliver still returns 0, as
  // the failure is reported to the connection and not to the medium.
  EXPECT_EQ(cv->Deliver("FAIL"), 0);
  EXPECT_EQ(cnx.Attached, nullptr);
  EXPECT_EQ(cnx.Events.back(), Closed(12));
  EXPECT_EQ(net_.LastCreatedSocket, nullptr);
  EXPECT_TRUE(net_.Has("=> Close Socket Refused (Site:Loopback)"));
  // A messagerie without socket answers 0 and leaves the bytes for later.
  EXPECT_EQ(cv->Deliver("late"), 0);
  // Four bytes are the whole of "late": nothing was consumed.
  EXPECT_EQ(cv->Rx.Size(), 4u);

  // next tick: the empty messagerie goes (reason 0), the tick after: the empty circuit.
  net_.RunCircuits();
  EXPECT_TRUE(net_.Has("=> Close Messagerie Ok (Loopback)"));
  // The circuit outlives its messagerie by one pass, so cv may still be used here. After the next
  // RunCircuits it must not be, and the checks then go through net_ alone.
  ASSERT_EQ(net_.FirstCv(), cv);
  EXPECT_TRUE(cv->IsEmpty());
  EXPECT_EQ(cv->Deliver("x"), 11);
  net_.RunCircuits();
  EXPECT_EQ(net_.FirstCv(), nullptr);
  EXPECT_TRUE(net_.Has("=> Close Cv Ok (TCvLoop)"));
}

TEST_F(Framework, OpeningRefusals) {
  TTestCnx& cnx = Cnx();
  struct Case {
    const char* Name;
    bool Enabled;
    uint8_t Status, Error, Protocol;
    uint8_t Want;
  };
  // A network that is disabled or stopped answers 4, a medium error is handed back as its own
  // number, here 21, and a protocol number with no class answers 8.
  const Case cases[] = {
      {"disabled", false, kRunRun, 0, kLoopProtocol, 4},
      {"stopped", true, kRunStop, 0, kLoopProtocol, 4},
      {"medium error", true, kRunRun, 21, kLoopProtocol, 21},
      {"no protocol", true, kRunRun, 0, 27, 8},
      {"number outside the registry", true, kRunRun, 0, 250, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    net_.Enabled = c.Enabled;
    net_.Status = c.Status;
    net_.Error = c.Error;
    EXPECT_EQ(net_.OpenCv(&cnx, Record(c.Protocol)), c.Want);
    EXPECT_EQ(cnx.Attached, nullptr);
    net_.RunCircuits();  // a circuit left without messagerie is closed
    EXPECT_EQ(net_.FirstCv(), nullptr);
  }
  // A single-socket messagerie refuses a socket without connection.
  net_.Enabled = true;
  net_.Status = kRunRun;
  net_.Error = 0;
  EXPECT_EQ(net_.OpenCv(nullptr, Record(kLoopProtocol)), 8);
}

TEST_F(Framework, CircuitsAreSharedOnlyByMatchingRecords) {
  TTestCnx& a = Cnx("A");
  TTestCnx& b = Cnx("B");
  TTestCnx& c = Cnx("C");
  ASSERT_EQ(net_.OpenCv(&a, Record(kLoopProtocol)), 0);
  // Same kind, transport, network class and protocol: the same circuit, whose single socket is taken.
  EXPECT_EQ(net_.OpenCv(&b, Record(kLoopProtocol)), 5);
  EXPECT_EQ(net_.CvCount(), 1);
  EXPECT_EQ(b.Attached, nullptr);
  // Another network class id or kind: a circuit of its own.
  TConnectionRecord other = Record(kLoopProtocol);
  other.SetNetClassId(107);
  EXPECT_EQ(net_.OpenCv(&b, other), 0);
  // Only the kind differs from the record of A. With A on the first circuit and B on the one for
  // class 107, this makes the third.
  EXPECT_EQ(net_.OpenCv(&c, Record(kLoopProtocol, kCnxKindMonoServer)), 0);
  EXPECT_EQ(net_.CvCount(), 3);
  // A record of another protocol never matches a circuit of the loopback protocol.
  EXPECT_FALSE(Cv(1)->Matches(Record(kMultiProtocol)));
  EXPECT_TRUE(Cv(1)->Matches(Record(kLoopProtocol)));
}

TEST_F(Framework, TraceLinesCarryTheCircuitPrefixFromTheSecondCircuitOn) {
  TTestCnx& a = Cnx("A");
  TTestCnx& b = Cnx("B");
  ASSERT_EQ(net_.OpenCv(&a, Record(kLoopProtocol)), 0);
  ASSERT_EQ(net_.OpenCv(&b, Record(kLoopProtocol, kCnxKindMonoServer)), 0);
  // Drops the lines written while opening, so that the checks see only the two deliveries.
  net_.Ring.clear();
  Cv(1)->Deliver("one");
  Cv(2)->Deliver("two");
  EXPECT_TRUE(net_.Has("one"));
  EXPECT_TRUE(net_.Has("CV:002 Loopback two"));
  // The hook sees every line with network, kind, connection and circuit number.
  struct Seen {
    std::vector<std::string> Lines;
    // The text arrives as a view, so it is copied into the stored line.
    void Hook(TNetHost*, uint8_t kind, TCnxPort* cnx, int pos, std::string_view text) {
      Lines.push_back(std::to_string(kind) + "|" + cnx->CnxLabel() + "|" + std::to_string(pos) + "|" +
                      std::string(text));
    }
  } seen;
  // The hook keeps a pointer to the local object, so it is removed right after the delivery and
  // before any ASSERT can leave the test.
  NetTraceHook.Install<&Seen::Hook>(&seen);
  Cv(2)->Deliver("x");
  NetTraceHook.Remove();
  ASSERT_EQ(seen.Lines.size(), 2u);
  // Kind 1 is a received line, on connection B, circuit 2. The hook gets the text without the
  // "CV:002" prefix; the second line is the loopback's answer.
  EXPECT_EQ(seen.Lines[0], "1|B|2|x");
  // Nothing at all while the trace switch or the network's monitor is off.
  net_.Ring.clear();
  b.Ring.clear();
  TraceEnabled = false;
  Cv(2)->Deliver("quiet");
  TraceEnabled = true;
  net_.Monitor = false;
  Cv(2)->Deliver("quiet");
  EXPECT_TRUE(net_.Ring.empty());
  // Both lines, received and sent, come from the second delivery. The first ran with the trace
  // switch off and left nothing in either ring.
  EXPECT_EQ(b.Ring.size(), 2u);  // the connection ring does not depend on the network's monitor
}

TEST_F(Framework, SocketLinesAreCutAt127AndNetworkLinesAt255) {
  TTestCnx& a = Cnx("A");
  TTestCnx& b = Cnx("B");
  ASSERT_EQ(net_.OpenCv(&a, Record(kLoopProtocol)), 0);
  ASSERT_EQ(net_.OpenCv(&b, Record(kLoopProtocol, kCnxKindMonoServer)), 0);
  net_.Ring.clear();
  Cv(2)->Deliver(std::string(300, 'z'));
  ASSERT_FALSE(net_.Ring.empty());
  EXPECT_EQ(b.Ring.back().Text.size(), 127u);
  // The cut to 127 comes before the prefix is added: 16 prefix characters and 127 of text make
  // 143, still under the network's limit of 255.
  EXPECT_EQ(net_.Ring.back().Text, "CV:002 Loopback " + std::string(127, 'z'));
  net_.Ring.clear();
  // Logging on the circuit itself bypasses the socket's cut, so the 300 characters reach the
  // network ring and its own limit applies.
  Cv(2)->Log(kTraceError, std::string(300, 'e'), &b);
  EXPECT_EQ(net_.Ring.back().Text.size(), 255u);
}

TEST_F(Framework, SocketWithoutConnectionTracesItsProtocolAlone) {
  // A multi-socket messagerie accepts a socket without connection node.
  ASSERT_EQ(net_.OpenCv(nullptr, Record(kMultiProtocol)), 0);
  EXPECT_TRUE(net_.Has("=> Open  Socket (:Multi)"));
  Cv()->FirstMessagerie()->FirstSocket()->Close(13);
  EXPECT_TRUE(net_.Has("=> Close Socket Time-Out (Multi)"));
}

TEST_F(Framework, ClosingAMessagerieClosesItsSocketsFirst) {
  TTestCnx& a = Cnx("A");
  TTestCnx& b = Cnx("B");
  TTestCnx& c = Cnx("C");
  // The multi-socket protocol lets all three matching records join one messagerie, where the
  // loopback protocol would refuse the second with 5.
  for (TTestCnx* x : {&a, &b, &c}) ASSERT_EQ(net_.OpenCv(x, Record(kMultiProtocol)), 0);
  ASSERT_EQ(net_.CvCount(), 1);
  TMessagerie* m = Cv()->FirstMessagerie();
  EXPECT_EQ(m->SocketCount(), 3);
  EXPECT_EQ(net_.LastCreatedSocket, c.Attached);
  // Closing a socket other than the last created leaves the reference alone.
  a.Attached->Close(3);
  EXPECT_EQ(net_.LastCreatedSocket, c.Attached);
  m->Close(13);
  // Positions in the ring give the order of events: a lower index was written earlier.
  int close_mess = net_.IndexOf("=> Close Messagerie Time-Out (Multi)");
  ASSERT_GE(close_mess, 0);
  EXPECT_LT(net_.IndexOf("=> Close Socket Time-Out (B:Multi)"), close_mess);
  EXPECT_LT(net_.IndexOf("=> Close Socket Time-Out (C:Multi)"), close_mess);
  EXPECT_EQ(b.Events.back(), Closed(13));
  EXPECT_EQ(c.Events.back(), Closed(13));
  EXPECT_TRUE(Cv()->IsEmpty());
}

TEST_F(Framework, StateChangesAndTicks) {
  std::vector<std::string> journal;
  // The journal pointer is static and refers to a local vector, so it is set back to null before
  // the test ends.
  TSocketLoop::Journal = &journal;
  TTestCnx& a = Cnx();
  ASSERT_EQ(net_.OpenCv(&a, Record(kLoopProtocol)), 0);
  auto* s = static_cast<TSocketLoop*>(a.Attached);
  TMessagerie* m = Cv()->FirstMessagerie();
  // A running messagerie ticks its socket once per network tick; a starting one does not.
  net_.RunCircuits();
  EXPECT_EQ(s->Ticks, 1);
  m->SetState(kRunStart);
  net_.RunCircuits();
  EXPECT_EQ(s->Ticks, 1);
  // Unchanged state: nothing. Run -> stop: one more tick first.
  m->SetState(kRunRun);
  // Taken after the return to the run state, so that the events of that change are not counted
  // against the repeated call.
  size_t before = a.Events.size();
  m->SetState(kRunRun);
  EXPECT_EQ(a.Events.size(), before);
  journal.clear();
  m->Hold = 1;  // the messagerie's own tick (from the circuit) is held, the stop tick is not
  m->SetState(kRunStop);
  m->Hold = 0;
  EXPECT_EQ(s->Ticks, 2);
  TSocketLoop::Journal = nullptr;
}

TEST_F(Framework, InactiveServerCircuitsLoseTheirMessageries) {
  struct Case {
    const char* Name;
    uint8_t Kind;
    int32_t Wd;
    bool RunMessagerie;
    bool Closes;
  };
  // A circuit loses its messagerie only if its kind is mono-server or server agent, its limit is
  // not 0 and its messagerie runs. Each row that stays open breaks one of these conditions.
  const Case cases[] = {
      {"mono-server running", kCnxKindMonoServer, 10, true, true},
      {"mono-server still starting", kCnxKindMonoServer, 10, false, false},
      {"server agent", kCnxKindServerAgent, 10, true, true},
      {"limit 0 disables the check", kCnxKindServerAgent, 0, true, false},
      {"customer never watched", kCnxKindCustomer, 10, true, false},
      {"multi-server never watched", kCnxKindMultiServer, 10, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetTestUptime(1000);
    // A new connection for each row, so that its last event belongs to this row.
    TTestCnx& cnx = Cnx();
    ASSERT_EQ(net_.OpenCv(&cnx, Record(kLoopProtocol, c.Kind, c.Wd)), 0);
    TCvLoop* cv = Cv();
    if (!c.RunMessagerie) cv->FirstMessagerie()->SetState(kRunStart);
    SetTestUptime(1010);  // idle for exactly the limit: nothing yet
    net_.RunCircuits();
    EXPECT_FALSE(cv->IsEmpty());
    // 1011 - 1000 = 11 seconds idle, more than the limit of 10. The check is strictly greater,
    // which is why 1010 closed nothing.
    SetTestUptime(1011);
    net_.RunCircuits();
    EXPECT_EQ(cv->IsEmpty(), c.Closes);
    if (c.Closes) {
      EXPECT_EQ(cnx.Events.back(), Closed(13));
      net_.RunCircuits();
      EXPECT_EQ(net_.FirstCv(), nullptr);
    }
    // Rows that stay open leave their circuit behind. It has to go, since Cv() takes the first
    // circuit of the list.
    net_.CloseAll(0);
  }
}

TEST_F(Framework, TrafficInEitherDirectionKeepsAServerCircuitAlive) {
  TTestCnx& cnx = Cnx();
  ASSERT_EQ(net_.OpenCv(&cnx, Record(kLoopProtocol, kCnxKindServerAgent, 10)), 0);
  TCvLoop* cv = Cv();
  SetTestUptime(1008);
  TBuffer frame(16, 16);
  frame.Append("hi", 2);
  ASSERT_EQ(cv->FirstMessagerie()->Send(frame), 0);  // send only
  SetTestUptime(1015);
  // 15 seconds after opening but only 7 after the send at 1008, so the circuit stays. At 1019 it
  // has been idle for 11 and is closed.
  net_.RunCircuits();
  EXPECT_FALSE(cv->IsEmpty());
  SetTestUptime(1019);
  net_.RunCircuits();
  EXPECT_TRUE(cv->IsEmpty());
}

TEST_F(Framework, ListeningCircuitClosesItsAgentsFirst) {
  TTestCnx& server = Cnx("Srv");
  ASSERT_EQ(net_.OpenCv(&server, Record(kMultiProtocol, kCnxKindMultiServer)), 0);
  TCvLoop* listening = Cv();
  std::vector<TTestCnx*> peers = {&Cnx("P1"), &Cnx("P2"), &Cnx("P3")};
  for (TTestCnx* p : peers) {
    // An agent starts from the listening circuit's record with only the kind changed. It is
    // attached to its server before it is opened.
    TConnectionRecord r = listening->Record();
    r.SetKind(kCnxKindServerAgent);
    TCvLoop* agent = TCv::Create<TCvLoop>(r, &net_);
    TCv::AddAgent(listening, agent);
    ASSERT_EQ(agent->Open(p, r), 0);
  }
  EXPECT_EQ(listening->Agents().size(), 3u);
  EXPECT_NE(Cv(2)->GetStatusLine().find(" Cv of Server ID:001 Nb.Mess:1  \tMulti"), std::string::npos);
  EXPECT_EQ(listening->GetStatusLine(), "<Run>   Server, Nb.Cv:3 Nb.Mess:1  \tMulti");
  // The listening circuit's own socket ends with the given reason 9, while the agents' sockets get
  // 17. All the circuits are gone when the call returns, without a pass, so listening must not be
  // used afterwards.
  listening->Close(9);
  EXPECT_EQ(net_.FirstCv(), nullptr);
  int own = net_.IndexOf("=> Close Socket No Connexion (Srv:Multi)");
  ASSERT_GE(own, 0);
  for (TTestCnx* p : peers) {
    ASSERT_FALSE(p->Events.empty());
    EXPECT_EQ(p->Events.back(), Closed(17));
  }
  EXPECT_LT(net_.IndexOf("=> Close Cv Abort (TCvLoop)"), own);
  EXPECT_EQ(server.Events.back(), Closed(9));
}

TEST_F(Framework, StatusLineOfACustomer) {
  TTestCnx& cnx = Cnx();
  ASSERT_EQ(net_.OpenCv(&cnx, Record(kLoopProtocol)), 0);
  EXPECT_EQ(Cv()->GetStatusLine(), "<Run>   Customer Out Nb.Mess:1  \tLoopback");
  Cv()->IncomingFlag = 1;
  Cv()->SetState(kRunStop);
  EXPECT_EQ(Cv()->GetStatusLine(), "<Stop>  Customer In Nb.Mess:1  \tLoopback");
  // The tab inside the status line is what separates the CV and PROTOCOL columns of the report.
  EXPECT_EQ(net_.ReportText(),
            "ID\tCV\tPROTOCOL\tSOCKET\r\n1\t<Stop>  Customer In Nb.Mess:1  \tLoopback\r\n");
}

TEST_F(Framework, SubConnexionsRecordTheirParentAndRefuseNesting) {
  TTestCnx& ctl = Cnx("Ctl");
  ASSERT_EQ(net_.OpenCv(&ctl, Record(kLoopProtocol)), 0);
  TNetSocket* control = ctl.Attached;
  // Another protocol than the control connection's, so the child gets a circuit of its own, the
  // second, as the prefix checked at the end shows.
  TConnectionRecord data = Record(kMultiProtocol);
  ASSERT_EQ(control->OpenSubConnexion(data), 0);
  TNetSocket* child = net_.LastCreatedSocket;
  ASSERT_NE(child, control);
  EXPECT_EQ(child->ParentSocket(), control);
  EXPECT_EQ(net_.OpeningSocket, nullptr);
  // The child's lines go to the parent's connection ring.
  ctl.Ring.clear();
  child->Log(kTraceEvent, "data");
  ASSERT_EQ(ctl.Ring.size(), 1u);
  EXPECT_EQ(ctl.Ring[0].Text, "data");
  // A second opening while one runs is refused.
  net_.OpeningSocket = child;
  EXPECT_EQ(control->OpenSubConnexion(data), 7);
  net_.OpeningSocket = nullptr;
  // The parent may close first: the child forgets it and traces to its own connection.
  control->Close(3);
  EXPECT_EQ(child->ParentSocket(), nullptr);
  size_t lines = ctl.Ring.size();
  child->Log(kTraceEvent, "alone");
  EXPECT_EQ(ctl.Ring.size(), lines);
  EXPECT_TRUE(net_.Has("CV:002 alone"));
}

TEST_F(Framework, SwitchProtocolReopensOnTheSameCircuit) {
  TTestCnx& cnx = Cnx("Term");
  ASSERT_EQ(net_.OpenCv(&cnx, Record(kLoopProtocol)), 0);
  TCvLoop* cv = Cv();
  // The change takes place within the call, without a pass. The connection is attached to another
  // messagerie's socket afterwards, so Attached has to be read again and not kept from before.
  cnx.Attached->SwitchProtocol(kMultiProtocol);
  EXPECT_EQ(cnx.CnxProtocol(), kMultiProtocol);
  ASSERT_NE(cv->FirstMessagerie(), nullptr);
  EXPECT_EQ(cv->FirstMessagerie()->ProtocolNameOf(), "Multi");
  EXPECT_EQ(cv->FirstMessagerie()->State(), kRunRun);
  ASSERT_NE(cnx.Attached, nullptr);
  EXPECT_EQ(cnx.Attached->GetMessagerie(), cv->FirstMessagerie());
}

TEST_F(Framework, SendWithoutCircuitAndTheBaseMedium) {
  TBuffer b(16, 16);
  b.Append("abc", 3);
  TMessagerieLoop lone(Record(kLoopProtocol), nullptr);
  // Without a circuit the send is refused with 11 and the bytes stay in the buffer. The base
  // medium below answers 10 but empties it.
  EXPECT_EQ(lone.Send(b), 11);
  EXPECT_EQ(b.Size(), 3u);
  TCv* base = TCv::Create<TCv>(Record(kLoopProtocol), &net_);
  EXPECT_EQ(base->Send(b, nullptr), 10);
  EXPECT_EQ(b.Size(), 0u);
  EXPECT_EQ(base->Open(nullptr, Record(kLoopProtocol)), 1);
  EXPECT_EQ(base->GetMaxFrame(), 1024);
}

TEST_F(Framework, FreeingObjectsDirectlyKeepsTheListsSound) {
  TTestCnx& a = Cnx();
  TTestCnx& b = Cnx();
  ASSERT_EQ(net_.OpenCv(&a, Record(kMultiProtocol)), 0);
  ASSERT_EQ(net_.OpenCv(&b, Record(kMultiProtocol)), 0);
  // The destructor has to unlink the socket from its messagerie, and the count falling from 2 to 1
  // shows that it did.
  delete a.Attached;  // not through Close
  EXPECT_EQ(Cv()->FirstMessagerie()->SocketCount(), 1);
  delete Cv()->FirstMessagerie();  // remaining sockets end with 3 "End"
  EXPECT_EQ(b.Events.back(), Closed(3));
  EXPECT_TRUE(Cv()->IsEmpty());
  delete Cv();
  EXPECT_EQ(net_.FirstCv(), nullptr);
}

}  // namespace
