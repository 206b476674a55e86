// The save-file loader on arbitrary bytes, through LoadSaveFile itself: the
// dialogue runs on a scripted terminal, the file is served from memory by a
// FileOpener, and the memory figure comes from a probe the input controls.
//
// Input: three control bytes, then the file.
//   byte 0: the number of probe calls answered with a generous figure; the
//           later ones get the low figure (255: never low).
//   byte 1: the low figure, (byte >> 1) records of RecordSize bytes, one
//           byte less when bit 0 is set.
//   byte 2: bits 0-1 how opening ends (0, 1 opened, 2 cannot open, 3 not a
//           regular file); bit 2 makes closing the file fail.
// The script is the file name, then an empty line that cancels when the
// name is asked for again.
//
// The loader never ends the process: its stops (the cancel and every
// failure after acceptance) come back as LoadOutcome::kStopped for the
// caller to act on, so every path runs to its end here and nothing has to
// be intercepted. Reading past the script would end the process through
// the end-of-input stop, which libFuzzer reports.
//
// Checked: the table's invariants (Count <= 21; each record of kind N or P,
// its Length 1 to 17999 and inside Bases, its name at most 64 bytes), and
// the whole run against a plain model of the file format and the dialogue:
// the outcome, the screen, every field of every record kept, how often the
// memory figure was asked for, the bytes read, the file closed, and the
// script used as far as it should be.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "savefile/byte_source.h"
#include "savefile/memory_probe.h"
#include "savefile/save_file_format.h"
#include "savefile/save_file_loader.h"
#include "store/program.h"
#include "store/sequence_table.h"
#include "support/escape_bytes.h"
#include "support/scripted_terminal.h"
#include "text/console.h"
#include "text/io_error.h"
#include "text/program_stop.h"

namespace {

namespace savefile = peltrix::savefile;
using peltrix::fuzz::Check;
using peltrix::testing::EscapeBytes;

constexpr std::string_view kFileName = "FUZZ.SAV";
constexpr std::uint64_t kGenerous = std::uint64_t{1} << 40;
constexpr std::size_t kControlBytes = 3;

struct Controls {
  int generous_calls = 0;  // kNeverLow: every call
  std::uint64_t low_figure = 0;
  savefile::OpenStatus open = savefile::OpenStatus::kOpened;
  bool fail_close = false;
};
constexpr int kNeverLow = 255;

Controls ReadControls(const std::uint8_t* data) {
  Controls controls;
  controls.generous_calls = data[0];
  const std::uint64_t records = data[1] >> 1;
  controls.low_figure = records * savefile::RecordSize;
  if ((data[1] & 1) != 0 && controls.low_figure > 0) --controls.low_figure;
  switch (data[2] & 3) {
    case 2:
      controls.open = savefile::OpenStatus::kCannotOpen;
      break;
    case 3:
      controls.open = savefile::OpenStatus::kNotRegularFile;
      break;
    default:
      controls.open = savefile::OpenStatus::kOpened;
  }
  controls.fail_close = (data[2] & 4) != 0;
  return controls;
}

// The figure of call k (from 0) is generous for the first calls, then low.
class ScriptedMemory : public savefile::MemoryProbe {
 public:
  explicit ScriptedMemory(const Controls& controls) : controls_(controls) {}
  std::uint64_t LargestFreeBlock() override {
    return FigureOfCall(controls_, calls_++);
  }
  static std::uint64_t FigureOfCall(const Controls& controls, int call) {
    if (controls.generous_calls == kNeverLow) return kGenerous;
    return call < controls.generous_calls ? kGenerous : controls.low_figure;
  }
  int calls() const { return calls_; }

 private:
  Controls controls_;
  int calls_ = 0;
};

// Hands the loader a view of a MemorySource that outlives it, so that its
// state can be looked at after the loader has let go of the file.
class BorrowedSource : public savefile::ByteSource {
 public:
  explicit BorrowedSource(savefile::MemorySource& source) : source_(source) {}
  bool Read(std::span<unsigned char> bytes) override {
    return source_.Read(bytes);
  }
  bool Close() override { return source_.Close(); }

 private:
  savefile::MemorySource& source_;
};

class FuzzFiles : public savefile::FileOpener {
 public:
  FuzzFiles(savefile::MemorySource& source, savefile::OpenStatus status)
      : source_(source), status_(status) {}
  savefile::OpenStatus Open(
      const std::string& name,
      std::unique_ptr<savefile::ByteSource>& file) override {
    ++opens_;
    Check(name == kFileName, "the loader opens the name typed",
          [&] { return "opened [" + EscapeBytes(name) + "]"; });
    if (status_ == savefile::OpenStatus::kOpened) {
      file = std::make_unique<BorrowedSource>(source_);
    }
    return status_;
  }
  int opens() const { return opens_; }

