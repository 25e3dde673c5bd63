// The DORIX server in the real program, driven from outside by a client of our own in python
// (tests/net/dorix/dorix_client.py) on a DORIX server connection that the program opens on a port of its
// choice: identification, logins and rights, nodes by path, file transfers with their check, frame
// numbers, and what a hostile or broken client sends (bad checks, floods, names that leave the flash
// folder, commands that need a login).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "nodes/values.h"
#include "resources/resource.h"
#include "services/histories/trace.h"
#include "services/histories/trace_blocks.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tests/e2e/dorix_fixture.h"
#include "tree/process/process_root.h"

namespace dorix_e2e_test {

TEST_F(DorixE2E, IdentLoginRightsNodesAndFileTransfers) {
  const uint16_t port = MakeServer();
  ASSERT_NE(port, 0) << program_.Output();
  MakeVisitor(1);
  const std::string admin = std::string("Admin:") + kPassword;
  // "abc" and its check 3D BE DB CA (the CRC-32 register without its final inversion, low byte first).
  const std::string data = "6162633DBEDBCA";
  Expect(port, {
                   // Identification: the station identity on 15 characters, the version, the PC's code.
                   {{"send", "IDENT?"}, "ANSWER IDENT=|"},
                   // A bad check character gets no answer.
                   {{"quiet",
                     "0D4944454E543F0941"
                     "0D"},
                    "SILENT"},
                   // A frame number is answered with the same number.
                   {{"send", "#00042|IDENT?"}, "ANSWER #00042|IDENT=|"},
                   // Without login: no rights.
                   {{"send", "VAR?|:System"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "KEYLOCK!|1"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "GROUPE!|1=Hall|"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "MODEM!|A|0123"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "APPLIC!"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "GET?|#1|10"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "FSAVE!|START|x.txt"}, "ANSWER STATUT|132|Err.Acces"},
                   // Unknown keywords and selectors: 133.
                   {{"send", "NOPE?"}, "ANSWER STATUT|133|Err.Parameter"},
                   {{"send", "GROUPE?|#XYZ#"}, "ANSWER STATUT|133|Err.Parameter"},
                   {{"send", "HELP?"}, "ANSWER HELP=|1|ACCES|IDENT?|SERIE?|"},
                   // A wrong password: 132; the administrator: 000.
                   {{"send", "ACCES|Admin:wrong"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "ACCES|" + admin}, "ANSWER STATUT|000|Ok"},
                   // A wrong password later keeps the administrator.
                   {{"send", "ACCES|Admin:wrong-again"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "VAR?|:System.Clock.UTC"}, "ANSWER VAR=|:System.Clock.UTC|"},
                   {{"send", "VAR?|:No.Such.Node"}, "ANSWER STATUT|133|Err.Parameter"},
                   // Password properties are never read.
                   {{"send", "?|:Net.LAN.Cnx_1.PSW"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "GROUPE?|#ALL#"}, "ANSWER GROUPE=|#ALL#|"},
                   // A file into the flash disk and back out; the check covers the 4 trailing bytes.
                   {{"send", "FSAVE!|START|dorix.txt"}, "ANSWER STATUT|000|Ok"},
                   {{"send", "FSAVE!|RUN|0|" + data}, "ANSWER STATUT|000|Ok"},
                   {{"send", "FSAVE!|END"}, "ANSWER STATUT|000|Ok"},
               });
  // The flash disk writes the file in the background: it reads back once written.
  std::string read;
  for (const double end = Deadline(10); Now() < end && !Has(read, "FLOAD=|START");
       program_.WaitFor("__never__", 0.2))
    read = Client(port, {"send", "ACCES|" + admin, "send", "FLOAD?|START|dorix.txt", "send", "FLOAD?|RUN|0",
                         "send", "FLOAD?|RUN|7", "send", "FLOAD?|RUN|3|2"});
  EXPECT_EQ(read, "ANSWER STATUT|000|Ok\nANSWER FLOAD=|START|dorix.txt|3\nANSWER FLOAD=|RUN|0|" + data +
                      "\nANSWER STATUT|001|End\nANSWER FLOAD=|RUN|3|3DBE\n");
  Expect(port, {
                   {{"send", "ACCES|" + admin}, "ANSWER STATUT|000|Ok"},
                   // An offset that skips bytes: 130, and the transfer is dropped (128).
                   {{"send", "FSAVE!|START|gap.txt"}, "ANSWER STATUT|000|Ok"},
                   {{"send", "FSAVE!|RUN|5|61"}, "ANSWER STATUT|130|Err.Checksum"},
                   {{"send", "FSAVE!|RUN|0|61"}, "ANSWER STATUT|128|Err.Protocol"},
                   // A damaged check: 130, nothing written.
                   {{"send", "FSAVE!|START|bad.txt"}, "ANSWER STATUT|000|Ok"},
                   {{"send", "FSAVE!|RUN|0|6162633DBEDBCB"}, "ANSWER STATUT|000|Ok"},
                   {{"send", "FSAVE!|END"}, "ANSWER STATUT|130|Err.Checksum"},
                   {{"send", "FLOAD?|START|bad.txt"}, "ANSWER STATUT|001|End"},
                   // Names that leave the flash folder.
                   {{"send", "FSAVE!|START|../x.txt"}, "ANSWER STATUT|133|Err.Parameter"},
                   {{"send", "FSAVE!|START|a/b.txt"}, "ANSWER STATUT|133|Err.Parameter"},
                   {{"send", "FSAVE!|KILL|a\\b.txt"}, "ANSWER STATUT|133|Err.Parameter"},
                   {{"send", "FLOAD?|START|..\\Config.ini"}, "ANSWER STATUT|001|End"},
                   {{"send", "FSAVE!|KILL|dorix.txt"}, "ANSWER STATUT|000|Ok"},
                   {{"send", "FLOAD?|START|dorix.txt"}, "ANSWER STATUT|001|End"},
                   {{"send", "FSAVE!|STEP"}, "ANSWER STATUT|129|Err.Syntax"},
                   // The key box: a badge written, read back (no confirmation code goes out), then deleted.
                   {{"send", "BDG+!|ab12|Hall|1-3;7;|Wiegand"}, "ANSWER STATUT|000|Ok"},
                   {{"send", "BDG?|AB12|1"}, "ANSWER BDG=|AB12|Hall|0000008E|Wiegand|"},
                   {{"send", "BDG?|NONE|1"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "BDG!|AB12|\x7f"}, "ANSWER STATUT|000|Ok"},
                   {{"send", "KEYLOCK!|1"}, "ANSWER STATUT|000|Ok"},
                   {{"send", "MODEM?"}, "ANSWER STATUT|128|Err.Protocol"},
                   {{"send", "DIRAPP?"}, "ANSWER STATUT|001|End"},
               });
  // The identity answer in full: 15 characters, the version and the hardware code.
  const std::vector<std::string> ident = Lines(Client(port, {"send", "IDENT?"}));
  ASSERT_EQ(ident.size(), 1u);
  EXPECT_EQ(ident[0].size(), std::string("ANSWER IDENT=|").size() + 15 + std::string("|9.8.1|2C").size())
      << ident[0];
  EXPECT_TRUE(ident[0].ends_with("|9.8.1|2C")) << ident[0];
  // A guest may log in but not write.
  Expect(port, {
                   {{"send", std::string("ACCES|Visitor:") + kGuestPassword}, "ANSWER STATUT|000|Ok"},
                   {{"send", "VAR!|:System.Clock.UTC|0"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "KEYLOCK!|0"}, "ANSWER STATUT|132|Err.Acces"},
               });
  // The monitor shows a refused line and the logins without their passwords.
  EXPECT_EQ(Client(port, {"quiet", "0D4944454E543F09410D"}), "SILENT\n");
  std::string monitor = AdminGet(program_.Url("/Net/LAN/Cnx_1-1000"), kPassword);
  monitor = AsRead(std::move(monitor));
  EXPECT_TRUE(Has(monitor, "Rx CRC Error:")) << monitor;
  EXPECT_TRUE(Has(monitor, "ACCES")) << monitor;
  EXPECT_FALSE(Has(monitor, kPassword)) << monitor;
  EXPECT_FALSE(Has(monitor, "wrong-again")) << monitor;
  EXPECT_FALSE(Has(program_.Output(), kPassword)) << program_.Output();
}

// The modem commands drive the modem network of the hardware: its line state, a call that the modem is
// not ready for, a hang-up, and the relay that needs a connected line.
TEST_F(DorixE2E, ModemCommandsGoToTheModemNetwork) {
  const uint16_t port = MakeServer();
  ASSERT_NE(port, 0) << program_.Output();
  Post("/Net", {"C_00000001=523"});
  const std::string admin = std::string("ACCES|Admin:") + kPassword;
  Expect(port, {
                   {{"send", "DIRAPP?"}, "ANSWER DIRAPP=|1"},
                   {{"send", "MODEM!|V"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", admin}, "ANSWER STATUT|000|Ok"},
                   {{"send", "MODEM?"}, "ANSWER MODEM=|V|"},
                   {{"send", "APPLIC?"}, "ANSWER APPLIC=|X|05|"},
                   // The network is off: the modem is not ready to dial.
                   {{"send", "MODEM!|A|0123*45"}, "ANSWER STATUT|002|Busy"},
                   // A number without a dial character, an unknown action, no action.
                   {{"send", "MODEM!|A|;rm -rf"}, "ANSWER STATUT|133|Err.Parameter"},
                   {{"send", "MODEM!|Q"}, "ANSWER STATUT|133|Err.Parameter"},
                   {{"send", "MODEM!"}, "ANSWER STATUT|133|Err.Parameter"},
                   {{"send", "MODEM!|C"}, "ANSWER STATUT|000|Ok"},
                   {{"send", "MODEM!|V"}, "ANSWER STATUT|000|Ok"},
                   // No connected line: no relay.
                   {{"send", "APPLIC!"}, "ANSWER STATUT|132|Err.Acces"},
               });
}

// T? and TP? read the history blocks of the resource tree: an analog block numbered 12 that samples every
// second.
TEST_F(DorixE2E, TracesAreListedAndTheirSamplesRead) {
  ASSERT_EQ(program_.Stop(), 0) << program_.Output();
  ASSERT_TRUE(program_.StartAndClose(kPassword)) << program_.Output();
  PlaceInSavedTree(program_.DataDir(), [](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    auto* resource = static_cast<TNodRess*>(registry->FindOrCreateChild(&ClassTNodRess, "R00001", true));
    ASSERT_NE(resource, nullptr);
    TNod* block = resource->FnctFolder()->FindOrCreateChild(&ClassTNodFnctTraceAnalog, "F1", true);
    ASSERT_NE(block, nullptr);
    SetChildText(*block, kTraceTitle, "Heat|12");
    SetChildLong(*block, kTraceTop, 1);
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program_.Start(kPassword)) << program_.Output();
  const uint16_t port = MakeServer();
  ASSERT_NE(port, 0) << program_.Output();
  const std::string admin = std::string("ACCES|Admin:") + kPassword;
  Expect(port, {
                   {{"send", "TP?"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "T?|12"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", admin}, "ANSWER STATUT|000|Ok"},
                   {{"send", "TP?"}, "ANSWER TP=|012|A||0|5|0||2|Heat"},
                   {{"send", "TP?|12"}, "ANSWER TP=|012|A||0|5|0||2|Heat"},
                   {{"send", "TP?|13"}, "ANSWER STATUT|001|End"},
                   {{"send", "T?|13"}, "ANSWER STATUT|133|Err.Parameter"},
                   // Nothing after a date to come.
                   {{"send", "T?|12|5|20591231000000"}, "ANSWER STATUT|001|End"},
               });
  // The block samples from 10 s of uptime on (skipped with one second more, no client connected): its
  // samples, newest first, each with its time.
  ASSERT_TRUE(program_.SkipClock((kTraceWarmUpSecs + 1) * 1000)) << program_.Output();
  std::string out;
  for (const double end = Deadline(30); Now() < end && !Has(out, "ANSWER T=|12|2|A|0|");
       program_.WaitFor("__never__", 0.5))
    out = Client(port, {"send", admin, "send", "T?|12|2"});
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 2u) << out;
  EXPECT_EQ(lines[1].rfind("ANSWER T=|12|2|A|0|", 0), 0u) << lines[1];
  const size_t samples = std::count(lines[1].begin(), lines[1].end(), '=') - 1;
  EXPECT_GE(samples, 1u) << lines[1];
  EXPECT_LE(samples, 2u) << lines[1];
  EXPECT_TRUE(Has(lines[1], "=0")) << lines[1];
}

TEST_F(DorixE2E, TheJournalIsReadBrowsedAndItsEventsTakenAsSent) {
  const uint16_t port = MakeServer();
  ASSERT_NE(port, 0) << program_.Output();
  // A logic variable that records its alarms for transmission (Jrnl 2), its input on: one event.
  AdminGet(program_.Url("/orvo/RESS-36?ZODClass=558"), kPassword);
  Post("/orvo/RESS/R00001-5", {":orvo.RESS.R00001.Jrnl=2", ":orvo.RESS.R00001.WAlarm=1"});
  Post("/orvo/RESS/R00001-8", {":orvo.RESS.R00001.InLink=1"});
  const std::string admin = std::string("ACCES|Admin:") + kPassword;
  // Resources run from 3 s of uptime on (skipped, no client connected): then the event is in the journal.
  ASSERT_TRUE(program_.SkipClock(3000)) << program_.Output();
  std::string out;
  for (const double end = Deadline(10); Now() < end && !Has(out, "EVEN=|0001|");
       program_.WaitFor("__never__", 0.2))
    out = Client(port, {"send", admin, "send", "EVEN?"});
  Expect(port, {
                   // Without a login there is no user: no journal.
                   {{"send", "J?||D|3"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", "EVEN?"}, "ANSWER STATUT|132|Err.Acces"},
                   {{"send", admin}, "ANSWER STATUT|000|Ok"},
                   {{"send", "EVEN?"}, "ANSWER EVEN=|0001|"},
                   {{"send", "VAR?|:System.User.Admin.LastEventIdTx"},
                    "ANSWER VAR=|:System.User.Admin.LastEventIdTx|0"},
                   // Taken as read: the user's LastEventIdTx moves to it, nothing more to send.
                   {{"send", "EVEN!"}, "ANSWER STATUT|000|Ok"},
                   {{"send", "VAR?|:System.User.Admin.LastEventIdTx"},
                    "ANSWER VAR=|:System.User.Admin.LastEventIdTx|1"},
                   {{"send", "EVEN?"}, "ANSWER STATUT|001|End"},
                   {{"send", "EVEN!"}, "ANSWER STATUT|001|End"},
                   // Read from the start by date, by id after it (none), by an id not in the journal.
                   {{"send", "J?||D|3"}, "ANSWER J=|#1|"},
                   {{"send", "J?|#1||3"}, "ANSWER STATUT|001|End"},
                   {{"send", "J?|#77||3"}, "ANSWER STATUT|146|Token Incorrect"},
                   // Browsed: the oldest, then nothing after it.
                   {{"send", "JRNL?|<"}, "ANSWER JRNL=|<|0001|"},
                   {{"send", "JRNL?|+"}, "ANSWER STATUT|001|End"},
               });
}

// GET? reads the publication whose connection is the DORIX server's: line by line from "#" and a number,
// then nothing new after the last line sent.
TEST_F(DorixE2E, GetReadsThePublicationOfItsConnection) {
  const uint16_t port = MakeServer();
  ASSERT_NE(port, 0) << program_.Output();
  // A logic variable (R00001) and a publication (R00002) of its Manual on the DORIX connection.
  for (int cls : {558, 345})
    AdminGet(program_.Url("/orvo/RESS-36?ZODClass=" + std::to_string(cls)), kPassword);
  Post("/orvo/RESS/R00002-13",
       {"orvo.RESS.R00002.PushCnx=:Net.LAN.Cnx_1", "orvo.RESS.R00002.PushIdentity=PUB-D"});
  Post("/orvo/RESS/R00002-13", {"orvo.RESS.R00002.ItemAdd=:orvo.RESS.R00001.Manual"});
  const std::string admin = std::string("ACCES|Admin:") + kPassword;
  // Resources run from 3 s of uptime on (skipped, no client connected): the publication holds its first
  // build once it has run.
  ASSERT_TRUE(program_.SkipClock(3000)) << program_.Output();
  for (const double end = Deadline(30); Now() < end; program_.WaitFor("__never__", 0.2))
    if (!Has(Client(port, {"send", admin, "send", "VAR?|:orvo.RESS.R00002.PushWaiting"}), "PushWaiting|0\n"))
      break;
  Expect(port, {
                   {{"send", admin}, "ANSWER STATUT|000|Ok"},
                   {{"send", "GET?||1"}, "ANSWER GET=|#1|SITE.PUB-D|START"},
                   {{"send", "GET?|#1|1"}, "ANSWER GET=|#2|"},
                   // #1 is the ring index of the line sent last (#2): nothing new.
                   {{"send", "GET?|#1|1"}, "ANSWER STATUT|146|Token Incorrect"},
                   {{"send", "GET?|20240101000000|1"}, "ANSWER GET=|#3|"},
               });
}

TEST_F(DorixE2E, FloodsAreEmptiedAndThreeWrongPasswordsCloseTheSession) {
  const uint16_t port = MakeServer();
  ASSERT_NE(port, 0) << program_.Output();
  // More than 64 KiB without a line end are emptied; a lone LF, ESC "W" sequences and a blank line are
  // passed over; the next line is answered.
  std::string out = Client(port, {"flood", "70000", "quiet", "0A1B573036202020200D", "send", "IDENT?"});
  EXPECT_TRUE(Has(out, "SILENT\nANSWER IDENT=|")) << out;
  // A blank in place of the check is taken before CR, refused before ETX (the next request's answer comes
  // next, none in between).
  out = Client(port, {"raw", "0D4944454E543F09200D", "quiet", "0D4944454E543F092003", "send", "IDENT?"});
  EXPECT_EQ(Lines(out).size(), 3u) << out;
  EXPECT_TRUE(Has(out, "ANSWER IDENT=|")) << out;
  EXPECT_TRUE(Has(out, "\nSILENT\nANSWER IDENT=|")) << out;
  // Three wrong passwords in one session close it.
  out = Client(port,
               {"send", "ACCES|Admin:w1", "send", "ACCES|Admin:w2", "send", "ACCES|Admin:w3", "wait", "3"});
  EXPECT_TRUE(Has(out, "CLOSED")) << out;
  EXPECT_EQ(out.find("ANSWER STATUT|132"), 0u) << out;
  // The program still serves the next client.
  EXPECT_TRUE(Has(Client(port, {"send", "IDENT?"}), "ANSWER IDENT=|"));
}

// The text of a cell of the monitor page: each drawn TAB as "|", other pictures and tags left out.
std::string CellText(std::string_view html) {
  std::string text;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '<') {
      text.push_back(html[i]);
      continue;
    }
    const size_t end = std::min(html.find('>', i), html.size());
    if (html.substr(i, end - i).find("LIB.gif-901024\"") != std::string_view::npos) text += "|";
    i = end;
  }
  for (size_t at; (at = text.find("&nbsp;")) != std::string::npos;) text.replace(at, 6, " ");
  return text;
}

// The lines of a connection's monitor page, oldest first, as a person reads them: "Tx " or "Rx " for what
// was sent or received ("-- " for the other kinds), then the text. A row holds three cells: the kind's
// picture, the time and the text.
std::vector<std::string> MonitorLines(const std::string& page) {
  std::vector<std::string> lines;
  const std::string row = "<TR style=\"font-size:10px;";
  for (size_t at = page.find(row); at != std::string::npos;) {
    const size_t next = page.find(row, at + 1);
    const std::string_view html = std::string_view(page).substr(at, next - at);
    std::vector<std::string_view> cells;
    for (size_t from = 0, close; (close = html.find("</td>", from)) != std::string::npos; from = close + 5)
      cells.push_back(html.substr(from, close - from));
    if (cells.size() == 3) {
      const std::string kind = cells[0].find("LIB.gif-901010\"") != std::string_view::npos   ? "Tx "
                               : cells[0].find("LIB.gif-901011\"") != std::string_view::npos ? "Rx "
                                                                                             : "-- ";
      lines.insert(lines.begin(), kind + CellText(cells[2].substr(cells[2].rfind("<td"))));
    }
    at = next;
  }
  return lines;
}

// The text of a monitor line without its direction and frame number ("#00001|").
std::string FrameText(const std::string& line) {
  std::string text = line.substr(3);
  if (text.starts_with("#") && text.size() > 7 && text[6] == '|') text.erase(0, 7);
  return text;
}

// The frame number of a monitor line ("#00001"), empty when it has none.
std::string FrameNumber(const std::string& line) {
  return line.size() > 9 && line[3] == '#' ? line.substr(3, 6) : "";
}

// What the client's monitor shows of its start, in order: the identity asked and answered, the login sent
// and accepted with the same frame number, then the first read after it and its answer. Empty strings for
// what is not there yet.
struct TClientStart {
  std::string Login, LoginAnswer, Read, ReadAnswer;
  bool IdentityFirst = false;
};

TClientStart ReadClientStart(const std::vector<std::string>& lines) {
  TClientStart seen;
  // The first line from `from` on that is sent ("Tx ") or received ("Rx ") and whose text starts so.
  auto find = [&](size_t from, std::string_view direction, std::string_view start) {
    while (from < lines.size() &&
           !(lines[from].starts_with(direction) && FrameText(lines[from]).starts_with(start)))
      ++from;
    return from;
  };
  // The answer to the request sent at `sent`: the next line received with its frame number.
  auto answer_to = [&](size_t sent) {
    size_t at = sent + 1;
    while (at < lines.size() &&
           !(lines[at].starts_with("Rx ") && FrameNumber(lines[at]) == FrameNumber(lines[sent])))
      ++at;
    return at;
  };
  size_t at = find(find(0, "Tx ", "IDENT?"), "Rx ", "IDENT=");
  if (at == lines.size()) return seen;
  seen.IdentityFirst = true;
  if ((at = find(at, "Tx ", "ACCES|")) == lines.size()) return seen;
  seen.Login = FrameText(lines[at]);
  if ((at = answer_to(at)) == lines.size()) return seen;
  seen.LoginAnswer = FrameText(lines[at]);
  if ((at = find(at, "Tx ", "")) == lines.size()) return seen;
  seen.Read = FrameText(lines[at]);
  if ((at = answer_to(at)) < lines.size()) seen.ReadAnswer = FrameText(lines[at]);
  return seen;
}

TEST_F(DorixE2E, AClientSiteOfAnotherProgramIdentifiesLogsInAndShowsItsPages) {
  const uint16_t port = MakeServer();
  ASSERT_NE(port, 0) << program_.Output();
  // An installer whose credentials fit the site's 15-character password.
  Post("/System/User", {"BP_13="});
  Post("/System/User/U00001-1", {"C_00010001=Op", "C_00010002=Op-Pw-4567", "C_00010004=3", "C_00010005=1"});
  // Program A: a DORIX client connection to B and a ZEL-NET site on it that builds nothing.
  TTestProgram a("dorix-e2e-client");
  ASSERT_TRUE(a.Start(kPassword)) << a.Output();
  AdminGet(a.Url("/orvo/RESS-36?ZODClass=622"), kPassword);
  const std::string site = "orvo.RESS.R00001.";
  AdminPost(a.Url("/orvo/RESS/R00001-13"), kPassword,
            {site + "Build=0", site + "DateSyncro=0", site + "PSW=Op:Op-Pw-4567", site + "Correlation=1"});
  // The connection first, so that the site's connection choice offers it; it starts once the site names it.
  AdminPost(a.Url("/Net/LAN"), kPassword, {"BP_13="});
  AdminPost(a.Url("/Net/LAN/Cnx_1"), kPassword, {"Net.LAN.Cnx_1.Protocol=2"});
  AdminPost(a.Url("/Net/LAN/Cnx_1"), kPassword,
            {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1.DestIP=127.0.0.1",
             "Net.LAN.Cnx_1.DestPort=" + std::to_string(port), "Net.LAN.Cnx_1.Monitor=1"});
  const std::string communication = AdminPost(a.Url("/orvo/RESS/R00001-38"), kPassword,
                                              {site + "Connexion=:Net.LAN.Cnx_1", site + "MaxReadRess=5"});
  ASSERT_TRUE(Has(communication, "selected>LAN.Cnx_1<")) << communication;
  AdminPost(a.Url("/Net/LAN/Cnx_1"), kPassword, {"Net.LAN.Cnx_1.AutoStart=1", "Net.LAN.Cnx_1=1"});
  // What the monitor shows: B's identity asked, then the login with its password masked and B's "Ok" to
  // it, then the site's first read answered.
  std::string monitor;
  TClientStart seen;
  for (const double end = Deadline(20); Now() < end && seen.ReadAnswer.empty(); a.WaitFor("__never__", 0.2)) {
    monitor = AdminGet(a.Url("/Net/LAN/Cnx_1-1000"), kPassword);
    seen = ReadClientStart(MonitorLines(monitor));
  }
  const std::string lines = ::testing::PrintToString(MonitorLines(monitor));
  EXPECT_TRUE(seen.IdentityFirst) << lines << a.Output();
  EXPECT_EQ(seen.Login, "ACCES|Op:****") << lines;
  EXPECT_EQ(seen.LoginAnswer, "STATUT|000|Ok|") << lines;
  // The journal, read from the login on (B's has nothing new for it: "End").
  EXPECT_TRUE(seen.Read.starts_with("J?|")) << lines;
  EXPECT_FALSE(seen.ReadAnswer.empty()) << lines;
  EXPECT_FALSE(Has(seen.ReadAnswer, "Err.")) << lines;
  EXPECT_FALSE(Has(monitor, "Op-Pw-4567")) << monitor;
  // A year schedule of the station below the site, on its resource number 7.
  AdminPost(a.Url("/orvo/RESS/R00001-7"), kPassword, {"C_00000000=496"});
  const std::string address =
      AdminPost(a.Url("/orvo/RESS/R00001/R00002-41"), kPassword, {site + "R00002.Address.Address=7"});
  EXPECT_TRUE(Has(address, "value=\"7\"")) << address;
  // What a person sees: the site's parameters and communication tabs, the year schedule's year grid, its
  // day types and its resource number.
  const std::vector<std::string> shots = {"dorix_site.png", "dorix_site_communication.png", "dorix_year.png",
                                          "dorix_year_days.png", "dorix_year_address.png"};
  const std::filesystem::path shot_dir = ScreenshotFolder("look/dorix", shots);
  const TCaptured run =
      RunPageScript("tests/e2e/look/zop_pages.mjs",
                    {"admin", kPassword, shot_dir, "dorix_site=" + a.Url("/orvo/RESS/R00001-13"),
                     "dorix_site_communication=" + a.Url("/orvo/RESS/R00001-38"),
                     "dorix_year=" + a.Url("/orvo/RESS/R00001/R00002-11"),
                     "dorix_year_days=" + a.Url("/orvo/RESS/R00001/R00002-38"),
                     "dorix_year_address=" + a.Url("/orvo/RESS/R00001/R00002-41")});
  EXPECT_EQ(a.Stop(), 0) << a.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  ExpectPageSteps(
      run.Out,
      {
          {"dorix_site", {"Mise à jour de ZNCode & ZNStatus par les évènements"}},
          {"dorix_site_communication",
           {"Site multiplexé", "Transmission du journal", "Nombre maximum de ressources par résumé d'état"}},
          {"dorix_year", {"Années", "Jours", "Janvier", "Décembre", " 31 ", "Planning1", "Planning2"}},
          {"dorix_year_days", {"Années", "Jours", "Liste des jours-types", "Jour 0", "Jour 1"}},
          {"dorix_year_address", {"Variable de site ZEL-NET", "BRIK : Planning annuel"}},
      });
}

}  // namespace dorix_e2e_test
