#include "text/io_error.h"

#include <cerrno>

namespace peltrix::text {
namespace {

// One number for the whole program: the first failing step stores it and
// every later text step sees it.
int pending_io_error = 0;

}  // namespace

int PendingIoError() { return pending_io_error; }

void SetIoError(int number) { pending_io_error = number; }

int FetchIoError() {
  const int number = pending_io_error;
  pending_io_error = 0;
  return number;
}

int ErrorNumberFromErrno(int errno_value) {
  switch (errno_value) {
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EROFS:
      return kWriteProtected;
    default:
      return errno_value;
  }
}

}  // namespace peltrix::text
