// One request on a libcurl easy handle, shared by the transfer of one file at a time
// (CurlTransfer) and the worker's transfers of several files at once (CurlMulti): the request's
// options, libcurl's callbacks into the ResponseSink, the stall timer, and how it ended.
// Internal to the transfer layer.
#pragma once

#include <cstddef>
#include <memory>

#include "net/curl_transfer.h"

namespace net {

// Decides whether a request may take body bytes now (a speed cap, a pause). Bytes it turns away
// stay with libcurl, which stops reading the connection, until the request is released.
class ReceiveGate {
 public:
  virtual ~ReceiveGate() = default;
  virtual bool Open() = 0;
  virtual void Took(std::size_t bytes) = 0;
  // Closed on purpose for a while: no request's silence counts as a stall meanwhile.
  virtual bool Paused() const = 0;
};

class CurlRequest {
 public:
  // Resets easy (its connections stay cached) and sets the request's options and callbacks.
  CurlRequest(void* easy, const HttpRequest& request, ResponseSink& sink, const TransferLimits& limits,
              ReceiveGate* gate = nullptr);
  ~CurlRequest();
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  void* easy() const { return easy_; }
  // True when the sink wants to stop or the server has sent less than a trickle for the stall
  // timeout; polled between libcurl's steps (libcurl's own progress calls poll it too).
  bool ShouldAbort();
  // Turned away at the gate, its bytes kept by libcurl; Release lets it go on (the caller then
  // unpauses the handle) and starts its stall timer afresh.
  bool Held() const;
  void Release();
  // How the request ended, given libcurl's result code for it.
  TransferResult Outcome(int curlCode);

  struct State;  // what libcurl's callbacks reach

 private:
  void* easy_;
  std::unique_ptr<State> state_;
};

// libcurl's global set-up, once per process.
void InitialiseCurlOnce();

}  // namespace net
