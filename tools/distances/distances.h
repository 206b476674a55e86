#ifndef PELTRIX_TOOLS_DISTANCES_DISTANCES_H_
#define PELTRIX_TOOLS_DISTANCES_DISTANCES_H_

// The front door of peltrix_distances, the library under peltrix-dist, for
// a front end other than the command (a module of another language, say):
//
//   ReadAlignment(path, rules, alignment)   an aligned FASTA file, plain or
//                                           gzip, or a save file, read into
//                                           bit planes by InputRules
//   PairCounter(alignment, ColumnChoice)    the columns every pair is
//                                           compared over
//   RunPairs(counter, min_sites, ...)       every pair on any number of
//                                           threads, handed on in pair order
//                                           as batches of PairResult
//   MakePairResult, PairStatus, StatusName  a pair's figures from its counts,
//                                           with the arithmetic of peltrix
//   MakePairFormat(FormatChoice, context)   the command's output formats
//                                           (tsv, PHYLIP, mat, report) fed
//                                           from those batches
//
// The pairs are numbered as pair_order.h says: (0,1), (0,2), ..., (n-2,n-1).
// Everything here reports a refusal as a message, never by an exception.

#include "distances/formats/dist_formats.h"
#include "distances/input/alignment_input.h"
#include "distances/kernel/pair_order.h"
#include "distances/pairs/pair_engine.h"
#include "distances/pairs/pair_results.h"

#endif  // PELTRIX_TOOLS_DISTANCES_DISTANCES_H_
