/*
 * Runs HTTP GETs one at a time on an easy handle made on the first Get and kept until destruction,
 * so consecutive Gets can reuse its connections; Probe uses a handle of its own that it frees
 * again.
 */
#include "net/curl_transfer.h"

#include <curl/curl.h>

#include "net/curl_request.h"

namespace net {

CurlTransfer::CurlTransfer() = default;

CurlTransfer::~CurlTransfer() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

TransferResult CurlTransfer::Get(const HttpRequest& request, ResponseSink& sink, const TransferLimits& limits) {
  InitialiseCurlOnce();
  if (!handle_) handle_ = curl_easy_init();
  // A failed curl_easy_init reports NoResponse and leaves handle_ null, so the next Get tries
  // again.
  if (!handle_) return TransferResult::NoResponse;
  // The callbacks reach the state of this CurlRequest, which lives until curl_easy_perform
  // returns.
  CurlRequest transfer(handle_, request, sink, limits);
  return transfer.Outcome(curl_easy_perform(static_cast<CURL*>(handle_)));
}

bool CurlTransfer::Probe(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs) {
  InitialiseCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  const std::string url = "http://" + host + ":" + std::to_string(port) + "/";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // libcurl only opens the connection and sends no request.
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  const bool connected = curl_easy_perform(curl) == CURLE_OK;
  curl_easy_cleanup(curl);
  return connected;
}

}  // namespace net
