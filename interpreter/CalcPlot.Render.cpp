// The SVG figure renderer and the checks it makes, also offered without the
// text (Validate) so that a command can fail at its own line.

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "interpreter/CalcPlot.h"
#include "interpreter/CalcPlot.Internal.h"

namespace {

constexpr double PlotLeft = 100.0;
constexpr double PlotWidth = 550.0;
constexpr double PlotTop = 60.0;
constexpr const char* RangeMessage = "Plot range exceeds floating-point limits";

// The ten-digit cut of the 17-digit form (exact expansion rounded to 17
// significant digits, ties to even) of a magnitude in [1e-5, 1e9), from one
// product in double precision; false outside that range and where the product
// cannot decide (the caller then takes the exact digits). top receives the
// ten digits as a number from 10^9 to 10^10 - 1, exponent the decimal
// exponent of the first.
//
// The cut rounds up when the first dropped digit of the 17-digit form is 5 to
// 9, and when it is 4 only for dropped digits from 4980000 up: so the dropped
// part f (between 0 and 1 of the tenth digit) rounds up when f >= 0.5, unless
// f lies between 0.498 and 0.5. The product x * 10^k (10^k exact) is off by
// at most 1.2e-6 of the tenth digit, far inside the margin around that band.
// Near a whole tenth digit both forms give the same digits: a 17-digit form
// ending in 9999999 rounds up to the same value that a product landing on the
// integer gives.
bool TenDigitsFast(double magnitude, uint64_t& top, int& exponent) {
  if (!(magnitude >= 1e-5 && magnitude < 1e9)) return false;
  static constexpr double Pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // floor((b - 1) * log10(2)) for magnitude in [2^(b-1), 2^b): the decimal
  // exponent or one below it.
  const int binaryExponent = static_cast<int>(std::bit_cast<uint64_t>(magnitude) >> 52) - 1022;
  int e = ((binaryExponent - 1) * 78913) >> 18;
  double scaled = magnitude * Pow10[9 - e];
  if (scaled >= 1e10) {
    ++e;
    scaled = magnitude * Pow10[9 - e];
  }
  if (!(scaled >= 1e9 && scaled < 1e10)) return false;
  const auto head = static_cast<uint64_t>(scaled);
  const double dropped = scaled - static_cast<double>(head);
  if (dropped >= 0.4978 && dropped <= 0.5002) return false;
  top = head + (dropped >= 0.5 ? 1 : 0);
  if (top == 10000000000ull) {
    top = 1000000000ull;
    ++e;
  }
  exponent = e;
  return true;
}

// The longest number text: a sign, "0.", four zeros and 17 digits, or a
// sign, 17 digits, a point and an exponent of up to "E-324".
constexpr std::size_t MaxNumberText = 32;

// The fixed notation of the ten digits of `top` (10^9 <= top < 10^10), the
// first at 10^exponent with -5 <= exponent <= 9, trailing zeros dropped. The
// digits are stored where they belong, the point left out of their places.
char* WriteTenDigitsFixed(char* p, bool negative, uint64_t top, int exponent) {
  *p = '-';
  p += negative ? 1 : 0;
  char* first = p;  // of the digits
  int point = exponent;  // the digit the point follows; none from 9 on
  if (exponent < 0) {
    std::memcpy(p, "0.00000", 7);
    first = p + 1 - exponent;  // after "0." and -exponent - 1 zeros
    point = 9;
  }
  const auto place = [first, point](int i) { return first + i + (i > point ? 1 : 0); };
  auto high = static_cast<uint32_t>(top / 100000);
  auto low = static_cast<uint32_t>(top % 100000);
  for (int i = 4; i >= 0; --i) {
    *place(i) = static_cast<char>('0' + high % 10);
    *place(i + 5) = static_cast<char>('0' + low % 10);
    high /= 10;
    low /= 10;
  }
  int length = 10;
  while (length > 1 && *place(length - 1) == '0') --length;
  if (exponent < 0) return first + length;
  if (length <= exponent + 1) return p + exponent + 1;
  p[exponent + 1] = '.';
  return p + length + 1;
}

// Writes the ten decimal digits of 0 <= value < 10^10 to d.
void TenDigits(uint64_t value, char* d) {
  for (int i = 9; i >= 0; --i, value /= 10) d[i] = static_cast<char>('0' + value % 10);
}

// The number text of the system: the 17-digit form of the value cut to
// `digits` significant digits, fixed notation for decimal exponents from -5
// to maxFixedExponent, exponent notation beyond. Locale independent. Writes
// at most MaxNumberText characters at p and returns the end.
char* WriteGeneral(char* p, double value, int digits, int maxFixedExponent) {
  const auto put = [&p](std::string_view text) { return std::copy(text.begin(), text.end(), p); };
  if (std::isnan(value)) return put("Nan");
  if (std::isinf(value)) return put(value > 0 ? "+Inf" : "-Inf");
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) return put(negative ? "-0" : "0");
  char d[20];
  int length = 0;
  int exponent = 0;
  // Digits and decimal exponent of the scientific text in buffer.
  const auto readDigits = [&](const char* q, const char* end) {
    length = 0;
    d[length++] = *q++;
    if (*q == '.') ++q;
    while (q < end && *q != 'e') d[length++] = *q++;
    std::from_chars(q + 1 + (q[1] == '+' ? 1 : 0), end, exponent);
    while (length > 1 && d[length - 1] == '0') --length;
  };
  uint64_t top = 0;
  if (digits == 10 && TenDigitsFast(magnitude, top, exponent)) {
    if (exponent <= maxFixedExponent) return WriteTenDigitsFixed(p, negative, top, exponent);
    TenDigits(top, d);
    length = 10;
    while (length > 1 && d[length - 1] == '0') --length;
  } else {
    // The shortest round-trip digits lie within 1.2e-16 (relative) of the
    // value, as does its 17-digit form, so both cut to the same digits unless
    // the first dropped digit is 3, 4 or 5; only then is the 17-digit form needed.
    char buffer[48];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    readDigits(buffer, result.ptr);
    if (length > digits && d[digits] >= '3' && d[digits] <= '5') {
      result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                             std::chars_format::scientific, 16);
      readDigits(buffer, result.ptr);
    }
    bool up = false;
    if (length > digits) {
      up = d[digits] >= '5';
      if (d[digits] == '4' && length - digits >= 4) {
        bool nines = true;
        for (int i = digits + 1; i <= length - 3; ++i) nines = nines && d[i] == '9';
        up = nines && (d[length - 2] == '8' || d[length - 2] == '9');
      }
      length = digits;
      if (up) {
        int i = length - 1;
        while (i >= 0 && d[i] == '9') d[i--] = '0';
        if (i < 0) {
          d[0] = '1';
          ++exponent;
        } else {
          ++d[i];
        }
      }
      while (length > 1 && d[length - 1] == '0') --length;
    }
  }

  if (negative) *p++ = '-';
  if (exponent >= -5 && exponent <= maxFixedExponent) {
    if (exponent >= 0) {
      for (int i = 0; i <= exponent; ++i) *p++ = i < length ? d[i] : '0';
      if (length > exponent + 1) {
        *p++ = '.';
        p = std::copy(d + exponent + 1, d + length, p);
      }
    } else {
      *p++ = '0';
      *p++ = '.';
      p = std::fill_n(p, -exponent - 1, '0');
      p = std::copy(d, d + length, p);
    }
    return p;
  }
  *p++ = d[0];
  if (length > 1) {
    *p++ = '.';
    p = std::copy(d + 1, d + length, p);
  }
  *p++ = 'E';
  if (exponent < 0) *p++ = '-';
  return std::to_chars(p, p + 4, std::abs(exponent)).ptr;
}

