#include "text/checked_fields.h"

#include "text/fields.h"
#include "text/run_time_error.h"

namespace peltrix::text {

void WriteTextOrStop(TextOutput& output, std::string_view text, int width,
                     CallSite where) {
  {
    const TextOutput::StoppingSteps steps(output, where);
    WriteText(output, text, width);
  }
  CheckIoError(where);
}

void WriteIntegerOrStop(TextOutput& output, std::int32_t value, int width,
                        CallSite where) {
  {
    const TextOutput::StoppingSteps steps(output, where);
    WriteInteger(output, value, width);
  }
  CheckIoError(where);
}

void WriteRealOrStop(TextOutput& output, long double value, int width,
                     int decimals, CallSite where) {
  {
    const TextOutput::StoppingSteps steps(output, where);
    WriteReal(output, value, width, decimals);
  }
  CheckIoError(where);
}

void WriteLineEndOrStop(TextOutput& output, CallSite where) {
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

}  // namespace peltrix::text
