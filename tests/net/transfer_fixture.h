// A client, its shared context and an in-process server, in a fresh current directory.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "net/http_client.h"
#include "platform/path_text.h"
#include "support/sandbox.h"
#include "support/test_http_server.h"

namespace net {

// Bytes that differ from position to position, so a misplaced chunk shows.
inline std::string PatternBytes(std::size_t size, unsigned seed = 7) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed + i / 251) & 0xFF);
  return bytes;
}

// The header block every request carries, in order and spelling, after the request line and Host.
inline std::string ExpectedRequest(const std::string& path, const std::string& host, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: " + host +
         "\r\nAccept:*/*\r\nAccept-Language:zh-cn\r\nUser-Agent:VovUdede\r\nConnection:Keep-Alive\r\n"
         "Cache-Control:no-cache\r\nPragma:no-cache\r\n" +
         extra + "\r\n";
}

class TransferTest : public testsupport::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    context_.startDirectory = dir();
    http_.SetTiming(FastTiming());
  }

  void TearDown() override {
    http_.StopDownloadThread();  // before the directory goes
    Sandbox::TearDown();
  }

  static TransferTiming FastTiming() {
    TransferTiming timing;
    timing.stallTimeoutMs = 1500;
    timing.connectTimeoutMs = 5000;
    timing.retryBackoffFirstMs = 5;
    timing.retryBackoffMaxMs = 40;
    return timing;
  }

  std::u16string Url(const std::string& path) const {
    const std::string url = server_.Url(path);
    return std::u16string(url.begin(), url.end());
  }

  std::u16string Local(const std::string& name) const { return platform::PathToWide(dir() / platform::PathFromUtf8(name)); }

  // Waits (bounded) for the worker to say it has finished.
  bool WaitForWorker(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!context_.downloadThreadFinished && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return context_.downloadThreadFinished;
  }

  testsupport::TestHttpServer server_;
  TransferContext context_;
  CHttp http_{context_};
};

}  // namespace net
