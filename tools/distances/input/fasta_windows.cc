#include "distances/input/fasta_windows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "common/fasta_rules.h"
#include "distances/input/page_mapping.h"

namespace peltrix::dist {

FastaWindowReader::FastaWindowReader(std::string shown, const ByteRules& rules,
                                     const InputRules& input_rules,
                                     ThreadTeam& team, Alignment& alignment)
    : shown_(std::move(shown)),
      rules_(rules),
      keep_codes_(input_rules.keep_codes),
      window_(input_rules.window_bytes > 0
                  ? input_rules.window_bytes
                  : std::max(kLeastRoom, team.size() * kRoomForEachThread)),
      grow_for_threads_(input_rules.window_bytes == 0),
      team_(team),
      alignment_(alignment),
      leading_(shown_, kMostHeaderBytes),
      scratch_(team.size()),
      gaps_(team.size()) {}

tools::Failure FastaWindowReader::Read(TextSource& source) {
  size_ = source.Size();
  if (grow_for_threads_ && source.Parallel())
    window_ = std::max(kLeastRoom, team_.size() * kRoomForEachParallelThread);
  for (;;) {
    const Ending ending = Fill(source);
    if (!seen_header_) {
      // The lines before the first header are read as they come, and only
      // the first header is kept.
      std::size_t header = 0;
      if (auto failure =
              leading_.Scan(std::string_view(buffer_.get(), have_), header))
        return failure;
      if (header == have_) {
        if (ending == kEnd) return leading_.AtEnd();
        if (ending == kFailed) return source.Failure(failed_);
        Drop(have_);
        continue;
      }
      line_ = leading_.lines();
      Drop(header);
      seen_header_ = true;
    }
    if (ending == kEnd) {
      if (auto failure = Take(headers_.size(), have_, true)) return failure;
      if (pending_) return pending_;
      alignment_.length = length_;
      for (const ByteCounts& gaps : gaps_) {
        for (std::size_t b = 0; b < gaps.size(); ++b)
          alignment_.gaps[b] += gaps[b];
      }
      // The window's pages go back on every thread, not on this one alone
      // when it is freed.
      const std::pair<const void*, const void*> window{buffer_.get(),
                                                       buffer_.get() + room_};
      GiveBack(std::span(&window, 1), team_);
      buffer_.reset();
      room_ = have_ = 0;
      return std::nullopt;
    }
    if (ending == kFailed) {
      // What was read is checked to its last byte, as it would be while
      // more came, but the length of the last record is not known.
      if (auto failure = Take(headers_.size(), have_, false)) return failure;
      return source.Failure(failed_);
    }
    const std::size_t records = headers_.size() - 1;
    if (records > 0) {
      if (auto failure = Take(records, headers_.back(), true)) return failure;
      Drop(headers_.back());
    }
    // A record longer than the room is checked as far as it is held
    // before the room grows, so that a fault is named as soon as it comes
    // and the room stays within what is valid.
    if (have_ == room_) {
      const std::size_t from = headers_.back();
      const std::string_view held(buffer_.get() + from, have_ - from);
      ReadRecord(held, rules_, scratch_[0], unkept_gaps_, held_);
      // Until its header line ends, only a fault of that line is known.
      if (held_.fault == RecordResult::kHeader ||
          held.find('\n') != std::string_view::npos) {
        if (auto failure = FaultOf(held_)) return failure;
      }
    }
    // Room for enough records to keep every thread busy, up to a bound.
    if (grow_for_threads_ && records < team_.size() &&
        room_ < kMostRoomForThreads)
      Grow();
  }
}

tools::Failure FastaWindowReader::FaultOf(const RecordResult& result) const {
  const std::size_t header_line = line_ + 1;
  if (result.fault == RecordResult::kHeader)
    return AtLine(shown_, header_line, result.reason);
  if (pending_) return pending_;
  if (result.fault == RecordResult::kBody) {
    return AtLine(shown_, header_line + result.fault_line,
                  result.protein != 0 ? tools::ProteinLetterReason(
                                            taken_ + 1, result.name,
                                            result.fault_column, result.protein)
                                      : result.reason);
  }
  return std::nullopt;
}

// Reads more text behind the bytes held, up to the room, and finds the
// headers in it.
FastaWindowReader::Ending FastaWindowReader::Fill(TextSource& source) {
  if (room_ == 0) {
    const std::uint64_t size = source.Size();
    room_ = size > 0 && size < window_ ? static_cast<std::size_t>(size) + 1
                                       : window_;
    buffer_.reset(new char[room_]);
    const std::pair<const void*, const void*> window{buffer_.get(),
                                                     buffer_.get() + room_};
    AskForLargePages(std::span(&window, 1));
  } else if (have_ == room_) {
    Grow();  // a line, or a record, longer than the room
  }
  const std::size_t want = room_ - have_;
  const std::size_t count = std::min<std::size_t>(team_.size(), want);
  const std::size_t each = (want + count - 1) / count;
  pieces_.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    Piece& piece = pieces_[k];
    // The pieces begin where the source can begin reading.
    const auto begin = [&](std::size_t j) -> std::size_t {
      if (j == 0) return 0;
      const std::size_t at = std::min(want, j * each);
      if (at == want) return want;
      const std::uint64_t start = source.ReadStart(offset_ + at);
      return start > offset_ ? static_cast<std::size_t>(start - offset_) : 0;
    };
    piece.at = have_ + begin(k);
    piece.size = std::max(begin(k + 1), piece.at - have_) - (piece.at - have_);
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
void FastaWindowReader::Drop(std::size_t count) {
  std::memmove(buffer_.get(), buffer_.get() + count, have_ - count);
  have_ -= count;
  std::size_t kept = 0;
  for (const std::size_t at : headers_) {
    if (at >= count) headers_[kept++] = at - count;
  }
  headers_.resize(kept);
}

void FastaWindowReader::Grow() {
  const std::size_t room = room_ * 2;
  std::unique_ptr<char[]> grown(new char[room]);
  std::memcpy(grown.get(), buffer_.get(), have_);
  buffer_ = std::move(grown);
  room_ = room;
}

// The first record sets the length, and how many records the input
// seems to hold, when its size is known.
void FastaWindowReader::Begin(std::size_t length, std::size_t record_bytes) {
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
void FastaWindowReader::MakeRoom(std::size_t sequences) {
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

void FastaWindowReader::Keep(std::size_t s,
                             const std::vector<unsigned char>& codes) {
  alignment_.planes.Set(s, std::span(codes.data(), length_));
  if (keep_codes_)
    std::memcpy(alignment_.codes.data() + s * length_, codes.data(), length_);
}

// Reads the `count` records that begin at headers_ (the last one ends at
// `end`), then takes them in order. With `last_whole` false, the last
// one may go on, and its length is not checked.
tools::Failure FastaWindowReader::Take(std::size_t count, std::size_t end,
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
    ReadRecord(text_of(0), rules_, scratch_[0], gaps_[0], result);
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
      ReadRecord(text_of(i), rules_, codes, gaps_[worker], result);
      if (!last_whole && i + 1 == count) continue;
      if (result.fault == RecordResult::kNone && length_ > 0 &&
          result.positions == length_) {
        Keep(first_number + i, codes);
        continue;
      }
      std::size_t needed = last_needed.load(std::memory_order_relaxed);
      while (i + 1 < needed && !last_needed.compare_exchange_weak(
                                   needed, i + 1, std::memory_order_relaxed)) {
      }
    }
  });
  for (std::size_t i = 0; i < count; ++i) {
    RecordResult& result = results_[i];
    if (auto failure = FaultOf(result)) return failure;
    const std::size_t header_line = line_ + 1;
    const std::size_t number = taken_ + 1;
    if (last_whole || i + 1 < count) {
      if (result.positions == 0) {
        pending_ = AtLine(shown_, header_line,
                          tools::EmptySequenceReason(number, result.name));
      } else if (result.positions != length_) {
        pending_ = AtLine(
            shown_, header_line,
            tools::UnequalLengthReason(number, result.name, result.positions,
                                       alignment_.names.front(), length_));
      }
    }
    alignment_.names.push_back(std::move(result.name));
    line_ += result.lines;
    ++taken_;
  }
  return std::nullopt;
}
}  // namespace peltrix::dist
