// Documents whose calculation runs long in every build: blocks that each stay within the step
// limit, which one loop of heavy built-in calls reaches in a fraction of a second when optimised.
#pragma once

#include <string>

// Blocks of sorts of a 262,144-element row: seconds when optimised, far longer in a debug build.
inline std::string LongSortDocument() {
  std::string text;
  for (int i = 0; i < 30; ++i) text += ">>\nx = 1:262144;\nfor k = 1:4\n  y = sort(x);\nend\n<<\n";
  return text;
}

// Blocks of 200 x 200 matrix products under a heading: half a minute or more.
inline std::string RunawayDocument() {
  std::string text = "# Runaway\n\n";
  for (int i = 0; i < 400; ++i) text += ">>\nA = ones(200,200);\nfor k = 1:60\n  B = A*A;\nend\n<<\n";
  return text;
}
