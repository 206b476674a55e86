#ifndef PELTRIX_TOOLS_COMMON_TOOL_FILES_H_
#define PELTRIX_TOOLS_COMMON_TOOL_FILES_H_

#include <optional>
#include <string>
#include <string_view>

// File input and output shared by the companion commands. Each step gives
// std::nullopt when it succeeded, or the message to show the user.
namespace peltrix::tools {

using Failure = std::optional<std::string>;

// Reads all of `path` into `contents`; "-" reads standard input to its end.
Failure ReadWholeInput(const std::string& path, std::string& contents);

// Writes `bytes` to the file `path` without ever leaving a partial file
// there: the bytes go to a new temporary file in the same directory, which
// replaces `path` only once every write and the close succeeded. On failure
// the temporary file is removed and `path` is left as it was. A new file
// gets the permissions 0666 less the process's umask.
Failure WriteFileAtomically(const std::string& path, std::string_view bytes);

// Writes all of `bytes` to the open file descriptor `fd`.
Failure WriteAll(int fd, std::string_view bytes);

// True when the file descriptor is a terminal.
bool IsTerminal(int fd);

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_TOOL_FILES_H_
