// Several HTTP GETs at once on libcurl's multi interface, on the one thread that calls Run: the
// download worker's transfers. Connections are kept between requests and, where a server speaks
// HTTP/2 (over TLS), shared by its requests. A speed cap and a pause hold every transfer back
// together: what the connections bring stays in libcurl until they go on. Internal to the
// transfer layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "net/curl_request.h"
#include "net/curl_transfer.h"
#include "net/rate_limit.h"

namespace net {

class CurlMulti final : private ReceiveGate {
 public:
  struct Ended {
    std::size_t id;
    TransferResult result;
  };

  // At most `connections` connections to one server.
  explicit CurlMulti(std::size_t connections);
  ~CurlMulti() override;
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  // Starts a request; id names it when it ends. The sink must outlive it.
  void Start(std::size_t id, const HttpRequest& request, ResponseSink& sink, const TransferLimits& limits);
  // Moves the running requests on, waiting up to timeoutMs for something to happen (less when
  // Wake is called); returns those that ended.
  std::vector<Ended> Run(std::uint32_t timeoutMs);
  // Ends every running request as ended by its sink.
  std::vector<Ended> EndAll();
  std::size_t Running() const { return running_.size(); }

  // Any thread: the next or current Run returns soon.
  void Wake();
  void SetPaused(bool paused);
  void SetRateLimit(std::uint64_t bytesPerSecond);

 private:
  // ReceiveGate
  bool Open() override;
  void Took(std::size_t bytes) override;
  bool Paused() const override { return paused_; }

  void ReleaseHeld();
  std::vector<Ended> Collect();
  Ended Finish(std::size_t id, int curlCode);
  std::uint32_t WaitMs(std::uint32_t timeoutMs);

  void* multi_ = nullptr;
  std::vector<void*> spare_;  // easy handles to reuse
  std::map<std::size_t, std::unique_ptr<CurlRequest>> running_;
  bool paused_ = false;
  RateLimit rate_;
};

}  // namespace net
