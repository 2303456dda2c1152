/*
 * Serves files to tests over HTTP/1.1 on the loopback address, either added in memory or read from
 * a folder, and can be scripted to misbehave per path. The constructor binds a free port and
 * starts an accept thread. Each accepted connection gets its own thread running Serve, which
 * splits incoming bytes at blank lines and hands each request head to HandleRequest. Every request
 * is recorded, and a queued fault for its path, used once, picks an error status, a redirect,
 * silence, downtime, or a body that is cut, slowed, stalled or sent without a length. Stop sets
 * stopping_, joins the accept thread and shuts down the open sockets so the connection threads
 * end.
 */
#include "support/test_http_server.h"
#include "platform/path_text.h"

#include "platform/path_text.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

// The few socket calls that differ between the systems. Sockets are kept as int: Windows' socket
// handles are small numbers too.
#ifdef _WIN32
SOCKET Native(int socket) { return static_cast<SOCKET>(socket); }
void CloseSocket(int socket) { ::closesocket(Native(socket)); }
void ShutdownSocket(int socket) { ::shutdown(Native(socket), SD_BOTH); }
// Returns the count of ready sockets, 0 on timeout or a negative value on error; callers treat
// anything but a positive result as not ready.
int PollSocket(int socket, int timeoutMs, short events = POLLIN) {
  WSAPOLLFD wait{Native(socket), events, 0};
  return ::WSAPoll(&wait, 1, timeoutMs);
}
// Sends never block: a client that stops reading cannot hold a connection's thread past Stop()
// (Wine does not wake a blocked send when the socket is shut down). Reads wait in PollSocket.
void MakeNonBlocking(int socket) {
  u_long on = 1;
  ::ioctlsocket(Native(socket), FIONBIO, &on);
}
bool SendWouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }
constexpr int kSendFlags = 0;  // a closed connection never raises a signal here
int OpenListener() {
  // WSAStartup runs once per process, when the first listener is opened, and its result is kept
  // for every later call.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket);
}
#else
void CloseSocket(int socket) { ::close(socket); }
void ShutdownSocket(int socket) { ::shutdown(socket, SHUT_RDWR); }
int PollSocket(int socket, int timeoutMs, short events = POLLIN) {
  pollfd wait{socket, events, 0};
  return ::poll(&wait, 1, timeoutMs);
}
void MakeNonBlocking(int) {}  // each send says MSG_DONTWAIT
bool SendWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
// MSG_NOSIGNAL stops a send to a closed connection from raising SIGPIPE, and MSG_DONTWAIT makes a
// full buffer return EAGAIN instead of blocking.
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
int OpenListener() { return ::socket(AF_INET, SOCK_STREAM, 0); }
#endif

}  // namespace

namespace {

constexpr int kPollMs = 50;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A percent sign must be followed by two hex digits. For example, "a%20b" becomes "a b", while
    // a trailing "%2" or a "%zz" is kept as written.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of a header line of the raw block ("" when absent), name compared without case.
std::string HeaderValue(const std::string& raw, const std::string& name) {
  std::istringstream lines(raw);
  std::string line;
  // The lowered name is compared together with its colon, so "range:" does not match a longer name
  // such as "range-x:". Only spaces after the colon are stripped.
  const std::string wanted = Lower(name) + ":";
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Lower(line.substr(0, wanted.size())) != wanted) continue;
    std::string value = line.substr(wanted.size());
    value.erase(0, value.find_first_not_of(' '));
    return value;
  }
  return {};
}

ReceivedRequest ParseRequest(const std::string& raw) {
  ReceivedRequest request;
  request.raw = raw;
  request.at = std::chrono::steady_clock::now();
  // Only the request line is read, and method and target are split at spaces. The query is dropped
  // before decoding, so "/a%20b?x=1" is recorded as "/a b".
  std::istringstream first(raw.substr(0, raw.find("\r\n")));
  std::string target;
  first >> request.method >> target;
  request.path = PercentDecode(target.substr(0, target.find('?')));
  return request;
}

// A planned answer: head and body; body bytes may be cut or paced by a fault.
struct Answer {
  std::string head;
  std::string body;
  bool closeAfter = false;
};

