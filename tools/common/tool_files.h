#ifndef PELTRIX_TOOLS_COMMON_TOOL_FILES_H_
#define PELTRIX_TOOLS_COMMON_TOOL_FILES_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/problem.h"

// File input shared by the companion commands (their output file is
// output_file.h). Each step gives std::nullopt when it succeeded, or the
// message to show the user.
namespace peltrix::tools {

// The message of a failed step on a file: "`what` `path`: " and the
// system's text for `error` ("cannot open in.fa: No such file or
// directory").
std::string Explain(std::string_view what, const std::string& path, int error);

// Reads `path` ("-": standard input) a piece at a time, handing each piece
// to `take` until `take` gives false or the input ends.
Failure ReadInPieces(const std::string& path,
                     const std::function<bool(std::string_view)>& take);

// Reads all of `path` into `contents`; "-" reads standard input to its end.
Failure ReadWholeInput(const std::string& path, std::string& contents);

// True when the file descriptor is a terminal.
bool IsTerminal(int fd);

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_TOOL_FILES_H_
