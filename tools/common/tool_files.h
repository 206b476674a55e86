#ifndef PELTRIX_TOOLS_COMMON_TOOL_FILES_H_
#define PELTRIX_TOOLS_COMMON_TOOL_FILES_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// File input and output shared by the companion commands. Each step gives
// std::nullopt when it succeeded, or the message to show the user.
namespace peltrix::tools {

using Failure = std::optional<std::string>;

// Reads `path` ("-": standard input) a piece at a time, handing each piece
// to `take` until `take` gives false or the input ends.
Failure ReadInPieces(const std::string& path,
                     const std::function<bool(std::string_view)>& take);

// Reads all of `path` into `contents`; "-" reads standard input to its end.
Failure ReadWholeInput(const std::string& path, std::string& contents);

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

// Writes `bytes` to the target of the output name `name` (FindOutputTarget)
// without ever leaving a partial file there: the bytes go to a new
// temporary file in the target's directory, which replaces the target only
// once every write and the close succeeded. On failure the temporary file
// is removed and the target is left as it was. A replaced file keeps its
// permissions; a new file gets 0666 less the process's umask.
Failure WriteFileAtomically(const std::string& name, std::string_view bytes);

// Writes all of `bytes` to the open file descriptor `fd`.
Failure WriteAll(int fd, std::string_view bytes);

// True when the file descriptor is a terminal.
bool IsTerminal(int fd);

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_TOOL_FILES_H_
