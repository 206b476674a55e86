#include "text/checked_fields.h"

#include <cstring>

#include "text/fields.h"
#include "text/run_time_error.h"

namespace peltrix::text {
namespace {

// Makes the step WriteField(text, width) when it only adds the field to the
// buffer (see QuickRoom), where marking it and checking after it would
// change nothing; false, having done nothing, otherwise.
bool QuickStep(TextOutput& output, std::string_view text, int width) {
  const std::size_t blanks =
      width > 0 && static_cast<std::size_t>(width) > text.size()
          ? static_cast<std::size_t>(width) - text.size()
          : 0;
  if (blanks + text.size() > output.QuickRoom()) return false;
  output.AddField(text, blanks);
  return true;
}

}  // namespace

void WriteTextOrStop(TextOutput& output, std::string_view text, int width,
                     CallSite where) {
  if (QuickStep(output, text, width)) return;
  {
    const TextOutput::StoppingSteps steps(output, where);
    WriteText(output, text, width);
  }
  CheckIoError(where);
}

void WriteIntegerOrStop(TextOutput& output, std::int32_t value, int width,
                        CallSite where) {
  const FieldText field = IntegerText(value);
  if (QuickStep(output, field.view(), width)) return;
  {
    const TextOutput::StoppingSteps steps(output, where);
    WriteText(output, field.view(), width);
  }
  CheckIoError(where);
}

void WriteRealOrStop(TextOutput& output, long double value, int width,
                     int decimals, CallSite where) {
  const FieldText field = RealText(value, decimals);
  if (QuickStep(output, field.view(), width)) return;
  {
    const TextOutput::StoppingSteps steps(output, where);
    WriteText(output, field.view(), width);
  }
  CheckIoError(where);
}

void WriteLineEndOrStop(TextOutput& output, CallSite where) {
  if (QuickStep(output, "\r\n", 0)) return;
  {
    const TextOutput::StoppingSteps steps(output, where);
    WriteLineEnd(output);
  }
  CheckIoError(where);
}

void WriteLineOrStop(TextOutput& output, std::string_view text,
                     CallSite where) {
  {
    const TextOutput::StoppingSteps steps(output, where);
    WriteLine(output, text);
  }
  CheckIoError(where);
}

void WriteIntegerListOrStop(TextOutput& output,
                            std::span<const std::int16_t> values,
                            std::string_view separator, CallSite number_site,
                            CallSite separator_site) {
  // A number's text and a short separator after it, formed together: "-"
  // and five digits at most.
  constexpr std::size_t kLongestNumber = 6;
  constexpr std::size_t kJoinedSeparator = 10;
  const bool join = separator.size() <= kJoinedSeparator;
  std::size_t next = 0;
  while (next < values.size()) {
    // Whole fields while they fit in the room found; the one that does not
    // (or the first, when no room can be had) is made as its own step,
    // which may write out a full buffer or stop, and the room is found
    // again.
    std::size_t room = output.QuickRoom();
    for (; next < values.size(); ++next) {
      char text[kLongestNumber + kJoinedSeparator];
      std::size_t size = 0;
      std::int32_t value = values[next];
      if (value < 0) {
        text[size++] = '-';
        value = -value;
      }
      auto magnitude = static_cast<std::uint32_t>(value);
      char digits[5];
      std::size_t count = 0;
      do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      while (count > 0) text[size++] = digits[--count];
      if (size > room) {
        WriteIntegerOrStop(output, values[next], 0, number_site);
        WriteTextOrStop(output, separator, 0, separator_site);
        ++next;
        break;
      }
      if (join && size + separator.size() <= room) {
        // Both steps only fill the buffer: one copy does for the two.
        if (!separator.empty()) {
          std::memcpy(text + size, separator.data(), separator.size());
          size += separator.size();
        }
        output.AddField(std::string_view(text, size), 0);
        room -= size;
        continue;
      }
      output.AddField(std::string_view(text, size), 0);
      room -= size;
      if (separator.size() > room) {
        WriteTextOrStop(output, separator, 0, separator_site);
        ++next;
        break;
      }
      output.AddField(separator, 0);
      room -= separator.size();
    }
  }
}

}  // namespace peltrix::text
