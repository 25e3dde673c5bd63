// The refresh answer (page 6) of a synoptic page of 100 actors: 40 node-bound values (display kind "text"
// on analog variables), 20 static texts linked to text variables, 10 signal lamps and 10 zone links
// following Boolean variables, 10 resource lists over 1,000 resources and 10 zone lists. Measured:
// the time to build the answer in the page buffer and its size, and requests a second through the web
// server from 20 sessions taking turns.
#include <benchmark/benchmark.h>

#include <string>

#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "synoptics/frame_actors.h"
#include "synoptics/list_actors.h"
#include "synoptics/render_tools.h"
#include "synoptics/synoptic_page.h"
#include "synoptics/text_actors.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "testing/web_client.h"
#include "tree/attributes/attributes.h"
#include "web/http_server.h"

namespace {

constexpr int kResources = 1000;
constexpr int kSessions = 20;

// Counts the requests of the whole process and is not reset between runs, so a later run goes on
// from where the last one stopped.
int32_t NextSession = 0;
// Points into the tree of the running benchmark; it is set before the first request and cleared
// before that tree is destroyed.
TNod* SessionUser = nullptr;
// Binds each request to the next session id in turn: count 0 gives 5000, 19 gives 5019, and 20
// wraps to 5000 again. The second argument is ignored.
void RotatingSession(THTMLBuffer& page, int32_t) {
  page.UserLevel = 3;
  page.SessionId = 5000 + (NextSession++ % kSessions);
  page.User = SessionUser;
}

// Both benchmarks build their own copy before their timed loop, so the cost of the setup stays out
// of the figures.
struct TSynopticTree {
  TSynopticTree() {
    Rig.Root().SetReadLevel(0);
    Rig.AddAttributeFolders();
    Rig.RunSeconds(4);
    for (int i = 0; i < kResources; ++i) Rig.AddResource("R" + std::to_string(i));
    // The resource lists show what the session's user sees: an installer viewing every group.
    auto* users = static_cast<TNodFolderUser*>(Rig.Add(ClassTNodFolderUser, "User", &Rig.Root()));
    User = users->CreateUser("installer", kUserKindInstaller, false);
    static_cast<TNodPropAttribSet*>(User->ChildById(kUserGroupView))
        ->SetSet(SetOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    TNod* vars = Rig.Add(ClassTNodFolder, "Vars", &Rig.Root());
    Page = static_cast<TNodSynoptique*>(Rig.Add(ClassTNodSynoptique, "SYN_1", SynopticFolder()));
    SetChildShort(*Page, kSynRefresh, 2);
    // Shared by all the loops below: a name takes n + 1 before place() raises n, so the actors run
    // from ACT_1 to ACT_100 without a gap.
    int n = 0;
    // Lays the actors out ten to a row, 70 apart across and 40 down: n = 57 gives left 20 + 7 * 70
    // = 510 and top 20 + 5 * 40 = 220.
    auto place = [&](TNodWebActeur* a) {
      a->SetChildValue(kActLeft, Value(20 + (n % 10) * 70));
      a->SetChildValue(kActTop, Value(20 + (n / 10) * 40));
      ++n;
    };
    for (int i = 0; i < 40; ++i) {
      TNod* v = Rig.Add(ClassTNodVarDouble, "V" + std::to_string(i), vars);
      SetAsDouble(*v, i * 1.5);
      auto* a =
          static_cast<TNodWebActNOD*>(Rig.Add(ClassTNodWebActNOD, "ACT_" + std::to_string(n + 1), Page));
      // This actor gets its variable as a node pointer; the texts, lamps and zone links below name
      // theirs by path.
      a->SetTarget(v);
      SetAsSmall(*a->Param(), kActKindText);
      place(a);
    }
    for (int i = 0; i < 20; ++i) {
      TNod* t = Rig.Add(ClassTNodVarString, "T" + std::to_string(i), vars);
      SetAsText(*t, "Text " + std::to_string(i));
      auto* a = static_cast<TNodWebActStatic*>(
          Rig.Add(ClassTNodWebActStatic, "ACT_" + std::to_string(n + 1), Page));
      SetAsText(*a->ChildById(kActTextValue)->ChildById(1), t->GetPath());
      place(a);
    }
    // 10 signal lamps and 10 zone links, each following a Boolean variable.
    for (int i = 0; i < 20; ++i) {
      TNod* b = Rig.Add(ClassTNodVarBoolean, "B" + std::to_string(i), vars);
      // Even numbers are true, so five of the ten lamps and five of the ten zone links start on
      // true.
      SetAsBoolean(*b, i % 2 == 0);
      const bool lamp = i < 10;
      auto* a = static_cast<TNodWebActeur*>(Rig.Add(lamp ? ClassTNodWebActSignal : ClassTNodWebActZoneLink,
                                                    "ACT_" + std::to_string(n + 1), Page));
      // The child that follows the variable has a different id in each class, so this choice must
      // match the class chosen above.
      TNod* follower = a->ChildById(lamp ? kActSignalValue : kActZoneColorCmd);
      SetAsText(*follower->ChildById(1), b->GetPath());
      place(a);
    }
    for (int i = 0; i < 10; ++i)
      place(static_cast<TNodWebActeur*>(
          Rig.Add(ClassTNodWebActRessourceList, "ACT_" + std::to_string(n + 1), Page)));
    for (int i = 0; i < 10; ++i)
      place(static_cast<TNodWebActeur*>(
          Rig.Add(ClassTNodWebActZoneList, "ACT_" + std::to_string(n + 1), Page)));
    // Runs once all 100 actors are on the page.
    Page->RenumberActors();
    Rig.RunSeconds(1);
  }
  static TZODValue Value(int32_t x) {
    TZODValue v;
    ValueFromLong(v, x);
    return v;
  }
  TResourceRig Rig;
  // Both pointers refer to nodes made in the tree of Rig, so they must not be used after this
  // object is gone.
  TNodSynoptique* Page = nullptr;
  TNodUser* User = nullptr;
};

void BmSynopticRefreshBuild(benchmark::State& state) {
  TSynopticTree tree;
  THTMLBuffer page;
  // Declared after the page it refers to, so it ends before the page is destroyed.
  TCurrentPageScope scope(&page);
  page.UserLevel = 3;
  page.User = tree.User;
  page.WritePermission = true;
  page.CurrentNode = tree.Page;
  size_t bytes = 0;
  for (auto _ : state) {
    page.Clear(true);
    // The node and page code are set after the clear in every pass, while the user, level and
    // write permission are set only once before the loop.
    page.CurrentNode = tree.Page;
    page.PageCode = kSynPageRefresh;
    tree.Page->WritePage();
    // Overwritten in each pass, so the counter reports the size of the last answer.
    bytes = page.Size();
    benchmark::DoNotOptimize(page.Data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  state.counters["actors"] = static_cast<double>(tree.Page->ActorCount());
}
BENCHMARK(BmSynopticRefreshBuild)->Unit(benchmark::kMillisecond);

void BmSynopticRefreshRequests(benchmark::State& state) {
  TSynopticTree tree;
  // Declared after the tree, so the client is destroyed before the nodes it was given.
  webtest::TWebClient client(&tree.Rig.Root());
  SessionUser = tree.User;
  WebSessionHooks.BindSession.Install(&RotatingSession);
  // The suffix asks for page 6, the refresh answer that the other benchmark builds directly.
  const std::string url = GetUrlPath(tree.Page) + "-6";
  size_t bytes = 0;
  for (auto _ : state) {
    const webtest::TAnswer answer = client.Get(url, 3);
    bytes = answer.Body.size();
    benchmark::DoNotOptimize(answer.Body.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  // As a rate, the count is divided by the measured time: 2,000 requests in 4 seconds show as 500.
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["sessions"] = kSessions;
  // The tree dies at the return, and the global would otherwise keep pointing at its user.
  SessionUser = nullptr;
}
BENCHMARK(BmSynopticRefreshRequests)->Unit(benchmark::kMillisecond);

}  // namespace
