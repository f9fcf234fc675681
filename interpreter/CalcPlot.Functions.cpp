// Function and matrix plots of a plot-kind command: the set-up of the
// command's data, and the drawing targets of the sampler and matrix routines.

#include <cmath>

#include "engine/CalcEngine.h"
#include "interpreter/CalcPlot.h"
#include "interpreter/CalcProgram.FunctionPlots.h"
#include "interpreter/CalcProgram.h"

namespace {

// Name, extended by "_" until no variable has it, holding handle.
std::string DefineTemporaryFunction(TCalcEngine& engine, const TQuantity& handle,
                                    const std::string& baseName) {
  std::string name = baseName;
  while (engine.HasVariable(name)) name += '_';
  // The handle needs a name because the sampler calls it through expression text. The caller has
  // to remove the variable again.
  engine.SetVariable(name, handle);
  return name;
}

// Lets the general sampler evaluate and draw for one plot command. It keeps a reference to the
// command, which must outlive it; fy stays empty unless the command is nvparametric.
class TCommandSampler : public TFunctionSampler {
public:
  TCommandSampler(TPlotCommand& command, std::string fx, std::string fy, const TDims& dims)
      : C(command), FX(std::move(fx)), FY(std::move(fy)), Dims(dims) {}

protected:
  // Returns false for a point that cannot be drawn, which leaves a gap in the curve. Cancellation
  // and a spent budget are passed on as exceptions instead.
  bool EvaluateSample(double t, double& x, double& y) override {
    C.Plot.CheckCancelled();
    try {
      // Completes a call such as nv_plot_fn(...), with the parameter text made from t and the
      // dimensions of the interval.
      std::string text(1, '(');
      text += SampleParameterText(t, Dims);
      text += ')';
      const TQuantity r1 = C.Engine.Evaluate(FX + text);
      RequireScalar(r1);
      RequireReal(r1);
      if (C.Name == "nvparametric") {
        const TQuantity r2 = C.Engine.Evaluate(FY + text);
        RequireScalar(r2);
        RequireReal(r2);
        x = r1.Re;
        y = r2.Re;
        // The zero values only carry dimensions: AddPolyline later uses them to give the bare
        // sample numbers their units.
        C.XModel = MakeScalar(0.0, r1.Dims);
        C.YModel = MakeScalar(0.0, r2.Dims);
      } else if (C.Name == "polar") {
        TCalcPlot::RequireDimensionless(MakeScalar(t, Dims), "Polar angle");
        // The products are formed in long double and rounded to double once, at the end.
        const long double r = r1.Re;
        x = static_cast<double>(r * std::cos(static_cast<long double>(t)));
        y = static_cast<double>(r * std::sin(static_cast<long double>(t)));
        C.XModel = C.YModel = MakeScalar(0.0, r1.Dims);
      } else {
        x = t;
        y = r1.Re;
        C.XModel = MakeScalar(0.0, Dims);
        C.YModel = MakeScalar(0.0, r1.Dims);
      }
    } catch (const ECalcAbort&) {
      // This handler and the next must stand before the std::exception one, which would otherwise
      // turn a cancellation into a mere gap.
      throw;
    } catch (const EExecutionLimit&) {
      throw;  // the budget is spent: stop, do not leave a gap
    } catch (const std::exception&) {
      return false;
    }
    // Infinite and NaN results count as gaps too, so a pole does not enter the curve.
    return std::isfinite(x) && std::isfinite(y);
  }

  // The units come from the models as the last successfully evaluated sample left them.
  void AddPolyline(const std::vector<double>& xs, const std::vector<double>& ys) override {
    C.AddStyledCurve(TPlotCommand::MakeVector(xs, C.XModel), TPlotCommand::MakeVector(ys, C.YModel),
                     false, {});
  }

private:
  TPlotCommand& C;
  std::string FX;
  std::string FY;
  TDims Dims;
};

// Passes the results of the matrix routine to the command and its plot. Both members are
// references, so the command and the matrix must outlive this object.
class TCommandMatrixTarget : public TMatrixPlotTarget {
public:
  TCommandMatrixTarget(TPlotCommand& command, const TQuantity& z) : C(command), Z(z) {}

