#include "testing/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kernel/buffer.h"
#include "testing/deadline.h"
#include "testing/tcp_client.h"

extern char** environ;

std::vector<std::string> EnvironmentWithout(const std::string& prefix,
                                            const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(prefix, 0) != 0) env.push_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// ---------------------------------------------------------------------------------------------------------
// TSpawn

TSpawn::TSpawn() {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attributes_);
}

TSpawn::~TSpawn() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attributes_);
}

TSpawn& TSpawn::Dup(int fd, int to) {
  posix_spawn_file_actions_adddup2(&actions_, fd, to);
  return *this;
}

TSpawn& TSpawn::Close(int fd) {
  posix_spawn_file_actions_addclose(&actions_, fd);
  return *this;
}

TSpawn& TSpawn::Open(int to, const char* path, int flags) {
  posix_spawn_file_actions_addopen(&actions_, to, path, flags, 0);
  return *this;
}

TSpawn& TSpawn::UnblockSignals() {
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes_, &none);
  posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
  return *this;
}

TSpawn& TSpawn::Environment(std::vector<std::string> env) {
  own_environment_ = true;
  environment_ = std::move(env);
  return *this;
}

pid_t TSpawn::Start(const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  std::vector<std::string> own_args = args;
  std::vector<char*> argv;
  for (std::string& a : own_args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment_) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions_, &attributes_, argv.data(),
                   own_environment_ ? envp.data() : environ) != 0)
    return -1;
  return pid;
}

// ---------------------------------------------------------------------------------------------------------
// TProcess

TProcess::~TProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

bool TProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  if (args.empty() || pid_ > 0) return false;
  if (fd_ >= 0) close(fd_);  // the end of an earlier run's output, read to its end by Wait
  fd_ = -1;
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  TSpawn spawn;
  // The child starts with no signal blocked: a test whose event loop blocks SIGTERM would otherwise pass
  // that on, and Stop would wait out its time limit before killing the child.
  spawn.Dup(p[1], 1).Dup(p[1], 2).UnblockSignals().Environment(EnvironmentWithout("DISPLAY=", extra_env));
  if (passed_fd_ >= 0) spawn.Dup(passed_fd_, kPassedFd);
  pid_ = spawn.Start(args);
  close(p[1]);
  if (pid_ < 0) {
    close(p[0]);
    return false;
  }
  fd_ = p[0];
  return true;
}

bool TProcess::WaitFor(const std::string& text, double seconds) {
  return WaitForAfter(0, text, seconds);
}

bool TProcess::WaitForAfter(size_t from, const std::string& text, double seconds) {
  const double end = Deadline(seconds);
  const auto holds = [&] { return output_.find(text, from) != std::string::npos; };
  while (!holds()) {
    double left = end - Now();
    if (left <= 0 || !ReadSome(static_cast<int>(left * 1000) + 1)) return holds();
  }
  return true;
}

uint16_t TProcess::WaitListeningPort(double seconds, int type) {
  const double end = Deadline(seconds);
  for (;;) {
    if (const uint16_t port = ListeningPort(output_, type); port != 0) return port;
    const double left = end - Now();
    if (left <= 0 || !ReadSome(static_cast<int>(left * 1000) + 1)) return ListeningPort(output_, type);
  }
}

uint16_t ListeningPort(const std::string& notices, int type) {
  constexpr std::string_view kNotice = "listening on ";
  constexpr std::string_view kUdp = "UDP ";
  for (size_t at = notices.find(kNotice); at != std::string::npos; at = notices.find(kNotice, at + 1)) {
    const size_t end = notices.find('\n', at);
    if (end == std::string::npos) return 0;  // the line is not whole yet
    const bool udp = notices.compare(at + kNotice.size(), kUdp.size(), kUdp) == 0;
    if (udp != (type == SOCK_DGRAM)) continue;
    const size_t colon = notices.rfind(':', end);
    if (colon == std::string::npos || colon < at) return 0;
    const unsigned long port = std::strtoul(notices.c_str() + colon + 1, nullptr, 10);
    return port <= 0xFFFF ? static_cast<uint16_t>(port) : 0;
  }
  return 0;
}

