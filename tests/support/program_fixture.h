/*
 * Puts the state that a program test shares with the process, such as the I/O error and the
 * working directory, into a known condition before each test and resets it afterwards. Tests can
 * fill the table through AddSequence and read the finished report through CloseReport.
 */
#ifndef PELTRIX_TESTS_SUPPORT_PROGRAM_FIXTURE_H_
#define PELTRIX_TESTS_SUPPORT_PROGRAM_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "savefile/memory_probe.h"
#include "store/program.h"
#include "support/memory_doubles.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"
#include "text/console.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace peltrix::testing {

// A program over a scripted terminal, run in a fresh temporary directory.
class ProgramInTempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text::SetIoError(0);
    text::ClearBreak();
    in_temp_.emplace(temp_.path());
    // The name the process itself sees, links resolved.
    std::error_code error;
    directory_ = std::filesystem::current_path(error).native();
    ASSERT_FALSE(error);
  }

  void TearDown() override {
    // The test may have closed the report already. Closing comes before the error reset, so that
    // an error it sets does not reach the next test.
    if (program_.ReportFile.is_open()) program_.ReportFile.Close();
    text::SetIoError(0);
    in_temp_.reset();
  }

  // Count is the index of the next free slot, so the record goes in before Count grows; the table
  // then owns it.
  void AddSequence(const std::string& name, std::int16_t length) {
    store::SequenceTable& table = program_.table;
    auto record = std::make_unique<store::SequenceRecord>();
    record->Name = name;
    record->Length = length;
    table.slots[table.Count] = std::move(record);
    ++table.Count;
  }

  std::string InDirectory(const std::string& name) const {
    return directory_ + "/" + name;
  }

  // Closes the report so that its file holds everything written to it.
  std::string CloseReport() {
    program_.ReportFile.Close();
    EXPECT_EQ(text::FetchIoError(), 0);
    return ReadFileBytes(program_.ReportFileName);
  }

  TempDir temp_;
  std::optional<ScopedWorkingDirectory> in_temp_;
  std::string directory_;
  // Declaration order matters: console_ is built on terminal_ and program_ on console_, and
  // destruction runs in reverse.
  ScriptedTerminal terminal_;
  text::Console console_{terminal_};
  store::Program program_{console_};
};

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_PROGRAM_FIXTURE_H_
