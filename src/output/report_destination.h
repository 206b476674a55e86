#ifndef PELTRIX_OUTPUT_REPORT_DESTINATION_H_
#define PELTRIX_OUTPUT_REPORT_DESTINATION_H_

#include <concepts>
#include <string_view>

#include "store/program.h"
#include "store/sequence_table.h"
#include "text/text_output.h"

namespace peltrix::output {

// The report line of a whole-length pass, after the listing.
inline constexpr std::string_view kWholeLengthLine = "Whole sequence analyzed";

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

// The listing line of sequence `number` to the field sink `out`
// (text/field_sink.h): "Seq #<number>  <name> = <length> bases", the name
// written by store::WriteName.
template <typename Sink>
void WriteListingLine(Sink& out, std::integral auto number,
                      std::string_view name, std::integral auto length) {
  out.Text("Seq #", 0);
  out.Integer(number, 0);
  out.Text("  ", 0);
  store::WriteName(out, name, 0);
  out.Text(" = ", 0);
  out.Integer(length, 0);
  out.Text(" bases", 0);
  out.LineEnd();
}

// The listing line of each sequence of `table`, each line checked: a
// failure stops the program with the run-time error.
void WriteSequenceListing(text::TextOutput& report,
                          const store::SequenceTable& table);

}  // namespace peltrix::output

#endif  // PELTRIX_OUTPUT_REPORT_DESTINATION_H_