uint16_t StartOnFreePort(TProcess& peer, const std::function<std::vector<std::string>(uint16_t port)>& args,
                         const std::string& ready, int type, double seconds) {
  constexpr int kAttempts = 5;
  constexpr std::string_view kTaken = "Address already in use";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const uint16_t port = FreePort(type);
    // What this start says follows the output of the earlier ones.
    const size_t from = peer.Output().size();
    const auto says = [&](std::string_view text) {
      return peer.Output().find(text, from) != std::string::npos;
    };
    if (!peer.Start(args(port))) return 0;
    bool ended = false;
    for (const double end = Deadline(seconds); Now() < end && !ended;) {
      peer.WaitFor(ready, 0.2);
      // The notice of a taken port is looked for first: it holds the word "already".
      if (says(kTaken)) break;
      if (says(ready)) return port;
      // Wait answers the exit status of a peer that has ended, -1 while it runs.
      ended = peer.Wait(0.05) != -1;
    }
    if (!says(kTaken)) return 0;  // not a port taken: no second try
    peer.Signal(SIGKILL);
    peer.Wait();
  }
  return 0;
}

bool ProcessBusy(pid_t pid) {
  if (pid <= 0) return false;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  char line[512];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!read) return false;
  // "PID (NAME) STATE ...": the name may hold blanks and parentheses, the state follows the last ')'.
  const char* close = std::strrchr(line, ')');
  if (close == nullptr || close[1] != ' ') return false;
  return close[2] == 'R' || close[2] == 'D';
}

void TProcess::Signal(int signo) {
  if (pid_ > 0) kill(pid_, signo);
}

