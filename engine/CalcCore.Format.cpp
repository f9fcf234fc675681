// Number and quantity text: the 10-digit general form, fixed decimals, complex values, arrays, unit text.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/CalcCore.h"

namespace {

// A non-negative finite value as significant digits and the decimal exponent
// of the first digit: value = 0.d1 d2 d3 ... * 10^(Exponent + 1).
struct TDigits {
  std::string Digits;  // no leading zeros; "0" for zero
  int Exponent = 0;
};

// The 17-significant-digit form: the exact expansion rounded (ties to even)
// to 17 digits, trailing zeros dropped. std::to_chars is exact and ignores the
// locale.
TDigits SeventeenDigits(double value) {
  TDigits d;
  if (value == 0.0) {
    d.Digits.assign(1, '0');
    return d;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 16);
  std::string text(buf, res.ptr);
  const size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i)
    if (text[i] >= '0' && text[i] <= '9') d.Digits += text[i];
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exponent);
  d.Exponent = exponent;
  while (d.Digits.size() > 1 && d.Digits.back() == '0') d.Digits.pop_back();
  return d;
}

// Cuts the digit string to `keep` digits (keep may be 0 or negative) and
// rounds at the cut. A first dropped digit of 5..9 rounds up; a 4 rounds up
// when at least four digits are dropped, the dropped digits after it up to the
// third-last digit of the string are all 9 and the second-last digit is 8 or
// 9. A carry may add a digit in front.
TDigits CutDigits(const TDigits& source, int keep) {
  const std::string& s = source.Digits;
  const int len = static_cast<int>(s.size());
  TDigits r;
  r.Exponent = source.Exponent;
  if (keep >= len) {
    r.Digits = s;
    return r;
  }
  bool roundUp = false;
  if (keep >= 0) {
    const char first = s[keep];
    if (first >= '5') {
      roundUp = true;
    } else if (first == '4' && len - keep >= 4) {
      bool nines = true;
      for (int i = keep + 1; i <= len - 3; ++i)
        if (s[i] != '9') nines = false;
      roundUp = nines && (s[len - 2] == '8' || s[len - 2] == '9');
    }
  }
  if (keep <= 0) {
    // Nothing kept: either a 1 one place above the first kept position, or zero.
    if (roundUp) {
      r.Digits.assign(1, '1');
      r.Exponent = source.Exponent - keep + 1;
    } else {
      r.Digits.assign(1, '0');
      r.Exponent = 0;
    }
    return r;
  }
  r.Digits = s.substr(0, keep);
  if (roundUp) {
    int i = keep - 1;
    while (i >= 0 && r.Digits[i] == '9') r.Digits[i--] = '0';
    if (i >= 0) {
      ++r.Digits[i];
    } else {
      r.Digits.insert(r.Digits.begin(), '1');
      ++r.Exponent;
    }
  }
  return r;
}

// Digit at the place 10^place of a digit string, '0' outside it.
char DigitAtPlace(const TDigits& d, int place) {
  const int index = d.Exponent - place;
  if (index < 0 || index >= static_cast<int>(d.Digits.size())) return '0';
  return d.Digits[index];
}

bool NonFiniteText(double value, std::string& text) {
  if (std::isnan(value)) {
    text = "Nan";
    return true;
  }
  if (std::isinf(value)) {
    text = value > 0 ? "+Inf" : "-Inf";
    return true;
  }
  return false;
}

void StripFraction(std::string& text) {
  if (text.find('.') == std::string::npos) return;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
}

// Number text of the general form or, for decimals 0..12, the fixed form.
std::string NumberText(double value, int decimals) {
  return decimals < 0 ? FormatNumber(value) : FormatDecimals(value, decimals);
}

}  // namespace

