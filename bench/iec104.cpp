// The IEC 60870-5-104 outstation's spontaneous data: 10,000 single points (313 Type 1 ranges, one site) on
// an outstation connection of the LAN network, run by this thread's loop as the program's one loop would,
// and one control centre on its own thread that starts data transfer and acknowledges every 8th I-frame.
// Every 10 ms tick, 100 of the points change (10,000 changes offered per second). The figures: the changes
// the control centre received per second over 10 s (objects of M_SP_TB_1 with cause 3), the changes the
// ranges dropped (their rings full), and the longest and 99th-percentile scheduler pass with the traffic,
// beside the same passes with no control centre connected.
//
// The anchor is a bare sender on the same loopback: a thread that writes the same M_SP_TB_1 ASDUs (22
// objects each, the most the outstation puts in one) under the same k window (12) to the same control
// centre, as fast as the acknowledgements allow: what the link and the control centre take. The ratio of the
// two tells the share of that the outstation reaches; the outstation serves one range per scheduler tick.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fieldbus/iec104/session.h"
#include "fieldbus/iec104/site.h"
#include "host/event_loop.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/host/host_sockets.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "testing/resources.h"
#include "testing/tcp_client.h"
#include "testing/values.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPoints = 10000;
constexpr int kPerRange = 32;
constexpr int kChangesPerTick = 100;
constexpr int kSeconds = 10;
constexpr int kK = 12;
constexpr int kW = 8;

bool SendAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// The control centre: STARTDT act, then reads APDUs, counts the objects of spontaneous M_SP_TB_1 and
// acknowledges every 8th I-frame with an S-frame.
class TCentre {
 public:
  explicit TCentre(uint16_t port) : fd_(ConnectLoopback(port)) {
    if (fd_ < 0) return;
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const uint8_t startdt[] = {0x68, 4, 0x07, 0, 0, 0};
    SendAll(fd_, startdt, sizeof startdt);
    thread_ = std::thread([this] { Read(); });
  }
  ~TCentre() {
    stop_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }
  int64_t Objects() const { return objects_; }

