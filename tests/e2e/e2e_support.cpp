/*
 * Starts and supervises the child processes that end-to-end tests need, runs a single-process
 * nginx on a loopback port and reads back its access log, builds sample trees with Python scripts,
 * and checks an updated game directory against the expected tree. Child is the base: Patchctl,
 * RunProgram, RunTreeScript and Nginx all start programs through Child::Start and collect exit
 * codes through Wait. Nginx's custom log format writes uri, status, bytes sent and Range header,
 * which AccessLog splits back into AccessEntry fields. ExpectUpdated chains file, pack and version
 * checks, each of which calls patchctl. The planted namespace derives library names, DLL override
 * text and marker checks from the .dll files in a folder named by an environment variable.
 */
#include "e2e/e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/path_text.h"
#include "support/sandbox.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs only in the forked child and never returns: exit code 126 means the working directory or an
// output file could not be set up, and 127 means execvp failed. When a pipe is given, stdout goes
// to it instead of stdoutFile; stderr always goes to stderrFile.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const Child::Options& options, int pipeWrite) {
  // A test that crashes must not leave its web server running.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // chdir comes before the opens, so relative stdoutFile and stderrFile paths resolve against the
  // new working directory.
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
  int out = pipeWrite >= 0 ? pipeWrite : open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0) _exit(126);
  // The pipe ends were made O_CLOEXEC and dup2 does not copy that flag, so after exec only this
  // stdout copy of the write end stays open in the child.
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  std::vector<char*> args;
  // execvp takes non-const pointers; argv's strings outlive the call because exec either replaces
  // the process or _exit follows.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Shell convention: a normal exit gives its code, a death by signal gives 128 plus the signal
// (SIGKILL gives 137), and anything else gives -1.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A port that was free a moment ago (the caller retries if another program takes it first).
int FreePort() {
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back; 0 is
  // returned if either call fails.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Readiness probe: true once something on loopback accepts a connection on the port.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// daemon and master_process off keep nginx in one foreground process, so killing the Child ends
// every connection at once, which Nginx::Stop relies on. Every log and temp path sits under prefix
// so that two instances do not share files. $http_range logs "-" when a request has no Range
// header, and the download test reads that as a fetch from the start.
std::string NginxConfig(const fs::path& root, const fs::path& prefix, int port, const std::string& rate) {
  std::ostringstream conf;
  const std::string p = platform::PathToUtf8(prefix);
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "error_log " << p << "/error.log warn;\npid " << p << "/nginx.pid;\n"
       << "events { worker_connections 128; }\n"
       << "http {\n  default_type application/octet-stream;\n"
       << "  client_body_temp_path " << p << "/body;\n  proxy_temp_path " << p << "/proxy;\n"
       << "  fastcgi_temp_path " << p << "/fastcgi;\n  uwsgi_temp_path " << p << "/uwsgi;\n"
       << "  scgi_temp_path " << p << "/scgi;\n"
       << "  log_format e2e '$uri $status $body_bytes_sent $http_range';\n"
       << "  access_log " << p << "/access.log e2e;\n"
       << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << platform::PathToUtf8(root) << ";\n"
       << "    location / { limit_rate " << rate << "; }\n  }\n}\n";
  return conf.str();
}

// Converts between FilesBelow's '/' separators and the '\\' used in pack entry names.
std::string ReplaceAll(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

}  // namespace

// --- Child ---

std::optional<Child> Child::Start(const std::vector<std::string>& argv, const Options& options) {
  // Without pipeStdout both descriptors stay -1, so the Child gets pipeFd_ -1 and its destructor
  // closes nothing.
  int fds[2] = {-1, -1};
  if (options.pipeStdout && pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  if (options.pipeStdout && options.pipeSize > 0) fcntl(fds[0], F_SETPIPE_SZ, options.pipeSize);
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) ExecChild(argv, options, options.pipeStdout ? fds[1] : -1);
  // The parent drops its write end, so once the child exits ReadLine's read returns end of file
  // instead of blocking.
  if (options.pipeStdout) close(fds[1]);
  return Child(pid, fds[0]);
}

// The moved-from Child gets pid -1 and descriptor -1, so its destructor neither kills nor closes
// anything.
Child::Child(Child&& other) noexcept
    : pid_(other.pid_), pipeFd_(other.pipeFd_), status_(other.status_), pending_(std::move(other.pending_)) {
  other.pid_ = -1;
  other.pipeFd_ = -1;
}

// A child not yet reaped is killed and then reaped through Wait, so no zombie outlives the test.
Child::~Child() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    Wait(10s);
  }
  if (pipeFd_ >= 0) close(pipeFd_);
}

