#ifndef PELTRIX_TEXT_FIELD_SINK_H_
#define PELTRIX_TEXT_FIELD_SINK_H_

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

#include "text/call_site.h"
#include "text/checked_fields.h"
#include "text/fields.h"
#include "text/text_output.h"

namespace peltrix::text {

// A layout of lines (a report's block, a matrix file) is written once, as a
// template over the sink its fields go to, so that every destination gets
// the same bytes. A sink has these steps, each taking the place of its call
// last, for the sinks that stop there on failure:
//
//   Text(text, width)      the text right-aligned in `width`, never cut
//   Integer(value, width)  the decimal digits, "-" in front when negative
//   Real(value, width, decimals)
//                          the fixed-point real field of RealText
//   IntegerList(values, separator)
//                          each value in minimal width followed by
//                          `separator`
//   LineEnd()              carriage return and line feed
//
// The two sinks below write to a text output whose failures end the
// program, checked at every step or at every line end; the companion
// commands have one that appends to a string.

// The sink of a text output whose failures end the program: each step is
// the matching *OrStop writer of checked_fields.h, and its error line names
// the place of the call in the layout.
class CheckedFieldSink {
 public:
  explicit CheckedFieldSink(TextOutput& output) : output_(output) {}

  void Text(std::string_view text, int width,
            CallSite where = CallSite::Here()) {
    WriteTextOrStop(output_, text, width, where);
  }
  // The values written here are the program's own counts and numbers,
  // all within 32 bits.
  template <std::integral Number>
  void Integer(Number value, int width, CallSite where = CallSite::Here()) {
    WriteIntegerOrStop(output_, static_cast<std::int32_t>(value), width, where);
  }
  void Real(long double value, int width, int decimals,
            CallSite where = CallSite::Here()) {
    WriteRealOrStop(output_, value, width, decimals, where);
  }
  void IntegerList(std::span<const std::int16_t> values,
                   std::string_view separator,
                   CallSite where = CallSite::Here()) {
    WriteIntegerListOrStop(output_, values, separator, where, where);
  }
  void LineEnd(CallSite where = CallSite::Here()) {
    WriteLineEndOrStop(output_, where);
  }

 private:
  TextOutput& output_;
};

// The sink of a text output whose failures end the program at the end of
// each line: the fields are the plain write steps of fields.h, which a
// failure leaves pending (and the rest of the line then does nothing), and
// the line end is WriteLineEndOrStop, whose error line names the place of
// its call. For layouts of Text, Integer, Real and LineEnd.
class CheckedLineSink {
 public:
  explicit CheckedLineSink(TextOutput& output) : output_(output) {}

  void Text(std::string_view text, int width, CallSite = {}) {
    WriteText(output_, text, width);
  }
  // The values written here are the program's own counts and numbers,
  // all within 32 bits.
  template <std::integral Number>
  void Integer(Number value, int width, CallSite = {}) {
    WriteInteger(output_, static_cast<std::int32_t>(value), width);
  }
  void Real(long double value, int width, int decimals, CallSite = {}) {
    WriteReal(output_, value, width, decimals);
  }
  void LineEnd(CallSite where = CallSite::Here()) {
    WriteLineEndOrStop(output_, where);
  }

 private:
  TextOutput& output_;
};

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_FIELD_SINK_H_
