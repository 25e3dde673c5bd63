/*
 * Checks the system node and its children for site texts, clock, statistics, storage and import of
 * an application file. Each test starts from a manual clock, default site settings and a storage
 * object held in memory, then builds a root whose child 2 is the system node. Values are written
 * through child ids and checked in the node, in the kernel-wide settings and in the storage
 * object, while a small log counts change notices. The restart tests save, free the tree, clear
 * the settings, build a new tree and load, in that order, so that what they find afterwards comes
 * from the file.
 */
#include "tree/system/system_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/binding.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "kernel/zq7.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "testing/clock.h"
#include "testing/hard.h"
#include "testing/process_state.h"

namespace {

// Records the names of the nodes whose change it hears, in order.
struct TChangeLog {
  std::vector<std::string> Names;
  // Other kinds of notice are dropped, so the counts in the tests are counts of value changes
  // alone.
  void Hear(TNod* node, int kind) {
    if (kind == kNodChanged) Names.push_back(node->GetName());
  }
  // Builds a new listener for this log at each call; Unsubscribe is given such a new one and not
  // the one first subscribed. The log has to outlive its subscription, so the tests unsubscribe
  // before it goes out of scope.
  TNodListener Method() { return TNodListener::Bind<&TChangeLog::Hear>(this); }
};

class SystemNodeTest : public ::testing::Test {
 protected:
  // The system node sets the local-time rule and the site settings: they come back after the test.
  TKeptProcessState kept_;
  // The clock is set and read first, then the storage object is made, all before a test builds its
  // tree. The fixed time is 2026-06-15 10:20:30 UTC, a summer date, which matters wherever local
  // time is compared.
  void SetUp() override {
    clock_.SetUtcSecs(EncodeDateTime(2026, 6, 15, 10, 20, 30));
    UpdateClock();
    UseTestIdentity();
    FreeSharedZQ7();
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    SiteSettings() = TSiteSettings();
    SetLanguage(0);
  }
  // Trees are destroyed before the storage object, which their nodes use. The settings, zone,
  // summer rule and language belong to the process, so they are set back here for the next test.
  void TearDown() override {
    for (TNodRoot* r : roots_) r->Destroy();
    hard_->Destroy();
    FreeSharedZQ7();
    SiteSettings() = TSiteSettings();
    SetTimeZoneHours(0);
    SetSummerTime(false);
    SetLanguage(0);
  }
  // A started root with the system node as its child 2, made through the class-id factory.
  TNodRoot* NewTree() {
    TNodRoot* root = CreateNodRoot();
    // Registered at once, so TearDown destroys the tree even when a later assertion ends the test
    // early.
    roots_.push_back(root);
    root->DeclareNamedChild(2, NodClassById(80), 0xB7, "System");
    root->RunStage(kNodStageStart);
    return root;
  }
  // Gives null when child 2 is of another class, which is how a placeholder from the factory would
  // show.
  TNodSystem* Sys(TNodRoot* root) { return dynamic_cast<TNodSystem*>(root->ChildById(2)); }
  // For tests that free a tree themselves: it leaves the list first, or TearDown would destroy it
  // a second time.
  void FreeTree(TNodRoot* root) {
    std::erase(roots_, root);
    root->Destroy();
  }

  // Moving this clock does not move NowUtc() by itself; the kernel has to read it, through
  // UpdateClock() or after a write to the clock node.
  TManualClock clock_;
  TMemHard* hard_ = nullptr;
  std::vector<TNodRoot*> roots_;
};

}  // namespace

