// Measures a windowed program from outside, through the X server it draws on:
//   launcher_bench start PROGRAM TITLE WIDTH HEIGHT [ARGS...]
//     starts PROGRAM (in the current directory) and prints the milliseconds until its window
//     titled TITLE of WIDTH x HEIGHT is shown with its picture drawn (not blank), then ends it.
//   launcher_bench cpu PID SECONDS
//     prints the CPU that process PID uses over SECONDS, in percent of one core.
//   launcher_bench wait TITLE WIDTH HEIGHT
//     returns once that window is shown and drawn (1 after a minute without it).
//   launcher_bench click TITLE WIDTH HEIGHT X Y [double]
//     clicks (or double-clicks) the pointer at (X, Y) of that window once it is shown.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Found {
  Window window;
  int x, y;
};

// A shown top-level window with this title and size, if there is one now.
std::optional<Found> FindWindow(Display* display, const char* title, int width, int height) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Found> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (attributes.width != width || attributes.height != height) continue;
    XTextProperty name;
    if (!XGetWMName(display, children[i], &name) || !name.value) continue;
    if (std::strcmp(reinterpret_cast<char*>(name.value), title) == 0) found = Found{children[i], attributes.x, attributes.y};
    XFree(name.value);
  }
  if (children) XFree(children);
  return found;
}

// Drawn: the window's middle row is not one flat colour.
bool Drawn(Display* display, Window window, int width, int height) {
  XImage* image = XGetImage(display, window, 0, height / 2, width, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  bool varied = false;
  const unsigned long first = XGetPixel(image, 0, 0);
  for (int x = 1; x < width && !varied; ++x) varied = XGetPixel(image, x, 0) != first;
  XDestroyImage(image);
  return varied;
}

std::optional<Found> WaitForWindow(Display* display, const char* title, int width, int height, bool drawn,
                                   int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (auto found = FindWindow(display, title, width, height)) {
      if (!drawn || Drawn(display, found->window, width, height)) return found;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

int Start(Display* display, char** argv) {
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  std::vector<char*> args{argv[1]};
  for (char** a = argv + 5; *a; ++a) args.push_back(*a);
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[1], nullptr, nullptr, args.data(), environ) != 0) return 1;
  const auto found = WaitForWindow(display, argv[2], width, height, true, 30000);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  if (!found) return 1;
  std::printf("%.1f\n", ms);
  return 0;
}

long CpuTicks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

int Cpu(char** argv) {
  const int pid = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  const long before = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long after = CpuTicks(pid);
  std::printf("%.2f\n", 100.0 * static_cast<double>(after - before) / sysconf(_SC_CLK_TCK) / seconds);
  return 0;
}

void ClickAt(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

int Click(Display* display, int argc, char** argv) {
  const auto found = WaitForWindow(display, argv[2], std::atoi(argv[3]), std::atoi(argv[4]), true, 60000);
  if (!found) return 1;
  const int x = found->x + std::atoi(argv[5]), y = found->y + std::atoi(argv[6]);
  ClickAt(display, x, y);
  if (argc > 7) {  // a double click, as quick as a player's, after the window drag of the first press
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    ClickAt(display, x, y);
  }
  return 0;
}

// A window can go between listing it and asking about it; that is no reason to stop.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The server may still be starting when the first measurement begins.
Display* OpenDisplay() {
  for (int tries = 0; tries < 100; ++tries) {
    if (Display* display = XOpenDisplay(nullptr)) return display;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "cpu") == 0) return Cpu(argv);
  XSetErrorHandler(IgnoreXError);
  Display* display = OpenDisplay();
  if (!display) {
    std::fputs("launcher_bench: no X display\n", stderr);
    return 2;
  }
  if (argc >= 5 && std::strcmp(argv[1], "start") == 0) return Start(display, argv + 1);
  if (argc >= 7 && std::strcmp(argv[1], "click") == 0) return Click(display, argc, argv);
  if (argc >= 5 && std::strcmp(argv[1], "wait") == 0)
    return WaitForWindow(display, argv[2], std::atoi(argv[3]), std::atoi(argv[4]), true, 60000) ? 0 : 1;
  std::fputs("usage: launcher_bench start PROGRAM TITLE W H [ARGS...] | cpu PID SECONDS | wait TITLE W H | "
             "click TITLE W H X Y [double]\n",
             stderr);
  return 2;
}