// Lines already buffered in pending_ are returned first; otherwise it polls for the time left and
// appends what read returns. With pending_ "a\nb" it returns "a" and keeps "b" for the next call.
// Timeout, end of file or a read error give nullopt.
std::optional<std::string> Child::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd descriptor{pipeFd_, POLLIN, 0};
    // left is recomputed on each pass, so several short reads together still respect the single
    // deadline.
    if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = read(pipeFd_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

// Once status_ is set the pid has been reaped and may belong to another process, so no signal is
// sent.
void Child::Signal(int signal) {
  if (pid_ > 0 && !status_) kill(pid_, signal);
}

// waitpid with WUNTRACED blocks until the stop is reported. If the child exited instead, its
// status is kept so that Running and Wait see it as ended.
bool Child::Stop() {
  if (pid_ <= 0 || status_) return false;
  kill(pid_, SIGSTOP);
  int status = 0;
  if (waitpid(pid_, &status, WUNTRACED) != pid_) return false;
  if (WIFSTOPPED(status)) return true;
  status_ = status;
  return false;
}

// waitpid is called only until a status is cached: a reaped pid cannot be waited for again, so
// status_ is the single record of the exit.
bool Child::Running() {
  int status = 0;
  if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return !status_;
}

// Polls every 20 ms; past the deadline it kills, reaps with a blocking waitpid, and returns -1
// instead of the decoded status.
int Child::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      status_ = status;
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  return DecodeStatus(*status_);
}

// --- helpers ---

std::string ReadFile(const platform::Path& path) {
  // A file that cannot be opened yields an empty string, so output files that were never written
  // read as empty.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// XOR with a nonzero mask always changes the byte, and a second call at the same offset restores
// it; seekp is needed to switch the stream from reading to writing.
void FlipByte(const platform::Path& file, std::uint64_t offset) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekg(static_cast<std::streamoff>(offset));
  const char byte = static_cast<char>(stream.get() ^ 0x5A);
  stream.seekp(static_cast<std::streamoff>(offset));
  stream.put(byte);
}

// Only regular files are listed, as '/'-separated paths relative to dir and sorted, so the results
// can be compared as vectors. An iteration error ends the walk early instead of throwing.
std::vector<std::string> FilesBelow(const platform::Path& dir) {
  std::vector<std::string> files;
  // A running update may rename files away meanwhile: nothing here touches an entry twice, so
  // the listing holds what was there when it was read.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code kindError;
    if (!it->is_regular_file(kindError)) continue;
    files.push_back(platform::PathToGenericUtf8(it->path().lexically_relative(dir)));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Runs the built Linux patchctl directly; each call truncates scratch's patchctl.out and
// patchctl.err.
RunResult Patchctl(const std::vector<std::string>& args, const platform::Path& scratch) {
  std::vector<std::string> argv{platform::PathToUtf8(testsupport::BuiltProgram("patchctl"))};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, scratch / "patchctl.out", scratch / "patchctl.err");
}

RunResult RunProgram(const std::vector<std::string>& argv, const platform::Path& out, const platform::Path& err) {
  Child::Options options;
  options.stdoutFile = out;
  options.stderrFile = err;
  RunResult result;
  auto child = Child::Start(argv, options);
  if (!child) return result;
  // -1 here means the program ran past 120 s and was killed.
  result.exitCode = child->Wait(120s);
  result.out = ReadFile(options.stdoutFile);
  result.err = ReadFile(options.stderrFile);
  return result;
}

// --- Nginx ---

Nginx::Nginx(const platform::Path& root, const platform::Path& prefix, const Options& options)
    : root_(root), prefix_(prefix) {
  // Up to five starts, each on a fresh port, because another program may take a port between
  // FreePort and nginx's bind. child_ is reset after a failed try so that the loop condition sees
  // no server.
  fs::create_directories(prefix_);
  for (int attempt = 0; attempt < 5 && !child_; ++attempt) {
    if (!TryStart(options)) child_.reset();
  }
}

