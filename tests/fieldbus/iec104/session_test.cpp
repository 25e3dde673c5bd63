// The IEC 104 outstation session on a loopback circuit with the manual clock: the test is the control
// centre, writing APDUs into the circuit and reading what the session sends. Link: STARTDT and the frames
// queued before it, TESTFR every t3, the w acknowledgement, V(S) wrapping, stray octets, reassembly, the N(R)
// window and t1. Application: interrogations, commands and their refusals, clock synchronisation to every
// site, spontaneous changes.
#include "fieldbus/iec104/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/iec104/site.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/cp56_time.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "testing/loopback.h"
#include "testing/resources.h"
#include "testing/text.h"
#include "testing/values.h"

namespace iec104_session_test {

class Iec104Session : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    net_ = static_cast<loopback::TUpNet*>(rig_.Add(loopback::ClassTUpNet, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    net_->RunStage(kNodStageRun);  // the network applies its run state
    cnx_ = static_cast<TNodConnexionTCP*>(rig_.Add(ClassTNodConnexionTCP, "IEC", net_));
    cnx_->ChildById(kCnxProtocol)->SetValue(Long(kProtocolIec104));
    cnx_->ChildById(kCnxIec104WDDelay)->SetValue(Long(0));
    site_ = AddSite("RTU", 1);
  }
  TNodRessIESiteIEC104* AddSite(const char* name, int address) {
    auto* site = static_cast<TNodRessIESiteIEC104*>(rig_.Add(ClassTNodRessIESiteIEC104, name));
    site->SetChildValue(kIec104SiteAddress, Long(address));
    static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx_->GetPath());
    return site;
  }
  TNodRessIEC104AddRange* AddRange(TNod* site, const char* name, int type, int address, int count,
                                   int date = 0) {
    auto* r = static_cast<TNodRessIEC104AddRange*>(rig_.Add(ClassTNodRessIEC104AddRange, name, site));
    r->SetChildValue(kIec104RangeType, Long(type));
    r->SetChildValue(kIec104RangeAddress, Long(address));
    r->SetChildValue(kIec104RangeCount, Long(count));
    r->SetChildValue(kIec104RangeDate, Long(date));
    return r;
  }
  static void SetInput(TNodRessIEC104AddRange& r, int n, const TZODValue& v) {
    r.ChildById(kIec104RangeFirstInput + n - 1)->SetValue(v);
  }
  // Opens the connection; the session starts at once on the loopback circuit.
  void Open() {
    cnx_->SetValue(Bool(true));
    cnx_->SetStatus(kCnxOpening);
    ASSERT_NE(Session(), nullptr) << int(cnx_->Status()) << " " << int(cnx_->Error());
  }
  TSocketIEC104* Session() { return dynamic_cast<TSocketIEC104*>(cnx_->AttachedSocket()); }
  loopback::TCvLoop* Cv() { return static_cast<loopback::TCvLoop*>(net_->FirstCv()); }
  // The control centre writes octets.
  void Send(std::string_view hex) { Cv()->Deliver(BytesOfHex(hex)); }
  // An I-frame of the control centre carrying the ASDU, with its own sequence numbers.
  void SendAsdu(std::string_view asdu_hex) {
    const std::string asdu = BytesOfHex(asdu_hex);
    std::string apdu = BytesOfHex("68");
    apdu.push_back(static_cast<char>(asdu.size() + 4));
    apdu.push_back(static_cast<char>((ns_ << 1) & 0xFF));
    apdu.push_back(static_cast<char>(ns_ >> 7));
    apdu.push_back(static_cast<char>((nr_ << 1) & 0xFF));
    apdu.push_back(static_cast<char>(nr_ >> 7));
    Cv()->Deliver(apdu + asdu);
    ns_ = static_cast<uint16_t>((ns_ + 1) % 32768);
  }
  void StartDt() {
    Send("68 04 07 00 00 00");
    ASSERT_EQ(TakeFrames().front(), "68 04 0B 00 00 00");
  }
  // The APDUs sent since the last call, as hexadecimal; the I-frames count for the next N(R).
  std::vector<std::string> TakeFrames() {
    std::vector<std::string> out;
    std::string& wire = Cv()->Wire;
    size_t at = 0;
    while (at + 2 <= wire.size()) {
      const size_t n = static_cast<unsigned char>(wire[at + 1]) + 2u;
      if (at + n > wire.size()) break;
      out.push_back(HexOfBytes(wire.substr(at, n)));
      if ((static_cast<unsigned char>(wire[at + 2]) & 1) == 0) nr_ = static_cast<uint16_t>((nr_ + 1) % 32768);
      at += n;
    }
    wire.erase(0, at);
    return out;
  }
  // The ASDUs of the I-frames sent since the last call (control field dropped).
  std::vector<std::string> TakeAsdus() {
    std::vector<std::string> out;
    for (const std::string& f : TakeFrames())
      if ((HexDigitValue(f[7]) & 1) == 0) out.push_back(f.substr(18));
    return out;
  }
  // Scheduler passes of 10 ms.
  void Run(int64_t ms) { rig_.RunMs(ms); }
  void RunSeconds(double s) { Run(static_cast<int64_t>(s * 1000)); }
  // Runs the scheduler until the session is idle again (or the time is up).
  void Settle(int ms = 2000) {
    for (int t = 0; t < ms; t += 10) {
      Run(10);
      if (Session() == nullptr || (Session()->AppState() == kI4Idle && t > 100)) break;
    }
  }

