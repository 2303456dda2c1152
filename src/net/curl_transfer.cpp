#include "net/curl_transfer.h"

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

// libcurl's receive buffer; the client cuts what arrives into its own smaller chunks.
constexpr long kReceiveBufferBytes = 100 * 1024;
constexpr long kMaxRedirects = 10;
// A server that sends less than this within the stall timeout is stalled, whether it sends
// nothing or trickles a byte every few seconds.
constexpr std::size_t kStallProgressBytes = 1024;

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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

// State of one Get, reached from libcurl's callbacks.
struct TransferState {
  TransferState(ResponseSink& target, std::uint32_t stallMs) : sink(target), stallTimeoutMs(stallMs) {}

  ResponseSink& sink;
  std::uint32_t stallTimeoutMs;
  ResponseHead head;
  bool headSeen = false;       // a status line arrived
  bool headDelivered = false;  // OnHead was called
  bool endedBySink = false;
  bool stalled = false;
  Clock::time_point lastActivity = Clock::now();
  std::size_t bytesSinceActivity = 0;

  // The stall timer starts again once enough has arrived since it last did.
  void Arrived(std::size_t bytes) {
    bytesSinceActivity += bytes;
    if (bytesSinceActivity < kStallProgressBytes) return;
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

  bool OnData(const char* data, std::size_t size) {
    Arrived(size);
    if (!headDelivered && !DeliverHead()) return false;
    if (sink.OnBody(data, size)) return true;
    endedBySink = true;
    return false;
  }

  bool ShouldAbort() {
    if (sink.ShouldStop()) return endedBySink = true;
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity);
    if (silent.count() > static_cast<long long>(stallTimeoutMs)) return stalled = true;
    return false;
  }
};

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<TransferState*>(user)->OnHeaderLine(std::string_view(data, size * count));
  return size * count;
}

std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* user) {
  return static_cast<TransferState*>(user)->OnData(data, size * count) ? size * count : 0;
}

int XferInfoCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<TransferState*>(user)->ShouldAbort() ? 1 : 0;
}

struct HeaderList {
  curl_slist* list = nullptr;
  explicit HeaderList(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) list = curl_slist_append(list, line.c_str());
  }
  ~HeaderList() { curl_slist_free_all(list); }
};

void SetRequestOptions(CURL* curl, const HttpRequest& request, curl_slist* header, const TransferLimits& limits) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Our header lines replace libcurl's own Accept; it adds only Host.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
}

void SetCallbacks(CURL* curl, TransferState& state) {
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HeaderCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &XferInfoCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

TransferResult Classify(CURLcode code, TransferState& state) {
  if (code == CURLE_OK) {
    // An empty body never reaches the write callback.
    if (!state.headDelivered && !state.DeliverHead()) return TransferResult::EndedBySink;
    return TransferResult::Complete;
  }
  if (state.endedBySink) return TransferResult::EndedBySink;
  if (state.stalled) return TransferResult::Stalled;
  return state.headSeen ? TransferResult::Broken : TransferResult::NoResponse;
}

}  // namespace

CurlTransfer::CurlTransfer() = default;

CurlTransfer::~CurlTransfer() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

TransferResult CurlTransfer::Get(const HttpRequest& request, ResponseSink& sink, const TransferLimits& limits) {
  InitialiseCurlOnce();
  if (!handle_) handle_ = curl_easy_init();
  CURL* curl = static_cast<CURL*>(handle_);
  if (!curl) return TransferResult::NoResponse;
  curl_easy_reset(curl);  // keeps the connection cache
  HeaderList header(request.header);
  TransferState state(sink, limits.stallTimeoutMs);
  SetRequestOptions(curl, request, header.list, limits);
  SetCallbacks(curl, state);
  const CURLcode code = curl_easy_perform(curl);
  return Classify(code, state);
}

bool CurlTransfer::Probe(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs) {
  InitialiseCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  const std::string url = "http://" + host + ":" + std::to_string(port) + "/";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  const bool connected = curl_easy_perform(curl) == CURLE_OK;
  curl_easy_cleanup(curl);
  return connected;
}

}  // namespace net
