#include "distances/input/alignment_input.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "savefile/byte_source.h"
#include "savefile/save_file_format.h"
#include "savefile/save_file_loader.h"
#include "store/base_codes.h"
#include "store/processor.h"
#include "store/sequence_table.h"
#include "text/console_answers.h"

namespace peltrix::dist {
namespace {

constexpr std::size_t kChunkBytes = 1 << 18;

// An open input, decompressed on the fly when it is gzip data.
class GzInput {
 public:
  ~GzInput() {
    if (file_ != nullptr) (void)gzclose(file_);
  }

  // Reads from `fd`, which it closes, showing the input as `shown`; an
  // error message otherwise.
  std::optional<std::string> Open(int fd, std::string shown) {
    shown_ = std::move(shown);
    file_ = gzdopen(fd, "rb");
    if (file_ == nullptr) {
      ::close(fd);
      return "cannot open " + shown_ + ": out of memory";
    }
    (void)gzbuffer(file_, kChunkBytes);
    return std::nullopt;
  }

  // Reads up to `size` bytes; 0 at the end, -1 on failure (see Failure).
  long Read(void* into, std::size_t size) {
    const int got = gzread(file_, into, static_cast<unsigned>(size));
    if (got < 0) return -1;
    if (got == 0 && Broken()) return -1;
    return got;
  }

  // The next byte without taking it, or -1 at the end.
  int Peek() {
    const int c = gzgetc(file_);
    if (c >= 0) (void)gzungetc(c, file_);
    return c;
  }

  // True when the data so far were not whole (a cut or broken gzip stream).
  bool Broken() {
    int error = Z_OK;
    (void)gzerror(file_, &error);
    return error != Z_OK && error != Z_STREAM_END;
  }

  std::string Failure() {
    int error = Z_OK;
    const char* text = gzerror(file_, &error);
    if (error == Z_ERRNO)
      return "cannot read " + shown_ + ": " + std::strerror(errno);
    return "cannot read " + shown_ + ": " + (text != nullptr ? text : "failed");
  }

  const std::string& shown() const { return shown_; }

 private:
  gzFile file_ = nullptr;
  std::string shown_;
};

// The save-file loader reads through this.
class GzByteSource : public savefile::ByteSource {
 public:
  explicit GzByteSource(GzInput& input) : input_(input) {}
  bool Read(std::span<unsigned char> bytes) override {
    while (!bytes.empty()) {
      const long got = input_.Read(bytes.data(), bytes.size());
      if (got <= 0) return false;
      bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
    return true;
  }
  bool Close() override { return true; }

 private:
  GzInput& input_;
};

std::string ByteText(unsigned char c) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c));
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsControl(unsigned char c) { return (c < 32 && c != '\t') || c == 127; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Describe(std::size_t number, std::string_view name) {
  return "sequence " + std::to_string(number) + " (\"" +
         store::PrintableName(name) + "\")";
}

// Collects the sequences into the alignment as they are read. Each is
// checked here; its bit planes are made on a thread of their own, so that
// reading the next sequences goes on meanwhile.
class Collector {
 public:
  Collector(Alignment& alignment, bool keep_codes)
      : alignment_(alignment), keep_codes_(keep_codes) {
    alignment_ = Alignment{};
  }
  ~Collector() { Finish(); }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // Adds one sequence of base codes; the reason it does not fit otherwise.
  std::optional<std::string> Add(std::string name,
                                 std::span<const unsigned char> codes) {
    const std::size_t number = alignment_.names.size() + 1;
    if (codes.empty())
      return Describe(number, name) + " is empty: it has no position";
    if (number == 1) {
      alignment_.length = codes.size();
      alignment_.planes = SitePlanes(codes.size());
      appender_ = std::thread([this] { AppendQueued(); });
    } else if (codes.size() != alignment_.length) {
      return Describe(number, name) + " has " + std::to_string(codes.size()) +
             " positions, but " + Describe(1, alignment_.names.front()) +
             " has " + std::to_string(alignment_.length) +
             "; the sequences of an alignment must all have the same length";
    }
    alignment_.names.push_back(std::move(name));
    std::vector<unsigned char> copy;
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [this] { return queued_.size() < kQueued; });
      if (!spare_.empty()) {
        copy = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    copy.assign(codes.begin(), codes.end());
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(std::move(copy));
    }
    waiting_.notify_one();
    return std::nullopt;
  }

  // Waits until every sequence added is in the planes.
  void Finish() {
    if (!appender_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    waiting_.notify_one();
    appender_.join();
  }

 private:
  static constexpr std::size_t kQueued = 4;

  void AppendQueued() {
    for (;;) {
      std::vector<unsigned char> codes;
      {
        std::unique_lock lock(mutex_);
        waiting_.wait(lock, [this] { return done_ || !queued_.empty(); });
        if (queued_.empty()) return;
        codes = std::move(queued_.front());
        queued_.pop_front();
      }
      room_.notify_one();
      SitePlanes& planes = alignment_.planes;
      if (planes.size() == reserved_) {
        reserved_ = reserved_ < 16 ? 16 : reserved_ * 2;
        planes.Reserve(reserved_);
      }
      (void)planes.Append(codes);
      if (keep_codes_)
        alignment_.codes.insert(alignment_.codes.end(), codes.begin(),
                                codes.end());
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(codes));
    }
  }

  Alignment& alignment_;
  bool keep_codes_;
  std::size_t reserved_ = 0;  // touched by the appending thread only
  std::thread appender_;
  std::mutex mutex_;
  std::condition_variable waiting_;  // for the appending thread
  std::condition_variable room_;     // for the reading one
  std::deque<std::vector<unsigned char>> queued_;
  std::vector<std::vector<unsigned char>> spare_;
  bool done_ = false;
};

std::string At(const std::string& shown, std::size_t line,
               const std::string& reason) {
  return shown + (line > 0 ? ":" + std::to_string(line) : "") + ": " + reason;
}

// Threads that help one another with one job at a time: Run(tasks, job)
// calls job(worker, task) once for every task below `tasks`, on the calling
// thread (worker 0) and on those of the others free to help (1 to size() -
// 1), and returns once all tasks are done. A thread late to a job, as on a
// busy machine, finds its tasks taken and holds up nothing. Between jobs
// the threads wait a little while spinning, as the next job comes soon
// while a text is read, then sleep.
class Team {
 public:
  using Job = std::function<void(unsigned, std::size_t)>;

