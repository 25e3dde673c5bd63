// The alarm transmission under load: 10,000 e-mail actions queued at once (100 users, a full journal of
// 10,000 events), each stepped by the queue one action per scheduler pass, its mail written (subject, the
// user's pending event as its line, the closing boundary) and handed to a connection that takes it as an SMTP
// server would, without a network. Reported: the actions confirmed per second of wall time, the longest
// scheduler pass while the queue held them and the passes over 5 ms (a busy machine preempts some), and the
// time to queue them. The mail writer alone (one alarm
// mail with a 4-byte joint file) and, as the anchor, one scheduler pass of the same tree with an empty queue.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "net/smtp/mail.h"
#include "nodes/values.h"
#include "services/alarms/action.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/mail_agent.h"
#include "services/journal/journal_ram.h"
#include "services/users/user.h"
#include "testing/alarms.h"

namespace {

constexpr int kActions = 10000;
constexpr int kUsers = 100;

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The processor time of this thread (what the pass itself cost, without the time other programs of a busy
// machine took from it), in ms.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct TLoadedRig {
  TLoadedRig() {
    SetAsLong(*Rig.Journal().ChildById(kJrnlEventMax), kJrnlEventMaxHigh);
    Agent = Rig.AddMailAgent();
    for (int u = 0; u < kUsers; ++u) {
      TNodUser* user = Rig.AddUser("User" + std::to_string(u), "user" + std::to_string(u) + "@x.test");
      Users.push_back(user);
      // The address on the user's link; the link names no agent, so the agent's own poll stays out of it.
      SetAsText(*user->DiffLink(1)->ChildById(TNodPropUserDiffArg::kParam), "oncall@x.test");
    }
    for (int i = 0; i < kActions; ++i) Rig.Post("Boiler pump fault " + std::to_string(i));
    // The journal writes its file (10,000 records) within 10 s of the last event: that write is the
    // journal's, not the queue's, and is done before anything is measured.
    Rig.RunSeconds(12);
  }
  // One pass as the main loop runs it: the clock moves on by 10 ms, then the pass, timed on the wall clock
  // and in processor time.
  double TimedPass(double* cpu_ms = nullptr) {
    Rig.Clock().Tick(10);
    const double cpu = ThreadCpuMs();
    const auto start = TClock::now();
    Rig.Root().RunCycle();
    if (cpu_ms != nullptr) *cpu_ms = ThreadCpuMs() - cpu;
    return Ms(TClock::now() - start);
  }

  TAlarmRig Rig;
  TNodAgentTeleAlarmMail* Agent = nullptr;
  std::vector<TNodUser*> Users;
};

void BmTenThousandQueuedMails(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto loaded = std::make_unique<TLoadedRig>();
    TJrnlEvent event;
    state.ResumeTiming();
    const auto queued_at = TClock::now();
    for (int i = 0; i < kActions; ++i) {
      TNodUser* user = loaded->Users[static_cast<size_t>(i % kUsers)];
      loaded->Rig.Journal().ReadEvent(event, i + 1);
      loaded->Agent->CreateEventAction(*user, *user->DiffLink(1), event);
    }
    const double queue_ms = Ms(TClock::now() - queued_at);
    const auto start = TClock::now();
    double longest = 0;
    double longest_cpu = 0;
    int64_t passes = 0;
    int64_t over_5ms = 0;
    int confirmed = 0;
    while (confirmed < kActions && passes < 40 * kActions) {
      double cpu = 0;
      const double pass = loaded->TimedPass(&cpu);
      longest = std::max(longest, pass);
      longest_cpu = std::max(longest_cpu, cpu);
      over_5ms += pass > 5 ? 1 : 0;
      ++passes;
      if (passes % 1000 == 0 || passes > 3 * kActions) {
        confirmed = 0;
        for (TATAction* a = loaded->Rig.Folder().FirstAction(); a != nullptr;
             a = static_cast<TATAction*>(a->Next()))
          confirmed += a->Phase == kActionConfirmed ? 1 : 0;
      }
    }
    const double seconds = Ms(TClock::now() - start) / 1000;
    state.counters["actions/s"] = confirmed / seconds;
    state.counters["confirmed"] = confirmed;
    state.counters["mails"] = static_cast<double>(loaded->Rig.Mailer().Sent.size());
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["longest pass ms"] = longest;
    state.counters["longest pass cpu ms"] = longest_cpu;
    state.counters["passes over 5 ms"] = static_cast<double>(over_5ms);
    state.counters["queueing ms"] = queue_ms;
    state.PauseTiming();
    loaded.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BmTenThousandQueuedMails)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer alone: the message of one alarm with a 4-byte joint file.
void BmMailWriterOneAlarm(benchmark::State& state) {
  std::unique_ptr<TBuffer> file = TBuffer::CreateFromBytes("\x01\x02\x03\x04", 4);
  const std::string line = "0000000042\t15/06/2026 10:20:30\tPlant\tBoiler pump\tFault\tApparition\r\r\n";
  for (auto _ : state) {
    TMail mail;
    mail.Create("alarm@plant.test", true, "Notification from  \"Plant\"", "oncall@x.test", 835000000);
    mail.AddPart(TMail::kPartText, "");
    mail.AppendText(line);
    mail.AddPart(TMail::kPartFile, "cam.bin");
    mail.AppendEncoded(*file);
    mail.Close();
    benchmark::DoNotOptimize(mail.Size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BmMailWriterOneAlarm);

// The anchor: one scheduler pass of the same tree (100 users, the agent, the full journal) with an empty
// queue.
void BmPassWithAnEmptyQueue(benchmark::State& state) {
  TLoadedRig loaded;
  for (auto _ : state) benchmark::DoNotOptimize(loaded.TimedPass());
}
BENCHMARK(BmPassWithAnEmptyQueue);

}  // namespace