// The same appended to `out`; maxFixedExponent at most 9.
void AppendGeneral(std::string& out, double value, int digits, int maxFixedExponent) {
  char text[MaxNumberText];
  out.append(text, static_cast<std::size_t>(WriteGeneral(text, value, digits, maxFixedExponent) - text));
}

// FormatNumber: 10 significant digits.
void Num(std::string& out, double value) { AppendGeneral(out, value, 10, 9); }

std::string TickLabel(double value) {
  std::string text;
  AppendGeneral(text, value, 4, 3);
  return text;
}

std::string NumText(double value) {
  std::string text;
  Num(text, value);
  return text;
}

// Rounded to the nearest single-precision number.
double Single(double value) {
  if (std::isnan(value) || std::fabs(value) > FLT_MAX) return value;
  return static_cast<double>(static_cast<float>(value));
}

struct TLayout {
  double A = 290.0;  // plot height
  double B = 350.0;  // bottom of the plot area
  double XMin = 0.0, XMax = 0.0, YMin = 0.0, YMax = 0.0;
  double XR = 0.0, YR = 0.0;
  double R = 0.0;    // polar radius
};

double AxisValueX(const TCalcPlot& plot, double v) {
  if (!plot.XLog) return v;
  if (v <= 0.0) throw ECalcError("Logarithmic X-axis requires positive values");
  return std::log10(v);
}

