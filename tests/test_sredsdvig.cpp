#include <gtest/gtest.h>

#include "SredSdvig.h"

using dravo::TSredSdvig;

TEST(SredSdvig, AveragesWhatItHolds) {
  TSredSdvig s;
  EXPECT_EQ(s.Sred(), 0.0f);
  // The first sample is the average, not a thirtieth of it.
  EXPECT_EQ(s.AddValue(30.0f), 30.0f);
  EXPECT_EQ(s.AddValue(10.0f), 20.0f);
  EXPECT_EQ(s.AddValue(-40.0f), 0.0f);
  EXPECT_EQ(s.Count(), 3);
}

TEST(SredSdvig, RingKeepsTheLastThirty) {
  TSredSdvig s;
  for (int i = 0; i < 30; ++i) EXPECT_EQ(s.AddValue(10.0f), 10.0f) << i;
  EXPECT_EQ(s.CNT(), 0);
  EXPECT_EQ(s.AddValue(40.0f), 11.0f);  // slot 0 now 40, 29 slots of 10
  EXPECT_EQ(s.CNT(), 1);
  EXPECT_EQ(s.Count(), 30);
  for (int i = 0; i < 29; ++i) s.AddValue(40.0f);
  EXPECT_EQ(s.Sred(), 40.0f);
  EXPECT_EQ(s.AddValue(-20.0f), 38.0f);  // one of the thirty turns -20
}

TEST(SredSdvig, SteadyValueIsExactInSinglePrecision) {
  for (float v : {0.1f, 8862.375f, -3.3f, 1e-3f}) {
    TSredSdvig s;
    float last = 0;
    for (int i = 0; i < 45; ++i) last = s.AddValue(v);
    EXPECT_EQ(last, v) << v;
  }
}
