// The Windows patchctl.exe under Wine beside the Linux patchctl, on the same trees and the same
// nginx: a signed update, a release and a delta with non-ASCII names in plain files, folders and
// pack entries end byte for byte as the Linux program leaves them. The Windows program is named by
// AUTOPATCH_WINDOWS_PATCHCTL (scripts/test --windows sets it after the Windows build); without it
// each test reports itself skipped with that reason.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/pack_entries.h"
#include "pack/pack_name.h"
#include "platform/path_text.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bookkeeping of an install, which the comparison with the publisher's tree leaves out (the
// comparison between the two programs' installs keeps it).
bool IsInstallState(const std::string& name) {
  return name == "patchver.txt" || name == "GameVersionManage.ini" || name == "release.time" ||
         name == "release.trust" || name == "Datas.sai" || name == "Datas.sac";
}

std::map<std::string, std::string> FilesWithContent(const fs::path& dir, bool withInstallState) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesBelow(dir)) {
    if (withInstallState || !IsInstallState(name)) files[name] = ReadFile(dir / platform::PathFromUtf8(name));
  }
  return files;
}

// Names that are missing on one side or differ in content: a readable failure instead of two
// maps of binary content.
std::vector<std::string> Differences(const std::map<std::string, std::string>& fromLinux,
                                     const std::map<std::string, std::string>& fromWindows) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : fromLinux) {
    const auto other = fromWindows.find(name);
    if (other == fromWindows.end()) names.push_back(name + " (only from Linux)");
    else if (other->second != bytes) names.push_back(name + " (differs)");
  }
  for (const auto& [name, bytes] : fromWindows) {
    if (!fromLinux.contains(name)) names.push_back(name + " (only from Windows)");
  }
  return names;
}

enum class Build { kLinux, kWindows };

class WineE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("AUTOPATCH_WINDOWS_PATCHCTL");
    if (exe == nullptr || *exe == '\0') {
      GTEST_SKIP() << "no Windows patchctl.exe given: AUTOPATCH_WINDOWS_PATCHCTL names it "
                      "(scripts/test --windows sets it after the Windows build)";
    }
    windowsPatchctl_ = platform::PathFromUtf8(exe);
    ASSERT_TRUE(fs::is_regular_file(windowsPatchctl_)) << exe << " is not a file";
    ASSERT_TRUE(MakeGameTrees(temp_.path() / "trees", {"--versions", "4"}));
    const auto publicKey = MakePublisherKey(key(), temp_.path());
    ASSERT_TRUE(publicKey);
    publicKey_ = *publicKey;
  }

  RunResult Linux(const std::vector<std::string>& args) { return Patchctl(args, temp_.path()); }

  // patchctl.exe through the Wine wrapper the Windows build's tests run under.
  RunResult Windows(const std::vector<std::string>& args) { return WindowsProgram(windowsPatchctl_, args); }

  // A Windows program under Wine, with WINEDLLOVERRIDES when overrides are given.
  RunResult WindowsProgram(const fs::path& program, const std::vector<std::string>& args,
                           const std::string& overrides = {}) {
    std::vector<std::string> argv{std::string(E2E_SOURCE_DIR) + "/../../scripts/wine-run", platform::PathToUtf8(program)};
    if (!overrides.empty()) argv.insert(argv.begin(), {"env", "WINEDLLOVERRIDES=" + overrides});
    argv.insert(argv.end(), args.begin(), args.end());
    Child::Options options;
    options.stdoutFile = temp_.path() / "wine.out";
    options.stderrFile = temp_.path() / "wine.err";
    RunResult result;
    auto child = Child::Start(argv, options);
    if (!child) return result;
    result.exitCode = child->Wait(300s);
    result.out = ReadFile(options.stdoutFile);
    result.err = ReadFile(options.stderrFile);
    return result;
  }

  // One release after another into server, each OLD -> NEW signed, by either program.
  void Release(Build build, const fs::path& server, const std::vector<std::pair<int, int>>& steps) {
    const bool onWindows = build == Build::kWindows;
    fs::create_directories(server);
    for (const auto& [from, to] : steps) {
      SCOPED_TRACE(std::string(onWindows ? "Windows" : "Linux") + " release " + std::to_string(from) + " -> " +
                   std::to_string(to));
      const auto path = [&](const fs::path& p) { return onWindows ? WindowsPath(p) : platform::PathToUtf8(p); };
      const std::vector<std::string> args{"release", "--old", path(tree(from)), "--new", path(tree(to)),
                                          "--server", path(server), "--sign", path(key())};
      const RunResult run = onWindows ? Windows(args) : Linux(args);
      ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    }
  }

  // A copy of patchctl.exe in a folder of its own, where it may leave its crash report.
  fs::path PatchctlIn(const char* folder) {
    const fs::path program = At(folder) / "patchctl.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file(windowsPatchctl_, program);
    return program;
  }
  // patchctl.exe faults on a thread of its own: it leaves a report beside itself and ends.
  void ExpectFaultReported(const fs::path& program, const std::string& overrides = {}) {
    const RunResult run = WindowsProgram(program, {"fault-a-thread-for-test"}, overrides);
    EXPECT_NE(run.exitCode, 0) << run.out << run.err;
    const std::string report = ReadFile(program.parent_path() / "patchctl Crash.txt");
    EXPECT_NE(report.find("Exception code: C0000005 ACCESS_VIOLATION"), std::string::npos) << report << run.err;
    EXPECT_NE(report.find("patchctl.exe"), std::string::npos) << report;
  }

  fs::path tree(int version) const { return temp_.path() / "trees" / ("game" + std::to_string(version)); }
  fs::path key() const { return temp_.path() / "publisher.key"; }
  fs::path At(const char* relative) const { return temp_.path() / platform::PathFromUtf8(relative); }

  testsupport::TempDir temp_;
  fs::path windowsPatchctl_;
  std::string publicKey_;
};

