/*
 * The signal handler only counts the request and writes one byte into a pipe; the watch's own
 * thread reads that pipe and calls the owner. Start installs the handlers for SIGINT and SIGTERM
 * and publishes the pipe's write end in a global, so only one watch can be active at a time. The
 * destructor puts the previous handlers back, then sends the stop byte so the thread returns
 * before both ends of the pipe are closed.
 */
#include "platform/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/thread.h"

namespace platform {

namespace {

constexpr char kInterruptByte = 'i';
constexpr char kStopByte = 's';
constexpr int kSignals[] = {SIGINT, SIGTERM};

// The write end of the pipe of the one active watch; the handler may only do async-safe work.
std::atomic<int> g_notifyFd{-1};
std::atomic<int> g_requests{0};

// Both signals share one count, so a SIGTERM after a SIGINT also ends the process at once; the
// status is 128 plus the signal's number, e.g. 130 after SIGINT.
void OnSignal(int signal) {
  if (g_requests.fetch_add(1) >= 1) {
    // A second request: the user does not want to wait for a clean stop.
    _exit(128 + signal);
  }
  int fd = g_notifyFd.load();
  if (fd >= 0) {
    char byte = kInterruptByte;
    [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
  }
}

}  // namespace

struct InterruptWatch::Impl {
  int readFd = -1;
  int writeFd = -1;
  struct sigaction previous[2] = {};
  std::atomic<bool> interrupted{false};
  std::function<void()> onInterrupt;
  std::thread watcher;

  void Watch() {
    for (;;) {
      char byte = 0;
      ssize_t n = read(readFd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      // A pipe that fails or reaches its end stops the watch, just as the stop byte does.
      if (n != 1 || byte == kStopByte) return;
      // The exchange makes onInterrupt run at most once, however many bytes arrive.
      if (!interrupted.exchange(true) && onInterrupt) onInterrupt();
    }
  }
};

std::unique_ptr<InterruptWatch> InterruptWatch::Start(std::function<void()> onInterrupt) {
  int fds[2];
  if (g_notifyFd.load() >= 0 || pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->readFd = fds[0];
  impl->writeFd = fds[1];
  impl->onInterrupt = std::move(onInterrupt);
  // This is reset so that a watch started after an ended one counts requests from zero again.
  g_requests = 0;
  g_notifyFd = impl->writeFd;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &impl->previous[i]);
  impl->watcher = platform::StartThread([raw = impl.get()] { raw->Watch(); });
  return std::unique_ptr<InterruptWatch>(new InterruptWatch(std::move(impl)));
}

InterruptWatch::InterruptWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InterruptWatch::~InterruptWatch() {
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &impl_->previous[i], nullptr);
  // This is cleared before the stop byte, so a handler that still runs no longer writes into a
  // pipe that is about to close.
  g_notifyFd = -1;
  char byte = kStopByte;
  [[maybe_unused]] ssize_t written = write(impl_->writeFd, &byte, 1);
  impl_->watcher.join();
  close(impl_->readFd);
  close(impl_->writeFd);
}

bool InterruptWatch::Interrupted() const { return impl_->interrupted.load(); }

}  // namespace platform