  TResourceRig rig_;
  loopback::TUpNet* net_ = nullptr;
  TNodConnexionTCP* cnx_ = nullptr;
  TNodRessIESiteIEC104* site_ = nullptr;
  uint16_t ns_ = 0;
  uint16_t nr_ = 0;
};

TEST_F(Iec104Session, TheConnectionBecomesAMultiServerOnPort2404WithTheDefaults) {
  TZODValue v;
  EXPECT_EQ(cnx_->StoredRecord().Kind(), kCnxKindMultiServer);
  EXPECT_EQ(GetChildLong(*cnx_, kCnxHotePort), 2404);
  const std::pair<int32_t, int32_t> defaults[] = {{30, 2},  {31, 2}, {32, 3}, {33, 15},
                                                  {34, 20}, {35, 8}, {36, 12}};
  for (auto [id, value] : defaults) EXPECT_EQ(GetChildLong(*cnx_, id), value) << id;
  EXPECT_EQ(cnx_->ChildById(kCnxIec104SizeIOA)->GetName(), "SizeIOA");
  EXPECT_EQ(GetChildText(*cnx_, kCnxIec104AllowedPeers), "");
}

TEST_F(Iec104Session, StartDtIsConfirmedAndTheChangesHeldBeforeItFollow) {
  auto* r = AddRange(site_, "B", 1, 100, 1);
  Open();
  RunSeconds(4);
  SetInput(*r, 1, Bool(true));
  const TCP56Time tag = EncodeCP56Time2a(NowLocal());
  Settle();
  // A session that has not started data transfer takes no change: the range holds it.
  EXPECT_TRUE(TakeFrames().empty());
  EXPECT_EQ(r->ChangeCount(), 1u);
  Send("68 04 07 00 00 00");
  Settle();
  const auto frames = TakeFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], "68 04 0B 00 00 00");
  // M_SP_TB_1, one object, spontaneous, common address 1, IOA 100, SIQ 1, then its CP56Time2a.
  EXPECT_EQ(frames[1],
            "68 15 00 00 00 00 1E 01 03 00 01 00 64 00 00 01 " +
                HexOfBytes(std::string_view(reinterpret_cast<const char*>(tag.data()), tag.size())));
}