TEST_F(SystemNodeTest, FactoryGivesTheSystemNodeWithItsChildrenInOrder) {
  TNodRoot* root = NewTree();
  TNodSystem* sys = Sys(root);
  ASSERT_NE(sys, nullptr) << "class id 80 must give the real system node, not its placeholder";
  EXPECT_EQ(SystemNode(), sys);
  EXPECT_EQ(sys->GetPath(), ":System");
  // The lower-case path finds the same node, so the lookup ignores case.
  EXPECT_EQ(FindByPath(root, ":system"), sys);
  EXPECT_EQ(sys->GetClassId(), 80u);
  EXPECT_EQ(sys->GetInfo().ValueKind, kKindString);
  EXPECT_EQ(sys->GetReadLevel(), 3);
  EXPECT_EQ(sys->Flags() & kNodValuePersistent, 0) << "its own value is never saved";
  EXPECT_EQ(GetAsText(*sys), GetProductVersion());

  std::vector<std::string> names;
  std::vector<int32_t> ids;
  for (TNod* c = sys->FirstChild(); c != nullptr; c = c->NextSibling()) {
    names.push_back(c->GetName());
    ids.push_back(c->Id());
  }
  const std::vector<std::string> expected_names = {"Id",
                                                   "Kind",
                                                   "Version",
                                                   "Identity",
                                                   "Label",
                                                   "URL",
                                                   "Mail",
                                                   "MailPSWD",
                                                   "Language",
                                                   "AutoLanguage",
                                                   "Wink",
                                                   "HelpLink",
                                                   "SoftwareVersion",
                                                   "RootPath",
                                                   "OnPremisesEnabled",
                                                   "HostingRootDirName",
                                                   "Hard",
                                                   "Exec",
                                                   "Memory",
                                                   "Structure",
                                                   "Clock",
                                                   "User",
                                                   "Pref",
                                                   "Session",
                                                   "Config",
                                                   "Attribute",
                                                   "RModel"};
  // Sibling order is not id order: 27, 24, 25 and 26 stand between 12 and 13. Both lists have 27
  // entries, and a child added or moved must be changed at the same position in each.
  const std::vector<int32_t> expected_ids = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 27, 24,
                                             25, 26, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(ids, expected_ids);

  // Read levels: 1 where the table says so, else the node's own 3.
  for (int32_t id : {1, 2, 3, 4, 5, 6, 9, 10, 17, 22, 24, 25, 26, 27})
    EXPECT_EQ(sys->ChildById(id)->GetReadLevel(), 1) << "child " << id;
  for (int32_t id : {7, 8, 11, 12, 14, 16, 18})
    EXPECT_EQ(sys->ChildById(id)->GetReadLevel(), 3) << "child " << id;
  // Declaration flags of the fixed children.
  EXPECT_EQ(sys->ChildById(kSysHard)->Flags(), 0x97);
  // The three values differ in two bits: against 0xB7, Hard lacks 0x20 and Config lacks 0x30.
  EXPECT_EQ(sys->ChildById(kSysStructure)->Flags(), 0xB7);
  EXPECT_EQ(sys->ChildById(kSysConfig)->Flags(), 0x87);
  EXPECT_EQ(sys->ChildById(kSysSession)->GetClassId(), 557u);
  EXPECT_EQ(sys->ChildById(kSysUser)->GetClassId(), 9u);
  EXPECT_EQ(sys->RModel(), sys->ChildById(kSysRModel));
  EXPECT_EQ(SystemRModel(), sys->RModel());
  // The model child is in the model state although the whole tree went through the start stage.
  EXPECT_EQ(sys->RModel()->State(), kNodStateModel);

  // The children of Exec, Memory, Structure and Clock are found by their paths.
  for (const char* path :
       {":System.Exec.LoopMax", ":System.Memory.PercentFreeDisk", ":System.Structure.Version",
        ":System.Clock.UTC", ":System.Exec.Reset", ":System.Structure.File"})
    EXPECT_NE(FindByPath(root, path), nullptr) << path;

  FreeTree(root);
  // Both global references must be cleared with the tree, or the kernel would keep pointers to
  // destroyed nodes.
  EXPECT_EQ(SystemNode(), nullptr);
  EXPECT_EQ(SystemRModel(), nullptr);
}

