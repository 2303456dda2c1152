// Checking, mending and installing a game from the content store of its patch server: the engine
// side of the launcher's "is my install right?", for every owner (the launcher's windows,
// patchctl, the tests). Shaped like PatchSession: the owner fills a StoreRequest, Start runs the
// task on a thread of its own and returns at once, the listener hears the stages and the progress
// on that thread (it only stores or prints what it hears), Stop asks the task to end after its
// current piece, Join waits for the thread, and Result and Report say how it ended and what it
// found. One task at a time per session; a session may be started again once it has ended.
//
// The tasks, each against the install record of one version (store/records/VERSION.rec):
//   kVerify   the folder against the record of its installed version (curpatchinfo.dat): every
//             file and data pack entry by its pieces' hashes, on every core; reports what is
//             missing, damaged and extra. Writes nothing but the install state of the quick check
//             (install_state.h), and that only when the game is whole.
//   kRepair   the same, then fetches only the pieces the folder has no good copy of (saying first
//             how many bytes: dryRun stops there), writes them in place (piece_writer.h tells how
//             a kill at any point loses nothing), checks what it wrote (a file that fails that
//             check twice in a row is reported as a possible hardware fault) and writes the
//             install state. Files the game rewrites itself are written only when missing; extra
//             files are listed and kept unless removeExtra.
//   kInstall  a repair of the folder (made when missing) against the newest version the server
//             publishes, then the files a launcher writes after an update (curpatchinfo.dat,
//             GameVersionManage.ini, with keys release.trust, an empty TestServer.dat when there
//             is none), so that the launcher's next start finds a current game.
// Nothing is written outside the game folder; every name of a record is judged by the rules of
// names before it is used. With keys, the server's root of trust and signed records are judged
// as a patch session judges them, and only a record the accepted release.sig covers is used; only
// objects whose bytes hash to their names, as always. One task of a game folder at a time, and
// none while a patch session updates it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "signing/trust_anchor.h"
#include "signing/trust_policy.h"

namespace engine {

enum class StoreTask { kVerify, kRepair, kInstall };

enum class StoreStage {
  kConnecting,      // the server, and with the key its signed manifest
  kReadingRecord,   // the install record
  kChecking,        // the folder's files against it (progress: bytes hashed)
  kFetching,        // the pieces (progress: bytes fetched of those to fetch)
  kCheckingResult,  // what was written (progress: bytes hashed)
  kFinishing,       // the data pack put in place, the state files
};

// How a task ended. Owners branch on it, never on the texts.
enum class StoreResult {
  kNone,           // running, or not started
  kWhole,          // nothing missing or damaged (a repair had nothing to write)
  kDamaged,        // verify: something is missing or damaged
  kPlanned,        // a dry run of a repair: Report says what it would fetch
  kRepaired,       // repair: the game is whole again
  kInstalled,      // install: the game is installed and current
  kNotInstalled,   // verify, repair: the folder holds no installed version (install first)
  kNoRecord,       // the server has no store, or no record of that version (Report().problem says which)
  kRefused,        // with the key: no signed release, or a record it does not cover
  kNoConnection,   // the server could not be reached
  kHardwareFault,  // a file did not hold what was written into it, twice in a row
  kFailed,         // anything else; FirstFailure says what and where
  kStopped,        // the owner stopped it
};

struct StoreFinding {
  enum class Kind { kMissing, kDamaged, kExtra };
  Kind kind = Kind::kMissing;
  bool entry = false;   // an entry of the data pack, not a file
  bool player = false;  // a file the game rewrites itself (only ever missing)
  std::string name;     // UTF-8, "/" between folders
  std::uint64_t bytes = 0;  // missing: its size; damaged: of its bad pieces; extra: its size
};

struct StoreReport {
  std::uint32_t version = 0;  // of the record used
  std::vector<StoreFinding> findings;  // of the first check, files then entries then extras
  std::uint64_t bytesToFetch = 0;      // stored bytes of the objects to fetch
  std::size_t objectsToFetch = 0;
  std::uint64_t bytesFetched = 0;      // received in this run
  std::vector<std::string> hardwareFaults;  // files that did not hold what was written, twice
  std::vector<std::string> removed;         // extra files removed
  std::vector<std::string> notRemoved;      // extra files that could not be removed
  std::string problem;  // with kNoRecord, kRefused, kNotInstalled: why, in words
  // With kNoRecord: the server keeps records of newer versions only (the game is to be updated
  // first); false when it has no content store at all.
  bool onlyNewerRecords = false;
};

class IStoreListener {
 public:
  virtual ~IStoreListener() = default;
  virtual void OnStage(StoreStage stage) = 0;
  // Bytes done of the stage's total, about ten times a second at most, and once at the stage's end.
  virtual void OnProgress(StoreStage stage, std::uint64_t done, std::uint64_t total) = 0;
  // What a repair or install will fetch, before it fetches anything.
  virtual void OnFetchPlan(std::uint64_t /*bytes*/, std::size_t /*objects*/) {}
  // The task has ended: Result and Report of the session already say how.
  virtual void OnEnded(StoreResult /*result*/) {}
};

struct StoreRequest {
  StoreTask task = StoreTask::kVerify;
  platform::Path folder;  // the game folder
  std::u16string host;    // "host" or "host:port" of the patch server
  signing::TrustAnchor anchor;  // none: nothing is checked beyond the objects' names
  std::int64_t clockSkew = signing::kDefaultClockSkew;
  std::string channel = "live";  // the release channel this program follows
  bool removeExtra = false;  // repair: remove the extra files (and pack entries) too
  bool dryRun = false;       // repair, install: stop once the bytes to fetch are known
  net::TransferTiming timing;
};

class StoreSession {
 public:
  StoreSession();
  ~StoreSession();  // stops the task and joins its thread
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

  // Runs the task on a new thread (an earlier task is joined first). The listener (not owned; may
  // be null) must outlive the task.
  void Start(const StoreRequest& request, IStoreListener* listener);
  bool HasEnded() const;
  // True once the task's thread has returned, or returns within timeoutMs.
  bool WaitForEnd(std::uint32_t timeoutMs) const;
  void Stop();  // from any thread; returns at once
  void Join();

  StoreResult Result() const;
  StoreReport Report() const;  // complete once the task has ended
  std::optional<platform::Failure> FirstFailure() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