  explicit Team(unsigned size) : size_(std::max(1u, size)) {
    workers_.reserve(size_ - 1);
    for (unsigned k = 1; k < size_; ++k)
      workers_.emplace_back([this, k] { Work(k); });
  }
  ~Team() {
    {
      std::lock_guard lock(mutex_);
      stopping_.store(true, std::memory_order_relaxed);
      wake_.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
  }
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  unsigned size() const { return size_; }

  void Run(std::size_t tasks, const Job& job) {
    if (size_ == 1 || tasks <= 1) {
      for (std::size_t task = 0; task < tasks; ++task) job(0, task);
      return;
    }
    std::uint64_t round = 0;
    {
      std::lock_guard lock(mutex_);
      round = (round_.load(std::memory_order_relaxed) + 1) & kRoundMask;
      job_ = &job;
      tasks_ = tasks;
      done_.store(0, std::memory_order_relaxed);
      claims_.store(round << kRoundShift, std::memory_order_relaxed);
      round_.store(round, std::memory_order_release);
      if (sleeping_ > 0) wake_.notify_all();
    }
    std::size_t task = 0;
    while (Claim(round, tasks, task)) Finish(job, 0, task, tasks);
    for (unsigned spin = 0; done_.load(std::memory_order_acquire) != tasks;
         ++spin) {
      if (spin < kSpins) {
        Pause();
        continue;
      }
      std::unique_lock lock(mutex_);
      caller_waiting_ = true;
      all_done_.wait(
          lock, [&] { return done_.load(std::memory_order_acquire) == tasks; });
      caller_waiting_ = false;
      break;
    }
  }

 private:
  static constexpr unsigned kSpins = 1u << 10;
  // The claims hold the round in their high bits and the next task in the
  // low ones, so that a thread late to a round takes no task of the next.
  static constexpr int kRoundShift = 40;
  static constexpr std::uint64_t kRoundMask = (std::uint64_t{1} << 24) - 1;

  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  bool Claim(std::uint64_t round, std::size_t tasks, std::size_t& task) {
    std::uint64_t claims = claims_.load(std::memory_order_relaxed);
    for (;;) {
      if (claims >> kRoundShift != round) return false;
      task = static_cast<std::size_t>(claims &
                                      ((std::uint64_t{1} << kRoundShift) - 1));
      if (task >= tasks) return false;
      if (claims_.compare_exchange_weak(claims, claims + 1,
                                        std::memory_order_acquire,
                                        std::memory_order_relaxed))
        return true;
    }
  }

  void Finish(const Job& job, unsigned worker, std::size_t task,
              std::size_t tasks) {
    job(worker, task);
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == tasks) {
      std::lock_guard lock(mutex_);
      if (caller_waiting_) all_done_.notify_one();
    }
  }

  void Work(unsigned worker) {
    std::uint64_t seen = 0;
    for (;;) {
      for (unsigned spin = 0; round_.load(std::memory_order_acquire) == seen &&
                              !stopping_.load(std::memory_order_relaxed);
           ++spin) {
        if (spin < kSpins) {
          Pause();
          continue;
        }
        std::unique_lock lock(mutex_);
        ++sleeping_;
        wake_.wait(lock, [&] {
          return stopping_.load(std::memory_order_relaxed) ||
                 round_.load(std::memory_order_relaxed) != seen;
        });
        --sleeping_;
      }
      const Job* job = nullptr;
      std::size_t tasks = 0;
      {
        std::lock_guard lock(mutex_);
        if (stopping_.load(std::memory_order_relaxed)) return;
        seen = round_.load(std::memory_order_relaxed);
        job = job_;
        tasks = tasks_;
      }
      // The job lives until its tasks are done, and none is claimed late.
      std::size_t task = 0;
      while (Claim(seen, tasks, task)) Finish(*job, worker, task, tasks);
    }
  }

