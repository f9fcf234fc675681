#pragma once

// Function plots (fplot, plot/polar with a function handle, nvparametric)
// sampled through the engine, and matrix plots (imagesc, contour).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/CalcCore.h"

inline constexpr int32_t MaxPolylinePoints = 20000;  // more than this many points fail
inline constexpr int32_t MaxMatrixPlotCells = 40000;

// Colour of a value fraction t (clamped to 0..1) as "#RRGGBB", blue through
// green to red.
std::string ColorRamp(double t);

// Adaptive sampling of a curve (x(t), y(t)) over [a, b] into polylines.
class TFunctionSampler {
public:
  virtual ~TFunctionSampler() = default;

  // Samples Samples regular points from a to b and refines between them.
  void SampleFunction(double a, double b, int32_t samples);

protected:
  // The point at parameter t; false when it cannot be computed. Cancellation
  // and the execution limits are thrown, never reported as false.
  virtual bool EvaluateSample(double t, double& x, double& y) = 0;
  // Receives one unbroken stretch of the curve (at least one point).
  virtual void AddPolyline(const std::vector<double>& xs, const std::vector<double>& ys) = 0;

  void RefineSegment(int32_t depth, double t0, double t1, double x0, double y0, double x1, double y1);
  void AppendSample(double x, double y);
  void FlushPolyline();

private:
  std::vector<double> PX, PY;
};

// Drawing target of a matrix plot.
class TMatrixPlotTarget {
public:
  virtual ~TMatrixPlotTarget() = default;
  // Value range of the matrix (the figure's colour bar), set before drawing.
  virtual void SetColorRange(double colorMin, double colorMax) = 0;
  virtual void SetStrokeColor(const std::string& color) = 0;
  virtual void SetFaceColor(const std::string& color) = 0;
  virtual void SetLineStyle(const std::string& style) = 0;
  virtual void AddPolygon(const std::vector<double>& xs, const std::vector<double>& ys) = 0;
  virtual void AddSegment(double x0, double y0, double x1, double y1) = 0;
  virtual void CheckCancelled() = 0;
  virtual size_t CurveCount() const = 0;
};

struct TMatrixPlotRange {
  double ColorMin = 0.0;
  double ColorMax = 0.0;
};

// Draws imagesc cells (imageMode) or contour segments of `levels` levels of
// z over the coordinates x and y (each an array or scalar). Checks the shape
// and sizes first; returns the value range of z.
TMatrixPlotRange DrawMatrixPlot(const std::string& commandName, bool imageMode, int32_t levels,
                                const TQuantity& x, const TQuantity& y, const TQuantity& z,
                                TMatrixPlotTarget& target);

// Text of the sample parameter t carrying `dims`, as a call argument:
// "0.5" or "(0.5)*(s)".
std::string SampleParameterText(double t, const TDims& dims);
