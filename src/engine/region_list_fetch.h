// The region list fetch: "patchone2.ini" from the default patch server, else from the backup
// server, downloaded to "patchone2.ini.p" and put in place only when complete; after a double
// failure the previous list is used. Runs on a thread of its own; the loaded directory is handed
// to the owner, which builds its controls on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "net/http_client.h"
#include "platform/files.h"
#include "serverdir/region_manager.h"
#include "signing/release_manifest.h"
#include "signing/trust_anchor.h"
#include "signing/trust_policy.h"

namespace engine {

inline constexpr char16_t kRegionListFileName[] = u"patchone2.ini";
inline constexpr char16_t kRegionListDownloadName[] = u"patchone2.ini.p";
inline constexpr char16_t kRegionListFolder[] = u"download";

// Fetches host/folder/patchone2.ini into target. 1 on success, 0 on failure. A host may carry
// ":port" (80 otherwise); an empty folder asks for the file at the server's root.
int FetchRegionList(net::CHttp& http, std::u16string_view host, std::u16string_view folder,
                    const platform::Path& target);

enum class RegionListSource {
  kDefaultServer,
  kBackupServer,  // the session is to use the standby patch server
  kPreviousList,  // both servers failed; the list of the previous run (maybe none)
};

struct RegionListOutcome {
  RegionListSource source = RegionListSource::kPreviousList;
  serverdir::RegionManager regions;
};

struct RegionListServers {
  std::u16string defaultHost;
  std::u16string backupHost;
  std::u16string folder = kRegionListFolder;
};

class RegionListFetch {
 public:
  // Called on the fetch thread: after both servers failed, before the previous list is loaded
  // (the owner tells the player and returns when the player has answered), with whether there
  // is a previous list; true asks both servers again...
  using BothFailedHandler = std::function<bool(bool previousListExists)>;
  // ...and at the end, with the loaded directory.
  using DoneHandler = std::function<void(RegionListOutcome)>;

  // directory holds the list files.
  RegionListFetch(platform::Path directory, RegionListServers servers);
  ~RegionListFetch();  // stops and joins
  RegionListFetch(const RegionListFetch&) = delete;
  RegionListFetch& operator=(const RegionListFetch&) = delete;

  void SetTiming(const net::TransferTiming& timing);
  // With the publisher's keys, a downloaded list replaces the previous one only when the server's
  // signed records pass the session's rules (root of trust, key, channel, times: not older than
  // what this install accepted, nor than the list in use) and release.sig lists it with that size
  // and hash; otherwise that server counts as failed. The root of trust is walked afresh and not
  // remembered here: a session does that.
  void SetTrustAnchor(const signing::TrustAnchor& anchor) { anchor_ = anchor; }
  void SetReleaseChannel(std::string_view channel) { channel_ = channel; }
  void SetClockSkew(std::int64_t seconds) { skew_ = seconds; }
  void Start(BothFailedHandler bothFailed, DoneHandler done);
  // Ends a transfer under way after its current chunk and joins the thread; the done handler is
  // not called once a stop was requested.
  void Stop();
  // The same without waiting; Finished() tells when the thread has nothing left to do.
  void RequestStop();
  bool Finished() const { return finished_; }
  // After both servers failed: whether the list could not be written into the folder (the
  // servers may well have answered).
  bool FolderNotWritable() const { return folderNotWritable_; }

  // The whole fetch on the calling thread.
  RegionListOutcome Run(const BothFailedHandler& bothFailed);

 private:
  bool FetchFrom(std::u16string_view host);
  bool IsSignedList(std::u16string_view host);
  void PutInPlace();

  platform::Path directory_;
  RegionListServers servers_;
  signing::TrustAnchor anchor_;
  std::string channel_ = signing::kLiveChannel;
  std::int64_t skew_ = signing::kDefaultClockSkew;
  signing::AcceptedTimes listTimes_;  // to remember once the list just fetched is in place
  net::TransferContext transfer_;
  net::CHttp http_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{true};
  std::atomic<bool> folderNotWritable_{false};
  std::thread thread_;
};

}  // namespace engine
