// The look of the web interface, seen as a person sees it: the program's own tree (as the program builds
// it, with the attribute folders, a node set and an alarm zone) serves its pages on a loopback port to
// headless Chromium, which crawls every page as an administrator and fetches every library file the pages
// reference. The stand-in session layer gives each request level 4.
//
// The crawler (tests/shell/look/crawl.mjs) reports each fault on a line of its own ("FAIL ..."); it keeps
// screenshots of named pages at 1280x800 (and the system page at a phone's width) under the build folder
// (look/) for review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/event_loop.h"
#include "kernel/texts.h"
#include "kit/graph.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/network.h"
#include "net/host/host_sockets.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "services/users/user_folder.h"
#include "shell/pc/hard_nodes.h"
#include "shell/tree_link.h"
#include "testing/browser.h"
#include "testing/patterns.h"
#include "testing/pc.h"
#include "testing/process_state.h"
#include "testing/run_folder.h"
#include "testing/tcp_client.h"
#include "testing/values.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/sets/node_sets.h"
#include "web/http_server.h"
#include "web/menus/menus.h"
#include "web/styles/web_styles.h"

namespace fs = std::filesystem;

// A page holding the three list controls of the page kit: a grid of its children (20 rows a page), a tree
// of the machine's nets and a graph with an editable curve.
class TLookDemo : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void WritePage() override;
};
ORVO_NOD_CLASS(TLookDemo);
ORVO_NOD_CLASS_DEFINE(TLookDemo, TNodFolder, NodInfoDefault(0, 0));

namespace {

class TLookDemoGrid : public THTMLGrid {
 public:
  explicit TLookDemoGrid(TNod* node) : THTMLGrid(node, nullptr, 20, false, 1, 0) {
    AddColumn(-60, kAlignLeft, "Nom", true, false, 1);
    AddColumn(-40, kAlignLeft, "Type", false, false, 2);
  }
  void FillItems() override {
    for (TNod* c = Node()->FirstChild(); c != nullptr; c = c->NextSibling()) AddItem(c);
  }
  std::string ItemTextKey(TObjQueue* item, int32_t) override { return static_cast<TNod*>(item)->GetName(); }
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t) override {
    std::string x = static_cast<TNod*>(a)->GetName(), y = static_cast<TNod*>(b)->GetName();
    return x > y ? 1 : x < y ? 2 : 0;
  }
  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    auto* node = static_cast<TNod*>(item);
    BeginStyledRow();
    PageBuffer()->WriteTextCell(node->GetName(), false);
    PageBuffer()->WriteTextCell(GetText(static_cast<int32_t>(node->GetTypeTextPos())), false);
    PageBuffer()->Write("</tr>");
  }
};

}  // namespace

void TLookDemo::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  auto* grid = new TLookDemoGrid(this);  // the controls belong to the page
  p->Clear(false);
  grid->Prepare();
  p->BeginHeaderForm("Demo", 0, this, kPageDefault, 0, true);
  p->Write("<table width=\"100%\"><tr><td valign=\"top\" width=\"50%\">");
  grid->Render();
  p->Write("</td><td valign=\"top\">");
  auto* tree = new THTMLTree(this, nullptr, "DemoTree", false, true, "");
  TTreeItem* nets = tree->AddItem(nullptr, "R\xE9seaux", "", 2825, false, true, ":Net", 2);
  for (TNod* c = Root()->ChildById(kRootNet)->FirstChild(); c != nullptr; c = c->NextSibling())
    tree->AddItem(nets, c->GetName(), GetUrlPath(c), static_cast<int32_t>(c->GetIconPos()), false, false,
                  c->GetPath(), 0);
  tree->Render();
  auto* graph = new THTMLGraph(this, nullptr, "DemoGraph", 0, 8, 0, 420, 220, 40, 20, 360, 170, 0, 24, 10, 30,
                               1, 1, "Heure", "Temp\xE9rature", "h", "C", 1);
  THTMLGraphCurve* curve = graph->AddCurve("Consigne", 100, 1, "#C0392B", 2, kGraphEditY);
  const double points[][2] = {{0, 17}, {6, 19}, {8, 21}, {18, 21}, {22, 18}, {24, 17}};
  for (const auto& pt : points) curve->AddPoint(0, 0, pt[0], pt[1]);
  graph->Render();
  p->Write("</td></tr></table>");
}