  unsigned size_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;  // for the job, and for sleeping and waking
  const Job* job_ = nullptr;
  std::size_t tasks_ = 0;
  std::atomic<std::uint64_t> round_{0};
  std::atomic<std::uint64_t> claims_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> stopping_{false};
  std::condition_variable wake_;
  std::condition_variable all_done_;
  unsigned sleeping_ = 0;
  bool caller_waiting_ = false;
};

// Has the pages of the memory in `stretches` (begin, end) mapped at once,
// each thread of `team` on stretches of 2 MiB of its own, so that the
// threads that write there next do not wait on one another for their
// pages. The memory is left as it is.
void MapAhead(std::span<const std::pair<const void*, const void*>> stretches,
              Team& team) {
#if defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kStretch = std::uintptr_t{2} << 20;
  std::vector<std::pair<char*, std::size_t>> parts;
  for (const auto& [begin, end] : stretches) {
    // Only the pages wholly inside.
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const auto last = reinterpret_cast<std::uintptr_t>(end);
    std::uintptr_t from = (first + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t to = last & ~(kPage - 1);
    char* const base = static_cast<char*>(const_cast<void*>(begin));
    while (from < to) {
      const std::uintptr_t next =
          std::min(to, (from + kStretch) & ~(kStretch - 1));
      parts.emplace_back(base + (from - first), next - from);
      from = next;
    }
  }
  team.Run(parts.size(), [&](unsigned /*worker*/, std::size_t k) {
    // Only a hint: a kernel without it maps the pages as they are written.
    (void)::madvise(parts[k].first, parts[k].second, MADV_POPULATE_WRITE);
  });
#else
  (void)stretches;
  (void)team;
#endif
}

// What each byte is in a sequence line, and the base code it gives.
enum Kind : unsigned char { kBase, kBlank, kControl, kHigh, kHeaderMark };

struct ByteRules {
  explicit ByteRules(const std::array<unsigned char, 256>& table)
      : code(table) {
    for (int b = 0; b < 256; ++b) {
      const auto c = static_cast<unsigned char>(b);
      kind[b] = IsControl(c)                    ? kControl
                : IsBlank(static_cast<char>(c)) ? kBlank
                : c > 126                       ? kHigh
                : c == '>'                      ? kHeaderMark
                                                : kBase;
    }
    usual_codes = code['T'] == store::T && code['t'] == store::T &&
                  code['C'] == store::C && code['c'] == store::C &&
                  code['A'] == store::A && code['a'] == store::A &&
                  code['G'] == store::G && code['g'] == store::G;
    gap_byte = code['-'] == store::Gap ? '-' : '\0';
  }

  std::array<unsigned char, 256> code;
  std::array<unsigned char, 256> kind{};
  // The four bases in either case have their usual codes, and '-' is the
  // gap when gap_byte is '-' (otherwise a byte never compared).
  bool usual_codes = false;
  char gap_byte = '\0';
};

constexpr char kNotFasta[] =
    "this is not a FASTA file: its first line that is not blank must be a "
    "header beginning with '>'";

std::string_view WithoutReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::size_t FirstControl(std::string_view line, std::size_t from = 0) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (IsControl(static_cast<unsigned char>(line[i]))) return i;
  }
  return std::string_view::npos;
}

std::string ControlFault(std::string_view line, std::size_t at) {
  return "column " + std::to_string(at + 1) + " holds the byte " +
         ByteText(static_cast<unsigned char>(line[at])) +
         ": this is not a FASTA text file";
}

// Why a sequence line is refused, given its first byte, at `at`, that is
// neither a sequence character nor a blank: a control character anywhere
// in the line is named first. (None comes before `at`.)
std::string SequenceLineFault(std::string_view line, std::size_t at) {
  if (const std::size_t control = FirstControl(line, at);
      control != std::string_view::npos)
    return ControlFault(line, control);
  const auto c = static_cast<unsigned char>(line[at]);
  if (c > 126)
    return "column " + std::to_string(at + 1) + " holds the byte " +
           ByteText(c) + ", which is not a sequence character";
  return "column " + std::to_string(at + 1) +
         " holds a '>' inside a sequence line; a header must begin with '>' "
         "in column 1";
}

#if defined(__SSE2__)
// The codes of the 16 bytes at `text`, into `out`, when all of them are
// sequence characters ('!' to '~' but '>'); false, writing nothing,
// otherwise.
bool Translate16(const ByteRules& rules, const char* text, unsigned char* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i printable =
      _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(127)),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
                       _mm_cmpgt_epi8(v, _mm_set1_epi8(' ')));
  if (_mm_movemask_epi8(printable) != 0xFFFF) return false;
  if (rules.usual_codes) {
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i t = _mm_cmpeq_epi8(folded, _mm_set1_epi8('t'));
    const __m128i c = _mm_cmpeq_epi8(folded, _mm_set1_epi8('c'));
    const __m128i a = _mm_cmpeq_epi8(folded, _mm_set1_epi8('a'));
    const __m128i g = _mm_cmpeq_epi8(folded, _mm_set1_epi8('g'));
    const __m128i gap = _mm_cmpeq_epi8(v, _mm_set1_epi8(rules.gap_byte));
    const __m128i known =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(t, c), _mm_or_si128(a, g)), gap);
    if (_mm_movemask_epi8(known) == 0xFFFF) {
      const __m128i codes = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(t, _mm_set1_epi8(store::T)),
                       _mm_and_si128(c, _mm_set1_epi8(store::C))),
          _mm_or_si128(_mm_or_si128(_mm_and_si128(a, _mm_set1_epi8(store::A)),
                                    _mm_and_si128(g, _mm_set1_epi8(store::G))),
                       _mm_and_si128(gap, _mm_set1_epi8(store::Gap))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), codes);
      return true;
    }
  }
  for (int k = 0; k < 16; ++k)
    out[k] = rules.code[static_cast<unsigned char>(text[k])];
  return true;
}
#endif

