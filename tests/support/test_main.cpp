// Test entry: the host's own locale is in force, as in a real host, so any
// number that depends on the process locale shows up in the file tests.
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
