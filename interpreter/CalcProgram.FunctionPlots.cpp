// Function, parametric and matrix plots.

#include "interpreter/CalcProgram.FunctionPlots.h"

#include <algorithm>
#include <cmath>

#include "engine/CalcError.h"

namespace {

// Nearest integer, halves to even.
double RoundHalfEven(double v) {
  const double r = std::round(v);
  // An exact half is rounded through half its value: 2.5 gives 2 * round(1.25) = 2 and 3.5 gives 2
  // * round(1.75) = 4, where std::round would move both away from zero.
  if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
  return r;
}

const char HexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& s, double v) {
  const int b = static_cast<int>(std::clamp(RoundHalfEven(v), 0.0, 255.0));
  s += HexDigits[b >> 4];
  s += HexDigits[b & 15];
}

}  // namespace

std::string ColorRamp(double t) {
  if (!(t >= 0.0)) t = 0.0;  // NaN too
  if (t > 1.0) t = 1.0;
  std::string s = "#";
  // t = 0 gives (40, 80, 220) = "#2850DC", t = 0.5 gives (145, 200, 130) = "#91C882" and t = 1
  // gives (250, 80, 40) = "#FA5028".
  AppendHexByte(s, 40.0 + 210.0 * t);
  AppendHexByte(s, 80.0 + 120.0 * (1.0 - std::fabs(2.0 * t - 1.0)));
  AppendHexByte(s, 220.0 - 180.0 * t);
  return s;
}

std::string SampleParameterText(double t, const TDims& dims) {
  TQuantity p = MakeScalar(t, dims);
  const std::string number = QuantityToText(MakeScalar(t), 1.0);
  if (IsDimensionless(p)) return number;
  return "(" + number + ")*(" + DimensionToUnitText(p) + ")";
}

// ---- sampling -------------------------------------------------------------------

void TFunctionSampler::SampleFunction(double a, double b, int32_t samples) {
  PX.clear();
  PY.clear();
  bool valid = false;
  double xPrev = 0.0, yPrev = 0.0, tPrev = 0.0;
  for (int32_t i = 0; i < samples; ++i) {
    // Computing t from the index keeps rounding errors from piling up. samples must be at least 2,
    // since samples - 1 is the divisor.
    const double t = a + static_cast<double>(i) * (b - a) / static_cast<double>(samples - 1);
    double x = 0.0, y = 0.0;
    if (!EvaluateSample(t, x, y)) {
      // A point that cannot be computed ends the polyline, and clearing valid makes the next good
      // point start a new one instead of being joined across the gap.
      FlushPolyline();
      valid = false;
      continue;
    }
    if (valid)
      RefineSegment(0, tPrev, t, xPrev, yPrev, x, y);
    else
      AppendSample(x, y);
    xPrev = x;
    yPrev = y;
    tPrev = t;
    valid = true;
  }
  FlushPolyline();
}

void TFunctionSampler::RefineSegment(int32_t depth, double t0, double t1, double x0, double y0,
                                     double x1, double y1) {
  // The start point was appended by the previous step, so a segment appends its end point alone;
  // otherwise inner points would appear twice.
  const double tc = (t0 + t1) * 0.5;
  double xc = 0.0, yc = 0.0;
  if (!EvaluateSample(tc, xc, yc)) {
    FlushPolyline();
    AppendSample(x1, y1);
    return;
  }
  // The midpoint of the curve is compared with the midpoint of the chord. For (t, t*t) over 0..1
  // the curve has (0.5, 0.25) and the chord (0.5, 0.5): the deviation 0.25 exceeds 0.02 * 3, so
  // the segment is split. The added 1 keeps the tolerance above zero near the origin.
  const double deviation = std::fabs(xc - (x0 + x1) * 0.5) + std::fabs(yc - (y0 + y1) * 0.5);
  const double scale = std::fabs(x0) + std::fabs(x1) + std::fabs(y0) + std::fabs(y1) + 1.0;
  if (deviation > 0.02 * scale) {
    // Eight halvings bound the work to 256 pieces per sample interval. A piece that still bends at
    // that depth is treated as a jump, and the curve is broken there.
    if (depth < 8) {
      RefineSegment(depth + 1, t0, tc, x0, y0, xc, yc);
      RefineSegment(depth + 1, tc, t1, xc, yc, x1, y1);
    } else {
      FlushPolyline();
      AppendSample(x1, y1);
    }
    return;
  }
  AppendSample(x1, y1);
}

void TFunctionSampler::AppendSample(double x, double y) {
  if (PX.size() > static_cast<size_t>(MaxPolylinePoints))
    throw ECalcError("Function plot sampling limit exceeded");
  PX.push_back(x);
  PY.push_back(y);
}

void TFunctionSampler::FlushPolyline() {
  if (PX.empty()) return;
  std::vector<double> xs, ys;
  xs.swap(PX);
  ys.swap(PY);
  AddPolyline(xs, ys);
}

