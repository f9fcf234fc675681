// Postfix parsing, name translation and expression text of the SMath import.
#include <gtest/gtest.h>

#include <functional>

#include "SMathTestSupport.h"
#include "DialogTestSupport.h"
#include "dialogs/SMathImport.h"

namespace {

struct TExpressionFixture {
  std::vector<TSMathImage> Images;
  TImporter Importer{Images};
  pugi::xml_document Xml;

  pugi::xml_node Load(const std::string& xml) {
    EXPECT_TRUE(Xml.load_string(xml.c_str()));
    return Xml.first_child();
  }
  std::unique_ptr<TExpression> Parse(const std::string& tokens) { return Importer.ParsePostfix(Load(PostfixXml(tokens))); }
  std::string Text(const std::string& tokens) { return Importer.ExpressionText(*Parse(tokens)); }
};


TEST(SMathExpression, TranslatesTokenLists) {
  struct Case {
    const char* Tokens;
    const char* Expected;
  } cases[] = {
      {"a b c op:*:2 op:+:2", "(a+b*c)"},
      {"( a b op:+:2 ) c op:\u00B7:2", "((a+b)*c)"},
      {"a b op:-:2 c op:-:2", "(a-b-c)"},
      {"a b c op:-:2 op:-:2", "(a-(b-c))"},
      {"a b c op:^:2 op:^:2", "(a^b^c)"},
      {"a b op:^:2 c op:^:2", "((a^b)^c)"},
      {"a op:-:1 2 op:^:2", "((-a)^2)"},
      {"a b op:*:2 c op:/:2", "(a*b/c)"},
      {"a b c op:/:2 op:/:2", "(a/(b/c))"},
      {"a b op:+:2 c d op:+:2 op:\u00B7:2", "((a+b)*(c+d))"},
      {"a b op:.*:2 c op:./:2", "(a.*b./c)"},
      {"a b c op:.^:2 op:.^:2", "(a.^b.^c)"},
      {"a b op:<:2 c d op:>:2 op:&:2", "(a<b&c>d)"},
      {"a b op:\u2264:2", "(a<=b)"},
      {"a b op:\u2265:2", "(a>=b)"},
      {"a b op:\u2260:2", "(a~=b)"},
      {"a b op:=:2", "(a==b)"},
      {"a b op:\u2261:2", "(a==b)"},
      {"a b op:\u2261:2 c op:+:2", "((a==b)+c)"},
      {"a b op:!=:2", "(a!=b)"},
      {"a b op:\u2227:2 c op:\u2228:2", "(a&b|c)"},
      {"a b op:|:2 c op:&:2", "((a|b)&c)"},
      {"c op:\u00AC:1", "(~c)"},
      {"c op:!:1", "(!c)"},
      {"x op:+:1", "(+x)"},
      {"a b op:^:2 op:-:1", "(-(a^b))"},
      {"x fn:ln:1", "log(x)"},
      {"y x fn:atan2:2", "atan2(y,x)"},
      {"a b op:+:2 fn:sqrt:1", "sqrt(a+b)"},
      {"x fn:round:1", "round(x)"},
      {"x 0 fn:round:2", "round(x)"},
      {"x 2 fn:round:2", "(round((x)*10^(2))/10^(2))"},
      {"x -12 fn:round:2", "(round((x)*10^(-12))/10^(-12))"},
      {"a b c 3 1 fn:mat:5", "[a; b; c]"},
      {"a b c 1 3 fn:mat:5", "[a, b, c]"},
      {"a b op:+:2 2 1 2 fn:mat:4", "[a+b, 2]"},
      {"5 u:kN op:*:2", "(5*kN)"},
      {"2.5 1E-3 op:*:2", "(2.5*1E-3)"},
      {"\u03C0 r op:*:2", "(pi*r)"},
      {"s:it's_\"ok\"", "\"it's \"\"ok\"\"\""},
  };
  for (const Case& c : cases) {
    TExpressionFixture f;
    EXPECT_EQ(f.Text(c.Tokens), c.Expected) << c.Tokens;
  }
}

TEST(SMathExpression, RefusesWhatTheLanguageCannotSay) {
  struct Case {
    const char* Tokens;
    const char* Message;
  } cases[] = {
      {"a b", "Invalid postfix expression"},
      {"", "Invalid postfix expression"},
      {"a b op:+:0", "Invalid argument count for +"},
      {"a b op:+:x", "Invalid argument count for +"},
      {"a op:+:2", "Invalid argument count for +"},
      {"a b op:+:10001", "Invalid argument count for +"},
      {"x u:furlong op:*:2", "Unsupported unit: furlong"},
      {"a b c d e 2 2 fn:mat:7", "Invalid SMath matrix dimensions"},
      {"a b c d 2 2 fn:mat:6", "Two-dimensional SMath matrix element ordering has not been verified"},
      {"a b fn:mat:2", "Invalid SMath matrix"},
      {"a b c 0 1 fn:mat:5", "Invalid SMath matrix dimensions"},
      {"a b c n 1 fn:mat:5", "Invalid SMath matrix dimensions"},
      {"x 13 fn:round:2", "round decimal count must be an integer from -12 to 12"},
      {"x n fn:round:2", "round decimal count must be an integer from -12 to 12"},
      {"x 1.5 fn:round:2", "round decimal count must be an integer from -12 to 12"},
      {"x fn:f:1", "Unsupported function: f"},
      {"a b c fn:if:3", "Unsupported expression: if"},
      {"a b c op:+:3", "Unsupported expression: +"},
      {"a op:\u221A:1", "Unsupported expression: \u221A"},
      {"a b op:::2 c op:+:2", "Unsupported operator: :"},
      {"a b op:\u2248:2", "Unsupported operator: \u2248"},
  };
  for (const Case& c : cases) {
    TExpressionFixture f;
    EXPECT_EQ(MessageOf([&] { f.Text(c.Tokens); }), c.Message) << c.Tokens;
  }
  TExpressionFixture f;
  EXPECT_EQ(MessageOf([&] { f.Importer.ParsePostfix(pugi::xml_node()); }), "Missing mathematical input");
  EXPECT_EQ(MessageOf([&] { f.Importer.ParsePostfix(f.Load("<input><e type=\"matrix\">x</e></input>")); }),
            "Unsupported SMath token: matrix");
}

TEST(SMathExpression, DeepNestingIsRefusedBeforeAnyWalk) {
  TExpressionFixture f;
  std::string tokens = "x";
  for (int i = 0; i < 300; ++i) tokens += " op:-:1";
  EXPECT_EQ(MessageOf([&] { f.Parse(tokens); }), "SMath expression nesting exceeds 256 levels");
  std::string shallow = "x";
  for (int i = 0; i < 40; ++i) shallow += " op:-:1";
  EXPECT_NO_THROW(f.Parse(shallow));
}

TEST(SMathExpression, TranslatesNames) {
  struct Case {
    const char* Name;
    const char* Expected;
  } cases[] = {
      {"F.load", "F_load"},        {"\u03C3.max", "sigma_max"}, {"2a", "v_2a"},
      {"m", "sm_m"},               {"end", "sm_end"},           {"pi", "sm_pi"},
      {"\u03C0", "pi"},            {"\u0394x", "_uCE_u94x"},    {"\u03D51", "phi1"},
      {"\u03B1.\u03B2", "alpha_beta"}, {"h", "sm_h"},           {"\u03D1", "theta"},
      {"\u03F5r", "epsilonr"},     {"\u03C2", "_uCF_u82"}, {"\u00A0", "_uC2_uA0"},      {"x_1", "x_1"},
      {"kN", "sm_kN"},             {"disp", "sm_disp"},         {"ylabel", "sm_ylabel"},
  };
  for (const Case& c : cases) {
    TExpressionFixture f;
    EXPECT_EQ(f.Importer.TranslateName(c.Name), c.Expected) << c.Name;
  }
  TExpressionFixture f;
  EXPECT_EQ(f.Importer.TranslateName("a.b"), "a_b");
  EXPECT_EQ(f.Importer.TranslateName("a_b"), "a_b_2");
  EXPECT_EQ(f.Importer.TranslateName("a.b"), "a_b");
  EXPECT_EQ(f.Importer.TranslateName("\u03C0"), "pi");
  EXPECT_EQ(f.Importer.NameMap, (std::vector<std::string>{"a.b=a_b", "a_b=a_b_2"}));
  EXPECT_EQ(MessageOf([&] { f.Importer.TranslateName(""); }), "Empty variable name");
}

TEST(SMathExpression, TextValuesCompareByCode) {
  TExpressionFixture f;
  f.Importer.TextVariables.push_back(f.Importer.TranslateName("material"));
  EXPECT_EQ(f.Importer.TextValueCode("steel"), 1);
  EXPECT_EQ(f.Text("material s:steel op:=:2"), "(material==1)");
  EXPECT_EQ(f.Text("material s:alu op:\u2260:2"), "(material~=2)");
  EXPECT_EQ(f.Text("material s:Steel op:=:2"), "(material==3)") << "letter case makes a new text";
  EXPECT_EQ(f.Text("other s:steel op:=:2"), "(other==\"steel\")") << "only text variables compare codes";
  EXPECT_EQ(f.Importer.TextValues, (std::vector<std::string>{"steel", "alu", "Steel"}));
}

TEST(SMathExpression, NameBookkeeping) {
  TExpressionFixture f;
  auto conditional = f.Parse("x c a b fn:if:3 op:::2");
  EXPECT_EQ(f.Importer.MissingNames(*conditional), "c");
  auto sum = f.Parse("y a a op:+:2 \u03C0 op:*:2 op:::2");
  EXPECT_EQ(f.Importer.MissingNames(*sum), "a, a");
  f.Importer.CollectNames(*conditional);
  f.Importer.CollectNames(*sum);
  EXPECT_EQ(f.Importer.AssignedNames, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(f.Importer.UsedNames, (std::vector<std::string>{"c", "a", "b"}));
  auto nested = f.Parse("c 1 op:>:2 z 1 op:::2 z 2 op:::2 fn:if:3");
  f.Importer.MarkDefined(*nested);
  EXPECT_EQ(f.Importer.DefinedNames, (std::vector<std::string>{"z"}));
  f.Importer.DefinedNames.push_back("c");
  EXPECT_EQ(f.Importer.MissingNames(*conditional), "");
}

TEST(SMathExpression, XmlHelpers) {
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(
      "<sm:region xmlns:sm='urn:x' top='5'><sm:text>Lead <b>Two</b> words \n</sm:text>"
      "<area><content><p> First </p><p/><p>Second</p></content></area></sm:region>"));
  pugi::xml_node region = xml.first_child();
  EXPECT_EQ(XmlNodeName(region), "region");
  EXPECT_EQ(XmlNodeName(pugi::xml_node()), "unknown");
  EXPECT_EQ(XmlNodeName(FindChildNode(region, "text").first_child()), "#text");
  EXPECT_EQ(NodeText(FindChildNode(region, "text")), "Lead Two words");
  EXPECT_EQ(ContentText(FindChildNode(region, "area")), "First Second");
  EXPECT_EQ(AttributeText(region, "top"), "5");
  EXPECT_EQ(AttributeText(region, "left"), "");
  EXPECT_FALSE(FindChildNode(region, "missing"));
  EXPECT_EQ(QuoteCalcString("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(StripOuterParentheses("(a)"), "a");
  EXPECT_EQ(StripOuterParentheses("()"), "");
  EXPECT_EQ(StripOuterParentheses("("), "(");
  EXPECT_EQ(StripOuterParentheses("a+b"), "a+b");
}

// Statement lines of one region, written into an open block.
TEST(SMathExpression, StatementLines) {
  struct Case {
    const char* Tokens;
    const char* Contract;
    const char* Description;
    std::vector<std::string> Lines;
  } cases[] = {
      {"x 5 u:kN op:*:2 op:::2", "", "", {"x = 5 % kN % "}},
      {"x 5 u:kN op:*:2 op:::2", "u:N", "", {"x = 5*kN % N % "}},
      {"x 5 u:kN op:*:2 op:::2", "u:kN u:m op:*:2", "Moment", {"x = 5*kN % (kN*m) % Moment"}},
      {"x a b op:+:2 op:::2", "", "", {"x = a+b"}},
      {"x a b op:+:2 op:::2", "", "Sum", {"x = a+b % Sum"}},
      {"a b op:+:2", "", "", {"(a+b)"}},
      {"a", "u:mm", "", {"a % mm % "}},
      {"s:Hello", "", "", {"disp(\"Hello\")"}},
      {"x a u:m op:*:2 op:::2", "", "", {"x = a*m"}},
      {"x c 1 op:>:2 a b fn:if:3 op:::2", "", "",
       {"if (c>1)", "  x = a", "else", "  x = b", "endif"}},
      {"c 1 op:>:2 x 1 op:::2 fn:if:2", "", "", {"if (c>1)", "  x = 1", "endif"}},
      {"c x 1 op:::2 d y 2 op:::2 y 3 op:::2 fn:if:3 fn:if:3", "", "",
       {"if c", "  x = 1", "else", "  if d", "    y = 2", "  else", "    y = 3", "  endif", "endif"}},
      {"x a 100 op:/:2 op:::2", "", "Ratio in %", {"<<", "", "Ratio in %", "", ">>", "x = a/100"}},
      {"x 5 u:kN op:*:2 op:::2", "", "Load 5 % up", {"<<", "", "Load 5 % up", "", ">>", "x = 5 % kN %"}},
  };
  for (const Case& c : cases) {
    TExpressionFixture f;
    f.Importer.OpenBlock();
    std::string contract;
    if (*c.Contract) contract = f.Importer.ExpressionText(*f.Importer.ParsePostfix(f.Load(PostfixXml(c.Contract))));
    f.Importer.EmitMath(*f.Parse(c.Tokens), contract, c.Description, "");
    std::vector<std::string> expected{">>"};
    expected.insert(expected.end(), c.Lines.begin(), c.Lines.end());
    EXPECT_EQ(f.Importer.Lines, expected) << c.Tokens;
  }
}

TEST(SMathExpression, TextVariables) {
  TExpressionFixture f;
  f.Importer.OpenBlock();
  f.Importer.EmitMath(*f.Parse("material s:steel op:::2"), "", "Ignored", "");
  f.Importer.EmitMath(*f.Parse("grade s:S355 op:::2"), "", "", "");
  f.Importer.EmitMath(*f.Parse("material"), "", "", "");
  EXPECT_EQ(f.Importer.Lines,
            (std::vector<std::string>{">>", "material = 1;", "grade = 2;", "if material == 1", "  disp(\"steel\")",
                                      "elseif material == 2", "  disp(\"S355\")", "endif"}));
  EXPECT_EQ(f.Importer.TextVariables, (std::vector<std::string>{"material", "grade"}));

  EXPECT_EQ(MessageOf([&] { f.Importer.EmitMath(*f.Parse("material 3 op:::2"), "", "", ""); }),
            "Mixed text and numeric assignments are unsupported: material");
  EXPECT_EQ(MessageOf([&] { f.Importer.EmitMath(*f.Parse("t s:x op:::2"), "kN", "", ""); }),
            "Text cannot have a physical unit");
}

TEST(SMathExpression, StatementErrors) {
  struct Case {
    const char* Tokens;
    const char* Description;
    const char* Message;
  } cases[] = {
      {"c fn:if:1", "", "if requires two or three arguments"},
      {"c a b d fn:if:4", "", "if requires two or three arguments"},
      {"x fn:f:1 2 op:::2", "", "Function and indexed definitions are not supported by the SMath importer yet"},
      {"x c a fn:if:2 op:::2", "", "A conditional value requires an else branch"},
      {"c x 1 op:::2 fn:if:2", "50 % of it", "Percent signs in a conditional description are unsupported"},
  };
  for (const Case& c : cases) {
    TExpressionFixture f;
    EXPECT_EQ(MessageOf([&] { f.Importer.EmitMath(*f.Parse(c.Tokens), "", c.Description, ""); }), c.Message)
        << c.Tokens;
  }
}

} // namespace
