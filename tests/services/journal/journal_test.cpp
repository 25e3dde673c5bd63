/*
 * Drives the in-memory journal from recording to removal: an event goes in through RecordEvent, is
 * stamped and stored in a ring, then comes out again through searches, sorted lists, group
 * delivery, export and publication lines. The tests share the fixture's tree, journal and default
 * source, and they rely on ids counting up from 1 in a fresh journal, so the order of the posts
 * decides the expected numbers. Where a test destroys or rebuilds the tree, the journal pointer
 * has to be fetched again before use. The later tests cover settings saved with the application,
 * sources that are destroyed and the clear command.
 */
#include "services/journal/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/fields.h"
#include "kernel/zq7.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "testing/journal_fixture.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/system/system_node.h"

namespace {

// Number n becomes member n of the set and an empty list gives the empty set. Groups({0, 2}) is
// what the publication test sees written as 5, that is 1 + 4.
TAttribSet Groups(std::initializer_list<int> numbers) {
  TAttribSet set;
  for (int n : numbers) AttribSetInclude(set, n, true);
  return set;
}

}  // namespace

TEST_F(JournalTest, IsTheProcessRootsChildThirteenAndTheRunningJournal) {
  EXPECT_EQ(jrnl_->GetPath(), ":orvo.JRNL");
  EXPECT_EQ(jrnl_->GetClassId(), kJrnlClassId);
  EXPECT_EQ(Jrnl(), jrnl_);
  EXPECT_EQ(RunningJournal(), static_cast<TJournal*>(jrnl_));
  EXPECT_EQ(jrnl_->EventMax(), 1000);
  // The order of this list is the contract: the name at index i must belong to child id i + 1, so
  // BackUp is 1 and PrefJrnl is 9. Inserting a name in the middle would shift the ids after it.
  const std::vector<std::string> names = {"BackUp",   "EventClear", "DateRecGMT", "DateRecLast", "EventOld",
                                          "EventMax", "EventCount", "Export",     "PrefJrnl"};
  for (size_t i = 0; i < names.size(); ++i) {
    TNod* child = jrnl_->ChildById(static_cast<int32_t>(i + 1));
    ASSERT_NE(child, nullptr) << names[i];
    EXPECT_EQ(child->GetName(), names[i]);
  }
  // Destroying the tree must also withdraw the journal from RunningJournal, otherwise callers
  // would go on using a node that is gone.
  root_->Destroy();
  root_ = nullptr;
  EXPECT_EQ(RunningJournal(), nullptr);
}

// An id of 0 means "not recorded". It is provoked in two ways: by a null source on a working
// journal, and by a valid source on a journal that has not gone through its run stage.
TEST_F(JournalTest, NothingIsRecordedWithoutANodeOrBeforeTheFileIsRead) {
  TJrnlEvent e;
  EXPECT_EQ(jrnl_->RecordEvent(nullptr, e), 0);
  root_->Destroy();
  root_ = CreateNodRoot();
  CreateProcessRoot(*root_);
  // The tree is built by hand here and taken only as far as the start stage, which leaves the
  // journal present but not loaded. Its pointer is fetched anew because the old journal went with
  // the old root.
  root_->RunStage(kNodStageStart);
  jrnl_ = dynamic_cast<TNodJrnlRAM*>(ProcessRoot()->Journal());
  TTestEventSource* r = NewEventSource(ProcessRoot(), "R1");
  EXPECT_FALSE(jrnl_->IsLoaded());
  EXPECT_EQ(Post(r, kJrnlPulse, "ON"), 0);
  jrnl_->HandleStage(kNodStageRun);  // no file: loaded all the same
  EXPECT_EQ(Post(r, kJrnlPulse, "ON"), 1);
}

// RecordEvent writes its stamps back into the caller's event, which is why the checks read e
// itself and not a stored copy. The site is found by going up from the source: P1 has none of its
// own and gets Site1, whose title arrives without the surrounding spaces.
TEST_F(JournalTest, RecordingStampsTheEventAndCountsIt) {
  TTestEventSource* site = NewEventSource(ProcessRoot(), "Site1");
  site->Site = true;
  site->Title = "  North  ";
  TTestEventSource* point = NewEventSource(site, "P1");
  TJrnlEvent e;
  e.Kind = kJrnlPulse;
  e.State.Set("ON");
  ASSERT_EQ(jrnl_->RecordEvent(point, e), 1);
  EXPECT_EQ(e.ID, 1);
  EXPECT_EQ(e.DateOrg, NowLocal());
  EXPECT_EQ(e.DateRec, NowLocal());
  // The URL field holds at most 127 characters, so the expected value is cut the same way before
  // comparing.
  EXPECT_EQ(e.URL.Str(), CutText(GetUrl(point), 127));
  EXPECT_EQ(e.Site.Str(), "North");
  EXPECT_EQ(e.SiteNode, site);
  EXPECT_EQ(e.SourceNode, point);
  EXPECT_EQ(jrnl_->EventCount(), 1);
  EXPECT_TRUE(jrnl_->SiteFlag()) << "an event of another site than the system's own";
  TZODValue v;
  ASSERT_TRUE(jrnl_->GetChildValue(kJrnlDateRecLast, v));
  EXPECT_EQ(ValueAsStr(v), FormatSecs(NowLocal(), 8));

  // Without a site the system's own site name; with DateRecGMT the recording date is UTC.
  ValueFromBool(v, true);
  jrnl_->SetChildValue(kJrnlDateRecGMT, v);
  TJrnlEvent own;
  own.Kind = kJrnlSystem;
  ASSERT_EQ(jrnl_->RecordEvent(src_, own), 2);
  EXPECT_EQ(own.Site.Str(), "Plant");
  EXPECT_EQ(own.SiteNode, nullptr);
  EXPECT_EQ(own.DateRec, NowUtc());
}

