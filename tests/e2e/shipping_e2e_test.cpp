// The Windows launcher as a publisher ships it: signed with a code-signing certificate
// (scripts/sign-windows, osslsigncode) before the release is signed, so that players' systems
// trust the program and the release manifest covers the bytes they download. The Windows build is
// named by AUTOPATCH_WINDOWS_SHIPPED_BUILD (scripts/test --windows sets it); without it each test
// reports itself skipped.
#include <algorithm>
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

// The strings of a version resource (UTF-16), each run of NULs between them as one '|'.
std::string VersionStrings(const std::string& resource) {
  std::string text;
  for (std::size_t at = 0; at + 1 < resource.size(); at += 2) {
    const auto unit = static_cast<unsigned char>(resource[at]) | static_cast<unsigned char>(resource[at + 1]) << 8;
    if (unit == 0) {
      if (!text.ends_with('|')) text += '|';
    } else {
      text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
  }
  return text;
}

// The file version of the fixed part of a version resource as "a,b,c,d"; empty without one.
std::string FixedFileVersion(const std::string& resource) {
  const std::size_t at = resource.find(std::string("\xBD\x04\xEF\xFE", 4));
  if (at == std::string::npos || at + 16 > resource.size()) return "";
  const auto half = [&](std::size_t offset) {
    return std::to_string(static_cast<unsigned char>(resource[at + offset]) |
                          static_cast<unsigned char>(resource[at + offset + 1]) << 8);
  };
  return half(10) + "," + half(8) + "," + half(14) + "," + half(12);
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
  fs::path patchctl() const { return build_ / "tools" / "patchctl" / "patchctl.exe"; }
  fs::path At(const char* relative) const { return temp_.path() / platform::PathFromUtf8(relative); }

  RunResult Command(const std::vector<std::string>& argv, const std::string& name) {
    return RunProgram(argv, temp_.path() / (name + ".out"), temp_.path() / (name + ".err"));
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

  // A resource of the program as its raw bytes (wrestool, icoutils).
  std::string Resource(const fs::path& program, int type) {
    const RunResult extracted =
        Command({"wrestool", "-x", "--raw", "--type=" + std::to_string(type), platform::PathToUtf8(program)}, "wrestool");
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    return extracted.out;
  }

  // The sizes of the program's icon group ("16 32 ..."), as icotool lists them.
  std::string IconSizes(const fs::path& program) {
    const fs::path icon = At("icon.ico");
    const RunResult extracted = Command(
        {"wrestool", "-x", "--type=14", "-o", platform::PathToUtf8(icon), platform::PathToUtf8(program)}, "wrestool");
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    const RunResult listed = Command({"icotool", "-l", platform::PathToUtf8(icon)}, "icotool");
    std::string sizes;
    for (std::size_t at = listed.out.find("--width="); at != std::string::npos;
         at = listed.out.find("--width=", at + 1)) {
      sizes += (sizes.empty() ? "" : " ") + listed.out.substr(at + 8, listed.out.find(' ', at) - at - 8);
    }
    return sizes;
  }

  RunResult Verify(const fs::path& program) {
    return Command({"osslsigncode", "verify", "-CAfile", platform::PathToUtf8(At("cert.pem")), "-in",
                    platform::PathToUtf8(program)},
                   "osslsigncode");
  }

  fs::path build_;
  testsupport::TempDir temp_;
};

// Each shipped program carries its version (the launcher's own for vovUdede.exe, the project's for
// patchctl.exe) in the fixed part and the strings Explorer shows, the program icon from 16 to 256
// pixels, and the application manifest: no elevation, Windows 10 and 11, long paths, and unaware
// of the monitor's scale with GDI scaling. Signing keeps all of it.
TEST_F(ShippingE2E, ShippedProgramsCarryTheirVersionIconAndManifest) {
  MakeCertificate();
  const fs::path signedLauncher = At("vovUdede.exe");
  fs::copy_file(launcher(), signedLauncher);
  ASSERT_EQ(Sign(signedLauncher).exitCode, 0);
  const std::string launcherVersion = CacheValue(build_, "AUTOPATCH_LAUNCHER_VERSION");
  // patchctl.exe carries the version patchctl --version prints.
  const RunResult reported = Patchctl({"--version"}, temp_.path());
  ASSERT_TRUE(reported.out.starts_with("patchctl ")) << reported.out;
  std::string projectVersion = reported.out.substr(9, reported.out.find_first_of("\r\n") - 9);
  std::replace(projectVersion.begin(), projectVersion.end(), '.', ',');
  struct Program {
    fs::path file;
    std::string version;  // a,b,c,d
    std::string fileName;
  };
  for (const Program& program : {Program{launcher(), launcherVersion, "vovUdede.exe"},
                                 Program{signedLauncher, launcherVersion, "vovUdede.exe"},
                                 Program{patchctl(), projectVersion, "patchctl.exe"}}) {
    SCOPED_TRACE(platform::PathToUtf8(program.file));
    ASSERT_FALSE(program.version.empty());
    const std::string version = Resource(program.file, 16);
    EXPECT_EQ(FixedFileVersion(version), program.version);
    std::string dotted = program.version;
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    const std::string strings = VersionStrings(version);
    for (const std::string& value : std::vector<std::string>{"FileVersion|" + dotted + "|", "ProductVersion|" + dotted + "|",
                                     "ProductName|Fernwick|", "CompanyName|Melodane|",
                                     "OriginalFilename|" + program.fileName + "|"})
      EXPECT_NE(strings.find(value), std::string::npos) << value << " not in " << strings;
    EXPECT_EQ(IconSizes(program.file), "16 20 24 32 40 48 64 256");
    const std::string manifest = Resource(program.file, 24);
    for (const char* setting : {"level=\"asInvoker\" uiAccess=\"false\"",
                                "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
                                ">true</longPathAware>", ">false</dpiAware>", ">true</gdiScaling>"})
      EXPECT_NE(manifest.find(setting), std::string::npos) << setting << " not in\n" << manifest;
    EXPECT_EQ(manifest.find("dpiAwareness"), std::string::npos) << "a second DPI setting overrides the first";
  }
}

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