  // Setting a range also turns the colour bar on, labelled with the unit of the matrix values.
  void SetColorRange(double colorMin, double colorMax) override {
    C.Plot.ColorMin = colorMin;
    C.Plot.ColorMax = colorMax;
    C.Plot.ColorUnit = DimensionToUnitText(Z);
    C.Plot.Colorbar = true;
  }
  void SetStrokeColor(const std::string& color) override { C.Color = color; }
  void SetFaceColor(const std::string& color) override { C.FaceColor = color; }
  void SetLineStyle(const std::string& style) override { C.LineStyle = style; }
  void AddPolygon(const std::vector<double>& xs, const std::vector<double>& ys) override {
    C.AddPolygon(xs, ys);
  }
  void AddSegment(double x0, double y0, double x1, double y1) override {
    C.AddSegment(x0, y0, x1, y1);
  }
  void CheckCancelled() override { C.Plot.CheckCancelled(); }
  size_t CurveCount() const override { return C.Plot.Curves.size(); }

private:
  TPlotCommand& C;
  const TQuantity& Z;
};

// Default coordinates 1, 2, ..., count without a unit; a count of zero or less gives an empty
// vector.
TQuantity Positions(int32_t count) {
  std::vector<double> values(static_cast<size_t>(count > 0 ? count : 0));
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i + 1);
  return TPlotCommand::MakeVector(values, MakeScalar(0.0));
}

}  // namespace

void TPlotCommand::DrawFunctionPlot() {
  const TQuantity fx = Data[0];
  TQuantity fy = MakeScalar(0.0);
  // Used when no interval is given. It is dimensionless, so a function of a quantity with units
  // needs its own interval.
  TQuantity interval = MakeVector({-10.0, 10.0}, MakeScalar(0.0));
  if (Name == "nvparametric") {
    if (Data.size() < 3) throw ECalcError("Use nvparametric(fx,fy,[start end])");
    fy = Data[1];
    interval = Data[2];
  } else if (Data.size() >= 2) {
    interval = Data[1];
  }
  // The count is tested before the items are read. The negated comparison refuses equal ends,
  // reversed ends and NaN alike: [2 2] and [5 1] both fail.
  if (!interval.IsArray || ElementCount(interval) != 2 ||
      !(interval.Items[0].Re < interval.Items[1].Re)) {
    throw ECalcError("Function interval must be an increasing pair");
  }
  RequireReal(interval);

  // Defined before the try block: if this throws, there is no temporary variable to remove yet.
  const std::string nameX = DefineTemporaryFunction(Engine, fx, "nv_plot_fn");
  std::string nameY;
  XModel = YModel = MakeScalar(0.0);
  // Runs on success and on failure, so that the helper names do not stay among the user's
  // variables. nameY is still empty if the second function was never defined.
  const auto cleanUp = [&] {
    Engine.RemoveVariable(nameX);
    if (!nameY.empty()) Engine.RemoveVariable(nameY);
  };
  try {
    if (Name == "nvparametric") {
      if (fy.FunctionObject == nullptr) throw ECalcError("Y(t) must be a function");
      nameY = DefineTemporaryFunction(Engine, fy, "nv_plot_fn_y");
    }
    TCommandSampler sampler(*this, nameX, nameY, interval.Dims);
    sampler.SampleFunction(interval.Items[0].Re, interval.Items[1].Re, Samples);
    // No curve beyond those present at the start means that the sampler found nothing to draw.
    if (static_cast<int32_t>(Plot.Curves.size()) == InitialCount) {
      throw ECalcError("No valid function samples. Check the function, units and interval.");
    }
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

void TPlotCommand::DrawMatrix() {
  // A copy, because the level count may be taken off its end while Data stays as it is.
  TQuantities data = Data;
  // An even number of arguments means that the last one is the level count: contour(Z,12) or
  // contour(x,y,Z,12). After it is removed, Z is last in both forms.
  if (Name == "contour" && (data.size() == 2 || data.size() == 4)) {
    TCalcPlot::RequireDimensionless(data.back(), "Contour levels");
    const int32_t levels = RoundCount(data.back().Re);
    if (levels < 1 || levels > 512) throw ECalcError("Contour levels: 1 to 512");
    Count = levels;
    data.pop_back();
  }
  const TQuantity z = data.back();
  TQuantity x;
  TQuantity y;
  if (data.size() == 1) {
    // x runs along the columns and y along the rows: a 2 by 3 matrix gets x = 1, 2, 3 and y = 1,
    // 2.
    x = Positions(ColsOf(z));
    y = Positions(RowsOf(z));
  } else if (data.size() == 3) {
    x = data[0];
    y = data[1];
  } else {
    throw ECalcError("Use " + Name + "(Z) or " + Name + "(x,y,Z)");
  }
  // In image mode the renderer lets y grow downwards, so the smallest y is at the top.
  Plot.ImageMode = Name == "imagesc";
  XModel = x;
  YModel = y;
  // The target refers to the local z, which lives until the drawing call below has returned.
  TCommandMatrixTarget target(*this, z);
  ::DrawMatrixPlot(Name, Plot.ImageMode, Count, x, y, z, target);
}
