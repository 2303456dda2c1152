// A test of behaviour that exists only on Linux (fork, signals, /proc, symbolic links, permission
// bits). On Windows it stays in the list and reports itself skipped with the reason, so that no
// test disappears unannounced:
//   #ifdef _WIN32
//   LINUX_ONLY_TEST_F(FilesTest, KeepsPermissionBits, "Windows files have no permission bits")
//   #else
//   TEST_F(FilesTest, KeepsPermissionBits) { ... }
//   #endif
#pragma once

#include <gtest/gtest.h>

#define LINUX_ONLY_TEST(suite, name, reason) \
  TEST(suite, name) { GTEST_SKIP() << "Linux only: " << (reason); }
#define LINUX_ONLY_TEST_F(fixture, name, reason) \
  TEST_F(fixture, name) { GTEST_SKIP() << "Linux only: " << (reason); }
