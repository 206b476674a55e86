// The module peltrix._peltrix: the library of peltrix-dist for Python.
// peltrix/__init__.py gives it its Python face (argument checks, the
// objects users see); here are the reading, the runs and their arrays.
//
// Refusals come back as values ("fault" tuples) that the Python side turns
// into exceptions. The counting runs without the interpreter lock on
// threads of its own, while the calling thread looks at the interpreter's
// signals every kWaitStep; an interrupt stops the run and is raised.

#include <Python.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "distances/distances.h"
#include "distances/front/pair_run.h"
#include "distances/front/sequence_input.h"

namespace py = pybind11;

namespace peltrix::dist {
namespace {

// Bytes as Python text, any byte that is not UTF-8 kept as a surrogate.
py::str Text(const std::string& bytes) {
  return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
      bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape"));
}

// A fault as the Python side raises it: ("file", errno, message) or
// ("alignment", 0, message).
py::tuple FaultTuple(const InputFault& fault) {
  return py::make_tuple(
      fault.kind == InputFault::Kind::kFile ? "file" : "alignment", fault.error,
      Text(fault.message));
}

// The run's choices from the Python side's checked arguments.
RunChoices Choices(const std::optional<std::string>& gap,
                   bool complete_deletion,
                   const std::optional<std::uint64_t>& range_from,
                   const std::optional<std::uint64_t>& range_to,
                   std::uint64_t min_sites, unsigned threads) {
  RunChoices choices;
  choices.gap = gap;
  choices.complete_deletion = complete_deletion;
  choices.range_from = range_from;
  choices.range_to = range_to;
  choices.min_sites = min_sites;
  choices.threads = threads;
  return choices;
}

// An alignment as read, with where it came from, so that a run with other
// gap characters reads it again from there.
class HeldAlignment {
 public:
  std::optional<InputFault> ReadFile(std::string path,
                                     const RunChoices& choices) {
    path_ = std::move(path);
    gap_ = choices.gap;
    return ReadAlignmentFile(path_, ReadingRulesFor(choices), alignment_);
  }

  std::optional<InputFault> ReadText(std::unique_ptr<SequenceText> text,
                                     const RunChoices& choices) {
    text_ = std::move(text);
    gap_ = choices.gap;
    return text_->Read(ReadingRulesFor(choices), alignment_);
  }

  // The alignment as `choices` read it: this one, or read again into
  // `other`.
  std::variant<Alignment*, InputFault> For(const RunChoices& choices,
                                           Alignment& other) {
    if (choices.gap == gap_) return &alignment_;
    const InputRules rules = ReadingRulesFor(choices);
    std::optional<InputFault> fault =
        text_ ? text_->Read(rules, other)
              : ReadAlignmentFile(path_, rules, other);
    if (fault) return *fault;
    return &other;
  }

  const Alignment& alignment() const { return alignment_; }
  const std::optional<std::string>& gap() const { return gap_; }
  const std::string& path() const { return path_; }

