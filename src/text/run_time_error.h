#ifndef PELTRIX_TEXT_RUN_TIME_ERROR_H_
#define PELTRIX_TEXT_RUN_TIME_ERROR_H_

#include <cstdint>
#include <string>

#include "text/call_site.h"

namespace peltrix::text {

// "Runtime error NNN at SSSS:OOOO." followed by CR LF: the number in three
// digits with leading zeros, the location in upper-case hexadecimal.
std::string RunTimeErrorLine(int number, std::uint16_t segment,
                             std::uint16_t offset);

// The location shown for a call site: a hash of the source file's name and
// the line number.
void RunTimeErrorLocation(CallSite where, std::uint16_t* segment,
                          std::uint16_t* offset);

// Restores the terminal, writes the run-time error line to standard output
// and ends the process with `number` as exit code. Buffered disk output is
// lost.
[[noreturn]] void StopWithRunTimeError(int number,
                                       CallSite where = CallSite::Here());

// After an operation that is fatal on failure: stops with the pending error
// number when one is pending, otherwise does nothing.
void CheckIoError(CallSite where = CallSite::Here());

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_RUN_TIME_ERROR_H_
