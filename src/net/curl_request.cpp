#include "net/curl_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>
#include <string_view>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's receive buffer unless the limits name another; the client cuts what arrives into
// its own smaller chunks.
constexpr long kReceiveBufferBytes = 100 * 1024;
constexpr long kMaxRedirects = 10;
// A server that sends less than this within the stall timeout is stalled, whether it sends
// nothing or trickles a byte every few seconds.
constexpr std::size_t kStallProgressBytes = 1024;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

struct HeaderList {
  curl_slist* list = nullptr;
  explicit HeaderList(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) list = curl_slist_append(list, line.c_str());
  }
  ~HeaderList() { curl_slist_free_all(list); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
};

}  // namespace

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What libcurl's callbacks reach.
struct CurlRequest::State {
  State(ResponseSink& target, const HttpRequest& request, std::uint32_t stallMs, ReceiveGate* receiveGate)
      : sink(target), header(request.header), stallTimeoutMs(stallMs), gate(receiveGate) {}

  ResponseSink& sink;
  HeaderList header;
  std::uint32_t stallTimeoutMs;
  ReceiveGate* gate;
  ResponseHead head;
  bool headSeen = false;       // a status line arrived
  bool headDelivered = false;  // OnHead was called
  bool endedBySink = false;
  bool stalled = false;
  bool held = false;           // turned away at the gate
  Clock::time_point lastActivity = Clock::now();
  std::size_t bytesSinceActivity = 0;

  // The stall timer starts again once enough has arrived since it last did.
  void Arrived(std::size_t bytes) {
    bytesSinceActivity += bytes;
    if (bytesSinceActivity < kStallProgressBytes) return;
    RestartStallTimer();
  }

  void RestartStallTimer() {
    bytesSinceActivity = 0;
    lastActivity = Clock::now();
  }

  void OnHeaderLine(std::string_view line) {
    Arrived(line.size());
    if (StartsWithNoCase(line, "HTTP/")) {  // every response of a redirect chain starts afresh
      head = ResponseHead{};
      headSeen = true;
      const std::size_t blank = line.find(' ');
      if (blank != std::string_view::npos) {
        const std::string_view code = line.substr(blank + 1, 3);
        std::from_chars(code.data(), code.data() + code.size(), head.status);
      }
    } else if (StartsWithNoCase(line, "Content-Length:")) {
      const std::string_view value = Trim(line.substr(15));
      std::uint64_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (error == std::errc() && end == value.data() + value.size()) head.contentLength = length;
    } else if (StartsWithNoCase(line, "Content-Range:")) {
      head.contentRange = std::string(Trim(line.substr(14)));
    }
  }

  bool DeliverHead() {
    headDelivered = true;
    if (sink.OnHead(head)) return true;
    endedBySink = true;
    return false;
  }

  // The gate is closed: libcurl keeps these bytes and offers them again once released.
  bool TurnedAway() {
    if (!gate || gate->Open()) return false;
    held = true;
    return true;
  }

  bool OnData(const char* data, std::size_t size) {
    if (gate) gate->Took(size);
    Arrived(size);
    if (!headDelivered && !DeliverHead()) return false;
    if (sink.OnBody(data, size)) return true;
    endedBySink = true;
    return false;
  }

  bool ShouldAbort() {
    if (sink.ShouldStop()) return endedBySink = true;
    // Waiting at the gate is no silence of the server.
    if (held || (gate && gate->Paused())) RestartStallTimer();
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity);
    if (silent.count() > static_cast<long long>(stallTimeoutMs)) return stalled = true;
    return false;
  }
};

namespace {

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<CurlRequest::State*>(user)->OnHeaderLine(std::string_view(data, size * count));
  return size * count;
}

std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<CurlRequest::State*>(user);
  if (state->TurnedAway()) return CURL_WRITEFUNC_PAUSE;
  return state->OnData(data, size * count) ? size * count : 0;
}

int XferInfoCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CurlRequest::State*>(user)->ShouldAbort() ? 1 : 0;
}

void SetRequestOptions(CURL* curl, const HttpRequest& request, curl_slist* header, const TransferLimits& limits) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // HTTP/2 only where TLS offers it: a plain http:// server is spoken to in HTTP/1.1, with the
  // header block below byte for byte (libcurl's h2c upgrade would add header lines of its own).
  // A libcurl without HTTP/2 (the Windows build's) speaks HTTP/1.1 everywhere.
  if (curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)) != CURLE_OK) {
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  }
  // Over HTTP/2, requests to one server share its connection rather than each opening one.
  curl_easy_setopt(curl, CURLOPT_PIPEWAIT, request.url.starts_with("https://") ? 1L : 0L);
  // Our header lines replace libcurl's own Accept; it adds only Host.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
  const long buffer = limits.receiveBufferBytes > 0 ? static_cast<long>(limits.receiveBufferBytes) : kReceiveBufferBytes;
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, buffer);
}

void SetCallbacks(CURL* curl, CurlRequest::State& state) {
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HeaderCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &XferInfoCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace

CurlRequest::CurlRequest(void* easy, const HttpRequest& request, ResponseSink& sink, const TransferLimits& limits,
                         ReceiveGate* gate)
    : easy_(easy), state_(std::make_unique<State>(sink, request, limits.stallTimeoutMs, gate)) {
  CURL* curl = static_cast<CURL*>(easy);
  curl_easy_reset(curl);  // keeps the connection cache
  SetRequestOptions(curl, request, state_->header.list, limits);
  SetCallbacks(curl, *state_);
}

CurlRequest::~CurlRequest() = default;

bool CurlRequest::ShouldAbort() { return state_->ShouldAbort(); }

bool CurlRequest::Held() const { return state_->held; }

void CurlRequest::Release() {
  state_->held = false;
  state_->RestartStallTimer();
}

TransferResult CurlRequest::Outcome(int curlCode) {
  State& state = *state_;
  if (curlCode == CURLE_OK) {
    // An empty body never reaches the write callback.
    if (!state.headDelivered && !state.DeliverHead()) return TransferResult::EndedBySink;
    return TransferResult::Complete;
  }
  if (state.endedBySink) return TransferResult::EndedBySink;
  if (state.stalled) return TransferResult::Stalled;
  return state.headSeen ? TransferResult::Broken : TransferResult::NoResponse;
}

}  // namespace net
