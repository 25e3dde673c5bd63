// The modem network's page sections on the test network: the rows each modem kind shows (the PIN only as a
// blank password field), the sub-protocol tabs, the call-test buttons, the header buttons that need the
// monitor, the statistics reset, and the remote equipment kind choice.
#include "net/pages/modem_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "net/modem/autoconf.h"
#include "net/modem/hayes.h"
#include "nodes/values.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "tests/net/modem/modem_net.h"

namespace modem_test {
namespace {

// Renders the modem network's page sections into memory and searches the HTML for the texts that
// should or should not be there. SetUp builds a network with a Hayes driver and an
// auto-configuration under it; no line is opened and no link begun, so the pages show nodes at
// rest. Each test changes nodes or the view, passes a page writer to Render and examines the
// returned string, mostly through Has. GoogleTest makes a new fixture for each test, so kinds,
// properties and counters do not carry over.
class ModemPages : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = static_cast<TModemTestNet*>(rig_.Add(ClassTModemTestNet, "Modem"));
    hayes_ = static_cast<TNodProtocolHayes*>(rig_.Add(ClassTNodProtocolHayes, "Hayes", net_));
    auto_ = static_cast<TNodProtocolAutoConf*>(rig_.Add(ClassTNodProtocolAutoConf, "AutoConf", net_));
  }
  TModemPageView View() {
    TModemPageView v{*net_, *net_};
    v.Hayes = hayes_;
    v.AutoConf = auto_;
    return v;
  }
  // The writers take no buffer argument: they find it through the scope, so the scope, page code
  // and write permission must be set before write() runs. Header buttons collect in a buffer of
  // their own and are appended, so one search covers both.
  template <class F>
  std::string Render(int32_t code, F write, bool can_write = true) {
    THTMLBuffer b;
    TCurrentPageScope scope(&b);
    b.PageCode = code;
    b.WritePermission = can_write;
    write();
    return Content(b) + (b.CustomHeaderButtons != nullptr ? Content(*b.CustomHeaderButtons) : std::string());
  }
  // The text as a label shows it (blanks kept together).
  bool Has(const std::string& page, uint32_t text) {
    std::string shown;
    for (const char c : GetText(text)) shown += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
    // Either form counts, so a false result means that the text is missing both with &nbsp; and
    // with plain blanks. A text inside a longer one also matches.
    return page.find(shown) != std::string::npos || page.find(GetText(text)) != std::string::npos;
  }

  TResourceRig rig_;
  TModemTestNet* net_ = nullptr;
  TNodProtocolHayes* hayes_ = nullptr;
  TNodProtocolAutoConf* auto_ = nullptr;
};

TEST_F(ModemPages, EachKindShowsItsRows) {
  struct Case {
    uint8_t Kind;
    bool Format, Gsm, Statistics;
  };
  // Kind 6 shows that statistics do not depend on the GSM rows: signal and statistics must appear,
  // PIN and received SMS must not. Kinds 2 and 4 keep just the kind and protocol rows of those
  // checked.
  const Case cases[] = {{0, true, false, false}, {1, true, true, true},    {2, false, false, false},
                        {3, false, true, true},  {4, false, false, false}, {5, false, true, true},
                        {6, true, false, true},  {7, true, false, false}};
  SetChildText(*net_, kModemNetGsmPin, "4711");
  for (const Case& c : cases) {
    net_->Kind = c.Kind;
    const std::string page = Render(0, [&] { WriteModemConfigPage(View()); });
    EXPECT_TRUE(Has(page, kTextModemKind)) << int(c.Kind);
    EXPECT_EQ(Has(page, kTextModemFormat), c.Format) << int(c.Kind);
    EXPECT_EQ(Has(page, kTextModemPin), c.Gsm) << int(c.Kind);
    EXPECT_EQ(Has(page, kTextModemSmsReceived), c.Gsm) << int(c.Kind);
    EXPECT_EQ(Has(page, kTextModemStatistics), c.Statistics) << int(c.Kind);
    EXPECT_EQ(Has(page, kTextModemSignal), c.Statistics) << int(c.Kind);
    EXPECT_TRUE(Has(page, kTextModemProtocols)) << int(c.Kind);
    EXPECT_EQ(page.find("4711"), std::string::npos) << int(c.Kind);  // the PIN never reaches the page
  }
}

