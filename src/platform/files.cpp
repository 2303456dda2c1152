// The file functions that are the same on every system, built on the system's own.
#include <system_error>
#include <utility>

#include "platform/files.h"

namespace platform {

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

File::~File() { Close(); }

bool File::ReadExact(void* buffer, std::size_t size) { return Read(buffer, size) == size; }

bool MakeDirectoryPath(const Path& path) {
  if (path.empty() || IsDirectory(path)) return !path.empty();
  // The levels that are missing, outermost first.
  std::vector<Path> missing;
  for (Path level = path; !level.empty() && !FileExists(level); level = level.parent_path()) {
    missing.push_back(level);
    if (level == level.parent_path()) break;
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (level->filename().empty()) continue;  // a trailing separator names the level before it
    MakeDirectory(*level);
  }
  return IsDirectory(path);
}

Path CurrentDirectory() {
  std::error_code ec;
  Path path = std::filesystem::current_path(ec);
  return ec ? Path() : path;
}

std::optional<std::string> ReadWholeFile(const Path& path) {
  auto file = File::Open(path, File::Mode::Read);
  if (!file) return std::nullopt;
  auto size = file->Size();
  if (!size) return std::nullopt;
  std::string bytes(*size, '\0');
  bytes.resize(file->Read(bytes.data(), bytes.size()));
  return bytes;
}

bool WriteWholeFile(const Path& path, std::string_view bytes) {
  auto file = File::Open(path, File::Mode::Create);
  return file && file->Write(bytes.data(), bytes.size());
}

}  // namespace platform
