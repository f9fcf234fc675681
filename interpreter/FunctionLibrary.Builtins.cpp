// The built-in rows of the function catalogue.

#include "interpreter/FunctionLibrary.Internal.h"

namespace {

// Holds the descriptions of the built-in functions, commands and constants as a constant table and
// turns them into catalogue entries. A row takes one of two forms: a single signature with its own
// text, or a comma-separated group of one-argument functions that share a text. BuiltinEntries
// walks the table on its first call, copies a single row into one entry and splits a group into
// one entry per name, then hands out the same list on every later call. Nothing here evaluates a
// function; the rows only describe them, so a change to a row alters the catalogue and not the
// calculation.
struct TBuiltinRow {
  const char* Category;
  const char* Signature;  // a single row, or nullptr for a group
  const char* Names;      // comma-separated names of a group
  const char* Text;
};

// Leaves Names null. BuiltinEntries tells the two forms apart by Signature alone, so a row must
// have exactly one of the two pointers set; building rows through these two helpers guarantees
// that.
TBuiltinRow Single(const char* category, const char* signature, const char* text) {
  return {category, signature, nullptr, text};
}
// Leaves Signature null, which sends the row to the name-splitting loop. `names` must be separated
// by bare commas, without blanks, because the pieces are not trimmed.
TBuiltinRow Group(const char* category, const char* names, const char* text) {
  return {category, nullptr, names, text};
}

// The category texts are copied unchanged into each entry. Rows refer to these constants instead
// of repeating the text, so one category cannot end up under two spellings, and renaming it takes
// a single edit.
const char* const kArithmetic = "Arithmetic";
const char* const kRounding = "Rounding";
const char* const kTrigRadians = "Trigonometry (radians)";
const char* const kTrigDegrees = "Trigonometry (degrees)";
const char* const kConversions = "Conversions";
const char* const kReductions = "Reductions";
const char* const kArrays = "Arrays and matrices";
const char* const kPolynomials = "Polynomials";
const char* const kLinearAlgebra = "Linear algebra";
const char* const kComplex = "Complex values";
const char* const kLogic = "Logic";
const char* const kPlotting = "Plotting";
const char* const kOutput = "Output";
const char* const kConstants = "Constants";

// Entries come out in the order of these rows, with the names of a group in the order they are
// listed. A category need not be contiguous: "diag" and "sort" stand after the complex functions
// although they belong to the arrays, and "figure" stands after the output rows. Code that wants
// the entries by category has to go by the Category field, not by neighbouring rows. A group's
// text must suit each of its names and may speak of x, since that is the argument shown in every
// generated signature; a function with other arguments needs a single row.
const TBuiltinRow kRows[] = {
    Group(kArithmetic, "abs", "Absolute value. Keeps the physical units; works element by element on arrays."),
    Group(kArithmetic, "sqrt", "Square root. Physical dimensions are halved."),
    Single(kArithmetic, "mod(x, y)",
           "Octave-style modulo x-y*floor(x/y). The remainder follows the divisor sign; mod(x,0)=x. Element-wise on "
           "equal-sized arrays or a scalar, preserving compatible physical units."),
    Group(kArithmetic, "exp", "Exponential e^x. The argument must be dimensionless."),
    Group(kArithmetic, "ln,log", "Natural logarithm. The argument must be positive and dimensionless."),
    Group(kArithmetic, "log10", "Base-10 logarithm. The argument must be positive and dimensionless."),
    Group(kRounding, "floor", "Round down to an integer. The argument must be dimensionless."),
    Group(kRounding, "ceil", "Round up to an integer. The argument must be dimensionless."),
    Group(kRounding, "round", "Round to the nearest integer (ties to even). The argument must be dimensionless."),
    Group(kTrigRadians, "sin,cos,tan,cot,sec,csc", "Trigonometric function; x is a dimensionless angle in radians."),
    Group(kTrigRadians, "asin,acos,atan,acot,asec,acsc", "Inverse trigonometric function; returns an angle in radians."),
    Single(kTrigRadians, "atan2(y, x)",
           "Four-quadrant inverse tangent of y/x in radians. y and x must have the same physical units."),
    Group(kTrigDegrees, "sind,cosd,tand,cotd,secd,cscd", "Trigonometric function; x is an angle in decimal degrees."),
    Group(kTrigDegrees, "asind,acosd,atand,acotd,asecd,acscd", "Inverse trigonometric function; returns decimal degrees."),
    Single(kTrigDegrees, "atan2d(y, x)",
           "Four-quadrant inverse tangent of y/x in decimal degrees. y and x must have the same physical units."),
    Group(kConversions, "deg2rad", "Convert decimal degrees to radians."),
    Group(kConversions, "rad2deg", "Convert radians to decimal degrees."),
    Single(kReductions, "min(a, b)",
           "Smallest element over all arguments, scalars or arrays. The units must agree and are kept."),
    Single(kReductions, "max(a, b)",
           "Largest element over all arguments, scalars or arrays. The units must agree and are kept."),
    Single(kReductions, "sum(values)", "Sum of all elements of an array (a matrix too). Keeps the units."),
    Single(kReductions, "mean(values)",
           "Arithmetic mean of all elements of a non-empty array (a matrix too). Keeps the units."),
    Single(kArrays, "transpose(A)", "Transpose of a vector or matrix, like A.'. Keeps the units."),
    Single(kArrays, "inv(A)", "Inverse of a non-singular square matrix. Result units are reciprocal."),
    Single(kArrays, "size(A)", "Number of rows and columns as a row vector; size(A, 1) gives the rows and size(A, 2) the columns."),
    Single(kArrays, "length(A)", "Largest dimension of an array; 1 for a scalar."),
    Single(kArrays, "numel(A)", "Number of elements of an array; 1 for a scalar."),
    Single(kArrays, "linspace(start, stop, count)",
           "Row vector of count evenly spaced values from start to stop; the count is optional (100). Both ends "
           "must have the same units."),
    Single(kArrays, "zeros(rows, columns)", "Matrix of zeros. With one argument the matrix is square."),
    Single(kArrays, "ones(rows, columns)", "Matrix of ones. With one argument the matrix is square."),
    Single(kArrays, "eye(n)", "Identity matrix of order n; eye(rows, columns) gives a rectangular one."),
    Single(kPolynomials, "polyfit(x, y, degree)",
           "Least-squares polynomial fit using centred/scaled Householder QR. Coefficients are returned in descending "
           "powers of x. Degree must be smaller than the sample count. Normalize physical x coordinates first; y "
           "units are retained."),
    Single(kPolynomials, "polyval(p, x)",
           "Value of the polynomial p (descending powers) at x, element by element. x must be dimensionless."),
    Single(kPolynomials, "polyvalm(p, A)", "Value of the polynomial p for the square matrix A."),
    Single(kPolynomials, "roots(p)",
           "All real and complex polynomial roots as a column vector, including zero roots. Degree limit 64. Leading "
           "zeros are ignored; ill-conditioned or nonconvergent cases report errors."),
    Single(kPolynomials, "poly(r)",
           "Coefficients of the monic polynomial whose roots are the elements of the dimensionless vector r."),
    Single(kPolynomials, "polyder(p)", "Coefficients of the derivative of the polynomial p."),
    Single(kPolynomials, "polyint(p, constant)",
           "Coefficients of the integral of the polynomial p. The integration constant is optional and defaults to 0."),
    Single(kPolynomials, "conv(a, b)", "Product of two polynomials (convolution of their coefficient vectors)."),
    Single(kPolynomials, "deconv(a, b)",
           "Polynomial division of a by b; [q, r] = deconv(a, b) also returns the remainder."),
    Single(kPolynomials, "compan(p)", "Companion matrix of the polynomial p; its eigenvalues are the roots of p."),
    Single(kPolynomials, "polyout(p, \"x\")",
           "Display the polynomial as an editable mathematical equation. The variable name is optional; this command "
           "does not return a string."),
    Single(kLinearAlgebra, "norm(x)",
           "Euclidean vector norm, including complex entries, preserving units. Optional positive order; real matrix "
           "1-norm and 2-norm are supported."),
    Single(kComplex, "complex(real_part, imaginary_part)",
           "Complex value from its real and imaginary parts, which must have the same units."),
    Single(kComplex, "real(x)", "Real part of a complex value. Keeps the units."),
    Single(kComplex, "imag(x)", "Imaginary part of a complex value. Keeps the units."),
    Single(kComplex, "conj(x)", "Complex conjugate. Keeps the units; works element by element on arrays."),
    Single(kArrays, "diag(A)",
           "Diagonal of a matrix as a column vector, or a diagonal matrix built from a vector. Keeps the units."),
    Single(kArrays, "sort(values)",
           "Ascending stable sort. [values, indices] = sort(A) also returns one-based indices; matrices sort down "
           "columns. Preserves units."),
    Single(kArrays, "setdiff(a, b)", "Sorted values of a that do not occur in b. The units must agree."),
    Single(kLinearAlgebra, "eig(A, B)",
           "Real symmetric eigenproblem A*V=B*V*D; B must be positive definite. One output returns eigenvalues; [V,D] "
           "returns paired eigenvectors and diagonal eigenvalues. Also eig(A). Order limit: 256."),
    Single(kLogic, "logical(x)", "Convert values to logical true (nonzero) or false (zero), element by element."),
    Single(kLogic, "any(values)", "True when at least one element is nonzero."),
    Single(kLogic, "all(values)", "True when every element is nonzero."),
    Single(kPlotting, "plot(x, y)", "Line plot of y against x. An optional format such as \"r--o\" sets colour, line and marker."),
    Single(kPlotting, "scatter(x, y)", "Markers at the points (x, y) without connecting lines."),
    Single(kPlotting, "stem(x, y)", "Vertical stems from the axis to each value; a marker is optional."),
    Single(kPlotting, "stairs(x, y)", "Staircase plot: each value is held until the next x."),
    Single(kPlotting, "bar(x, Y, \"grouped\")", "Vertical bars; the columns of Y are grouped or stacked (optional style)."),
    Single(kPlotting, "barh(x, Y, \"stacked\")", "Horizontal bars; the columns of Y are grouped or stacked (optional style)."),
    Single(kPlotting, "area(x, Y)", "Filled areas under the curves; the columns of Y are stacked."),
    Single(kPlotting, "hist(values, 10)", "Histogram of the values; the number of bins is optional (default 10)."),
    Single(kPlotting, "errorbar(x, y, error)", "Line plot with symmetric error bars of the given size."),
    Single(kPlotting, "semilogx(x, y)", "Line plot with a logarithmic X axis."),
    Single(kPlotting, "semilogy(x, y)", "Line plot with a logarithmic Y axis."),
    Single(kPlotting, "loglog(x, y)", "Line plot with logarithmic X and Y axes."),
    Single(kPlotting, "fplot(f, [a b])", "Plot of the function handle f over the interval from a to b."),
    Single(kPlotting, "nvparametric(fx, fy, [a b])", "ZidazIvav helper: parametric X(t), Y(t) from two functions."),
    Single(kPlotting, "polar(theta, radius)", "Polar plot of radius against the angle theta in radians."),
    Single(kPlotting, "imagesc(Z)", "Matrix Z shown as an image of scaled colours."),
    Single(kPlotting, "contour(Z)", "Contour lines of the matrix Z."),
    Single(kPlotting, "legend(\"location\", \"northeast\")",
           "Show the legend of the named curves; the location is optional."),
    Single(kPlotting, "xlim([minimum maximum])", "Fix the limits of the X axis."),
    Single(kPlotting, "ylim([minimum maximum])", "Fix the limits of the Y axis."),
    Single(kPlotting, "xunit(\"cm\")", "ZidazIvav helper: select the displayed X-axis unit."),
    Single(kPlotting, "yunit(\"kN\")", "ZidazIvav helper: select the displayed Y-axis unit."),
    Single(kPlotting, "plotsize(180, 110)", "ZidazIvav helper: graph width and height in millimeters."),
    Single(kPlotting, "axis(\"equal\")", "Equal scales on both axes."),
    Single(kPlotting, "colorbar on", "Show the colour scale of an image or contour plot; colorbar off hides it."),
    Single(kPlotting, "fill(x, y, \"blue\", \"facealpha\", 0.25)",
           "Filled polygon through the points; colour and transparency are optional."),
    Single(kPlotting, "line(\"xdata\", x, \"ydata\", y)", "Line through the given points, set by property pairs."),
    Single(kPlotting, "title(\"Title\")", "Title of the current figure."),
    Single(kPlotting, "xlabel(\"X axis\")", "Label of the X axis."),
    Single(kPlotting, "ylabel(\"Y axis\")", "Label of the Y axis."),
    Single(kPlotting, "grid on", "Show grid lines; grid off hides them."),
    Single(kPlotting, "hold on", "Keep the current curves when the next plot command draws; hold off starts anew."),
    Single(kOutput, "disp(value)", "Show a value or a quoted text as a line of the output."),
    Single(kOutput, "printf(\"Value: %.4f\\n\", value)",
           "Formatted report text with %d, %f, %e, %g and %s conversions; the format repeats while values remain."),
    Single(kOutput, "fprintf(\"Value: %.4f\\n\", value)",
           "Formatted report text, like printf. Optional console descriptor 1 or 2; writing external files is not "
           "supported."),
    Single(kPlotting, "figure()", "Start a new figure."),
    Single(kConstants, "pi", "Circle constant pi = 3.141592653589793... (dimensionless)."),
    Single(kConstants, "true", "Logical true (1)."),
    Single(kConstants, "false", "Logical false (0)."),
};

// The text before the first "(", or before the first blank when there is no bracket, or else the
// whole signature. "mod(x, y)" gives "mod", "colorbar on" gives "colorbar" and "pi" stays "pi".
std::string NameOfSignature(const std::string& signature) {
  // The bracket has to be looked for first, because arguments contain blanks as well: in "fplot(f,
  // [a b])" the bracket is at 5 and the first blank at 8, so cutting at the blank would give
  // "fplot(f,".
  size_t end = signature.find('(');
  // Reached by the command forms, such as "grid on" and "hold on", and by the constants, which
  // have neither bracket nor blank and leave `end` at npos.
  if (end == std::string::npos) end = signature.find(' ');
  return end == std::string::npos ? signature : signature.substr(0, end);
}

}  // namespace

