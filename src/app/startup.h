// Start-up of the patcher before any window: the single instance, the hand-over to a newly
// downloaded patcher executable, the command line and the test-server list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/instance_mutex.h"
#include "engine/test_server_file.h"
#include "net/http_client.h"
#include "platform/files.h"
#include "platform/named_mutex.h"

namespace app {

inline constexpr char16_t kUpdateSelfMutexName[] = u"HolvetKvoUpdateSelf";
inline constexpr char16_t kCreateTestServerSwitch[] = u"-CreateTestServerFile";
inline constexpr char16_t kTestServerFileName[] = u"TestServer.dat";
inline constexpr char16_t kPatcherFileName[] = u"vovUdede.exe";
using net::kNewPatcherFileName;  // "vovUdede.exe.p", the self-update's download

inline constexpr char16_t kAlreadyRunningMessage[] = u"检测到已经开了一个vovudede.exe程序，请关闭该进程后重试!";
// "本地配置文件损坏，建议您去 <official web site host> 下载最新的手动补丁"
std::u16string BrokenConfigurationMessage();

// The directory every local file of the patcher lies in: the current directory at start-up.
platform::Path StartDirectory();

enum class StartupResult {
  Continue,        // go on to the agreement and the main window
  AlreadyRunning,  // show kAlreadyRunningMessage and end
  BrokenTestList,  // show BrokenConfigurationMessage() and end with exit code 0
};

// The start-up steps in order: instance mutex, self-replacement (which ends the process in a
// replacement copy), command line, test-server list. arguments[0] is the program path.
StartupResult RunStartup(const std::vector<std::u16string>& arguments, const platform::Path& startDirectory,
                         InstanceMutex& instanceMutex, engine::TestServerFile& testServers);

// The program path without a final ".p"; the same path for a normal start.
std::u16string SelfReplacementTarget(std::u16string_view programPath);

// At a normal start, deletes a left-over "<program>.p" and returns. In a ".p" copy, waits until
// the old patcher has ended, puts the copy in place of the program, starts it with
// "-CreateTestServerFile" and ends this process.
void FinishSelfReplacement(std::u16string_view programPath, InstanceMutex* instanceMutex);

// The old patcher's half of the hand-over: marks itself as handing over (the returned mutex is
// to be kept until the process ends) and starts the downloaded "vovUdede.exe.p".
std::unique_ptr<platform::NamedMutex> BeginSelfReplacement(const platform::Path& startDirectory,
                                                           InstanceMutex* instanceMutex);

// Creates "TestServer.dat" for an exact "-CreateTestServerFile" argument.
void ProcessCommandLine(const std::vector<std::u16string>& arguments, const platform::Path& startDirectory);

// Writes an empty list unless "TestServer.dat" already exists. False when it cannot be written.
bool CreateTestServerFile(const platform::Path& startDirectory);

}  // namespace app
