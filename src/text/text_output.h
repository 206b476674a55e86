#ifndef PELTRIX_TEXT_TEXT_OUTPUT_H_
#define PELTRIX_TEXT_TEXT_OUTPUT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "text/terminal.h"

namespace peltrix::text {

// One text destination: the terminal (a device) or a disk file. Characters
// go through a 128-byte buffer. A device delivers the buffer at the end of
// every write step; a disk file writes it out when it is full and when the
// file is closed. Failures go to the pending error (io_error.h), never to the
// caller directly.
class TextOutput {
 public:
  static constexpr std::size_t kBufferSize = 128;

  TextOutput() = default;
  // Releases the file without writing out the buffer: a program that stops
  // early loses what a file had not yet received.
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Binds a closed output to the terminal's screen. An open output is
  // closed first, as by Close.
  void BindDevice(Terminal& terminal);
  // Binds a closed output to the disk file `name`, taken whole (never cut
  // to a shorter path). An open output is closed first, as by Close.
  void BindFile(std::string_view name);

  // Creates the bound destination for writing; a disk file is created or
  // emptied. An open output is closed first. Not held back by a pending
  // error; a failure stores its number (the system's, mapped by
  // ErrorNumberFromErrno; a name holding a zero byte is refused as EINVAL).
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

 private:
  // Adds `count` bytes (blanks when `bytes` is nullptr); false when a
  // write-out failed and the rest of the step is dropped.
  bool Append(const char* bytes, std::size_t count);
  void Deliver();        // device: hands the buffer to the terminal
  int WriteOutBuffer();  // disk file: 0 or the error number

  Terminal* terminal_ = nullptr;
  std::string name_;
  int fd_ = -1;
  bool open_ = false;
  char buffer_[kBufferSize] = {};
  std::size_t fill_ = 0;
};

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_TEXT_OUTPUT_H_
