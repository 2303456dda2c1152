/*
 * Runs one check, install or repair of a game folder against the record a store server publishes,
 * reporting to an optional listener and watching a stop flag. RunStoreTask builds a StoreRun. Its
 * Steps take the folder lock, read the installed version, open the server under the remembered
 * trust, fetch the record, and then hand over to Verify or Repair. Repair works in at most two
 * rounds of inspect, plan, write and check: it copies pieces the folder already holds and fetches
 * the rest as objects, and it names files that fail both rounds as hardware faults. Pace throttles
 * the progress reports, and a std::exception thrown inside becomes a failed outcome.
 */
#include "engine/store_run.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <set>

#include "engine/game_folder_lock.h"
#include "engine/install_folder.h"
#include "engine/install_state.h"
#include "engine/installed_version.h"
#include "engine/object_fetch.h"
#include "engine/piece_writer.h"
#include "engine/release_gate.h"
#include "engine/repair_plan.h"
#include "engine/resume_file.h"
#include "engine/store_server.h"
#include "engine/trust_state.h"
#include "engine/test_server_file.h"
#include "engine/version_manager.h"
#include "names/launcher_files.h"
#include "pack/data_pack_tool.h"
#include "platform/path_guard.h"
#include "platform/path_text.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr char kTestServerFile[] = "TestServer.dat";

// Reports progress to the listener about ten times a second, from any thread.
class Pace {
 public:
  Pace(IStoreListener* listener, StoreStage stage, std::uint64_t total)
      : listener_(listener), stage_(stage), total_(total) {}
  // Because the destructor sends the final figures, each Pace reports its end when its scope
  // closes, early returns included.
  ~Pace() { Report(); }

  // From the checking threads at once: the sum is kept atomically, never stored back.
  void Add(std::uint64_t bytes) { Throttled(done_ += bytes); }
  // From one thread only.
  void Set(std::uint64_t done) {
    // Set overwrites the sum, so it must not overlap Add; Inspect calls it only after
    // InspectFolder has returned.
    done_ = done;
    Throttled(done);
  }

 private:
  void Throttled(std::uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    // With try_to_lock, a thread that finds another thread reporting skips its report instead of
    // waiting, so the checking threads never queue on the listener.
    std::unique_lock guard(lock_, std::try_to_lock);
    // At most one report passes each 100 ms. The first call passes because last_ starts at a
    // default time point.
    if (!guard || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    Tell(done);
  }
  // The figures at the end, unless the last report already told them.
  void Report() {
    std::lock_guard guard(lock_);
    // told_ starts empty, so a Pace that never reported still tells its final figure once, even
    // when that figure is zero.
    if (told_ != done_) Tell(done_);
  }
  void Tell(std::uint64_t done) {
    told_ = done;
    if (listener_) listener_->OnProgress(stage_, done, total_);
  }
  IStoreListener* listener_;
  StoreStage stage_;
  std::uint64_t total_;
  std::atomic<std::uint64_t> done_{0};
  std::mutex lock_;
  std::chrono::steady_clock::time_point last_{};
  std::optional<std::uint64_t> told_;  // under lock_
};

platform::Path GameFile(const platform::Path& folder, std::string_view name) {
  return platform::GamePath(folder, platform::Utf8ToWide(name));
}

// Lists every file and pack entry that is not intact: a missing one with its recorded size, a
// damaged one with its damaged bytes. Files and pack entries that the record does not list follow
// as extras.
std::vector<StoreFinding> Findings(const platform::Path& folder, const HeldFolder& held) {
  std::vector<StoreFinding> findings;
  for (const auto* list : {&held.files, &held.entries}) {
    for (const HeldContent& content : *list) {
      if (content.Intact()) continue;
      const bool missing = !content.present;
      findings.push_back({missing ? StoreFinding::Kind::kMissing : StoreFinding::Kind::kDamaged, content.entry,
                          content.player, content.content->name,
                          missing ? content.content->size : content.DamagedBytes()});
    }
  }
  for (const std::string& name : held.extraFiles) {
    // An extra file whose size cannot be read is listed with size 0.
    findings.push_back({StoreFinding::Kind::kExtra, false, false, name, HeldFileSize(GameFile(folder, name)).value_or(0)});
  }
  for (std::size_t position : held.pack.extraEntries) {
    // extraEntries holds positions in the pack index, so the entry's name and size are read from
    // the index.
    const pack::PackEntry& entry = held.pack.index.entries()[position];
    findings.push_back({StoreFinding::Kind::kExtra, true, false, EntryNameOf(held.pack.index, entry), entry.size});
  }
  return findings;
}

class StoreRun {
 public:
  StoreRun(const StoreRequest& request, IStoreListener* listener, const std::atomic<bool>& stop)
      : request_(request), listener_(listener), stop_(stop), folder_(request.folder),
        work_(request.folder / platform::PathFromUtf8(names::kStoreWorkFolder)), http_(transfer_) {
    // The transfer client works below the work folder, so its record file and objects land there
    // and not among the game's files. The empty patch directory makes its paths start at the
    // server root.
    transfer_.startDirectory = work_;
    http_.SetServer(request.host);
    http_.SetPatchDirectory(u"");
    http_.SetTiming(request.timing);
  }