// 1,0,0,3 adds 新/檔案.txt (a new folder) and the pack entry ui/新界面.png: the Windows update must
// write them under those names, and leave every other byte of the install as the Linux one does.
TEST_F(WineE2E, SignedUpdateEndsByteIdenticalToTheLinuxUpdate) {
  Release(Build::kLinux, At("server"), {{1, 2}, {2, 3}});
  Nginx nginx(At("server"), At("nginx"), {});
  ASSERT_TRUE(nginx.running());
  fs::copy(tree(1), At("linux-game"), fs::copy_options::recursive);
  fs::copy(tree(1), At("windows-game"), fs::copy_options::recursive);

  const RunResult linuxRun = Linux({"update", "--dir", platform::PathToUtf8(At("linux-game")), nginx.Host(),
                                 "--publisher-key", publicKey_});
  ASSERT_EQ(linuxRun.exitCode, 0) << linuxRun.out << linuxRun.err;
  const RunResult windowsRun = Windows({"update", "--dir", WindowsPath(At("windows-game")), nginx.Host(),
                                     "--publisher-key", publicKey_});
  ASSERT_EQ(windowsRun.exitCode, 0) << windowsRun.out << windowsRun.err;

  EXPECT_EQ(Differences(FilesWithContent(At("linux-game"), true), FilesWithContent(At("windows-game"), true)),
            std::vector<std::string>{});
  EXPECT_EQ(Differences(FilesWithContent(tree(3), false), FilesWithContent(At("windows-game"), false)),
            std::vector<std::string>{});
  const auto entries = PackEntries(At("windows-game"));
  EXPECT_TRUE(entries == PackEntries(tree(3)));
  EXPECT_TRUE(entries.contains(pack::PackNameFromRelativePath("ui/新界面.png")));
}

// A signed record without the lines that depend on when the release was made: its signing time,
// the signature over it, and in release.fresh the expiry and the manifest it vouches for (whose
// bytes hold the manifest's own signing time).
std::string WithoutSigningTime(const std::string& record) {
  std::string kept;
  std::size_t start = 0;
  while (start < record.size()) {
    const std::size_t end = std::min(record.find('\n', start), record.size());
    const std::string line = record.substr(start, end + 1 - start);
    const bool timed = line.starts_with("signed-at ") || line.starts_with("signature ") ||
                       line.starts_with("expires ") || line.starts_with("release ");
    if (!timed) kept += line;
    start = end + 1;
  }
  return kept;
}

std::map<std::string, std::string> ServerTree(const fs::path& root) {
  auto files = FilesWithContent(root, true);
  for (const char* name : {"release.sig", "release.fresh"}) {
    auto record = files.find(name);
    if (record != files.end()) record->second = WithoutSigningTime(record->second);
  }
  return files;
}

// The releases 1 -> 2 -> 3 -> 4 of one server tree: the third has 新/ in its NEW tree, the fourth
// in its OLD one. Every file is compared byte for byte, the manifest but for its signing time
// (and so its signature), which each program's key check accepts instead.
TEST_F(WineE2E, ReleaseWritesTheSameServerTreeAsTheLinuxRelease) {
  const std::vector<std::pair<int, int>> steps{{1, 2}, {2, 3}, {3, 4}};
  Release(Build::kLinux, At("linux-server"), steps);
  Release(Build::kWindows, At("windows-server"), steps);
  const auto linuxTree = ServerTree(At("linux-server"));
  EXPECT_EQ(Differences(linuxTree, ServerTree(At("windows-server"))), std::vector<std::string>{});
  EXPECT_TRUE(linuxTree.contains("新/檔案.txt.z"));
  const RunResult verified = Windows({"verify-release", "--publisher-key", publicKey_, WindowsPath(At("windows-server"))});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  const RunResult crossVerified = Linux({"verify-release", "--publisher-key", publicKey_, platform::PathToUtf8(At("windows-server"))});
  EXPECT_EQ(crossVerified.exitCode, 0) << crossVerified.out << crossVerified.err;
}