 private:
  savefile::MemorySource& source_;
  savefile::OpenStatus status_;
  int opens_ = 0;
};

// One record as the format says it must be kept.
struct ModelRecord {
  std::int16_t length = 0;
  std::string bases;  // the characters kept, Length + 1 of them
  std::string name;
  std::string opaque_a;
  std::string opaque_b;
  unsigned char kind = 0;
  unsigned char opaque_c = 0;
  unsigned char opaque_d = 0;
};

struct Model {
  bool loaded = false;
  std::string screen;
  std::vector<ModelRecord> records;
  int memory_calls = 0;
  bool accepted = false;
  std::size_t end_of_records = 0;  // bytes read when every record was read
  bool script_used_up = false;
};

std::string Line(std::string_view text) { return std::string(text) + "\r\n"; }

std::string Prompt() {
  return Line(savefile::kFileNamePrompt) + ">" + "\x1b[K";
}

std::int16_t Int16At(std::string_view file, std::size_t at) {
  const auto bits =
      static_cast<std::uint16_t>(static_cast<unsigned char>(file[at]) |
                                 static_cast<unsigned char>(file[at + 1]) << 8);
  std::int16_t value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// What the loader must do with `file`, worked out from the format alone.
Model Predict(const Controls& controls, std::string_view file) {
  Model model;
  model.screen = Prompt();
  // The cancelling empty line ends every dialogue that asks again.
  model.script_used_up = true;
  if (controls.open == savefile::OpenStatus::kCannotOpen) {
    model.screen += Line(savefile::kFileNotFound) + Prompt();
    return model;
  }
  const auto signature = [&] {
    return file.empty() ? 0 : static_cast<unsigned char>(file[0]);
  };
  if (controls.open == savefile::OpenStatus::kNotRegularFile ||
      (signature() != 0xFD && signature() != 0xFE)) {
    model.screen += Line(savefile::kNotASaveFile) + "\r\n";
    // A file that was read and begins a FASTA header.
    if (controls.open != savefile::OpenStatus::kNotRegularFile &&
        signature() == '>') {
      model.screen += Line(savefile::kFastaFileHint);
    }
    model.screen += Prompt();
    return model;
  }
  model.accepted = true;
  model.script_used_up = false;

  const auto enough = [&](int records) {
    if (records <= 0) return true;
    const std::uint64_t figure =
        ScriptedMemory::FigureOfCall(controls, model.memory_calls++);
    return figure >= static_cast<std::uint64_t>(records) * savefile::RecordSize;
  };
  const auto stop = [&](std::string_view message) {
    model.screen += Line(message);
    return model;
  };
  if (file.size() < 3) return stop(savefile::kReadFailed);
  const std::int16_t count = Int16At(file, 1);
  if (!enough(count - 1)) return stop(savefile::kNoMemoryForFile);
  std::size_t at = 3;
  for (int k = 1; k <= count; ++k) {
    if (!enough(1)) return stop(savefile::kNoMemoryForRecord);
    if (file.size() - at < 2) return stop(savefile::kReadFailed);
    const std::int16_t stored = Int16At(file, at);
    if (stored < 0) return stop(savefile::kReadFailed);
    const std::size_t size = 2 + static_cast<std::size_t>(stored) + 80;
    if (file.size() - at < size) return stop(savefile::kReadFailed);
    ModelRecord record;
    const std::size_t kept = std::min<std::size_t>(stored, 18000);
    record.bases = std::string(file.substr(at + 2, kept));
    record.length = static_cast<std::int16_t>(static_cast<int>(kept) - 1);
    const std::size_t tail = at + 2 + static_cast<std::size_t>(stored);
    const std::size_t name_length =
        std::min<std::size_t>(static_cast<unsigned char>(file[tail]), 64);
    record.name = std::string(file.substr(tail + 1, name_length));
    record.opaque_a = std::string(file.substr(tail + 65, 6));
    record.opaque_b = std::string(file.substr(tail + 71, 6));
    record.kind = static_cast<unsigned char>(file[tail + 77]);
    record.opaque_c = static_cast<unsigned char>(file[tail + 78]);
    record.opaque_d = static_cast<unsigned char>(file[tail + 79]);
    at += size;
    if ((record.kind != 'N' && record.kind != 'P') || record.length < 1) {
      continue;
    }
    if (model.records.size() == peltrix::store::MaxSequences) {
      return stop(savefile::kTooManySequences);
    }
    model.records.push_back(std::move(record));
  }
  model.end_of_records = at;
  if (controls.fail_close) return stop(savefile::kCloseFailed);
  model.loaded = true;
  return model;
}

std::string AsString(std::span<const unsigned char> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void CheckTable(const peltrix::store::SequenceTable& table,
                const Model& model) {
  Check(table.Count <= peltrix::store::MaxSequences, "Count is at most 21",
        [&] { return "Count " + std::to_string(table.Count); });
  for (int n = 1; n <= table.Count; ++n) {
    const std::string slot = "slot " + std::to_string(n) + ": ";
    Check(table.slots[n - 1] != nullptr, "slots 1 to Count are filled", slot);
    const peltrix::store::SequenceRecord& record = table.Sequence(n);
    Check(record.Length >= 1 && record.Length <= 17999,
          "every Length is 1 to 17999",
          [&] { return slot + "Length " + std::to_string(record.Length); });
    Check(static_cast<std::size_t>(record.Length) < record.Bases.size(),
          "every Length lies inside Bases", slot);
    Check(record.Name.size() <= peltrix::store::kNameCapacity,
          "every name is at most 64 bytes",
          [&] { return slot + std::to_string(record.Name.size()) + " bytes"; });
    Check(record.Kind == 'N' || record.Kind == 'P',
          "every record is of kind N or P", slot);
  }
  for (int n = table.Count + 1; n <= peltrix::store::MaxSequences; ++n) {
    Check(table.slots[n - 1] == nullptr, "slots past Count are empty",
          [&] { return "slot " + std::to_string(n); });
  }
  Check(table.Count == model.records.size(), "the records kept", [&] {
    return "Count " + std::to_string(table.Count) + ", expected " +
           std::to_string(model.records.size());
  });
  for (int n = 1; n <= table.Count; ++n) {
    const peltrix::store::SequenceRecord& got = table.Sequence(n);
    const ModelRecord& want = model.records[n - 1];
    const std::string slot = "slot " + std::to_string(n);
    Check(got.Length == want.length, "each Length as stored less one", [&] {
      return slot + ": " + std::to_string(got.Length) + ", expected " +
             std::to_string(want.length);
    });
    Check(AsString(std::span(got.Bases).first(want.bases.size())) == want.bases,
          "each record's characters as stored", slot);
    Check(got.Name == want.name, "each name as stored", [&] {
      return slot + ": [" + EscapeBytes(got.Name) + "], expected [" +
             EscapeBytes(want.name) + "]";
    });
    Check(AsString(got.OpaqueA) == want.opaque_a &&
              AsString(got.OpaqueB) == want.opaque_b && got.Kind == want.kind &&
              got.OpaqueC == want.opaque_c && got.OpaqueD == want.opaque_d,
          "each record's other fields as stored", slot);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < kControlBytes) return 0;
  const Controls controls = ReadControls(data);
  const std::string file(reinterpret_cast<const char*>(data) + kControlBytes,
                         size - kControlBytes);

  peltrix::text::SetIoError(0);
  peltrix::text::ClearBreak();
  peltrix::testing::ScriptedTerminal terminal;
  terminal.Line(kFileName).Line("");
  peltrix::text::Console console(terminal);
  auto program = std::make_unique<peltrix::store::Program>(console);
  ScriptedMemory memory(controls);
  savefile::MemorySource source(file);
  if (controls.fail_close) source.FailClose();
  FuzzFiles files(source, controls.open);

  const savefile::LoadOutcome outcome =
      savefile::LoadSaveFile(*program, memory, files);

  const Model model = Predict(controls, file);
  const std::string screen = terminal.screen();
  Check(screen == model.screen, "the dialogue's screen", [&] {
    return "screen:\n" + EscapeBytes(screen) + "\nexpected:\n" +
           EscapeBytes(model.screen);
  });
  Check((outcome == savefile::LoadOutcome::kLoaded) == model.loaded,
        "the outcome", [&] {
          return model.loaded ? "expected kLoaded" : "expected kStopped";
        });
  Check(memory.calls() == model.memory_calls,
        "the memory figure is asked for once for the file and once a record",
        [&] {
          return std::to_string(memory.calls()) + " calls, expected " +
                 std::to_string(model.memory_calls);
        });
  Check(files.opens() == 1, "the file is opened once");
  if (controls.open == savefile::OpenStatus::kOpened) {
    Check(source.closed(), "the file is closed on every way out");
  }
  if (model.accepted && model.end_of_records > 0) {
    Check(source.position() == model.end_of_records,
          "nothing is read after the last record", [&] {
            return std::to_string(source.position()) +
                   " bytes read, expected " +
                   std::to_string(model.end_of_records);
          });
  }
  Check(terminal.ScriptUsedUp() == model.script_used_up,
        "the name is asked for again only when the file is refused");
  Check(peltrix::text::PendingIoError() == 0, "no screen error is left");
  CheckTable(program->table, model);
  return 0;
}
