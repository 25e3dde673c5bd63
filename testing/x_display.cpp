/*
 * Runs a virtual X server as a child process and decodes window dumps. The constructor learns the
 * display name through a pipe, and RunOnDisplay hands such a name to a tool in its environment.
 * Parse must succeed before Rgb is called, since Rgb relies on the stored masks, line length and
 * byte order.
 */
#include "testing/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/process.h"

TVirtualDisplay::TVirtualDisplay(const std::string& xvfb, const std::string& screen) {
  // The server writes its display number to descriptor 3 when it is ready.
  int p[2];
  if (pipe(p) != 0) return;
  pid_ = TSpawn()
             .Dup(p[1], 3)
             .Open(2, "/dev/null", O_WRONLY)
             .Start({xvfb, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"});
  // With this copy open, read() would never report end of file if the server exited early.
  close(p[1]);
  std::string number;
  struct pollfd pfd = {p[0], POLLIN, 0};
  const double end = Deadline(20);
  while (pid_ > 0 && number.find('\n') == std::string::npos && Now() < end && poll(&pfd, 1, 500) >= 0) {
    char c[16];
    ssize_t n = read(p[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, static_cast<size_t>(n));
  }
  close(p[0]);
  // Only the newline proves the number complete: "1" may be the start of "12\n", which gives
  // ":12".
  if (number.find('\n') != std::string::npos) name_ = ":" + number.substr(0, number.find('\n'));
}

TVirtualDisplay::~TVirtualDisplay() {
  // The check matters, as kill() with -1 signals every process it may.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

int RunOnDisplay(const std::vector<std::string>& args, const std::string& display) {
  TProcess p;
  if (!p.Start(args, {"DISPLAY=" + display})) return -1;
  return p.Wait(20);
}

namespace {

// The uint8_t casts keep bytes from 0x80 up from being sign-extended. The caller ensures that four
// bytes exist at the offset.
uint32_t Be(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// The bits of a channel, shifted down to bit 0.
uint32_t Channel(uint32_t v, uint32_t mask) {
  // A zero mask would keep the loop below running forever.
  if (!mask) return 0;
  while (!(mask & 1)) {
    mask >>= 1;
    v >>= 1;
  }
  // Mask 0xFF00 and value 0x123456 end as 0xFF and 0x1234, giving 0x34.
  return v & mask;
}

}  // namespace

bool TXwdImage::Parse(const std::string& s) {
  if (s.size() < 100) return false;
  uint32_t header_size = Be(s, 0);
  Width = Be(s, 16);
  Height = Be(s, 20);
  ByteOrder = Be(s, 28);
  BitsPerPixel = Be(s, 44);
  BytesPerLine = Be(s, 48);
  for (int i = 0; i < 3; ++i) Masks[i] = Be(s, 56 + 4 * static_cast<size_t>(i));
  uint32_t colours = Be(s, 76);
  // The pixels follow the colour map of 12 bytes an entry: a 100-byte header and 256 colours put
  // them at 3172.
  size_t start = header_size + size_t{colours} * 12;
  if (BitsPerPixel != 32 || s.size() < start + size_t{BytesPerLine} * Height) return false;
  Pixels = s.substr(start);
  return true;
}

void TXwdImage::Rgb(uint32_t x, uint32_t y, uint32_t& r, uint32_t& g, uint32_t& b) const {
  // Rows are BytesPerLine apart, which may exceed Width * 4; x and y must lie inside the image.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Pixels.data()) + y * BytesPerLine + x * 4;
  uint32_t v = ByteOrder == 0 ? (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                              : (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
  r = Channel(v, Masks[0]);
  g = Channel(v, Masks[1]);
  b = Channel(v, Masks[2]);
}

uint32_t TXwdImage::Rgb(uint32_t x, uint32_t y) const {
  uint32_t r = 0, g = 0, b = 0;
  Rgb(x, y, r, g, b);
  return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}
