#ifndef PELTRIX_TEXT_CHECKED_FIELDS_H_
#define PELTRIX_TEXT_CHECKED_FIELDS_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "text/call_site.h"
#include "text/text_output.h"

namespace peltrix::text {

// The write steps of fields.h for output whose failure ends the program:
// each makes its step and then, when an error is pending (its own or one
// left by an earlier step), stops with the run-time error, as CheckIoError
// does. The error line names `where`, the caller's place by default, so
// each call that fails shows its own location.
void WriteTextOrStop(TextOutput& output, std::string_view text, int width,
                     CallSite where = CallSite::Here());
void WriteIntegerOrStop(TextOutput& output, std::int32_t value, int width,
                        CallSite where = CallSite::Here());
void WriteRealOrStop(TextOutput& output, long double value, int width,
                     int decimals, CallSite where = CallSite::Here());
void WriteLineEndOrStop(TextOutput& output, CallSite where = CallSite::Here());
// WriteLine, then the check.
void WriteLineOrStop(TextOutput& output, std::string_view text,
                     CallSite where = CallSite::Here());

// For each of `values` in turn, WriteIntegerOrStop(output, value, 0,
// number_site) and then WriteTextOrStop(output, separator, 0,
// separator_site): the same steps with the same effects, the fields that
// fit in the buffer as it stands copied in one run.
void WriteIntegerListOrStop(TextOutput& output,
                            std::span<const std::int16_t> values,
                            std::string_view separator, CallSite number_site,
                            CallSite separator_site);

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_CHECKED_FIELDS_H_
