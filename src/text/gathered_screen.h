#ifndef PELTRIX_TEXT_GATHERED_SCREEN_H_
#define PELTRIX_TEXT_GATHERED_SCREEN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/terminal.h"
#include "text/text_output.h"

namespace peltrix::text {

// The screen of a terminal with its bytes gathered into fewer writes. On a
// terminal (kLines) what has gathered is written at each line end; on a file
// or a pipe (kBlocks) when 4 KiB have gathered. Either way it is written
// before every read of an answer, before an erase, when the program stops
// (the break key, the end of input, the run-time error stop: before their
// own last output) and when the screen goes, so a prompt is always visible
// before the program waits and the bytes keep the order of writing.
// On a file or a pipe the screen is held (HeldScreen): the disk files'
// gathered buffers stay gathered across screen steps, as the screen's own
// bytes do. The program has at most one at a time.
class GatheredScreen : public Terminal, public HeldScreen {
 public:
  enum class Mode { kLines, kBlocks };
  static constexpr std::size_t kBlockSize = 4096;

  GatheredScreen(Terminal& screen, Mode mode);
  // Writes out what has gathered.
  ~GatheredScreen() override;
  GatheredScreen(const GatheredScreen&) = delete;
  GatheredScreen& operator=(const GatheredScreen&) = delete;

  int ReadLineByte() override;
  int ReadKeyByte() override;
  void PrepareKeyRead() override { screen_.PrepareKeyRead(); }
  // Gathers `bytes`; gives the error of a write-out it made, else 0.
  int Write(std::string_view bytes) override;
  void ClearToLineEnd() override;
  void SetFileNameCompletion(bool on) override;

  // Writes out what has gathered; gives 0 or the screen's error.
  int Flush();

  std::uint64_t WrittenLength() const override { return written_; }
  void CutBackTo(std::uint64_t length) override;

 private:
  Terminal& screen_;
  Mode mode_;
  char buffer_[kBlockSize] = {};
  std::size_t fill_ = 0;
  // Bytes given to Write so far (less what a cut dropped).
  std::uint64_t written_ = 0;
};

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_GATHERED_SCREEN_H_