bool Nginx::TryStart(const Options& options) {
  // A fixed options.port is reused on every retry.
  port_ = options.port ? options.port : FreePort();
  std::ofstream(prefix_ / "nginx.conf") << NginxConfig(root_, prefix_, port_, options.limitRate);
  Child::Options childOptions;
  childOptions.stdoutFile = prefix_ / "nginx.out";
  childOptions.stderrFile = prefix_ / "nginx.err";
  child_.reset();
  // -e sends nginx's startup errors to the prefix's error.log, which the tests print when nginx
  // fails to start.
  auto child = Child::Start({"nginx", "-p", platform::PathToUtf8(prefix_) + "/", "-c", platform::PathToUtf8(prefix_ / "nginx.conf"), "-e",
                         platform::PathToUtf8(prefix_ / "error.log")},
                            childOptions);
  if (!child) return false;
  child_.emplace(std::move(*child));
  for (int i = 0; i < 500; ++i) {  // up to 10 s on a loaded machine
    if (Accepts(port_)) return true;
    if (!child_->Running()) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// SIGQUIT asks nginx to shut down gracefully; if it has not exited within 10 s, Wait kills it.
Nginx::~Nginx() {
  if (!child_) return;
  child_->Signal(SIGQUIT);
  child_->Wait(10s);
}

// child_ is reset so that the destructor and any later Stop find nothing to signal.
void Nginx::Stop() {
  if (!child_) return;
  child_->Signal(SIGKILL);  // its one process: every connection closes with it
  child_->Wait(10s);
  child_.reset();
}

// Rereads the whole log on each call. For a line such as "/bin/big.dat 206 1000 bytes=500-" the
// fields are uri, status and bytes sent, and the rest of the line after the spaces becomes the
// range.
std::vector<AccessEntry> Nginx::AccessLog() const {
  std::vector<AccessEntry> entries;
  std::istringstream log(ReadFile(prefix_ / "access.log"));
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    AccessEntry entry;
    fields >> entry.uri >> entry.status >> entry.bytesSent;
    std::getline(fields >> std::ws, entry.range);
    entries.push_back(entry);
  }
  return entries;
}

std::vector<AccessEntry> Nginx::Requests(const std::string& uri) const {
  std::vector<AccessEntry> matching;
  for (const AccessEntry& entry : AccessLog()) {
    if (entry.uri == uri) matching.push_back(entry);
  }
  return matching;
}

// --- sample ---

namespace {

// Runs one of the e2e scripts with the built patchctl and out as its first arguments; its output
// goes to files named after the script beside out.
bool RunTreeScript(const std::string& script, const platform::Path& out, const std::vector<std::string>& extraArgs) {
  // E2E_SOURCE_DIR must be defined when this file is compiled; the scripts are run with python3
  // found through PATH.
  std::vector<std::string> argv{"python3", std::string(E2E_SOURCE_DIR) + "/" + script,
                                platform::PathToUtf8(testsupport::BuiltProgram("patchctl")), platform::PathToUtf8(out)};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  Child::Options options;
  // Output sits beside out and is named after the script, so two scripts run into the same
  // directory keep separate files.
  options.stdoutFile = out.parent_path() / (script + ".out");
  options.stderrFile = out.parent_path() / (script + ".err");
  auto child = Child::Start(argv, options);
  if (!child || child->Wait(300s) != 0) {
    ADD_FAILURE() << script << " failed: " << ReadFile(options.stderrFile);
    return false;
  }
  return true;
}

}  // namespace

std::optional<Sample> MakeSample(const platform::Path& dir, const std::vector<std::string>& extraArgs) {
  if (!RunTreeScript("make_sample.py", dir / "sample", extraArgs)) return std::nullopt;
  return Sample{dir / "sample"};
}

bool MakeGameTrees(const platform::Path& dir, const std::vector<std::string>& extraArgs) {
  return RunTreeScript("make_game_trees.py", dir, extraArgs);
}

// The first line of keygen's stdout is taken as the public key text that the tests pass to
// --publisher-key.
std::optional<std::string> MakePublisherKey(const platform::Path& keyFile, const platform::Path& scratch) {
  const RunResult keygen = Patchctl({"keygen", platform::PathToUtf8(keyFile)}, scratch);
  if (keygen.exitCode != 0) {
    ADD_FAILURE() << "patchctl keygen failed: " << keygen.err;
    return std::nullopt;
  }
  return keygen.out.substr(0, keygen.out.find('\n'));
}

namespace {

// First compares every expected file byte for byte, then requires the game directory to hold
// exactly those files plus five state files and alsoThere, sorted to match FilesBelow's order.
void ExpectPlainFiles(const Sample& sample, const platform::Path& game, const std::vector<std::string>& alsoThere) {
  const fs::path expected = sample.expected() / "files";
  std::vector<std::string> wanted = FilesBelow(expected);
  for (const std::string& name : wanted) {
    EXPECT_TRUE(ReadFile(game / name) == ReadFile(expected / name)) << name << " differs";
  }
  for (const char* state : {"Datas.sai", "Datas.sac", "curpatchinfo.dat", "GameVersionManage.ini", "patchver.txt"}) {
    wanted.push_back(state);
  }
  wanted.insert(wanted.end(), alsoThere.begin(), alsoThere.end());
  std::sort(wanted.begin(), wanted.end());
  // Nothing else: no .p file, no download.ifo, no staging folder, no temporary pack.
  EXPECT_EQ(FilesBelow(game), wanted);
}

// Each entry is extracted to the same scratch file, which is overwritten on every pass before it
// is compared with the expected file.
void ExpectPack(const Sample& sample, const platform::Path& game, const platform::Path& scratch) {
  const RunResult list = Patchctl({"--json", "pack", "list", platform::PathToUtf8(game)}, scratch);
  ASSERT_EQ(list.exitCode, 0) << list.err;
  std::set<std::string> names;
  const nlohmann::json index = nlohmann::json::parse(list.out);
  for (const auto& entry : index.at("entries")) names.insert(entry.at("name"));
  std::set<std::string> wanted;
  for (const std::string& name : FilesBelow(sample.expected() / "pack")) wanted.insert(ReplaceAll(name, '/', '\\'));
  EXPECT_EQ(names, wanted);
  for (const std::string& name : wanted) {
    const fs::path out = scratch / "extracted";
    const RunResult extract = Patchctl({"pack", "extract", platform::PathToUtf8(game), name, platform::PathToUtf8(out)}, scratch);
    EXPECT_EQ(extract.exitCode, 0) << name << ": " << extract.err;
    EXPECT_TRUE(ReadFile(out) == ReadFile(sample.expected() / "pack" / ReplaceAll(name, '\\', '/')))
        << name << " differs in the pack";
  }
}

// The target version is fixed at 1,0,0,3; fromVersion must appear as LastBeginUpdateVersion (the
// download tests pass 1,0,0,1).
void ExpectVersionRecorded(const platform::Path& game, const std::string& fromVersion, const platform::Path& scratch) {
  const RunResult version = Patchctl({"--json", "version", "show", "--dir", platform::PathToUtf8(game)}, scratch);
  ASSERT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(nlohmann::json::parse(version.out).at("version"), "1,0,0,3");
  const std::string bookkeeping = ReadFile(game / "GameVersionManage.ini");
  EXPECT_NE(bookkeeping.find("LastBeginUpdateVersion=" + fromVersion), std::string::npos) << bookkeeping;
  EXPECT_NE(bookkeeping.find("LastTryToUpdateVersion=1,0,0,3"), std::string::npos) << bookkeeping;
  EXPECT_NE(bookkeeping.find("FinishOneUpdate=1"), std::string::npos) << bookkeeping;
}

}  // namespace

// An ASSERT failing inside one helper returns only from that helper, so the later checks still
// run.
void ExpectUpdated(const Sample& sample, const platform::Path& game, const std::string& fromVersion,
                   const platform::Path& scratch, const std::vector<std::string>& alsoThere) {
  ExpectPlainFiles(sample, game, alsoThere);
  ExpectPack(sample, game, scratch);
  ExpectVersionRecorded(game, fromVersion, scratch);
}

// /tmp/x becomes Z:\tmp\x.
std::string WindowsPath(const platform::Path& path) {
  std::string text = "Z:" + platform::PathToUtf8(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

namespace planted {
namespace {

// Empty when the variable is unset, which Missing reports.
platform::Path Folder() {
  const char* folder = std::getenv("AUTOPATCH_WINDOWS_PLANTED_LIBRARIES");
  return platform::PathFromUtf8(folder ? folder : "");
}

}  // namespace

// An empty string means the planted libraries can be used; otherwise the text says what is
// missing.
std::string Missing() {
  if (Folder().empty()) {
    return "no planted libraries given: AUTOPATCH_WINDOWS_PLANTED_LIBRARIES names their folder "
           "(scripts/test --windows sets it after the Windows build)";
  }
  return Names().empty() ? platform::PathToUtf8(Folder()) + " holds no planted library" : "";
}

// A folder that is missing or unreadable sets ec, so the loop is skipped and no names are
// returned.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Folder(), ec)) {
    if (entry.path().extension() == ".dll") names.push_back(platform::PathToUtf8(entry.path().stem()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

platform::Path ControlProgram() { return Folder() / "planted_control.exe"; }

void PlantIn(const platform::Path& folder) {
  for (const std::string& name : Names()) {
    fs::copy_file(Folder() / (name + ".dll"), folder / (name + ".dll"), fs::copy_options::overwrite_existing);
  }
}

// With libraries a and b this gives "mscoree,mshtml=;a,b=n,b": the first two are disabled, and the
// planted ones are loaded native first, then built-in.
std::string Overrides() {
  std::string names;
  for (const std::string& name : Names()) names += (names.empty() ? "" : ",") + name;
  return "mscoree,mshtml=;" + names + "=n,b";
}

// A library counts as having run only if its marker file planted-<name>.ran exists in folder.
std::vector<std::string> RanIn(const platform::Path& folder) {
  std::vector<std::string> ran;
  for (const std::string& name : Names()) {
    if (fs::exists(folder / ("planted-" + name + ".ran"))) ran.push_back(name);
  }
  return ran;
}

}  // namespace planted

}  // namespace e2e
