#ifndef PELTRIX_TOOLS_DISTANCES_SUMMARY_GAP_FIGURE_H_
#define PELTRIX_TOOLS_DISTANCES_SUMMARY_GAP_FIGURE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The barcode-gap figure of a summary: the histograms of K of the pairs
// within groups and between groups on one axis, an SVG document any
// browser shows. It is made from the fine bins of the histograms alone.
namespace peltrix::dist {

// Bars of the fine bins `within` and `between` (kFineBins each, of
// summary_state.h), each histogram as the share of its own pairs, so the
// few pairs within groups show beside the many between them; a bar a few
// fine bins wide, at most kMostBars of them up to the largest K seen. Each
// bar holds a title with its range and count. The legend gives the pairs
// within (those of the bins), and `between_pairs`, of which the bins hold
// one in `one_in`. `threshold`, when given, is marked with a dashed line.
inline constexpr std::uint64_t kMostBars = 200;
std::string GapFigure(std::span<const std::uint64_t> within,
                      std::span<const std::uint64_t> between,
                      std::uint64_t between_pairs, std::uint64_t one_in,
                      const std::optional<double>& threshold);

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_SUMMARY_GAP_FIGURE_H_