double AxisValueY(const TCalcPlot& plot, double v) {
  if (!plot.YLog) return v;
  if (v <= 0.0) throw ECalcError("Logarithmic Y-axis requires positive values");
  return std::log10(v);
}

void ApplyAxisLimits(const TCalcPlot& plot, bool isX, double& lo, double& hi) {
  const TQuantity& limits = isX ? plot.XLim : plot.YLim;
  double first = ElementRe(limits, 0);
  double second = ElementRe(limits, limits.IsArray ? 1 : 0);
  if (!IsDimensionless(limits)) {
    if (!SameDimension(limits, isX ? plot.XRef : plot.YRef)) {
      throw ECalcError("Axis limits have incompatible units");
    }
    const double scale = isX ? plot.XScale : plot.YScale;
    first /= scale;
    second /= scale;
  }
  lo = isX ? AxisValueX(plot, first) : AxisValueY(plot, first);
  hi = isX ? AxisValueX(plot, second) : AxisValueY(plot, second);
}

// Ranges steps 2 to 7, from the axis-scale extents of the data.
TLayout FinishLayout(const TCalcPlot& plot, double xmin, double xmax, double ymin, double ymax) {
  TLayout l;
  l.A = Single(std::max(80.0, plot.Height / plot.Width * 700.0 - 140.0));
  if (plot.Polar) {
    double r = 0.0;
    bool nan = false;
    for (const double v : {xmin, xmax, ymin, ymax}) {
      if (std::isnan(v)) nan = true;
      r = std::max(r, std::fabs(v));
    }
    if (nan) r = NAN;
    if (r == 0.0) r = 1.0;
    l.R = r;
    xmin = ymin = -r;
    xmax = ymax = r;
  }
  if (xmin == xmax) {
    xmin -= 0.5;
    xmax += 0.5;
  }
  if (ymin == ymax) {
    ymin -= 0.5;
    ymax += 0.5;
  }
  if (!plot.HasXLim) {
    const double w = xmax - xmin;
    xmin -= 0.02 * w;
    xmax += 0.02 * w;
  }
  {
    const double h = ymax - ymin;
    ymin -= 0.05 * h;
    ymax += 0.05 * h;
  }
  if (plot.HasXLim) ApplyAxisLimits(plot, true, xmin, xmax);
  if (plot.HasYLim) ApplyAxisLimits(plot, false, ymin, ymax);
  double xr = xmax - xmin;
  double yr = ymax - ymin;
  if (plot.AxisEqual) {
    if (!plot.HasXLim && !plot.HasYLim) {
      if (xr / 550.0 <= yr / l.A) {
        const double grow = ((yr * 550.0 / l.A) - xr) / 2.0;
        xmin -= grow;
        xmax += grow;
      } else {
        const double grow = ((xr * l.A / 550.0) - yr) / 2.0;
        ymin -= grow;
        ymax += grow;
      }
      xr = xmax - xmin;
      yr = ymax - ymin;
    } else {
      // The height follows the ranges and may shrink below the usual minimum
      // (a long beam drawn to scale); refuse only one no page can hold.
      l.A = Single(yr / xr * 550.0);
      if (!(l.A >= 1.0 && l.A <= 20000.0)) throw ECalcError(RangeMessage);
    }
  }
  if (!std::isfinite(xr) || !(xr > 0.0) || !std::isfinite(yr) || !(yr > 0.0)) {
    throw ECalcError(RangeMessage);
  }
  l.B = l.A + 60.0;
  l.XMin = xmin;
  l.XMax = xmax;
  l.YMin = ymin;
  l.YMax = ymax;
  l.XR = xr;
  l.YR = yr;
  return l;
}

