#include "text/gathered_screen.h"

#include <cstring>

#include "text/program_stop.h"
#include "text/text_output.h"

namespace peltrix::text {
namespace {

GatheredScreen* active_screen = nullptr;

void FlushActiveScreen() {
  if (active_screen != nullptr) (void)active_screen->Flush();
}

}  // namespace

GatheredScreen::GatheredScreen(Terminal& screen, Mode mode)
    : screen_(screen), mode_(mode) {
  active_screen = this;
  SetStopScreenFlush(FlushActiveScreen);
  if (mode_ == Mode::kBlocks) SetHeldScreen(this);
}

GatheredScreen::~GatheredScreen() {
  if (mode_ == Mode::kBlocks) SetHeldScreen(nullptr);
  (void)Flush();
  if (active_screen == this) {
    active_screen = nullptr;
    SetStopScreenFlush(nullptr);
  }
}

int GatheredScreen::ReadLineByte() {
  WriteGatheredFiles();
  (void)Flush();
  return screen_.ReadLineByte();
}

int GatheredScreen::ReadKeyByte() {
  WriteGatheredFiles();
  (void)Flush();
  return screen_.ReadKeyByte();
}

void GatheredScreen::ClearToLineEnd() {
  WriteGatheredFiles();
  (void)Flush();
  screen_.ClearToLineEnd();
}

void GatheredScreen::SetFileNameCompletion(bool on) {
  screen_.SetFileNameCompletion(on);
}

int GatheredScreen::Write(std::string_view bytes) {
  int error = 0;
  if (fill_ + bytes.size() > kBlockSize) {
    error = Flush();
    // A break that came while the gathered bytes went out (a full pipe or
    // a held terminal lets the write wait) is acted on now, as the next
    // write step would have done had they gone out step by step.
    ActOnBreak(*this);
    if (bytes.size() >= kBlockSize) {
      WriteGatheredFiles();
      written_ += bytes.size();
      const int direct = screen_.Write(bytes);
      ActOnBreak(*this);
      return error != 0 ? error : direct;
    }
  }
  std::memcpy(buffer_ + fill_, bytes.data(), bytes.size());
  fill_ += bytes.size();
  written_ += bytes.size();
  if (mode_ == Mode::kLines && bytes.find('\n') != std::string_view::npos) {
    const int flushed = Flush();
    if (error == 0) error = flushed;
    ActOnBreak(*this);
  }
  return error;
}

void GatheredScreen::CutBackTo(std::uint64_t length) {
  // Only held bytes can be taken back.
  if (length >= written_) return;
  const std::uint64_t drop = written_ - length;
  const std::size_t held =
      drop < fill_ ? static_cast<std::size_t>(drop) : fill_;
  fill_ -= held;
  written_ -= held;
}

int GatheredScreen::Flush() {
  if (fill_ == 0) return 0;
  WriteGatheredFiles();
  const std::size_t size = fill_;
  // Emptied first: a stop that comes while the bytes are written must not
  // write them a second time.
  fill_ = 0;
  return screen_.Write(std::string_view(buffer_, size));
}

}  // namespace peltrix::text
