// Signed releases: with the publisher's keys, a session starts by walking the root of trust and
// judging the tree's signed records (release.sig, release.fresh), and uses no fetched file that
// differs from the manifest. A tree that is stale (expired, or older than what this install took)
// sends the session to the standby server, if it has one. Without keys every check passes.
// Internal to the engine.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "engine/download_digests.h"
#include "engine/patch_info.h"
#include "engine/server_trust.h"
#include "engine/session_run.h"
#include "signing/release_manifest.h"

namespace engine {

class ReleaseCheck {
 public:
  explicit ReleaseCheck(SessionRun& run) : run_(run) {}
  ~ReleaseCheck();  // the worker, stopped by then, hashes for it no more
  ReleaseCheck(const ReleaseCheck&) = delete;
  ReleaseCheck& operator=(const ReleaseCheck&) = delete;

  // Walks the root of trust and checks the signed records at the start of the session, remembering
  // a root that moved forward at once; false ends the session (reported).
  bool Accept();
  // Records the accepted records' signing times under their keys once the session has taken its
  // release in full.
  void RecordAccepted();
  // Deletes the fetched file and ends the session unless it is the signed one of that name. A
  // file the download worker wrote in this session is judged by the digest made as it arrived.
  // Called from the self-update thread too: the manifest is only read once Accept has run.
  bool CheckFile(std::u16string_view name, const platform::Path& local);
  // Whether a file fetched for a use the session can do without (the delta index, a delta) may
  // be used: always without the key; with it, only when the signed manifest lists it as it is.
  // Never ends the session.
  bool Covers(std::u16string_view name, const platform::Path& local) const;
  // A file fetched with other bytes than the manifest names (a publish switching the lists, or
  // replacing the file in place) replaced by its copy under the hash the manifest names, when the
  // server has it and it matches; false leaves `local` as it was. Never ends the session.
  bool TakeHashCopy(std::u16string_view name, const platform::Path& local);
  // Every file of the plan the apply stage is to use, before the game is touched, whatever run
  // fetched it: each temporary file, and each archive an earlier run installed but did not
  // unpack. A refused plan leaves none of its temporary files behind.
  // Items made from deltas are not the signed files; their results were checked against the
  // signed delta index.
  bool CheckPlan(const std::vector<std::unique_ptr<PatchItem>>& plan, const std::set<const PatchItem*>& fromDeltas);

 private:
  ServerTrust CheckServer(const TrustState& remembered);
  // A stale tree (expired, or older than what the install took) on a session that has a standby
  // server it is not on yet.
  bool TriesStandby(const ServerTrust& outcome) const;
  void Remember(const TrustState& state);
  bool Matches(const std::string& name, const platform::Path& local) const;
  bool MatchesOrCopy(std::u16string_view name, const platform::Path& local);
  bool AdoptNewerManifest(std::u16string_view name, const platform::Path& local);
  void DeleteTemporaries(const std::vector<std::unique_ptr<PatchItem>>& plan);
  void Refuse(unsigned id, platform::Failure failure);

  SessionRun& run_;
  std::optional<signing::Manifest> manifest_;  // accepted at the start of the session
  ServerTrust accepted_;                       // the check that accepted it
  DownloadDigests digests_;                    // of the worker's files, once manifest_ is accepted
};

}  // namespace engine
