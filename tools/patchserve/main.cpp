// patchserve: serves a directory over HTTP on the loopback interface, with byte ranges, so the
// patcher can be tried and tested against a patch server tree without installing a web server.
// The first line on standard output is "listening on 127.0.0.1:PORT", so scripts that start it on
// a free port (port 0) can read where it listens.
#include <httplib.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/path_text.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";

struct Options {
  std::string root;
  int port = 0;
  bool quiet = false;
};

// Binds to the chosen port, or to a free one for port 0; the bound port, or -1.
int Bind(httplib::Server& server, int port) {
  if (port == 0) return server.bind_to_any_port(kLoopback);
  return server.bind_to_port(kLoopback, port) ? port : -1;
}

void LogRequests(httplib::Server& server) {
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::string range = request.get_header_value("Range");
    std::fprintf(stderr, "%s %s %d%s%s\n", request.method.c_str(), request.path.c_str(),
                 response.status, range.empty() ? "" : " ", range.c_str());
  });
}

int Serve(const Options& options) {
  if (!std::filesystem::is_directory(platform::PathFromUtf8(options.root))) {
    std::fprintf(stderr, "patchserve: not a directory: %s\n", options.root.c_str());
    return 2;
  }
  httplib::Server server;
  if (!server.set_mount_point("/", options.root)) {
    std::fprintf(stderr, "patchserve: cannot serve %s\n", options.root.c_str());
    return 2;
  }
  if (!options.quiet) LogRequests(server);
  int port = Bind(server, options.port);
  if (port < 0) {
    std::fprintf(stderr, "patchserve: cannot listen on %s:%d\n", kLoopback, options.port);
    return 2;
  }
  std::printf("listening on %s:%d\n", kLoopback, port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"patchserve: serve a patch server tree over HTTP on 127.0.0.1, with byte ranges"};
  Options options;
  app.add_option("DIR", options.root, "Directory to serve (the patch server's document root)")
      ->required();
  app.add_option("--port", options.port, "Port to listen on; 0 or absent picks a free port")
      ->check(CLI::Range(0, 65535));
  app.add_flag("--quiet", options.quiet, "Do not log requests on standard error");
  CLI11_PARSE(app, argc, argv);
  return Serve(options);
}
