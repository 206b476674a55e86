#ifndef PELTRIX_TESTS_SUPPORT_TERMINAL_SETTINGS_H_
#define PELTRIX_TESTS_SUPPORT_TERMINAL_SETTINGS_H_

#include <termios.h>

namespace peltrix::testing {

// True when the two settings agree in every flag and control character:
// everything a terminal changes or should leave alone.
bool SameTerminalSettings(const termios& a, const termios& b);

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_TERMINAL_SETTINGS_H_