// A delta between two versions of a file under a non-ASCII name: both programs make the same bytes,
// and each applies the other's.
TEST_F(WineE2E, DeltasAreTheSameBytesAndApplyAcrossSystems) {
  const std::string base = testsupport::NoiseBytes(300 << 10, 3);
  const std::string next = base.substr(0, 7000) + "inserted" + base.substr(7000, 200000) + base.substr(210000);
  ASSERT_TRUE(platform::MakeDirectoryPath(At("新")));
  ASSERT_TRUE(platform::WriteWholeFile(At("新/舊.dat"), base));
  ASSERT_TRUE(platform::WriteWholeFile(At("新/新.dat"), next));

  const RunResult linuxMade = Linux({"delta", "make", platform::PathToUtf8(At("新/舊.dat")),
                                     platform::PathToUtf8(At("新/新.dat")), platform::PathToUtf8(At("新/linux.zd"))});
  ASSERT_EQ(linuxMade.exitCode, 0) << linuxMade.err;
  const RunResult windowsMade =
      Windows({"delta", "make", WindowsPath(At("新/舊.dat")), WindowsPath(At("新/新.dat")), WindowsPath(At("新/差分.zd"))});
  ASSERT_EQ(windowsMade.exitCode, 0) << windowsMade.out << windowsMade.err;
  const std::string delta = ReadFile(At("新/linux.zd"));
  EXPECT_LT(delta.size(), 4096u);
  EXPECT_TRUE(ReadFile(At("新/差分.zd")) == delta);

  const RunResult windowsApplied =
      Windows({"delta", "apply", WindowsPath(At("新/舊.dat")), WindowsPath(At("新/linux.zd")), WindowsPath(At("新/結果.dat"))});
  ASSERT_EQ(windowsApplied.exitCode, 0) << windowsApplied.out << windowsApplied.err;
  EXPECT_TRUE(ReadFile(At("新/結果.dat")) == next);
  const RunResult linuxApplied = Linux({"delta", "apply", platform::PathToUtf8(At("新/舊.dat")),
                                        platform::PathToUtf8(At("新/差分.zd")), platform::PathToUtf8(At("新/linux.dat"))});
  ASSERT_EQ(linuxApplied.exitCode, 0) << linuxApplied.err;
  EXPECT_TRUE(ReadFile(At("新/linux.dat")) == next);
}

TEST_F(WineE2E, AFaultOnAThreadOfPatchctlLeavesAReportBesideIt) { ExpectFaultReported(PatchctlIn("faulting")); }

// Libraries planted beside patchctl.exe under the names of the system's libraries never run: not
// at its start, nor in a signed update (the network, signatures, the data pack), a new key or the
// reporter of a crash (the debug-help library). A program that imports them as the programs did
// before runs every one of them: the planting itself works.
TEST_F(WineE2E, LibrariesPlantedBesideTheProgramNeverRun) {
  if (const std::string missing = planted::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  const fs::path control = At("control") / "planted_control.exe";
  fs::create_directories(control.parent_path());
  fs::copy_file(planted::ControlProgram(), control);
  planted::PlantIn(control.parent_path());
  EXPECT_EQ(WindowsProgram(control, {}, planted::Overrides()).exitCode, 0);
  EXPECT_EQ(planted::RanIn(control.parent_path()), planted::Names());

  const fs::path program = PatchctlIn("planted");
  planted::PlantIn(program.parent_path());
  Release(Build::kLinux, At("server"), {{1, 2}, {2, 3}});
  Nginx nginx(At("server"), At("nginx"), {});
  ASSERT_TRUE(nginx.running());
  fs::copy(tree(1), At("game"), fs::copy_options::recursive);
  const RunResult update = WindowsProgram(
      program, {"update", "--dir", WindowsPath(At("game")), nginx.Host(), "--publisher-key", publicKey_}, planted::Overrides());
  EXPECT_EQ(update.exitCode, 0) << update.out << update.err;
  EXPECT_EQ(Differences(FilesWithContent(tree(3), false), FilesWithContent(At("game"), false)), std::vector<std::string>{});
  const RunResult keygen = WindowsProgram(program, {"keygen", WindowsPath(At("planted-key"))}, planted::Overrides());
  EXPECT_EQ(keygen.exitCode, 0) << keygen.out << keygen.err;
  ExpectFaultReported(program, planted::Overrides());
  EXPECT_EQ(planted::RanIn(program.parent_path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
