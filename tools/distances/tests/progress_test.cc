#include "distances/command/progress.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "random_alignment.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;

TEST(ProgressLine, ShowsPercentPairsRateAndTimeLeft) {
  const struct {
    std::uint64_t done, total;
    double elapsed;
    const char* line;
  } cases[] = {
      {0, 1770, 0.0, "peltrix-dist: 0%, 0 of 1,770 pairs"},
      // No pair yet, or no time to measure: no rate and no time left.
      {0, 1770, 1.5, "peltrix-dist: 0%, 0 of 1,770 pairs"},
      {12, 1770, 0.0, "peltrix-dist: 0%, 12 of 1,770 pairs"},
      {885, 1770, 0.5,
       "peltrix-dist: 50%, 885 of 1,770 pairs, 1,770 pairs/s, 0:00:01 left"},
      // The percentage is rounded down: 100% only when done.
      {999, 1000, 1.0,
       "peltrix-dist: 99%, 999 of 1,000 pairs, 999 pairs/s, 0:00:00 left"},
      {1770, 1770, 2.0,
       "peltrix-dist: 100%, 1,770 of 1,770 pairs, 885 pairs/s, 0:00:00 left"},
      {1234567890, 4999950000, 100.0,
       "peltrix-dist: 24%, 1,234,567,890 of 4,999,950,000 pairs, 12,345,679 "
       "pairs/s, 0:05:05 left"},
      {12345678, 49995000, 100.0,  // the manual's example
       "peltrix-dist: 24%, 12,345,678 of 49,995,000 pairs, 123,457 pairs/s, "
       "0:05:05 left"},
      {1, 100001, 1.0,
       "peltrix-dist: 0%, 1 of 100,001 pairs, 1 pairs/s, 27:46:40 left"},
      {100, 100, 1.0,
       "peltrix-dist: 100%, 100 of 100 pairs, 100 pairs/s, 0:00:00 left"},
      {0, 0, 0.0, "peltrix-dist: 100%, 0 of 0 pairs"},
      {7, 5, 1.0, "peltrix-dist: 100%, 5 of 5 pairs, 5 pairs/s, 0:00:00 left"},
      {18446744073709551615u, 18446744073709551615u, 0.0,
       "peltrix-dist: 100%, 18,446,744,073,709,551,615 of "
       "18,446,744,073,709,551,615 pairs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ProgressLine(c.done, c.total, c.elapsed), c.line);
  }
}

// Each redraw of the line fits the terminal's width: a wider one would
// wrap, and the next redraw would overwrite only its last row.
TEST(Progress, IsCutToANarrowTerminal) {
  TempDir dir;
  const testing::TextAlignment text =
      testing::RandomAlignment(5, {.sequences = 60, .length = 2000});
  ASSERT_TRUE(WriteFileBytes(dir.File("big.fasta"), testing::ToFasta(text)));
  constexpr int kColumns = 30;
  peltrix::testing::PtySession session;
  ASSERT_TRUE(session.Start({PELTRIX_DIST_BINARY, dir.File("big.fasta")}, "",
                            24, kColumns));
  peltrix::testing::ProcessEnd end;
  ASSERT_TRUE(session.WaitForExit(&end, 20000));
  EXPECT_EQ(end.code, 0);
  session.ReadScreen(100);
  std::vector<std::string> redraws;
  std::string screen = session.screen();
  // The line naming the rule comes once the progress line is erased.
  const std::size_t rule = screen.find("peltrix-dist: A, C, G, T compared");
  ASSERT_NE(rule, std::string::npos) << session.Report();
  screen.erase(rule);
  for (std::size_t at; (at = screen.find("\x1b[K")) != std::string::npos;) {
    screen.erase(at, 3);
  }
  for (std::size_t at = 0; at < screen.size();) {
    std::size_t next = screen.find('\r', at + 1);
    if (next == std::string::npos) next = screen.size();
    redraws.push_back(screen.substr(at, next - at));
    at = next;
  }
  ASSERT_FALSE(redraws.empty()) << session.Report();
  for (const std::string& redraw : redraws) {
    EXPECT_LT(redraw.size(), 1u + kColumns) << redraw;  // with its "\r"
  }
  EXPECT_NE(session.screen().find("\rpeltrix-dist: 100%, 1,770 of "),
            std::string::npos)
      << session.Report();
}

}  // namespace
}  // namespace peltrix::dist
