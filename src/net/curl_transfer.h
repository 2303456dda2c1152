// One HTTP GET on libcurl, streamed to a sink, one at a time. The easy handle lives as long as
// the object, so consecutive transfers of one client reuse its connection. Internal to the
// transfer layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net {

struct HttpRequest {
  std::string url;                  // "http://host:port/object"
  std::vector<std::string> header;  // the request header lines, in order, without CR LF
};

// The final response's status line and the headers the client acts on.
struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> contentLength;
  std::optional<std::string> contentRange;
};

class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Once per transfer, before the first body byte of the final response (or at its end when
  // the body is empty). False ends the transfer.
  virtual bool OnHead(const ResponseHead& head) = 0;
  // The next piece of body; false ends the transfer.
  virtual bool OnBody(const char* data, std::size_t size) = 0;
  // Polled while the transfer waits for the network; true ends it.
  virtual bool ShouldStop() = 0;
};

enum class TransferResult {
  Complete,       // the whole response arrived
  EndedBySink,    // OnHead, OnBody or ShouldStop ended it
  Stalled,        // less than a trickle arrived for the stall timeout, before or after the status line
  NoResponse,     // no status line arrived: no connection, refused, reset or closed early
  Broken,         // the response began but did not complete (short body, reset, bad framing)
};

struct TransferLimits {
  std::uint32_t connectTimeoutMs = 10000;
  std::uint32_t stallTimeoutMs = 30000;
  std::uint32_t receiveBufferBytes = 0;  // libcurl's receive buffer; 0 for the usual size
};

class CurlTransfer {
 public:
  CurlTransfer();
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  TransferResult Get(const HttpRequest& request, ResponseSink& sink, const TransferLimits& limits);

  // Whether a TCP connection to host:port opens within the timeout; it is closed again.
  static bool Probe(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs);

 private:
  void* handle_ = nullptr;  // CURL*, made on first use
};

}  // namespace net