int TProcess::Wait(double seconds) {
  if (pid_ <= 0) return -1;
  const double end = Deadline(seconds);
  while (Now() < end) {
    ReadSome(20);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      while (ReadSome(50)) {
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  return -1;
}

int TProcess::Stop(double seconds) {
  Signal(SIGTERM);
  return Wait(seconds);
}

bool TProcess::ReadSome(int ms) {
  if (fd_ < 0) return false;
  struct pollfd pfd = {fd_, POLLIN, 0};
  if (poll(&pfd, 1, ms) <= 0) return false;
  char chunk[4096];
  ssize_t n = read(fd_, chunk, sizeof chunk);
  if (n <= 0) return false;
  output_.append(chunk, static_cast<size_t>(n));
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Programs run to their end

TCaptured RunCaptured(const std::vector<std::string>& args, const std::function<void()>& serve,
                      double seconds) {
  TCaptured r;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  fcntl(out[0], F_SETFL, O_NONBLOCK);  // the program writes blocking; the reads here do not wait
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  TSpawn spawn;
  spawn.Dup(out[1], 1).Dup(err[1], 2).UnblockSignals();
  pid_t pid = spawn.Start(args);
  close(out[1]);
  close(err[1]);
  auto drain = [&] {
    char buf[65536];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) r.Out.append(buf, static_cast<size_t>(n));
    while ((n = read(err[0], buf, sizeof buf)) > 0) r.Err.append(buf, static_cast<size_t>(n));
  };
  if (pid > 0) {
    const double end = Deadline(seconds);
    int status = 0;
    bool exited = false;
    while (!exited && Now() < end) {
      drain();
      exited = waitpid(pid, &status, WNOHANG) == pid;
      if (exited) break;
      if (serve) {
        serve();
      } else {
        struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        poll(p, 2, 20);
      }
    }
    drain();
    if (!exited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    r.Status = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(out[0]);
  close(err[0]);
  return r;
}

TCaptured RunCurl(std::vector<std::string> args, const std::function<void()>& serve) {
  // A generous bound: on a loaded machine a program may hold a request for seconds (a login's password check
  // on a busy core), and a request curl gave up on is lost to the test.
  args.insert(args.begin(), {"curl", "-sS", "--max-time", std::to_string(Scaled(60)), "--noproxy", "*"});
  return RunCaptured(args, serve, 70);
}

namespace {

// An address "http://<IPv4 address>:<port><path>" taken apart; false when it is not one.
bool SplitHttpUrl(const std::string& url, sockaddr_in& to, std::string& host, std::string& path) {
  constexpr std::string_view kScheme = "http://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) return false;
  const size_t slash = url.find('/', kScheme.size());
  host = url.substr(kScheme.size(), slash == std::string::npos ? std::string::npos : slash - kScheme.size());
  path = slash == std::string::npos ? "/" : url.substr(slash);
  const size_t colon = host.find(':');
  if (colon == std::string::npos) return false;
  to = sockaddr_in{};
  to.sin_family = AF_INET;
  const unsigned long port = std::strtoul(host.c_str() + colon + 1, nullptr, 10);
  to.sin_port = htons(static_cast<uint16_t>(port));
  return port > 0 && port <= 0xFFFF && inet_pton(AF_INET, host.substr(0, colon).c_str(), &to.sin_addr) == 1;
}

// The fields as a form body, each "name=value" with its value URL-encoded as curl's --data-urlencode does
// (a blank as "+", every other byte but the letters, the digits and "-._~" as %XX), joined by "&".
std::string FormBody(const std::vector<std::string>& fields) {
  std::string body;
  for (const std::string& field : fields) {
    if (!body.empty()) body += '&';
    const size_t equals = field.find('=');
    body += field.substr(0, equals == std::string::npos ? 0 : equals + 1);
    for (size_t i = equals == std::string::npos ? 0 : equals + 1; i < field.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(field[i]);
      const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (letter_or_digit || c == '-' || c == '.' || c == '_' || c == '~') {
        body += static_cast<char>(c);
      } else if (c == ' ') {
        body += '+';
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        body += hex;
      }
    }
  }
  return body;
}

// The value of the head's field `name` (given in lower case; the field's name matched in any case); empty
// when the head has none.
std::string HeadField(const std::string& head, const std::string& name) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  size_t from = at + name.size() + 3;
  while (from < head.size() && head[from] == ' ') ++from;
  return head.substr(from, head.find("\r\n", from) - from);
}

// Sends the request on a connection of its own and reads the answer up to the end of its body (its
// Content-Length, else the server's close), within the bound; the whole answer, "" with the reason in `why`.
std::string Exchange(const sockaddr_in& to, const std::string& request, std::string& why) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    why = std::string("no connection: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return {};
  }
  std::string answer;
  size_t sent = 0, whole = std::string::npos;
  for (const double end = Deadline(60); answer.size() < whole;) {
    const double left = end - Now();
    pollfd p{fd, static_cast<short>(sent < request.size() ? POLLOUT : POLLIN), 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) {
      why = "no whole answer in time after " + std::to_string(answer.size()) + " bytes";
      break;
    }
    if (sent < request.size()) {
      const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
      continue;
    }
    char chunk[16384];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;  // the server closed the connection: the answer is whole
    answer.append(chunk, static_cast<size_t>(n));
    const size_t head = answer.find("\r\n\r\n");
    if (head != std::string::npos) {
      const std::string length = HeadField(answer.substr(0, head), "content-length");
      if (!length.empty()) whole = head + 4 + std::strtoul(length.c_str(), nullptr, 10);
    }
  }
  close(fd);
  return why.empty() ? answer : std::string();
}

// The body of an administrator's request with the BASIC credentials, asked from this process: a curl
// started for each request cost about 14 ms of CPU (most of it linking its libraries), and the tests ask
// thousands. A request that could not finish says why on the test's output, as curl would.
std::string AdminAnswer(const std::string& url, const std::string& password, const std::string* form) {
  sockaddr_in to{};
  std::string host, path, why;
  if (!SplitHttpUrl(url, to, host, path)) {
    std::fprintf(stderr, "admin request %s: not an http://address:port URL\n", url.c_str());
    return {};
  }
  TBuffer credentials;
  credentials.AppendStr("admin:" + password);
  credentials.Base64Encode();
  std::string request = std::string(form != nullptr ? "POST " : "GET ") + path +
                        " HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Basic " +
                        std::string(credentials.View()) + "\r\nAccept: */*\r\nConnection: close\r\n";
  if (form != nullptr)
    request +=
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form->size()) +
        "\r\n\r\n" + *form;
  else
    request += "\r\n";
  const std::string answer = Exchange(to, request, why);
  const size_t head = answer.find("\r\n\r\n");
  if (why.empty() && head == std::string::npos) why = "an answer without its head";
  if (why.empty() &&
      HeadField(answer.substr(0, head), "transfer-encoding").find("chunked") != std::string::npos)
    why = "a chunked answer";
  if (!why.empty()) {
    std::fprintf(stderr, "admin request %s: %s\n", url.c_str(), why.c_str());
    return {};
  }
  return answer.substr(head + 4);
}

}  // namespace

std::string AdminGet(const std::string& url, const std::string& password) {
  return AdminAnswer(url, password, nullptr);
}

std::string AdminPost(const std::string& url, const std::string& password,
                      const std::vector<std::string>& fields) {
  const std::string body = FormBody(fields);
  return AdminAnswer(url, password, &body);
}

std::string AsRead(std::string page) {
  for (size_t at; (at = page.find("&nbsp;")) != std::string::npos;) page.replace(at, 6, " ");
  return page;
}