namespace {

void AdministratorSession(THTMLBuffer& page, int32_t id) {
  page.UserLevel = 4;
  page.SessionId = id;
}

// The program's scheduler on a main loop of its own.
class TLookLoop final : public TLoopClient {
 public:
  explicit TLookLoop(TTreeKernelLink& link) : link_(link) {}
  void LoopTick() override {
    link_.KernelTick();
    link_.RunCycle();
  }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override { ADD_FAILURE() << message; }

 private:
  TTreeKernelLink& link_;
};

// Every connection of the LAN but the web server is switched off: the test binds no well-known port.
void KeepOnlyTheWebServer(TNod* lan) {
  for (TNod* c = lan->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* cnx = dynamic_cast<TNodConnexion*>(c);
    if (cnx != nullptr && cnx->GetName() != "HTTP") cnx->SetValue(Bool(false));
  }
}

// The pages the crawl starts from, one a line ("name TAB path"; name "-" for a page without a screenshot):
// the named pages, then one node of every class of the tree (pages of one class look alike). A line named
// "data" marks a page that shows communication traces and circuit lines as the protocols write them (their
// words and class names are data, not the page's language). Answers the part of the crawl that starts from
// each named page (the seeds go to the parts in turn).
std::map<std::string, int> WriteSeeds(TNod* root, const fs::path& file,
                                      const std::vector<std::pair<std::string, TNod*>>& named, int parts) {
  std::ofstream out(file);
  std::map<std::string, int> part_of;
  int line = 0;
  auto seed = [&](const std::string& name, const std::string& path) {
    out << name << '\t' << path << '\n';
    if (name != "-" && name != "data") part_of[name] = line % parts;
    ++line;
  };
  for (const auto& [name, node] : named)
    if (node != nullptr) seed(name, GetUrlPath(node));
  // Pages of a node by page code: the network's connection list and its monitor.
  TNod* lan = root->ChildById(kRootNet)->FindChildByName("LAN");
  seed("network-connections", GetUrlPath(lan) + "-" + std::to_string(kNetPageConnexions));
  seed("network-monitor", GetUrlPath(lan) + "-" + std::to_string(kNetPageMonitor));
  seed("data", GetUrlPath(lan) + "-" + std::to_string(kNetPageConnexions));
  seed("data", GetUrlPath(lan) + "-" + std::to_string(kNetPageMonitor));
  seed("data", GetUrlPath(lan) + "/Report");
  seed("data", GetUrlPath(lan) + "/MonitorExport");
  for (TNod* c = lan->FirstChild(); c != nullptr; c = c->NextSibling())
    if (dynamic_cast<TNodConnexion*>(c) != nullptr)
      seed("data", GetUrlPath(c) + "-" + std::to_string(kCnxPageMonitor));
  if (TNod* styles = WebStyleFolder())
    seed("styles", GetUrlPath(styles) + "-" + std::to_string(kStylePageList));
  // A node of each class, but the web applications' JSON commands (below a service of RIA): they answer
  // their applications, not a person, and the crawl leaves them out.
  std::set<const TNodClass*> classes;
  for (TNod* n = NodNextInTree(root, root, false); n != nullptr; n = NodNextInTree(n, root, false)) {
    const std::string path = GetUrlPath(n);
    if (!HasMatch(path, "/[Rr][Ii][Aa]/[^/]+/.") && classes.insert(&n->Class()).second) seed("-", path);
  }
  return part_of;
}

// The crawl runs in parts, each a test of its own (so each part stays well within a test's time on a loaded
// machine, and the parts run side by side): a part starts from its share of the seeds, reads the pages of
// their nodes and the other pages it meets (the parts together read each page once, or nearly: crawl.mjs),
// and checks what its named pages show.
constexpr int kCrawlParts = 5;

void CrawlPart(int part) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;

