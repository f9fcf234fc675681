// Engineering calculations checked by hand: beam, column, stiffness solve,
// load combinations, impedance and a measured-data fit.

#include <gtest/gtest.h>

#include "CalcProgram_TestRun.h"

namespace {

TEST(UsageEngineering, HandCheckedResultLines) {
  struct TCase {
    const char* Block;
    std::string Outcome;  // the last output line
  };
  const TCase cases[] = {
      // simply supported beam under a uniform load
      {"L = 6 % m %\nq = 12.5 % kN/m %\nM = q*L^2/8 % kN*m % Max moment", "M = q*L^2/8 = 56.25 kN*m — Max moment"},
      {"b = 200 % mm %\nhb = 400 % mm %\nWel = b*hb^2/6 % cm^3 %\nM = 56.25 kN*m\nsigma = M/Wel % MPa %",
       "sigma = M/Wel = 10.546875 MPa"},
      {"L = 6 m\nq = 12.5 kN/m\nE = 210 GPa\nI = 200 mm * (400 mm)^3/12\n"
       "delta = 5*q*L^4/(384*E*I) % mm %",
       "delta = 5*q*L^4/(384*E*I) = 0.9416852679 mm"},
      // Euler buckling with a 0.7 effective length
      {"E = 200 GPa\nI = 8.5e-5 m^4\nLe = 0.7*6 m\nNcr = pi^2*E*I/Le^2 % kN %", "Ncr = pi^2*E*I/Le^2 = 9511.523516 kN"},
      // 3-spring stiffness matrix
      {"K = [12 -6 0; -6 12 -6; 0 -6 6] * 1 kN/mm\nF = [0; 0; 10] kN\nu = K\\F % mm %",
       "u = K\\F = [1.666666667; 3.333333333; 5] mm"},
      {"lam = eig([4 -2 0; -2 4 -2; 0 -2 4])", "lam = eig([4 -2 0; -2 4 -2; 0 -2 4]) = [1.171572875; 4; 6.828427125]"},
      // unit conversions
      {"v = 100 % km/h %\nv2 = v % m/s %", "v2 = v = 27.77777778 m/s"},
      {"p = 5 % kN/m^2 %\np2 = p % kPa %", "p2 = p = 5 kPa"},
      {"mo = 1 kN*m % N*mm %", "mo = 1 kN*m = 1000000 N*mm"},
      // series RC impedance at 50 Hz
      {"Z = 50 + 30i\nZc = 1/(2*pi*50*1e-4*1i)\nZt = Z + Zc", "Zt = Z + Zc = 50 - 1.830988618*i"},
      // straight-line fit of measured data
      {"pp = polyfit([0 1 2 3 4], [1.1 2.9 5.2 7.1 8.8], 1)", "pp = polyfit([0 1 2 3 4], [1.1 2.9 5.2 7.1 8.8], 1) = [1.96, 1.1]"},
      // user function and anonymous function with units
      {"function d = defl(P, L, E, I)\n  d = P*L^3/(48*E*I);\nend\n"
       "dd = defl(10 kN, 4 m, 210 GPa, 2e-5 m^4) % mm %",
       "dd = defl(10 kN, 4 m, 210 GPa, 2e-5 m^4) = 3.174603175 mm"},
      {"w = 5 kN/m\nwl = @(L) w*L\nw = 100 kN/m\nwl(2 m)", "10000 kg*m*s^-2"},
      // load combination table
      {"G = [10 20 30];\nQ = [5 8 12];\nfor k = 1:3\n  printf(\"%d %.2f\\n\", k, 1.35*G(k) + 1.5*Q(k))\nend",
       Tagged("text", "1 21.00\n2 39.00\n3 58.50\n")},
  };
  for (const TCase& c : cases) {
    TProgramRunner runner;
    std::vector<std::string> lines;
    try {
      lines = runner.Run(c.Block);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.Block << ": " << e.what();
      continue;
    }
    ASSERT_FALSE(lines.empty()) << c.Block;
    EXPECT_EQ(lines.back(), c.Outcome) << c.Block;
  }
}

}  // namespace
