/*
 * Compares two termios values by their four flag words and control characters; line speeds are not
 * compared.
 */
#include "support/terminal_settings.h"

#include <cstring>

namespace peltrix::testing {

bool SameTerminalSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace peltrix::testing