TEST_F(SystemNodeTest, SiteTextsAreCleanedCutAndNotifiedOnlyWhenChanged) {
  TNodSystem* sys = Sys(NewTree());
  struct Case {
    int32_t Id;
    std::string Written;
    std::string Stored;
  };
  const std::string long100(100, 'x');
  const std::string long300(300, 'y');
  // The label drops control characters, turns spaces into underscores and is cut to 31 characters:
  // the second text ends at "words" because "_here" would be past the limit. The identity keeps
  // its spaces but loses the double quotes. The 100-character texts are cut to 63 and the two
  // directory texts to 255.
  const Case cases[] = {
      {kSysLabel, "a\tb c", "ab_c"},
      {kSysLabel, "Site one\x01 of many and more words here", "Site_one_of_many_and_more_words"},
      {kSysIdentity, "My \"big\" site", "My big site"},
      {kSysIdentity, long100, std::string(63, 'x')},
      {kSysURL, long100, std::string(63, 'x')},
      {kSysMail, long100, std::string(63, 'x')},
      {kSysHelpLink, long100, std::string(63, 'x')},
      {kSysRootPath, long300, std::string(255, 'y')},
      {kSysHostingRootDirName, long300, std::string(255, 'y')},
  };
  for (const Case& c : cases) {
    // A new log for each row, so the expected count is 1 even where two rows write the same child.
    TChangeLog log;
    TNod* child = sys->ChildById(c.Id);
    ASSERT_TRUE(child->Subscribe(log.Method()));
    EXPECT_TRUE(SetChildText(*sys, c.Id, c.Written));
    EXPECT_EQ(GetChildText(*sys, c.Id), c.Stored) << child->GetName();
    EXPECT_EQ(log.Names.size(), 1u) << child->GetName();
    // The raw text is written again, not the stored one. It counts as unchanged only because the
    // comparison is made after cleaning and cutting: "a\tb c" gives "ab_c" both times.
    SetChildText(*sys, c.Id, c.Written);
    EXPECT_EQ(log.Names.size(), 1u) << "the same text again notifies nothing: " << child->GetName();
    child->Unsubscribe(log.Method());
  }
  // The kernel-wide settings hold the cleaned and cut texts left by the last row for each child.
  EXPECT_EQ(SiteSettings().Identity, std::string(63, 'x'));
  EXPECT_EQ(SiteSettings().Label, "Site_one_of_many_and_more_words");

  // Booleans and the language.
  SetChildBoolean(*sys, kSysOnPremisesEnabled, true);
  EXPECT_TRUE(SiteSettings().OnPremises);
  SetChildBoolean(*sys, kSysAutoLanguage, true);
  EXPECT_TRUE(GetChildBoolean(*sys, kSysAutoLanguage));
  SetChildSmall(*sys, kSysLanguage, 1);
  EXPECT_EQ(CurrentLanguage(), 1);
  EXPECT_EQ(GetChildSmall(*sys, kSysLanguage), 1);
  SetChildSmall(*sys, kSysLanguage, 5);  // no Polish texts: the first present language
  EXPECT_EQ(GetChildSmall(*sys, kSysLanguage), 0);
  // Read-only identity rows.
  CurrentIdentity().HardIndex = 0x123;
  // The version is read from the hexadecimal digits of the index, one for each part: 0x123 gives
  // 1, 2 and 3.
  EXPECT_EQ(GetChildText(*sys, kSysVersion), "v1.2.3");
  // 4096 is 0x1000, the first value that needs a fourth hexadecimal digit, and it gives an empty
  // text.
  CurrentIdentity().HardIndex = 4096;
  EXPECT_EQ(GetChildText(*sys, kSysVersion), "");
  EXPECT_EQ(GetChildText(*sys, kSysSoftwareVersion), GetProductVersion());
}

TEST_F(SystemNodeTest, MailPasswordIsNeverReadBackButSurvivesTheApplicationFile) {
  TNodRoot* root = NewTree();
  TNodSystem* sys = Sys(root);
  SetChildText(*sys, kSysMailPSWD, "s3cret-pw");
  EXPECT_EQ(SiteSettings().MailPassword, "s3cret-pw");
  EXPECT_EQ(GetChildText(*sys, kSysMailPSWD), "") << "pages, console and traces read nothing";
  TZODValue v;
  // Reading by path succeeds but yields an empty text, so a caller cannot tell a hidden password
  // from an unset one by the result alone.
  EXPECT_TRUE(root->GetOrSetValueByPath(":System.MailPSWD", v, false));
  EXPECT_EQ(ValueAsStr(v), "");

  // An export of the tree (a node file) does not carry it either.
  std::unique_ptr<TZQ7> exported = CreateZQ7(nullptr);
  ASSERT_TRUE(SaveToContainer(root, exported.get(), true));
  const std::string exported_bytes(reinterpret_cast<const char*>(exported->Data()), exported->Size());
  // The search below runs on the bytes after Open(), because a packed container could hold the
  // text without showing it.
  ASSERT_TRUE(exported->Open());
  const std::string plain(reinterpret_cast<const char*>(exported->Data()), exported->Size());
  EXPECT_EQ(plain.find("s3cret-pw"), std::string::npos);

  // The application file keeps it, so that a restart restores it.
  ASSERT_TRUE(SaveConfiguration(root));
  FreeTree(root);
  // Without this the password would still be in memory, and the check after the load would pass
  // even if the file had lost it.
  SiteSettings() = TSiteSettings();
  TNodRoot* again = NewTree();
  ASSERT_TRUE(LoadConfiguration(again));
  EXPECT_EQ(SiteSettings().MailPassword, "s3cret-pw");
  EXPECT_EQ(GetChildText(*Sys(again), kSysMailPSWD), "");
}

