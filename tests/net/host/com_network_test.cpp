// Serial networks on pseudo-terminal pairs made by socat: a connection with the loopback protocol answers
// what the far end sends in the loop turn it arrives, the Format text changes one field at a time, a
// missing or vanishing device is reported as 10 "Error Media" with its trace, bytes that arrive without a
// circuit are dropped, and the page shows and takes the port and its line settings.
#include "net/host/com_network.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "host/serial_speed.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "nodes/hard_node.h"
#include "nodes/values.h"
#include "testing/hard.h"
#include "testing/live_lan.h"
#include "testing/loopback.h"
#include "testing/pty_pair.h"
#include "testing/values.h"
#include "testing/web_client.h"

using namespace loopback;

namespace {

class ComNetwork : public ::testing::Test {
 protected:
  // A port name is resolved through the settings: COM1 leads to the near end of the pair, COM2 to
  // a device that does not exist. The trace ring is installed before any network is made, so the
  // opening of a port is traced too.
  void SetUp() override {
    TraceEnabled = true;
    MakeTraceRing.Install(&MakeNetMonitor);
    SetNetMonitor(true);
    SetTestUptime(100);
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    lan_ = std::make_unique<TLiveLan>("Top");
    lan_->OnFault = [](const char* message) { ADD_FAILURE() << message; };
    ASSERT_TRUE(lan_->Opened());
    ASSERT_TRUE(pair_.Ready());
    hard_->Settings["SERIAL.COM1"] = pair_.Near();
    hard_->Settings["SERIAL.COM2"] = "/dev/no-such-tty";
  }
  // The order matters: the client was built on the Top node that the live LAN holds, so it goes
  // first, and the settings store is destroyed after the LAN and its networks.
  void TearDown() override {
    client_.reset();
    lan_.reset();
    hard_->Destroy();
    SetNetMonitor(false);
  }
  // A network of the class on the port text, started (and switched on when asked).
  TNodNetCom* Make(const TNodClass& cls, const std::string& format, bool on = true,
                   const std::string& name = "COM") {
    // The port text is set before the start stage, and the port is opened by switching the value
    // on and running the run stage. An empty format leaves the class's own settings untouched, and
    // with on false no device is touched.
    auto* net = static_cast<TNodNetCom*>(TNod::Create(cls, name, lan_->Top));
    net->SetChildValue(kNetMonitor, Bool(true));
    if (!format.empty()) net->SetChildValue(kNetComPortSettings, Str(format));
    net->RunStage(kNodStageStart);
    if (on) {
      net->SetValue(Bool(true));
      net->RunStage(kNodStageRun);
    }
    return net;
  }
  // The connection "Cnx" on the loopback protocol, opened.
  TNodConnexion* Open(TNodNetCom* net) {
    // The connection is a child the network already has, so it is looked up and not created. Its
    // protocol must be in place before the status asks for the opening.
    auto* c = static_cast<TNodConnexion*>(net->ChildById(kNetComCnx));
    c->SetChildValue(kCnxProtocol, Long(kLoopProtocol));
    c->SetValue(Bool(true));
    c->SetStatus(kCnxOpening);
    return c;
  }
  // Runs the main loop only: the serial network is not ticked, the port's readiness alone drives it.
  bool RunUntil(const std::function<bool()>& done, int ms = 3000) { return lan_->RunUntil(done, ms); }
  // Reads the text back as the network shows it, with its units spelled out, which is not the text
  // that was set: "COM2|9600|N|8|1" comes back as "COM2|9600 Bauds|None|8 Data Bits|1 Stop Bit".
  static std::string Format(TNod* net) {
    TZODValue v;
    net->GetChildValue(kNetComPortSettings, v);
    return ValueAsStr(v);
  }
  static int32_t ChildLong(TNod* net, int32_t id) {
    TZODValue v;
    net->GetChildValue(id, v);
    return ValueAsLong(v);
  }
  // The trace is copied into a string while the value that delivered the buffer is still in scope.
  // No buffer gives an empty text, so a search in it simply fails.
  static std::string Ring(TNodNet* net) {
    TZODValue v;
    net->GetChildValue(kNetMonitorExport, v);
    TBuffer* b = ValueAsBuffer(v);
    return b != nullptr ? std::string(b->View()) : std::string();
  }
  // Made on first use, because just the page test needs it and it needs the Top node of a running
  // LAN.
  webtest::TWebClient& Client() {
    if (!client_) client_ = std::make_unique<webtest::TWebClient>(lan_->Top);
    return *client_;
  }