#if defined(__x86_64__)
// The codes of the bytes at `text`, into `out`, 32 at a time, as long as
// they are sequence characters and 32 of the `size` are left: gives the
// count translated.
[[gnu::target("avx2")]] std::size_t TranslateRunAvx2(const ByteRules& rules,
                                                     const char* text,
                                                     std::size_t size,
                                                     unsigned char* out) {
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    const __m256i printable = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(127)),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8('>'))),
        _mm256_cmpgt_epi8(v, _mm256_set1_epi8(' ')));
    if (_mm256_movemask_epi8(printable) != -1) break;
    if (rules.usual_codes) {
      const __m256i folded = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
      const __m256i t = _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('t'));
      const __m256i c = _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('c'));
      const __m256i a = _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('a'));
      const __m256i g = _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('g'));
      const __m256i gap =
          _mm256_cmpeq_epi8(v, _mm256_set1_epi8(rules.gap_byte));
      const __m256i known = _mm256_or_si256(
          _mm256_or_si256(_mm256_or_si256(t, c), _mm256_or_si256(a, g)), gap);
      if (_mm256_movemask_epi8(known) == -1) {
        const __m256i codes = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(t, _mm256_set1_epi8(store::T)),
                            _mm256_and_si256(c, _mm256_set1_epi8(store::C))),
            _mm256_or_si256(
                _mm256_or_si256(
                    _mm256_and_si256(a, _mm256_set1_epi8(store::A)),
                    _mm256_and_si256(g, _mm256_set1_epi8(store::G))),
                _mm256_and_si256(gap, _mm256_set1_epi8(store::Gap))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), codes);
        continue;
      }
    }
    for (int k = 0; k < 32; ++k)
      out[i + k] = rules.code[static_cast<unsigned char>(text[i + k])];
  }
  return i;
}

#endif

// What one record of a FASTA text holds, or its first fault.
struct RecordResult {
  enum Fault : unsigned char { kNone, kHeader, kBody };
  std::string name;
  std::size_t lines = 0;      // line ends in the record
  std::size_t positions = 0;  // of its sequence
  Fault fault = kNone;
  std::size_t fault_line = 0;  // lines below the header line
  std::string reason;
};

// Reads one record: its header line, then its sequence lines to the end
// of `text`, with the rules of peltrix-pack: lines end with LF or CR LF,
// blank lines are passed over, sequence lines hold printable ASCII (blanks
// and tabs inside them dropped), control characters are refused
// everywhere. The codes of the sequence go to `codes`, grown as needed.
void ReadRecord(std::string_view text, const ByteRules& rules,
                std::vector<unsigned char>& codes, RecordResult& result) {
  result.lines = 0;
  result.positions = 0;
  result.fault = RecordResult::kNone;
  const std::size_t header_end = text.find('\n');
  const std::string_view header = WithoutReturn(text.substr(0, header_end));
  if (const std::size_t at = FirstControl(header);
      at != std::string_view::npos) {
    result.fault = RecordResult::kHeader;
    result.reason = ControlFault(header, at);
    return;
  }
  result.name = std::string(TrimBlanks(header.substr(1)));
  if (header_end == std::string_view::npos) return;
  const char* const body = text.data() + header_end + 1;
  const std::size_t size = text.size() - header_end - 1;
  if (codes.size() < size) codes.resize(size);
  unsigned char* const out = codes.data();
  std::size_t lines = 1;
  std::size_t line_begin = 0;
  std::size_t made = 0;
  std::size_t i = 0;
#if defined(__x86_64__)
  const bool wide = store::ThisProcessor().avx2;
#endif
  while (i < size) {
#if defined(__x86_64__)
    if (wide && i + 32 <= size) {
      const std::size_t run =
          TranslateRunAvx2(rules, body + i, size - i, out + made);
      i += run;
      made += run;
      if (i + 16 > size) continue;
    }
#endif
#if defined(__SSE2__)
    // Most of a line goes 16 bytes at a time; a piece holding anything but
    // sequence characters goes byte by byte.
    if (i + 16 <= size && Translate16(rules, body + i, out + made)) {
      i += 16;
      made += 16;
      continue;
    }
#endif
    const std::size_t stop = std::min(size, i + 16);
    for (; i < stop; ++i) {
      const auto c = static_cast<unsigned char>(body[i]);
      const unsigned char kind = rules.kind[c];
      if (kind == kBase) {
        out[made++] = rules.code[c];
      } else if (c == '\n') {
        ++lines;
        line_begin = i + 1;
      } else if (kind != kBlank &&
                 (c != '\r' || (i + 1 < size && body[i + 1] != '\n'))) {
        // Neither a blank nor the CR that ends a line.
        const std::string_view rest(body + line_begin, size - line_begin);
        result.fault = RecordResult::kBody;
        result.fault_line = lines;
        result.reason = SequenceLineFault(
            WithoutReturn(rest.substr(0, rest.find('\n'))), i - line_begin);
        return;
      }
    }
  }
  result.lines = lines;
  result.positions = made;
}

