// Evaluating a document text for the plot preview, and the context kept between previews.
#include "ploteditor/PlotPreview.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PlotTestFolder.h"
#include "engine/CalcEngine.h"
#include "interpreter/CalcProgram.h"

namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

// Runs worksheet texts through EvaluateDocumentText and TPlotContext, then checks the variables
// left in the engine and the exact error texts. The fixture turns each outcome into a string, so
// success, error and cancellation are compared in the same way. Its engine and program last for a
// whole test, so a second Evaluate still sees the variables of the first. Files to be included
// must be written to the folder before the text naming them is evaluated. The context tests build
// TPlotContext directly, since its constructor does the evaluation and reports errors by throwing.
double ValueOf(TCalcEngine& engine, const std::string& name) { return engine.Evaluate(name).Re; }

class EvaluateDocumentTextTest : public ::testing::Test {
protected:
  // Evaluates text as the file Folder/main.calc; "" on success, else the message.
  std::string Evaluate(const std::string& text, const CancelToken* job = nullptr) {
    std::vector<std::string> stack;
    try {
      EvaluateDocumentText(text, Folder / "main.calc", Engine, Program, stack, job);
    } catch (const ECalcAbort& e) {
      EXPECT_TRUE(stack.empty());
      // The prefix tells a cancellation apart from an ordinary error with the same text.
      return std::string("abort: ") + e.what();
    } catch (const std::exception& e) {
      EXPECT_TRUE(stack.empty()) << "the include stack is popped after an error";
      return e.what();
    }
    EXPECT_TRUE(stack.empty());
    return "";
  }

  TPlotTestFolder Folder;
  // Declared before Program, which is built on it and so must be destroyed first.
  TCalcEngine Engine;
  TCalcProgram Program{Engine, true};
};

TEST_F(EvaluateDocumentTextTest, BlocksInlineCalculationsAndComments) {
  // Covers front matter, several inline calculations on one line, a comment line, a plain block
  // and a block with a word after its opening mark.
  EXPECT_EQ(Evaluate("---\n"
                     "title: \"T\"\n"
                     "---\n"
                     "# Heading\n"
                     "Width >> a = 2 << and twice >> b = a*3 << in prose.\n"
                     "% >> c = 1 <<\n"
                     ">>\n"
                     "d = b + y(2);\n"
                     "<<\n"
                     "Later >> e = d <<\n"
                     ">> hidden\n"
                     "function r = y(x)\n"
                     "  r = 10*x;\n"
                     "end\n"
                     "<<\n"),
            "");
  EXPECT_EQ(ValueOf(Engine, "a"), 2);
  // Inline calculations of one line run from left to right, so a is already 2 here: 2*3 = 6.
  EXPECT_EQ(ValueOf(Engine, "b"), 6);
  EXPECT_FALSE(Engine.HasVariable("c"));  // a comment line
  // b + y(2) = 6 + 10*2 = 26.
  EXPECT_EQ(ValueOf(Engine, "d"), 26);    // y is known before its block runs
  EXPECT_EQ(ValueOf(Engine, "e"), 26);
}

TEST_F(EvaluateDocumentTextTest, LineErrorsNameTheFileAndLine) {
  struct TCase {
    std::string Text;
    std::string Message;
  };
  const TCase cases[] = {
      {"Prose >> a = 1 << then >> b = 2\n", "main.calc:1: Unclosed inline calculation"},
      {"---\ntitle: \"T\"\n---\nLine\n>> x = 1\n", "main.calc:5: Unclosed inline calculation"},
      {"A\n>>\nx = 1;\ny = nothing_here;\n<<\nB\n",
       "main.calc:5: calculation line 2: Unknown variable or unit: nothing_here"},
      {"A\n>>\nx = 1;\ny = nothing_here;\n", "calculation line 2: Unknown variable or unit: nothing_here"},
      {"Value >> q = zz + 1 <<\n", "main.calc:1: Unknown variable or unit: zz"},
      {"See >> include \"sub/other.calc\" <<\n", "main.calc:1: include accepts a .calc filename in the same folder"},
      {"See >> include \"other.txt\" <<\n", "main.calc:1: include accepts a .calc filename in the same folder"},
      {"See >> include \"..\" <<\n", "main.calc:1: include accepts a .calc filename in the same folder"},
      {"See >> include other.calc <<\n", "main.calc:1: Expected a quoted string"},
      {"See >> include \"main.calc\" <<\n", "main.calc:1: Circular include: main.calc"},
      {"See >> include \"missing.calc\" <<\n", "main.calc:1: File not found: missing.calc"},
  };
  // The cases share one engine, so what one sets stays for the next. No case may assign
  // nothing_here or zz, or the unknown-name cases would stop failing.
  for (const TCase& c : cases) EXPECT_EQ(Evaluate(c.Text), c.Message) << c.Text;
}