std::string StatusHead(int status, const std::string& reason, const std::string& extra, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

Answer FileAnswer(const std::string& file, const std::string& range) {
  std::size_t first = 0;
  // last is the index of the final byte, kept at 0 for an empty file.
  std::size_t last = file.size() - (file.empty() ? 0 : 1);
  if (range.rfind("bytes=", 0) != 0) return {StatusHead(200, "OK", "", file.size()), file};
  const std::string spec = range.substr(6);
  const std::size_t dash = spec.find('-');
  first = std::stoull(spec.substr(0, dash));
  // An open range such as "bytes=5-" keeps last at the end of the file, and an end past the file
  // is clamped. For a 10-byte file, "bytes=4-20" gives first 4 and last 9, which is six bytes with
  // Content-Range bytes 4-9/10.
  if (dash + 1 < spec.size()) last = std::min<std::size_t>(last, std::stoull(spec.substr(dash + 1)));
  if (first >= file.size()) {
    return {StatusHead(416, "Range Not Satisfiable", "Content-Range: bytes */" + std::to_string(file.size()) + "\r\n", 0), ""};
  }
  const std::string contentRange = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                   std::to_string(file.size()) + "\r\n";
  std::string part = file.substr(first, last - first + 1);
  return {StatusHead(206, "Partial Content", contentRange, part.size()), part};
}

}  // namespace

TestHttpServer::TestHttpServer() {
  // Port 0 lets the system choose a free port; Listen reads the chosen port back into port_ for
  // Host and Url.
  Listen(0);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void TestHttpServer::Listen(std::uint16_t port) {
  listener_ = OpenListener();
  if (listener_ < 0) throw std::runtime_error("socket");
  const int reuse = 1;
  // SO_REUSEADDR lets RefuseWhileDown bind the same port again right after closing it.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof(reuse));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof(address);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    CloseSocket(listener_);
    throw std::runtime_error("bind/listen");
  }
  port_ = ntohs(address.sin_port);
}

// No socket listens on the port while the server is down: connections are refused.
void TestHttpServer::RefuseWhileDown() {
  // A connection thread sets downForMs_ on a GoDown fault. This accept thread reads it, and only
  // this thread closes and reopens the listener.
  const int forMs = downForMs_;
  if (forMs <= 0) return;
  CloseSocket(listener_);
  downForMs_ = 0;  // the connection that asked for it may end now
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
  // Stop cuts the downtime short. The listener is still reopened, and Stop closes it after the
  // join.
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  Listen(port_);
}

TestHttpServer::~TestHttpServer() { Stop(); }

std::string TestHttpServer::Host() const { return "127.0.0.1:" + std::to_string(port_); }

std::u16string TestHttpServer::Host16() const {
  const std::string host = Host();
  return std::u16string(host.begin(), host.end());
}

std::string TestHttpServer::Url(const std::string& path) const { return "http://" + Host() + path; }

void TestHttpServer::AddFile(const std::string& path, std::string bytes) {
  std::lock_guard guard(lock_);
  files_[path] = std::move(bytes);
}

void TestHttpServer::ServeDirectory(const std::filesystem::path& root) {
  std::lock_guard guard(lock_);
  root_ = root;
}

void TestHttpServer::Script(const std::string& path, const Fault& fault, int times) {
  std::lock_guard guard(lock_);
  for (int i = 0; i < times; ++i) faults_[path].push_back(fault);
}

std::vector<ReceivedRequest> TestHttpServer::Requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

int TestHttpServer::RequestCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(requests_.size());
}

int TestHttpServer::RequestCount(const std::string& path) const {
  std::lock_guard guard(lock_);
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                        [&](const ReceivedRequest& r) { return r.path == path; }));
}

void TestHttpServer::Stop() {
  if (stopping_.exchange(true)) return;
  // The accept thread is joined before the listener is closed, so it starts no connection thread
  // after the thread list has been taken.
  if (acceptThread_.joinable()) acceptThread_.join();
  CloseSocket(listener_);
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(lock_);
    // Shutting the sockets down ends their reads at once. The threads also check stopping_ within
    // one poll period, and each closes its own socket when it leaves Serve.
    for (const int socket : openSockets_) ShutdownSocket(socket);
    // The threads are moved out under the lock and joined outside it, because each one takes the
    // lock on its way out.
    threads.swap(connectionThreads_);
  }
  for (std::thread& thread : threads) thread.join();
}