TEST_F(ModemPages, TabsCallTestAndLinkButtons) {
  const std::string tabs = Render(6, [&] { WriteModemConnexionTabs(View()); });
  EXPECT_NE(tabs.find(">Hayes<"), std::string::npos) << tabs;
  EXPECT_NE(tabs.find(">AutoConf<"), std::string::npos);
  EXPECT_EQ(tabs.find(">PPP<"), std::string::npos);  // no PPP slot here
  // The view still points at the auto-configuration; switching the node off is enough to remove
  // its tab.
  SetAsBoolean(*auto_, false);
  EXPECT_EQ(Render(6, [&] { WriteModemConnexionTabs(View()); }).find(">AutoConf<"), std::string::npos);
  const std::string test = Render(kModemPageCallTest, [&] { WriteModemConfigPage(View()); });
  EXPECT_TRUE(Has(test, kTextModemCallTest));
  EXPECT_NE(test.find("appel&nbsp;de&nbsp;test"), std::string::npos) << test;  // "Numéro d'appel de test"
  // The link page of a driver that is not idle: no test call button.
  TModemPageView v = View();
  v.Running = hayes_;
  // With a number filled in, the missing button cannot be put down to an empty number.
  SetChildText(*net_, kModemNetPhoneNumber, "0612");
  const std::string link = Render(7, [&] { WriteModemLinkPage(v); });
  EXPECT_TRUE(Has(link, kTextModemRunning));
  EXPECT_FALSE(Has(link, kTextModemStartTest));
}

TEST_F(ModemPages, StatisticsButtonNeedsTheMonitorAndResetsTheCounters) {
  net_->Kind = kModemGsmExternal;
  EXPECT_FALSE(Has(Render(0, [&] { WriteModemPageExtra(View()); }), kTextModemResetStats));
  net_->SetChildValue(kNetMonitor, Bool(true));
  EXPECT_TRUE(Has(Render(0, [&] { WriteModemPageExtra(View()); }), kTextModemResetStats));
  net_->SmsServices().CountSmsReceived();
  // Render serves here for its page scope and permission; the HTML is dropped. The handler returns
  // true with or without the right, so only the counter tells them apart: 1 stays 1, then becomes
  // 0.
  Render(
      0, [&] { EXPECT_TRUE(HandleModemPostField(View(), 0, kModemActionResetSms)); }, false);
  EXPECT_EQ(net_->SmsServices().RxCount(), 1u);  // no write right: nothing reset
  Render(0, [&] { EXPECT_TRUE(HandleModemPostField(View(), 0, kModemActionResetSms)); });
  EXPECT_EQ(net_->SmsServices().RxCount(), 0u);
}

TEST_F(ModemPages, RemoteKindChoiceIsLimitedToItsSet) {
  TNod* kind = rig_.Add(ClassTNodPropVirtualSmall, "K", net_);
  const std::string all = Render(0, [&] { WriteRemoteKindChoice(kTextModemKind, kind, 0); });
  // The last argument is a bit mask: 0x0006 has two bits set and gives two options, while 0 means
  // no limit and gives all 15.
  const std::string two = Render(0, [&] { WriteRemoteKindChoice(kTextModemKind, kind, 0x0006); });
  size_t options_all = 0, options_two = 0;
  // Stepping at past each match keeps the same option from being found again without end.
  for (size_t at = 0; (at = all.find("<option", at)) != std::string::npos; ++at) ++options_all;
  for (size_t at = 0; (at = two.find("<option", at)) != std::string::npos; ++at) ++options_two;
  EXPECT_EQ(options_all, 15u);
  EXPECT_EQ(options_two, 2u);
}

}  // namespace
}  // namespace modem_test