  TPcSettings settings;
  settings.UseMemoryFlash();
  TTreeKernelLink link;
  TLookLoop client(link);
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  SetHostSocketLoop(&loop);
  WebSessionHooks = TWebSessionHooks();
  WebSessionHooks.BindSession.Install(&AdministratorSession);

  link.SetKernelRunning();
  ASSERT_TRUE(link.BuildRootTree());
  TNod* root = link.Root();
  TNod* lan = root->ChildById(kRootNet)->FindChildByName("LAN");
  ASSERT_NE(lan, nullptr);
  KeepOnlyTheWebServer(lan);
  const uint16_t port = FreePort();
  link.SetHttpPort(port);
  for (const double end = Deadline(20); Now() < end && !Listening(port);) loop.RunOnce(10);

  // What a person finds on a configured system: a node set and an alarm zone beside the default groups.
  TNod* group = GroupFolder() != nullptr ? GroupFolder()->FirstChild() : nullptr;
  TNod* set = SetFolder() != nullptr ? TNod::Create(ClassTNodSet, "Lighting", SetFolder()) : nullptr;
  TNod* zone =
      ZoneFolder() != nullptr ? TNod::Create(ClassTNodAttribZone, "GroundFloor", ZoneFolder()) : nullptr;
  ASSERT_NE(group, nullptr);
  ASSERT_NE(set, nullptr);
  ASSERT_NE(zone, nullptr);
  // The user folder and its administrator account.
  TNodFolderUser* users = GlobalUserFolder();
  ASSERT_NE(users, nullptr);
  TNod* admin = users->FirstChild();
  while (admin != nullptr && admin->GetLabel() != "Admin") admin = admin->NextSibling();
  ASSERT_NE(admin, nullptr);
  const fs::path out = ScreenshotFolder("look/part-" + std::to_string(part + 1));
  // The LAN keeps a trace ring, so its monitor page has lines to show.
  lan->SetChildValue(kNetMonitor, Bool(true));
  TNod* demo = TNod::Create(ClassTLookDemo, "Demo", root);
  ASSERT_NE(demo, nullptr);
  for (int i = 1; i <= 30; ++i)
    TNod::Create(ClassTNodFolder, "Row" + std::string(i < 10 ? "0" : "") + std::to_string(i), demo);
  TNod* http = lan->FindChildByName("HTTP");
  ASSERT_NE(http, nullptr);
  // The set lists two members in its grid.
  static_cast<TNodSet*>(set)->AddMember(lan);
  static_cast<TNodSet*>(set)->AddMember(http);
  // Named styles: one with a look of its own, one plain.
  TNod* styles = TNod::Create(ClassTNodFolderWebStyle, "Styles", root);
  ASSERT_NE(styles, nullptr);
  TNod* alarm_style = TNod::Create(ClassTNodWebStyle, "Style_1", styles);
  TNod::Create(ClassTNodWebStyle, "Style_2", styles);
  SetAsText(*alarm_style, "Alarm text");
  SetAsText(*alarm_style->ChildById(kStyleTextColor), "#C0392B");
  SetAsText(*alarm_style->ChildById(kStyleFontStyle), "1");
  // The web menu's "Network" entry: the hardware node's menu panel.
  ASSERT_NE(SystemMenuFolder, nullptr);
  TNod* hardware_menu = SystemMenuFolder->FindSubMenu(root->ChildById(kRootNet), 0);
  ASSERT_NE(hardware_menu, nullptr);
  const std::map<std::string, int> part_of = WriteSeeds(root, out / "seeds.txt",
                                                        {{"system", root->ChildById(kRootSystem)},
                                                         {"hardware", root->ChildById(kRootNet)},
                                                         {"network", lan},
                                                         {"connection", http},
                                                         {"demo", demo},
                                                         {"attribute-group", group},
                                                         {"set", set},
                                                         {"zone", zone},
                                                         {"users", users},
                                                         {"user", admin},
                                                         {"hardware-menu", hardware_menu},
                                                         {"style", alarm_style},
                                                         {"config", FindByPath(root, ":System.Config")}},
                                                        kCrawlParts);
  // The screenshots this part takes, none left from an earlier run (whose parts may have shared the pages
  // otherwise).
  std::vector<std::string> shots;
  for (const auto& [name, at] : part_of)
    if (at == part) shots.push_back(name + ".png");
  if (part == 0) shots.push_back("home.png");
  if (part_of.at("system") == part) shots.push_back("system-phone.png");
  ScreenshotFolder("look/part-" + std::to_string(part + 1), shots);
  // The time bound is only there to end a hung browser (a part reads some tens of pages: on a loaded machine
  // that takes minutes).
  TCaptured run = RunPageScript(
      "tests/shell/look/crawl.mjs",
      {"http://127.0.0.1:" + std::to_string(port), out, std::to_string(part), std::to_string(kCrawlParts)},
      570, [&] { loop.RunOnce(2); });

