// A temporary directory per test, removed afterwards, with small helpers for fixture files.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace testsupport {

// Bytes that do not compress on their own, the same for the same seed: a small delta or archive of
// them can only come from what they share with another sample.
std::string NoiseBytes(std::size_t size, unsigned seed);

// Every entry below a folder, links not followed, by its name ("/" between folders): a file by its
// size and a hash of its bytes, a link by its target, a folder or anything else by its kind. Two
// listings are equal when the trees hold the same bytes under the same names and no folder more.
std::map<std::string, std::string> TreeListing(const platform::Path& dir);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const platform::Path& path() const { return path_; }
  // Writes bytes to a file below the directory, creating its folders.
  platform::Path Write(const platform::Path& relative, std::string_view bytes) const;
  // The bytes of a file below the directory; empty when it is missing.
  std::string Read(const platform::Path& relative) const;
  bool Exists(const platform::Path& relative) const;
  // The same with a name written as UTF-8 text ("新/a.dat"): a literal would otherwise become a
  // path through the C runtime's locale on Windows and name another file.
  platform::Path Write(const char* relative, std::string_view bytes) const {
    return Write(platform::PathFromUtf8(relative), bytes);
  }
  std::string Read(const char* relative) const { return Read(platform::PathFromUtf8(relative)); }
  bool Exists(const char* relative) const { return Exists(platform::PathFromUtf8(relative)); }

 private:
  platform::Path path_;
};

// Fixture: a fresh directory that is also the current directory for the test, since the
// system keeps its files in the directory it runs in.
class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const platform::Path& dir() const { return temp_.path(); }
  platform::Path Write(const platform::Path& relative, std::string_view bytes) const {
    return temp_.Write(relative, bytes);
  }
  std::string Read(const platform::Path& relative) const { return temp_.Read(relative); }
  bool Exists(const platform::Path& relative) const { return temp_.Exists(relative); }
  // Names written as UTF-8 text, as TempDir's.
  platform::Path Write(const char* relative, std::string_view bytes) const { return temp_.Write(relative, bytes); }
  std::string Read(const char* relative) const { return temp_.Read(relative); }
  bool Exists(const char* relative) const { return temp_.Exists(relative); }

 private:
  TempDir temp_;
  platform::Path previous_;
};

// Sets an environment variable of this process (and the children it starts) to a path.
void SetEnvironment(const char* name, const platform::Path& value);

// Path of a program built beside the tests (CTest runs tests from the build tree).
platform::Path BuiltProgram(std::string_view name);

}  // namespace testsupport
