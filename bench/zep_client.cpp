// One data-center call of a unit with 2,000 published points (state companions) and 50 record stores of
// 20 readings each: the client building every request body of the call and taking every answer (the
// answers, one status element per sender element, are made while the clock is paused, as is the opening of
// the connection, which waits on the client's once-a-second step).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "kernel/exchange_elements.h"
#include "kernel/identity.h"
#include "net/core/connection.h"
#include "net/http_client/http_client.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"
#include "resources/zep_records.h"
#include "services/zep_client/zep_client.h"
#include "testing/resources.h"

namespace {

constexpr int kPoints = 2000;
constexpr int kStores = 50;
constexpr int kReadings = 20;

// A TCP connection that opens without a network: the benchmark plays its session.
class TBenchCnx : public TNodConnexionTCP {
 public:
  const TNodClass& Class() const override;
  void Open() override {}
};

}  // namespace

ORVO_NOD_CLASS_DEFINE(TBenchCnx, TNodConnexionTCP, NodInfoDefault(kKindBoolean, 0));

namespace {

std::string Name(char letter, int i) {
  std::string name(1, letter);
  name += std::to_string(i);
  return name;
}

// The answer to a request: the closing element, then status 1 for each sender element.
std::string AnswerTo(const std::string& request) {
  TBuffer in;
  in.AppendStr(request);
  in.Seek(0);
  TBuffer data, out;
  TZepCommand cmd;
  cmd.Data = &data;
  TZepClosing closing;
  closing.Status = 1;
  closing.SID = "BENCH";
  AppendZepClosing(out, closing);
  TBuffer none;
  while (in.ParseZepCmd(cmd)) {
    // With position 0, rfind can match only at the start of the ID, so this is a prefix test;
    // elements with another prefix get no answer.
    if (cmd.ID.rfind("IDS", 0) != 0) continue;
    // The ID, command and argument are echoed from the request element; only the status "1|" is
    // new, and the data buffer is empty.
    TZepCommand answer{cmd.ID, cmd.Command, "1|", cmd.Argument, kZepDataBase64, &none};
    out.AppendZepCmd(answer);
  }
  return std::string(out.View());
}

// The unit under test: a client bound to the played connection, with its points and filled stores.
// The identity is shared state outside the rig, so its Id is saved on entry and put back on exit.
struct TUnit {
  TUnit() {
    SavedId = CurrentIdentity().Id;
    CurrentIdentity().Id = 123;
    Rig = std::make_unique<TResourceRig>(851428800);
    Client = ZepClient();
    TZODValue v;
    ValueFromLong(v, 0);
    Client->SetChildValue(kZepTopPeriod, v);
    Client->SetChildValue(kZepDCMode, v);
    ValueFromBool(v, true);
    Client->SetValue(v);
    Cnx = static_cast<TBenchCnx*>(Rig->Add(ClassTBenchCnx, "Cnx"));
    static_cast<TNodAlias*>(Client->ChildById(kZepCnxA1))->SetPath(Cnx->GetPath());
    for (int i = 0; i < kPoints; ++i) Rig->AddResource(Name('P', i))->SetPTClass(kPTClassState);
    for (int i = 0; i < kStores; ++i) {
      auto* flux = static_cast<TNodRessZCA*>(Rig->AddResource(Name('S', i), nullptr, ClassTNodRessZCA));
      TNodZCA* store = flux->Store();
      // Each store is handed a positive reply to a kZepZCANew request, as if the center had
      // already answered, with its own customer code from 1000 to 1049. The event only points at
      // the item, so both live on the stack until the call returns.
      TExchangeItem answer;
      answer.Kind = kZepZCANew;
      answer.Status = "1|";
      answer.Header = CustomerCodeText(1000 + i) + "|";
      TExchangeEvent event;
      event.Kind = kExchangeReply;
      event.Item = &answer;
      store->HandleExchangeEvent(event);
      // The 20 readings carry stamps one apart, 851428000 to 851428019, all below the 851428800
      // given to the rig.
      for (int k = 0; k < kReadings; ++k) store->AddRecord(kZCAPeriodic, 851428000 + k);
    }
    Rig->RunSeconds(11);
  }
  ~TUnit() {
    // The rig goes first, so its nodes are torn down while the identity they were built under is
    // still set.
    Rig.reset();
    CurrentIdentity().Id = SavedId;
  }
  // Plays one socket event to the connection's owner; without an owner it does nothing. The HTTP
  // state is copied into the exchange before the callback and read back after it, which is how the
  // caller sees the phase the client chose. On a close, the status changes first, so the callback
  // already finds the connection closed.
  void Event(uint8_t kind, THttpExchange* http = nullptr) {
    TCnxOwnerCallback callback = Cnx->OwnerCallback();
    if (!callback) return;
    if (kind == kSockClosed) Cnx->SetStatus(kCnxClosed);
    TSocketExchange exchange;
    if (http != nullptr) WriteHttpExchange(exchange, *http);
    callback(Cnx, nullptr, exchange, kind);
    if (http != nullptr) *http = ReadHttpExchange(exchange);
  }
  // Runs until the client owns the connection in its exchanging state.
  bool Opened() {
    // The wait is bounded: 50 runs of 100 ms give the client 5 seconds of rig time to take the
    // connection.
    Client->RaiseReason(kZepReasonAll);
    for (int i = 0; i < 50; ++i) {
      Rig->RunMs(100);
      if (Cnx->OwnerCallback() && Client->CallState() == 5) return true;
    }
    return false;
  }

  int32_t SavedId = 0;
  std::unique_ptr<TResourceRig> Rig;
  TNodZEPCustomerRess* Client = nullptr;
  TBenchCnx* Cnx = nullptr;
};

void BmZepCallOf2000PointsAnd50Stores(benchmark::State& state) {
  TUnit unit;
  int64_t bytes = 0, requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!unit.Opened()) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("the client did not open its connection");
      break;
    }
    unit.Event(kSockAttached);
    state.ResumeTiming();
    for (;;) {
      // Fresh buffers each round keep body.Size() to a single request, so the byte total counts
      // nothing twice.
      TBuffer head, body, answer;
      THttpExchange http;
      http.RequestHeader = &head;
      http.RequestBody = &body;
      http.EventCode = THttpExchange::kEventRequest;
      unit.Event(kSockProtocolEvent, &http);
      http.EventCode = THttpExchange::kEventBody;
      unit.Event(kSockProtocolEvent, &http);
      state.PauseTiming();
      bytes += body.Size();
      ++requests;
      answer.AppendStr(AnswerTo(std::string(body.View())));
      state.ResumeTiming();
      http.ResponseBody = &answer;
      http.ContentLength = static_cast<int32_t>(answer.Size());
      http.EventCode = THttpExchange::kEventComplete;
      unit.Event(kSockProtocolEvent, &http);
      // A client with more to send goes back to the prepare phase after a complete answer; another
      // phase ends the call.
      if (http.Phase != THttpExchange::kPhasePrepare) break;
    }
    state.PauseTiming();
    // Closing and the 300 ms that follow stay untimed; they let the client finish this call before
    // the next iteration opens another on the same unit.
    unit.Event(kSockClosed);
    unit.Rig->RunMs(300);
    state.ResumeTiming();
  }
  // Both counters are totals over the run; kAvgIterations divides them, so the report shows
  // figures per call.
  state.counters["request_bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  state.counters["requests"] =
      benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BmZepCallOf2000PointsAnd50Stores)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