// The returned reference stays valid until the program's static objects are destroyed, and every
// caller shares the one list, so a caller that wants to sort or extend it needs a copy of its own.
const std::vector<TFunctionEntry>& BuiltinEntries() {
  // A local static is initialised once, on the first call, and the language makes other threads
  // wait until that is done. The lambda lets the list be built with ordinary loops and still be
  // const afterwards. The rows are themselves filled by function calls, so this should be called
  // from running code and not from the initialiser of a static object in another source, whose
  // order relative to kRows is not fixed.
  static const std::vector<TFunctionEntry> entries = [] {
    std::vector<TFunctionEntry> list;
    for (const TBuiltinRow& row : kRows) {
      if (row.Signature) {
        TFunctionEntry e;
        // The name is derived from the signature, so a single row cannot show one name and be
        // listed under another. The price is that a signature has to begin with the name itself.
        e.Name = NameOfSignature(row.Signature);
        e.Signature = row.Signature;
        // A single row's text is taken as it stands, without the leading name that group entries
        // get.
        e.Description = row.Text;
        e.Category = row.Category;
        list.push_back(std::move(e));
        // Needed before the code below: Names is null in a single row, and constructing a
        // std::string from a null pointer is undefined.
        continue;
      }
      std::string names = row.Names;
      size_t start = 0;
      // Cuts one name per pass. For "ln,log", of length 6, the first pass takes positions 0 to 1
      // and moves `start` to 3; the second finds no comma, takes "log" and moves `start` to 7,
      // which ends the loop. As the test includes the length itself, a trailing comma in a row
      // would add an entry with an empty name.
      while (start <= names.size()) {
        size_t comma = names.find(',', start);
        // The last name has no comma after it, so the end of the text stands in for one. Without
        // this, npos + 1 would wrap round to 0 and the loop would start again at the first name
        // for ever.
        if (comma == std::string::npos) comma = names.size();
        TFunctionEntry e;
        e.Name = names.substr(start, comma - start);
        // Each group function is shown with the single argument x, so "sin" gets the signature
        // "sin(x)".
        e.Signature = e.Name + "(x)";
        // The shared text does not say which function it belongs to, so the name goes in front:
        // "ln: Natural logarithm." and "log: Natural logarithm." begin the two descriptions made
        // from one row.
        e.Description = e.Name + ": " + row.Text;
        e.Category = row.Category;
        // Moving is fine here because `e` is declared inside the loop and each pass begins with a
        // fresh entry.
        list.push_back(std::move(e));
        // Steps over the comma; after the last name this is one past the length, which is what
        // stops the loop.
        start = comma + 1;
      }
    }
    return list;
  }();
  return entries;
}