TEST_F(Iec104Session, AnIdleLinkSendsTestFrAfterEachT3) {
  Open();
  StartDt();
  RunSeconds(19);
  EXPECT_TRUE(TakeFrames().empty());
  RunSeconds(2);
  EXPECT_EQ(TakeFrames(), std::vector<std::string>{"68 04 43 00 00 00"});
  Send("68 04 83 00 00 00");  // TESTFR con: traffic re-arms t3
  RunSeconds(19);
  EXPECT_TRUE(TakeFrames().empty());
  RunSeconds(2);
  EXPECT_EQ(TakeFrames(), std::vector<std::string>{"68 04 43 00 00 00"});
  Send("68 04 43 00 00 00");  // the control centre's own test frame is confirmed
  EXPECT_EQ(TakeFrames(), std::vector<std::string>{"68 04 83 00 00 00"});
}

TEST_F(Iec104Session, GeneralInterrogationOfASinglePointRange) {
  auto* r = AddRange(site_, "B", 1, 100, 3);
  Open();
  RunSeconds(4);
  StartDt();
  SetInput(*r, 1, Bool(true));
  SetInput(*r, 3, Bool(true));
  Settle();
  while (r->ChangeCount() > 0) Settle();
  TakeFrames();
  SendAsdu("64 01 06 00 01 00 00 00 00 14");
  Settle();
  EXPECT_EQ(TakeAsdus(),
            (std::vector<std::string>{"64 01 07 00 01 00 00 00 00 14", "01 83 14 00 01 00 64 00 00 01 00 01",
                                      "64 01 0A 00 01 00 00 00 00 14"}));
}

TEST_F(Iec104Session, InterrogationWithLongTimeTagsAndCounterInterrogation) {
  auto* r = AddRange(site_, "B", 1, 100, 3, 2);
  auto* counters = AddRange(site_, "C", 5, 500, 2);
  Open();
  RunSeconds(4);
  StartDt();
  SetInput(*counters, 2, Long(7));
  Settle();
  while (r->ChangeCount() + counters->ChangeCount() > 0) Settle();
  TakeFrames();
  const std::string tag =
      HexOfBytes(std::string(reinterpret_cast<const char*>(EncodeCP56Time2a(NowLocal()).data()), 7));
  SendAsdu("64 01 06 00 01 00 00 00 00 14");
  Settle();
  auto asdus = TakeAsdus();
  ASSERT_EQ(asdus.size(), 4u);
  // M_SP_TB_1: three objects, each with its address, SIQ and time tag.
  EXPECT_EQ(asdus[1], "1E 03 14 00 01 00 64 00 00 00 " + tag + " 65 00 00 00 " + tag + " 66 00 00 00 " + tag);
  EXPECT_EQ(asdus[2], "0F 82 14 00 01 00 F4 01 00 00 00 00 00 00 07 00 00 00 00");
  // C_CI_NA_1: only the counters, with the cause of a general counter request.
  SendAsdu("65 01 06 00 01 00 00 00 00 05");
  Settle();
  asdus = TakeAsdus();
  ASSERT_EQ(asdus.size(), 3u);
  EXPECT_EQ(asdus[0], "65 01 07 00 01 00 00 00 00 05");
  EXPECT_EQ(asdus[1], "0F 82 25 00 01 00 F4 01 00 00 00 00 00 00 07 00 00 00 00");
  EXPECT_EQ(asdus[2], "65 01 0A 00 01 00 00 00 00 05");
}

