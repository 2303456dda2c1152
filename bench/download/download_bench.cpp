// Fetches one URL into one file through CHttp::DownloadFile, the way the patcher fetches a patch
// file, and prints the bytes and the seconds it took. Driven by bench/download/run.
#include <chrono>
#include <cstdio>
#include <string>

#include "net/http_client.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL LOCAL-FILE\n", argv[0]);
    return 2;
  }
  net::TransferContext context;
  context.startDirectory = std::filesystem::current_path();
  net::CHttp http(context);
  std::u16string url = platform::Utf8ToWide(argv[1]);
  const auto start = std::chrono::steady_clock::now();
  const int ok = http.DownloadFile(url, platform::Utf8ToWide(argv[2]));
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf("%u bytes in %.3f s\n", http.GetDownloadedBytes(), seconds.count());
  return ok ? 0 : 1;
}