std::string MarkerFill(const TPlotCurve& curve) {
  return curve.MarkerFaceColor == "none" ? std::string("none")
                                         : PlotColorToHex(curve.MarkerFaceColor);
}

class TSvgWriter {
public:
  TSvgWriter(const TCalcPlot& plot, const TLayout& layout, size_t maxBytes)
      : P(plot), L(layout), MaxBytes(maxBytes) {}

  std::string Render();

private:
  const TCalcPlot& P;
  const TLayout& L;
  const size_t MaxBytes;
  std::string S;

  void CheckSize() const {
    if (S.size() > MaxBytes) throw ECalcError(OutputSizeMessage());
  }

  double PlotX(double x) const { return (AxisValueX(P, x) - L.XMin) / L.XR * 550.0 + 100.0; }
  double PlotY(double y) const {
    if (P.ImageMode) return (AxisValueY(P, y) - L.YMin) / L.YR * L.A + 60.0;
    return L.B - (AxisValueY(P, y) - L.YMin) / L.YR * L.A;
  }

  void Text(double x, double y, std::string_view text, std::string_view attributes) {
    S += "<text x=\"";
    Num(S, x);
    S += "\" y=\"";
    Num(S, y);
    S += "\" ";
    S += attributes;
    S += '>';
    S += XmlEscape(text);
    S += "</text>";
  }

  // f for every point of the curve in plot units; beforeCheck runs before each
  // check of the cancellation and the size, every 256 points.
  template <typename F, typename G>
  void ForEachPoint(const TPlotCurve& curve, F f, G beforeCheck) const {
    const int32_t n = ElementCount(curve.X);
    for (int32_t i = 0; i < n; ++i) {
      if (i % 256 == 0) {
        beforeCheck();
        P.CheckCancelled();
        CheckSize();
      }
      f(PlotX(ElementRe(curve.X, i) / P.XScale), PlotY(ElementRe(curve.Y, i) / P.YScale));
    }
  }

  template <typename F>
  void ForEachPoint(const TPlotCurve& curve, F f) const {
    ForEachPoint(curve, f, [] {});
  }

  // "x,y " per point. The text of up to 256 points is made in a buffer of its
  // own and joins S before each size check: one append per 256 points.
  void PointList(const TPlotCurve& curve) {
    char chunk[256 * (2 * MaxNumberText + 2)];
    char* p = chunk;
    const auto flush = [&] {
      S.append(chunk, static_cast<size_t>(p - chunk));
      p = chunk;
    };
    ForEachPoint(
        curve,
        [&](double px, double py) {
          p = WriteGeneral(p, px, 10, 9);
          *p++ = ',';
          p = WriteGeneral(p, py, 10, 9);
          *p++ = ' ';
        },
        flush);
    flush();
  }

  // Room for the whole text, so that megabytes of points are not copied as
  // the string grows: a point takes about 24 characters per list it is in.
  void Reserve() {
    size_t estimate = 16384;
    for (const TPlotCurve& c : P.Curves) {
      const size_t lists = (c.Filled ? 1 : 0) + (c.LineStyle != "none" ? 1 : 0);
      estimate += static_cast<size_t>(ElementCount(c.X)) * 24 * lists;
    }
    S.reserve(std::min(estimate, MaxBytes + 1));
  }

  void Ticks(bool isX);
  void PolarGrid();
  void Marker(const TPlotCurve& curve, const std::string& style, double px, double py);
  void Legend();
  void ColorBar();
  std::string AxisLabel(bool isX) const;
};

