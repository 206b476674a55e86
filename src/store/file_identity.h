#ifndef PELTRIX_STORE_FILE_IDENTITY_H_
#define PELTRIX_STORE_FILE_IDENTITY_H_

#include <cstdint>

namespace peltrix::store {

// Which file of the file system a name led to, whatever the name: its
// device and inode number. `known` is false for files that came from
// elsewhere (memory, in tests).
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

}  // namespace peltrix::store

#endif  // PELTRIX_STORE_FILE_IDENTITY_H_
