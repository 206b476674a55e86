#include "output/matrix_output.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "output/matrix_file_layout.h"
#include "output/path_names.h"
#include "text/checked_fields.h"
#include "text/console_answers.h"
#include "text/field_sink.h"
#include "text/run_time_error.h"

namespace peltrix::output {

namespace {

using store::Program;

// The ".mat" file: n, the n names, then rows 2 to n.
void WriteLowerMatrix(text::TextOutput& file, const store::SequenceTable& table,
                      const store::DistanceMatrix& matrix) {
  text::CheckedLineSink out(file);
  const int n = table.Count;
  WriteMatCountLine(out, n);
  for (int k = 1; k <= n; ++k) WriteMatrixNameLine(out, table.Sequence(k).Name);
  for (int i = 2; i <= n; ++i) {
    WriteMatRow(out, i, [&](int j) { return matrix(j, i); });
  }
}

// The ".ut" file: the n names, an empty line, then rows 1 to n.
void WriteUpperMatrix(text::TextOutput& file, const store::SequenceTable& table,
                      const store::DistanceMatrix& matrix) {
  text::CheckedLineSink out(file);
  const int n = table.Count;
  for (int k = 1; k <= n; ++k) WriteMatrixNameLine(out, table.Sequence(k).Name);
  out.LineEnd();
  for (int i = 1; i <= n; ++i) {
    WriteUpperRow(out, i, n, [&](int j) { return matrix(i, j); });
  }
}

using MatrixWriter = void (*)(text::TextOutput&, const store::SequenceTable&,
                              const store::DistanceMatrix&);

// Creates the file `name` (replacing one that exists), writes it and closes
// it. Each step is fatal on failure.
void WriteMatrixFile(const std::string& name, MatrixWriter writer,
                     Program& program) {
  text::TextOutput file(text::TextOutput::Failures::kFatal);
  file.BindFile(name, &program.console.terminal);
  file.Create();
  text::CheckIoError();
  writer(file, program.table, program.matrix);
  file.Close();
  text::CheckIoError();
}

// True when `name` leads, by whatever path, to the file `file`.
bool NamesFile(const std::string& name, const store::FileIdentity& file) {
  if (!file.known || name.find('\0') != std::string::npos) return false;
  struct stat status;
  return ::stat(name.c_str(), &status) == 0 &&
         static_cast<std::uint64_t>(status.st_dev) == file.device &&
         static_cast<std::uint64_t>(status.st_ino) == file.inode;
}

// The two refusal lines of one matrix file.
struct Refusals {
  std::string_view report;
  std::string_view save_file;
};

// Asks `question`; the answer becomes the flag. On yes writes the file,
// unless it is the file the report is being written to or the save file
// the sequences were loaded from.
void OfferMatrixFile(Program& program, std::string_view question,
                     const std::string& name, MatrixWriter writer,
                     const Refusals& refusals) {
  text::WriteKeyQuestionOrStop(program.console, question);
  program.AskMatrixFiles =
      text::FoldUpper(text::ReadKeyAnswer(program.console.input)) == 'Y';
  if (!program.AskMatrixFiles) return;
  if (name == program.ReportFileName) {
    text::WriteLineOrStop(program.console.screen, refusals.report);
    return;
  }
  // Looked at just before the file is written, so a link made meanwhile
  // is seen too.
  if (NamesFile(name, program.save_file)) {
    text::WriteLineOrStop(program.console.screen, refusals.save_file);
    return;
  }
  WriteMatrixFile(name, writer, program);
}

}  // namespace

void WriteMatrixOutputs(store::Program& program) {
  text::CheckedLineSink report(program.ReportFile);
  const int n = program.table.Count;
  WriteMatrixBlockHeader(report, n);
  for (int i = 2; i <= n; ++i) {
    WriteMatrixBlockRow(report, i, [&](int j) { return program.matrix(j, i); });
  }
  const MatrixFileNames names = MatrixFileNamesFor(program.ReportFileName);
  if (!program.AskMatrixFiles) return;
  // "an lower" is the question's own wording, kept on purpose: scripts and
  // users wait for this exact text.
  OfferMatrixFile(program, "Need an lower matrix?", names.lower,
                  WriteLowerMatrix,
                  {"The lower matrix file would replace the report: not "
                   "written.",
                   "The lower matrix file would replace the save file: not "
                   "written."});
  OfferMatrixFile(program,
                  "Need to build a file with the upper triangle? (As per "
                  "Arbex)",
                  names.upper, WriteUpperMatrix,
                  {"The upper triangle file would replace the report: not "
                   "written.",
                   "The upper triangle file would replace the save file: not "
                   "written."});
}

}  // namespace peltrix::output
