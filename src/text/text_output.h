#ifndef PELTRIX_TEXT_TEXT_OUTPUT_H_
#define PELTRIX_TEXT_TEXT_OUTPUT_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/call_site.h"
#include "text/terminal.h"

namespace peltrix::text {

// One text destination: the terminal (a device) or a disk file. Characters
// go through a 128-byte buffer. A device delivers the buffer at the end of
// every write step; a disk file writes it out when it is full and when the
// file is closed. Failures go to the pending error (io_error.h), never to the
// caller directly.
//
// A full buffer of a disk file filled by a step that stops the program on
// failure (StoppingSteps) is not written at once but gathered with the
// ones after it, and the gathered buffers go out in one write before
// anything else can be seen: a step on another output (on the screen only
// when the screen is not held, see HeldScreen), a create or close, a read or
// erase of the screen, a stop. When that write fails, the rest is
// written buffer by buffer from where it stopped, and the program stops with
// the error of the buffer that failed and the place of the step that filled
// it: the file, the screen and the error line are what writing each buffer
// at once gives, since that step would have stopped the program there.
class TextOutput {
 public:
  static constexpr std::size_t kBufferSize = 128;
  // Full buffers gathered at most before they are written.
  static constexpr std::size_t kGatheredBuffers = 256;
  // Spare bytes behind the buffer, so a short run of blanks can be copied
  // in one fixed-size piece.
  static constexpr std::size_t kBlankRun = 32;

  // Whether a failure of any step ends the program (kFatal): then each step
  // not marked by StoppingSteps is followed, before anything else happens,
  // by a marked step whose check finds its error, and the full buffers of
  // the unmarked steps are gathered too, each stopping at the place of the
  // next marked step. One written out before that step has come fails as
  // an unmarked step does: the error is left pending, the rest dropped.
  enum class Failures { kChecked, kFatal };

  TextOutput() = default;
  explicit TextOutput(Failures failures)
      : fatal_(failures == Failures::kFatal) {}
  // Releases the file without writing out the buffer: a program that stops
  // early loses what a file had not yet received.
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Binds a closed output to the terminal's screen. An open output is
  // closed first, as by Close.
  void BindDevice(Terminal& terminal);
  // Binds a closed output to the disk file `name`, taken whole (never cut
  // to a shorter path). An open output is closed first, as by Close. A
  // create or write of the file that the break key interrupts is not
  // retried: the break is acted on at `break_terminal` ("^C", exit 255), or
  // without one the step fails with EINTR.
  void BindFile(std::string_view name, Terminal* break_terminal = nullptr);

  // Creates the bound destination for writing; a disk file is created or
  // emptied. An open output is closed first. Not held back by a pending
  // error; a failure stores its number (the system's, mapped by
  // ErrorNumberFromErrno; a name holding a zero byte is refused as EINVAL).
  // Only a regular file is a disk file: a FIFO, device or socket at the
  // name is refused as ENXIO without waiting on it.
  void Create();
  // Writes out the buffer of a disk file and closes it, closing even when
  // that write fails and keeping the first error. Closing an output that is
  // not open stores 103.
  void Close();

  bool is_open() const { return open_; }
  bool is_device() const { return terminal_ != nullptr; }
  const std::string& name() const { return name_; }

  // One write step: `text` right-aligned in `width` (blanks in front when
  // the text is shorter; never cut). Does nothing while an error is pending;
  // stores 105 when the output is not open.
  void WriteField(std::string_view text, int width);

  // The bytes a write step may add at once: while no error is pending, the
  // output is an open disk file, no other output's gathered buffers wait
  // and none of this one's waits for the place of a stop, a step
  // WriteField(text, width) whose field (blanks and text) is no longer than
  // this only adds the field to the buffer, as AddField does, and neither
  // StoppingSteps around it nor a check after it changes anything. 0
  // otherwise.
  std::size_t QuickRoom() const;
  // Adds `blanks` blanks and `text`, at most QuickRoom() bytes in all, as
  // such a step does.
  void AddField(std::string_view text, std::size_t blanks);

  // Marks the steps made on `output` while it lives as ones after which the
  // caller stops the program at `where` when an error is pending (a step or
  // a group of steps, then CheckIoError(where)).
  class StoppingSteps {
   public:
    StoppingSteps(TextOutput& output, CallSite where);
    ~StoppingSteps();
    StoppingSteps(const StoppingSteps&) = delete;
    StoppingSteps& operator=(const StoppingSteps&) = delete;

   private:
    TextOutput& output_;
    const CallSite* saved_;
    CallSite where_;
  };

 private:
  // True when the break key interrupted a system call; acts on it when a
  // break terminal is bound (and then does not return).
  bool GiveWayToBreak();
  // Adds `count` bytes (blanks when `bytes` is nullptr); false when a
  // write-out failed and the rest of the step is dropped.
  bool Append(const char* bytes, std::size_t count);
  void Deliver();        // device: hands the buffer to the terminal
  int WriteOutBuffer();  // disk file: 0 or the error number
  // Disk file: keeps the full buffer for a later write; false when writing
  // out the gathered buffers failed and left the error pending.
  bool GatherBuffer();
  // Writes the gathered buffers; stops the program when that fails (or, for
  // a buffer whose place is not known yet, leaves the error pending and
  // drops the rest: false).
  bool WriteGathered();
  // Writes `size` bytes of a buffer as the buffer-by-buffer rule does:
  // 0 or the error number.
  int WriteBytes(const char* bytes, std::size_t size);

  Terminal* terminal_ = nullptr;
  Terminal* break_terminal_ = nullptr;
  std::string name_;
  int fd_ = -1;
  bool open_ = false;
  char buffer_[kBufferSize + kBlankRun] = {};
  std::size_t fill_ = 0;
  // Set while a step that stops on failure runs.
  const CallSite* stopping_site_ = nullptr;
  bool fatal_ = false;
  std::unique_ptr<char[]> gathered_;
  std::unique_ptr<CallSite[]> gathered_sites_;
  // The held screen's length at each gathered buffer (see HeldScreen).
  std::unique_ptr<std::uint64_t[]> gathered_screen_lengths_;
  std::size_t gathered_count_ = 0;
  // The gathered buffers from here on wait for the place of their stop.
  std::size_t open_sites_from_ = 0;

  friend void WriteGatheredFiles();
};

// A screen that keeps what is written to it in the process until it writes
// it out, and writes the gathered full buffers of disk files (below) before
// its own bytes leave. While one is set, a step on a device does not write
// out the gathered buffers: each records the screen's length when it was
// filled, and when one fails the screen is cut back to that length before
// the program stops, so nothing the stop at that step would not have shown
// ever leaves.
class HeldScreen {
 public:
  // Bytes written to the screen so far, the held ones included.
  virtual std::uint64_t WrittenLength() const = 0;
  // Drops the held bytes written after the first `length`.
  virtual void CutBackTo(std::uint64_t length) = 0;

 protected:
  ~HeldScreen() = default;
};
void SetHeldScreen(HeldScreen* screen);

// Writes the full buffers a disk file has gathered, if any (see TextOutput);
// stops the program with the run-time error when that write fails. Called
// before anything the user can see happens.
void WriteGatheredFiles();

// For tests: the function that writes a disk file's bytes (::write by
// default; nullptr puts it back), and whether full buffers are gathered at
// all (true by default; false writes each at once, as the plain rule says).
using FileWriteFunction = ssize_t (*)(int fd, const void* bytes,
                                      std::size_t size);
void SetFileWriteForTesting(FileWriteFunction write);
void SetFileGatheringForTesting(bool gather);

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_TEXT_OUTPUT_H_
