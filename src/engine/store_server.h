// The content store of a patch server as a player reads it: the newest version the server
// publishes and the install record of a version. With the publisher's key the signed manifest
// (release.sig) is fetched and judged first, as a patch session's is: the newest version is the one
// it names, and a record it does not cover, or that differs from what it signed, is never used.
// Small files are fetched whole into the store's work folder, read and deleted. Internal to the
// engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/server_trust.h"
#include "engine/trust_state.h"
#include "net/http_client.h"
#include "net/retry_policy.h"
#include "platform/files.h"
#include "signing/release_manifest.h"
#include "signing/trust_anchor.h"
#include "store/install_record.h"

namespace engine {

enum class StoreAnswer {
  kFound,
  kNoRecord,      // the server has no record of that version (or no store at all): see problem()
  kRefused,       // with the key: no signed release, or a record it does not cover
  kNoConnection,
  kFailed,        // a record that does not parse, a file that cannot be fetched
};

struct StoreTrust {
  signing::TrustAnchor anchor;  // checks nothing unless it Checks()
  std::string channel;
  TrustState remembered;  // what this install trusts and accepted so far
  std::int64_t skew = signing::kDefaultClockSkew;
};

class StoreServer {
 public:
  friend class StoreRecords;

  StoreServer(net::CHttp& http, std::u16string host, platform::Path scratch, StoreTrust trust,
              net::RetryTiming retry, const std::atomic<bool>& stop);

  // Reaches the server and, with keys, walks its root of trust and accepts its signed records as
  // a patch session does.
  StoreAnswer Open();
  // The newest version it publishes (the signed one with the key); nullopt when it publishes none.
  std::optional<std::uint32_t> NewestVersion();
  // The install record of the version, into record().
  StoreAnswer FetchRecord(std::uint32_t version);

  const store::InstallRecord& record() const { return record_; }
  const std::string& problem() const { return problem_; }  // why the last answer was not kFound
  // After kNoRecord: the server keeps records of newer versions only.
  bool onlyNewerRecords() const { return onlyNewerRecords_; }
  // What the install is to remember once it holds the version: the trust Open accepted with the
  // records' signing times raised; nullopt without keys.
  std::optional<TrustState> TrustToRemember() const;

 private:
  struct Fetched {
    std::optional<std::string> text;
    bool refused = false;  // the server answered that it has no such file
  };
  Fetched Fetch(const std::string& name, std::uint64_t maxBytes);
  void PauseUnlessStopped(std::uint32_t ms) const;
  StoreAnswer Answer(StoreAnswer answer, std::string problem);
  StoreAnswer NoRecord(std::uint32_t version);
  StoreAnswer Accept(const std::string& name, const std::string& text, std::uint32_t version);

  net::CHttp& http_;
  std::u16string host_;
  platform::Path scratch_;
  StoreTrust trust_;
  net::RetryTiming retry_;
  const std::atomic<bool>& stop_;
  std::optional<signing::Manifest> manifest_;
  ServerTrust accepted_;  // the check that accepted manifest_
  store::InstallRecord record_;
  std::string problem_;
  bool onlyNewerRecords_ = false;
};

}  // namespace engine