TEST_F(SystemNodeTest, CleaningAndClampingSurviveARestart) {
  TNodRoot* root = NewTree();
  TNodSystem* sys = Sys(root);
  SetChildText(*sys, kSysIdentity, "Plant \"North\"");
  SetChildText(*sys, kSysLabel, "Hall 2\tEast");
  SetChildText(*sys, kSysMail, "ops@example.org");
  SetChildBoolean(*sys, kSysOnPremisesEnabled, true);
  TNod* clock = sys->ChildById(kSysClock);
  // 20 is past the end of the range and is stored as 14, the value expected again after the load.
  SetChildSmall(*clock, kClockGMT, 20);
  SetChildBoolean(*clock, kClockWinSum, false);
  SetChildSmall(*sys, kSysLanguage, 2);
  ASSERT_TRUE(SaveConfiguration(root));
  FreeTree(root);

  // What the kernel reset before a rebuild does, and more: nothing is left in memory.
  SiteSettings() = TSiteSettings();
  SetTimeZoneHours(0);
  SetLanguage(0);
  TNodRoot* again = NewTree();
  // This pointer is taken before the load and used again after it, so loading has to fill the
  // clock node that exists and not replace it.
  TNod* clock2 = Sys(again)->ChildById(kSysClock);
  EXPECT_EQ(GetChildSmall(*clock2, kClockGMT), 1) << "the clock's creation sets zone 1";
  EXPECT_TRUE(GetChildBoolean(*clock2, kClockWinSum)) << "and the summer rule";
  ASSERT_TRUE(LoadConfiguration(again));
  TNodSystem* sys2 = Sys(again);
  EXPECT_EQ(GetChildText(*sys2, kSysIdentity), "Plant North");
  // The tab is dropped and the space becomes an underscore, so "Hall 2\tEast" comes back as
  // "Hall_2East".
  EXPECT_EQ(GetChildText(*sys2, kSysLabel), "Hall_2East");
  EXPECT_EQ(GetChildText(*sys2, kSysMail), "ops@example.org");
  EXPECT_TRUE(SiteSettings().OnPremises);
  EXPECT_EQ(GetChildSmall(*clock2, kClockGMT), 14);
  EXPECT_EQ(GetTimeZoneHours(), 14);
  EXPECT_FALSE(GetChildBoolean(*clock2, kClockWinSum));
  EXPECT_EQ(CurrentLanguage(), 2);
}

TEST_F(SystemNodeTest, TimeZoneIsClampedAndNotifiedOnce) {
  TNod* clock = Sys(NewTree())->ChildById(kSysClock);
  TNod* gmt = clock->ChildById(kClockGMT);
  TChangeLog log;
  gmt->Subscribe(log.Method());
  struct Case {
    int Written, Stored;
    size_t Notes;
  };
  // Notes is the running total, since one log serves all rows. 20 becomes 14 and is told once; a
  // second 20 and a plain 14 leave the stored value alone. -20 becomes -13 and makes 2, the first
  // 3 makes 3, and the repeated 3 adds nothing.
  const Case cases[] = {{20, 14, 1}, {20, 14, 1}, {14, 14, 1}, {-20, -13, 2}, {3, 3, 3}, {3, 3, 3}};
  for (const Case& c : cases) {
    SetChildSmall(*clock, kClockGMT, static_cast<int8_t>(c.Written));
    EXPECT_EQ(GetChildSmall(*clock, kClockGMT), c.Stored) << c.Written;
    EXPECT_EQ(log.Names.size(), c.Notes) << c.Written;
  }
  // The local time follows the zone at once.
  SetChildBoolean(*clock, kClockWinSum, false);
  // The last row left zone 3, so local time is 10,800 seconds ahead. The summer rule is switched
  // off first because the test date is in June.
  EXPECT_EQ(NowLocal(), NowUtc() + 3 * 3600);
  gmt->Unsubscribe(log.Method());
}