void TSvgWriter::Ticks(bool isX) {
  const double lo = isX ? L.XMin : L.YMin;
  const double hi = isX ? L.XMax : L.YMax;
  const bool log = isX ? P.XLog : P.YLog;
  const double raw = (hi - lo) / 5.0;
  double step;
  if (log && hi - lo >= 1.0) {
    step = std::max(1.0, std::ceil(raw));
  } else {
    const double m = std::pow(10.0, std::floor(std::log10(raw)));
    const double s = raw / m;
    step = m * (s <= 1.0 ? 1.0 : s <= 2.0 ? 2.0 : s <= 2.5 ? 2.5 : s <= 5.0 ? 5.0 : 10.0);
  }
  double tick = std::ceil(lo / step - 1e-10) * step;
  for (int count = 0; tick <= hi + step * 1e-9 && count < 100; ++count, tick += step) {
    const double t = std::fabs(tick) < step * 1e-10 ? 0.0 : tick;
    const std::string label = TickLabel(log ? std::pow(10.0, t) : t);
    if (isX) {
      const double d = (t - L.XMin) / L.XR * 550.0 + 100.0;
      if (P.Grid) {
        S += "<path d=\"M";
        Num(S, d);
        S += " 60V";
        Num(S, L.B);
        S += "\" stroke=\"#dce3ea\" fill=\"none\"/>";
      }
      Text(d, L.B + 21.0, label, "text-anchor=\"middle\"");
    } else {
      const double d = P.ImageMode ? (t - L.YMin) / L.YR * L.A + 60.0
                                   : L.B - (t - L.YMin) / L.YR * L.A;
      if (P.Grid) {
        S += "<path d=\"M100 ";
        Num(S, d);
        S += "H650\" stroke=\"#dce3ea\" fill=\"none\"/>";
      }
      Text(90.0, d + 4.0, label, "text-anchor=\"end\"");
    }
  }
}

void TSvgWriter::PolarGrid() {
  const double cx = (0.0 - L.XMin) / L.XR * 550.0 + 100.0;
  const double cy = L.B - (0.0 - L.YMin) / L.YR * L.A;
  for (int k = 1; k <= 5; ++k) {
    const double rk = k * L.R / 5.0 / L.YR * L.A;
    if (P.Grid) {
      S += "<circle cx=\"";
      Num(S, cx);
      S += "\" cy=\"";
      Num(S, cy);
      S += "\" r=\"";
      Num(S, rk);
      S += "\" fill=\"none\" stroke=\"#dce3ea\"/>";
    }
    Text(cx + rk, cy - 3.0, TickLabel(k * L.R / 5.0), "font-size=\"9\"");
  }
  for (int k = 0; k <= 11; ++k) {
    const double theta = k * M_PI / 6.0;
    const double ex = cx + std::cos(theta) * L.R / L.YR * L.A;
    const double ey = cy - std::sin(theta) * L.R / L.YR * L.A;
    if (P.Grid) {
      S += "<path d=\"M";
      Num(S, cx);
      S += ' ';
      Num(S, cy);
      S += 'L';
      Num(S, ex);
      S += ' ';
      Num(S, ey);
      S += "\" stroke=\"#dce3ea\"/>";
    }
    Text(ex + 12.0 * std::cos(theta), ey - 12.0 * std::sin(theta),
         std::to_string(k * 30) + "\u00b0", "text-anchor=\"middle\" font-size=\"9\"");
  }
}