// An event is refused when its date, source, site, URL and status match one that is still stored.
// The status is compared with case, so "on" is recorded beside "ON".
TEST_F(JournalTest, AnIdenticalEventIsRecordedOnce) {
  TTestEventSource* other = NewEventSource(ProcessRoot(), "R2");
  struct Case {
    const char* What;
    TNod* Source;
    int32_t Date;
    const char* Site;
    const char* Url;
    const char* State;
    bool Recorded;
  };
  // The rows are compared with the first event, recorded at kT0 with status ON. An empty Site or
  // Url here leaves the field for RecordEvent to fill, so the first row ends up identical and is
  // refused.
  const Case cases[] = {
      {"the same again", src_, kT0, "", "", "ON", false},
      {"another date", src_, kT0 + 1, "", "", "ON", true},
      {"another source", other, kT0, "", "/x", "ON", true},
      {"another site", src_, kT0, "Far", "", "ON", true},
      {"another URL", src_, kT0, "", "/orvo/other", "ON", true},
      {"another status", src_, kT0, "", "", "OFF", true},
      {"the status in another case", src_, kT0, "", "", "on", true},
  };
  TJrnlEvent first;
  first.Kind = kJrnlPulse;
  first.State.Set("ON");
  first.DateOrg = kT0;
  ASSERT_EQ(jrnl_->RecordEvent(src_, first), 1);
  for (const Case& c : cases) {
    TJrnlEvent e;
    e.Kind = kJrnlPulse;
    e.DateOrg = c.Date;
    e.Site.Set(c.Site);
    e.URL.Set(c.Url);
    e.State.Set(c.State);
    const int32_t id = jrnl_->RecordEvent(c.Source, e);
    EXPECT_EQ(id != 0, c.Recorded) << c.What;
  }
  // The second "same again": still refused.
  TJrnlEvent again;
  again.Kind = kJrnlPulse;
  again.State.Set("ON");
  again.DateOrg = kT0;
  EXPECT_EQ(jrnl_->RecordEvent(src_, again), 0);
  // Once the stored one is removed, or written over by the ring, it can be recorded again.
  ASSERT_TRUE(jrnl_->DeleteEvent(1));
  // Deleting event 1 also lifts the refusal, so the same event is accepted once and then refused
  // again on the next line.
  EXPECT_NE(jrnl_->RecordEvent(src_, again), 0);
  EXPECT_EQ(jrnl_->RecordEvent(src_, again), 0);
  SetEventMax(10);
  EXPECT_NE(jrnl_->RecordEvent(src_, again), 0) << "a new size empties the ring";
  // The ring holds ten events, so ten new ones are needed to push the old one out. Their dates
  // have to differ: one refused as a duplicate would leave the old event in place, and the last
  // check would fail.
  next_date_ = 100;  // ten other events
  PostMany(10);
  EXPECT_NE(jrnl_->RecordEvent(src_, again), 0) << "overwritten by the ring";
}

TEST_F(JournalTest, TheRingKeepsTheNewestEventsAndWalksBothWays) {
  struct Case {
    int Events;
    int32_t FirstKept;
  };
  // With ten places the oldest id kept is the count minus 9, but not below 1: 25 events keep 16 to
  // 25, while 7 events keep 1 to 7. Each case rebuilds the journal so that ids start at 1 again.
  for (const Case c : {Case{11, 2}, Case{12, 3}, Case{25, 16}, Case{7, 1}}) {
    Rebuild(10);
    PostMany(c.Events);
    EXPECT_EQ(jrnl_->LastId(), c.Events);
    for (int32_t id = 1; id <= c.Events; ++id) {
      TJrnlEvent e;
      EXPECT_EQ(jrnl_->ReadEvent(e, id), id >= c.FirstKept) << c.Events << " events, id " << id;
    }
    EXPECT_EQ(Walk(kJrnlNewestFirst), Range(c.Events, c.FirstKept)) << c.Events;
    EXPECT_EQ(Walk(kJrnlOldestFirst), Range(c.FirstKept, c.Events)) << c.Events;
    // The write position is the place of the next event, counted from 1. After 12 events it is 12
    // % 10 + 1 = 3, the place still held by id 3, the oldest one.
    EXPECT_EQ(jrnl_->WritePosition(), c.Events % 10 + 1);
  }
}

