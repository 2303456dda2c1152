/*
 * Builds what the patch-session tests share: byte images of patch information, patch version and
 * resume files, a data pack in the sandboxed game directory, and sessions wired to the in-process
 * HTTP server and one recording listener. SetUp serves a version file naming patcher 8,12,22,15
 * and packs one entry, so each test starts from a game with a pack and no newer patcher; tests
 * then Serve or Publish files and set the installed version before calling MakeSession. RunUntil
 * drives every session: it starts it, polls, then stops and joins it.
 */
#include "session_fixture.h"

#include <chrono>
#include <thread>

#include "engine/installed_version.h"
#include "pack/data_pack_tool.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace enginetest {

// Scans a locked copy from Events(), so the session thread can keep adding reports meanwhile;
// arrival order is kept.
std::vector<Event> RecordingListener::Of(const std::string& kind) const {
  std::vector<Event> out;
  for (const auto& event : Events()) {
    if (event.kind == kind) out.push_back(event);
  }
  return out;
}

// Empty when no error came; repeated ids stay repeated, in arrival order.
std::vector<unsigned> RecordingListener::Errors() const {
  std::vector<unsigned> ids;
  for (const auto& event : Of("error")) ids.push_back(event.id);
  return ids;
}

// Reports sent without text show here as empty strings, since the listener stores value_or(u"").
std::vector<std::u16string> RecordingListener::Texts(const std::string& kind) const {
  std::vector<std::u16string> texts;
  for (const auto& event : Of(kind)) texts.push_back(event.text);
  return texts;
}

// Each (version, items) pair becomes one record in the given order, each item keeping its name and
// size; an empty list serializes a file with no records.
std::string PatchInfoBytes(const std::vector<std::pair<std::uint32_t, std::vector<ItemSpec>>>& records) {
  engine::PatchInfoFile info;
  for (const auto& [version, items] : records) {
    auto record = std::make_unique<engine::CPatchInfo>();
    record->version = version;
    for (const auto& spec : items) {
      auto item = std::make_unique<engine::PatchItem>();
      item->name = spec.name;
      item->size = spec.size;
      record->items.push_back(std::move(item));
    }
    info.records.push_back(std::move(record));
  }
  return info.Serialize();
}

// CRLF line ends; an empty executable leaves out the [PatExeName] section, so ("9,0,0,0",
// "AutoPatch.exe") gives two sections and ("8,12,22,15", "") one.
std::string PatchVersionIni(const std::string& version, const std::string& executable) {
  std::string ini = "[PatchExeInfo]\r\nPatExeVer=" + version + "\r\n";
  if (!executable.empty()) ini += "[PatExeName]\r\nPatExeVer=" + executable + "\r\n";
  return ini;
}

// The default version equals the one the version-check test treats as needing no self-update, so
// sessions go straight to the game patch unless a test re-serves patchver.ini.
void SessionTest::SetUp() {
  Sandbox::SetUp();
  context.transfer.startDirectory = dir();
  Serve("patchver.ini", PatchVersionIni("8,12,22,15", "AutoPatch.exe"));
  BuildPack({{"BASE.DAT", "base"}});
}

void SessionTest::BuildPack(const std::vector<std::pair<std::string, std::string>>& files) {
  const testsupport::TempDir source;
  // Sources go to a scratch directory; the pack tool in build mode writes the pack into the
  // sandbox, and any result but 1 fails the test.
  for (const auto& [name, content] : files) source.Write(platform::PathFromUtf8(name), content);
  pack::DataPackTool tool;
  tool.SetMode(pack::kPackModeBuild);
  tool.SetSourceDirectory(platform::PathToUtf8(source.path()));
  tool.SetPackDirectory(platform::PathToUtf8(dir()));
  tool.Run();
  ASSERT_EQ(tool.GetResult(), 1u);
}

// The stored name must match exactly; the bytes are read at the entry's offset and size from the
// content file, and a failed open, seek or read gives nullopt like an absent name.
std::optional<std::string> SessionTest::PackContent(const std::string& name) const {
  auto indexFile = platform::File::Open(dir() / pack::kPackIndexName, platform::File::Mode::Read);
  pack::PackIndex index;
  if (!indexFile || !index.Read(*indexFile)) return std::nullopt;
  for (const auto& entry : index.entries()) {
    if (index.NameOf(entry) != name) continue;
    auto content = platform::File::Open(dir() / pack::kPackContentName, platform::File::Mode::Read);
    std::string bytes(entry.size, '\0');
    if (!content || !content->Seek(entry.offset) || !content->ReadExact(bytes.data(), bytes.size())) {
      return std::nullopt;
    }
    return bytes;
  }
  return std::nullopt;
}