TEST_F(Iec104Session, SingleCommandSelectThenExecute) {
  auto* r = AddRange(site_, "CMD", 7, 200, 2);
  r->SetChildValue(kRessJrnl, Long(kJrnlBoth));
  Open();
  RunSeconds(4);
  StartDt();
  SendAsdu("2D 01 06 00 01 00 C9 00 00 81");  // select ON of IOA 201
  Settle();
  EXPECT_EQ(TakeAsdus(),
            (std::vector<std::string>{"2D 01 07 00 01 00 C9 00 00 81", "2D 01 0A 00 01 00 C9 00 00 81"}));
  EXPECT_EQ(r->OutputValue(2), 0.0f);
  SendAsdu("2D 01 06 00 01 00 C9 00 00 01");  // execute
  Settle();
  EXPECT_EQ(TakeAsdus(),
            (std::vector<std::string>{"2D 01 07 00 01 00 C9 00 00 01", "2D 01 0A 00 01 00 C9 00 00 01"}));
  EXPECT_EQ(r->OutputValue(2), 1.0f);
  ASSERT_FALSE(rig_.Events().empty());
  EXPECT_EQ(rig_.Events().back().Kind, kJrnlPulse);
  // A deactivation is confirmed and applies nothing.
  SendAsdu("2D 01 08 00 01 00 C8 00 00 01");
  Settle();
  EXPECT_EQ(TakeAsdus(), (std::vector<std::string>{"2D 01 09 00 01 00 C8 00 00 01"}));
  EXPECT_EQ(r->OutputValue(1), 0.0f);
}

TEST_F(Iec104Session, RefusedRequestsGetOneAnswerWithTheirCause) {
  AddRange(site_, "CMD", 7, 200, 2);
  AddRange(site_, "B", 1, 100, 3);
  Open();
  RunSeconds(4);
  StartDt();
  const struct {
    const char* Why;
    const char* Asdu;
    const char* Answer;
  } rows[] = {
      {"cause 3 on a command", "2D 01 03 00 01 00 C8 00 00 01", "2D 01 2D 00 01 00 C8 00 00 01"},
      {"no range holds the address", "2D 01 06 00 01 00 E7 03 00 01", "2D 01 2F 00 01 00 E7 03 00 01"},
      {"a range of another Type holds it", "2D 01 06 00 01 00 64 00 00 01", "2D 01 2C 00 01 00 64 00 00 01"},
      {"read command (102)", "66 01 05 00 01 00 64 00 00", "66 01 2C 00 01 00 64 00 00"},
      {"an unknown type", "3A 01 06 00 01 00 64 00 00 01", "3A 01 2C 00 01 00 64 00 00 01"},
      {"interrogation with cause 3", "64 01 03 00 01 00 00 00 00 14", "64 01 2D 00 01 00 00 00 00 14"},
      {"originator octet kept", "2D 01 03 07 01 00 C8 00 00 01", "2D 01 2D 07 01 00 C8 00 00 01"},
  };
  for (const auto& row : rows) {
    SendAsdu(row.Asdu);
    Settle();
    EXPECT_EQ(TakeAsdus(), std::vector<std::string>{row.Answer}) << row.Why;
  }
}

TEST_F(Iec104Session, UnknownCommonAddressAndBroadcastCommandsGetNoAnswer) {
  auto* r = AddRange(site_, "CMD", 7, 200, 2);
  Open();
  RunSeconds(4);
  StartDt();
  SendAsdu("64 01 06 00 63 00 00 00 00 14");  // common address 99
  SendAsdu("2D 01 06 00 FF FF C8 00 00 01");  // a command to every station
  Settle();
  EXPECT_TRUE(TakeAsdus().empty());
  EXPECT_EQ(r->OutputValue(1), 0.0f);
  // The frames are acknowledged all the same.
  EXPECT_EQ(Session()->ReceiveSeq(), 2);
}

TEST_F(Iec104Session, ABroadcastClockSynchronisationIsConfirmedOncePerSite) {
  AddSite("RTU2", 2);
  Open();
  RunSeconds(4);
  StartDt();
  SendAsdu("67 01 06 00 FF FF 00 00 00 78 69 30 0A CF 06 18");
  Settle();
  EXPECT_EQ(TakeAsdus(), (std::vector<std::string>{"67 01 07 00 01 00 00 00 00 78 69 30 0A CF 06 18",
                                                   "67 01 07 00 02 00 00 00 00 78 69 30 0A CF 06 18"}));
}

