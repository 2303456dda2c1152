// Fetches one URL into one file through CHttp, the way the patcher fetches a patch file, and
// prints the bytes and the seconds it took. Driven by bench/download/run.
//   bench_download URL LOCAL-FILE           a direct DownloadFile call, no resume record
//   bench_download --worker URL LOCAL-FILE  the download worker, writing the file's resume record
//                                           to download.ifo beside LOCAL-FILE after every chunk
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kScheme = "http://";

// The file as the only entry of a plan: server "host:port" and entry "path" of the URL.
bool FetchWithWorker(net::CHttp& http, net::TransferContext& context, std::string_view url,
                     const std::u16string& local) {
  if (url.substr(0, kScheme.size()) != kScheme) return false;
  const std::string_view rest = url.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  if (!platform::WriteWholeFile(context.RecordFilePath(), std::string(4, '\0'))) return false;
  http.SetServer(platform::Utf8ToWide(rest.substr(0, slash)));
  http.AddUrl(platform::Utf8ToWide(rest.substr(slash + 1)));
  http.AddLocalPath(local);
  if (!http.StartDownloadThread()) return false;
  while (!http.WaitForWorkerEnd(1000)) {
  }
  http.StopDownloadThread();
  const bool recorded = platform::FileLength(context.RecordFilePath()) == net::RecordOffset(1);
  platform::EraseFile(context.RecordFilePath());
  return recorded;
}

}  // namespace

int main(int argc, char** argv) {
  const bool worker = argc == 4 && std::string_view(argv[1]) == "--worker";
  if (argc != 3 && !worker) {
    std::fprintf(stderr, "usage: %s [--worker] URL LOCAL-FILE\n", argv[0]);
    return 2;
  }
  const std::string url = argv[argc - 2];
  const std::u16string local = platform::Utf8ToWide(argv[argc - 1]);
  net::TransferContext context;
  context.startDirectory = std::filesystem::absolute(platform::PathFromWide(local)).parent_path();
  net::CHttp http(context);
  const auto start = std::chrono::steady_clock::now();
  bool ok = false;
  if (worker) {
    ok = FetchWithWorker(http, context, url, local);
  } else {
    std::u16string wideUrl = platform::Utf8ToWide(url);
    // A patch file, not one of the small files that a direct call is bounded to by default.
    ok = http.DownloadFile(wideUrl, local, std::numeric_limits<std::uint64_t>::max()) == 1;
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  const auto bytes = platform::FileLength(platform::PathFromWide(local)).value_or(0);
  std::printf("%llu bytes in %.3f s\n", static_cast<unsigned long long>(bytes), seconds.count());
  return ok ? 0 : 1;
}