TEST_F(SystemNodeTest, ClockNotifiesFromTheSecondUpToTheFirstUnchangedField) {
  SetSummerTime(false);
  TNodRoot* root = NewTree();
  TNod* clock = Sys(root)->ChildById(kSysClock);
  SetChildBoolean(*clock, kClockWinSum, false);
  SetChildSmall(*clock, kClockGMT, 0);
  // The kernel tick reads the clock before every pass.
  auto tick = [&] {
    UpdateClock();
    root->RunCycle();
  };
  clock_.SetUtcSecs(EncodeDateTime(2026, 12, 31, 23, 59, 58));
  // Two passes before subscribing let the fields settle at 23:59:58, so the log holds only the
  // changes made afterwards.
  tick();
  tick();
  TChangeLog log;
  for (TNod* c = clock->FirstChild(); c != nullptr; c = c->NextSibling()) c->Subscribe(log.Method());

  clock_.AdvanceMs(1000);
  tick();
  EXPECT_EQ(log.Names, std::vector<std::string>{"Second"}) << "23:59:59: a change of second alone";
  EXPECT_EQ(GetChildSmall(*clock, kClockSecond), 59);

  log.Names.clear();
  // From 23:59:59 on 31 December one second changes all eight fields, which is the longest chain
  // of notices. They come in the order of the list below, with the day's derived fields before the
  // month.
  clock_.AdvanceMs(1000);
  tick();
  const std::vector<std::string> all = {"Second",    "Minute",    "Hour",  "Day",
                                        "DayOfYear", "DayOfWeek", "Month", "Year"};
  EXPECT_EQ(log.Names, all);
  // The year is kept as two digits, 27 for 2027, while the text of the clock node shows all four.
  EXPECT_EQ(GetChildSmall(*clock, kClockYear), 27);
  EXPECT_EQ(GetChildSmall(*clock, kClockMonth), 1);
  EXPECT_EQ(GetChildShort(*clock, kClockDayOfYear), 1);
  EXPECT_EQ(GetChildSmall(*clock, kClockDayOfWeek), 5) << "2027-01-01 is a Friday";
  EXPECT_EQ(GetAsText(*clock), "01/01/2027 00:00:00");

  log.Names.clear();
  // 61 seconds take 00:00:00 to 00:01:01, so second and minute both change and the hour does not.
  // With 60 the second would still read 0 and would not count as changed.
  clock_.AdvanceMs(61 * 1000);
  tick();
  EXPECT_EQ(log.Names, (std::vector<std::string>{"Second", "Minute"}));
  for (TNod* c = clock->FirstChild(); c != nullptr; c = c->NextSibling()) c->Unsubscribe(log.Method());
}