TEST_F(JournalTest, FindAfterAndFindBeforeStepFromAnId) {
  Rebuild(10);
  PostMany(12);  // 3..12 stored
  EXPECT_TRUE(jrnl_->FindAfter(nullptr, 0, 0, 0));
  EXPECT_EQ(jrnl_->CurrentEvent().ID, 3) << "id 0 tests the oldest event itself";
  EXPECT_TRUE(jrnl_->FindAfter(nullptr, 5, 0, 0));
  EXPECT_EQ(jrnl_->CurrentEvent().ID, 6);
  EXPECT_FALSE(jrnl_->FindAfter(nullptr, 12, 0, 0)) << "nothing after the newest";
  // A search that finds nothing empties the current event, so ID 0 marks the failure and no
  // earlier hit is left behind.
  EXPECT_EQ(jrnl_->CurrentEvent().ID, 0);
  // Stepping from an id that has been overwritten fails and does not move on to the oldest event.
  // NextEventForGroups has to deal with that case itself, as its own test below shows.
  EXPECT_FALSE(jrnl_->FindAfter(nullptr, 2, 0, 0)) << "an overwritten id";
  EXPECT_TRUE(jrnl_->FindBefore(nullptr, 5, 0, 0));
  EXPECT_EQ(jrnl_->CurrentEvent().ID, 4);
  EXPECT_FALSE(jrnl_->FindBefore(nullptr, 3, 0, 0)) << "nothing before the oldest";
  jrnl_->ResetFilter();
}

// What ends an apparition is the next event of the same source, whatever its kind; events of other
// sources leave it alone. The source's EventId carries the link: it holds the id of the ongoing
// apparition, or 0.
TEST_F(JournalTest, AnApparitionStaysOngoingUntilItsResourcePostsAgain) {
  TTestEventSource* other = NewEventSource(ProcessRoot(), "R2");
  for (uint8_t next : {kJrnlDisappearance, kJrnlPulse, kJrnlSystem, kJrnlApparition}) {
    const int32_t a = Post(src_, kJrnlApparition, "ALARM");
    ASSERT_NE(a, 0);
    TJrnlEvent e;
    ASSERT_TRUE(jrnl_->ReadEvent(e, a));
    EXPECT_TRUE(TNodJrnl::IsOngoing(e));
    EXPECT_EQ(src_->EventId, a);
    Post(other, kJrnlPulse, "other resource");  // another resource's event changes nothing
    EXPECT_TRUE(TNodJrnl::IsOngoing(e));
    std::vector<int32_t> ongoing;
    // The last argument restricts the list to ongoing events. The pulse of the other resource is
    // stored as well but must not appear.
    jrnl_->CollectEvents(ongoing, 0, 0, nullptr, kJrnlSortID, kJrnlOldestFirst, 0, true, true, true, true, 0,
                         true);
    EXPECT_EQ(ongoing, std::vector<int32_t>{a});
    const int32_t b = Post(src_, next, "again");
    // The copy in e was read before the second post, yet the answer changes. IsOngoing therefore
    // depends on live state outside the event record, and a copy kept by a caller does not freeze
    // it.
    EXPECT_FALSE(TNodJrnl::IsOngoing(e)) << "after kind " << int(next);
    EXPECT_EQ(src_->EventId, next == kJrnlApparition ? b : 0);
    // Closes the apparition that the last round leaves open, and in general lets the next round
    // begin with nothing ongoing, so that its list holds exactly one id.
    Post(src_, kJrnlDisappearance, "end");
  }
}

