#pragma once

// Error classes of the calculation engine and the user's text for an error or for running out of memory.

#include <cstddef>
#include <new>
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

// What the user reads when memory runs out in a calculation or a render.
inline constexpr const char* OutOfMemoryMessage = "Not enough memory for this calculation";

// The message of an error for the user: an allocation failure in our words, any other error's own.
inline std::string ErrorMessageOf(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error)) return OutOfMemoryMessage;
  return error.what();
}
