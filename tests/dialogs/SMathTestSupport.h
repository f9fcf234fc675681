// Builds worksheet token lists for the SMath import tests from a short notation.
#pragma once

#include <sstream>
#include <string>

// Tokens separated by blanks: "op:+:2" an operator with its argument count, "fn:sin:1" a
// function, "u:kN" a unit, "s:text" a text literal ("_" stands for a blank), "(" and ")"
// brackets, anything else an operand.
inline std::string PostfixXml(const std::string& tokens, const std::string& element = "input") {
  auto escape = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '&') out += "&amp;";
      else if (c == '"') out += "&quot;";
      else out += c;
    }
    return out;
  };
  std::istringstream in(tokens);
  std::string token;
  std::string xml = "<" + element + ">";
  while (in >> token) {
    auto counted = [&](const std::string& type, std::size_t prefix) {
      std::size_t colon = token.rfind(':');
      return "<e type=\"" + type + "\" args=\"" + token.substr(colon + 1) + "\">" +
             escape(token.substr(prefix, colon - prefix)) + "</e>";
    };
    if (token.rfind("op:", 0) == 0 && token.size() > 4) {
      xml += counted("operator", 3);
    } else if (token.rfind("fn:", 0) == 0) {
      xml += counted("function", 3);
    } else if (token.rfind("u:", 0) == 0) {
      xml += "<e type=\"operand\" style=\"unit\">" + escape(token.substr(2)) + "</e>";
    } else if (token.rfind("s:", 0) == 0) {
      std::string text = token.substr(2);
      for (char& c : text)
        if (c == '_') c = ' ';
      xml += "<e type=\"operand\" style=\"string\">" + escape(text) + "</e>";
    } else if (token == "(" || token == ")") {
      xml += "<e type=\"bracket\">" + token + "</e>";
    } else {
      xml += "<e type=\"operand\">" + escape(token) + "</e>";
    }
  }
  return xml + "</" + element + ">";
}

// A math region at the given top, with an optional result unit (tokens) and description.
inline std::string MathRegion(int top, const std::string& tokens, const std::string& contract = "",
                              const std::string& description = "") {
  std::string xml = "<region left=\"10\" top=\"" + std::to_string(top) + "\"><math>" + PostfixXml(tokens);
  if (!contract.empty()) xml += PostfixXml(contract, "contract");
  if (!description.empty())
    xml += "<description active=\"true\"><content><p>" + description + "</p></content></description>";
  return xml + "</math></region>";
}

inline std::string TextRegion(int top, const std::string& text) {
  return "<region left=\"10\" top=\"" + std::to_string(top) + "\"><text><content><p>" + text +
         "</p></content></text></region>";
}

inline std::string Worksheet(const std::string& regions, const std::string& settings = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<worksheet xmlns=\"http://smath.info/schemas/worksheet/1.0\">" +
         settings + "<regions>" + regions + "</regions></worksheet>";
}