TEST_F(JournalTest, FilterDatesAndTextsAndGroups) {
  TJrnlEvent e;
  e.Kind = kJrnlPulse;
  e.Caption.Set("Boiler pump");
  e.State.Set("Fault");
  e.Groups = Groups({3});
  e.DateOrg = kT0;
  ASSERT_EQ(jrnl_->RecordEvent(src_, e), 1);
  struct Case {
    const char* What;
    int32_t From, To;
    const char* Label;
    const char* Status;
    bool GroupFilter;
    TAttribSet Groups;
    bool Found;
  };
  // One event is stored, dated kT0 and in group 3, so each row asks whether that single event
  // passes. Dates, text and groups must agree together: a matching label does not rescue an event
  // outside the dates or the groups.
  const Case cases[] = {
      {"no criteria", 0, 0, "", "", false, {}, true},
      {"to-date 0 is the open end", kT0, 0, "", "", false, {}, true},
      {"from after to is lowered to it", kT0 + 50, kT0, "", "", false, {}, true},
      {"before the range", kT0 + 1, kT0 + 9, "", "", false, {}, false},
      {"label text, any case", 0, 0, "PUMP", "", false, {}, true},
      {"status text", 0, 0, "", "faul", false, {}, true},
      {"text in neither", 0, 0, "fan", "fan", false, {}, false},
      {"label text but outside the dates", kT0 + 1, 0, "pump", "", false, {}, false},
      {"a shared group", 0, 0, "", "", true, Groups({1, 3}), true},
      {"no shared group", 0, 0, "", "", true, Groups({1, 2}), false},
      {"label text but outside the groups", 0, 0, "pump", "", true, Groups({2}), false},
  };
  for (const Case& c : cases) {
    // The texts and the group filter live in the journal's criteria and outlast a search, so they
    // are reset before each row. The dates are passed with FindFirst itself.
    jrnl_->ResetFilter();
    if (c.GroupFilter) jrnl_->SetGroupFilter(c.Groups);
    jrnl_->Criteria().LabelText = c.Label;
    jrnl_->Criteria().StatusText = c.Status;
    EXPECT_EQ(jrnl_->FindFirst(false, nullptr, c.From, c.To, 0, kJrnlNewestFirst, 0), c.Found) << c.What;
    jrnl_->EndSearch();
  }
  // A to-date of 0 is stored as kJrnlOpenEnd. When both dates are given and the first is later,
  // From is lowered to To: kT0 + 50 with kT0 becomes kT0.
  jrnl_->SetFilter(nullptr, kT0 + 50, 0, 0);
  EXPECT_EQ(jrnl_->Criteria().To, kJrnlOpenEnd);
  jrnl_->SetFilter(nullptr, kT0 + 50, kT0, 0);
  EXPECT_EQ(jrnl_->Criteria().From, kT0);
  jrnl_->ResetFilter();
}

// An acknowledgement counts for the groups that the user and the event share. Event {2, 3} with
// user {1, 2} gives {2}, and the event is acknowledged as a whole only when group 3 has followed.
TEST_F(JournalTest, AcknowledgingAddsTheSharedGroupsOnce) {
  TJrnlEvent e;
  e.Kind = kJrnlApparition;
  e.Groups = Groups({2, 3});
  ASSERT_EQ(jrnl_->RecordEvent(src_, e), 1);
  EXPECT_TRUE(jrnl_->AcknowledgeForGroups(1, Groups({1, 2}), "Admin:20260615102030"));
  TJrnlEvent read;
  ASSERT_TRUE(jrnl_->ReadEvent(read, 1));
  EXPECT_TRUE(AttribSetEqual(read.AckGroups, Groups({2})));
  EXPECT_EQ(read.AckInfo.Str(), "Admin:20260615102030|");
  // Group 2 is already acknowledged and group 1 is not the event's, so nothing new is added and
  // the call returns false. The log must not grow in that case.
  EXPECT_FALSE(jrnl_->AcknowledgeForGroups(1, Groups({1, 2}), "Again:20260615102031"));
  ASSERT_TRUE(jrnl_->ReadEvent(read, 1));
  EXPECT_EQ(read.AckInfo.Str(), "Admin:20260615102030|") << "a refused acknowledgement leaves the log";
  EXPECT_FALSE(jrnl_->AcknowledgeForGroups(1, Groups({7}), "Other")) << "no shared group";
  EXPECT_FALSE(TNodJrnl::IsAcknowledged(read, nullptr));
  // The log already holds 21 characters and this entry has 250. An entry that does not fit is left
  // out whole, not cut, while the acknowledgement itself still succeeds.
  EXPECT_TRUE(jrnl_->AcknowledgeForGroups(1, Groups({3}), std::string(250, 'x')));
  ASSERT_TRUE(jrnl_->ReadEvent(read, 1));
  EXPECT_TRUE(TNodJrnl::IsAcknowledged(read, nullptr));
  EXPECT_EQ(read.AckInfo.Str(), "Admin:20260615102030|") << "no room in the log: the groups still count";
  EXPECT_FALSE(jrnl_->AcknowledgeEvent(1, src_)) << "only users acknowledge in their name";
}