TEST_F(EvaluateDocumentTextTest, IncludesEvaluateIntoTheSameEngine) {
  WriteText(Folder / "loads.CALC", "Dead load\n>>\ngl = 9;\n<<\n");
  WriteText(Folder / "broken.calc", "one\ntwo\n>> bad = missing_name <<\n");
  // The block after the include reads gl from the included file: 2*9 = 18. The upper-case
  // extension is accepted too.
  EXPECT_EQ(Evaluate("Loads >> include \"loads.CALC\" <<\n>>\nhl = 2*gl;\n<<\n"), "");
  EXPECT_EQ(ValueOf(Engine, "hl"), 18);

  std::string text;
  for (int k = 1; k <= 11; ++k) text += "line " + std::to_string(k) + "\n";
  text += "Here >> include \"broken.calc\" <<\n";
  EXPECT_EQ(Evaluate(text), "main.calc:12: broken.calc:3: Unknown variable or unit: missing_name");
}

TEST_F(EvaluateDocumentTextTest, IncludeChainOfSixteenFiles) {
  // main.calc includes f2, f2 includes f3 ... f16 includes f17: the 17th file is one too deep.
  for (int k = 2; k <= 17; ++k) {
    std::string body = ">>\nv" + std::to_string(k) + " = " + std::to_string(k) + ";\n<<\n";
    if (k < 17) body += "Next >> include \"f" + std::to_string(k + 1) + ".calc\" <<\n";
    WriteText(Folder / ("f" + std::to_string(k) + ".calc"), body);
  }
  std::string expected = "main.calc:1: ";
  // Stops at f16, the file whose include is refused; f17 is never entered and adds no prefix.
  for (int k = 2; k <= 16; ++k) expected += "f" + std::to_string(k) + ".calc:4: ";
  expected += "Include depth limit exceeded";
  EXPECT_EQ(Evaluate("Start >> include \"f2.calc\" <<\n"), expected);
  // f16 ran its own block before reaching the include that failed.
  EXPECT_EQ(ValueOf(Engine, "v16"), 16);
  EXPECT_FALSE(Engine.HasVariable("v17"));

  // Without the 17th include the chain of 16 files evaluates.
  WriteText(Folder / "f16.calc", ">>\nv16 = 16;\n<<\n");
  EXPECT_EQ(Evaluate("Start >> include \"f2.calc\" <<\n"), "");
}

TEST_F(EvaluateDocumentTextTest, CancelledBeforeALine) {
  CancelToken token;
  token.requested = true;
  EXPECT_EQ(Evaluate("a line\n", &token), "abort: Plot evaluation cancelled");
  EXPECT_EQ(Evaluate("", &token), "");  // no line, no check
}

// ---- context -------------------------------------------------------------------------------

TEST(PlotContext, EvaluatesTheTextBeforeAndKnowsTheDocumentsFunctions) {
  TPlotTestFolder folder;
  const std::string document =
      ">>\nx = 3;\nf = @(t) t + x;\n<<\nGraph here\n>>\nfunction y = late(u)\n  y = 2*u;\nend\nz = 1;\n<<\n";
  const std::string before = ">>\nx = 3;\nf = @(t) t + x;\n<<\n";
  // The first text supplies the functions, the second is the part evaluated. z = 1 stands only in
  // the first, so it stays unset, while late is known.
  TPlotContext context(document, before, folder / "doc.calc", nullptr);
  TCalcEngine& engine = context.GetEngine();
  EXPECT_EQ(ValueOf(engine, "x"), 3);
  EXPECT_FALSE(engine.HasVariable("z"));
  EXPECT_EQ(engine.Evaluate("late(4)").Re, 8);  // defined after the graph

  TCalcEngine target;
  target.SetVariable("late", MakeScalar(5));  // the target's own variables win
  context.CopyFunctionsTo(target);
  EXPECT_EQ(ValueOf(target, "late"), 5);
  // f is a variable holding a function, and it is copied along with the functions declared in
  // blocks.
  ASSERT_TRUE(target.HasVariable("f"));
  EXPECT_NE(target.FindVariable("f")->FunctionObject, nullptr);
}

TEST(PlotContext, ErrorsAndCancellation) {
  TPlotTestFolder folder;
  try {
    TPlotContext context("", "A\n>> y = nope <<\n", folder / "doc.calc", nullptr);
    // Reached only if the constructor did not throw.
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "doc.calc:2: Unknown variable or unit: nope");
  }
  CancelToken token;
  token.requested = true;
  try {
    TPlotContext context("", "A\n", folder / "doc.calc", &token);
    ADD_FAILURE();
  } catch (const ECalcAbort& e) {
    // Unlike the error above, a cancellation before a line names no file or line.
    EXPECT_STREQ(e.what(), "Plot evaluation cancelled");
  }
}

}  // namespace
