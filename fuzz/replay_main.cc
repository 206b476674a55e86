// Runs LLVMFuzzerTestOneInput over every file of the directories (or files)
// named on the command line, so corpora replay under any compiler.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

// Stands in for libFuzzer's driver: main expands the arguments and Replay passes each file's bytes
// to the linked target, all in one process. A failed Check aborts, so the closing count is printed
// only when no check failed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

namespace {

bool Replay(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    (void)std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  // The parentheses around the first iterator keep this from parsing as a function declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    const std::filesystem::path root(argv[i]);
    // With an error code, a missing path yields false instead of throwing, and Replay then reports
    // it.
    if (std::filesystem::is_directory(root, error)) {
      for (const auto& entry :
           std::filesystem::recursive_directory_iterator(root, error)) {
        if (!entry.is_regular_file(error)) continue;
        if (!Replay(entry.path())) return 1;
        ++replayed;
      }
    } else {
      if (!Replay(root)) return 1;
      ++replayed;
    }
  }
  std::printf("replayed %d inputs\n", replayed);
  // Zero inputs, as from an empty directory, exits 1 so that an untested run cannot pass.
  return replayed > 0 ? 0 : 1;
}
