/*
 * Turns two histograms of fine bins into the text of an SVG bar chart. GapFigure first finds how
 * far the bins are filled, rounds that up to a readable axis end with NiceAbove, and joins the
 * fine bins into bars. It then scales the bars to the total of their kind and fixes two mappings,
 * x_of and y_of, from data to pixels. Bars, ticks and the threshold line all go through these
 * mappings, so they stay on one scale. The document grows by appending to one string, and since
 * SVG paints in document order, what is appended later lies on top.
 */
#include "distances/summary/gap_figure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <string_view>
#include <vector>

#include "distances/formats/dist_formats.h"
#include "distances/formats/number_text.h"
#include "distances/summary/summary_state.h"

namespace peltrix::dist {
namespace {

// The page and the plot inside it, in pixels.
constexpr double kWidth = 760;
constexpr double kHeight = 440;
// The margins hold text: tick labels and the turned axis title stand left of kLeft, the two legend
// rows (46 and 62) above kTop, and the x axis title at kBottom + 40 = 416, inside the height of
// 440. A change here needs a look at the offsets used in GapFigure.
constexpr double kLeft = 72;
constexpr double kRight = 736;
constexpr double kTop = 72;
constexpr double kBottom = 376;

constexpr std::string_view kWithinColour = "#d95f02";
constexpr std::string_view kBetweenColour = "#1b9e77";

// `value` in fixed notation with `decimals` decimals, the same bytes in
// every locale.
std::string Fixed(double value, int decimals) {
  // No "-0.00" for a value that rounds to zero.
  if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value,
                                          std::chars_format::fixed, decimals);
  // The conversion fails only when the digits do not fit in `text`; the attribute then still gets
  // a valid number.
  if (error != std::errc()) return "0";
  return std::string(text, end);
}

std::string Pixel(double value) { return Fixed(value, 2); }

// The ends of an axis and the steps of its ticks: the smallest of
// `steps` times a power of ten at or above `value` (> 0), and the decimals
// that write its multiples.
struct Nice {
  double value = 1;
  int decimals = 0;
};
// Both lists must rise, since NiceAbove takes the first entry that is large enough, and must end
// with 10, so that one power of ten reaches the next without a hole.
constexpr double kAxisEnds[] = {1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10};
constexpr double kTickSteps[] = {1, 2, 5, 10};

// Takes the power of ten at or below `value` and tries the steps on it. For 0.034 the exponent is
// -2; with kAxisEnds 3 * 0.01 falls short and 4 * 0.01 gives 0.04 with 2 decimals. The second
// exponent matters only when rounding in log10 leaves the first too low. A `value` of zero has no
// finite logarithm, so the callers keep it out.
Nice NiceAbove(double value, std::span<const double> steps) {
  const int exponent = static_cast<int>(std::floor(std::log10(value)));
  for (int e = exponent; e <= exponent + 1; ++e) {
    const double power = std::pow(10.0, e);
    for (const double step : steps) {
      // The slack keeps a value that lies a mere rounding error above a step from being pushed on
      // to the next one.
      if (step * power < value * (1 - 1e-12)) continue;
      // The decimals of the step's own digits, past those of the power.
      int digits = 0;
      while (digits < 2 && std::floor(step * std::pow(10.0, digits)) !=
                               step * std::pow(10.0, digits)) {
        ++digits;
      }
      // A step of 10 is 1 at the next power, so it needs one decimal less: 0.07 with kTickSteps
      // becomes 10 * 0.01 = 0.1, written with 1 decimal and not 2.
      const int place = step >= 10 ? e + 1 : e;
      return {step * power, std::max(0, digits - place)};
    }
  }
  return {value, 0};
}

void Line(std::string& out, double x1, double y1, double x2, double y2,
          std::string_view extra = "") {
  out += "<line x1=\"" + Pixel(x1) + "\" y1=\"" + Pixel(y1) + "\" x2=\"" +
         Pixel(x2) + "\" y2=\"" + Pixel(y2) + "\" stroke=\"#333333\"";
  out += extra;
  out += "/>\n";
}

// `text` and `extra` are written as they are, without XML escaping. The callers here pass fixed
// words and numbers; a text with & or < would have to be escaped first.
void Text(std::string& out, double x, double y, std::string_view anchor,
          std::string_view text, std::string_view extra = "") {
  out += "<text x=\"" + Pixel(x) + "\" y=\"" + Pixel(y) + "\" text-anchor=\"" +
         std::string(anchor) + "\"";
  out += extra;
  out += ">";
  out += text;
  out += "</text>\n";
}

std::string Pairs(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " pair" : " pairs");
}

}  // namespace

