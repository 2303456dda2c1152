#include "net/curl_multi.h"

#include <curl/curl.h>

#include <algorithm>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

CURLM* M(void* handle) { return static_cast<CURLM*>(handle); }
CURL* E(void* handle) { return static_cast<CURL*>(handle); }

}  // namespace

CurlMulti::CurlMulti(std::size_t connections) : rate_(0, Clock::now()) {
  InitialiseCurlOnce();
  multi_ = curl_multi_init();
  const long perHost = static_cast<long>(std::max<std::size_t>(connections, 1));
  curl_multi_setopt(M(multi_), CURLMOPT_MAX_HOST_CONNECTIONS, perHost);
  curl_multi_setopt(M(multi_), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
}

CurlMulti::~CurlMulti() {
  EndAll();
  for (void* easy : spare_) curl_easy_cleanup(E(easy));
  curl_multi_cleanup(M(multi_));
}

void CurlMulti::Start(std::size_t id, const HttpRequest& request, ResponseSink& sink, const TransferLimits& limits) {
  void* easy = nullptr;
  if (!spare_.empty()) {
    easy = spare_.back();
    spare_.pop_back();
  } else {
    easy = curl_easy_init();
  }
  ReceiveGate* gate = this;
  auto transfer = std::make_unique<CurlRequest>(easy, request, sink, limits, gate);
  curl_easy_setopt(E(easy), CURLOPT_PRIVATE, reinterpret_cast<char*>(id));
  curl_multi_add_handle(M(multi_), E(easy));
  running_[id] = std::move(transfer);
}

std::vector<CurlMulti::Ended> CurlMulti::Run(std::uint32_t timeoutMs) {
  ReleaseHeld();
  int running = 0;
  curl_multi_perform(M(multi_), &running);
  std::vector<Ended> ended = Collect();
  if (!ended.empty()) return ended;
  curl_multi_poll(M(multi_), nullptr, 0, static_cast<int>(WaitMs(timeoutMs)), nullptr);
  ReleaseHeld();
  curl_multi_perform(M(multi_), &running);
  return Collect();
}

std::vector<CurlMulti::Ended> CurlMulti::EndAll() {
  std::vector<Ended> ended;
  while (!running_.empty()) ended.push_back(Finish(running_.begin()->first, CURLE_ABORTED_BY_CALLBACK));
  return ended;
}

void CurlMulti::Wake() { curl_multi_wakeup(M(multi_)); }

void CurlMulti::SetPaused(bool paused) { paused_ = paused; }

void CurlMulti::SetRateLimit(std::uint64_t bytesPerSecond) { rate_ = RateLimit(bytesPerSecond, Clock::now()); }

bool CurlMulti::Open() { return !paused_ && rate_.Open(Clock::now()); }

void CurlMulti::Took(std::size_t bytes) { rate_.Take(bytes, Clock::now()); }

// Lets the held requests go on while the gate stays open, the earliest started first (the
// worker's ids follow its list, so the files the apply stage takes first come first).
void CurlMulti::ReleaseHeld() {
  for (auto& [id, transfer] : running_) {
    if (!transfer->Held()) continue;
    if (!Open()) return;
    transfer->Release();
    curl_easy_pause(E(transfer->easy()), CURLPAUSE_CONT);  // may hand it the kept bytes at once
  }
}

// Those libcurl has finished, and those their sinks or the stall timer end.
std::vector<CurlMulti::Ended> CurlMulti::Collect() {
  std::vector<Ended> ended;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(M(multi_), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    char* id = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &id);
    ended.push_back(Finish(reinterpret_cast<std::size_t>(id), message->data.result));
  }
  std::vector<std::size_t> aborted;
  for (auto& [id, transfer] : running_) {
    if (transfer->ShouldAbort()) aborted.push_back(id);
  }
  for (std::size_t id : aborted) ended.push_back(Finish(id, CURLE_ABORTED_BY_CALLBACK));
  return ended;
}

CurlMulti::Ended CurlMulti::Finish(std::size_t id, int curlCode) {
  const auto found = running_.find(id);
  std::unique_ptr<CurlRequest> transfer = std::move(found->second);
  running_.erase(found);
  curl_multi_remove_handle(M(multi_), E(transfer->easy()));
  spare_.push_back(transfer->easy());
  return {id, transfer->Outcome(curlCode)};
}

// The poll's wait: shorter while a held request waits for the speed cap, and short enough that
// the stall timers are looked at a few times a second.
std::uint32_t CurlMulti::WaitMs(std::uint32_t timeoutMs) {
  constexpr std::uint32_t kLookMs = 250;
  std::uint32_t wait = std::min(timeoutMs, kLookMs);
  const bool held = std::any_of(running_.begin(), running_.end(), [](const auto& entry) { return entry.second->Held(); });
  if (held && !paused_) wait = std::min(wait, rate_.WaitMs(Clock::now()));
  return wait;
}

}  // namespace net
