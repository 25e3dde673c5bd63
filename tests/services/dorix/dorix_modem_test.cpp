// The DORIX server's modem commands reach the first modem network of the hardware node; the relay that
// APPLIC! binds hands the modem terminal's lines to the protocol object and gives the terminal the lines of
// the DORIX line, and lets go of the modem connection when the protocol object goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/core/connection.h"
#include "net/core/connection_record.h"
#include "net/core/socket.h"
#include "net/dialup/modem_network.h"
#include "net/dorix/frames.h"
#include "net/dorix/server.h"
#include "net/dorix/session.h"
#include "net/terminal/terminal.h"
#include "nodes/hard_node.h"
#include "testing/process_state.h"
#include "testing/resources.h"

namespace dorix_modem_test {

class DorixModem : public ::testing::Test {
 protected:
  TKeptProcessState kept_;  // the monitor switch, which a new hardware node sets
  void SetUp() override {
    if (GlobalHardNode() == nullptr) hard_ = rig_.Root().FindOrCreateChild(&ClassTNodHard, "Hard", true);
  }
  void TearDown() override {
    if (hard_ != nullptr) hard_->Destroy();
  }
  TNodNetU* MakeModem() {
    return static_cast<TNodNetU*>(GlobalHardNode()->FindOrCreateChild(&ClassTNodNetU, "Modem", true));
  }
  // One tick of the modem terminal: the line it received goes in, what it is to send comes out.
  static std::string TerminalTick(TNodConnexion& cnx, std::string_view received, uint8_t kind) {
    TSocketExchange exchange;
    TTerminalExchange t;
    t.Line = std::string(received);
    WriteTerminalExchange(exchange, t);
    if (cnx.OwnerCallback()) cnx.OwnerCallback()(&cnx, nullptr, exchange, kind);
    return ReadTerminalExchange(exchange).Line;
  }

  TResourceRig rig_;
  TNod* hard_ = nullptr;
};

TEST_F(DorixModem, WithoutAModemNetworkNothingAnswers) {
  EXPECT_FALSE(DorixModemHooks.Exists());
  EXPECT_EQ(DorixModemHooks.Dial("0123"), dorix::kAnswerProtocol);
}

TEST_F(DorixModem, TheModemNetworkAnswersAndItsTerminalIsRelayed) {
  TNodNetU* modem = MakeModem();
  ASSERT_NE(modem, nullptr);
  TNodConnexion* cnx = modem->DialConnexion();
  ASSERT_NE(cnx, nullptr);
  EXPECT_TRUE(DorixModemHooks.Exists());
  EXPECT_EQ(DorixModemHooks.LineLetter(), 'V');
  // The network is off: the modem is not ready to dial.
  EXPECT_EQ(DorixModemHooks.Dial("0123"), dorix::kAnswerBusy);

  auto relay = std::make_unique<TMessagerieDorix>(TConnectionRecord{}, nullptr);
  relay->SetEvenParity(false);
  DorixModemHooks.InstallRelay(*relay);
  ASSERT_TRUE(cnx->OwnerCallback());
  // The first tick finds no broadcast yet: the terminal gets the wake text that switches it to DORIX.
  std::string wake = "     \r";
  wake += static_cast<char>(dorix::kEtx);
  wake += static_cast<char>(dorix::kEsc);
  wake += "W06";
  EXPECT_EQ(TerminalTick(*cnx, "", kSockProtocolEvent), wake);
  EXPECT_TRUE(relay->RelayReceiveExists());
  // Broadcast lines go to the terminal at most 255 characters a tick.
  relay->QueueRelayText(std::string(300, 'x'));
  EXPECT_EQ(TerminalTick(*cnx, "IDENT?", kSockProtocolEvent), std::string(255, 'x'));
  EXPECT_EQ(TerminalTick(*cnx, "", kSockProtocolEvent), std::string(45, 'x'));
  // On attach the terminal's line is taken but nothing is handed back.
  EXPECT_EQ(TerminalTick(*cnx, "", kSockAttached), "");
  // The terminal closed: both relay buffers are freed.
  TerminalTick(*cnx, "", kSockClosed);
  EXPECT_FALSE(relay->RelayReceiveExists());
  // With even parity the wake text carries it.
  relay->SetEvenParity(true);
  const std::string with_parity = TerminalTick(*cnx, "", kSockProtocolEvent);
  ASSERT_EQ(with_parity.size(), wake.size());
  EXPECT_EQ(static_cast<uint8_t>(with_parity[0]), 0xA0) << "a blank has odd bits: bit 7 is set";
  // The protocol object goes: the modem connection no longer reaches it.
  relay.reset();
  EXPECT_FALSE(cnx->OwnerCallback());
}

}  // namespace dorix_modem_test