// On the PC the kernel clock follows the machine clock: a write far from the kernel time only makes the
// kernel read the machine clock again at once. While a configuration loads even that is not done.
TEST_F(SystemNodeTest, ClockWritesAreIgnoredWhileAConfigurationLoads) {
  TNodRoot* root = NewTree();
  TNod* clock = Sys(root)->ChildById(kSysClock);
  TChangeLog log;
  clock->ChildById(kClockUTC)->Subscribe(log.Method());
  const int32_t before = NowUtc();
  clock_.AdvanceMs(5000);  // the machine clock moved; the kernel has not read it yet

  // Set by hand to put the tree in the state it has during a load; both the UTC child and the text
  // of the clock node must respect it.
  root->Loading = true;
  SetChildLong(*clock, kClockUTC, before + 3600);
  SetAsText(*clock, "01/01/2030 12:00:00");
  EXPECT_EQ(NowUtc(), before) << "values restored from a file never reach the clock";
  root->Loading = false;

  // The machine clock is already 5 seconds ahead, so a fresh reading would show as before + 5. The
  // unchanged time proves that none was made.
  SetChildLong(*clock, kClockUTC, before + 20);
  EXPECT_EQ(NowUtc(), before) << "within 30 s nothing is asked";
  SetChildLong(*clock, kClockUTC, before + 3600);
  // The written hour is not taken over: the result is the machine time, 5 seconds on, and not
  // before + 3600.
  EXPECT_EQ(NowUtc(), before + 5) << "the kernel read its clock again";
  clock_.AdvanceMs(5000);
  SetAsText(*clock, "01/01/2030 12:00:00");
  // Writing the clock's text follows the same path: a date years away leads to a new reading,
  // which finds the second 5-second step.
  EXPECT_EQ(NowUtc(), before + 10);
  EXPECT_TRUE(log.Names.empty()) << "the PC clock reports no adjustment";
  clock->ChildById(kClockUTC)->Unsubscribe(log.Method());
}

TEST_F(SystemNodeTest, StatisticsAndStorageFigures) {
  TNodRoot* root = NewTree();
  TNodSystem* sys = Sys(root);
  TNod* exec = sys->ChildById(kSysExec);
  TNod* memory = sys->ChildById(kSysMemory);
  EXPECT_EQ(GetChildText(*memory, kMemFree), "100%");
  EXPECT_EQ(GetChildText(*memory, kMemPercentFreeDisk), "100%");
  EXPECT_EQ(GetChildDouble(*memory, kMemSizeDisk), 10000000.0);
  EXPECT_EQ(GetChildLong(*memory, kMemFreeFileCount), 10000);
  EXPECT_EQ(GetAsLong(*memory), 1000000);

  EXPECT_EQ(GetChildLong(*exec, kExecObject), static_cast<int32_t>(root->LiveNodeCount));
  EXPECT_EQ(GetChildLong(*exec, kExecTask), static_cast<int32_t>(root->CyclicCount()));
  EXPECT_GE(GetChildLong(*exec, kExecTask), 2) << "Memory and Clock run every cycle";
  EXPECT_EQ(GetChildText(*exec, kExecStart), FormatSecs(GetKernelStartTime(), 2));
  struct Case {
    int32_t Written, Stored;
  };
  // A negative value is stored as 0 and larger ones keep their low 16 bits: 70000 - 65536 = 4464.
  for (const Case& c : {Case{-5, 0}, Case{0, 0}, Case{70000, 70000 & 0xFFFF}, Case{12, 12}}) {
    for (int32_t id : {kExecLoopMin, kExecLoopAverage, kExecLoopMax}) {
      SetChildLong(*exec, id, c.Written);
      EXPECT_EQ(GetChildLong(*exec, id), c.Stored) << id << " := " << c.Written;
    }
  }
  // The last row wrote 12 to all three loop figures, and the root reports the same value.
  EXPECT_EQ(root->LongestPassMs(), 12);
  SetChildText(*exec, kExecDebug, "trace on");
  EXPECT_EQ(hard_->GetDebugText(), "trace on");
  EXPECT_TRUE(exec->ChildById(kExecReset)->Flags() & kNodMarked);
  SetChildBoolean(*exec, kExecReset, true);
  // The storage object counts restarts, so writing true to Reset can be checked without ending the
  // test process.
  EXPECT_EQ(hard_->Restarts, 1);

  // Wink drives the locate state of the hardware object.
  TChangeLog log;
  sys->ChildById(kSysWink)->Subscribe(log.Method());
  SetChildBoolean(*sys, kSysWink, true);
  EXPECT_EQ(hard_->LocateState(), 6);
  EXPECT_TRUE(GetChildBoolean(*sys, kSysWink));
  SetChildBoolean(*sys, kSysWink, true);
  // Three writes give two notices: on, on again without a change, then off. The hardware object
  // holds 6 while Wink is on and 5 after it is off.
  SetChildBoolean(*sys, kSysWink, false);
  EXPECT_EQ(hard_->LocateState(), 5);
  EXPECT_EQ(log.Names.size(), 2u);
  sys->ChildById(kSysWink)->Unsubscribe(log.Method());
}

