#ifndef PELTRIX_OUTPUT_PATH_NAMES_H_
#define PELTRIX_OUTPUT_PATH_NAMES_H_

#include <string>
#include <string_view>

namespace peltrix::output {

// The absolute form of `name`: `current_directory` (itself absolute) in
// front of a relative name, then "." steps dropped, ".." steps taken back
// one step (never above "/") and repeated "/" merged, all on the text alone.
// A name whose last step is ".", ".." or empty still ends in "/", so it keeps
// naming a directory. Letters are kept as typed and nothing is cut.
std::string AbsolutePath(std::string_view name,
                         std::string_view current_directory);

// AbsolutePath against the process's current directory. When that directory
// cannot be had, a relative name is given back as typed.
std::string ExpandPath(std::string_view name);

// A path cut into three: `directory` is everything up to and including the
// last "/"; `name` what follows, up to the first "." behind the directory;
// `extension` the rest, from that "." on. Nothing is shortened.
struct PathParts {
  std::string directory;
  std::string name;
  std::string extension;
};
PathParts SplitPath(std::string_view path);

// The name the matrix files are formed from: the report's file name, or
// "Dmatrix" (in the current directory) for a report on the console, which
// has an empty name.
std::string MatrixBaseName(std::string_view report_file_name);

// The two matrix file names of a report: directory and name of its
// MatrixBaseName with ".mat" and ".ut".
struct MatrixFileNames {
  std::string lower;  // ".mat"
  std::string upper;  // ".ut"
};
MatrixFileNames MatrixFileNamesFor(std::string_view report_file_name);

}  // namespace peltrix::output

#endif  // PELTRIX_OUTPUT_PATH_NAMES_H_
