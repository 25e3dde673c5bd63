// The page actions of the flash disk, system and network pages, driven with curl against the built program:
// sent by another site (its Origin and Referer, or its Referer alone) each is refused with 403 and nothing
// changes; asked for by GET (a link followed, a prefetch) a delete, a restart or a save does nothing; the
// same actions posted from the site itself are carried out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCrossSitePassword = "Cross-Site-Pw1";
constexpr const char* kMarker = "\x01never said\x01";
// The wink button's captions as the page sends them (windows-1252): "Démarrer" while it is off, "Arrêter"
// while it is on.
constexpr const char* kWinkOff = "D\xe9marrer";
constexpr const char* kWinkOn = "Arr\xeater";
// "Le système va redémarrer" (the restart view once the disk has written what it had) and "Accès mémoire !"
// as the page sends them.
constexpr const char* kRestartView = "Le syst\xe8me va red\xe9marrer";
constexpr const char* kDiskWriting = "Acc\xe8s m\xe9moire !";

// How many times the text occurs in the output.
size_t CountOf(const std::string& out, const std::string& text) {
  size_t n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
  return n;
}

class CrossSiteActions : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.AllowClockSkips();
    ASSERT_TRUE(program_.Start(kCrossSitePassword)) << program_.Output();
    std::ofstream(program_.Dir() / "note.txt") << "a note of the installer\r\n";
  }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }

  // The answer's HTTP status to curl as the administrator (`headers` first), its body in `body`.
  int Send(const std::string& path, const std::vector<std::string>& args,
           const std::vector<std::string>& headers = {}, std::string* body = nullptr) {
    std::vector<std::string> all = {"-u", std::string("admin:") + kCrossSitePassword, "-w", "\n%{http_code}"};
    for (const std::string& h : headers) all.insert(all.end(), {"-H", h});
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(program_.Url(path));
    TCaptured r = RunCurl(all);
    const size_t cut = r.Out.rfind('\n');
    if (body != nullptr) *body = AsRead(r.Out.substr(0, cut == std::string::npos ? 0 : cut));
    return cut == std::string::npos ? 0 : std::atoi(r.Out.c_str() + cut + 1);
  }
  std::string Page(const std::string& path) {
    std::string body;
    Send(path, {}, {}, &body);
    return body;
  }
  // Loads the page until it holds (or, `holds` false, no longer holds) the text; its last text.
  std::string PageUntil(const std::string& path, const std::string& text, bool holds = true) {
    std::string page;
    for (double end = Now() + 60; Now() < end;) {
      page = Page(path);
      if ((page.find(text) != std::string::npos) == holds) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return page;
  }
  // The flash disk's files once they hold (or no longer hold) the file and the disk has written what it
  // was given (while it writes, the page says the memory is being accessed).
  std::string FilesUntil(const std::string& name, bool holds = true) {
    std::string page;
    for (double end = Now() + 60; Now() < end;) {
      page = Page("/Net/FlashDisk-1");
      if ((page.find(name) != std::string::npos) == holds && page.find(kDiskWriting) == std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return page;
  }
  // The tree's starts the program has logged ("tree: created new", "tree: loaded from ...").
  size_t TreeStarts() {
    program_.WaitFor(kMarker, 0.2);
    return CountOf(program_.Output(), "\ntree: ");
  }
  // Waits until the program has started its tree `n` times and its web server listens again.
  bool WaitForTreeStarts(size_t n) {
    for (double end = Now() + 90; Now() < end;) {
      program_.WaitFor(kMarker, 0.5);
      const std::string& out = program_.Output();
      if (CountOf(out, "\ntree: ") >= n && CountOf(out, "HTTP listening on") >= n) return true;
    }
    return false;
  }
  std::string Upload(const std::string& as) const {
    return "UpLoad=@" + (program_.Dir() / "note.txt").string() + ";filename=" + as;
  }

  TTestProgram program_{"cross-site-e2e"};
};

TEST_F(CrossSiteActions, FromAnotherSiteOrByGetTheFlashSystemAndNetworkActionsChangeNothing) {
  // What the actions work on: a file of the disk, a saved application file, a connection of the network.
  ASSERT_EQ(Send("/Net/FlashDisk-1", {"-F", Upload("Victim.txt"), "-F", "BP_1=Record"}), 200);
  ASSERT_EQ(Send("/Net/LAN", {"--data", "BP_13="}), 200);
  ASSERT_EQ(Send("/System-4", {"--data", "BP_25="}), 200);
  ASSERT_NE(FilesUntil("Structure.ZQ7").find("Victim.txt"), std::string::npos);

  // A link followed: the restart view (loaded again as its refresh does until it no longer waits for the
  // disk), a delete, a delete of every file, the restart and the save asked for in the address. They come
  // first, and the program's clock is moved past the seconds a restart they asked for would wait, so that
  // such a restart would come before the checks below.
  EXPECT_NE(PageUntil("/Net/FlashDisk-4", kRestartView).find(kRestartView), std::string::npos);
  for (const char* path :
       {"/Net/FlashDisk-1?KillFile=Victim~txt", "/Net/FlashDisk-1?FileKillAll=1",
        "/Net/FlashDisk-2?SET=Structure~ZQ7&BP_5=", "/System-4?BP_26=&BP_25=", "/Net/LAN/Cnx_1?BP_15="})
    EXPECT_EQ(Send(path, {}), 200) << path;
  ASSERT_TRUE(program_.SkipClock(5000)) << program_.Output();

  struct Action {
    const char* What;
    std::string Path;
    std::vector<std::string> Args;
  };
  const std::vector<Action> actions = {
      {"flash: upload a file", "/Net/FlashDisk-1", {"-F", Upload("Cross.txt"), "-F", "BP_1=Record"}},
      {"flash: delete a file", "/Net/FlashDisk-1?KillFile=Victim~txt", {"--data", ""}},
      {"flash: delete every file", "/Net/FlashDisk-1?FileKillAll=1", {"--data", ""}},
      {"flash: label and comment",
       "/Net/FlashDisk-2?SET=Structure~ZQ7",
       {"--data", "C_00010001=Label+102&C_00010002=Comment+102"}},
      {"flash: restart", "/Net/FlashDisk-2?SET=Structure~ZQ7", {"--data", "BP_5="}},
      {"flash: upload an application file",
       "/Net/FlashDisk-3",
       {"-F", Upload("Other.ZQ7"), "-F", "BP_1=Record"}},
      {"system: save", "/System-4", {"--data", "BP_25="}},
      {"system: restart", "/System-4", {"--data", "BP_26="}},
      {"system: clear the journal", "/System-4", {"--data", "BP_15="}},
      {"system: wink", "/System-4", {"--data", "BP_32="}},
      {"system: a field", "/System", {"--data-urlencode", ":System.Label=Label 102"}},
      {"system: import a configuration", "/System-10", {"-F", Upload("Import.ZQ7")}},
      {"system: settings", "/System/Config", {"--data", "C_00000002=1&C_00000004=Plant+102&BP_12=Valider"}},
      {"network: add a connection", "/Net/LAN", {"--data", "BP_13="}},
      {"network: delete a connection", "/Net/LAN/Cnx_1", {"--data", "BP_15="}},
      {"network: reset", "/Net/LAN", {"--data", "BP_1="}},
      {"network: a field", "/Net/LAN", {"--data-urlencode", ":Net.LAN.Title=Title 102"}},
      {"network: a field in the address", "/Net/LAN?:Net.LAN.Title=Title+102", {}},
  };
  const std::string elsewhere = "http://elsewhere.example";
  const std::vector<std::vector<std::string>> foreign = {
      {"Origin: " + elsewhere, "Referer: " + elsewhere + "/attack.html"},
      {"Referer: " + elsewhere + "/attack.html"},
      {"Origin: null"}};
  for (const auto& headers : foreign)
    for (const Action& a : actions) {
      std::string body;
      EXPECT_EQ(Send(a.Path, a.Args, headers, &body), 403) << a.What << " / " << headers[0];
      EXPECT_NE(body.find("Forbidden (403)"), std::string::npos) << a.What;
    }
  // Nothing changed.
  const std::string files = Page("/Net/FlashDisk-1");
  EXPECT_NE(files.find("Victim.txt"), std::string::npos) << files;
  EXPECT_NE(files.find("Structure.ZQ7"), std::string::npos) << files;
  EXPECT_NE(files.find("Config.ini"), std::string::npos) << files;
  for (const char* absent : {"Cross.txt", "Other.ZQ7", "Structure.BAK"})
    EXPECT_EQ(files.find(absent), std::string::npos) << absent;
  EXPECT_EQ(Page("/Net/FlashDisk-2?SET=Structure~ZQ7").find("Comment 102"), std::string::npos);
  const std::string maintenance = Page("/System-4");
  EXPECT_NE(maintenance.find(kWinkOff), std::string::npos) << maintenance;  // the wink is off
  EXPECT_EQ(Page("/System").find("Label_102"), std::string::npos);
  EXPECT_EQ(Page("/System/Config").find("Plant 102"), std::string::npos);
  const std::string lan = Page("/Net/LAN");
  EXPECT_NE(lan.find("Cnx_1"), std::string::npos);
  EXPECT_EQ(lan.find("Cnx_2"), std::string::npos);
  EXPECT_EQ(lan.find("Title 102"), std::string::npos);
  EXPECT_EQ(TreeStarts(), 1u) << program_.Output();

  // The same actions posted from the site (its own Origin) are carried out.
  const std::vector<std::string> own = {"Origin: " + program_.Url()};
  const auto post = [&](const std::string& path, const std::vector<std::string>& args) {
    EXPECT_EQ(Send(path, args, own), 200) << path;
  };
  post("/Net/FlashDisk-1", {"-F", Upload("Cross.txt"), "-F", "BP_1=Record"});
  EXPECT_NE(FilesUntil("Cross.txt").find("Cross.txt"), std::string::npos);
  post("/Net/FlashDisk-1?KillFile=Victim~txt", {"--data", ""});
  EXPECT_EQ(FilesUntil("Victim.txt", false).find("Victim.txt"), std::string::npos);
  post("/System-4", {"--data", "BP_25="});
  EXPECT_NE(FilesUntil("Structure.BAK").find("Structure.BAK"), std::string::npos);
  post("/Net/FlashDisk-2?SET=Structure~ZQ7", {"--data", "C_00010001=Label+102&C_00010002=Comment+102"});
  EXPECT_NE(PageUntil("/Net/FlashDisk-2?SET=Structure~ZQ7", "Comment 102").find("Comment 102"),
            std::string::npos);
  post("/System-4", {"--data", "BP_32="});
  EXPECT_NE(Page("/System-4").find(kWinkOn), std::string::npos);  // the wink is on
  post("/System", {"--data-urlencode", ":System.Label=Label 102"});
  EXPECT_NE(Page("/System").find("Label_102"), std::string::npos);
  post("/Net/LAN", {"--data-urlencode", ":Net.LAN.Title=Title 102"});
  post("/Net/LAN", {"--data", "BP_13="});
  post("/Net/LAN/Cnx_1", {"--data", "BP_15="});
  const std::string changed = PageUntil("/Net/LAN", "Cnx_1", false);
  EXPECT_NE(changed.find("Title 102"), std::string::npos);
  EXPECT_NE(changed.find("Cnx_2"), std::string::npos);
  EXPECT_EQ(changed.find("Cnx_1"), std::string::npos);
  // The restarts last: the system's, then the flash page's with the application file it names.
  EXPECT_EQ(TreeStarts(), 1u) << program_.Output();
  post("/System-4", {"--data", "BP_26="});
  ASSERT_TRUE(WaitForTreeStarts(2)) << program_.Output();
  post("/Net/FlashDisk-2?SET=Structure~ZQ7", {"--data", "BP_5="});
  ASSERT_TRUE(WaitForTreeStarts(3)) << program_.Output();
  EXPECT_NE(program_.Output().rfind("tree: loaded from the application file Structure.ZQ7"),
            std::string::npos);
  post("/Net/FlashDisk-1?FileKillAll=1", {"--data", ""});
  EXPECT_EQ(FilesUntil("Cross.txt", false).find("Cross.txt"), std::string::npos);
  EXPECT_EQ(TreeStarts(), 3u) << program_.Output();
}

}  // namespace
