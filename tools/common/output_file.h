#ifndef PELTRIX_TOOLS_COMMON_OUTPUT_FILE_H_
#define PELTRIX_TOOLS_COMMON_OUTPUT_FILE_H_

#include <sys/types.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/tool_files.h"

// The output file of the companion commands: standard output, or a named
// file that is replaced in one step once it is complete. Each step gives
// std::nullopt when it succeeded, or the message to show the user.
namespace peltrix::tools {

// The file that an output name stands for.
struct OutputTarget {
  std::string name;  // as the user gave it
  std::string path;  // the name itself, or where its symbolic links lead
  bool exists = false;
  mode_t mode = 0;  // the permissions of the existing file
};

// Finds where output to `name` goes: `name` itself when it is a regular
// file or names nothing, or, when it is a symbolic link, the end of its
// chain of links under the same rule. Anything else there (a directory, a
// FIFO, a device, a socket) is refused with a message naming it, so output
// never replaces or blocks on it.
Failure FindOutputTarget(const std::string& name, OutputTarget& target);

// Refuses `target` when it is the same file (device and inode, whatever
// the name) as one of `inputs` ("-": standard input), naming both.
Failure CheckNotAnInput(const OutputTarget& target,
                        std::span<const std::string> inputs);

// One spelling of the file an output target stands for, so that two names
// of one file compare equal: its directory resolved, then its name.
std::string SameFileKey(const OutputTarget& target);

// The output name with where it leads, as messages name it: "out", or
// "out (a symbolic link to real)".
std::string ShownTarget(const OutputTarget& target);

// How an OutputFile is written.
struct OutputChoices {
  // The data reaches the disk before the file is put in place, so that
  // the file survives a power loss.
  bool sync = false;
  // The bytes are written gzip-compressed (as gzip's default level).
  bool gzip = false;
  // Files the output must not replace (CheckNotAnInput).
  std::span<const std::string> inputs;
};

// True for the output names that stand for standard output: none, or "-".
bool IsStandardOutput(std::string_view name);

// Standard output, or the target of a name (FindOutputTarget) that
// appears only once it is complete. The bytes go to a new temporary file
// in the target's directory, without a name where the file system allows
// that, so that nothing is left behind however the process ends (SIGKILL
// included); else under a hidden name that fits beside any legal file
// name. Commit gives the unnamed file such a name and renames it over the
// target, in one step. Until then the target is left as it was; a failed
// or abandoned output removes the temporary file, and so does a signal
// that ends the process while the file has a name (one the process was
// started ignoring stays ignored). A replaced file keeps its permissions;
// a new file gets 0666 less the process's umask.
// Used from one thread at a time.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();  // abandons an output not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens standard output (IsStandardOutput) or the temporary file for
  // `name`, once the target was found and is none of the inputs.
  Failure Open(const std::string& name, const OutputChoices& choices = {});

  // Appends `text`; false once a write failed (see failure()).
  bool Write(std::string_view text);

  // Writes out what is buffered and, for a file, puts it in place.
  Failure Commit();

  // Removes the temporary file, if any; the target stays as it was.
  void Abandon();

  const std::string& failure() const { return failure_; }

  // The temporary file's name, empty while it has none; for tests.
  const std::string& temp_name() const { return temp_; }

  // Opens named temporary files only, as on a file system without unnamed
  // ones; for tests.
  void UseNamedTempFile() { named_only_ = true; }

 private:
  bool Flush();
  bool WriteOut(std::string_view bytes);
  bool WriteRaw(std::string_view bytes);
  class Gzip;

  bool Fail(std::string message);
  Failure OpenTemp();
  Failure PutInPlace();
  // Puts the named temporary file in place of the existing target by
  // swapping their names and removing the old file; false, with both as
  // they were, where that cannot be done.
  bool ReplaceByExchange();

  int fd_ = -1;
  bool to_file_ = false;
  bool named_only_ = false;
  OutputChoices choices_;
  OutputTarget target_;
  std::string shown_;
  std::string temp_;  // the temporary file's name, when it has one
  int armed_ = -1;    // the slot of the name a signal removes
  std::string buffer_;
  std::string failure_;
  std::unique_ptr<Gzip> gzip_;  // while the bytes are compressed
};

// Writes `bytes` to standard output or the target of the output name
// `name` through an OutputFile whose data reaches the disk before it is
// put in place.
Failure WriteFileAtomically(const std::string& name, std::string_view bytes);

// Writes all of `bytes` to the open file descriptor `fd`; the message
// names no file ("write failed: ...").
Failure WriteAll(int fd, std::string_view bytes);

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_OUTPUT_FILE_H_