TEST_F(JournalTest, NextEventForGroupsDeliversEachEventOnce) {
  // Events: groups and diffusion flags; the user has group 1 and wants events to transmit.
  struct Ev {
    int Group;
    bool Diffusion;
  };
  const Ev events[] = {{1, true}, {2, true}, {1, false}, {1, true}, {3, true}, {1, true}};
  for (const Ev& ev : events) {
    TJrnlEvent e;
    e.Kind = kJrnlPulse;
    e.Groups = Groups({ev.Group});
    e.Diffusion = ev.Diffusion ? 1 : 0;
    // Two of these events have the same group and flag, and the state is empty in all of them. A
    // new date for each keeps them from being refused as duplicates.
    e.DateOrg = kT0 + next_date_++;
    ASSERT_NE(jrnl_->RecordEvent(src_, e), 0);
  }
  std::vector<int32_t> delivered;
  int32_t last_id = 0;
  TJrnlEvent e;
  // The caller must raise the mark after each event, since the search continues from last_id and
  // would otherwise return the same event again. The limit of ten rounds makes such a mistake fail
  // the test instead of hanging it.
  for (int round = 0; round < 10 && jrnl_->NextEventForGroups(Groups({1}), last_id, e, true, 0); ++round) {
    delivered.push_back(e.ID);
    last_id = std::max(last_id, e.ID);  // what the user's MarkEventSent does
  }
  // Ids 2 and 5 belong to other groups and id 3 is not marked for diffusion, which leaves 1, 4 and
  // 6.
  EXPECT_EQ(delivered, (std::vector<int32_t>{1, 4, 6}));
  EXPECT_FALSE(jrnl_->NextEventForGroups(Groups({1}), last_id, e, true, 0));
  EXPECT_EQ(e.ID, 0) << "the destination is emptied";

  // Every event of group 1, transmitted or not.
  delivered.clear();
  last_id = 0;
  while (jrnl_->NextEventForGroups(Groups({1}), last_id, e, false, 0)) {
    delivered.push_back(e.ID);
    last_id = e.ID;
  }
  EXPECT_EQ(delivered, (std::vector<int32_t>{1, 3, 4, 6}));

  // A mark above the journal's last id (the journal cleared and restarted) is lowered to it.
  last_id = 500;
  // Lowering the mark from 500 to 6 is what lets delivery go on with id 7; with the old mark, new
  // events would stay below it until the ids passed 500. The call itself delivers nothing.
  EXPECT_FALSE(jrnl_->NextEventForGroups(Groups({1}), last_id, e, true, 0));
  EXPECT_EQ(last_id, 6);

  // A quick-filter text left by a page does not hide anything.
  jrnl_->Criteria().LabelText = "nothing like it";
  last_id = 0;
  EXPECT_TRUE(jrnl_->NextEventForGroups(Groups({1}), last_id, e, true, 0));
  EXPECT_EQ(e.ID, 1);
}

TEST_F(JournalTest, NextEventForGroupsGoesOnWhenTheMarkWasOverwritten) {
  Rebuild(10);
  for (int i = 0; i < 15; ++i) {  // 6..15 stored
    TJrnlEvent e;
    e.Kind = kJrnlPulse;
    e.Groups = Groups({0});
    e.DateOrg = kT0 + i;
    ASSERT_NE(jrnl_->RecordEvent(src_, e), 0);
  }
  // The mark points at an event that has been overwritten, as 15 events in ten places leave 6 to
  // 15. Delivery resumes at the oldest one stored, so ids 3 to 5 are lost to this reader but it
  // does not get stuck.
  int32_t last_id = 2;
  TJrnlEvent e;
  ASSERT_TRUE(jrnl_->NextEventForGroups(Groups({0}), last_id, e, false, 0));
  EXPECT_EQ(e.ID, 6);
}

// Ids are never handed out twice here, even after a removal or a clear, because readers keep the
// last id as their mark. EventCount likewise counts the events recorded, not those still stored.
TEST_F(JournalTest, RemovingEventsKeepsTheIdSequence) {
  TTestEventSource* other = NewEventSource(ProcessRoot(), "R2");
  Post(src_, kJrnlPulse, "a");
  Post(other, kJrnlPulse, "b");
  Post(src_, kJrnlPulse, "c");
  EXPECT_TRUE(jrnl_->DeleteEventsOfNode(src_));
  EXPECT_FALSE(jrnl_->DeleteEventsOfNode(nullptr));
  EXPECT_EQ(Walk(kJrnlOldestFirst), std::vector<int32_t>{2});
  EXPECT_TRUE(jrnl_->DeleteEvent(2));
  EXPECT_FALSE(jrnl_->DeleteEvent(2));
  EXPECT_EQ(Post(src_, kJrnlPulse, "d"), 4);
  TZODValue v;
  ValueFromBool(v, true);
  // Writing true to EventClear acts as a command. It empties the ring and resets the site flag,
  // but leaves the id sequence alone.
  jrnl_->ChildById(kJrnlEventClear)->SetValue(v);
  EXPECT_TRUE(Walk(kJrnlOldestFirst).empty());
  EXPECT_FALSE(jrnl_->SiteFlag());
  EXPECT_EQ(Post(src_, kJrnlPulse, "e"), 5) << "ids never restart while the program runs";
  EXPECT_EQ(jrnl_->EventCount(), 5) << "the count is not lowered";

  // A new size empties the ring; the ids go on.
  SetEventMax(20);
  EXPECT_TRUE(Walk(kJrnlOldestFirst).empty());
  EXPECT_EQ(Post(src_, kJrnlPulse, "f"), 6);
  // The place still follows from the id after the size has changed: event 6 in a ring of 20 makes
  // the next place 6 % 20 + 1 = 7, not 2.
  EXPECT_EQ(jrnl_->WritePosition(), 7);
  // The size is kept within 10 and 10000: 5 is raised to 10 and 20000 is lowered to 10000.
  for (int32_t n : {5, 20000}) {
    SetEventMax(n);
    EXPECT_EQ(jrnl_->EventMax(), n < 10 ? 10 : 10000);
  }
}