// The lines of `text`, all before the first header, the last one perhaps
// without its line end: only blank lines may come there. `line` counts
// the lines read.
std::optional<std::string> ReadLeadingLines(std::string_view text,
                                            const std::string& shown,
                                            std::size_t& line) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view one = WithoutReturn(text.substr(0, end));
    ++line;
    if (one.find_first_not_of(" \t") != std::string_view::npos) {
      if (const std::size_t at = FirstControl(one);
          at != std::string_view::npos)
        return At(shown, line, ControlFault(one, at));
      return At(shown, line, kNotFasta);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// A part of the text as read: the bytes it got (fewer than asked for only
// at the end of the input or on a failure), and where its headers begin.
struct Piece {
  std::size_t at = 0;
  std::size_t size = 0;
  std::size_t got = 0;
  bool failed = false;
  int error = 0;
  std::vector<std::size_t> headers;
};

// Where the text comes from.
class TextSource {
 public:
  virtual ~TextSource() = default;
  // True when parts may be read at once on several threads.
  virtual bool Parallel() const = 0;
  // The size of the whole input when known, otherwise 0.
  virtual std::uint64_t Size() const { return 0; }
  // Reads `size` bytes, those at `offset` from the start of the input
  // (the next ones for a stream), into `into`, counting them in `piece`.
  virtual void Read(char* into, std::size_t size, std::uint64_t offset,
                    Piece& piece) = 0;
  virtual std::string Failure(const Piece& piece) = 0;
};

// A plain file, read in parts on many threads.
class FileSource : public TextSource {
 public:
  // The `size` bytes of `fd` from `start` on.
  FileSource(int fd, std::uint64_t start, std::uint64_t size, std::string shown)
      : fd_(fd), start_(start), size_(size), shown_(std::move(shown)) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool Parallel() const override { return true; }
  std::uint64_t Size() const override { return size_; }
  void Read(char* into, std::size_t size, std::uint64_t offset,
            Piece& piece) override {
    while (piece.got < size) {
      const ssize_t got =
          ::pread(fd_, into + piece.got, size - piece.got,
                  static_cast<off_t>(start_ + offset + piece.got));
      if (got > 0) {
        piece.got += static_cast<std::size_t>(got);
      } else if (got == 0) {
        return;
      } else if (errno != EINTR) {
        piece.failed = true;
        piece.error = errno;
        return;
      }
    }
  }
  std::string Failure(const Piece& piece) override {
    return "cannot read " + shown_ + ": " + std::strerror(piece.error);
  }

 private:
  int fd_;
  std::uint64_t start_;
  std::uint64_t size_;
  std::string shown_;
};

// Gzip data or standard input, read on one thread.
class StreamSource : public TextSource {
 public:
  explicit StreamSource(GzInput& input) : input_(input) {}
  bool Parallel() const override { return false; }
  void Read(char* into, std::size_t size, std::uint64_t /*offset*/,
            Piece& piece) override {
    while (piece.got < size) {
      const long got = input_.Read(
          into + piece.got, std::min<std::size_t>(size - piece.got, 1 << 30));
      if (got < 0) {
        piece.failed = true;
        return;
      }
      if (got == 0) return;
      piece.got += static_cast<std::size_t>(got);
    }
  }
  std::string Failure(const Piece& /*piece*/) override {
    return input_.Failure();
  }

 private:
  GzInput& input_;
};

// Reads a FASTA text in windows: each window holds whole lines from the
// start of a line; the records whole in it are read at once on every
// thread, and checked in their order, so that the first fault in the
// text is the one named.
class FastaReader {
 public:
  FastaReader(std::string shown, const ByteRules& rules,
              const InputRules& input_rules, Team& team, Alignment& alignment)
      : shown_(std::move(shown)),
        rules_(rules),
        keep_codes_(input_rules.keep_codes),
        window_(input_rules.window_bytes > 0
                    ? input_rules.window_bytes
                    : std::max(kLeastRoom, team.size() * kRoomForEachThread)),
        grow_for_threads_(input_rules.window_bytes == 0),
        team_(team),
        alignment_(alignment),
        scratch_(team.size()) {}

  std::optional<std::string> Read(TextSource& source) {
    size_ = source.Size();
    for (;;) {
      const Ending ending = Fill(source);
      // The end of the whole lines held.
      std::size_t whole = have_;
      if (ending != kEnd) {
        whole = 0;
        for (std::size_t i = have_; i > 0; --i) {
          if (buffer_[i - 1] == '\n') {
            whole = i;
            break;
          }
        }
      }
      if (!seen_header_) {
        const std::size_t stop = headers_.empty() ? whole : headers_.front();
        if (auto failure = ReadLeadingLines(
                std::string_view(buffer_.get(), stop), shown_, line_))
          return failure;
        if (headers_.empty()) {
          if (ending == kEnd)
            return At(shown_, 0,
                      "this is not a FASTA file: it holds no header line "
                      "beginning with '>'");
          if (ending == kFailed) return source.Failure(failed_);
          Drop(stop);
          continue;
        }
        seen_header_ = true;
      }
      if (ending == kEnd) {
        if (auto failure = Take(headers_.size(), have_, true)) return failure;
        if (pending_) return pending_;
        alignment_.length = length_;
        return std::nullopt;
      }
      if (ending == kFailed) {
        // The last record up to its last whole line, but its length is not
        // known yet.
        const bool part = headers_.back() < whole;
        if (auto failure =
                part ? Take(headers_.size(), whole, false)
                     : Take(headers_.size() - 1, headers_.back(), true))
          return failure;
        return source.Failure(failed_);
      }
      const std::size_t records = headers_.size() - 1;
      if (records > 0) {
        if (auto failure = Take(records, headers_.back(), true)) return failure;
        Drop(headers_.back());
      }
      // Room for enough records to keep every thread busy, up to a bound.
      if (grow_for_threads_ && records < team_.size() &&
          room_ < kMostRoomForThreads)
        Grow();
    }
  }

 private:
  enum Ending { kMore, kEnd, kFailed };

  // The room for text: small enough to stay in the caches while it is read
  // and translated, as it is reused for each window.
  static constexpr std::size_t kRoomForEachThread = std::size_t{256} << 10;
  static constexpr std::size_t kLeastRoom = std::size_t{2} << 20;
  static constexpr std::size_t kMostRoomForThreads = std::size_t{64} << 20;

  // Reads more text behind the bytes held, up to the room, and finds the
  // headers in it.
  Ending Fill(TextSource& source) {
    if (room_ == 0) {
      const std::uint64_t size = source.Size();
      room_ = size > 0 && size < window_ ? static_cast<std::size_t>(size) + 1
                                         : window_;
      buffer_.reset(new char[room_]);
    } else if (have_ == room_) {
      Grow();  // a line, or a record, longer than the room
    }
    const std::size_t want = room_ - have_;
    const std::size_t count = std::min<std::size_t>(team_.size(), want);
    const std::size_t each = (want + count - 1) / count;
    pieces_.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      Piece& piece = pieces_[k];
      piece.at = have_ + std::min(want, k * each);
      piece.size = std::min(want, (k + 1) * each) - (piece.at - have_);
      piece.got = 0;
      piece.failed = false;
      piece.headers.clear();
    }
    const bool parallel = source.Parallel();
    if (!parallel) {
      Piece all;
      source.Read(buffer_.get() + have_, want, offset_, all);
      for (Piece& piece : pieces_) {
        const std::size_t from = piece.at - have_;
        piece.got = all.got > from ? std::min(piece.size, all.got - from) : 0;
        if (all.failed && from + piece.size > all.got) piece.failed = true;
      }
    }
    team_.Run(pieces_.size(), [&](unsigned /*worker*/, std::size_t k) {
      Piece& piece = pieces_[k];
      if (parallel)
        source.Read(buffer_.get() + piece.at, piece.size,
                    offset_ + (piece.at - have_), piece);
      // A '>' begins a header when it begins a line; the byte before the
      // piece is looked at once every piece is read.
      const char* const from = buffer_.get() + piece.at;
      const char* const end = from + piece.got;
      for (const char* at = from; at < end; ++at) {
        at = static_cast<const char*>(
            std::memchr(at, '>', static_cast<std::size_t>(end - at)));
        if (at == nullptr) break;
        if (at == from || at[-1] == '\n')
          piece.headers.push_back(static_cast<std::size_t>(at - buffer_.get()));
      }
    });
    Ending ending = kMore;
    std::size_t got = 0;
    for (Piece& piece : pieces_) {
      for (const std::size_t at : piece.headers) {
        if (at == piece.at && at > 0 && buffer_[at - 1] != '\n') continue;
        headers_.push_back(at);
      }
      got += piece.got;
      if (piece.got < piece.size) {
        ending = piece.failed ? kFailed : kEnd;
        if (piece.failed) failed_ = piece;
        break;
      }
    }
    have_ += got;
    offset_ += got;
    return ending;
  }

  // Forgets the first `count` bytes held (up to a line start).
  void Drop(std::size_t count) {
    std::memmove(buffer_.get(), buffer_.get() + count, have_ - count);
    have_ -= count;
    std::size_t kept = 0;
    for (const std::size_t at : headers_) {
      if (at >= count) headers_[kept++] = at - count;
    }
    headers_.resize(kept);
  }

  void Grow() {
    const std::size_t room = room_ * 2;
    std::unique_ptr<char[]> grown(new char[room]);
    std::memcpy(grown.get(), buffer_.get(), have_);
    buffer_ = std::move(grown);
    room_ = room;
  }

  // The first record sets the length, and how many records the input
  // seems to hold, when its size is known.
  void Begin(std::size_t length, std::size_t record_bytes) {
    length_ = length;
    alignment_.planes = SitePlanes(length);
    if (size_ == 0) return;
    const std::uint64_t most = size_ / (length + 2) + 1;
    const std::uint64_t likely = size_ / record_bytes * 9 / 8 + 16;
    // Planes for very short sequences take more than their text: those
    // beyond the size of the input are made room for as they come.
    const std::uint64_t planes_bytes =
        alignment_.planes.blocks() * kBlockWords * sizeof(std::uint64_t);
    const std::uint64_t fit = size_ / planes_bytes + 1;
    expected_ = static_cast<std::size_t>(std::min({most, likely, fit}));
  }

  // Makes room for `sequences` sequences in all, with their pages mapped:
  // at first for all those expected, later doubling.
  void MakeRoom(std::size_t sequences) {
    SitePlanes& planes = alignment_.planes;
    std::vector<unsigned char>& codes = alignment_.codes;
    if (sequences > mapped_) {
      const std::size_t had = mapped_;
      mapped_ = std::max(sequences, expected_);
      expected_ = 0;
      if (mapped_ > planes.reserved())
        planes.Reserve(std::max(mapped_, planes.reserved() * 2));
      if (keep_codes_ && mapped_ * length_ > codes.capacity())
        codes.reserve(std::max(mapped_ * length_, codes.capacity() * 2));
      const std::size_t words = planes.blocks() * kBlockWords;
      std::vector<std::pair<const void*, const void*>> stretches = {
          {planes.Sequence(0) + had * words,
           planes.Sequence(0) + mapped_ * words}};
      if (keep_codes_)
        stretches.emplace_back(codes.data() + had * length_,
                               codes.data() + mapped_ * length_);
      MapAhead(stretches, team_);
    }
    planes.Resize(sequences);
    if (keep_codes_) codes.resize(sequences * length_);
  }

  void Keep(std::size_t s, const std::vector<unsigned char>& codes) {
    alignment_.planes.Set(s, std::span(codes.data(), length_));
    if (keep_codes_)
      std::memcpy(alignment_.codes.data() + s * length_, codes.data(), length_);
  }

  // Reads the `count` records that begin at headers_ (the last one ends at
  // `end`), then takes them in order. With `last_whole` false, the last
  // one may go on, and its length is not checked.
  std::optional<std::string> Take(std::size_t count, std::size_t end,
                                  bool last_whole) {
    const auto text_of = [&](std::size_t i) {
      const std::size_t from = headers_[i];
      const std::size_t to = i + 1 < count ? headers_[i + 1] : end;
      return std::string_view(buffer_.get() + from, to - from);
    };
    if (results_.size() < count) results_.resize(count);
    const std::size_t first_number = taken_;
    std::size_t first = 0;
    if (taken_ == 0 && count > 0) {
      RecordResult& result = results_[0];
      ReadRecord(text_of(0), rules_, scratch_[0], result);
      if (result.fault == RecordResult::kNone && result.positions > 0 &&
          (last_whole || count > 1)) {
        Begin(result.positions, text_of(0).size());
        MakeRoom(1);
        Keep(0, scratch_[0]);
      }
      first = 1;
    }
    if (length_ > 0) MakeRoom(first_number + count);
    // Past a record at fault only the next one is needed: its header may be
    // at fault first.
    std::atomic<std::size_t> last_needed{length_ > 0 ? count : 1};
    // A few tasks a thread, each of records one after another.
    const std::size_t records = count - first;
    const std::size_t tasks = std::min<std::size_t>(records, 4 * team_.size());
    team_.Run(tasks, [&](unsigned worker, std::size_t task) {
      std::vector<unsigned char>& codes = scratch_[worker];
      const std::size_t stop = first + records * (task + 1) / tasks;
      for (std::size_t i = first + records * task / tasks; i < stop; ++i) {
        if (i > last_needed.load(std::memory_order_relaxed)) return;
        RecordResult& result = results_[i];
        ReadRecord(text_of(i), rules_, codes, result);
        if (!last_whole && i + 1 == count) continue;
        if (result.fault == RecordResult::kNone && length_ > 0 &&
            result.positions == length_) {
          Keep(first_number + i, codes);
          continue;
        }
        std::size_t needed = last_needed.load(std::memory_order_relaxed);
        while (i + 1 < needed &&
               !last_needed.compare_exchange_weak(needed, i + 1,
                                                  std::memory_order_relaxed)) {
        }
      }
    });
    for (std::size_t i = 0; i < count; ++i) {
      RecordResult& result = results_[i];
      const std::size_t header_line = line_ + 1;
      if (result.fault == RecordResult::kHeader)
        return At(shown_, header_line, result.reason);
      if (pending_) return pending_;
      if (result.fault == RecordResult::kBody)
        return At(shown_, header_line + result.fault_line, result.reason);
      const std::size_t number = taken_ + 1;
      if (last_whole || i + 1 < count) {
        if (result.positions == 0) {
          pending_ = At(
              shown_, header_line,
              Describe(number, result.name) + " is empty: it has no position");
        } else if (result.positions != length_) {
          pending_ =
              At(shown_, header_line,
                 Describe(number, result.name) + " has " +
                     std::to_string(result.positions) + " positions, but " +
                     Describe(1, alignment_.names.front()) + " has " +
                     std::to_string(length_) +
                     "; the sequences of an alignment must all have the same "
                     "length");
        }
      }
      alignment_.names.push_back(std::move(result.name));
      line_ += result.lines;
      ++taken_;
    }
    return std::nullopt;
  }

  std::string shown_;
  const ByteRules& rules_;
  bool keep_codes_;
  std::size_t window_;
  bool grow_for_threads_;
  Team& team_;
  Alignment& alignment_;
  std::uint64_t size_ = 0;  // of the whole input, when known

  std::unique_ptr<char[]> buffer_;
  std::size_t room_ = 0;
  std::size_t have_ = 0;
  std::uint64_t offset_ = 0;          // bytes of the input read
  std::vector<std::size_t> headers_;  // where those held begin
  std::vector<Piece> pieces_;
  Piece failed_;

  bool seen_header_ = false;
  std::size_t line_ = 0;      // lines before those held
  std::size_t taken_ = 0;     // records taken
  std::size_t length_ = 0;    // of every sequence, once the first is read
  std::size_t expected_ = 0;  // sequences, when the size of the input is known
  std::size_t mapped_ = 0;    // sequences with room made and pages mapped
  std::optional<std::string> pending_;  // the fault of the last one taken
  std::vector<RecordResult> results_;
  std::vector<std::vector<unsigned char>> scratch_;  // one for each thread
};