// ---- matrix plots ---------------------------------------------------------------

TMatrixPlotRange DrawMatrixPlot(const std::string& commandName, bool imageMode, int32_t levels,
                                const TQuantity& x, const TQuantity& y, const TQuantity& z,
                                TMatrixPlotTarget& target) {
  if (!z.IsArray || z.Rows < 2 || z.Cols < 2)
    throw ECalcError(commandName + " requires a matrix with at least 2 rows and 2 columns");
  const int32_t rows = z.Rows, cols = z.Cols;
  if (static_cast<int64_t>(rows) * cols > MaxMatrixPlotCells)
    throw ECalcError("Matrix plot limit is 40000 cells");
  if (ElementCount(x) != cols) throw ECalcError("X coordinates must match matrix columns");
  if (ElementCount(y) != rows) throw ECalcError("Y coordinates must match matrix rows");

  TMatrixPlotRange range;
  range.ColorMin = z.Items[0].Re;
  range.ColorMax = z.Items[0].Re;
  for (const TComplexValue& v : z.Items) {
    range.ColorMin = std::min(range.ColorMin, v.Re);
    range.ColorMax = std::max(range.ColorMax, v.Re);
  }
  const double lo = range.ColorMin, hi = range.ColorMax;
  target.SetColorRange(lo, hi);
  auto X = [&](int32_t j) { return ElementRe(x, j); };
  auto Y = [&](int32_t i) { return ElementRe(y, i); };
  auto Z = [&](int32_t i, int32_t j) { return z.Items[static_cast<size_t>(i) * cols + j].Re; };
  target.SetLineStyle("none");

  if (imageMode) {
    // Cell edges halfway between neighbouring coordinates; the outer cells
    // extend as far beyond their coordinate as their inner neighbour is.
    auto lowerEdge = [](int32_t k, auto&& c) {
      // Coordinates 1, 2, 4 give the edges 0.5, 1.5, 3 and 5. Reading c(1) relies on the check for
      // at least two rows and columns.
      return k == 0 ? c(0) - (c(1) - c(0)) / 2.0 : (c(k - 1) + c(k)) / 2.0;
    };
    auto upperEdge = [](int32_t k, int32_t n, auto&& c) {
      return k == n - 1 ? c(k) + (c(k) - c(k - 1)) / 2.0 : (c(k) + c(k + 1)) / 2.0;
    };
    for (int32_t i = 0; i < rows; ++i) {
      const double bottom = lowerEdge(i, Y), top = upperEdge(i, rows, Y);
      for (int32_t j = 0; j < cols; ++j) {
        const double left = lowerEdge(j, X), right = upperEdge(j, cols, X);
        // A constant matrix has no range to divide by and takes the middle colour.
        const double t = hi > lo ? (Z(i, j) - lo) / (hi - lo) : 0.5;
        target.SetFaceColor(ColorRamp(t));
        target.AddPolygon({left, right, right, left}, {bottom, bottom, top, top});
      }
    }
    return range;
  }

  target.SetLineStyle("-");
  const size_t before = target.CurveCount();
  for (int32_t k = 1; k <= levels; ++k) {
    // Levels lie strictly inside the range: 0..10 with 4 levels gives 2, 4, 6 and 8.
    const double level = lo + k * (hi - lo) / (levels + 1);
    target.SetStrokeColor(ColorRamp(static_cast<double>(k) / (levels + 1)));
    for (int32_t i = 0; i + 1 < rows; ++i) {
      for (int32_t j = 0; j + 1 < cols; ++j) {
        if (j % 64 == 0) target.CheckCancelled();
        // The corners run around the cell, so corner p and its successor q share an edge.
        const double cx[4] = {X(j), X(j + 1), X(j + 1), X(j)};
        const double cy[4] = {Y(i), Y(i), Y(i + 1), Y(i + 1)};
        const double cz[4] = {Z(i, j), Z(i, j + 1), Z(i + 1, j + 1), Z(i + 1, j)};
        double px[4], py[4];
        int n = 0;
        for (int p = 0; p < 4; ++p) {
          const int q = (p + 1) % 4;
          // Both ends use the same strict test, so an edge with equal end values is not crossed
          // and the division below cannot be by zero.
          if ((cz[q] > level) != (cz[p] > level)) {
            const double f = (level - cz[p]) / (cz[q] - cz[p]);
            px[n] = cx[p] + (cx[q] - cx[p]) * f;
            py[n] = cy[p] + (cy[q] - cy[p]) * f;
            ++n;
          }
        }
        // A closed walk changes sides an even number of times, so n is 0, 2 or 4; four crossings
        // are a saddle and give two segments.
        if (n >= 2) target.AddSegment(px[0], py[0], px[1], py[1]);
        if (n >= 4) target.AddSegment(px[2], py[2], px[3], py[3]);
      }
    }
  }
  if (target.CurveCount() == before) throw ECalcError("No contours in the selected matrix");
  return range;
}
