// The main of the tests that end the process inside a death test. The child
// runs the test binary afresh instead of going on from a fork, which would
// share the parent's connection to the X server.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
