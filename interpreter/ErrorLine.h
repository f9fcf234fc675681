// Errors whose message leads with "calculation line N: " and that carry that N beside the text.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The N of the "calculation line N: " that an error's message leads with.
class TErrorLine {
public:
  explicit TErrorLine(int32_t line) : Line(line) {}
  virtual ~TErrorLine() = default;

  int32_t Line;  // 1-based; 0 when the message does not lead with a line
};

// An error of class E whose message leads with the line it carries. A handler of E catches it, and
// "throw;" passes both on.
template <class E>
class ELineError : public E, public TErrorLine {
public:
  ELineError(int32_t line, const std::string& message) : E(message), TErrorLine(line) {}
};

// The line that an error of the interpreter leads with, else 0.
inline int32_t LeadingLineNumber(const std::exception& error) {
  const auto* line = dynamic_cast<const TErrorLine*>(&error);
  return line ? line->Line : 0;
}