 private:
  Alignment alignment_;
  std::optional<std::string> gap_;
  std::string path_;
  std::unique_ptr<SequenceText> text_;
};

// An alignment that `read(held, choices)` reads, without the interpreter
// lock, or a fault tuple.
template <class Read>
py::object ReadHeld(const std::optional<std::string>& gap, unsigned threads,
                    const Read& read) {
  auto held = std::make_unique<HeldAlignment>();
  RunChoices choices;
  choices.gap = gap;
  choices.threads = threads;
  std::optional<InputFault> fault;
  {
    py::gil_scoped_release release;
    fault = read(*held, choices);
  }
  if (fault) return FaultTuple(*fault);
  return py::cast(std::move(held));
}

py::object ReadFile(const std::string& path,
                    const std::optional<std::string>& gap, unsigned threads) {
  return ReadHeld(gap, threads,
                  [&path](HeldAlignment& held, const RunChoices& choices) {
                    return held.ReadFile(path, choices);
                  });
}

// The bytes of a str (as UTF-8, surrogates back to their bytes) or of a
// bytes object.
std::string Bytes(const py::handle& object) {
  if (PyBytes_Check(object.ptr()))
    return std::string(
        PyBytes_AS_STRING(object.ptr()),
        static_cast<std::size_t>(PyBytes_GET_SIZE(object.ptr())));
  py::bytes encoded = py::reinterpret_steal<py::bytes>(
      PyUnicode_AsEncodedString(object.ptr(), "utf-8", "surrogateescape"));
  if (!encoded) throw py::error_already_set();
  return std::string(encoded);
}

// `sequences`: (name, sequence) pairs, each str or bytes, checked by the
// Python side.
py::object ReadSequences(const py::list& sequences,
                         const std::optional<std::string>& gap,
                         unsigned threads) {
  auto text = std::make_unique<SequenceText>();
  for (const py::handle item : sequences) {
    const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
    const py::handle sequence = pair[1];
    std::string name = Bytes(pair[0]);
    std::optional<InputFault> fault;
    if (PyBytes_Check(sequence.ptr())) {
      fault = text->Add(
          std::move(name),
          std::string_view(
              PyBytes_AS_STRING(sequence.ptr()),
              static_cast<std::size_t>(PyBytes_GET_SIZE(sequence.ptr()))));
    } else {
      Py_ssize_t size = 0;
      const char* utf8 = PyUnicode_AsUTF8AndSize(sequence.ptr(), &size);
      if (utf8 == nullptr) {
        // Not UTF-8 (a lone surrogate): its bytes go as they are.
        PyErr_Clear();
        fault = text->Add(std::move(name), Bytes(sequence));
      } else {
        fault =
            text->Add(std::move(name),
                      std::string_view(utf8, static_cast<std::size_t>(size)));
      }
    }
    if (fault) return FaultTuple(*fault);
  }
  return ReadHeld(gap, threads,
                  [&text](HeldAlignment& held, const RunChoices& choices) {
                    return held.ReadText(std::move(text), choices);
                  });
}

// Waits for `run`, without the interpreter lock, looking at the signals
// every kWaitStep; raises what a signal handler raised, once the run has
// stopped.
void WaitForRun(BackgroundPairs& run) {
  for (;;) {
    bool ended = false;
    {
      py::gil_scoped_release release;
      ended = run.WaitFor(kWaitStep);
    }
    if (ended) return;
    if (PyErr_CheckSignals() != 0) {
      run.Stop();
      {
        py::gil_scoped_release release;
        run.Wait();
      }
      throw py::error_already_set();
    }
  }
}

// The figures of pairs as arrays, one element a pair.
struct Columns {
  std::int64_t* i = nullptr;  // optional
  std::int64_t* j = nullptr;  // optional
  std::int64_t* sites;
  std::int64_t* transitions;
  std::int64_t* transversions;
  std::int64_t* gap_runs;
  double* percent_difference;
  double* A;
  double* se_A;
  double* B;
  double* se_B;
  double* K;
  double* se_K;
  std::uint8_t* status;

  void Put(std::size_t at, const PairResult& pair) const {
    if (i != nullptr) i[at] = pair.i;
    if (j != nullptr) j[at] = pair.j;
    sites[at] = static_cast<std::int64_t>(pair.counts.sites);
    transitions[at] = static_cast<std::int64_t>(pair.counts.transitions);
    transversions[at] = static_cast<std::int64_t>(pair.counts.transversions);
    gap_runs[at] = static_cast<std::int64_t>(pair.counts.gap_runs);
    const TableFigures figures = FiguresOf(pair);
    percent_difference[at] = figures.percent_difference;
    A[at] = figures.A;
    se_A[at] = static_cast<double>(figures.error_A);
    B[at] = figures.B;
    se_B[at] = static_cast<double>(figures.error_B);
    K[at] = figures.K;
    se_K[at] = static_cast<double>(figures.error_K);
    status[at] = static_cast<std::uint8_t>(pair.status);
  }
};

template <class T>
T* Add(py::dict& arrays, const char* name, std::size_t size) {
  py::array_t<T> array(static_cast<py::ssize_t>(size));
  T* const data = array.mutable_data();
  arrays[name] = std::move(array);
  return data;
}

// Arrays of `size` pairs in `arrays`, and where their elements go.
Columns AddColumns(py::dict& arrays, std::size_t size, bool with_pairs) {
  Columns c;
  if (with_pairs) {
    c.i = Add<std::int64_t>(arrays, "i", size);
    c.j = Add<std::int64_t>(arrays, "j", size);
  }
  c.sites = Add<std::int64_t>(arrays, "sites", size);
  c.transitions = Add<std::int64_t>(arrays, "transitions", size);
  c.transversions = Add<std::int64_t>(arrays, "transversions", size);
  c.gap_runs = Add<std::int64_t>(arrays, "gap_runs", size);
  c.percent_difference = Add<double>(arrays, "percent_difference", size);
  c.A = Add<double>(arrays, "A", size);
  c.se_A = Add<double>(arrays, "se_A", size);
  c.B = Add<double>(arrays, "B", size);
  c.se_B = Add<double>(arrays, "se_B", size);
  c.K = Add<double>(arrays, "K", size);
  c.se_K = Add<double>(arrays, "se_K", size);
  c.status = Add<std::uint8_t>(arrays, "status", size);
  return c;
}

py::object Distances(HeldAlignment& held, const std::optional<std::string>& gap,
                     bool complete_deletion,
                     const std::optional<std::uint64_t>& range_from,
                     const std::optional<std::uint64_t>& range_to,
                     std::uint64_t min_sites, unsigned threads) {
  const RunChoices choices =
      Choices(gap, complete_deletion, range_from, range_to, min_sites, threads);
  Alignment other;
  std::variant<Alignment*, InputFault> found;
  {
    py::gil_scoped_release release;
    found = held.For(choices, other);
  }
  if (const auto* fault = std::get_if<InputFault>(&found))
    return FaultTuple(*fault);
  Alignment& alignment = *std::get<Alignment*>(found);
  const PairCounter counter = CounterFor(alignment, choices);
  const std::size_t n = alignment.size();
  py::dict arrays;
  const Columns columns = AddColumns(arrays, PairCount(n), false);
  {
    BackgroundPairs run(
        counter, min_sites, FigureChoice{}, ThreadsFor(choices),
        [&columns, n](const PairBatch& batch, std::string&) {
          if (batch.pairs.empty()) return;
          const std::size_t first =
              IndexOfPair(n, batch.pairs.front().i, batch.pairs.front().j);
          for (std::size_t k = 0; k < batch.pairs.size(); ++k)
            columns.Put(first + k, batch.pairs[k]);
        },
        [](std::string_view, std::uint64_t) { return true; });
    WaitForRun(run);
  }
  py::list names;
  for (const std::string& name : alignment.names) names.append(Text(name));
  arrays["names"] = names;
  return arrays;
}

// The counting threads hand the pairs of a stream to the thread that
// gathers the batches as the bytes of their results, in the text of their
// block.
static_assert(std::is_trivially_copyable_v<PairResult>);

// The pairs of a run in batches, for an alignment whose arrays of every
// pair would not fit in memory: the counting runs ahead by at most
// kAhead batches.
class PairStream {
 public:
  static constexpr std::size_t kAhead = 2;

  PairStream(py::object owner, HeldAlignment& held, const RunChoices& choices,
             std::size_t batch_pairs)
      : owner_(std::move(owner)),
        batch_(std::max<std::size_t>(batch_pairs, 1)) {
    std::variant<Alignment*, InputFault> found;
    {
      py::gil_scoped_release release;
      found = held.For(choices, other_);
    }
    if (const auto* fault = std::get_if<InputFault>(&found)) {
      fault_ = *fault;
      return;
    }
    Alignment& alignment = *std::get<Alignment*>(found);
    names_ = alignment.names;
    total_ = PairCount(alignment.size());
    counter_.emplace(CounterFor(alignment, choices));
    const std::optional<double> max_distance = choices.max_distance;
    FigureChoice figures;
    figures.all_up_to = max_distance;
    run_ = std::make_unique<BackgroundPairs>(
        *counter_, choices.min_sites, figures, ThreadsFor(choices),
        [max_distance](const PairBatch& batch, std::string& text) {
          for (const PairResult& pair : batch.pairs) {
            // The pairs the table's --max-distance writes.
            if (max_distance && !(pair.status == PairStatus::kOk &&
                                  pair.estimate.K <= *max_distance))
              continue;
            text.append(reinterpret_cast<const char*>(&pair), sizeof pair);
          }
        },
        [this](std::string_view text, std::uint64_t done) {
          return Gather(text, done);
        });
  }

  ~PairStream() { Close(); }

  // Stops the run and waits for its end, without the interpreter lock;
  // called with it held.
  void Close() noexcept {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    room_.notify_all();
    PyThreadState* const state = PyEval_SaveThread();
    run_.reset();
    PyEval_RestoreThread(state);
  }

  const std::optional<InputFault>& fault() const { return fault_; }
  std::uint64_t total() const { return total_; }

  // The next batch as arrays, or None after the last.
  py::object Next() {
    if (!run_) return py::none();
    std::vector<PairResult> batch;
    for (;;) {
      bool have = false;
      {
        py::gil_scoped_release release;
        std::unique_lock lock(mutex_);
        have = waiting_.wait_for(
            lock, kWaitStep, [this] { return !ready_.empty() || finished_; });
        if (have && !ready_.empty()) {
          batch = std::move(ready_.front());
          ready_.pop_front();
        }
      }
      if (have) break;
      if (PyErr_CheckSignals() != 0) {
        Close();
        throw py::error_already_set();
      }
    }
    room_.notify_all();
    if (batch.empty()) return py::none();
    py::dict arrays;
    const Columns columns = AddColumns(arrays, batch.size(), true);
    {
      py::gil_scoped_release release;
      for (std::size_t k = 0; k < batch.size(); ++k) columns.Put(k, batch[k]);
    }
    return arrays;
  }

  py::list Names() const {
    py::list names;
    for (const std::string& name : names_) names.append(Text(name));
    return names;
  }

 private:
  // Takes the pairs of the next block, in order, into the batch being
  // gathered; a full batch waits for room among those ready.
  bool Gather(std::string_view text, std::uint64_t done) {
    for (std::size_t at = 0; at + sizeof(PairResult) <= text.size();
         at += sizeof(PairResult)) {
      PairResult pair;
      std::memcpy(&pair, text.data() + at, sizeof pair);
      gathering_.push_back(pair);
      if (gathering_.size() == batch_ && !Hand(false)) return false;
    }
    if (done == total_) return Hand(true);
    return true;
  }

  // Hands the batch gathered on; `last`: and marks the end.
  bool Hand(bool last) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return ready_.size() < kAhead || closing_; });
    if (closing_) return false;
    if (!gathering_.empty()) ready_.push_back(std::move(gathering_));
    gathering_ = {};
    finished_ = last;
    waiting_.notify_all();
    return true;
  }

  py::object owner_;  // the alignment's Python object, kept alive
  std::size_t batch_;
  Alignment other_;
  std::vector<std::string> names_;
  std::uint64_t total_ = 0;
  std::optional<PairCounter> counter_;
  std::optional<InputFault> fault_;
  std::vector<PairResult> gathering_;  // on the gathering thread only
  std::mutex mutex_;
  std::condition_variable waiting_;  // for a batch ready
  std::condition_variable room_;     // for room among those ready
  std::deque<std::vector<PairResult>> ready_;
  bool finished_ = false;
  bool closing_ = false;
  std::unique_ptr<BackgroundPairs> run_;  // last: goes first
};

}  // namespace
}  // namespace peltrix::dist

PYBIND11_MODULE(_peltrix, module) {
  using namespace peltrix::dist;
  module.doc() = "The pairwise distances of peltrix-dist (see peltrix).";

  py::class_<HeldAlignment>(module, "Alignment")
      .def_property_readonly(
          "names",
          [](const HeldAlignment& held) {
            py::list names;
            for (const std::string& name : held.alignment().names)
              names.append(Text(name));
            return names;
          })
      .def_property_readonly(
          "length",
          [](const HeldAlignment& held) { return held.alignment().length; })
      .def_property_readonly("gap", &HeldAlignment::gap)
      .def_property_readonly("path",
                             [](const HeldAlignment& held) -> py::object {
                               if (held.path().empty()) return py::none();
                               return Text(held.path());
                             })
      .def("__len__",
           [](const HeldAlignment& held) { return held.alignment().size(); });

  module.def("read_file", &ReadFile, py::arg("path"), py::arg("gap"),
             py::arg("threads"));
  module.def("read_sequences", &ReadSequences, py::arg("sequences"),
             py::arg("gap"), py::arg("threads"));
  module.def("distances", &Distances, py::arg("alignment"), py::arg("gap"),
             py::arg("complete_deletion"), py::arg("range_from"),
             py::arg("range_to"), py::arg("min_sites"), py::arg("threads"));

  py::class_<PairStream>(module, "PairStream")
      .def(py::init([](const py::object& owner,
                       const std::optional<std::string>& gap,
                       bool complete_deletion,
                       const std::optional<std::uint64_t>& range_from,
                       const std::optional<std::uint64_t>& range_to,
                       std::uint64_t min_sites, unsigned threads,
                       const std::optional<double>& max_distance,
                       std::size_t batch) {
             RunChoices choices = Choices(gap, complete_deletion, range_from,
                                          range_to, min_sites, threads);
             choices.max_distance = max_distance;
             HeldAlignment& held = owner.cast<HeldAlignment&>();
             return std::make_unique<PairStream>(owner, held, choices, batch);
           }),
           py::arg("alignment"), py::arg("gap"), py::arg("complete_deletion"),
           py::arg("range_from"), py::arg("range_to"), py::arg("min_sites"),
           py::arg("threads"), py::arg("max_distance"), py::arg("batch"))
      .def_property_readonly("fault",
                             [](const PairStream& stream) -> py::object {
                               if (!stream.fault()) return py::none();
                               return FaultTuple(*stream.fault());
                             })
      .def_property_readonly("names", &PairStream::Names)
      .def_property_readonly("total", &PairStream::total)
      .def("next", &PairStream::Next)
      .def("close", &PairStream::Close);

  py::tuple names(4);
  for (const PairStatus status : {PairStatus::kOk, PairStatus::kSaturated,
                                  PairStatus::kNoSites, PairStatus::kFewSites})
    names[static_cast<std::size_t>(status)] = std::string(StatusName(status));
  module.attr("STATUS_NAMES") = names;
}
