// A test fixture: an initialised engine over the scripted factory, started
// from a generated resource folder, with the factory's call log emptied.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine_test_util.h"
#include "scripted_factory.h"

namespace et {

class ScriptedEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted_factory::reset();
    engine = startEngine(folder.path());
    ASSERT_TRUE(engine && engine->initialized);
    scripted_factory::calls().clear();
  }
  // How often the factory function was called since the last clear.
  static int countCalls(const std::string &function) {
    int n = 0;
    for (const auto &c : scripted_factory::calls()) n += c.function == function;
    return n;
  }
  ResourceFolder folder;
  Engine engine;
};

}  // namespace et
