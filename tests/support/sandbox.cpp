/*
 * Helpers for tests that work inside a temporary folder. TempDir creates a uniquely named folder
 * under the system temporary path and removes it with its contents. Sandbox makes that folder the
 * current directory between SetUp and TearDown. TreeListing describes a tree so two trees can be
 * compared, NoiseBytes gives repeatable random bytes, and BuiltProgram finds a program built
 * beside the tests.
 */
#include "support/sandbox.h"
#include "platform/path_text.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/process.h"

namespace testsupport {

std::string NoiseBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Each mt19937 draw gives 32 bits and only the low byte is kept, so the same seed always yields
  // the same bytes.
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

namespace fs = std::filesystem;

std::map<std::string, std::string> TreeListing(const platform::Path& dir) {
  std::map<std::string, std::string> entries;
  // By default the iterator does not follow links into folders, so a linked folder appears once,
  // as a link.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = platform::PathToGenericUtf8(it->path().lexically_relative(dir));
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      entries[name] = "link " + platform::PathToUtf8(fs::read_symlink(it->path()));
    } else if (fs::is_regular_file(status)) {
      const std::string bytes = platform::ReadWholeFile(it->path()).value_or("(unreadable)");
      // Equal size and hash stand for equal bytes. A file that cannot be read is listed by the
      // size and hash of the text "(unreadable)".
      entries[name] = "file " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
    } else {
      entries[name] = fs::is_directory(status) ? "folder" : "special";
    }
  }
  return entries;
}

// A new folder of a random name in the system's temporary folder ($TMPDIR on Linux).
TempDir::TempDir() {
  const fs::path base = fs::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  // create_directory returns false when the name is already taken, so the loop tries a new random
  // name; after 100 failures the constructor throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / platform::PathFromUtf8("autopatch-test-" + std::to_string(random() % 1000000000));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made in " + platform::PathToUtf8(base));
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make files read-only on purpose; give the owner write access back before removal.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Errors go into ec and stop the loop, so the destructor never throws; remove_all then removes
    // whatever it can.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

platform::Path TempDir::Write(const platform::Path& relative, std::string_view bytes) const {
  fs::path full = path_ / relative;
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}

std::string TempDir::Read(const platform::Path& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool TempDir::Exists(const platform::Path& relative) const {
  std::error_code ec;
  return fs::exists(path_ / relative, ec);
}

void Sandbox::SetUp() {
  previous_ = fs::current_path();
  // The old directory is saved before switching, so TearDown can return to it before the TempDir
  // member removes the folder.
  fs::current_path(temp_.path());
}

void Sandbox::TearDown() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

void SetEnvironment(const char* name, const platform::Path& value) {
#ifdef _WIN32
  const std::string text(name);
  _wputenv_s(std::wstring(text.begin(), text.end()).c_str(), value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

platform::Path BuiltProgram(std::string_view name) {
  const fs::path self = platform::CurrentProgramPath();
#ifdef _WIN32
  const std::string suffix = ".exe";
#else
  const std::string suffix;
#endif
  const fs::path folder = platform::PathFromUtf8(name);
  const fs::path file = platform::PathFromUtf8(std::string(name) + suffix);
  // Test binaries live in build/<preset>/tests/<module>/ or a folder below it (tests/ui/main/);
  // programs in build/<preset>/tools/<name>/, beside the test or, shared by the tests, in
  // build/<preset>/tests/.
  fs::path tests = self.parent_path();
  while (tests.has_relative_path() && tests.filename() != platform::PathFromUtf8("tests")) tests = tests.parent_path();
  const fs::path build = tests.parent_path();
  // The candidates are tried in order: the tools folder, the test's own folder, then the tests
  // folder. For "test_child" the first candidate is build/tools/test_child/test_child, with .exe
  // added on Windows. If none exists, the first candidate is returned, so a failure names the
  // expected place.
  for (const fs::path& candidate : {build / "tools" / folder / file, self.parent_path() / file, tests / file}) {
    if (fs::exists(candidate)) return candidate;
  }
  return build / "tools" / folder / file;
}

}  // namespace testsupport