TEST_F(SystemNodeTest, SaveProcedureHonoursTheFileStatus) {
  TNodRoot* root = NewTree();
  TNod* structure = Sys(root)->ChildById(kSysStructure);
  SetChildBoolean(*structure, kStructSave, false);
  EXPECT_EQ(hard_->Writes, 0) << "Save with false does nothing";
  // With either of these statuses a save is refused, and the write count stays 0 through both
  // turns. Status 0 below lets the same request through.
  for (uint8_t status : {uint8_t{5}, uint8_t{2}}) {
    hard_->SetFileStatus(status);
    SetChildBoolean(*structure, kStructSave, true);
    EXPECT_EQ(hard_->Writes, 0) << "status " << int(status);
  }
  hard_->SetFileStatus(0);
  SetChildBoolean(*structure, kStructSave, true);
  EXPECT_EQ(hard_->Writes, 1);
  // The size shown is that of the file just written, so it has to be updated by the save itself.
  EXPECT_EQ(GetChildLong(*structure, kStructSize), static_cast<int32_t>(hard_->File.size()));
  EXPECT_EQ(GetChildText(*structure, kStructError), ResultCodeText(hard_->GetFileStatus()));
  TZODValue file;
  ASSERT_TRUE(structure->GetChildValue(kStructFile, file));
  EXPECT_EQ(file.Kind, kKindBlob);
  EXPECT_EQ(ValueSize(file), 0u) << "File reads as an empty blob";

  // After a load the version of the file shows.
  TNodRoot* again = NewTree();
  // The second tree reads the file that the first one saved, since both use the same storage
  // object.
  ASSERT_TRUE(LoadConfiguration(again));
  EXPECT_FALSE(GetChildText(*Sys(again)->ChildById(kSysStructure), kStructVersion).empty());
}

TEST_F(SystemNodeTest, ImportWritesOnlyCompatibleContainers) {
  TNodRoot* root = NewTree();
  TNodSystem* sys = Sys(root);
  // A real container: the tree itself.
  std::unique_ptr<TZQ7> good = CreateZQ7(nullptr);
  ASSERT_TRUE(SaveToContainer(root, good.get(), true));
  // Copied out, so that one set of bytes can serve as the good upload and as the base of the
  // damaged one.
  std::vector<uint8_t> good_bytes(good->Data(), good->Data() + good->Size());

  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    uint8_t Status;
    bool Written;
  };
  std::vector<uint8_t> damaged = good_bytes;
  // One byte in the middle is altered and the length kept, so the damage cannot be found from the
  // start of the file or its size.
  damaged[damaged.size() / 2] ^= 0x55;
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  std::vector<uint8_t> magic_only = {'Q', '7', 0, 0, 0};
  // An accepted status does not by itself mean that something was written: the empty upload is
  // accepted and leaves the storage alone. The three bad files must be turned down before any
  // write.
  const Case cases[] = {
      {"empty upload", {}, kUploadAccepted, false},
      {"plain text", text, kUploadIncompatible, false},
      {"container magic without body", magic_only, kUploadIncompatible, false},
      {"damaged container", damaged, kUploadIncompatible, false},
      {"good container", good_bytes, kUploadAccepted, true},
  };
  for (const Case& c : cases) {
    // File and count are cleared for each row, so a write or a leftover from the row before cannot
    // satisfy the checks.
    hard_->File.clear();
    hard_->Writes = 0;
    TBuffer upload;
    if (!c.Bytes.empty()) upload.Append(c.Bytes.data(), static_cast<uint32_t>(c.Bytes.size()));
    EXPECT_EQ(sys->ImportAppFile(&upload), c.Status) << c.What;
    EXPECT_EQ(sys->UploadStatus(), c.Status) << c.What;
    EXPECT_EQ(hard_->Writes, c.Written ? 1 : 0) << c.What;
    if (c.Written) {
      // The upload is stored byte for byte and not packed again from a loaded tree.
      EXPECT_EQ(hard_->File, c.Bytes) << c.What;
    }
  }
  // A compatible file that cannot be written is not reported as accepted.
  hard_->RefuseWrites = true;
  TBuffer upload;
  // The same bytes were accepted above, so the different status can only come from the refused
  // write.
  upload.Append(good_bytes.data(), static_cast<uint32_t>(good_bytes.size()));
  EXPECT_EQ(sys->ImportAppFile(&upload), kUploadWriteFailed);
}