  StoreOutcome Run() {
    outcome_.result = Steps();
    // A failure seen while the stop flag is set is reported as kStopped.
    if (stop_ && outcome_.result == StoreResult::kFailed) outcome_.result = StoreResult::kStopped;
    // A check and a dry run leave nothing behind; objects a stopped repair fetched stay.
    if (request_.task == StoreTask::kVerify || outcome_.result == StoreResult::kPlanned) {
      // Only a check or a dry run erases the transfer record and the objects folder here; after a
      // successful repair, Finish has already removed the whole work tree.
      platform::EraseFile(work_ / net::kRecordFileName);
      platform::EraseEmptyDirectory(work_ / "objects");
    }
    platform::EraseEmptyDirectory(work_);
    return std::move(outcome_);
  }

 private:
  StoreResult Steps() {
    // Only an install may create the folder; the other tasks need it to exist already.
    if (request_.task == StoreTask::kInstall && !platform::MakeDirectoryPath(folder_)) {
      return Fail({"cannot create the game folder", platform::PathToUtf8(folder_), "", platform::LastSystemError()});
    }
    std::unique_ptr<platform::DirectoryLock> held;
    // The lock lives in `held` until Steps returns, and Verify and Repair are called inside that
    // return, so the whole task runs under the lock.
    if (!TakeGameFolder(folder_, &held)) {
      return Fail({"an update or repair of this game folder is already running", platform::PathToUtf8(folder_), "", {}});
    }
    const auto installed = ReadInstalledVersionIfPresent(GameFile(folder_, kInstalledVersionFile));
    // An install may start from a folder with no version file; a check or a repair needs the
    // recorded version, because it works against that version's record.
    if (request_.task != StoreTask::kInstall && !installed) {
      return Problem(StoreResult::kNotInstalled, "no installed version in the folder (curpatchinfo.dat): install first");
    }
    Stage(StoreStage::kConnecting);
    StoreServer server(http_, request_.host, work_, Trust(), request_.timing.Retry(), stop_);
    // Answered turns any answer but kFound into the task's result, which ends Steps.
    if (const StoreResult opened = Answered(server.Open(), server); opened != StoreResult::kNone) return opened;
    std::optional<std::uint32_t> version = installed;
    // An install takes the newest version the server publishes; a check or a repair stays at the
    // installed one.
    if (request_.task == StoreTask::kInstall) version = server.NewestVersion();
    if (!version) return Problem(StoreResult::kNoRecord, "the server publishes no version");
    Stage(StoreStage::kReadingRecord);
    if (const StoreResult read = Answered(server.FetchRecord(*version), server); read != StoreResult::kNone) return read;
    record_ = server.record();
    // The trust to remember is taken here but written only by WriteLauncherFiles, once an install
    // has succeeded.
    trustToRemember_ = server.TrustToRemember();
    outcome_.report.version = record_.version;
    return request_.task == StoreTask::kVerify ? Verify() : Repair();
  }

