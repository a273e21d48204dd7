// The program that compiles GoogleTest's header once for every test program
// (tests/CMakeLists.txt); it holds no test of its own.
#include <gtest/gtest.h>
