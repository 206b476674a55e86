#ifndef PELTRIX_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_
#define PELTRIX_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_

#include <sys/resource.h>

#include <csignal>

namespace peltrix::testing {

// For the object's lifetime no regular file this process writes grows
// beyond `bytes`: a write past the limit fails with EFBIG (the signal it
// would raise is ignored), as a write to a full disk fails. A stand-in for
// a full disk that is still a regular file.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Small enough that the first full buffer of a file fails, large enough
  // for a run-time error line on a captured standard error.
  static constexpr rlim_t kSmall = 64;

 private:
  rlimit previous_{};
  void (*previous_signal_)(int) = SIG_DFL;
};

}  // namespace peltrix::testing

#endif  // PELTRIX_TESTS_SUPPORT_FILE_SIZE_LIMIT_H_