  StoreTrust Trust() const {
    // Reads the trust state file and the legacy accepted-time file from the game folder, with the
    // request's clock skew, on each call.
    const TrustState remembered = ReadTrustState(GameFile(folder_, platform::WideToUtf8(kTrustStateFile)),
                                                 GameFile(folder_, platform::WideToUtf8(kLegacyAcceptedTimeFile)),
                                                 request_.clockSkew);
    return {request_.anchor, request_.channel, remembered, request_.clockSkew};
  }

  // kNone when the answer lets the task go on.
  StoreResult Answered(StoreAnswer answer, const StoreServer& server) {
    switch (answer) {
      case StoreAnswer::kFound: return StoreResult::kNone;
      case StoreAnswer::kNoRecord:
        // kNoRecord also copies the server's onlyNewerRecords into the report.
        outcome_.report.onlyNewerRecords = server.onlyNewerRecords();
        return Problem(StoreResult::kNoRecord, server.problem());
      case StoreAnswer::kRefused: return Problem(StoreResult::kRefused, server.problem());
      case StoreAnswer::kNoConnection:
        return Fail({"cannot connect to", platform::WideToUtf8(request_.host), "", {}}, StoreResult::kNoConnection);
      case StoreAnswer::kFailed: break;
    }
    // kFailed falls out of the switch into a failure that names the server's problem and the host.
    return Fail({server.problem(), platform::WideToUtf8(request_.host), "", {}});
  }

  HeldFolder Inspect(StoreStage stage) {
    Stage(stage);
    // The total is the number of bytes the record gives to inspect; Add reports the hashed bytes
    // as the checking threads progress.
    const std::uint64_t total = BytesToInspect(record_);
    Pace pace(listener_, stage, total);
    HeldFolder held = InspectFolder(folder_, record_, [&](std::uint64_t bytes) { pace.Add(bytes); }, stop_);
    // What was not hashed (missing files, the game's own files) is done as well once the look ends.
    if (!stop_) pace.Set(total);
    return held;
  }

  StoreResult Verify() {
    const HeldFolder held = Inspect(StoreStage::kChecking);
    if (stop_) return StoreResult::kStopped;
    // Verify only reports. It writes the install state when every file and entry is intact and
    // repairs nothing; extras do not make the folder damaged.
    outcome_.report.findings = Findings(folder_, held);
    const bool whole = std::all_of(held.files.begin(), held.files.end(), [](auto& c) { return c.Intact(); }) &&
                       std::all_of(held.entries.begin(), held.entries.end(), [](auto& c) { return c.Intact(); });
    if (whole) WriteInstallState(folder_, record_);
    return whole ? StoreResult::kWhole : StoreResult::kDamaged;
  }