// Reads a save file as the loader of peltrix does, without its limit on
// the number of records.
std::optional<std::string> ReadSaveFile(
    GzInput& input, const std::array<unsigned char, 256>& code,
    Collector& collector) {
  GzByteSource source(input);
  const auto refuse = [&](const std::string& reason) {
    if (input.Broken()) return input.Failure();
    return input.shown() + ": " + reason;
  };
  std::array<unsigned char, 1 + savefile::kCountFieldSize> header;
  if (!source.Read(header))
    return refuse("the save file ends inside its header");
  const std::int16_t count = savefile::DecodeInt16(
      std::span<const unsigned char, 2>(header.data() + 1, 2));
  auto record = std::make_unique<store::SequenceRecord>();
  std::vector<unsigned char> codes;
  std::size_t kept = 0;
  for (int k = 1; k <= count; ++k) {
    if (!savefile::ReadSequenceRecord(source, *record))
      return refuse("record " + std::to_string(k) + " of " +
                    std::to_string(count) +
                    " cannot be read: the file ends inside it, or it stores "
                    "a negative length");
    // The last character a record stores is not part of its sequence.
    const int length = record->Length - 1;
    if (!savefile::IsAcceptedKind(record->Kind) || length < 1) continue;
    ++kept;
    codes.resize(static_cast<std::size_t>(length));
    for (int p = 0; p < length; ++p) codes[p] = code[record->Bases[p]];
    if (auto reason = collector.Add(record->Name, codes))
      return input.shown() + ": record " + std::to_string(k) + ": " + *reason;
  }
  if (kept == 0)
    return input.shown() +
           ": the save file holds no sequence (no record of kind N or P "
           "with a position)";
  return std::nullopt;
}

