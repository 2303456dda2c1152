// What patchctl update tells about a run. Everything it reports is an Event: one JSON object per
// line with --json, a line for a person otherwise, with progress redrawn in place on a terminal and
// printed at most once a second when the output is a file or a pipe. A new kind of report is one
// more function below that builds an Event; the outputs print every kind alike.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace patchctl {

struct Event {
  enum class Kind {
    kLine,      // a line on standard output
    kProgress,  // superseded by the next progress event: printed at most a few times a second
    kError,     // standard error for a person
  };
  nlohmann::ordered_json fields;  // "event" first, then the fields of its kind
  std::string line;               // what a person reads; empty: nothing outside JSON
  Kind kind = Kind::kLine;
  bool last = false;  // a progress event that ends a series: printed whatever the time
};

// Figures of a progress event (bytes of this run only for the speed).
struct ProgressFigures {
  std::size_t file = 0;  // 1-based
  std::size_t files = 0;
  std::uint64_t fileBytes = 0, fileSize = 0;
  std::uint64_t bytes = 0, totalBytes = 0;
  std::uint64_t bytesPerSecond = 0;
  bool last = false;
};

Event StageEvent(std::string_view text);
Event PlanEvent(std::size_t files, std::uint64_t bytes);
Event FileStartEvent(std::size_t file, std::size_t files, std::string_view name, std::uint64_t size);
Event FileDoneEvent(std::size_t file, std::size_t files, std::string_view name, std::uint64_t size);
Event ProgressEvent(const ProgressFigures& figures);
Event FinishedEvent(std::string_view text);
Event ErrorEvent(std::string_view text);
// exitCode: the command's; result: how the session ended; reason: why it failed (empty on success).
Event ResultEvent(int exitCode, std::string_view result, std::string_view reason);

class UpdateOutput {
 public:
  enum class Form { kJson, kTerminal, kPlain };
  static std::unique_ptr<UpdateOutput> Make(Form form);
  virtual ~UpdateOutput() = default;

  virtual void Emit(const Event& event) = 0;
  // The session's own bar and status texts, as the progress window shows them: bars on a
  // terminal; plain lines outside the downloads (which progress events report); nothing in JSON.
  virtual void Bar(bool total, std::optional<std::u16string_view> text, int current, int max, bool setBar,
                   bool downloading) = 0;
  // transient: a text that the next one replaces at once (the unpacking count of every entry).
  virtual void Status(std::u16string_view text, bool transient) = 0;
  // The run has ended: leaves the terminal below the bars and flushes.
  virtual void Done() = 0;
};

}  // namespace patchctl