  // Rounds of check, plan and writes, until what was written holds; a file that does not hold
  // it twice in a row is a possible hardware fault.
  StoreResult Repair() {
    // A data pack replacement that was interrupted earlier is finished before the first
    // inspection.
    if (!pack::FinishPendingReplacement(folder_)) {
      return Fail({"cannot finish the data pack's interrupted replacement in", platform::PathToUtf8(folder_), "",
                   platform::LastSystemError()});
    }
    std::set<std::string> failedBefore;
    // At most two rounds run; the second inspects again after the first round's writes failed
    // their check.
    for (int round = 0; round < 2; ++round) {
      const HeldFolder held = Inspect(StoreStage::kChecking);
      if (stop_) return StoreResult::kStopped;
      // Only the first round's findings are reported: they describe the folder as it was found.
      if (round == 0) outcome_.report.findings = Findings(folder_, held);
      // Extras are removed only in the first round, and only when the request asks for it.
      const RepairPlan plan = PlanRepair(folder_, record_, held, request_.removeExtra && round == 0, stop_);
      if (!plan.problem.empty()) return Fail({plan.problem, platform::PathToUtf8(folder_), "", {}});
      const std::optional<StoreResult> written = Write(plan, round == 0);
      if (written) return *written;
      const std::set<std::string> failed = CheckWritten(plan);
      if (stop_) return StoreResult::kStopped;
      // A round whose written ranges and sizes all hold ends the repair. Finish is told whether
      // this was the first round, so it can tell a whole folder from a repaired one.
      if (failed.empty()) return Finish(plan, round == 0);
      for (const std::string& name : failed) {
        // Example: if a.pak fails in round 0 and again in round 1, it is listed as a hardware
        // fault; a file that fails only in round 1 is not.
        if (failedBefore.contains(name)) outcome_.report.hardwareFaults.push_back(name);
      }
      failedBefore = failed;
    }
    // After two failing rounds, any file that failed both times makes the result kHardwareFault;
    // otherwise the failure names the folder.
    if (!outcome_.report.hardwareFaults.empty()) return StoreResult::kHardwareFault;
    return Fail({"what was written does not hold in", platform::PathToUtf8(folder_), "", {}});
  }

  // Fetches and writes the round's pieces; a result when the task ends here.
  std::optional<StoreResult> Write(const RepairPlan& plan, bool announce) {
    ObjectFetch objects(http_, transfer_, record_.version);
    // The sort over the plan's objects and pieces gives the byte and object counts that are
    // announced.
    objects.Sort(plan.objects, plan.pieces);
    if (announce) {
      outcome_.report.bytesToFetch = objects.BytesToFetch();
      outcome_.report.objectsToFetch = objects.ObjectsToFetch();
      if (listener_) listener_->OnFetchPlan(objects.BytesToFetch(), objects.ObjectsToFetch());
      // A dry run ends after announcing the plan; Run then erases the transfer record.
      if (request_.dryRun) return StoreResult::kPlanned;
    }
    // An empty plan returns before any file is prepared or anything is fetched.
    if (plan.Empty()) return std::nullopt;
    PieceWriter writer(plan);
    if (!writer.PrepareFiles()) return Fail(*writer.failure());
    const std::optional<std::vector<signing::Digest>> changedCopies = WriteCopies(plan, writer);
    if (!changedCopies) return Fail(*writer.failure());
    // Pieces whose held copy changed are added to the objects, and the fetch is sorted again
    // against every piece of the record, so those hashes can be matched to their pieces.
    if (!changedCopies->empty()) {
      std::vector<signing::Digest> needed = plan.objects;
      needed.insert(needed.end(), changedCopies->begin(), changedCopies->end());
      objects.Sort(needed, AllPieces());
    }
    Stage(StoreStage::kFetching);
    const bool delivered = Deliver(objects, writer);
    // Fetched bytes are added even after a failed or stopped delivery, so the report counts what
    // was transferred.
    outcome_.report.bytesFetched += objects.BytesFetched();
    if (stop_) return StoreResult::kStopped;
    // The fetch's own failure comes first, then the writer's, and an empty failure only when
    // neither has one.
    if (!delivered) return Fail(objects.failure() ? *objects.failure() : writer.failure().value_or(platform::Failure{}));
    Stage(StoreStage::kFinishing);
    // A rebuilt pack is finished only after every piece has been delivered.
    if (plan.pack == PackAction::kRebuild && !writer.FinishPack(folder_)) return Fail(*writer.failure());
    outcome_.report.notRemoved = writer.RemoveExtras(folder_);
    // Planned removals that the writer could not carry out stay in notRemoved; every other planned
    // removal is reported as removed.
    for (const std::string& name : plan.removals) {
      if (std::find(outcome_.report.notRemoved.begin(), outcome_.report.notRemoved.end(), name) ==
          outcome_.report.notRemoved.end()) {
        outcome_.report.removed.push_back(name);
      }
    }
    return std::nullopt;
  }