std::string GapFigure(std::span<const std::uint64_t> within,
                      std::span<const std::uint64_t> between,
                      std::uint64_t between_pairs, std::uint64_t one_in,
                      const std::optional<double>& threshold) {
  const std::uint64_t within_total =
      std::accumulate(within.begin(), within.end(), std::uint64_t{0});
  // The shares are taken of this total and not of between_pairs, because the bins may hold only a
  // draw of the pairs.
  const std::uint64_t between_total =
      std::accumulate(between.begin(), between.end(), std::uint64_t{0});
  // The fine bins shown: up to the last one that holds a pair.
  std::size_t shown = 0;
  for (std::size_t b = 0; b < within.size() && b < between.size(); ++b) {
    if (within[b] != 0 || between[b] != 0) shown = b + 1;
  }
  // With no pair at all one bin is still counted, because NiceAbove needs a value above zero.
  const Nice largest = NiceAbove(
      static_cast<double>(std::max<std::size_t>(shown, 1)) * kBinWidth,
      kAxisEnds);
  // The small amount taken off stops a quotient such as 40.0000000001 from being rounded up to a
  // bin too many.
  const auto fine =
      static_cast<std::size_t>(std::ceil(largest.value / kBinWidth - 1e-9));
  // Both divisions round up. With 500 fine bins and kMostBars = 200, per_bar is 699 / 200 = 3 and
  // bars is 502 / 3 = 167. These cover 501 fine bins, so x_most can lie slightly beyond the axis
  // end that NiceAbove chose.
  const std::size_t per_bar =
      std::max<std::size_t>(1, (fine + kMostBars - 1) / kMostBars);
  const std::size_t bars = (fine + per_bar - 1) / per_bar;
  const double x_most = static_cast<double>(bars * per_bar) * kBinWidth;

  // Each bar's share of its kind's pairs, in percent.
  const auto bar_counts = [&](std::span<const std::uint64_t> bins) {
    std::vector<std::uint64_t> counts(bars);
    for (std::size_t b = 0; b < bins.size(); ++b) {
      // A filled bin past the axis would go into the last bar, which keeps the index in range and
      // loses no pair.
      if (bins[b] != 0) counts[std::min(bars - 1, b / per_bar)] += bins[b];
    }
    return counts;
  };
  const std::vector<std::uint64_t> within_bars = bar_counts(within);
  const std::vector<std::uint64_t> between_bars = bar_counts(between);
  const auto share = [](std::uint64_t count, std::uint64_t total) {
    // A kind without pairs gets a share of 0 instead of 0 / 0.
    return total == 0 ? 0.0
                      : 100.0 * static_cast<double>(count) /
                            static_cast<double>(total);
  };
  double highest = 0;
  for (std::size_t b = 0; b < bars; ++b) {
    highest = std::max({highest, share(within_bars[b], within_total),
                        share(between_bars[b], between_total)});
  }
  // When no bar has a height the axis runs to 100 percent, which also keeps zero out of NiceAbove.
  const Nice y_most = NiceAbove(highest > 0 ? highest : 100, kAxisEnds);

  const auto x_of = [&](double k) {
    return kLeft + k / x_most * (kRight - kLeft);
  };
  // SVG rows grow downwards, so 0 percent lies on kBottom and y_most.value on kTop.
  const auto y_of = [&](double percent) {
    return kBottom - percent / y_most.value * (kBottom - kTop);
  };

  std::string out;
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      Pixel(kWidth) + "\" height=\"" + Pixel(kHeight) + "\" viewBox=\"0 0 " +
      Pixel(kWidth) + " " + Pixel(kHeight) +
      "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  out += "<title>Barcode gap: K within and between groups</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  Text(out, kLeft, 26, "start", "Barcode gap: K within and between groups",
       " font-size=\"16\"");

  // The legend.
  const auto legend = [&](double y, std::string_view colour,
                          const std::string& text) {
    out += "<rect x=\"" + Pixel(kLeft) + "\" y=\"" + Pixel(y - 10) +
           "\" width=\"12\" height=\"12\" fill=\"" + std::string(colour) +
           "\" fill-opacity=\"0.65\"/>\n";
    Text(out, kLeft + 18, y, "start", text);
  };
  legend(46, kWithinColour, "within groups: " + Pairs(within_total));
  legend(
      62, kBetweenColour,
      "between groups: " + Pairs(between_pairs) +
          (one_in > 1 ? ", one in " + std::to_string(one_in) + " drawn" : ""));

  // The bars, between groups first so that the few within show on top.
  const auto draw = [&](const std::vector<std::uint64_t>& counts,
                        std::uint64_t total, std::string_view kind,
                        std::string_view colour) {
    for (std::size_t b = 0; b < bars; ++b) {
      if (counts[b] == 0) continue;
      const double from = static_cast<double>(b * per_bar) * kBinWidth;
      const double to = static_cast<double>((b + 1) * per_bar) * kBinWidth;
      const double top = y_of(share(counts[b], total));
      // The last fine bin holds every K from its start on.
      const std::string range = (b + 1) * per_bar >= kFineBins
                                    ? Fixed(from, 5) + " and above"
                                    : Fixed(from, 5) + " to " + Fixed(to, 5);
      out += "<rect class=\"" + std::string(kind) + "\" x=\"" +
             Pixel(x_of(from)) + "\" y=\"" + Pixel(top) + "\" width=\"" +
             Pixel(x_of(to) - x_of(from)) + "\" height=\"" +
             Pixel(kBottom - top) + "\" fill=\"" + std::string(colour) +
             "\" fill-opacity=\"0.65\"><title>K " + range + ": " +
             Pairs(counts[b]) + " " + std::string(kind) +
             " groups</title></rect>\n";
    }
  };
  draw(between_bars, between_total, "between", kBetweenColour);
  draw(within_bars, within_total, "within", kWithinColour);

  // The axes, their ticks and labels.
  Line(out, kLeft, kBottom, kRight, kBottom);
  Line(out, kLeft, kBottom, kLeft, kTop);
  // The step is at least a sixth of the axis, so there are at most seven ticks. An axis to 0.12
  // gives a step of 0.02 and ticks from 0.00 to 0.12. The slack in the loop keeps the last tick
  // when its product comes out a rounding error above the end.
  const Nice x_step = NiceAbove(x_most / 6, kTickSteps);
  for (int t = 0; t * x_step.value <= x_most * (1 + 1e-12); ++t) {
    const double x = x_of(t * x_step.value);
    Line(out, x, kBottom, x, kBottom + 5);
    Text(out, x, kBottom + 18, "middle",
         Fixed(t * x_step.value, x_step.decimals));
  }
  // At most six ticks here: an axis to 60 percent asks for 12 or more, gets 20, and is marked at
  // 0, 20, 40 and 60.
  const Nice y_step = NiceAbove(y_most.value / 5, kTickSteps);
  for (int t = 0; t * y_step.value <= y_most.value * (1 + 1e-12); ++t) {
    const double y = y_of(t * y_step.value);
    Line(out, kLeft - 5, y, kLeft, y);
    Text(out, kLeft - 8, y + 4, "end",
         Fixed(t * y_step.value, y_step.decimals));
  }
  Text(out, (kLeft + kRight) / 2, kBottom + 40, "middle",
       "Kimura two-parameter distance K");
  Text(out, 18, (kTop + kBottom) / 2, "middle",
       "share of the pairs of its kind (%)",
       " transform=\"rotate(-90 18 " + Pixel((kTop + kBottom) / 2) + ")\"");

  // A threshold beyond the axis is left out, since x_of would place its line to the right of the
  // plot.
  if (threshold && *threshold >= 0 && *threshold <= x_most) {
    const double x = x_of(*threshold);
    Line(out, x, kBottom, x, kTop, " stroke-dasharray=\"5 4\"");
    std::string label = "clusters at K \xe2\x89\xa4 ";
    AppendShortest(label, *threshold);
    Text(out, x + 4, kTop + 12, "start", label);
  }
  // This asks between_pairs and not between_total: a draw can miss the few pairs there are, and
  // then the note would be untrue.
  if (within_total == 0 && between_pairs == 0) {
    Text(out, (kLeft + kRight) / 2, (kTop + kBottom) / 2, "middle",
         "no pair of status ok");
  }
  out += "</svg>\n";
  return out;
}

}  // namespace peltrix::dist
