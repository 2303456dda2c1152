// Processes on Windows. The handle of a started child is kept until WaitProcess asks for its
// exit code: only the handle can tell it once the child has ended.
#include <windows.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/process.h"

namespace platform {
namespace {

// Guards g_children, since StartProcess and WaitProcess may be called from different threads.
std::mutex g_childrenLock;
std::map<int, HANDLE> g_children;  // by process id, until waited for

// Each UTF-16 code unit is copied as it is into a wchar_t, which is 16 bits on Windows.
std::wstring WideString(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

std::optional<ProcessInfo> StartProcess(std::u16string_view applicationName, std::u16string_view commandLine,
                                        const Path& workingDirectory, FirstWindow firstWindow) {
  // With neither a program nor a command line there is nothing to run, so CreateProcessW is not
  // called.
  if (applicationName.empty() && commandLine.empty()) return std::nullopt;
  const std::wstring application = WideString(applicationName);
  std::wstring line = WideString(commandLine);  // CreateProcessW may write into it
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the child ignores wShowWindow.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = firstWindow == FirstWindow::kHidden ? SW_HIDE : SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  // An empty application name becomes null, so Windows takes the program from the command line's
  // first token; the null environment hands the child the caller's own.
  const BOOL ok = ::CreateProcessW(application.empty() ? nullptr : application.c_str(),
                                   line.empty() ? nullptr : line.data(), nullptr, nullptr, FALSE,
                                   CREATE_UNICODE_ENVIRONMENT, nullptr,
                                   workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &started);
  if (!ok) return std::nullopt;
  ::CloseHandle(started.hThread);
  // This id is both the key in g_children and the id WaitProcess looks up.
  const int processId = static_cast<int>(started.dwProcessId);
  {
    std::lock_guard hold(g_childrenLock);
    g_children[processId] = started.hProcess;
  }
  return ProcessInfo{processId, static_cast<int>(started.dwThreadId)};
}

// Any file can be started here.
bool MakeProgramExecutable(const Path& path) { return FileExists(path) && !IsDirectory(path); }

int WaitProcess(const ProcessInfo& process) {
  HANDLE handle = nullptr;
  {
    std::lock_guard hold(g_childrenLock);
    // The handle is taken out of the map under the lock and waited on after releasing it, so other
    // calls are not blocked; a second wait for the same id finds nothing and returns -1.
    auto child = g_children.find(process.processId);
    if (child == g_children.end()) return -1;
    handle = child->second;
    g_children.erase(child);
  }
  DWORD code = 0;
  const bool ended = ::WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(handle, &code);
  ::CloseHandle(handle);
  return ended ? static_cast<int>(code) : -1;
}

Path CurrentProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return Path();
    // A length equal to the buffer size means the name was cut short, so the buffer doubles and
    // the call is retried.
    if (length < path.size()) return Path(std::wstring(path.data(), length));
    path.resize(path.size() * 2);
  }
}

[[noreturn]] void ExitProcess(int code) { std::exit(code); }

void LoadSystemLibrariesFromSystemFolderOnly() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace platform