// An imported file replaces the tree in the storage: what it holds beyond the tree's size takes the room
// the storage keeps for the tree, as every other writer's bytes do (here 10,000 bytes more than the tree's
// estimate).
TEST_F(SystemNodeTest, AnImportLargerThanTheRoomForTheTreeIsRefusedAndNotWritten) {
  // The storage object from SetUp is exchanged before any tree exists. The new one is kept in
  // hard_, so TearDown destroys it like the first.
  hard_->Destroy();
  auto* room = static_cast<TRoomHard*>(THard::Create<TRoomHard>());
  room->Room = 10000;  // the tree's estimate: about 22 KB
  hard_ = room;
  TNodRoot* root = NewTree();
  TNodSystem* sys = Sys(root);
  auto file_of = [](TNodRoot* tree, size_t text, TBuffer& upload) {
    // Texts of letters that do not repeat, so that the container cannot pack them, 200 to a variable.
    uint32_t x = 12345;
    // Rounds up to whole variables of 200 letters: 1000 gives 5 of them, 22000 gives 110 and 40000
    // gives 200.
    for (size_t i = 0; i * 200 < text; ++i) {
      std::string letters(200, 'a');
      for (char& ch : letters) {
        // A simple generator with a fixed start, so each run builds the same file. The unsigned
        // product wraps at 32 bits by definition, and the letter is taken from the upper half of
        // the result.
        x = x * 1103515245u + 12345u;
        ch = static_cast<char>('a' + (x >> 16) % 26);
      }
      TZODValue v;
      ValueFromStr(v, letters);
      tree->FindOrCreateChild(&ClassTNodVarString, "S" + std::to_string(i), true)->SetValue(v);
    }
    std::unique_ptr<TZQ7> z = CreateZQ7(nullptr);
    EXPECT_TRUE(SaveToContainer(tree, z.get(), true));
    upload.Append(z->Data(), z->Size());
  };

  // The limit is the tree's estimate plus the room, about 22 KB and 10,000 bytes. The second row
  // is there to show that the room counts on top of the estimate and is not the limit for the
  // whole file.
  struct Case {
    const char* What;
    size_t Text;
    uint8_t Status;
  } const cases[] = {
      {"a file smaller than the tree", 1000, kUploadAccepted},
      {"a file within the room", 22000, kUploadAccepted},
      {"a file past the room", 40000, kUploadNoRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TNodRoot* other = NewTree();
    TBuffer upload;
    file_of(other, c.Text, upload);
    // The tree that supplied the file is freed before the import, which goes to the system node of
    // the first tree.
    FreeTree(other);
    hard_->Writes = 0;
    EXPECT_EQ(sys->ImportAppFile(&upload), c.Status);
    // A file past the room must be refused before the storage is touched, so its write count stays
    // 0.
    EXPECT_EQ(hard_->Writes, c.Status == kUploadAccepted ? 1 : 0);
  }
}

TEST_F(SystemNodeTest, FileWritesOnlyWhileRunning) {
  TNodRoot* root = NewTree();
  TNod* structure = Sys(root)->ChildById(kSysStructure);
  TBuffer content;
  content.Append(reinterpret_cast<const uint8_t*>("abc"), 3);
  TZODValue v;
  ValueFromBlob(v, &content);
  EXPECT_TRUE(structure->SetChildValue(kStructFile, v));
  EXPECT_EQ(hard_->Writes, 1);
  // This turns the value into a text, which carries no buffer. The blob therefore has to be set
  // again before the last write.
  ValueFromStr(v, "");
  EXPECT_FALSE(structure->SetChildValue(kStructFile, v)) << "a value without a buffer fails";
  structure->RunStage(kNodStageStop);
  ValueFromBlob(v, &content);
  EXPECT_TRUE(structure->SetChildValue(kStructFile, v)) << "outside the running state: success, nothing done";
  // The count is still 1 from the write made while running, so the success returned after the stop
  // stage does not mean that the file was stored.
  EXPECT_EQ(hard_->Writes, 1);
}
