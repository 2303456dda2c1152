// patchctl update against nginx with names a request path must encode: each file reaches the
// player from its own place on the server ("%41" is not "A", "#" starts no fragment), and names
// that some player's system cannot hold are refused by name before anything is fetched.
#include <filesystem>
#include <fstream>
#include <memory>

#include "e2e/e2e_support.h"
#include "platform/path_text.h"
#include "support/sandbox.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class NamesE2E : public ::testing::Test {
 protected:
  // The sample's game at 1,0,0,1 and a server whose patchinfo.pfo brings it to 1,0,0,3 with
  // these files (name, content), written into the tree as they are.
  void Serve(const std::vector<std::pair<std::string, std::string>>& files) {
    sample_ = MakeSample(temp_.path());
    ASSERT_TRUE(sample_);
    std::string record = "1,0,0,1=";
    for (const auto& [name, content] : files) {
      const fs::path path = sample_->server() / platform::PathFromUtf8(name);
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << content;
      record += (record.back() == '=' ? "" : ",") + name;
    }
    const fs::path info = sample_->server() / "patchinfo.pfo";
    const RunResult built = Patchctl({"patchinfo", "build", platform::PathToUtf8(info), "--record", record,
                                      "--record", "1,0,0,3="},
                                     temp_.path());
    ASSERT_EQ(built.exitCode, 0) << built.err;
    nginx_ = std::make_unique<Nginx>(sample_->server(), temp_.path() / "nginx", Nginx::Options{});
    ASSERT_TRUE(nginx_->running()) << ReadFile(temp_.path() / "nginx" / "error.log");
    game_ = temp_.path() / "game";
    fs::copy(sample_->game(1), game_, fs::copy_options::recursive);
  }
  RunResult Update() {
    return Patchctl({"update", "--dir", platform::PathToUtf8(game_), nginx_->Host()}, temp_.path());
  }

  testsupport::TempDir temp_;
  std::optional<Sample> sample_;
  std::unique_ptr<Nginx> nginx_;
  fs::path game_;
};

TEST_F(NamesE2E, EachNameReachesItsOwnFile) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"bin/pA.txt", "the file pA"},
      {"bin/p%41.txt", "the file p%41, not pA"},
      {"bin/p%2541.txt", "the file p%2541"},
      {"bin/wh#at", "the file wh#at, not wh"},
      {"bin/wh", "the file wh"},
      {"bin/a b+c;d=e&f'(g)~.txt", "punctuation"},
      {"新/檔案 1.txt", "檔案"},
  };
  Serve(files);
  const RunResult run = Update();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const auto& [name, content] : files) EXPECT_EQ(ReadFile(game_ / platform::PathFromUtf8(name)), content) << name;
  // Asked for once each, at its own place (nginx logs the decoded path; the log is read at its
  // blanks, and nginx escapes non-ASCII bytes there, so only these names are looked up in it).
  for (const char* name : {"/bin/pA.txt", "/bin/p%41.txt", "/bin/p%2541.txt", "/bin/wh#at", "/bin/wh"}) {
    EXPECT_EQ(nginx_->Requests(name).size(), 1u) << name;
  }
  EXPECT_EQ(ReadFile(game_ / "curpatchinfo.dat").size(), 4u);
}

// Names Windows cannot hold are refused on every system, before any file of the update is asked
// for; the installed version stays.
TEST_F(NamesE2E, NamesSomeSystemCannotHoldAreRefusedByNameBeforeAnyDownload) {
  Serve({{"bin/fine.txt", "fine"}, {"bin/wh?at", "what"}, {"bin/nul.txt", "device"}});
  const std::string versionBefore = ReadFile(game_ / "curpatchinfo.dat");
  const RunResult run = Update();
  EXPECT_EQ(run.exitCode, 13) << run.err;
  EXPECT_TRUE(Contains(run.err, "refusing a file of patchinfo.pfo: bin/wh?at: \"wh?at\" holds \"?\"")) << run.err;
  EXPECT_TRUE(Contains(run.err, "错误：错误的补丁文件信息")) << run.err;
  for (const char* name : {"/bin/fine.txt", "/bin/wh?at", "/bin/wh", "/bin/nul.txt"}) {
    EXPECT_TRUE(nginx_->Requests(name).empty()) << name;
  }
  EXPECT_FALSE(fs::exists(game_ / "bin" / "fine.txt"));
  EXPECT_EQ(ReadFile(game_ / "curpatchinfo.dat"), versionBefore);
}

}  // namespace
}  // namespace e2e
