#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

// The error family of the calculation engine. The message is the text the user
// sees, exactly; layers above add prefixes but keep the class.
class ECalcError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Raised by operations that need a scalar, a square matrix or matching inner
// dimensions. The evaluator catches exactly this class to apply a user function
// element by element, so re-throws must keep it.
class EArrayScalarOperation : public ECalcError {
public:
  using ECalcError::ECalcError;
};

// "Invalid expression at position %d". Keeps the text being parsed and the
// 0-based position in it, so a caller that knows where that text came from
// can name the place in the lines the user wrote.
class EInvalidExpression : public ECalcError {
public:
  EInvalidExpression(std::string text, size_t position)
      : ECalcError("Invalid expression at position " + std::to_string(position + 1)),
        Text(std::move(text)),
        Position(position) {}
  std::string Text;
  size_t Position;
};
