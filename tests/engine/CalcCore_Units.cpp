/*
 * Checks that looking up kg succeeds with factor exactly 1.
 */
#include <gtest/gtest.h>

#include "engine/CalcCore.h"

TEST(CalcCoreUnits, KilogramIsBase) {
  TUnitDefinition def;
  ASSERT_TRUE(LookupUnit("kg", def));
  EXPECT_EQ(def.Factor, 1.0);
}
