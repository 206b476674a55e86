#ifndef PELTRIX_OUTPUT_REPORT_DESTINATION_H_
#define PELTRIX_OUTPUT_REPORT_DESTINATION_H_

#include <string_view>

#include "store/program.h"
#include "store/sequence_table.h"
#include "text/text_output.h"

namespace peltrix::output {

// Opens `program.ReportFile` (the terminal for an empty answer, otherwise
// the typed name made absolute, with an overwrite question for an existing
// file) and asks again until it is open; writes the sequence listing into
// it; then sets `program.range` from the whole-length question or the BEGIN
// and END answers. A failing listing line or report line stops the program
// with the run-time error.
void ChooseReportAndRange(store::Program& program);

// True when `name` is an existing entry of the file system that is not a
// directory. Nothing is opened and no error is stored.
bool FileExists(std::string_view name);

// One line per sequence, "Seq #<n>  <name> = <length> bases", each checked:
// a failure stops the program with the run-time error.
void WriteSequenceListing(text::TextOutput& report,
                          const store::SequenceTable& table);

}  // namespace peltrix::output

#endif  // PELTRIX_OUTPUT_REPORT_DESTINATION_H_