TEST_F(Iec104Session, TwoChangesOfOnePointGoInTwoAsdusOldestFirst) {
  auto* r = AddRange(site_, "B", 1, 100, 2);
  Open();
  RunSeconds(4);
  Settle();
  StartDt();
  SetInput(*r, 1, Bool(true));
  SetInput(*r, 2, Bool(true));
  SetInput(*r, 1, Bool(false));
  Settle();
  const auto asdus = TakeAsdus();
  ASSERT_EQ(asdus.size(), 2u);
  EXPECT_EQ(asdus[0].substr(0, 18), "1E 02 03 00 01 00 ");
  EXPECT_EQ(asdus[0].substr(18, 12), "64 00 00 01 ");
  EXPECT_EQ(asdus[0].substr(51, 12), "65 00 00 01 ");
  EXPECT_EQ(asdus[1].substr(0, 30), "1E 01 03 00 01 00 64 00 00 00 ");
}

TEST_F(Iec104Session, SendSequenceWrapsToZeroAfter32768Frames) {
  cnx_->ChildById(kCnxIec104ParamK)->SetValue(Long(32767));
  Open();
  StartDt();
  TSocketIEC104* s = Session();
  const uint8_t object[] = {0, 0, 0, 0};
  for (int i = 0; i < 32768; ++i) {
    ASSERT_TRUE(s->SendI(1, 1, object, 1, 3, 0)) << i;
    if (i % 1000 == 999) {
      Cv()->Wire.clear();
      const auto nr = static_cast<uint16_t>(((i + 1) % 32768) << 1);
      Cv()->Deliver(std::string{'\x68', '\x04', '\x01', '\x00', static_cast<char>(nr & 0xFF),
                                static_cast<char>(nr >> 8)});
    }
  }
  EXPECT_EQ(s->SendSeq(), 0);
  Cv()->Wire.clear();
  s->SendI(1, 1, object, 1, 3, 0);
  EXPECT_EQ(HexOfBytes(Cv()->Wire.substr(0, 4)), "68 0E 00 00");
}

TEST_F(Iec104Session, TheEighthReceivedFrameIsAcknowledgedByAnSFrameWithVR) {
  AddRange(site_, "CMD", 7, 200, 1);
  Open();
  RunSeconds(4);
  StartDt();
  std::vector<std::string> s_frames;
  for (int i = 0; i < 8; ++i) {
    SendAsdu("2D 01 06 00 01 00 C8 00 00 81");
    Settle();
    for (const auto& f : TakeFrames())
      if (f.substr(6, 5) == "01 00") s_frames.push_back(f);
  }
  EXPECT_EQ(s_frames, std::vector<std::string>{"68 04 01 00 10 00"});
}

TEST_F(Iec104Session, FramesThatGetNoAnswerAreAcknowledgedAtOnce) {
  Open();
  RunSeconds(4);
  StartDt();
  SendAsdu("2D 01 06 00 FF FF C8 00 00 81");
  Run(30);
  EXPECT_EQ(TakeFrames(), std::vector<std::string>{"68 04 01 00 02 00"});
  SendAsdu("64 01 06 00 63 00 00 00 00 14");
  Run(30);
  EXPECT_EQ(TakeFrames(), std::vector<std::string>{"68 04 01 00 04 00"});
}

TEST_F(Iec104Session, StrayOctetsBeforeAStartDtAndApdusSplitOrMerged) {
  Open();
  Send("01 02 68 04 07 00 00 00");
  EXPECT_EQ(TakeFrames(), std::vector<std::string>{"68 04 0B 00 00 00"});
  EXPECT_TRUE(Session()->Started());
  Send("68 04");  // cut by the end of the read
  EXPECT_TRUE(TakeFrames().empty());
  Send("43 00 00 00 68 04 43 00");
  EXPECT_EQ(TakeFrames(), std::vector<std::string>{"68 04 83 00 00 00"});
  Send("00 00 68 02 43 00 68 04 13 00 00 00");  // the rest, an APDU under 6 octets, a STOPDT act
  EXPECT_EQ(TakeFrames(), (std::vector<std::string>{"68 04 83 00 00 00", "68 04 23 00 00 00"}));
  EXPECT_FALSE(Session()->Started());
}