void TSvgWriter::Marker(const TPlotCurve& curve, const std::string& style, double px, double py) {
  const double h = curve.MarkerSize / 2.0;
  const std::string& m = curve.Marker;
  const auto point = [this](double x, double y) {
    Num(S, x);
    S += ' ';
    Num(S, y);
  };
  const auto lineTo = [&](double x, double y) {
    S += " L";
    point(x, y);
  };
  const auto moveTo = [&](double x, double y) {
    S += " M";
    point(x, y);
  };
  const auto cross = [&] {
    point(px - h, py - h);
    lineTo(px + h, py + h);
    moveTo(px - h, py + h);
    lineTo(px + h, py - h);
  };
  const auto plus = [&](bool first) {
    if (first) point(px - h, py);
    else moveTo(px - h, py);
    S += " H";
    Num(S, px + h);
    moveTo(px, py - h);
    S += " V";
    Num(S, py + h);
  };

  if (m == "o" || m == ".") {
    S += "<circle cx=\"";
    Num(S, px);
    S += "\" cy=\"";
    Num(S, py);
    S += "\" r=\"";
    Num(S, m == "o" ? h : Single(std::max(h / 2.0, 1.0)));
    S += '"';
    S += style;
    return;
  }
  if (m == "s") {
    S += "<rect x=\"";
    Num(S, px - h);
    S += "\" y=\"";
    Num(S, py - h);
    S += "\" width=\"";
    Num(S, 2.0 * h);
    S += "\" height=\"";
    Num(S, 2.0 * h);
    S += '"';
    S += style;
    return;
  }
  if (m != "d" && m != "^" && m != "v" && m != ">" && m != "<" && m != "x" && m != "+" &&
      m != "*") {
    return;
  }
  S += "<path d=\"M";
  if (m == "d") {
    point(px, py - h);
    lineTo(px + h, py);
    lineTo(px, py + h);
    lineTo(px - h, py);
    S += " Z";
  } else if (m == "^") {
    point(px, py - h);
    lineTo(px + h, py + h);
    lineTo(px - h, py + h);
    S += " Z";
  } else if (m == "v") {
    point(px, py + h);
    lineTo(px + h, py - h);
    lineTo(px - h, py - h);
    S += " Z";
  } else if (m == ">") {
    point(px + h, py);
    lineTo(px - h, py - h);
    lineTo(px - h, py + h);
    S += " Z";
  } else if (m == "<") {
    point(px - h, py);
    lineTo(px + h, py - h);
    lineTo(px + h, py + h);
    S += " Z";
  } else if (m == "x") {
    cross();
  } else if (m == "+") {
    plus(true);
  } else {
    cross();
    plus(false);
  }
  S += '"';
  S += style;
}

void TSvgWriter::Legend() {
  int n = 0;
  for (const TPlotCurve& c : P.Curves) n += c.DisplayName.empty() ? 0 : 1;
  double x = 460.0;
  double y = 72.0;
  if (P.LegendLocation.find("west") != std::string::npos) x = 110.0;
  if (P.LegendLocation.find("south") != std::string::npos) y = L.B - 20.0 * n - 10.0;
  S += "<rect x=\"";
  Num(S, x - 4.0);
  S += "\" y=\"";
  Num(S, y - 10.0);
  S += "\" width=\"180\" height=\"";
  S += std::to_string(20 * n + 8);
  S += "\" fill=\"white\" fill-opacity=\"0.9\" stroke=\"#bcc6d0\"/>";
  for (const TPlotCurve& c : P.Curves) {
    if (c.DisplayName.empty()) continue;
    S += "<path d=\"M";
    Num(S, x);
    S += ' ';
    Num(S, y);
    S += "h20\" stroke=\"";
    S += c.Color;
    S += "\" stroke-width=\"2\"/>";
    Text(x + 25.0, y + 4.0, c.DisplayName, "");
    y += 20.0;
  }
}

void TSvgWriter::ColorBar() {
  static const char* Hex = "0123456789ABCDEF";
  for (int k = 0; k < 20; ++k) {
    const double t = k / 19.0;
    const int rgb[3] = {static_cast<int>(std::lround(210.0 * t + 40.0)),
                        static_cast<int>(std::lround((1.0 - std::fabs(2.0 * t - 1.0)) * 120.0 + 80.0)),
                        static_cast<int>(std::lround(220.0 - 180.0 * t))};
    S += "<rect x=\"660\" y=\"";
    Num(S, L.B - (k + 1) * L.A / 20.0);
    S += "\" width=\"10\" height=\"";
    Num(S, L.A / 20.0 + 0.1);
    S += "\" fill=\"#";
    for (const int c : rgb) {
      S += Hex[(c >> 4) & 15];
      S += Hex[c & 15];
    }
    S += "\"/>";
  }
  const char* attributes = "font-size=\"8\" text-anchor=\"end\"";
  Text(670.0, 50.0, TickLabel(P.ColorMax), attributes);
  Text(670.0, L.B + 15.0, TickLabel(P.ColorMin), attributes);
  Text(670.0, L.B + 27.0, P.ColorUnit, attributes);
}