std::string FormatNumber(double value) {
  std::string text;
  if (NonFiniteText(value, text)) return text;
  if (std::signbit(value)) text.push_back('-');
  const double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    text.push_back('0');
    return text;
  }

  TDigits d = CutDigits(SeventeenDigits(magnitude), 10);
  d.Digits.resize(10, '0');
  const int e = d.Exponent;
  if (e >= -5 && e <= 9) {
    std::string body;
    if (e >= 0) {
      body = d.Digits.substr(0, e + 1) + "." + d.Digits.substr(e + 1);
    } else {
      body = "0." + std::string(-e - 1, '0') + d.Digits;
    }
    StripFraction(body);
    return text + body;
  }
  std::string mantissa = d.Digits.substr(0, 1) + "." + d.Digits.substr(1);
  StripFraction(mantissa);
  text += mantissa + "E";
  if (e < 0) text += "-";
  text += std::to_string(std::abs(e));
  return text;
}

void RequireDecimals(int decimals) {
  if (decimals > 12) throw ECalcError("Decimal places must be between 0 and 12, or Auto.");
}

std::string FormatDecimals(double value, int decimals) {
  RequireDecimals(decimals);
  if (decimals < 0) return FormatNumber(value);
  std::string text;
  if (NonFiniteText(value, text)) return text;

  const TDigits source = SeventeenDigits(std::fabs(value));
  TDigits d = source;
  if (source.Digits != "0") d = CutDigits(source, source.Exponent + 1 + decimals);

  std::string body;
  if (d.Exponent >= 0 && d.Digits != "0") {
    for (int place = d.Exponent; place >= 0; --place) body += DigitAtPlace(d, place);
  } else {
    body = "0";
  }
  if (decimals > 0) {
    body += '.';
    for (int place = -1; place >= -decimals; --place) body += DigitAtPlace(d, place);
  }
  const bool readsAsZero = body.find_first_not_of("0.") == std::string::npos;
  if (std::signbit(value) && !readsAsZero) text.push_back('-');
  text += body;
  return text;
}

namespace {

std::string ScalarText(double re, double im, int decimals, double scale, bool dropZeroImag) {
  const std::string realText = NumberText(re / scale, decimals);
  if (im == 0.0) return realText;
  const std::string imagText = NumberText(std::fabs(im / scale), decimals);
  if (dropZeroImag && imagText == "0") return realText;
  if (re != 0.0) return realText + (im > 0.0 ? " + " : " - ") + imagText + "*i";
  return (im < 0.0 ? "-" : "") + imagText + "*i";
}

std::string ValueText(const TQuantity& q, int decimals, double scale, bool dropZeroImag) {
  if (q.FunctionObject) return q.FunctionName;
  if (!q.IsArray) return ScalarText(q.Re, q.Im, decimals, scale, dropZeroImag);
  std::string text = "[";
  const int32_t count = ElementCount(q);
  // Room for real elements in the general form, so that the text of a large
  // array is not copied as it grows; what is never written takes no memory.
  text.reserve(static_cast<size_t>(count) * 19 + 2);
  for (int32_t p = 0; p < count; ++p) {
    if (p > 0) text += (p % q.Cols == 0) ? "; " : ", ";
    const TComplexValue& v = q.Items[static_cast<size_t>(p)];
    text += ScalarText(v.Re, v.Im, decimals, scale, dropZeroImag);
  }
  text += ']';
  return text;
}

}  // namespace

std::string QuantityToText(const TQuantity& q, double scale) {
  return ValueText(q, -1, scale, false);
}

std::string FormatQuantity(const TQuantity& q, int decimals, double scale) {
  return ValueText(q, decimals < 0 ? -1 : decimals, scale, true);
}

std::string DimensionToUnitText(const TQuantity& q) { return DimensionToUnitText(q.Dims); }

std::string DimensionToUnitText(const TDims& dims) {
  std::string text;
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(dims[i]) > 1e-9)) continue;
    if (!text.empty()) text += '*';
    text += BaseUnitSymbols[i];
    if (dims[i] != 1.0) {
      text.push_back('^');
      text += FormatNumber(dims[i]);
    }
  }
  return text;
}
