// The Windows launcher as a publisher ships it: signed with a code-signing certificate
// (scripts/sign-windows, osslsigncode) before the release is signed, so that players' systems
// trust the program and the release manifest covers the bytes they download. The Windows build is
// named by AUTOPATCH_WINDOWS_SHIPPED_BUILD (scripts/test --windows sets it); without it each test
// reports itself skipped.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "platform/path_text.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A value of the build's CMakeCache.txt ("NAME:TYPE=value"); empty when it has none.
std::string CacheValue(const fs::path& build, const std::string& name) {
  std::ifstream cache(build / "CMakeCache.txt");
  for (std::string line; std::getline(cache, line);) {
    if (!line.starts_with(name + ":")) continue;
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) return line.substr(equals + 1);
  }
  return "";
}

class ShippingE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    build_ = platform::PathFromUtf8(Environment("AUTOPATCH_WINDOWS_SHIPPED_BUILD"));
    if (build_.empty())
      GTEST_SKIP() << "no Windows build given: AUTOPATCH_WINDOWS_SHIPPED_BUILD names it (scripts/test --windows sets it)";
    ASSERT_TRUE(fs::is_regular_file(launcher())) << platform::PathToUtf8(launcher()) << " is not built";
  }

  fs::path launcher() const { return build_ / "src" / "launcher" / "vovUdede.exe"; }
  fs::path At(const char* relative) const { return temp_.path() / platform::PathFromUtf8(relative); }

  RunResult Command(const std::vector<std::string>& argv, const std::string& name) {
    Child::Options options;
    options.stdoutFile = temp_.path() / (name + ".out");
    options.stderrFile = temp_.path() / (name + ".err");
    RunResult result;
    auto child = Child::Start(argv, options);
    if (!child) return result;
    result.exitCode = child->Wait(120s);
    result.out = ReadFile(options.stdoutFile);
    result.err = ReadFile(options.stderrFile);
    return result;
  }

  // A throwaway code-signing certificate and its key, as CI makes them.
  void MakeCertificate() {
    const RunResult made = Command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                    "-subj", "/CN=Test Publisher", "-addext", "extendedKeyUsage=codeSigning",
                                    "-keyout", platform::PathToUtf8(At("cert.key")), "-out",
                                    platform::PathToUtf8(At("cert.pem"))},
                                   "openssl");
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  RunResult Sign(const fs::path& program) {
    return Command({std::string(E2E_SOURCE_DIR) + "/../../scripts/sign-windows", "--cert",
                    platform::PathToUtf8(At("cert.pem")), "--key", platform::PathToUtf8(At("cert.key")), "--ca",
                    platform::PathToUtf8(At("cert.pem")), "--name", "Fernwick", platform::PathToUtf8(program)},
                   "sign-windows");
  }

  RunResult Verify(const fs::path& program) {
    return Command({"osslsigncode", "verify", "-CAfile", platform::PathToUtf8(At("cert.pem")), "-in",
                    platform::PathToUtf8(program)},
                   "osslsigncode");
  }

  fs::path build_;
  testsupport::TempDir temp_;
};

// The release tree of a publisher who ships the launcher: the signed program verifies, patchctl
// still reads the version recorded inside it (sign refuses a tree whose patchver.ini offers
// another), and release.sig covers the signed bytes, not the program as it was before.
TEST_F(ShippingE2E, SignedLauncherVerifiesKeepsItsVersionAndIsWhatTheReleaseCovers) {
  MakeCertificate();
  const auto sample = MakeSample(temp_.path());
  ASSERT_TRUE(sample);
  const fs::path shipped = sample->server() / "vovUdede.exe";
  fs::copy_file(launcher(), shipped, fs::copy_options::overwrite_existing);
  const std::string version = CacheValue(build_, "AUTOPATCH_LAUNCHER_VERSION");
  ASSERT_FALSE(version.empty());
  std::ofstream(sample->server() / "patchver.ini", std::ios::binary | std::ios::trunc)
      << "[PatExeName]\r\nPatExeVer=vovUdede.exe\r\n[PatchExeInfo]\r\nPatExeVer=" << version << "\r\n";

  const RunResult signedProgram = Sign(shipped);
  ASSERT_EQ(signedProgram.exitCode, 0) << signedProgram.out << signedProgram.err;
  EXPECT_EQ(Verify(shipped).exitCode, 0) << ReadFile(At("osslsigncode.out"));
  EXPECT_NE(Verify(launcher()).exitCode, 0) << "the build's own program carries no signature";
  // Signing again replaces the signature instead of nesting a second one.
  ASSERT_EQ(Sign(shipped).exitCode, 0);
  const RunResult again = Verify(shipped);
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out.find("Number of signers: 2"), std::string::npos) << again.out;

  const auto publicKey = MakePublisherKey(At("publisher.key"), temp_.path());
  ASSERT_TRUE(publicKey);
  const std::string server = platform::PathToUtf8(sample->server());
  const RunResult release = Patchctl({"sign", "--key", platform::PathToUtf8(At("publisher.key")), server}, temp_.path());
  ASSERT_EQ(release.exitCode, 0) << release.err;
  const RunResult verified = Patchctl({"verify-release", "--publisher-key", *publicKey, server}, temp_.path());
  EXPECT_EQ(verified.exitCode, 0) << verified.err;

  // The unsigned program in place of the signed one is not what was released.
  fs::copy_file(launcher(), shipped, fs::copy_options::overwrite_existing);
  EXPECT_NE(Patchctl({"verify-release", "--publisher-key", *publicKey, server}, temp_.path()).exitCode, 0);

  // A signed program changed afterwards no longer verifies.
  ASSERT_EQ(Sign(shipped).exitCode, 0);
  std::string bytes = ReadFile(shipped);
  bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x40);
  std::ofstream(shipped, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_NE(Verify(shipped).exitCode, 0);
}

// A launcher whose recorded version differs from the one patchver.ini offers is refused after
// signing as before it.
TEST_F(ShippingE2E, SignedLauncherOfferedAsAnotherVersionIsRefused) {
  MakeCertificate();
  const auto sample = MakeSample(temp_.path());
  ASSERT_TRUE(sample);
  const fs::path shipped = sample->server() / "vovUdede.exe";
  fs::copy_file(launcher(), shipped, fs::copy_options::overwrite_existing);
  ASSERT_EQ(Sign(shipped).exitCode, 0);
  std::ofstream(sample->server() / "patchver.ini", std::ios::binary | std::ios::trunc)
      << "[PatExeName]\r\nPatExeVer=vovUdede.exe\r\n[PatchExeInfo]\r\nPatExeVer=250,0,0,1\r\n";
  ASSERT_TRUE(MakePublisherKey(At("publisher.key"), temp_.path()));
  const RunResult refused = Patchctl(
      {"sign", "--key", platform::PathToUtf8(At("publisher.key")), platform::PathToUtf8(sample->server())}, temp_.path());
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("carries " + CacheValue(build_, "AUTOPATCH_LAUNCHER_VERSION")), std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace e2e