std::string TSvgWriter::AxisLabel(bool isX) const {
  const std::string& label = isX ? P.XLabel : P.YLabel;
  if (!label.empty()) return label;
  std::string text = isX ? "x" : "y";
  const std::string& unitText = isX ? P.XUnitText : P.YUnitText;
  if (!unitText.empty()) return text + " [" + unitText + "]";
  const std::string& scaleUnit = isX ? P.XScaleUnit : P.YScaleUnit;
  if (!scaleUnit.empty()) return text + " [" + scaleUnit + "]";
  const std::string si = DimensionToUnitText(isX ? P.XRef : P.YRef);
  if (!si.empty()) text += " [" + NumText(isX ? P.XScale : P.YScale) + " " + si + "]";
  return text;
}

std::string TSvgWriter::Render() {
  Reserve();
  const std::string height = NumText(L.A + 140.0);
  S += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  Num(S, P.Width);
  S += "\" height=\"";
  Num(S, P.Height);
  S += "\" viewBox=\"0 0 700 " + height + "\">";
  S += "<rect width=\"700\" height=\"" + height + "\" fill=\"white\"/>";
  S += "<defs><clipPath id=\"plot-clip\"><rect x=\"100\" y=\"60\" width=\"550\" height=\"";
  Num(S, L.A);
  S += "\"/></clipPath></defs>";
  S += "<g font-family=\"DejaVu Sans\" font-size=\"12\" fill=\"#253342\">";
  Text(365.0, 28.0, P.Title, "text-anchor=\"middle\" font-size=\"17\"");

  S += "<g clip-path=\"url(#plot-clip)\">";
  for (const TPlotCurve& c : P.Curves) {
    if (!c.Filled) continue;
    S += "<polygon fill=\"" + c.FaceColor + "\" fill-opacity=\"";
    Num(S, c.FaceAlpha);
    S += "\" stroke=\"none\" points=\"";
    PointList(c);
    S += "\"/>";
  }
  S += "</g>";

  if (P.Polar) {
    PolarGrid();
  } else {
    Ticks(true);
    Ticks(false);
  }

  S += "<rect x=\"100\" y=\"60\" width=\"550\" height=\"";
  Num(S, L.A);
  S += "\" fill=\"none\" stroke=\"#536271\"/><g clip-path=\"url(#plot-clip)\">";
  for (const TPlotCurve& c : P.Curves) {
    if (c.LineStyle != "none") {
      const char* dash = c.LineStyle == "--" ? "8 5"
                         : c.LineStyle == ":" ? "2 4"
                         : c.LineStyle == "-." ? "8 4 2 4"
                                               : "";
      S += "<polyline fill=\"none\" stroke=\"" + c.Color + "\" stroke-width=\"";
      Num(S, c.LineWidth);
      S += "\" stroke-dasharray=\"";
      S += dash;
      S += "\" points=\"";
      PointList(c);
      if (c.Filled) {
        Num(S, PlotX(ElementRe(c.X, 0) / P.XScale));
        S += ',';
        Num(S, PlotY(ElementRe(c.Y, 0) / P.YScale));
      }
      S += "\"/>";
    }
    if (c.Marker != "none") {
      std::string style = " fill=\"" + MarkerFill(c) + "\" stroke=\"" + c.Color +
                          "\" stroke-width=\"" + NumText(c.LineWidth) + "\"/>";
      ForEachPoint(c, [&](double px, double py) { Marker(c, style, px, py); });
    }
  }
  S += "</g>";

  if (P.LegendOn) Legend();
  if (P.Colorbar) ColorBar();

  Text(365.0, L.B + 60.0, AxisLabel(true), "text-anchor=\"middle\"");
  Text(0.0, 0.0, AxisLabel(false),
       "text-anchor=\"middle\" transform=\"translate(18 " + NumText(L.A / 2.0 + 60.0) +
           ") rotate(-90)\"");
  S += "</g></svg>";
  CheckSize();
  return std::move(S);
}

}  // namespace