void TestHttpServer::AcceptLoop() {
  while (!stopping_) {
    RefuseWhileDown();
    // Polling with a timeout lets the loop see stopping_ and any requested downtime at least every
    // 50 ms, instead of blocking in accept.
    if (PollSocket(listener_, kPollMs) <= 0) continue;
    const int socket = static_cast<int>(accept(listener_, nullptr, nullptr));
    if (socket < 0) continue;
    MakeNonBlocking(socket);
    ++connections_;
    std::lock_guard guard(lock_);
    openSockets_.push_back(socket);
    connectionThreads_.emplace_back([this, socket] { Serve(socket); });
  }
}

void TestHttpServer::Serve(int socket) {
  std::string pending;
  char buffer[4096];
  bool open = true;
  while (open && !stopping_) {
    // Only request heads are parsed. Bytes are gathered until a blank line, and whatever follows
    // stays pending as the start of the next request, so pipelined requests are answered in order.
    const std::size_t end = pending.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string raw = pending.substr(0, end + 4);
      pending.erase(0, end + 4);
      // HandleRequest returns false when the connection should end: after downtime, silence, a
      // cut, stalled or unframed body, or a failed send.
      open = HandleRequest(socket, raw);
      continue;
    }
    if (PollSocket(socket, kPollMs) <= 0) continue;
    const auto got = recv(socket, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  std::lock_guard guard(lock_);
  // The socket is removed from openSockets_ under the lock before it is closed, so Stop never
  // shuts down a number that has been closed and reused.
  openSockets_.erase(std::remove(openSockets_.begin(), openSockets_.end(), socket), openSockets_.end());
  CloseSocket(socket);
}

bool TestHttpServer::TakeFault(const std::string& path, Fault* fault) {
  std::lock_guard guard(lock_);
  auto it = faults_.find(path);
  if (it == faults_.end() || it->second.empty()) return false;
  *fault = it->second.front();
  it->second.pop_front();
  return true;
}

bool TestHttpServer::FindFile(const std::string& path, std::string* bytes) const {
  std::lock_guard guard(lock_);
  if (const auto it = files_.find(path); it != files_.end()) {
    *bytes = it->second;
    return true;
  }
  // Added files take precedence over the served folder. A path containing ".." is never looked up
  // on disk.
  if (root_.empty() || path.find("..") != std::string::npos) return false;
  // relative_path drops the leading "/", so "/a/b.bin" is read from root/a/b.bin instead of
  // replacing the root.
  std::ifstream in(root_ / platform::PathFromUtf8(path).relative_path(), std::ios::binary);
  if (!in) return false;
  *bytes = std::string(std::istreambuf_iterator<char>(in), {});
  return true;
}

bool TestHttpServer::SendAll(int socket, const char* data, std::size_t size) {
  constexpr std::size_t kPiece = 64 * 1024;
  while (size > 0) {
    if (stopping_) return false;
    // Each call sends at most 64 KiB. A partial send advances data and size by the amount sent; a
    // full buffer waits up to 50 ms for room and then tries again.
    const auto sent = send(socket, data, static_cast<int>(std::min(size, kPiece)), kSendFlags);
    if (sent < 0 && SendWouldBlock()) {
      PollSocket(socket, kPollMs, POLLOUT);
      continue;
    }
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

void TestHttpServer::WaitUntilClosedOrStopped(int socket) {
  char byte;
  while (!stopping_) {
    if (PollSocket(socket, kPollMs) <= 0) continue;
    // A peek that returns zero or less means the client closed the connection or it failed, which
    // ends the wait.
    if (recv(socket, &byte, 1, MSG_PEEK) <= 0) return;
    recv(socket, &byte, 1, 0);  // a byte from the client while stalled is dropped
  }
}

bool TestHttpServer::HandleRequest(int socket, const std::string& raw) {
  const ReceivedRequest request = ParseRequest(raw);
  {
    std::lock_guard guard(lock_);
    // Every request is recorded before any fault applies, including requests answered with silence
    // or a dropped connection.
    requests_.push_back(request);
  }
  Fault fault;
  const bool faulty = TakeFault(request.path, &fault);
  if (faulty && fault.kind == Fault::Kind::Status) {
    const std::string body = "error";
    const std::string answer = StatusHead(fault.status, "Scripted", "", body.size()) + body;
    return SendAll(socket, answer.data(), answer.size());
  }
  if (faulty && fault.kind == Fault::Kind::GoDown) {
    // The accept thread sees this value within one poll period. Once it clears the value, the
    // listener is closed and the wait below ends.
    downForMs_ = fault.delayMs;
    while (downForMs_ != 0 && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;  // closed unanswered once nothing listens any more
  }
  if (faulty && fault.kind == Fault::Kind::Silent) {
    WaitUntilClosedOrStopped(socket);
    return false;
  }
  if (faulty && fault.kind == Fault::Kind::Redirect) {
    const std::string answer = StatusHead(302, "Found", "Location: " + fault.location + "\r\n", 0);
    return SendAll(socket, answer.data(), answer.size());
  }
  std::string file;
  if (!FindFile(request.path, &file)) {
    const std::string answer = StatusHead(404, "Not Found", "", 0);
    return SendAll(socket, answer.data(), answer.size());
  }
  // NoContentLength also sends the whole file, but with Connection: close and no Content-Length,
  // so the client finds the end only when the connection closes.
  const bool ignoreRange = faulty && (fault.kind == Fault::Kind::IgnoreRange || fault.kind == Fault::Kind::NoContentLength);
  Answer answer = FileAnswer(file, ignoreRange ? std::string() : HeaderValue(raw, "Range"));
  if (faulty && fault.kind == Fault::Kind::NoContentLength) {
    answer.head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    answer.closeAfter = true;
  }
  if (!SendAll(socket, answer.head.data(), answer.head.size())) return false;
  return SendBody(socket, answer.body, answer.closeAfter, faulty ? &fault : nullptr);
}

// Sends the body as the fault says; false when the connection is to end afterwards.
bool TestHttpServer::SendBody(int socket, const std::string& body, bool closeAfter, const Fault* fault) {
  using Kind = Fault::Kind;
  // With no fault, IgnoreRange stands for plain sending, because it has no effect in SendBody; the
  // body then goes whole in a single piece.
  const Kind kind = fault ? fault->kind : Kind::IgnoreRange;
  const bool cut = kind == Kind::ShortBody || kind == Kind::CutMidBody || kind == Kind::Stall;
  // ShortBody, CutMidBody and Stall send only fault->bytes of the body, or all of it if the body
  // is shorter, while the head still gives the full answer length.
  const std::size_t count = cut ? std::min(fault->bytes, body.size()) : body.size();
  // Slow sends pieces of fault->bytes with delayMs between them; for 10 bytes with bytes=4 the
  // pieces are 4, 4 and 2. Otherwise the piece is larger than the count, so the loop runs once.
  const std::size_t piece = kind == Kind::Slow && fault->bytes > 0 ? fault->bytes : count + 1;
  for (std::size_t sent = 0; sent < count && !stopping_; sent += piece) {
    const std::size_t n = std::min(piece, count - sent);
    // Counted before the bytes go: a client that has read them may ask for the count at once.
    bodyBytesSent_ += n;
    if (!SendAll(socket, body.data() + sent, n)) {
      bodyBytesSent_ -= n;  // a piece that did not go whole is not counted
      return false;
    }
    if (kind == Kind::Slow) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
  }
  if (kind == Kind::Stall) WaitUntilClosedOrStopped(socket);
  if (kind == Kind::CutMidBody) {
    const linger reset{1, 0};  // close with RST instead of FIN
    setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof(reset));
  }
  // A cut body or an answer without a length ends the connection; otherwise the connection stays
  // open for the next request.
  return !cut && !closeAfter;
}

}  // namespace testsupport
