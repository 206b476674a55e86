/*
 * Works on paths as text: makes a typed name absolute, cuts a path into its parts and forms the
 * matrix file names from the report's name. Only the lookup of the current directory asks the
 * system, so links are not followed and the named file need not exist.
 */
#include "output/path_names.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace peltrix::output {

namespace {

constexpr std::string_view kConsoleMatrixBaseName = "Dmatrix";

// Appends the steps of `path` to `steps`, resolving "." and "..".
// Gives true when the last step named a directory ("", "." or "..").
bool AddSteps(std::string_view path, std::vector<std::string_view>& steps) {
  bool directory = false;
  std::size_t start = 0;
  // With "<=" a trailing "/" yields one last empty step: "a/" gives "a", then "" at start 2, which
  // marks a directory. An empty path gives a single empty step.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(start, end - start);
    directory = step.empty() || step == "." || step == "..";
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!directory) {
      steps.push_back(step);
    }
    start = end + 1;
  }
  return directory;
}

}  // namespace

std::string AbsolutePath(std::string_view name,
                         std::string_view current_directory) {
  // The steps are views into both arguments; they are copied only when the path is joined below.
  std::vector<std::string_view> steps;
  if (name.empty() || name.front() != '/') {
    // The result is ignored because the ending of `name` alone decides about the final "/".
    AddSteps(current_directory, steps);
  }
  const bool directory = AddSteps(name, steps);
  std::string path;
  for (const std::string_view step : steps) {
    path += '/';
    path += step;
  }
  // No steps left means the root: "/a/.." becomes "/".
  if (path.empty() || directory) path += '/';
  return path;
}

std::string ExpandPath(std::string_view name) {
  if (!name.empty() && name.front() == '/') return AbsolutePath(name, "/");
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return std::string(name);
  return AbsolutePath(name, current.native());
}

PathParts SplitPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start =
      slash == std::string_view::npos ? 0 : slash + 1;
  // The search starts behind the directory, so "/a.b/run.1.txt" splits into "/a.b/", "run" and
  // ".1.txt".
  std::size_t dot = path.find('.', name_start);
  if (dot == std::string_view::npos) dot = path.size();
  return PathParts{std::string(path.substr(0, name_start)),
                   std::string(path.substr(name_start, dot - name_start)),
                   std::string(path.substr(dot))};
}

std::string MatrixBaseName(std::string_view report_file_name) {
  return std::string(report_file_name.empty() ? kConsoleMatrixBaseName
                                              : report_file_name);
}

MatrixFileNames MatrixFileNamesFor(std::string_view report_file_name) {
  const PathParts parts = SplitPath(MatrixBaseName(report_file_name));
  // The extension is dropped whole: "/tmp/run.1.txt" leads to "/tmp/run.mat" and "/tmp/run.ut".
  const std::string stem = parts.directory + parts.name;
  return MatrixFileNames{stem + ".mat", stem + ".ut"};
}

}  // namespace peltrix::output