TEST_F(JournalTest, JointFilesBelongToTheirEvent) {
  const int32_t a = Post(src_, kJrnlPulse, "a");
  const int32_t b = Post(src_, kJrnlPulse, "b");
  TBuffer data;
  data.AppendStr("picture bytes");
  EXPECT_TRUE(jrnl_->AttachFile(a, "one.jpg", data));
  EXPECT_TRUE(jrnl_->AttachFile(a, std::string(200, 'n'), data));
  EXPECT_TRUE(jrnl_->AttachFile(b, "other.txt", data));
  EXPECT_FALSE(jrnl_->AttachFile(99, "none", data));
  EXPECT_EQ(jrnl_->CountJointFiles(a), 2);
  const TBuffer* got = nullptr;
  std::string name;
  uint8_t kind = 0;
  // Files are numbered from 1 within their event, so 2 is the one with the long name, cut from 200
  // to 127 characters. The content comes back as a pointer and not as a copy, so it is read before
  // the files are deleted below.
  ASSERT_TRUE(jrnl_->GetJointFile(a, 2, got, name, kind));
  EXPECT_EQ(name.size(), 127u);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(got->View(), "picture bytes");
  EXPECT_FALSE(jrnl_->GetJointFile(a, 3, got, name, kind));
  jrnl_->Criteria().JointFileMode = 1;
  EXPECT_EQ(Walk(kJrnlOldestFirst), (std::vector<int32_t>{a, b}));
  EXPECT_TRUE(jrnl_->DeleteEvent(a));
  EXPECT_EQ(jrnl_->CountJointFiles(a), 0);
  // Id 0 names no event and removes files without regard to their owner, which is why the file of
  // b goes too.
  EXPECT_TRUE(jrnl_->DeleteJointFiles(0));
  EXPECT_EQ(jrnl_->CountJointFiles(b), 0);
}

