#ifndef PELTRIX_STORE_PROGRAM_H_
#define PELTRIX_STORE_PROGRAM_H_

#include <cstdint>
#include <string>

#include "store/distance_matrix.h"
#include "store/file_identity.h"
#include "store/sequence_table.h"
#include "text/console.h"
#include "text/text_output.h"

namespace peltrix::store {

// The alignment positions a pass compares, counted from 1, inclusive. In a
// whole-length pass `BeginPosition` is 1 and each pair runs to its own
// common length; `EndPosition` is then not used.
struct AnalysisRange {
  bool WholeLength = true;
  std::int16_t BeginPosition = 1;
  std::int16_t EndPosition = 0;
};

// The program-wide store that the operations of a run share. Its naming is
// mixed on purpose: the PascalCase fields (`GapCharacter`, `ReportFile`,
// `Count`, `Length`, `Bases`, ...) carry the names this program's
// documents have always given them; the snake_case ones (`console`,
// `table`, `matrix`, `range`, `slots`) are the code's own handles.
struct Program {
  explicit Program(text::Console& c) : console(c) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  text::Console& console;

  unsigned char GapCharacter = '-';
  SequenceTable table;
  FileIdentity save_file;  // the file the table was loaded from
  DistanceMatrix matrix;

  AnalysisRange range;
  text::TextOutput ReportFile;
  std::string ReportFileName;  // empty for the console
  bool AskMatrixFiles = true;
};

}  // namespace peltrix::store

#endif  // PELTRIX_STORE_PROGRAM_H_
