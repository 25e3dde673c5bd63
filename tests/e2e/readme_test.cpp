// The README against the program: the options it lists are those of `orvo --help`, each port of its table
// is the one the program takes (as root and not), its setting gives the server that port (the log says so),
// and the menus of its first steps are those of the pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/encodings.h"
#include "shell/tree_link.h"
#include "testing/browser.h"
#include "testing/patterns.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "testing/text.h"

namespace fs = std::filesystem;

namespace {

constexpr char kReadmePassword[] = "e2e-Readme-pw4";

std::string Readme() {
  std::ifstream in(fs::path(ORVO_TEST_SOURCE_DIR) / "README.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of the README's section "## title", up to the next section.
std::string Section(const std::string& readme, const std::string& title) {
  const size_t at = readme.find("\n## " + title + "\n");
  if (at == std::string::npos) return std::string();
  const size_t end = readme.find("\n## ", at + 1);
  return readme.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every option ("--word") named in the text.
std::set<std::string> OptionsIn(const std::string& text) {
  std::set<std::string> out;
  for (const auto& m : AllMatches(text, "--[a-z][a-z-]*[a-z]")) out.insert(m[0]);
  return out;
}

std::string Joined(const std::set<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += s + " ";
  return out;
}

TEST(Readme, ListsTheOptionsOfTheProgramsHelp) {
  const std::string options = Section(Readme(), "Options");
  ASSERT_FALSE(options.empty());
  const TCaptured help = RunCaptured({ORVO_BINARY, "--help"});
  ASSERT_EQ(help.Status, 0) << help.Err;
  // (The options section also names the options make run gives.)
  EXPECT_EQ(Joined(OptionsIn(options)), Joined(OptionsIn(help.Out + help.Err))) << help.Out;
}

// A row of the ports table: the server's name, its port, its port when not run as root, how it is set.
struct TPortRow {
  std::string Server;
  int Port = 0;
  int Unprivileged = 0;
  std::string SetWith;
};

std::vector<TPortRow> PortRows(const std::string& ports) {
  std::vector<TPortRow> rows;
  for (const auto& m : AllMatches(ports, R"(\| (\w+)[^|]*\| (\d+) \| (\d+) \| `([^`]*)` \|)"))
    rows.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), m[4]});
  return rows;
}

TEST(Readme, EachPortOfItsTableIsTheServersAndItsSettingMovesIt) {
  const std::vector<TPortRow> rows = PortRows(Section(Readme(), "Ports"));
  ASSERT_EQ(rows.size(), 4u) << Section(Readme(), "Ports");
  std::vector<std::string> args;
  std::vector<std::string> expected;
  for (const TPortRow& r : rows) {
    EXPECT_EQ(UnprivilegedPort(static_cast<uint16_t>(r.Port)), r.Unprivileged) << r.Server;
    // The web server's port is given by the program's start (its --http-port); the others by the setting
    // the table names, with a free port.
    if (r.SetWith == "--http-port N") continue;
    const std::string prefix = "--set ";
    ASSERT_EQ(r.SetWith.rfind(prefix, 0), 0u) << r.SetWith;
    ASSERT_EQ(r.SetWith.substr(r.SetWith.size() - 2), "=N") << r.SetWith;
    const std::string port = std::to_string(FreePort());
    args.push_back("--set");
    args.push_back(r.SetWith.substr(prefix.size(), r.SetWith.size() - prefix.size() - 1) + port);
    expected.push_back("LAN: " + r.Server + " listening on 127.0.0.1:" + port + "\n");
  }
  TTestProgram program("readme-ports");
  ASSERT_TRUE(program.Start(kReadmePassword, args)) << program.Output();
  expected.push_back("LAN: HTTP listening on 127.0.0.1:" + std::to_string(program.HttpPort()) + "\n");
  // A port another program took between the pick and the bind is logged as such: the line names it then.
  for (const std::string& line : expected) {
    const std::string taken = line.substr(0, line.find(" listening on ")) + " cannot listen on " +
                              line.substr(line.find("127.0.0.1:"), line.size() - line.find("127.0.0.1:") - 1);
    EXPECT_TRUE(program.WaitFor(line) || Occurrences(program.Output(), taken) > 0)
        << line << program.Output();
  }
  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

TEST(Readme, TheMenusOfItsFirstStepsAreThoseOfThePages) {
  const std::string steps = Section(Readme(), "First steps");
  // "   - "Group": entry, entry, ...;" (or "." after the last group; a list may go on on the next line).
  std::vector<std::pair<std::string, std::vector<std::string>>> menus;
  for (const auto& m : AllMatches(steps, "- \"([^\"]+)\": ([^;.]+)[;.]")) {
    std::vector<std::string> entries;
    std::stringstream list(ReplaceAll(m[2], "\\s+", " "));
    for (std::string entry; std::getline(list, entry, ',');) entries.push_back(entry.substr(entry[0] == ' '));
    menus.emplace_back(m[1], entries);
  }
  ASSERT_EQ(menus.size(), 3u) << steps;
  TTestProgram program("readme-menus");
  ASSERT_TRUE(program.Start(kReadmePassword)) << program.Output();
  for (size_t g = 0; g < menus.size(); ++g) {
    // The top menu with group g + 1 current: its caption and its entries.
    std::string page =
        AsRead(AdminGet(program.Url("/orvo/GUI/Menu-" + std::to_string(256 * (g + 1))), kReadmePassword));
    page = ReplaceAll(page, "&amp;", "&");
    EXPECT_GT(Occurrences(page, "<b>" + Utf8ToAnsi(menus[g].first) + "</b>"), 0) << menus[g].first;
    for (const std::string& entry : menus[g].second) {
      EXPECT_GT(Occurrences(page, ">" + Utf8ToAnsi(entry) + "</span>"), 0) << menus[g].first << ": " << entry;
    }
    // No entry left out: the page has as many entries as the README names.
    EXPECT_EQ(Occurrences(page, "onclick=\"OnSubMenuClick(event);\""),
              static_cast<int>(menus[g].second.size()))
        << menus[g].first;
  }
  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace
