/*
 * Checks that Var keeps the flag apart from the value, for bool, double and string.
 */
#include "framework/internal/optional/optional.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::internal::optional {
namespace {

TEST(Var, StartsUnsetWithTheZeroValue) {
  Var<bool> b;
  Var<double> d;
  EXPECT_FALSE(b.IsSet());
  EXPECT_FALSE(b.Get());
  EXPECT_FALSE(d.IsSet());
  EXPECT_EQ(d.Get(), 0.0);
}

TEST(Var, SetStoresTheValueAndUnsetForgetsIt) {
  Var<double> d;
  d.Set(1.5);
  EXPECT_TRUE(d.IsSet());
  EXPECT_EQ(d.Get(), 1.5);
  d.Unset();
  EXPECT_FALSE(d.IsSet());
  EXPECT_EQ(d.Get(), 0.0);

  // Setting the zero value still counts as set.
  Var<bool> b;
  b.Set(false);
  EXPECT_TRUE(b.IsSet());
  // An unset Var gives false as well, so only IsSet tells the two apart.
  EXPECT_FALSE(b.Get());

  Var<std::string> s;
  s.Set("kept");
  // A second Set needs no Unset in between.
  s.Set("replaced");
  EXPECT_EQ(s.Get(), "replaced");
  s.Unset();
  EXPECT_EQ(s.Get(), "");
}

}  // namespace
}  // namespace fenro::internal::optional
