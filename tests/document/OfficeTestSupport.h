// Helpers of the office export tests: small image files and error capture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The bytes of a PNG file whose header declares `width` × `height` pixels
// (enough for size probes; not a drawable picture).
inline std::string PngHeaderBytes(std::uint32_t width, std::uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  png += std::string("\0\0\0\x0d", 4) + "IHDR";
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xff);
  png += std::string("\x08\x02\0\0\0", 5);
  png += std::string("\0\0\0\0", 4);  // CRC, not checked by the probe
  return png;
}

// The message of the exception `action` raises, or "" when it raises none.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A small valid SVG drawing.
inline std::string SmallSvg(const std::string& colour = "#1f77b4") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\" viewBox=\"0 0 40 20\">"
         "<rect x=\"0\" y=\"0\" width=\"40\" height=\"20\" fill=\"" +
         colour + "\"/></svg>";
}
