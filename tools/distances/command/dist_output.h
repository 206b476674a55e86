#ifndef PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_OUTPUT_H_
#define PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_OUTPUT_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// Where the output of peltrix-dist goes, written as it is made.
namespace peltrix::dist {

// Standard output, or a file that appears only once it is complete: the
// text goes to a new temporary file in the file's directory, which replaces
// the file on Commit, after every write, a sync and the close succeeded.
// Until then the file named is left as it was; a failed or abandoned output
// removes the temporary file. While a temporary file exists, an interrupt,
// hang-up or termination signal removes it before the process ends (one
// the process was started ignoring stays ignored).
// While the file is written, a thread of its own makes what is written so
// far durable, a piece at a time, so that the sync at the end waits for
// little more than the last piece.
class StreamOutput {
 public:
  StreamOutput() = default;
  ~StreamOutput();  // abandons an output not committed
  StreamOutput(const StreamOutput&) = delete;
  StreamOutput& operator=(const StreamOutput&) = delete;

  // Opens standard output (an empty `path`) or the temporary file for
  // `path`; the message to show on failure.
  std::optional<std::string> Open(const std::string& path);

  // Appends `text`; false once a write failed (see failure()).
  bool Write(std::string_view text);

  // Writes out what is buffered and, for a file, puts it in place.
  std::optional<std::string> Commit();

  // Removes the temporary file, if any.
  void Abandon();

  const std::string& failure() const { return failure_; }

 private:
  bool Flush();
  bool WriteOut(std::string_view bytes);
  // The thread that syncs the temporary file while it is written.
  void StartSyncing();
  void SyncPieces();
  // Stops that thread; false when one of its syncs failed (failure_ says
  // why).
  bool StopSyncing();

  int fd_ = -1;
  std::string path_;
  std::string temp_;
  std::string buffer_;
  std::string failure_;
  // Bytes of the temporary file written.
  std::uint64_t written_ = 0;

  std::thread syncer_;
  std::mutex sync_mutex_;
  std::condition_variable sync_wake_;
  // Under sync_mutex_: bytes written that the syncing thread knows of, and
  // of them those already synced; whether it is to stop, and the error of
  // a failed sync.
  std::uint64_t sync_known_ = 0;
  std::uint64_t synced_ = 0;
  bool sync_stop_ = false;
  int sync_error_ = 0;
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_COMMAND_DIST_OUTPUT_H_