  Registered registered_;
  TMemHard* hard_ = nullptr;
  TPtyPair pair_;
  std::unique_ptr<TLiveLan> lan_;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(ComNetwork, EchoesWhatArrivesInTheLoopTurnItArrives) {
  TNodNetCom* net = Make(ClassTNodNetCom, "COM1|9600|N|8|1");
  EXPECT_EQ(net->NetStatus(), kRunStart);
  EXPECT_EQ(net->NetError(), kResultOk);
  // The trace line is searched in two pieces, leaving out what stands between "R" and "seau", so
  // the test does not depend on those bytes.
  EXPECT_NE(Ring(net).find("=> Open  R"), std::string::npos) << Ring(net);
  EXPECT_NE(Ring(net).find("seau (COM1|9600 Bauds|None|8 Data Bits|1 Stop Bit)"), std::string::npos)
      << Ring(net);
  TNodConnexion* c = Open(net);
  ASSERT_EQ(c->Status(), kCnxOpen) << int(c->Error());
  // The length is given because the text holds a zero byte, which would otherwise end it. Zero and
  // 0xFF show that the line carries raw bytes unchanged in both directions.
  ASSERT_TRUE(pair_.WriteFar(std::string("ping\0\xFF", 6)));
  std::string echoed;
  // The echo may come back in parts, so it is gathered over several turns until all 6 bytes are
  // there.
  ASSERT_TRUE(RunUntil([&] {
    echoed += pair_.ReadFar(1, 0);
    return echoed.size() >= 6;
  }));
  EXPECT_EQ(echoed, std::string("ping\0\xFF", 6));
  EXPECT_EQ(ChildLong(net, kNetComErrorRx), 0);
  // Switching off releases the port object as well as stopping the network.
  net->SetValue(Bool(false));
  net->RunStage(kNodStageRun);
  EXPECT_EQ(net->Port(), nullptr);
  EXPECT_EQ(net->NetStatus(), kRunStop);
}

TEST_F(ComNetwork, FormatChoicesChangeOneFieldAndThePortStaysAsItIs) {
  // The letter before the underscore picks the field: V the speed, P the parity, D the data bits,
  // S the stop bits. A text without it, such as "COM7|115200|O|7|2", replaces all the settings. A
  // trailing RS485 outlives a change of another field.
  struct {
    const char* Start;
    const char* Posted;
    const char* Shown;
  } const cases[] = {
      {"COM2|9600|N|8|1", "V_19200 Bauds", "COM2|19200 Bauds|None|8 Data Bits|1 Stop Bit"},
      {"COM2|9600|N|8|1", "V_19200", "COM2|19200 Bauds|None|8 Data Bits|1 Stop Bit"},
      // The page's choices hold non-breaking blanks.
      {"COM2|9600|N|8|1",
       "V_19200\xA0"
       "Bauds",
       "COM2|19200 Bauds|None|8 Data Bits|1 Stop Bit"},
      {"COM2|9600|N|8|1",
       "P_Even\xA0"
       "(Pair)",
       "COM2|9600 Bauds|Even (Pair)|8 Data Bits|1 Stop Bit"},
      {"COM2|9600|N|8|1", "P_Even (Pair)", "COM2|9600 Bauds|Even (Pair)|8 Data Bits|1 Stop Bit"},
      {"COM2|9600|N|8|1", "D_7 Data Bits", "COM2|9600 Bauds|None|7 Data Bits|1 Stop Bit"},
      {"COM2|9600|N|8|1|RS485", "S_2 Stop Bits", "COM2|9600 Bauds|None|8 Data Bits|2 Stop Bits|RS485"},
      {"COM2|9600|N|8|1", "COM7|115200|O|7|2", "COM7|115200 Bauds|Odd (Impair)|7 Data Bits|2 Stop Bits"},
      // Without a port the four-field form is shown and taken, the letter in either case; the port stays
      // none.
      {"", "V_19200", "|19200 Bauds|None|8 Data Bits|1 Stop Bit"},
      {"-|9600|N|8|1", "s_2", "|9600 Bauds|None|8 Data Bits|2 Stop Bits"},
      {"-|9600|N|8|1", "p_Odd", "|9600 Bauds|Odd (Impair)|8 Data Bits|1 Stop Bit"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The networks stay switched off, so the missing COM2 device is never opened. They all hang
    // under the same Top node, hence a new name for each: N1, N2 and so on.
    TNodNetCom* net = Make(ClassTNodNetCom, c.Start, false, "N" + std::to_string(++n));
    net->SetChildValue(kNetComPortSettings, Str(c.Posted));
    EXPECT_EQ(Format(net), c.Shown) << c.Start << " + " << c.Posted;
  }
}

TEST_F(ComNetwork, SpeedIndex12RunsTheLineAt9600) {
  TNodNetCom* net = Make(ClassTNodNetCom, "COM1|96000|N|8|1");
  // "96000" is kept as index 12 in the settings while the device runs at 9600. The speed is read
  // back from the open descriptor, which is why this test needs COM1 with its real device.
  EXPECT_EQ(net->LineSettings().SpeedIndex, 12);
  ASSERT_NE(net->Port(), nullptr);
  EXPECT_EQ(ReadOutputSpeed(net->HostPort()->Fd()), 9600u);
}

TEST_F(ComNetwork, AMissingDeviceIsErrorMediaWithItsTrace) {
  TNodNetCom* net = Make(ClassTNodNetCom, "COM2|9600|N|8|1");
  EXPECT_EQ(net->Port(), nullptr);
  EXPECT_EQ(net->NetError(), kResultErrorMedia);
  EXPECT_NE(Ring(net).find("## Error When Open R"), std::string::npos) << Ring(net);
  EXPECT_NE(Ring(net).find("seau (COM2|9600 Bauds|None|8 Data Bits|1 Stop Bit)"), std::string::npos)
      << Ring(net);
  // Opening a connection on a network without a port fails at once, and the connection takes over
  // the network's error.
  TNodConnexion* c = Open(net);
  EXPECT_EQ(c->Status(), kCnxClosed);
  EXPECT_EQ(c->Error(), kResultErrorMedia);
  // A port name outside the table opens nothing either.
  TNodNetCom* pipe = Make(ClassTNodNetCom, "PIPE1|9600", true, "P");
  EXPECT_EQ(pipe->NetError(), kResultErrorMedia);
}

TEST_F(ComNetwork, BytesWithoutACircuitAreDropped) {
  TNodNetCom* net = Make(ClassTNodNetCom, "COM1|9600|N|8|1");
  ASSERT_TRUE(pair_.WriteFar("junk"));
  // The condition is never true, so the loop runs for the full 200 ms and has time to take the
  // bytes in.
  lan_->RunUntil([] { return false; }, 200);  // the loop takes the bytes and drops them
  EXPECT_EQ(net->Port()->RxCount(), 0u);
  // Neither the port nor the network may keep the bytes, or the circuit opened next would get them
  // as its first input.
  EXPECT_EQ(net->RxBuffer()->Size(), 0u);
  TNodConnexion* c = Open(net);
  ASSERT_EQ(c->Status(), kCnxOpen);
  ASSERT_TRUE(pair_.WriteFar("ping"));
  std::string echoed;
  ASSERT_TRUE(RunUntil([&] {
    echoed += pair_.ReadFar(1, 0);
    return echoed.size() >= 4;
  }));
  // An exact match: had "junk" been kept anywhere, it would be echoed ahead of "ping".
  EXPECT_EQ(echoed, "ping");
}

TEST_F(ComNetwork, ADeviceThatGoesAwayIsErrorMediaAndClosesTheConnection) {
  TNodNetCom* net = Make(ClassTNodNetCom, "COM1|9600|N|8|1");
  TNodConnexion* c = Open(net);
  ASSERT_EQ(c->Status(), kCnxOpen);
  // The far end vanishes while the circuit is open. The loop must notice this by itself, since the
  // test never ticks the network.
  pair_.Kill();
  ASSERT_TRUE(RunUntil([&] { return net->NetError() == kResultErrorMedia; }));
  // The error takes everything down together: the port is released, the network stands as stopped
  // and its circuit is gone.
  EXPECT_EQ(net->Port(), nullptr);
  EXPECT_EQ(net->NetStatus(), kRunStop);
  EXPECT_EQ(net->FirstCv(), nullptr);
  EXPECT_NE(Ring(net).find("## Error Media R"), std::string::npos) << Ring(net);
}

TEST_F(ComNetwork, FixedSettingVariantsHaveNoFormat) {
  TNodNetCom* ls = Make(ClassTNodNetModemLS, "", false, "LS");
  // This class has no format child at all, so setting one returns false and the speed index stays
  // at 6, even for a text that is well formed.
  EXPECT_EQ(ls->ChildById(kNetComPortSettings), nullptr);
  EXPECT_NE(ls->ChildById(kNetComCnx), nullptr);
  EXPECT_EQ(ls->ChildById(kNetComCnx)->GetName(), "Cnx");
  EXPECT_EQ(ls->LineSettings().SpeedIndex, 6);
  EXPECT_TRUE(ls->LineSettings().EightBits);
  EXPECT_FALSE(ls->SetChildValue(kNetComPortSettings, Str("COM1|19200")));
  EXPECT_EQ(ls->LineSettings().SpeedIndex, 6);
  TNodNetCom* brik = Make(ClassTNodNetBRIKDumo, "", false, "B");
  // Without a title the label is built from the parent's name, Top, and not from the network's own
  // name "B". A title, once set, replaces it.
  EXPECT_EQ(brik->GetLabel(), "BRIK_Top");
  brik->SetChildValue(kNetTitle, Str("Terminal room 2"));
  EXPECT_EQ(brik->GetLabel(), "Terminal room 2");
  // The class ids are pinned as numbers, so renumbering a class fails here.
  EXPECT_EQ(NodClassIdOf(ClassTNodNetCom), 96u);
  EXPECT_EQ(NodClassIdOf(ClassTNodNetModemLS), 99u);
  EXPECT_EQ(NodClassIdOf(ClassTNodNetBRIKDumo), 100u);
}

TEST_F(ComNetwork, PageShowsThePortAndTheLineChoicesAndTakesOnlyTableNames) {
  TNodNetCom* net = Make(ClassTNodNetCom, "COM2|9600|N|8|1", false);
  // Level 0 may read the page and level 3 may change it, which is why the requests below carry 3
  // and the last one 0.
  net->SetReadLevel(0);
  net->SetWriteLevel(3);
  std::string html = Client().Get("/COM", 3).Body;
  // Blanks inside the choices are shown as non-breaking, and a choice posted back carries them in
  // that form.
  const std::string seen[] = {
      Escape(GetText(kTextNetComFormatSection), kEscapeHtmlText),
      Escape(GetText(kTextNetComPortRow), kEscapeHtmlText),
      "value=\"COM2\"",
      "COM2|9600&nbsp;Bauds|None|8&nbsp;Data&nbsp;Bits|1&nbsp;Stop&nbsp;Bit",
      "<optgroup label=\"" + Escape(GetText(kTextNetComSpeedGroup), kEscapeHtmlAttribute) + "\">",
      "value=\"V_19200&nbsp;Bauds\"",
      "value=\"P_Even&nbsp;(Pair)\"",
      "value=\"D_7&nbsp;Data&nbsp;Bits\"",
      "value=\"S_2&nbsp;Stop&nbsp;Bits\"",
  };
  for (const std::string& s : seen) EXPECT_NE(html.find(s), std::string::npos) << s << "\n" << html;
  // The rows build on one another: a refused name must leave the port of the last accepted row,
  // here COM12, so their order matters. Lower case is taken and stored in capitals, and "-" clears
  // the port.
  struct {
    const char* Posted;
    const char* Port;
  } const posts[] = {{"COM5", "COM5"},   {"com12", "COM12"}, {"/dev/sda", "COM12"}, {"COM100", "COM12"},
                     {"PIPE1", "COM12"}, {"-", ""},          {"COM3", "COM3"}};
  for (const auto& p : posts) {
    Client().Post("/COM", "C_00000007=" + std::string(p.Posted), 3);
    EXPECT_EQ(net->LineSettings().PortName, p.Port) << p.Posted;
  }
  // A reader changes nothing.
  Client().Post("/COM", "C_00000007=COM4", 0);
  // The post at level 0 leaves the COM3 set by the last row.
  EXPECT_EQ(net->LineSettings().PortName, "COM3");
}

}  // namespace
