// A test over the real factory with the build's resource folder (stand-in
// models and effect images): one engine for the whole suite, the test
// portrait, and the faces the factory finds on it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ZorvFactory.h"
#include "engine_test_util.h"
#include "portrait.h"

namespace et {

class RealPortraitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = startEngine(ZORV_RESOURCE_DIR).release(); }
  static void TearDownTestSuite() {
    ZorvColor_Uninitialize(engine_);
    engine_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(engine_, nullptr);
    ASSERT_TRUE(engine_->initialized);
    ASSERT_NE(portrait.px, nullptr);
    faces.assign(FaceInfoBuffer_Ints, 0);
    ASSERT_EQ(KW_AIFactoryAPI_GetFaceInfo(engine_->factory, portrait.px, portrait.w, portrait.h, portrait.w * 4,
                                          faces.data()),
              0);
    ASSERT_GE(faces[0], 1);
  }

  static inline ZorvAI *engine_ = nullptr;
  zorv::test::Portrait portrait;
  std::vector<int> faces;  // a FaceInfoBuffer of the portrait
};

}  // namespace et
