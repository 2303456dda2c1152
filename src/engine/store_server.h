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

#include "net/http_client.h"
#include "net/retry_policy.h"
#include "platform/files.h"
#include "signing/publisher_key.h"
#include "signing/release_manifest.h"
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
  signing::PublisherKey key;   // none: nothing is checked
  std::string channel;
  std::int64_t acceptedSince = 0;  // signing time of the newest manifest this install accepted
};

class StoreServer {
 public:
  StoreServer(net::CHttp& http, std::u16string host, platform::Path scratch, StoreTrust trust,
              net::RetryTiming retry, const std::atomic<bool>& stop);

  // Reaches the server and, with the key, accepts its signed manifest.
  StoreAnswer Open();
  // The newest version it publishes (the signed one with the key); nullopt when it publishes none.
  std::optional<std::uint32_t> NewestVersion();
  // The install record of the version, into record().
  StoreAnswer FetchRecord(std::uint32_t version);

  const store::InstallRecord& record() const { return record_; }
  const std::string& problem() const { return problem_; }  // why the last answer was not kFound
  // The signing time of the manifest accepted by Open; 0 without the key.
  std::int64_t SignedAt() const { return manifest_ ? manifest_->signedAt : 0; }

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
  store::InstallRecord record_;
  std::string problem_;
};

}  // namespace engine
