// Another program's hold on a file, as the game or a virus scanner keeps one: the file open for
// reading, with reading and writing shared but not deletion, so that it can be neither replaced
// nor deleted while held. Windows only: Linux lets open files be replaced and deleted.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/files.h"

namespace testsupport {

class FileHolder {
 public:
  explicit FileHolder(const platform::Path& path);  // holds it at once
  ~FileHolder();  // lets go, if it has not yet
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  bool Holding() const { return handle_ != kNone; }
  // Lets go, from a thread of its own, once `when` holds (polled; at once without it) and the
  // delay has passed since.
  void ReleaseLater(std::chrono::milliseconds delay, std::function<bool()> when = {});
  void Release();

 private:
  static constexpr std::intptr_t kNone = -1;
  std::atomic<std::intptr_t> handle_{kNone};
  std::atomic<bool> ending_{false};
  std::thread releaser_;
};

}  // namespace testsupport
