#include "support/sandbox.h"
#include "platform/path_text.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace testsupport {

std::string NoiseBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/autopatch-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = platform::PathFromUtf8(pattern);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make files read-only on purpose; give the owner write access back before removal.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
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
  fs::current_path(temp_.path());
}

void Sandbox::TearDown() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

platform::Path BuiltProgram(std::string_view name) {
  fs::path self = fs::read_symlink("/proc/self/exe");
  // Test binaries live in build/<preset>/tests/<module>/; programs in build/<preset>/tools/<name>/.
  fs::path build = self.parent_path().parent_path().parent_path();
  for (const fs::path& candidate : {build / "tools" / platform::PathFromUtf8(name) / platform::PathFromUtf8(name),
                                     self.parent_path() / platform::PathFromUtf8(name)}) {
    if (fs::exists(candidate)) return candidate;
  }
  return build / "tools" / platform::PathFromUtf8(name) / platform::PathFromUtf8(name);
}

}  // namespace testsupport