// True for a regular file whose bytes from `start` on are neither gzip
// data nor a save file: they are read in parts on many threads. `size`:
// how many they are.
bool IsPlainText(int fd, off_t start, std::uint64_t& size) {
  struct stat status {};
  if (start < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  unsigned char first[2];
  const ssize_t got = ::pread(fd, first, sizeof first, start);
  if (got < 0) return false;
  if (got == 2 && first[0] == 0x1F && first[1] == 0x8B) return false;
  size = status.st_size > start
             ? static_cast<std::uint64_t>(status.st_size - start)
             : 0;
  return got == 0 || !savefile::IsSignature(first[0]);
}

}  // namespace

std::array<unsigned char, 256> CodeTable(std::string_view gap_characters) {
  std::array<unsigned char, 256> table{};
  const unsigned char first =
      gap_characters.empty()
          ? 0
          : text::FoldUpper(static_cast<unsigned char>(gap_characters[0]));
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    table[b] = store::CodeOf(byte, first);
    for (const char g : gap_characters) {
      if (store::CodeOf(byte, text::FoldUpper(static_cast<unsigned char>(g))) ==
          store::Gap)
        table[b] = store::Gap;
    }
  }
  return table;
}

std::optional<std::string> ReadAlignment(const std::string& path,
                                         const InputRules& rules,
                                         Alignment& alignment) {
  const std::string shown = path == "-" ? "standard input" : path;
  const int fd = path == "-" ? ::dup(STDIN_FILENO)
                             : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + shown + ": " + std::strerror(errno);
  const std::array<unsigned char, 256> code = CodeTable(rules.gap_characters);
  const ByteRules byte_rules(code);
  Team team(rules.threads);
  // Standard input is read from where it stands.
  const off_t start = path == "-" ? ::lseek(fd, 0, SEEK_CUR) : 0;
  std::uint64_t size = 0;
  if (IsPlainText(fd, start, size)) {
    FileSource source(fd, static_cast<std::uint64_t>(start), size, shown);
    alignment = Alignment{};
    FastaReader reader(shown, byte_rules, rules, team, alignment);
    return reader.Read(source);
  }
  GzInput input;
  if (auto failure = input.Open(fd, shown)) return failure;
  const int first = input.Peek();
  if (first < 0 && input.Broken()) return input.Failure();
  if (first >= 0 && savefile::IsSignature(static_cast<unsigned char>(first))) {
    Collector collector(alignment, rules.keep_codes);
    alignment.from_save_file = true;
    std::optional<std::string> failure = ReadSaveFile(input, code, collector);
    collector.Finish();
    return failure;
  }
  alignment = Alignment{};
  StreamSource source(input);
  FastaReader reader(shown, byte_rules, rules, team, alignment);
  return reader.Read(source);
}

}  // namespace peltrix::dist
