/*
 * Fetches and hands over the store objects a repair needs. Sort splits the requested hashes into
 * ready ones (whole local copies with no active resume record) and ones to fetch, erasing damaged
 * leftovers. Deliver hands the ready ones first, then drives the transfer worker and hands each
 * fetched object once the worker's index has passed it. Every handover goes through Decode, which
 * checks length, decodes and compares the hash. Sort must run before BytesToFetch or Deliver,
 * since they read the map and lists it fills.
 */
#include "engine/object_fetch.h"

#include "engine/resume_file.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "store/object_codec.h"
#include "store/store_layout.h"

namespace engine {
namespace {

constexpr char16_t kObjectFolder[] = u"objects";
// How long each pass of the fetch loop waits for progress before it checks stop and the worker
// again.
constexpr std::uint32_t kWatchMs = 200;

}  // namespace

ObjectFetch::ObjectFetch(net::CHttp& http, net::TransferContext& transfer, std::uint32_t version)
    : http_(http), transfer_(transfer), version_(version) {}

// An object lives at <start directory>/objects/<hex of its digest>.
platform::Path ObjectFetch::LocalFile(const signing::Digest& hash) const {
  return transfer_.startDirectory / kObjectFolder / platform::PathFromUtf8(signing::DigestToHex(hash));
}

// Only the first failure is kept; it always returns false so callers can return it directly.
bool ObjectFetch::Fail(platform::Failure failure) {
  if (!failure_) failure_ = std::move(failure);
  return false;
}

// Decodes the local copy of an object into decoded_: true only when it is exactly the piece.
bool ObjectFetch::Decode(const signing::Digest& hash, std::vector<std::uint8_t>& bytes) {
  const store::Piece& piece = pieces_.at(hash);
  const platform::Path file = LocalFile(hash);
  const auto length = platform::FileLength(file);
  // Missing files and files longer than the piece could be stored are refused before stored_ is
  // sized; pieces_.at throws for a hash Sort was not given.
  if (!length || *length > store::MaxStoredBytes(piece.size)) return false;
  auto in = platform::File::Open(file, platform::File::Mode::Read);
  stored_.resize(static_cast<std::size_t>(*length));
  if (!in || !in->ReadExact(stored_.data(), stored_.size())) return false;
  bytes.resize(piece.size);
  return decoder_.Decode(stored_, bytes) && store::HashOfPiece(bytes) == hash;
}

void ObjectFetch::Sort(const std::vector<signing::Digest>& objects, const std::map<signing::Digest, store::Piece>& pieces) {
  pieces_ = pieces;
  ready_.clear();
  toFetch_.clear();
  PrepareResumeFile(version_, transfer_);
  for (const signing::Digest& hash : objects) {
    const platform::Path file = LocalFile(hash);
    const auto recordPath = transfer_.RecordPathOf(platform::PathToWide(file));
    const auto record = recordPath ? transfer_.records.Find(net::RecordKey(*recordPath)) : std::nullopt;
    // An active resume record for exactly this path means the worker will resume the cut-off file,
    // so it is neither decoded nor erased here.
    const bool partial = record && record->active && record->Path() == *recordPath;
    if (!partial && platform::FileExists(file) && Decode(hash, decoded_)) {
      ready_.push_back(hash);
      continue;
    }
    if (!partial) platform::EraseFile(file);  // damaged or cut without its record: fetched afresh
    toFetch_.push_back(hash);
  }
}

std::uint64_t ObjectFetch::BytesToFetch() const {
  std::uint64_t bytes = 0;
  // Sums stored sizes (the bytes to transfer), not decoded sizes.
  for (const signing::Digest& hash : toFetch_) bytes += pieces_.at(hash).stored;
  return bytes;
}

bool ObjectFetch::Hand(const signing::Digest& hash, const ObjectUse& use, bool fromServer) {
  const platform::Path file = LocalFile(hash);
  if (!Decode(hash, decoded_)) {
    platform::EraseFile(file);  // the next run fetches it afresh
    // A damaged ready copy clears the flag; only a damaged object from this run's transfer sets
    // it.
    serverDamaged_ = fromServer;
    return Fail({"an object that does not hold what its name says:", store::ObjectName(hash), "", {}});
  }
  // When the use fails the file is kept, so a later run can use it without fetching it again.
  if (!use(hash, decoded_)) return false;
  platform::EraseFile(file);
  return true;
}

bool ObjectFetch::Deliver(const ObjectUse& use, const std::atomic<bool>& stop, const std::function<void()>& tick) {
  for (const signing::Digest& hash : ready_) {
    if (stop || !Hand(hash, use, false)) return false;
    tick();
  }
  return toFetch_.empty() || Fetch(use, stop, tick);
}

// Objects before the worker's current index have arrived; once it has ended without giving up,
// all of them have.
bool ObjectFetch::Fetch(const ObjectUse& use, const std::atomic<bool>& stop, const std::function<void()>& tick) {
  // Any earlier worker is stopped before URLs and paths are queued in toFetch_ order, so the
  // worker's index counts positions in toFetch_.
  http_.StopDownloadThread();
  for (const signing::Digest& hash : toFetch_) {
    http_.AddUrl(platform::Utf8ToWide(store::ObjectName(hash)));
    http_.AddLocalPath(platform::PathToWide(LocalFile(hash)));
  }
  if (!platform::MakeDirectoryPath(transfer_.startDirectory / kObjectFolder) || http_.StartDownloadThread() == 0) {
    return Fail({"cannot start fetching the store's objects into", platform::PathToUtf8(transfer_.startDirectory), "",
                 platform::LastSystemError()});
  }
  std::size_t next = 0;
  bool ok = true;
  while (ok && next < toFetch_.size() && !stop) {
    http_.WaitForProgress(kWatchMs);
    const bool ended = transfer_.downloadThreadFinished;
    const bool complete = ended && !http_.WorkerGaveUp() && !stop;
    // With five objects and index 3, objects 0 to 2 are handed; once the worker has ended without
    // giving up, all five count as arrived.
    const std::size_t arrived = complete ? toFetch_.size() : http_.GetCurrentIndex();
    while (ok && next < arrived) ok = Hand(toFetch_[next++], use, true);
    tick();
    // The worker ended with objects still missing: its own failure is kept, or a general one when
    // it gave none.
    if (ok && ended && next < toFetch_.size()) {
      ok = Fail(http_.LastFailure().value_or(platform::Failure{"cannot fetch the store's objects from the server", "", "", {}}));
    }
  }
  // Reached on every way out of the loop, stop and failure included.
  http_.StopDownloadThread();
  return ok && next == toFetch_.size();
}

}  // namespace engine
