// The lists of the system pages and the picture library in the running program: the open sessions under
// their two tabs, the users list with its quick filter and its create button kept for administrators, and
// the picture library with its filter, and the small-screen pages at a phone's width, in headless Chromium
// (screenshots in build/look/lists/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kListsPassword = "Lists-Pw-62";

std::string ListCountLine(const std::string& out, const std::string& name) {
  return LineOf(out, "COUNT " + name);
}

TEST(WebListsE2E, SessionsUsersAndThePictureLibraryAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("lists");
  ASSERT_TRUE(program.Start(kListsPassword)) << program.Output();
  const std::string users = program.Url("/System/User");
  // A visitor who is not logged in posts the create button: no user comes of it.
  RunCurl({"-s", "--data", "BP_13=1", users});
  // The administrator creates one (a guest, "U00001").
  RunCurl({"-s", "-u", std::string("Admin:") + kListsPassword, "--data", "BP_13=1", users});
  const std::string list = RunCurl({"-s", "-u", std::string("Admin:") + kListsPassword, users}).Out;
  EXPECT_NE(list.find("U00001"), std::string::npos) << list;
  EXPECT_EQ(list.find("U00002"), std::string::npos) << list;

  const fs::path out =
      ScreenshotFolder("look/lists", {"sessions.png", "records.png", "users.png", "users-filtered.png",
                                      "library.png", "library-small.png", "library-tools.png", "picker.png"});
  TCaptured run = RunPageScript("tests/e2e/look/web_lists.mjs",
                                {program.Url(), kListsPassword, out.string(), "desktop"}, 300);
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("DONE"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;

  // The session list: its title with the count, both tabs, the columns and the administrator's own row
  // with its client address.
  const std::string sessions = LineOf(run.Out, "STEP sessions");
  for (const char* shows :
       {"Session (", "Liste", "Enregistrement", "Utilisateur", "Début", "Rafraîchissement",
        "Action utilisateur", "Durée", "Temporisation", "Admin (127.0.0.1)", "30min."})
    EXPECT_NE(sessions.find(shows), std::string::npos) << shows << "\n" << sessions;
  const std::string records = LineOf(run.Out, "STEP records");
  for (const char* shows : {"Liste", "Enregistrement", "Date", "Fichier", "Taille"})
    EXPECT_NE(records.find(shows), std::string::npos) << shows << "\n" << records;

  // The users list, then filtered on the kind "Invité": the anonymous account and the new guest stay.
  const std::string all = LineOf(run.Out, "STEP users");
  for (const char* shows :
       {"Libellé", "Autorisation", "Planning", "<Anonyme>", "SYSTEM", "Admin", "Administrateur", "U00001",
        "La recherche s'effectue sur les colonnes: Libellé, Autorisation, Planning"})
    EXPECT_NE(all.find(shows), std::string::npos) << shows << "\n" << all;
  const std::string sorted = LineOf(run.Out, "STEP users-sorted");
  const std::string reversed = LineOf(run.Out, "STEP users-reversed");
  EXPECT_NE(sorted.find("Administrateur") < sorted.find("Invité"),
            reversed.find("Administrateur") < reversed.find("Invité"))
      << sorted << "\n"
      << reversed;
  const std::string filtered = LineOf(run.Out, "STEP users-filtered");
  EXPECT_NE(filtered.find("<Anonyme>"), std::string::npos) << filtered;
  EXPECT_NE(filtered.find("U00001"), std::string::npos) << filtered;
  EXPECT_EQ(filtered.find("Administrateur"), std::string::npos) << filtered;

  // The picture library: every embedded picture, fewer in the small format, fewer again of one kind; the
  // filter's choices; a dragged picture hands its library address; the picker keeps the session's filter.
  const int library = std::stoi("0" + ListCountLine(run.Out, "library"));
  const int small = std::stoi("0" + ListCountLine(run.Out, "library-small"));
  const int tools = std::stoi("0" + ListCountLine(run.Out, "library-tools"));
  EXPECT_GT(library, 0);
  EXPECT_LE(small, library);
  EXPECT_LE(tools, small);
  EXPECT_EQ(ListCountLine(run.Out, "picker"), ListCountLine(run.Out, "library-tools"));
  const std::string page = LineOf(run.Out, "STEP library");
  for (const char* shows : {"Bibliothèque d'images", "Filtre", "Format", "Petit", "Animation", "Style",
                            "Type", "Outils", "Domaine", "Eau", "Chauffage", "Sécurité"})
    EXPECT_NE(page.find(shows), std::string::npos) << shows << "\n" << page;
  const std::string dragged = LineOf(run.Out, "DRAG");
  EXPECT_NE(dragged.find("-> /ZIL0"), std::string::npos) << dragged;
  for (const std::string shot : {"sessions.png", "users-filtered.png", "library.png", "picker.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

TEST(WebListsE2E, TheSmallScreenPagesAtAPhonesWidth) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("phone");
  ASSERT_TRUE(program.Start(kListsPassword)) << program.Output();
  // A data point (a logic variable) for the resource tab; asked again while a loaded machine keeps the
  // login check busy.
  const std::string admin = std::string("Admin:") + kListsPassword;
  for (int i = 0; i < 20; ++i) {
    if (RunCurl({"-s", "-u", admin, program.Url("/orvo/RESS")}).Out.find("R00001") != std::string::npos)
      break;
    RunCurl({"-s", "-o", "/dev/null", "-u", admin, program.Url("/orvo/RESS-36?ZODClass=558")});
  }
  const fs::path out = ScreenshotFolder("look/lists", {"ppc-log.png", "ppc-status.png", "ppc-resource.png"});
  TCaptured run = RunPageScript("tests/e2e/look/web_lists.mjs",
                                {program.Url(), kListsPassword, out.string(), "phone"}, 300);
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("DONE"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // The small screen at a phone's width: the login leads to the journal tab; the status tab without any
  // set says so; the resource tab shows the point, its status, its groups and its events; nothing is wider
  // than the phone.
  const std::string log = LineOf(run.Out, "STEP ppc-log");
  for (const char* shows :
       {"Journal", "Etat", "10 derniers événements", "300 Evénements passés", "Evénements en cours", "("})
    EXPECT_NE(log.find(shows), std::string::npos) << shows << "\n" << log;
  EXPECT_NE(LineOf(run.Out, "STEP ppc-status").find("Il n'y a pas d'ensemble"), std::string::npos) << run.Out;
  const std::string resource = LineOf(run.Out, "STEP ppc-resource");
  for (const char* shows : {"Ressource", "R00001", "Etat : OFF", "Attribut", "Groupes :", "Journal ("})
    EXPECT_NE(resource.find(shows), std::string::npos) << shows << "\n" << resource;
  for (const char* name : {"ppc-log", "ppc-status", "ppc-resource"})
    EXPECT_LE(std::stoi("0" + LineOf(run.Out, std::string("WIDTH ") + name)), 360) << name;
  for (const std::string shot : {"ppc-log.png", "ppc-status.png", "ppc-resource.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace
