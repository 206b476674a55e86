// The R package peltrix: the library of peltrix-dist for R. R/k2p.R gives
// it its R face (argument checks, the objects users see); here are the
// reading of R's alignments and files, and the runs into R vectors.
//
// A refusal comes back as list(error = message); the R side stops with
// it. The counting runs on threads of its own while R's thread looks for
// an interrupt every kWaitStep; an interrupt stops the run (the threads
// are joined as the stack unwinds) and goes on to R.

#include <R_ext/Rdynload.h>
#include <Rcpp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "distances/distances.h"
#include "distances/front/pair_run.h"
#include "distances/front/sequence_input.h"

namespace peltrix::dist {
namespace {

// The letters of ape's DNAbin bytes; 0: no DNAbin code.
constexpr std::array<char, 256> DnabinLetters() {
  std::array<char, 256> letters{};
  constexpr struct {
    unsigned char code;
    char letter;
  } kCodes[] = {{0x88, 'A'}, {0x48, 'G'}, {0x28, 'C'}, {0x18, 'T'}, {0xC0, 'R'},
                {0xA0, 'M'}, {0x90, 'W'}, {0x60, 'S'}, {0x50, 'K'}, {0x30, 'Y'},
                {0xE0, 'V'}, {0xB0, 'H'}, {0xD0, 'D'}, {0x70, 'B'}, {0xF0, 'N'},
                {0x04, '-'}, {0x02, '?'}};
  for (const auto& c : kCodes) letters[c.code] = c.letter;
  return letters;
}
constexpr std::array<char, 256> kDnabinLetters = DnabinLetters();

std::string Describe(std::size_t s, const std::vector<std::string>& names) {
  return "sequence " + std::to_string(s + 1) + " (\"" + names[s] + "\")";
}

std::string ByteText(unsigned char c) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c));
  return text;
}

Rcpp::List Refusal(const std::string& message) {
  return Rcpp::List::create(Rcpp::Named("error") = message);
}

// The sequences of `data` as `kind` says ("dnabin": a raw n x L matrix,
// "chars": a character n x L matrix of single letters, "strings": a
// character vector), named by `names`, into `text`.
std::optional<std::string> Gather(const std::string& kind, SEXP data,
                                  const std::vector<std::string>& names,
                                  SequenceText& text) {
  const std::size_t n = names.size();
  if (kind == "strings") {
    for (std::size_t s = 0; s < n; ++s) {
      SEXP sequence = STRING_ELT(data, static_cast<R_xlen_t>(s));
      if (sequence == NA_STRING) return Describe(s, names) + " is NA";
      if (auto fault = text.Add(
              names[s],
              std::string_view(CHAR(sequence),
                               static_cast<std::size_t>(LENGTH(sequence)))))
        return fault->message;
    }
    return std::nullopt;
  }
  const std::size_t length =
      n == 0 ? 0 : static_cast<std::size_t>(Rf_xlength(data)) / n;
  // Column-major: position p of sequence s is element p * n + s.
  if (kind == "dnabin") {
    const Rbyte* const bytes = RAW(data);
    for (std::size_t s = 0; s < n; ++s) {
      for (std::size_t p = 0; p < length; ++p) {
        const Rbyte b = bytes[p * n + s];
        if (kDnabinLetters[b] == 0)
          return Describe(s, names) + ": column " + std::to_string(p + 1) +
                 " holds the byte " + ByteText(b) + ", which is no DNAbin code";
      }
      if (auto fault = text.AddWritten(
              names[s], length, [&](std::size_t at, std::span<char> room) {
                for (std::size_t q = 0; q < room.size(); ++q)
                  room[q] = kDnabinLetters[bytes[(at + q) * n + s]];
              }))
        return fault->message;
    }
    return std::nullopt;
  }
  for (std::size_t s = 0; s < n; ++s) {
    for (std::size_t p = 0; p < length; ++p) {
      SEXP letter = STRING_ELT(data, static_cast<R_xlen_t>(p * n + s));
      if (letter == NA_STRING || LENGTH(letter) != 1)
        return Describe(s, names) + ": column " + std::to_string(p + 1) +
               " holds " +
               (letter == NA_STRING ? std::string("NA")
                                    : "\"" + std::string(CHAR(letter)) + "\"") +
               ", not one character";
    }
    if (auto fault = text.AddWritten(
            names[s], length, [&](std::size_t at, std::span<char> room) {
              for (std::size_t q = 0; q < room.size(); ++q)
                room[q] = CHAR(STRING_ELT(
                    data, static_cast<R_xlen_t>((at + q) * n + s)))[0];
            }))
      return fault->message;
  }
  return std::nullopt;
}

// The choices of the run from the R side's checked arguments: NULL where
// the command's default holds.
RunChoices Choices(SEXP gap, SEXP complete_deletion, SEXP range, SEXP min_sites,
                   SEXP threads) {
  RunChoices choices;
  if (!Rf_isNull(gap)) choices.gap = CHAR(STRING_ELT(gap, 0));
  choices.complete_deletion = Rf_asLogical(complete_deletion) == TRUE;
  if (!Rf_isNull(range)) {
    choices.range_from = static_cast<std::uint64_t>(REAL(range)[0]);
    choices.range_to = static_cast<std::uint64_t>(REAL(range)[1]);
  }
  choices.min_sites = static_cast<std::uint64_t>(Rf_asReal(min_sites));
  if (!Rf_isNull(threads))
    choices.threads = static_cast<unsigned>(Rf_asInteger(threads));
  return choices;
}

// Every pair's figures in pair order (that of R's dist objects), with the
// variances of A, B and K in place of their errors.
Rcpp::List Run(Alignment& alignment, const RunChoices& choices) {
  const PairCounter counter = CounterFor(alignment, choices);
  const std::size_t n = alignment.size();
  const auto pairs = static_cast<R_xlen_t>(PairCount(n));
  Rcpp::NumericVector K(pairs), A(pairs), B(pairs), var_K(pairs), var_A(pairs),
      var_B(pairs), percent(pairs), sites(pairs), transitions(pairs),
      transversions(pairs), gap_runs(pairs);
  Rcpp::IntegerVector status(pairs);
  struct Columns {
    double *K, *A, *B, *var_K, *var_A, *var_B, *percent, *sites, *transitions,
        *transversions, *gap_runs;
    int* status;
  } const c{K.begin(),           A.begin(),
            B.begin(),           var_K.begin(),
            var_A.begin(),       var_B.begin(),
            percent.begin(),     sites.begin(),
            transitions.begin(), transversions.begin(),
            gap_runs.begin(),    status.begin()};
  const auto variance = [](long double error) {
    return static_cast<double>(error * error);
  };
  {
    // Joined before the vectors it writes go, whichever way this ends.
    BackgroundPairs run(
        counter, choices.min_sites, FigureChoice{}, ThreadsFor(choices),
        [&c, &variance, n](const PairBatch& batch, std::string&) {
          if (batch.pairs.empty()) return;
          const std::size_t first =
              IndexOfPair(n, batch.pairs.front().i, batch.pairs.front().j);
          for (std::size_t k = 0; k < batch.pairs.size(); ++k) {
            const PairResult& pair = batch.pairs[k];
            const std::size_t at = first + k;
            const TableFigures f = FiguresOf(pair);
            c.K[at] = f.K;
            c.A[at] = f.A;
            c.B[at] = f.B;
            c.var_K[at] = variance(f.error_K);
            c.var_A[at] = variance(f.error_A);
            c.var_B[at] = variance(f.error_B);
            c.percent[at] = f.percent_difference;
            c.sites[at] = static_cast<double>(pair.counts.sites);
            c.transitions[at] = static_cast<double>(pair.counts.transitions);
            c.transversions[at] =
                static_cast<double>(pair.counts.transversions);
            c.gap_runs[at] = static_cast<double>(pair.counts.gap_runs);
            c.status[at] = static_cast<int>(pair.status);
          }
        },
        [](std::string_view, std::uint64_t) { return true; });
    while (!run.WaitFor(kWaitStep)) Rcpp::checkUserInterrupt();
  }
  Rcpp::CharacterVector names(static_cast<R_xlen_t>(n));
  for (std::size_t s = 0; s < n; ++s)
    names[static_cast<R_xlen_t>(s)] = alignment.names[s];
  return Rcpp::List::create(
      Rcpp::Named("names") = names, Rcpp::Named("K") = K, Rcpp::Named("A") = A,
      Rcpp::Named("B") = B, Rcpp::Named("var.K") = var_K,
      Rcpp::Named("var.A") = var_A, Rcpp::Named("var.B") = var_B,
      Rcpp::Named("percent.difference") = percent, Rcpp::Named("sites") = sites,
      Rcpp::Named("transitions") = transitions,
      Rcpp::Named("transversions") = transversions,
      Rcpp::Named("gap.runs") = gap_runs, Rcpp::Named("status") = status);
}

Rcpp::List K2p(const std::string& kind, SEXP data, SEXP labels, SEXP gap,
               SEXP complete_deletion, SEXP range, SEXP min_sites,
               SEXP threads) {
  const RunChoices choices =
      Choices(gap, complete_deletion, range, min_sites, threads);
  Alignment alignment;
  if (kind == "file") {
    if (auto fault = ReadAlignmentFile(CHAR(STRING_ELT(data, 0)),
                                       ReadingRulesFor(choices), alignment))
      return Refusal(fault->message);
    return Run(alignment, choices);
  }
  std::vector<std::string> names;
  for (R_xlen_t s = 0; s < Rf_xlength(labels); ++s)
    names.emplace_back(CHAR(STRING_ELT(labels, s)));
  SequenceText text;
  if (auto fault = Gather(kind, data, names, text)) return Refusal(*fault);
  if (auto fault = text.Read(ReadingRulesFor(choices), alignment))
    return Refusal(fault->message);
  return Run(alignment, choices);
}

}  // namespace
}  // namespace peltrix::dist

extern "C" {

// .Call(peltrix_k2p, kind, data, labels, gap, complete.deletion, range,
//       min.sites, threads)
SEXP peltrix_k2p(SEXP kind, SEXP data, SEXP labels, SEXP gap,
                 SEXP complete_deletion, SEXP range, SEXP min_sites,
                 SEXP threads) {
  BEGIN_RCPP
  return peltrix::dist::K2p(CHAR(STRING_ELT(kind, 0)), data, labels, gap,
                            complete_deletion, range, min_sites, threads);
  END_RCPP
}

// The names of the status codes, in their order.
SEXP peltrix_status_names() {
  BEGIN_RCPP
  using peltrix::dist::PairStatus;
  Rcpp::CharacterVector names;
  for (const PairStatus status : {PairStatus::kOk, PairStatus::kSaturated,
                                  PairStatus::kNoSites, PairStatus::kFewSites})
    names.push_back(std::string(peltrix::dist::StatusName(status)));
  return names;
  END_RCPP
}

void R_init_peltrix(DllInfo* dll) {
  static const R_CallMethodDef kCalls[] = {
      {"peltrix_k2p", reinterpret_cast<DL_FUNC>(&peltrix_k2p), 8},
      {"peltrix_status_names", reinterpret_cast<DL_FUNC>(&peltrix_status_names),
       0},
      {nullptr, nullptr, 0}};
  R_registerRoutines(dll, nullptr, kCalls, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}

}  // extern "C"
