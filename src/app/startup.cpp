#include "app/startup.h"

#include "app/launch_process.h"
#include "branding.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace app {
namespace {

constexpr std::uint32_t kHandOverDelayMs = 500;
// Between looks at whether the old patcher has gone; short enough to go unnoticed, long enough
// not to keep a core busy.
constexpr std::uint32_t kHandOverPollMs = 5;

platform::Path FileIn(const platform::Path& directory, std::u16string_view name) {
  return directory / platform::PathFromWide(name);
}

void WaitForOldPatcherToEnd() {
  for (;;) {
    bool alreadyExisted = false;
    std::unique_ptr<platform::NamedMutex> probe = platform::NamedMutex::Create(kUpdateSelfMutexName, &alreadyExisted);
    if (!alreadyExisted) return;
    probe.reset();
    platform::SleepMilliseconds(kHandOverPollMs);
  }
}

void DeleteEvenIfReadOnly(const platform::Path& path) {
  if (!platform::FileExists(path)) return;
  platform::MakeWritable(path);
  platform::EraseFile(path);
}

// Copies the new patcher beside the program and renames it over it: a copy that fails half way
// (a full disk) leaves the old program in place instead of no program at all.
void InstallNewPatcher(const platform::Path& source, const platform::Path& target) {
  platform::Path staged = target;
  staged += ".new";
  DeleteEvenIfReadOnly(staged);
  if (platform::DuplicateFile(source, staged, false) && platform::MakeProgramExecutable(staged)) {
    platform::MakeWritable(target);
    if (platform::RenameReplacing(staged, target)) return;
  }
  DeleteEvenIfReadOnly(staged);  // a read-only new patcher gives a read-only copy
}

[[noreturn]] void ReplaceAndRestart(std::u16string_view target, InstanceMutex* instanceMutex) {
  WaitForOldPatcherToEnd();
  const platform::Path targetPath = platform::PathFromWide(target);
  const platform::Path sourcePath = platform::PathFromWide(std::u16string(target) + u".p");
  InstallNewPatcher(sourcePath, targetPath);
  LaunchProcess(instanceMutex, target, kCreateTestServerSwitch);
  platform::ExitProcess(0);
}

}  // namespace

std::u16string BrokenConfigurationMessage() {
  return std::u16string(u"本地配置文件损坏，建议您去 ") + branding::kWebsiteHost + u" 下载最新的手动补丁";
}

platform::Path StartDirectory() { return platform::CurrentDirectory(); }

StartupResult RunStartup(const std::vector<std::u16string>& arguments, const platform::Path& startDirectory,
                         InstanceMutex& instanceMutex, engine::TestServerFile& testServers) {
  if (!instanceMutex.Acquire()) return StartupResult::AlreadyRunning;
  if (!arguments.empty()) FinishSelfReplacement(arguments.front(), &instanceMutex);
  ProcessCommandLine(arguments, startDirectory);
  if (!testServers.Load(FileIn(startDirectory, kTestServerFileName))) return StartupResult::BrokenTestList;
  return StartupResult::Continue;
}

std::u16string SelfReplacementTarget(std::u16string_view programPath) {
  std::size_t dot = programPath.rfind(u'.');
  if (dot != std::u16string_view::npos && programPath.substr(dot) == u".p")
    return std::u16string(programPath.substr(0, dot));
  return std::u16string(programPath);
}

// Only a replacement copy waits before it looks for the old patcher: a normal start has nobody
// to wait for, and half a second at every start is what the player would see.
void FinishSelfReplacement(std::u16string_view programPath, InstanceMutex* instanceMutex) {
  const std::u16string target = SelfReplacementTarget(programPath);
  if (target != programPath) {
    platform::SleepMilliseconds(kHandOverDelayMs);
    ReplaceAndRestart(target, instanceMutex);
  }
  DeleteEvenIfReadOnly(platform::PathFromWide(target + u".p"));
}

std::unique_ptr<platform::NamedMutex> BeginSelfReplacement(const platform::Path& startDirectory,
                                                           InstanceMutex* instanceMutex) {
  std::unique_ptr<platform::NamedMutex> handingOver = platform::NamedMutex::Create(kUpdateSelfMutexName, nullptr);
  const platform::Path newPatcher = FileIn(startDirectory, kNewPatcherFileName);
  platform::MakeProgramExecutable(newPatcher);  // downloaded without the mark
  LaunchProcess(instanceMutex, platform::PathToWide(newPatcher), kCreateTestServerSwitch);
  return handingOver;
}

void ProcessCommandLine(const std::vector<std::u16string>& arguments, const platform::Path& startDirectory) {
  for (const std::u16string& argument : arguments) {
    if (argument == kCreateTestServerSwitch) CreateTestServerFile(startDirectory);
  }
}

bool CreateTestServerFile(const platform::Path& startDirectory) {
  const platform::Path file = FileIn(startDirectory, kTestServerFileName);
  // Any existing file is kept, even one this user cannot read: it may hold the player's list.
  if (platform::FileExists(file)) return true;
  return engine::TestServerFile().Save(file);
}

}  // namespace app
