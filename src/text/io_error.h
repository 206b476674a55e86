#ifndef PELTRIX_TEXT_IO_ERROR_H_
#define PELTRIX_TEXT_IO_ERROR_H_

namespace peltrix::text {

// The program-wide pending input/output error number, 0 when none is
// pending. The first failing text step stores its number here; while it is
// set every text write and read step does nothing. Creating, opening, reading
// and closing files are not held back and store their own failure over it.
int PendingIoError();

// Stores `number` as the pending error (0 clears it).
void SetIoError(int number);

// Gives the pending error number and clears it.
int FetchIoError();

// Maps an errno value of a failed create, write or close to the program's
// error number: ENOSPC and EDQUOT are 101 (disk full), EROFS is 150
// (write-protected), everything else is the errno value itself.
int ErrorNumberFromErrno(int errno_value);

// Error numbers the text layer stores itself.
inline constexpr int kDiskFull = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kFileNotOpenForOutput = 105;
inline constexpr int kInvalidNumber = 106;
inline constexpr int kWriteProtected = 150;

}  // namespace peltrix::text

#endif  // PELTRIX_TEXT_IO_ERROR_H_