  // Writes the pieces the folder holds a good copy of; returns those whose copy no longer holds
  // its bytes (another program changed it since the check), which are fetched instead. nullopt
  // when a write failed.
  std::optional<std::vector<signing::Digest>> WriteCopies(const RepairPlan& plan, PieceWriter& writer) {
    std::vector<signing::Digest> changed;
    std::set<signing::Digest> done;
    for (const PieceWrite& write : plan.writes) {
      // Only pieces with a held copy are copied, and each hash is read and written once, however
      // many writes of the plan name it.
      if (!plan.copies.contains(write.hash) || !done.insert(write.hash).second) continue;
      const auto bytes = writer.ReadCopy(write.hash, write.size);
      // A copy that ReadCopy cannot return is collected for fetching rather than failing the
      // round.
      if (!bytes) changed.push_back(write.hash);
      else if (!writer.Write(write.hash, *bytes)) return std::nullopt;
    }
    return changed;
  }

  // Every piece of the record by its hash.
  std::map<signing::Digest, store::Piece> AllPieces() const {
    std::map<signing::Digest, store::Piece> pieces;
    for (const auto* list : {&record_.files, &record_.entries}) {
      for (const store::RecordedContent& content : *list) {
        // emplace keeps the first piece recorded for a hash that several files share.
        for (const store::Piece& piece : content.pieces) pieces.emplace(piece.hash, piece);
      }
    }
    return pieces;
  }

  bool Deliver(ObjectFetch& objects, PieceWriter& writer) {
    Pace pace(listener_, StoreStage::kFetching, objects.BytesToFetch());
    const ObjectUse use = [&](const signing::Digest& hash, std::span<const std::uint8_t> bytes) {
      // Each delivered object goes straight to the writer, and Write's result is what the fetch
      // gets back.
      return writer.Write(hash, bytes);
    };
    // The progress callback reports the fetch's running byte total through Set.
    return objects.Deliver(use, stop_, [&] { pace.Set(objects.BytesFetched()); });
  }

  // The names of the files (and entries) whose written pieces or sizes do not hold.
  std::set<std::string> CheckWritten(const RepairPlan& plan) {
    Stage(StoreStage::kCheckingResult);
    const bool rebuilt = plan.pack == PackAction::kRebuild;
    const platform::Path content = GameFile(folder_, pack::kPackContentName);
    std::vector<RangeCheck> ranges;
    std::uint64_t total = 0;
    for (const PieceWrite& write : plan.writes) {
      // With a rebuilt pack, writes aimed at RebuiltContentFile are checked at the same offsets in
      // the pack content file.
      const bool inPack = rebuilt && write.file == RebuiltContentFile(folder_);
      ranges.push_back({inPack ? content : write.file, write.offset, write.size, write.hash, false});
      total += write.size;
    }
    Pace pace(listener_, StoreStage::kCheckingResult, total);
    // CheckRanges sets each range's good flag; each range starts false. Repair returns kStopped
    // after a stop, before it uses these results.
    CheckRanges(ranges, [&](std::uint64_t bytes) { pace.Add(bytes); }, stop_);
    std::set<std::string> failed;
    for (const RangeCheck& range : ranges) {
      // Names are taken relative to the game folder in generic form, and the set names a file with
      // several bad ranges only once.
      if (!range.good) failed.insert(platform::PathToGenericUtf8(range.file.lexically_relative(folder_)));
    }
    for (const auto& [path, size] : plan.sizes) {
      const platform::Path file = rebuilt && path == RebuiltContentFile(folder_) ? content : path;
      // A file whose size cannot be read compares unequal, so it counts as failed.
      if (HeldFileSize(file) != size) failed.insert(platform::PathToGenericUtf8(file.lexically_relative(folder_)));
    }
    return failed;
  }