// ("x.dat", "X", "a/b") is served at /a/b/x.dat, ("x.dat", "X") at /x.dat.
void SessionTest::Serve(const std::string& name, std::string bytes, const std::string& directory) {
  server.AddFile("/" + (directory.empty() ? name : directory + "/" + name), std::move(bytes));
}

// Listener and display both point at the fixture's listener; tests wanting a fresh one replace
// them after this call.
std::unique_ptr<engine::PatchSession> SessionTest::MakeSession(const std::u16string& directory) {
  auto session = std::make_unique<engine::PatchSession>(context);
  session->SetListener(&listener);
  session->SetDisplay(&listener);
  session->SetPatchServer(server.Host16());
  session->SetPatchDirectory(directory);
  session->SetTiming(Timing());
  return session;
}

// Short repeat pauses and backoffs keep failing stages and retries within test time.
engine::SessionTiming SessionTest::Timing() {
  engine::SessionTiming timing;
  timing.repeatPauseMs = 20;
  timing.transfer.stallTimeoutMs = 5000;
  timing.transfer.retryBackoffFirstMs = 10;
  timing.transfer.retryBackoffMaxMs = 50;
  timing.transfer.refusedRetryWindowMs = 300;
  return timing;
}

void SessionTest::RunToEnd(engine::PatchSession& session) {
  // The condition never holds, so this passes only if the session finishes by itself within
  // RunUntil's bound.
  ASSERT_TRUE(RunUntil(session, [] { return false; })) << "the session did not end by itself";
}

std::string SessionTest::FailureText(const engine::PatchSession& session) {
  const auto failure = session.FirstFailure();
  return failure ? failure->Text() : "(none)";
}

// Polls every 5 ms for at most 60 s; whatever happened, the session is then marked finished and
// joined, so its thread never outlives the call.
bool SessionTest::RunUntil(engine::PatchSession& session, const std::function<bool()>& done) {
  session.Start();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool reached = false;
  while (std::chrono::steady_clock::now() < limit) {
    if (session.IsFinished() || done()) {
      reached = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Read before SetFinished(1), which would otherwise make every session look as if it ended by
  // itself.
  const bool endedByItself = session.IsFinished() != 0;
  session.SetFinished(1);
  session.Join();
  // True only if the loop saw an end and the session had ended by itself or done() still holds
  // after the join.
  return reached && (endedByItself || done());
}

ItemSpec SessionTest::Publish(const std::string& name, const std::string& bytes) {
  Serve(name, bytes);
  // The item's size is the served byte count, so the patch information matches what the server
  // sends.
  return {name, static_cast<std::uint32_t>(bytes.size())};
}

void SessionTest::PublishUpdate(const std::vector<ItemSpec>& items) {
  // Version 7 carries the items and version 9 is empty; with the game at 7 a session fetches the
  // items and moves the game to 9.
  Serve("patchinfo.pfo", PatchInfoBytes({{7, items}, {9, {}}}));
  SetInstalledVersion(7);
}

void SessionTest::SetInstalledVersion(std::uint32_t version) {
  ASSERT_TRUE(engine::WriteInstalledVersion(dir() / "curpatchinfo.dat", version));
}

std::uint32_t SessionTest::InstalledVersion() const {
  return engine::ReadInstalledVersion(dir() / "curpatchinfo.dat");
}

// The ".p" suffix is added before conversion: "sub/a.dat" becomes dir()/sub/a.dat.p.
std::u16string SessionTest::TemporaryPath(const std::string& name) const {
  // As a record keeps it: in the system's own form ("\\" between names on Windows).
  return platform::PathToWide((dir() / platform::PathFromWide(platform::Utf8ToWide(name + ".p"))).make_preferred());
}

void SessionTest::WriteResumeFile(std::uint32_t target, const std::vector<RecordSpec>& records) {
  std::string bytes;
  // Target version low byte first: 9 becomes 09 00 00 00.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(target >> (8 * i)));
  for (const auto& spec : records) {
    net::DownloadRecord record;
    record.bytesDone = spec.bytesDone;
    record.totalSize = spec.total;
    record.finished = spec.finished;
    // Every written record is marked active.
    record.active = 1;
    record.SetPath(TemporaryPath(spec.name));
    const auto encoded = net::EncodeRecord(record);
    bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  }
  Write("download.ifo", bytes);
}

net::DownloadRecord RecordAt(const std::string& ifoBytes, std::uint32_t index) {
  const std::size_t offset = net::RecordOffset(index);
  // A record that would run past the end of the bytes yields a default record instead of a read
  // beyond them.
  if (ifoBytes.size() < offset + net::kRecordSize) return {};
  return net::DecodeRecord(reinterpret_cast<const std::uint8_t*>(ifoBytes.data() + offset));
}

}  // namespace enginetest
