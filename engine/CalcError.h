#pragma once

#include <new>
#include <stdexcept>
#include <string>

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

// What the user reads when memory runs out in a calculation or a render.
inline constexpr const char* OutOfMemoryMessage = "Not enough memory for this calculation";

// The message of an error for the user: an allocation failure in our words, any other error's own.
inline std::string ErrorMessageOf(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error)) return OutOfMemoryMessage;
  return error.what();
}
