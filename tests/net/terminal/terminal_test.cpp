// The line terminal and the text printer on loopback circuits: lines cut from the input and sent back as
// the owner leaves them, raw mode, the protocol switch of listening connections (this circuit only), and
// the printer's output, readiness and discarded input.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "kernel/texts.h"
#include "net/core/protocols.h"
#include "net/terminal/frames.h"
#include "net/terminal/terminal.h"
#include "net/text_printer/text_printer.h"
#include "testing/loopback.h"

using namespace loopback;

namespace {

// The owner of a terminal connection: notes each line it is handed and answers it as told.
class TLineOwner : public TTestCnx {
 public:
  using TTestCnx::TTestCnx;
  void OnSocketEvent(TNetSocket* socket, uint8_t kind, TSocketExchange& exchange) override {
    TTestCnx::OnSocketEvent(socket, kind, exchange);
    if (kind != kSockProtocolEvent) return;
    TTerminalExchange t = ReadTerminalExchange(exchange);
    Lines.push_back(t.Line);
    if (Answer) t.Line = Answer(t.Line);
    t.RawMode = Raw ? 1 : 0;
    if (Raw && !RawReply.empty()) t.Output->AppendStr(RawReply);
    if (Raw) InputSeen = std::string(t.Input->View());
    WriteTerminalExchange(exchange, t);
  }
  std::vector<std::string> Lines;
  std::function<std::string(const std::string&)> Answer;
  bool Raw = false;
  std::string RawReply, InputSeen;
};

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceEnabled = true;
    SetTestUptime(1000);
  }
  TCvLoop* Open(TTestCnx& cnx, uint8_t protocol, uint8_t kind = kCnxKindCustomer) {
    EXPECT_EQ(net_.OpenCv(&cnx, Record(protocol, kind)), 0);
    return static_cast<TCvLoop*>(net_.FirstCv());
  }
  void Tick(TCvLoop* cv) { cv->Event(kTeleEventTick); }

  Registered registered_;
  std::deque<TLineOwner> owners_;
  TTestNet net_;
};

TEST_F(Terminal, LongInputIsCutIntoLinesOfAtMost255AndTheOwnersAnswerIsSent) {
  TLineOwner& owner = owners_.emplace_back("Term", kProtocolTerminal);
  owner.Answer = [](const std::string& line) { return "<" + std::to_string(line.size()) + ">"; };
  TCvLoop* cv = Open(owner, kProtocolTerminal);
  ASSERT_EQ(cv->Deliver(std::string(300, 'a')), 0);
  Tick(cv);
  Tick(cv);
  ASSERT_GE(owner.Lines.size(), 2u);
  EXPECT_EQ(owner.Lines[0].size(), 255u);
  EXPECT_EQ(owner.Lines[1].size(), 45u);
  EXPECT_EQ(cv->Wire, "<255><45>");
  // An owner that leaves its line in place has it sent again on every tick.
  cv->Wire.clear();
  owner.Answer = [](const std::string& line) { return line; };
  Tick(cv);
  Tick(cv);
  EXPECT_EQ(cv->Wire, "<45><45>");
}

TEST_F(Terminal, RawModeLeavesTheInputToTheOwner) {
  TLineOwner& owner = owners_.emplace_back("Term", kProtocolTerminal);
  owner.Raw = true;
  owner.RawReply = "R";
  TCvLoop* cv = Open(owner, kProtocolTerminal);
  Tick(cv);  // the owner switches to raw mode
  cv->Deliver("one ");
  cv->Deliver("two");
  Tick(cv);
  EXPECT_EQ(owner.InputSeen, "one two");  // untouched by the socket
  EXPECT_EQ(cv->Wire, "RR");
}

TEST_F(Terminal, SwitchSequenceChangesOnlyTheCircuitOfAListeningConnection) {
  struct Case {
    uint8_t Kind;
    bool Switches;
  } cases[] = {{kCnxKindCustomer, false}, {kCnxKindMonoServer, true}, {kCnxKindServerAgent, true}};
  for (const auto& c : cases) {
    TTestNet net;
    TLineOwner& owner = owners_.emplace_back("Term", kProtocolTerminal);
    owner.Answer = [](const std::string&) { return std::string(); };
    ASSERT_EQ(net.OpenCv(&owner, Record(kProtocolTerminal, c.Kind)), 0);
    auto* cv = static_cast<TCvLoop*>(net.FirstCv());
    cv->Deliver("x\x1BW03y");
    Tick(cv);
    ASSERT_NE(cv->FirstMessagerie(), nullptr);
    EXPECT_EQ(cv->FirstMessagerie()->Info().Number, c.Switches ? kProtocolTusca : kProtocolTerminal)
        << int(c.Kind);
    EXPECT_EQ(owner.CnxProtocol(), kProtocolTerminal) << int(c.Kind);  // the connection keeps its protocol
    if (!c.Switches) {
      ASSERT_FALSE(owner.Lines.empty());
      EXPECT_EQ(owner.Lines.back(), "x\x1BW03y");
    }
  }
  EXPECT_EQ(TerminalSwitchRequest(reinterpret_cast<const uint8_t*>("\x1BW20"), 4), kProtocolZop);
  EXPECT_EQ(TerminalSwitchRequest(reinterpret_cast<const uint8_t*>("\x1BW03\x1BW06"), 8), kProtocolDorix);
  EXPECT_EQ(TerminalSwitchRequest(reinterpret_cast<const uint8_t*>("\x1BW0"), 4), 0);
}

TEST_F(Terminal, PrinterSendsOnTicksIsReadyBelowFiftyBytesAndDiscardsInput) {
  TLineOwner& owner = owners_.emplace_back("Printer", kProtocolTextPrinter);
  TCvLoop* cv = Open(owner, kProtocolTextPrinter);
  auto* printer = dynamic_cast<TSocketTextPrinter*>(owner.Attached);
  ASSERT_NE(printer, nullptr);
  EXPECT_TRUE(printer->IsReady());
  ASSERT_TRUE(printer->Print(std::string(60, 'p')));
  EXPECT_FALSE(printer->IsReady());
  cv->Blocked = true;  // the printer's line does not take anything
  Tick(cv);
  EXPECT_FALSE(printer->IsReady());
  cv->Blocked = false;
  Tick(cv);
  EXPECT_TRUE(printer->IsReady());
  EXPECT_EQ(cv->Wire, std::string(60, 'p'));
  EXPECT_EQ(cv->Deliver("\x13\x11status"), kResultNo);  // XOFF, XON, status: dropped
  EXPECT_TRUE(printer->Print(std::string(300, 'q')));
  EXPECT_EQ(printer->Waiting(), 255u);

  TSocketTextPrinter stopped(Record(kProtocolTextPrinter));
  EXPECT_FALSE(stopped.Print("nothing"));
  EXPECT_FALSE(stopped.IsReady());
  EXPECT_EQ(GetTextLang(kTextTextPrinter, kLangEnglish, true), "Text Printer");
  EXPECT_EQ(GetTextLang(kTextTextPrinter, kLangGerman, true), "Imprimante Texte");  // none: French
}

}  // namespace