TEST_F(Iec104Session, AnNROutsideTheWindowClosesTheSession) {
  auto* r = AddRange(site_, "B", 1, 100, 1);
  Open();
  RunSeconds(4);
  StartDt();
  SetInput(*r, 1, Bool(true));
  Settle();
  ASSERT_EQ(TakeAsdus().size(), 1u);
  ASSERT_EQ(Session()->Unacknowledged(), 1);
  Send("68 04 01 00 00 00");  // N(R) 0 acknowledges nothing: still inside the window
  ASSERT_NE(Session(), nullptr);
  EXPECT_EQ(Session()->Unacknowledged(), 1);
  Send("68 04 01 00 02 00");  // N(R) 1: the frame is released
  ASSERT_NE(Session(), nullptr);
  EXPECT_EQ(Session()->Unacknowledged(), 0);
  Send("68 04 01 00 06 00");  // N(R) 3: beyond V(S)
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(cnx_->Error(), kResultAbort);
  EXPECT_FALSE(site_->Connected());
}

TEST_F(Iec104Session, AFullWindowNotReleasedWithinT1ClosesTheSession) {
  cnx_->ChildById(kCnxIec104ParamK)->SetValue(Long(2));
  auto* r = AddRange(site_, "B", 1, 100, 4);
  Open();
  RunSeconds(4);
  StartDt();
  for (int n = 1; n <= 4; ++n) {
    SetInput(*r, n, Bool(true));
    Settle(300);
    SetInput(*r, n, Bool(false));
    Settle(300);
  }
  ASSERT_NE(Session(), nullptr);
  EXPECT_TRUE(Session()->WindowFull());
  RunSeconds(10);
  ASSERT_NE(Session(), nullptr);
  RunSeconds(7);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(cnx_->Error(), kResultAbort);
}

// t1 supervises every I-frame sent, the window far from full, and every TESTFR act: a control station that
// leaves either unanswered for t1 (15 s) is dropped; an acknowledgement or a confirmation in time keeps it.
TEST_F(Iec104Session, T1SupervisesEachIFrameSent) {
  auto* r = AddRange(site_, "B", 1, 100, 1);
  Open();
  RunSeconds(4);
  StartDt();
  SetInput(*r, 1, Bool(true));
  Settle();
  ASSERT_EQ(TakeAsdus().size(), 1u);
  RunSeconds(10);
  Send("68 04 01 00 02 00");  // S-frame: N(R) 1 acknowledges it
  RunSeconds(10);
  ASSERT_NE(Session(), nullptr);
  SetInput(*r, 1, Bool(false));
  Settle();
  ASSERT_EQ(TakeAsdus().size(), 1u);
  RunSeconds(10);
  ASSERT_NE(Session(), nullptr);
  RunSeconds(6);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(cnx_->Error(), kResultAbort);
}

TEST_F(Iec104Session, T1SupervisesEachTestFrame) {
  // An idle link: the first test frame confirmed, the second not.
  Open();
  RunSeconds(4);
  StartDt();
  TakeFrames();
  RunSeconds(21);
  EXPECT_EQ(TakeFrames(), std::vector<std::string>{"68 04 43 00 00 00"});
  Send("68 04 83 00 00 00");
  RunSeconds(21);
  EXPECT_EQ(TakeFrames(), std::vector<std::string>{"68 04 43 00 00 00"});
  RunSeconds(10);
  ASSERT_NE(Session(), nullptr);
  RunSeconds(6);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(cnx_->Error(), kResultAbort);
}

}  // namespace iec104_session_test