std::string PlotNumberText(double value, int digits, int maxFixedExponent) {
  // Fixed notation holds up to maxFixedExponent + 1 digits before the point.
  std::string text(MaxNumberText + static_cast<size_t>(std::clamp(maxFixedExponent, 0, 400)), '\0');
  text.resize(static_cast<size_t>(WriteGeneral(text.data(), value, std::clamp(digits, 1, 17), maxFixedExponent) - text.data()));
  return text;
}

std::string OutputSizeMessage() {
  return "Output size limit of " + std::to_string(TCalcPlot::MaxSvgBytes >> 20) + " MB exceeded";
}

std::string TCalcPlot::RenderSVG(size_t maxBytes) const {
  if (Curves.empty()) return {};
  double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
  bool xnan = false;
  bool ynan = false;
  for (const TPlotCurve& c : Curves) {
    const int32_t n = ElementCount(c.X);
    for (int32_t i = 0; i < n; ++i) {
      if (i % 256 == 0) CheckCancelled();
      const double x = AxisValueX(*this, ElementRe(c.X, i) / XScale);
      const double y = AxisValueY(*this, ElementRe(c.Y, i) / YScale);
      if (std::isnan(x)) xnan = true;
      if (std::isnan(y)) ynan = true;
      xmin = std::min(xmin, x);
      xmax = std::max(xmax, x);
      ymin = std::min(ymin, y);
      ymax = std::max(ymax, y);
    }
  }
  if (xnan) xmin = xmax = NAN;
  if (ynan) ymin = ymax = NAN;
  const TLayout layout = FinishLayout(*this, xmin, xmax, ymin, ymax);
  TSvgWriter writer(*this, layout, maxBytes);
  return writer.Render();
}

void TCalcPlot::Validate() const {
  if (Curves.empty()) return;
  if (ExtentCurves_ > Curves.size()) {
    Extent_ = TDataExtent{};
    ExtentCurves_ = 0;
    ExtentPoints_ = 0;
  }
  TDataExtent e = Extent_;
  int64_t points = ExtentPoints_;
  for (size_t k = ExtentCurves_; k < Curves.size(); ++k) {
    const TPlotCurve& c = Curves[k];
    const int32_t n = ElementCount(c.X);
    for (int32_t i = 0; i < n; ++i, ++points) {
      if (i % 256 == 0) CheckCancelled();
      const double x = ElementRe(c.X, i);
      const double y = ElementRe(c.Y, i);
      if (x <= 0.0 && e.XNonPositive < 0) e.XNonPositive = points;
      if (y <= 0.0 && e.YNonPositive < 0) e.YNonPositive = points;
      if (std::isnan(x)) e.XNaN = true;
      if (std::isnan(y)) e.YNaN = true;
      e.XMin = std::min(e.XMin, x);
      e.XMax = std::max(e.XMax, x);
      e.YMin = std::min(e.YMin, y);
      e.YMax = std::max(e.YMax, y);
    }
  }

  // The first point that a log axis refuses, in the order the renderer meets it.
  const int64_t badX = XLog ? e.XNonPositive : -1;
  const int64_t badY = YLog ? e.YNonPositive : -1;
  if (badX >= 0 && (badY < 0 || badX <= badY)) {
    throw ECalcError("Logarithmic X-axis requires positive values");
  }
  if (badY >= 0) throw ECalcError("Logarithmic Y-axis requires positive values");

  // Division by a positive scale and log10 keep the order, so the extents
  // map straight onto the axis scale.
  double xmin = NAN, xmax = NAN, ymin = NAN, ymax = NAN;
  if (!e.XNaN) {
    xmin = AxisValueX(*this, e.XMin / XScale);
    xmax = AxisValueX(*this, e.XMax / XScale);
  }
  if (!e.YNaN) {
    ymin = AxisValueY(*this, e.YMin / YScale);
    ymax = AxisValueY(*this, e.YMax / YScale);
  }
  FinishLayout(*this, xmin, xmax, ymin, ymax);

  for (size_t k = ExtentCurves_; k < Curves.size(); ++k) {
    if (Curves[k].Marker != "none") MarkerFill(Curves[k]);
  }
  Extent_ = e;
  ExtentCurves_ = Curves.size();
  ExtentPoints_ = points;
}