  WebSessionHooks = TWebSessionHooks();
  link.FreeRootTree();
  SetHostSocketLoop(nullptr);
  loop.Close();

  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  std::istringstream lines(run.Out);
  std::string line;
  int pages = 0, files = 0;
  std::map<std::string, std::string> texts;  // what a person reads on each named page
  std::set<std::string> read;                // the paths of the pages read
  while (std::getline(lines, line)) {
    if (line.rfind("TEXT ", 0) == 0) {
      size_t blank = line.find(' ', 5);
      if (blank != std::string::npos) texts[line.substr(5, blank - 5)] = line.substr(blank + 1);
    }
    if (line.rfind("FAIL ", 0) == 0) ADD_FAILURE() << line;
    if (line.rfind("READ ", 0) == 0) read.insert(line.substr(5));
    if (line.rfind("PAGES ", 0) == 0) pages = std::stoi(line.substr(6));
    if (line.rfind("FILES ", 0) == 0) files = std::stoi(line.substr(6));
  }
  // The part reads every seed of its share (the seeds go to the parts in turn, line by line, a page named on
  // several lines to the part of the first; a "data" line only marks a page and is no seed).
  std::set<std::string> seeds, others;
  {
    std::ifstream in(out / "seeds.txt");
    int index = 0;
    for (std::string seed; std::getline(in, seed); ++index) {
      const size_t tab = seed.find('\t');
      if (tab == std::string::npos || seed.rfind("data\t", 0) == 0) continue;
      const std::string path = seed.substr(tab + 1);
      if (seeds.count(path) == 0 && others.count(path) == 0)
        (index % kCrawlParts == part ? seeds : others).insert(path);
    }
  }
  EXPECT_FALSE(seeds.empty());
  for (const std::string& seed : seeds) EXPECT_EQ(read.count(seed), 1u) << seed << " not read\n" << run.Out;
  EXPECT_GE(pages, static_cast<int>(seeds.size())) << run.Out;
  EXPECT_GE(files, 10) << run.Out;
  // The user folder lists the accounts with their rights; the administrator's page shows its account.
  const struct {
    const char* Page;
    const char* Shows;
  } seen[] = {
      {"users", "Utilisateurs"},
      {"users", "Admin"},
      {"users", "Administrateur"},
      {"users", "Invité"},
      {"user", "Admin"},
      {"user", "Autorisation"},
      {"user", "Groupes Journal"},
      // A built-in account without a password says so (no login until one is set).
      {"user", "Aucun mot de passe"},
      // The machine's networks, and the selector that adds one.
      {"hardware", "Ajouter un réseau"},
      {"hardware", "TCPIP"},
      {"hardware", "LAN"},
      {"hardware", "Réseau Ethernet (LAN)"},
      // The network's settings and a tab per connection; it is served through itself: no restart offered.
      {"network", "Paramètres"},
      {"network", "Valide"},
      {"network", "Moniteur"},
      {"network", "HTTP"},
      {"network", "TELNET"},
      // The connection list: a row per circuit with its protocol.
      {"network-connections", "Liste des connexions"},
      {"network-connections", "PROTOCOL"},
      // The connection's form: its state, its kind and its protocol.
      {"connection", "Mode connexion"},
      {"connection", "Protocole"},
      {"connection", "Port hôte"},
      // The monitor lists the traced lines of the web server's own requests.
      {"network-monitor", "Moniteur du réseau"},
      {"network-monitor", "GET "},
      // The demo page: the grid's first page of rows (sorted by name, 20 a page), the tree drawn by its
      // script with the nets as children of the open root item, and the graph's legend.
      {"demo", "Row01"},
      {"demo", "Row20"},
      {"demo", "Réseaux"},
      {"demo", "LAN"},
      {"demo", "Température (C)"},
      // The set's grid of members: their addresses.
      {"set", ":Net.LAN"},
      {"set", ":Net.LAN.HTTP"},
      // The hardware node's menu panel: the add-a-network selector and the tree of the nets.
      {"hardware-menu", "Ajouter un réseau"},
      {"hardware-menu", "Liste des réseaux"},
      {"hardware-menu", "TCPIP"},
      {"hardware-menu", "HTTP"},  // the nets are open, their connections shown
      // The list of named styles, each with its example, and the editor of one.
      {"styles", "Styles"},
      {"styles", "Alarm text"},
      {"styles", "Style_2"},
      {"styles", "Exemple"},
      {"style", "Style \"Style_1\""},
      {"style", "Police"},
      {"style", "Effets"},
      {"config", "Gestion disque"},
      {"config", "IDENTITY"},
      {"config", "Chemin d'accès"},
      {"config", "Générer le Config.ini"},
  };
  // Each named page is checked by the part that starts from it.
  auto mine = [&](const std::string& page) {
    auto it = part_of.find(page);
    return it != part_of.end() && it->second == part;
  };
  for (const auto& s : seen) {
    if (mine(s.Page)) {
      EXPECT_NE(texts[s.Page].find(s.Shows), std::string::npos)
          << s.Page << " lacks " << s.Shows << ": " << texts[s.Page];
    }
  }
  if (mine("network")) {
    EXPECT_EQ(texts["network"].find("Réinitialiser le réseau"), std::string::npos) << texts["network"];
  }
  if (mine("demo")) {
    EXPECT_EQ(texts["demo"].find("Row21"), std::string::npos) << texts["demo"];  // on the grid's second page
  }
  for (const char* name : {"system", "attribute-group", "set", "zone", "users", "user", "hardware", "network",
                           "network-connections", "connection", "network-monitor", "demo", "hardware-menu",
                           "styles", "style", "config"}) {
    if (!mine(name)) continue;
    EXPECT_TRUE(fs::exists(out / (std::string(name) + ".png"))) << name << "\n" << run.Out;
    if (std::string(name) == "system") {
      EXPECT_TRUE(fs::exists(out / "system-phone.png")) << run.Out;
    }
  }
}

class WebLookCrawl : public ::testing::TestWithParam<int> {
 protected:
  TKeptProcessState kept_;  // what the program's tree sets for the process (local time, monitor switch)
};

TEST_P(WebLookCrawl, EveryPageLoadsItsLibraryFilesWithoutBrokenPicturesOrScriptErrors) {
  CrawlPart(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Part, WebLookCrawl, ::testing::Range(0, kCrawlParts));

}  // namespace
