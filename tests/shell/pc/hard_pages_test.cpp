// The hardware node's page: the grid of the machine's networks with the duplicate and delete links, and
// the networks a person adds through the "Add a Network" selector; the node's menu panel in the web menu.
#include <gtest/gtest.h>

#include <string>

#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/core/network.h"
#include "net/pages/choice_rows.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "shell/pc/hard_nodes.h"
#include "testing/pc.h"
#include "testing/process_state.h"
#include "testing/values.h"
#include "testing/web_client.h"
#include "web/frameset/frameset.h"
#include "web/menus/menus.h"

namespace {

class HardPage : public ::testing::Test {
 protected:
  // A hardware node sets the monitor switch, a system node the local-time rule: they come back after the
  // test.
  TKeptProcessState kept_;
  void SetUp() override {
    pc_.UseMemoryFlash();
    pc_.UseSmallFlash();
    root_ = CreateNodRoot();
    // The web menu exists before the hardware node starts and registers its "Network" entry.
    gui_ = TNod::Create(ClassTNodGUI, "GUI", root_);
    hard_ = dynamic_cast<TNodHard_Win*>(root_->DeclareNamedChild(1, ClassTNodHardOrvoIO, 0x87, "Net"));
    ASSERT_NE(hard_, nullptr);
    root_->RunStage(kNodStageStart);
    client_ = std::make_unique<webtest::TWebClient>(root_);
  }
  void TearDown() override {
    client_.reset();
    if (root_ != nullptr) root_->Destroy();
    pc_.Restore();
  }
  std::string Url(int32_t code = 0) const {
    return GetUrlPath(hard_) + (code != 0 ? "-" + std::to_string(code) : std::string());
  }
  std::string ItemQuery(TNod* net) const { return "?ITEM=" + Escape(GetUrlPath(net), kEscapeUrlQuery); }

