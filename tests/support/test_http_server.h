// An HTTP/1.1 server inside a test process, on a free port of 127.0.0.1, for the transfer and
// engine tests. It serves in-memory files and/or one directory with byte ranges
// ("Range: bytes=N-" and "bytes=N-M") and keep-alive connections, records every request's raw
// header block exactly as received, and misbehaves on request, per path:
//
//   TestHttpServer server;
//   server.AddFile("/patch/a.zip", bytes);            // or server.ServeDirectory(dir)
//   server.Script("/patch/a.zip", Fault::Status(404), 3);   // the next 3 requests get 404
//   server.Script("/patch/a.zip", Fault::ShortBody(100));   // then one short body
//   std::u16string url = u"http://" + server.Host16() + u"/patch/a.zip";
//   ... server.RequestCount("/patch/a.zip"), server.Requests()[0].raw ...
//
// Faults are used up in the order they were scripted; a request with no fault left is served
// normally. Paths are compared after percent-decoding, without the query.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct Fault {
  enum class Kind {
    Status,           // answer with `status` and a short text body
    ShortBody,        // announce the full length, send `bytes` of the body, close the connection
    CutMidBody,       // the same, but reset the connection (RST) instead of closing it
    Stall,            // announce the full length, send `bytes` of the body, then send nothing
    IgnoreRange,      // answer 200 with the whole file even when a range was asked for
    NoContentLength,  // answer 200 with the whole file and no Content-Length; close to end it
    Redirect,         // answer 302 with Location: `location`
    Slow,             // serve normally, in pieces of `bytes` with `delayMs` between them
    Silent,           // read the request and answer nothing at all
    GoDown,           // close the connection unanswered and refuse connections for `delayMs`
  };
  Kind kind = Kind::Status;
  int status = 404;
  std::size_t bytes = 0;
  std::string location;
  int delayMs = 0;

  static Fault Status(int code) { return Make(Kind::Status, code, 0); }
  static Fault ShortBody(std::size_t sent) { return Make(Kind::ShortBody, 0, sent); }
  static Fault CutMidBody(std::size_t sent) { return Make(Kind::CutMidBody, 0, sent); }
  static Fault Stall(std::size_t sent) { return Make(Kind::Stall, 0, sent); }
  static Fault IgnoreRange() { return Make(Kind::IgnoreRange, 0, 0); }
  static Fault NoContentLength() { return Make(Kind::NoContentLength, 0, 0); }
  static Fault Redirect(std::string to) { return Make(Kind::Redirect, 302, 0, std::move(to)); }
  static Fault Slow(std::size_t piece, int delayMs) { return Make(Kind::Slow, 0, piece, {}, delayMs); }
  static Fault Silent() { return Make(Kind::Silent, 0, 0); }
  static Fault GoDown(int forMs) { return Make(Kind::GoDown, 0, 0, {}, forMs); }

 private:
  static Fault Make(Kind kind, int status, std::size_t bytes, std::string location = {}, int delayMs = 0) {
    Fault fault;
    fault.kind = kind;
    fault.status = status;
    fault.bytes = bytes;
    fault.location = std::move(location);
    fault.delayMs = delayMs;
    return fault;
  }
};

struct ReceivedRequest {
  std::string raw;     // request line and header lines up to and including the blank line
  std::string method;
  std::string path;    // percent-decoded, without the query
  std::chrono::steady_clock::time_point at;  // when it arrived
};

class TestHttpServer {
 public:
  TestHttpServer();  // listening when constructed; throws when no socket can be had
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string Host() const;        // "127.0.0.1:<port>"
  std::u16string Host16() const;
  std::string Url(const std::string& path) const;  // "http://127.0.0.1:<port>" + path

  void AddFile(const std::string& path, std::string bytes);  // path starts with "/"
  void ServeDirectory(const std::filesystem::path& root);     // files not added in memory
  void Script(const std::string& path, const Fault& fault, int times = 1);

  std::vector<ReceivedRequest> Requests() const;
  int RequestCount() const;
  int RequestCount(const std::string& path) const;
  // Body bytes handed to clients; counted before they go, so never below what a client received.
  std::uint64_t BodyBytesSent() const { return bodyBytesSent_; }
  int ConnectionsAccepted() const { return connections_; }

  // Ends stalled responses and closes every connection; the destructor does it too.
  void Stop();

 private:
  void AcceptLoop();
  void Listen(std::uint16_t port);  // throws when the socket cannot be had
  void RefuseWhileDown();
  void Serve(int socket);
  bool HandleRequest(int socket, const std::string& raw);
  bool TakeFault(const std::string& path, Fault* fault);
  bool FindFile(const std::string& path, std::string* bytes) const;
  bool SendAll(int socket, const char* data, std::size_t size);
  bool SendBody(int socket, const std::string& body, bool closeAfter, const Fault* fault);
  void WaitUntilClosedOrStopped(int socket);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> downForMs_{0};  // a GoDown asked the accept loop to refuse for this long
  std::atomic<std::uint64_t> bodyBytesSent_{0};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;

  mutable std::mutex lock_;
  std::map<std::string, std::string> files_;
  std::filesystem::path root_;
  std::map<std::string, std::deque<Fault>> faults_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> connectionThreads_;
  std::vector<int> openSockets_;
};

}  // namespace testsupport