 private:
  void Read() {
    std::vector<uint8_t> buf;
    uint8_t chunk[65536];
    uint16_t nr = 0;
    int unacked = 0;
    while (!stop_) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buf.insert(buf.end(), chunk, chunk + n);
      size_t at = 0;
      while (buf.size() - at >= 2 && buf.size() - at >= 2u + buf[at + 1]) {
        const uint8_t* apdu = &buf[at];
        if (apdu[0] == 0x68 && apdu[1] >= 4 && (apdu[2] & 1) == 0) {
          nr = static_cast<uint16_t>(((apdu[2] | apdu[3] << 8) >> 1) + 1);
          if (apdu[1] >= 8 && apdu[6] == 30 && (apdu[8] & 0x3F) == 3) objects_ += apdu[7] & 0x7F;
          if (++unacked >= kW) {
            const uint16_t v = static_cast<uint16_t>((nr % 32768) << 1);
            const uint8_t s[] = {0x68, 4, 1, 0, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
            SendAll(fd_, s, sizeof s);
            unacked = 0;
          }
        }
        at += 2u + apdu[1];
      }
      buf.erase(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(at));
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> objects_{0};
  std::thread thread_;
};

// The anchor: a bare sender of M_SP_TB_1 ASDUs of 22 objects under a window of 12 unacknowledged frames.
class TBareSender {
 public:
  TBareSender() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listen_, 1);
    socklen_t len = sizeof sa;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TBareSender() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    ::close(listen_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Serve() {
    fd_ = ::accept(listen_, nullptr, nullptr);
    if (fd_ < 0) return;
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t in[6];
    if (::recv(fd_, in, sizeof in, MSG_WAITALL) != 6) return;
    const uint8_t con[] = {0x68, 4, 0x0B, 0, 0, 0};
    SendAll(fd_, con, sizeof con);
    // One ASDU: type 30, 22 objects, cause 3, common address 1; IOA, SIQ and a CP56Time2a each.
    std::vector<uint8_t> frame = {0x68, 0, 0, 0, 0, 0, 30, 22, 3, 0, 1, 0};
    for (int i = 0; i < 22; ++i) {
      const uint8_t object[] = {static_cast<uint8_t>(i), 0, 0, 1, 0x10, 0x27, 30, 10, 0xCF, 6, 24};
      frame.insert(frame.end(), object, object + sizeof object);
    }
    frame[1] = static_cast<uint8_t>(frame.size() - 2);
    uint16_t vs = 0, acked = 0;
    std::vector<uint8_t> rx;
    while (!stop_) {
      while (static_cast<uint16_t>((vs + 32768 - acked) % 32768) < kK) {
        const uint16_t ns = static_cast<uint16_t>(vs << 1);
        frame[2] = static_cast<uint8_t>(ns);
        frame[3] = static_cast<uint8_t>(ns >> 8);
        if (!SendAll(fd_, frame.data(), frame.size())) return;
        vs = static_cast<uint16_t>((vs + 1) % 32768);
      }
      uint8_t chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      rx.insert(rx.end(), chunk, chunk + n);
      while (rx.size() >= 6) {
        if ((rx[2] & 3) == 1) acked = static_cast<uint16_t>((rx[4] | rx[5] << 8) >> 1);
        rx.erase(rx.begin(), rx.begin() + 2 + rx[1]);
      }
    }
  }

  int listen_ = -1;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The outstation with its 10,000 points, on a LAN network run by this thread's loop: each loop tick
// changes kChangesPerTick points, then runs one timed scheduler pass (the tree, the network, the connection).
class TOutstation final : public TLoopClient {
 public:
  TOutstation() {
    loop_.Open(this);
    SetHostSocketLoop(&loop_);
    net_ = static_cast<TNodNetIPWindows*>(rig_.Add(ClassTNodNetIPWindows, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    cnx_ = CreateTcpConnexion(net_, kProtocolIec104, "IEC", true, 0, 0, kCnxKindMultiServer);
    SetServerListenAddress(net_, kProtocolIec104, "127.0.0.1");
    cnx_->ChildById(kCnxIec104WDDelay)->SetValue(Long(0));
    cnx_->SetAutoStart(true);
    auto* site = static_cast<TNodRessIESiteIEC104*>(rig_.Add(ClassTNodRessIESiteIEC104, "RTU"));
    site->SetChildValue(kIec104SiteAddress, Long(1));
    static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx_->GetPath());
    for (int first = 0; first < kPoints; first += kPerRange) {
      std::string name = "B";
      name += std::to_string(first / kPerRange);
      auto* range = static_cast<TNodRessIEC104AddRange*>(rig_.Add(ClassTNodRessIEC104AddRange, name, site));
      range->SetChildValue(kIec104RangeType, Long(1));
      range->SetChildValue(kIec104RangeAddress, Long(1000 + first));
      range->SetChildValue(kIec104RangeCount, Long(std::min(kPerRange, kPoints - first)));
      ranges_.push_back(range);
    }
    rig_.RunSeconds(4);
  }
  ~TOutstation() {
    net_->Destroy();
    SetHostSocketLoop(nullptr);
    loop_.Close();
  }
  uint16_t Port() {
    for (int i = 0; i < 500; ++i) {
      for (TCv* cv = net_->FirstCv(); cv != nullptr; cv = static_cast<TCv*>(cv->Next()))
        if (auto* s = dynamic_cast<TCvTCPWin*>(cv); s != nullptr && s->Listening())
          return s->GetEndpoints().Port;
      loop_.RunOnce(10);
    }
    return 0;
  }
  // Runs the loop for the time; the pass times (ms) of its ticks.
  std::vector<double> Run(double seconds, bool change) {
    passes_.clear();
    change_ = change;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) loop_.RunOnce(1);
    return passes_;
  }
  void LoopTick() override {
    for (int i = 0; change_ && i < kChangesPerTick; ++i, ++next_) {
      const int point = static_cast<int>(next_ % kPoints);
      TNodRessIEC104AddRange* r = ranges_[static_cast<size_t>(point / kPerRange)];
      r->ChildById(kIec104RangeFirstInput + point % kPerRange)->SetValue(Bool((next_ / kPoints) % 2 == 0));
    }
    const auto t0 = Clock::now();
    rig_.RunMs(10);
    net_->RunStage(kNodStageRun);
    cnx_->RunStage(kNodStageRun);
    passes_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  void LoopSignal(int) override {}
  void LoopFault(const char*) override {}
  int64_t Offered() const { return next_; }
  int64_t Buffered() const {
    int64_t n = 0;
    for (auto* r : ranges_) n += r->ChangeCount();
    return n;
  }

 private:
  TResourceRig rig_;
  TEventLoop loop_;
  TNodNetIPWindows* net_ = nullptr;
  TNodConnexionTCP* cnx_ = nullptr;
  std::vector<TNodRessIEC104AddRange*> ranges_;
  std::vector<double> passes_;
  bool change_ = false;
  int64_t next_ = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p))];
}

void Iec104Spontaneous(benchmark::State& state) {
  const bool anchor = state.range(0) == 1;
  for (auto _ : state) {
    if (anchor) {
      TBareSender sender;
      TCentre centre(sender.Port());
      if (!centre.Connected()) {
        state.SkipWithError("no connection to the bare sender");
        return;
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const int64_t before = centre.Objects();
      const auto t0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
      const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
      state.counters["changes_per_s"] = static_cast<double>(centre.Objects() - before) / elapsed;
      state.SetIterationTime(elapsed);
      continue;
    }
    TOutstation outstation;
    const uint16_t port = outstation.Port();
    if (port == 0) {
      state.SkipWithError("the outstation does not listen");
      return;
    }
    const std::vector<double> idle = outstation.Run(3, false);
    TCentre centre(port);
    outstation.Run(2, true);  // data transfer starts, the changes begin
    const int64_t before = centre.Objects();
    const int64_t offered_before = outstation.Offered();
    const auto t0 = Clock::now();
    const std::vector<double> busy = outstation.Run(kSeconds, true);
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const int64_t received = centre.Objects() - before;
    state.counters["changes_per_s"] = static_cast<double>(received) / elapsed;
    state.counters["offered_per_s"] = static_cast<double>(outstation.Offered() - offered_before) / elapsed;
    state.counters["buffered"] = static_cast<double>(outstation.Buffered());
    state.counters["passes_per_s"] = static_cast<double>(busy.size()) / elapsed;
    state.counters["pass_max_ms"] = Percentile(busy, 1.0);
    state.counters["pass_p99_ms"] = Percentile(busy, 0.99);
    state.counters["idle_pass_max_ms"] = Percentile(idle, 1.0);
    state.counters["idle_pass_p99_ms"] = Percentile(idle, 0.99);
    state.SetIterationTime(elapsed);
    if (received == 0) state.SkipWithError("no change reached the control centre");
  }
}

// Argument 0: the outstation; 1: the anchor.
BENCHMARK(Iec104Spontaneous)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
