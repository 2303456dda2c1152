/*
 * Carries the helpers the fuzz targets share: Fail prints and aborts, Units packs byte pairs into
 * UTF-16, DeltaBase makes a fixed 4096-byte base once, and Sandbox keeps one temporary folder per
 * process. Targets call Get, then Reset before each input, Write their inputs into work/, and
 * CheckOutsideUnchanged afterwards, which compares root against its starting state of work/ and
 * outside/ holding one sentinel file. The whole folder is removed when the process exits.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>
#include <unistd.h>

namespace fuzz {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSentinel = "the fuzz target must leave this file alone\n";

}  // namespace

void Fail(std::string_view what) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

std::u16string Units(std::string_view bytes) {
  // Halving the size drops an odd last byte: "\x41\x00\x42" gives one unit, 0x0041.
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return units;
}

std::span<const std::uint8_t> DeltaBase() {
  static const std::vector<std::uint8_t> base = [] {
    std::vector<std::uint8_t> bytes(4096);
    // A fixed seed makes the base the same bytes on every run, which the seeds' deltas depend on.
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : bytes) {
      state = state * 1103515245 + 12345;
      byte = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
  }();
  return base;
}

Sandbox& Sandbox::Get() {
  static Sandbox sandbox;
  return sandbox;
}

Sandbox::Sandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/autopatch-fuzz-XXXXXX";
  // mkdtemp fills in the Xs in place, so pattern then holds the created folder's path.
  Check(::mkdtemp(pattern.data()) != nullptr, "cannot make the sandbox folder");
  root_ = pattern;
  work_ = root_ / "work";
  outside_ = root_ / "outside";
  fs::create_directories(work_);
  fs::create_directories(outside_);
  Check(platform::WriteWholeFile(outside_ / "sentinel.txt", kSentinel), "cannot write the sentinel");
  // The exit handler must be a lambda without captures, so it reads the root from a static copy.
  static const platform::Path root = root_;  // for the handler below, which takes no argument
  std::atexit([] {
    std::error_code ignored;
    // Permissions are added first so that removal can descend into folders a target made
    // read-only.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
  });
}

void Sandbox::Reset() {
  std::error_code ignored;
  // With the error code, a missing work_ gives an empty loop rather than an exception.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work_, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);  // read-only files too
  }
  fs::remove_all(work_, ignored);
  fs::create_directories(work_);
}

platform::Path Sandbox::Write(const platform::Path& relative, std::string_view bytes) {
  const platform::Path path = work_ / relative;
  fs::create_directories(path.parent_path());
  Check(platform::WriteWholeFile(path, bytes), "cannot write an input file");
  return path;
}

void Sandbox::CheckOutsideUnchanged() const {
  std::size_t entries = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
    ++entries;
    Check(entry.path() == work_ || entry.path() == outside_, "a file appeared beside the work folder");
  }
  Check(entries == 2, "the work folder or its neighbour went missing");
  std::size_t outsideEntries = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(outside_)) ++outsideEntries;
  Check(outsideEntries == 1, "a file appeared in the neighbouring folder");
  Check(platform::ReadWholeFile(outside_ / "sentinel.txt") == std::optional<std::string>(kSentinel),
        "the neighbouring folder's file changed");
}

}  // namespace fuzz