  StoreResult Finish(const RepairPlan& plan, bool firstRound) {
    Stage(StoreStage::kFinishing);
    // Player files are placed before the launcher files and the install state are written, so a
    // failure here leaves the install state unwritten.
    if (!PlacePlayerFiles(plan)) return StoreResult::kFailed;
    const bool nothingWritten = plan.Empty() && firstRound;
    if (request_.task == StoreTask::kInstall && !WriteLauncherFiles()) return StoreResult::kFailed;
    WriteInstallState(folder_, record_);
    platform::RemoveTreeNoFollow(work_);
    ClearSmallFileTemporaries(folder_);  // of an earlier run killed while it wrote them
    if (request_.task == StoreTask::kInstall) return StoreResult::kInstalled;
    // A first round with an empty plan means nothing needed writing: the folder was already whole.
    return nothingWritten ? StoreResult::kWhole : StoreResult::kRepaired;
  }

  // The game's own files made whole beside; one the game made meanwhile is the player's and stays.
  bool PlacePlayerFiles(const RepairPlan& plan) {
    for (const auto& [made, placed] : plan.placements) {
      // Any entry already at the target, of any kind, skips the rename, and the made file is left
      // where it was written.
      if (platform::KindOf(placed) != platform::EntryKind::kMissing) continue;
      if (!platform::RenameReplacing(made, placed)) {
        Fail({"cannot put in place", platform::PathToUtf8(placed), "", platform::LastSystemError()});
        return false;
      }
    }
    return true;
  }

  // What a launcher writes once an update has brought the game to this version.
  bool WriteLauncherFiles() {
    const std::uint32_t version = record_.version;
    // The installed version is written first; a failure there ends the install before the
    // bookkeeping, trust and test server files are written.
    if (!WriteInstalledVersion(GameFile(folder_, kInstalledVersionFile), version)) {
      Fail({"cannot write", kInstalledVersionFile, "", platform::LastSystemError()});
      return false;
    }
    VersionManager bookkeeping;
    // The bookkeeping records one finished update that began and was tried at this version.
    bookkeeping.lastBeginVersion = version;
    bookkeeping.lastTryVersion = version;
    bookkeeping.finishOneUpdate = 1;
    bookkeeping.Save(GameFile(folder_, kVersionManageFile));
    // The legacy accepted-time file is erased only after the trust state has been written, so the
    // older record never goes before the newer one exists.
    if (trustToRemember_ && WriteTrustState(GameFile(folder_, platform::WideToUtf8(kTrustStateFile)), *trustToRemember_)) {
      platform::EraseFile(GameFile(folder_, platform::WideToUtf8(kLegacyAcceptedTimeFile)));
    }
    // The test server file is written only when it is missing, so an existing one is kept.
    if (!platform::FileExists(GameFile(folder_, kTestServerFile))) TestServerFile().Save(GameFile(folder_, kTestServerFile));
    return true;
  }

  void Stage(StoreStage stage) {
    if (listener_) listener_->OnStage(stage);
  }

  StoreResult Problem(StoreResult result, std::string problem) {
    outcome_.report.problem = std::move(problem);
    return result;
  }

  StoreResult Fail(platform::Failure failure, StoreResult result = StoreResult::kFailed) {
    // Only the first failure is kept; later calls only set the result.
    if (!outcome_.failure) outcome_.failure = std::move(failure);
    return result;
  }

  const StoreRequest& request_;
  IStoreListener* listener_;
  const std::atomic<bool>& stop_;
  platform::Path folder_;
  platform::Path work_;
  net::TransferContext transfer_;
  net::CHttp http_;
  store::InstallRecord record_;
  std::optional<TrustState> trustToRemember_;  // with keys: what the install remembers once whole
  StoreOutcome outcome_;
};

}  // namespace

StoreOutcome RunStoreTask(const StoreRequest& request, IStoreListener* listener, const std::atomic<bool>& stop) {
  try {
    // Unwinding from an exception releases the folder lock and runs each live Pace's final report
    // before the failed outcome is built.
    return StoreRun(request, listener, stop).Run();
  } catch (const std::exception& error) {
    return {StoreResult::kFailed, {}, platform::Failure{std::string("unexpected error: ") + error.what(), "", "", {}}};
  }
}

}  // namespace engine