  TPcSettings pc_;
  TNodRoot* root_ = nullptr;
  TNodHard_Win* hard_ = nullptr;
  TNod* gui_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(HardPage, ListsTheNetsWithoutActionsOnTheBuiltInOnes) {
  std::string html = client_->Get(Url(), 4).Body;
  for (const char* shown : {">TCPIP<", ">LAN<"}) EXPECT_NE(html.find(shown), std::string::npos) << shown;
  // The bus net is listed once its class is built (a stored placeholder is no network).
  EXPECT_EQ(html.find(">HalvoBUS<") != std::string::npos, dynamic_cast<TNodNet*>(hard_->BusNet()) != nullptr);
  EXPECT_NE(html.find(Escape(GetText(900903), kEscapeHtmlText)), std::string::npos);  // "Add a Network"
  EXPECT_NE(html.find(Escape(static_cast<TNodNet*>(hard_->LAN())->GetStatusText(), kEscapeHtmlText)),
            std::string::npos);
  // No duplicate or delete link for the LAN, the bus net or the IP stack.
  EXPECT_EQ(html.find(Url(kHardPageDuplicate)), std::string::npos);
  EXPECT_EQ(html.find(Url(kHardPageDelete)), std::string::npos);
}

TEST_F(HardPage, AddsDuplicatesAndDeletesANetwork) {
  const std::string add = MakeControlName(kPageDefault, kHardAddNetField) + "=513";
  // A class that is not a network, an unknown one and a reader's post add nothing.
  client_->Post(Url(), MakeControlName(kPageDefault, kHardAddNetField) + "=7", 4);
  client_->Post(Url(), MakeControlName(kPageDefault, kHardAddNetField) + "=99999", 4);
  client_->Post(Url(), add, 3);
  EXPECT_EQ(hard_->FindChildByName("Net_1"), nullptr);

  std::string html = client_->Post(Url(), add, 4).Body;
  TNod* net = hard_->FindChildByName("Net_1");
  ASSERT_NE(net, nullptr);
  EXPECT_NE(dynamic_cast<TNodNet*>(net), nullptr);
  EXPECT_EQ(net->State(), kNodStateRunning);
  EXPECT_NE(html.find("Net_1"), std::string::npos);
  // The added net is not built in: it can be duplicated and, switched off, deleted.
  EXPECT_NE(html.find(Escape(Url(kHardPageDuplicate) + ItemQuery(net), kEscapeHtmlAttribute)),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(Url(kHardPageDelete)), std::string::npos);

  // Both actions are posted (the confirmed cells); the same addresses as a GET change nothing.
  client_->Get(Url(kHardPageDuplicate) + ItemQuery(net), 4);
  EXPECT_EQ(hard_->FindChildByName("Net_2"), nullptr);
  client_->Post(Url(kHardPageDuplicate) + ItemQuery(net), "", 4);
  EXPECT_NE(hard_->FindChildByName("Net_2"), nullptr);
  // Deleting needs the writer's level and never touches a built-in net.
  client_->Post(Url(kHardPageDelete) + ItemQuery(net), "", 3);
  EXPECT_FALSE(net->PendingFree);
  client_->Post(Url(kHardPageDelete) + ItemQuery(hard_->LAN()), "", 4);
  EXPECT_FALSE(hard_->LAN()->PendingFree);
  client_->Get(Url(kHardPageDelete) + ItemQuery(net), 4);
  EXPECT_FALSE(net->PendingFree);
  client_->Post(Url(kHardPageDelete) + ItemQuery(net), "", 4);
  EXPECT_TRUE(net->PendingFree);
}

TEST_F(HardPage, NetChoiceOffersDashThenTheNetsWithTheTargetSelected) {
  TNod* alias = TNod::Create(ClassTNodAlias, "Link", root_);
  ASSERT_NE(alias, nullptr);
  TNod* lan = hard_->LAN();
  SetAsText(*alias, lan->GetPath());
  ASSERT_EQ(ResolveAlias(alias), lan);
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  b.CurrentNode = root_;
  b.WritePermission = true;
  WriteNetChoice(6951, alias, ClassTNodNet);
  std::string html = Content(b);
  size_t dash = html.find(">---<");
  size_t net = html.find("value=\"" + lan->GetPath() + "\"");
  ASSERT_NE(dash, std::string::npos) << html;
  ASSERT_NE(net, std::string::npos) << html;
  EXPECT_LT(dash, net);
  EXPECT_NE(html.substr(net, 80).find("selected"), std::string::npos) << html.substr(net, 80);
  EXPECT_EQ(html.find("value=\"" + hard_->GetPath() + ".TCPIP\""), std::string::npos);  // not a network
  b.Reset();
  WriteNetChoice(6951, nullptr, ClassTNodNet);
  EXPECT_EQ(Content(b), "");
}

// The records of the menu tree, as the page's load script hands them to the browser.
std::string TreeRecords(const std::string& html) {
  size_t at = html.find("WTreeExecute(\"");
  if (at == std::string::npos) return std::string();
  at += 14;
  return html.substr(at, html.find('"', at) - at);
}

TEST_F(HardPage, MenuPanelListsTheNetsWithTheirConnectionsAndAddsANetwork) {
  ASSERT_NE(SystemMenuFolder, nullptr);
  TNodGUISubMenu* entry = SystemMenuFolder->FindSubMenu(hard_, 0);
  ASSERT_NE(entry, nullptr);
  const std::string url = GetUrlPath(entry);
  TNod* http = hard_->LAN()->FindChildByName("HTTP");
  ASSERT_NE(http, nullptr);

  // Without a selection the main frame is sent to the hardware page.
  std::string html = client_->Get(url, 4).Body;
  EXPECT_NE(html.find(Escape(GetText(900904), kEscapeHtmlText)), std::string::npos)
      << html;                                                                        // "Network list"
  EXPECT_NE(html.find(Escape(GetText(900903), kEscapeHtmlText)), std::string::npos);  // "Add a Network"
  EXPECT_NE(html.find("var frmMain"), std::string::npos);
  std::string records = TreeRecords(html);
  // The IP stack first, then the LAN with its connections; the update-service client and the flash disk
  // are not networks.
  // Items are found by their links (page paths, '/' script-escaped).
  size_t tcpip = records.find("\\/Net\\/TCPIP\\t"), lan = records.find("\\/Net\\/LAN\\t");
  ASSERT_NE(tcpip, std::string::npos) << records;
  ASSERT_NE(lan, std::string::npos) << records;
  EXPECT_LT(tcpip, lan);
  EXPECT_NE(records.find("\\/Net\\/LAN\\/HTTP\\t"), std::string::npos) << records;
  EXPECT_EQ(records.find("ZAS"), std::string::npos) << records;
  EXPECT_EQ(records.find("FlashDisk"), std::string::npos) << records;

  // A connection named by ITEM (its page URL, with the session part) is selected and the main frame stays.
  html = client_->Get(url + "?ITEM=" + Escape("/WSID0000000004" + GetUrlPath(http), kEscapeUrlQuery), 4).Body;
  EXPECT_EQ(html.find("var frmMain"), std::string::npos) << html;
  records = TreeRecords(html);
  size_t item = records.find("\\t" + http->GetLabel() + "\\t");
  ASSERT_NE(item, std::string::npos) << records;
  // The selected flag is the third of the record's flags, before the picture id and the style.
  EXPECT_EQ(records.substr(item - 10, 1), "1") << records.substr(item - 22, 22);

  // The selector posts a class id: a network class adds "Net_1", only for a writer of the hardware node.
  const std::string add = MakeControlName(kPageDefault, kHardAddNetField) + "=513";
  client_->Post(url, MakeControlName(kPageDefault, kHardAddNetField) + "=7", 4);
  client_->Post(url, add, 3);
  EXPECT_EQ(hard_->FindChildByName("Net_1"), nullptr);
  html = client_->Post(url, add, 4).Body;
  TNod* net = hard_->FindChildByName("Net_1");
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->State(), kNodStateRunning);
  EXPECT_NE(TreeRecords(html).find("\\/Net\\/Net_1\\t"), std::string::npos) << TreeRecords(html);
  EXPECT_EQ(html.find("var frmMain"), std::string::npos);
}

}  // namespace
