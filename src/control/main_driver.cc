#include "control/main_driver.h"

#include <string>

#include "analysis/pair_comparison.h"
#include "output/matrix_output.h"
#include "output/report_destination.h"
#include "savefile/save_file_loader.h"
#include "store/base_codes.h"
#include "text/checked_fields.h"
#include "text/console.h"
#include "text/console_answers.h"
#include "text/run_time_error.h"

namespace peltrix::control {
namespace {

// Asks for the gap character until the answer has one; the first character
// counts, folded to upper case.
unsigned char AskGapCharacter(text::Console& console) {
  std::string answer;
  while (answer.empty()) {
    text::WriteLineOrStop(console.screen, "What is the gap character?");
    answer = text::ReadLineAnswer(console.input, 255);
    text::CheckIoError();
  }
  return text::FoldUpper(static_cast<unsigned char>(answer[0]));
}

// "seqment" is the prompt's own spelling, kept on purpose: scripts and
// users wait for this exact text.
bool AskAnotherSegment(text::Console& console) {
  text::WriteKeyQuestionOrStop(console, "Analyze another seqment? [y/n]");
  return text::FoldUpper(text::ReadKeyAnswer(console.input)) == 'Y';
}

}  // namespace

int RunProgram(text::Terminal& terminal) {
  text::Console console(terminal);
  store::Program program(console);
  savefile::PlatformMemoryProbe memory;
  return Run(program, memory);
}

int Run(store::Program& program, savefile::MemoryProbe& memory) {
  text::Console& console = program.console;
  text::WriteLineOrStop(console.screen, "Peltrix");
  program.GapCharacter = AskGapCharacter(console);

  if (savefile::LoadSaveFile(program, memory) ==
      savefile::LoadOutcome::kStopped) {
    return 0;
  }
  if (program.table.Count == 0) return 0;

  for (int number = 1; number <= program.table.Count; ++number) {
    store::TranslateBases(program.table.Sequence(number), program.GapCharacter);
  }

  // A whole-length pass is always the last; after a range pass the user
  // chooses. The report of a pass is closed before that question.
  for (bool another = true; another;) {
    output::ChooseReportAndRange(program);
    analysis::ComparePairs(program);
    output::WriteMatrixOutputs(program);
    program.ReportFile.Close();
    text::CheckIoError();
    another = !program.range.WholeLength && AskAnotherSegment(console);
  }

  program.table.Release();
  text::WriteLineOrStop(console.screen, "That's all folks ...");
  return 0;
}

}  // namespace peltrix::control
