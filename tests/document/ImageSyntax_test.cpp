// Image references: width forms, widths in mm, parsing, lookup at a column, rewriting, image rows.

#include "document/ImageSyntax.h"

#include <gtest/gtest.h>

namespace {

// Checks how image references are read from a line and how their widths are normalized, converted
// and rewritten. Parsing at a column is the base: lookup finds the reference around a cursor
// column, a row is a series of references, and rewriting uses the positions stored in the
// reference. Text that is no complete reference gives false, while a complete one with a bad width
// option throws. The two error helpers return the message, or an empty string when nothing was
// thrown.
std::string WidthError(const std::string& text) {
  try {
    NormalizeImageWidth(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// An empty result also covers a line where no reference was found, because the returned flag is
// dropped.
std::string ParseError(const std::string& line) {
  TImageReference ref;
  try {
    TryParseImageReference(line, 0, ref);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(ImageSyntax, NormalizeImageWidth) {
  struct {
    const char* in;
    const char* out;
  } ok[] = {{"80MM", "80mm"}, {"2.50 cm", "2.5cm"}, {"100%", "100%"}, {"3 in", "3in"},
            {" 240pt ", "240pt"}, {"1e1mm", "10mm"}, {"0.5%", "0.5%"}};
  // The result is lower case without blanks, and the number is written in its short form: 2.50
  // becomes 2.5 and 1e1 becomes 10.
  for (const auto& c : ok) EXPECT_EQ(NormalizeImageWidth(c.in), c.out) << c.in;
  const std::string use = "Use a width such as 50%, 80mm, 8cm, 3in or 240pt.";
  const std::string positive = "Image width must be a positive number.";
  struct {
    const char* in;
    std::string message;
  } bad[] = {{"50", use},        {"", use},           {"5 px", use},         {"mm", positive},
             {"0%", positive},   {"-5mm", positive},  {"2,5cm", "Image width must use a point as the decimal separator, such as 8.5cm."},   {"1e400mm", positive},
             {"100.5%", "Percentage width must be between 0% and 100%."}};
  // The unit is judged before the number. "50" has no unit and gets the list of forms, while "mm"
  // has a unit but no number and gets the message about positive numbers. 1e400 is too large for a
  // double and counts as not positive.
  for (const auto& c : bad) EXPECT_EQ(WidthError(c.in), c.message) << c.in;
  // One comma earns the hint about the decimal point. With two commas the text is no number in
  // either notation.
  EXPECT_EQ(WidthError("2,5,1cm"), positive);
}

TEST(ImageSyntax, ImageWidthMm) {
  struct {
    const char* Width;
    double Mm;
  } cases[] = {{"80mm", 80}, {"8.5cm", 85}, {"2in", 50.8}, {"72pt", 25.4}, {"50%", 85}, {"1000000000mm", 1e9}};
  // The second argument is the width that percentages refer to, so 50% of 170 gives 85. The other
  // units ignore it: 72pt is one inch, 25.4 mm.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ImageWidthMm(c.Width, 170), c.Mm) << c.Width;
}

TEST(ImageSyntax, TryParseImageReference) {
  TImageReference ref;
  const std::string line = "See ![A plot](img/a.png) and more";
  // The reference must start exactly at the given column. The parser does not search ahead.
  EXPECT_FALSE(TryParseImageReference(line, 0, ref));
  ASSERT_TRUE(TryParseImageReference(line, 4, ref));
  EXPECT_EQ(ref.Start, 4u);
  // EndPos is the index of the last character, not one past it.
  EXPECT_EQ(ref.EndPos, line.find(')'));
  EXPECT_EQ(ref.Alt, "A plot");
  EXPECT_EQ(ref.Path, "img/a.png");
  // A width is filled in even when the line has none. HasWidth tells the default from a written
  // value.
  EXPECT_EQ(ref.Width, "85%");
  EXPECT_FALSE(ref.HasWidth);

  const std::string sized = "![ x ](b.png){ width=40mm } tail";
  ASSERT_TRUE(TryParseImageReference(sized, 0, ref));
  EXPECT_EQ(ref.Alt, " x ");
  EXPECT_EQ(ref.Width, "40mm");
  EXPECT_TRUE(ref.HasWidth);
  // With an option block the reference ends at the closing brace, so replacing the range also
  // replaces the block.
  EXPECT_EQ(ref.EndPos, sized.find('}'));

  // An unfinished reference may be ordinary text, so it is passed over without an exception.
  EXPECT_FALSE(TryParseImageReference("![no path", 0, ref));
  EXPECT_FALSE(TryParseImageReference("![a](no close", 0, ref));
  EXPECT_EQ(ParseError("![a](b.png){size=40mm}"), "Image options must use {width=50%}.");
  EXPECT_EQ(ParseError("![a](b.png){Width=40mm}"), "Image options must use {width=50%}.");
  EXPECT_EQ(ParseError("![a](b.png){width=40mm"), "Missing closing } in image width.");
  EXPECT_EQ(ParseError("![a](b.png){width=40}"), "Use a width such as 50%, 80mm, 8cm, 3in or 240pt.");
}

TEST(ImageSyntax, FindImageReferenceAt) {
  const std::string one = "Text ![a](a.png){width=50%} end";
  const std::size_t first = one.find('!'), last = one.find('}');
  TImageReference ref;
  // Both ends belong to the reference: the column of "!" and that of "}" find it.
  for (std::size_t column : {first, first + 3, last}) {
    ASSERT_TRUE(FindImageReferenceAt(one, column, ref)) << column;
    EXPECT_EQ(ref.Path, "a.png");
  }
  ASSERT_TRUE(FindImageReferenceAt(one, 0, ref));  // the only reference of the line
  EXPECT_EQ(ref.Path, "a.png");

  const std::string two = "![a](a.png) between ![b](b.png)";
  // With two references on the line, a column between them is ambiguous and finds neither.
  EXPECT_FALSE(FindImageReferenceAt(two, two.find("between") + 2, ref));
  ASSERT_TRUE(FindImageReferenceAt(two, two.size() - 1, ref));
  EXPECT_EQ(ref.Path, "b.png");
  EXPECT_FALSE(FindImageReferenceAt("no image here ![x", 3, ref));
  // Column 30 lies in the second reference, but the faulty width of the first still throws, as the
  // line is parsed from its start.
  EXPECT_THROW(FindImageReferenceAt("![a](a.png){width=0%} ![b](b.png)", 30, ref), std::exception);
}

TEST(ImageSyntax, SetImageReferenceWidth) {
  TImageReference ref;
  const std::string with = "A ![p](p.png){width=30mm} after";
  ASSERT_TRUE(FindImageReferenceAt(with, 3, ref));
  // The new width is normalized first, so "50 %" is written as 50%. The reference must come from
  // this same line, since its positions are used to cut the text.
  EXPECT_EQ(SetImageReferenceWidth(with, ref, "50 %"), "A ![p](p.png){width=50%} after");
  const std::string without = "![p](dir/p.png) after";
  ASSERT_TRUE(FindImageReferenceAt(without, 0, ref));
  // Without an option block one is inserted straight after the closing parenthesis.
  EXPECT_EQ(SetImageReferenceWidth(without, ref, "8CM"), "![p](dir/p.png){width=8cm} after");
  EXPECT_THROW(SetImageReferenceWidth(without, ref, "8"), std::exception);
}

TEST(ImageSyntax, ParseImageRow) {
  TImageReferences refs;
  ASSERT_TRUE(ParseImageRow("  ![a](a.png) |\t![b](b.png){width=30mm}  ", refs));
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[1].Width, "30mm");
  ASSERT_TRUE(ParseImageRow("![a](a.png)", refs));
  EXPECT_EQ(refs.size(), 1u);
  // A row holds references separated by bars and nothing else, so other text, a trailing bar or a
  // missing bar makes it no row.
  for (const char* line : {"![a](a.png) text", "![a](a.png) |", "text ![a](a.png)", "![a](a.png) ![b](b.png)", ""}) {
    EXPECT_FALSE(ParseImageRow(line, refs)) << line;
    // The list still held one entry from the call above. A failed parse clears it, so no old
    // references remain.
    EXPECT_TRUE(refs.empty());
  }
}
