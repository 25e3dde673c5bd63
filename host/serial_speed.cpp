// Kept apart from the termios users: the kernel's terminal header and the C library's <termios.h> define
// the same names.
#include "host/serial_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool SetOtherSpeed(int fd, uint32_t bauds) {
  struct termios2 tio {};
  if (bauds == 0 || ::ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = bauds;
  tio.c_ospeed = bauds;
  if (::ioctl(fd, TCSETS2, &tio) != 0) return false;
  return ReadOutputSpeed(fd) == bauds;
}

uint32_t ReadOutputSpeed(int fd) {
  struct termios2 tio {};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}