TEST_F(JournalTest, CollectEventsSortsByTheColumn) {
  const char* captions[] = {"beta", "Alpha", "gamma"};
  // The events are made so that the columns disagree: ids rise while dates fall from kT0 + 10 to
  // kT0 + 8, and the captions follow neither. Event 3 is the system event and event 2 the one
  // without diffusion.
  for (int i = 0; i < 3; ++i) {
    TJrnlEvent e;
    e.Kind = static_cast<uint8_t>(i == 2 ? kJrnlSystem : kJrnlPulse);
    e.Caption.Set(captions[i]);
    e.DateOrg = kT0 + 10 - i;
    e.Diffusion = i != 1;
    ASSERT_NE(jrnl_->RecordEvent(src_, e), 0);
  }
  struct Case {
    uint8_t Key, Direction;
    int32_t After;
    bool System;
    std::vector<int32_t> Ids;
  };
  // In the last row After is 1, and event 2 is missing although its id is higher: a list that
  // starts after an id leaves out events without diffusion. The rows with After 0 do include it.
  // Adding 0x80 to the key still sorts by caption, here gamma, beta, Alpha.
  const Case cases[] = {
      {kJrnlSortID, kJrnlNewestFirst, 0, true, {3, 2, 1}},
      {kJrnlSortCaption, kJrnlOldestFirst, 0, true, {2, 1, 3}},
      {kJrnlSortCaption | 0x80, kJrnlNewestFirst, 0, true, {3, 1, 2}},
      {kJrnlSortDateOrg, kJrnlOldestFirst, 0, true, {3, 2, 1}},
      {kJrnlSortID, kJrnlOldestFirst, 0, false, {1, 2}},
      {kJrnlSortID, kJrnlOldestFirst, 1, true, {3}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> list;
    jrnl_->CollectEvents(list, 0, 0, nullptr, c.Key, c.Direction, c.After, true, true, true, c.System, 0,
                         false);
    EXPECT_EQ(list, c.Ids) << "key " << int(c.Key) << " direction " << int(c.Direction);
  }
}

TEST_F(JournalTest, ExportWritesATitleAndOneLinePerEventNewestFirst) {
  TJrnlEvent e;
  e.Kind = kJrnlPulse;
  e.Caption.Set("Pump");
  e.State.Set("ON");
  e.DateOrg = EncodeDateTime(2026, 6, 15, 8, 0, 0);
  jrnl_->RecordEvent(src_, e);
  // RecordEvent has filled in the id, site and URL, so the second event starts from an empty
  // record and not from the leftovers of the first.
  e = TJrnlEvent();
  e.Kind = kJrnlPulse;
  e.Caption.Set("Fan");
  e.State.Set("OFF");
  e.DateOrg = EncodeDateTime(2026, 6, 15, 9, 0, 0);
  jrnl_->RecordEvent(src_, e);
  TZODValue v;
  ASSERT_TRUE(jrnl_->GetChildValue(kJrnlExport, v));
  ASSERT_NE(ValueAsBuffer(v), nullptr);
  EXPECT_EQ(ValueAsBuffer(v)->View(),
            "Origin Date\tSite\tLegend\tStatus\r\n"
            "15/06/2026 09:00:00\tPlant\tFan\tOFF\r\n"
            "15/06/2026 08:00:00\tPlant\tPump\tON\r\n");
}

TEST_F(JournalTest, PublicationLinesStayWellFormedForLongPaths) {
  std::vector<std::string> lines;
  TScopedHook on(JournalPublishHooks.Publishing, [] { return true; });
  static std::vector<std::string>* sink;
  // The hook's lambda captures nothing and so can reach the vector only through a static pointer.
  // The pointer is set on each run because the vector is local to the test.
  sink = &lines;
  TScopedHook publish(JournalPublishHooks.Publish,
                      [](std::string_view line, const TAttribSet&) { sink->push_back(std::string(line)); });
  // Nested folders make paths of the lengths wanted.
  auto source_with_path_length = [&](size_t length) {
    TNod* parent = ProcessRoot();
    // Each folder adds 20 characters, a separator and a name of 19, and the source's name makes up
    // the rest. For 92 the path grows from 5 to 85, leaving 92 - 85 - 1 = 6 characters; for 120 it
    // grows to 105, leaving 14.
    while (parent->GetPath().size() + 20 < length)
      parent = parent->FindOrCreateChild(&ClassTNodFolder, "F234567890123456789", true);
    const size_t rest = length - parent->GetPath().size() - 1;
    return NewEventSource(parent, std::string(rest, 'S'));
  };
  TJrnlEvent e;
  e.Kind = kJrnlApparition;
  e.Caption.Set("A label of the source");
  e.State.Set("A status text that is long enough");
  e.DateOrg = EncodeDateTime(2026, 6, 15, 8, 0, 0);
  e.Groups = Groups({0, 2});
  ASSERT_NE(jrnl_->RecordEvent(src_, e), 0);
  ASSERT_EQ(lines.size(), 1u);
  // The last field is the group set as a number: groups 0 and 2 give 1 + 4 = 5.
  EXPECT_EQ(lines[0], ":orvo.R1|A label of the source|20260615080000|A status text that is long enough|A|5");

  TTestEventSource* deep = source_with_path_length(92);
  ASSERT_EQ(deep->GetPath().size(), 92u);
  e.DateOrg += 1;
  // The first recording left its own URL and site in e, and values already present are kept.
  // Clearing them lets the journal fill in those of the new source.
  e.URL.Clear();
  e.Site.Clear();
  ASSERT_NE(jrnl_->RecordEvent(deep, e), 0);
  ASSERT_EQ(lines.size(), 2u);
  // When the path takes up the room, the label and the status each shrink to "...". The path, date
  // and groups stay whole, so a receiver can still split the line into the same six fields.
  EXPECT_EQ(lines[1], deep->GetPath() + "|...|20260615080001|...|A|5");

  TTestEventSource* deeper = source_with_path_length(120);
  e.DateOrg += 1;
  e.URL.Clear();
  e.Site.Clear();
  EXPECT_NE(jrnl_->RecordEvent(deeper, e), 0) << "the event is recorded whatever the line";
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], deeper->GetPath() + "|...|20260615080002|...|A|5");
}

TEST_F(JournalTest, ItsSettingsTravelWithTheApplicationFile) {
  SetEventMax(50);
  TZODValue v;
  ValueFromBool(v, true);
  jrnl_->SetChildValue(kJrnlDateRecGMT, v);
  ValueFromBool(v, false);
  jrnl_->SetChildValue(kJrnlEventOld, v);
  auto saved = CreateZQ7(nullptr);
  ASSERT_TRUE(SaveToContainer(root_, saved.get(), true));
  // The bytes are copied out first because the load takes place in a rebuilt tree. The check for
  // 1000 proves that the rebuilt journal has its default size, so the 50 found later must come
  // from the file.
  TBuffer bytes;
  bytes.AppendStr(saved->View());
  Rebuild();
  ASSERT_EQ(jrnl_->EventMax(), 1000);
  auto loaded = CreateZQ7(&bytes);
  ASSERT_TRUE(loaded->Verify());
  ASSERT_TRUE(LoadFromContainer(root_, loaded.get()));
  EXPECT_EQ(jrnl_, dynamic_cast<TNodJrnlRAM*>(ProcessRoot()->Journal()))
      << "the loaded file keeps the journal";
  EXPECT_EQ(jrnl_->EventMax(), 50);
  // EventMax is the setting and AppliedMax the size in force; loading has to bring both to 50.
  EXPECT_EQ(jrnl_->AppliedMax(), 50);
  EXPECT_TRUE(jrnl_->DateRecGMT());
  EXPECT_FALSE(jrnl_->TakesOldEvents());
}

