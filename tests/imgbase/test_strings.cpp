/*
 * Checks the two string builders, whose results are heap strings that the caller releases with
 * free.
 */
#include <gtest/gtest.h>

#include "ZorvBase.h"

#include <cstdlib>
#include <string>

namespace {
std::string take(char *s) {
  // EXPECT_NE does not stop the test, so the next line must keep a null away from std::string's
  // constructor.
  EXPECT_NE(s, nullptr);
  std::string out = s ? s : "";
  std::free(s);
  return out;
}
}  // namespace

TEST(Strings, Concatenation) {
  EXPECT_EQ(take(f_QJ_ImgBase_GetStrCat("", "")), "");
  EXPECT_EQ(take(f_QJ_ImgBase_GetStrCat("a", "b")), "ab");
  EXPECT_EQ(take(f_QJ_ImgBase_GetStrCat("/tmp/", "photo.jpg")), "/tmp/photo.jpg");
  EXPECT_EQ(f_QJ_ImgBase_GetStrCat(nullptr, "b"), nullptr);
}

TEST(Strings, NumberedPath) {
  EXPECT_EQ(take(f_QJ_ImgBase_GetNumSavePath("p", -3, "s")), "p-3s");
  EXPECT_EQ(take(f_QJ_ImgBase_GetNumSavePath("p", 0, "s")), "p0s");
  // INT_MIN is written as a subtraction because 2147483648 does not fit in an int literal.
  EXPECT_EQ(take(f_QJ_ImgBase_GetNumSavePath("out_", -2147483647 - 1, ".png")), "out_-2147483648.png");
  EXPECT_EQ(take(f_QJ_ImgBase_GetNumSavePath("", 42, "")), "42");
}
