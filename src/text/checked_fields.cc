#include "text/checked_fields.h"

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
  std::size_t next = 0;
  while (next < values.size()) {
    // Whole fields while they fit in the room found; the one that does not
    // (or the first, when no room can be had) is made as its own step,
    // which may write out a full buffer or stop, and the room is found
    // again.
    std::size_t room = output.QuickRoom();
    for (; next < values.size(); ++next) {
      const FieldText number = IntegerText(values[next]);
      if (number.size > room) {
        WriteIntegerOrStop(output, values[next], 0, number_site);
        WriteTextOrStop(output, separator, 0, separator_site);
        ++next;
        break;
      }
      output.AddField(number.view(), 0);
      room -= number.size;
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