// Stored events refer to their source node, so they have to go when it is destroyed. Event 2
// disappears from the ring and from the ongoing list, and the ids of the others do not change.
TEST_F(JournalTest, ASourceThatGoesAwayTakesItsEventsAlong) {
  TTestEventSource* gone = NewEventSource(ProcessRoot(), "Gone");
  Post(src_, kJrnlPulse, "a");
  Post(gone, kJrnlApparition, "b");
  Post(src_, kJrnlPulse, "c");
  gone->Destroy();
  EXPECT_EQ(Walk(kJrnlOldestFirst), (std::vector<int32_t>{1, 3}));
  EXPECT_TRUE(jrnl_->Save()) << "no event refers to the node that is gone";
  std::vector<int32_t> ongoing;
  jrnl_->CollectEvents(ongoing, 0, 0, nullptr, kJrnlSortID, kJrnlOldestFirst, 0, true, true, true, true, 0,
                       true);
  EXPECT_TRUE(ongoing.empty());
}

TEST_F(JournalTest, AnyOtherNodeThatPostedTakesItsEventsAlongToo) {
  TNod* folder = ProcessRoot()->FindOrCreateChild(&ClassTNodFolder, "Plain", true);
  ASSERT_NE(folder, nullptr);
  Post(folder, kJrnlPulse, "a");
  Post(src_, kJrnlPulse, "b");
  Post(folder, kJrnlPulse, "c");
  folder->Destroy();
  EXPECT_EQ(Walk(kJrnlOldestFirst), (std::vector<int32_t>{2}));
  EXPECT_TRUE(jrnl_->Save()) << "no event refers to the node that is gone";
  // A journal that goes first leaves nothing behind in the nodes it listened to.
  TNod* other = ProcessRoot()->FindOrCreateChild(&ClassTNodFolder, "Other", true);
  Post(other, kJrnlPulse, "d");
  // The journal learns of a node's end by listening to it, even for a plain folder. It must detach
  // when it is destroyed first, or the node would later notify a listener that no longer exists.
  EXPECT_EQ(other->ListenerCount(), 1u);
  jrnl_->Destroy();
  jrnl_ = nullptr;
  EXPECT_EQ(other->ListenerCount(), 0u);
}

TEST_F(JournalTest, AGroupSetCoveringEveryDefinedGroupDoesNotRestrict) {
  TNodAttribFolderGroup* folder = GroupFolder();
  ASSERT_NE(folder, nullptr);
  const int count = folder->GetCount();
  // With a single group, taking out the last one below would leave an empty set and the second
  // half would no longer test a partial filter.
  ASSERT_GT(count, 1);
  TJrnlEvent e;
  e.Kind = kJrnlPulse;
  e.DateOrg = kT0;  // no group at all
  ASSERT_EQ(jrnl_->RecordEvent(src_, e), 1);
  TAttribSet all;
  for (int n = 0; n < count; ++n) AttribSetInclude(all, n, true);
  jrnl_->SetGroupFilter(all);
  // A set that holds every defined group is treated as no filter, which keeps events without any
  // group visible. Taking out one group arms the filter and hides this event, since it shares no
  // group with the set.
  EXPECT_FALSE(jrnl_->Criteria().GroupArmed);
  EXPECT_EQ(Walk(kJrnlOldestFirst), std::vector<int32_t>{1});
  AttribSetInclude(all, count - 1, false);
  jrnl_->SetGroupFilter(all);
  EXPECT_TRUE(jrnl_->Criteria().GroupArmed);
  EXPECT_TRUE(Walk(kJrnlOldestFirst).empty());
}

TEST_F(JournalTest, TheMaintenancePagesClearButtonClearsTheJournal) {
  Post(src_, kJrnlPulse, "a");
  // The hook returns whether there was a journal to clear. As with EventClear the ids go on, so
  // the next event gets 2.
  EXPECT_TRUE(ClearJournalHook());
  EXPECT_TRUE(Walk(kJrnlOldestFirst).empty());
  EXPECT_EQ(Post(src_, kJrnlPulse, "b"), 2);
  root_->Destroy();
  root_ = nullptr;
  EXPECT_FALSE(ClearJournalHook()) << "no journal, nothing cleared";
}
