/*
 * Builds the reports of patchctl update as Events and prints them in one of three forms that Make
 * picks: compact JSON objects one per line, plain lines for a file or pipe, or two bars and a
 * status line redrawn in place on a terminal. Each event function goes through Build, which puts
 * the "event" name first and attaches the person's line and its kind. Each output guards its
 * printing with its own mutex. Throttles, or the terminal's redraw interval, thin the reports that
 * supersede each other, and a progress event marked last always passes.
 */
#include "update_output.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "output.h"

namespace patchctl {
namespace {

using Clock = std::chrono::steady_clock;

Event Build(std::string_view name, nlohmann::ordered_json fields, std::string line,
           Event::Kind kind = Event::Kind::kLine) {
  // The name is set first so that, because ordered_json keeps insertion order, "event" leads every
  // object. A field also named "event" would replace its value in place.
  nlohmann::ordered_json object = {{"event", std::string(name)}};
  for (auto& [key, value] : fields.items()) object[key] = value;
  return Event{std::move(object), std::move(line), kind};
}

std::string Mebibytes(std::uint64_t bytes) {
  char text[32];
  // Dividing by 2^20 with one decimal: 3670016 bytes gives "3.5 MiB". Even the largest uint64_t
  // value fits in the 32 bytes.
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// Gives the 1-based count against the total, such as Of(3, 10) giving "3/10".
std::string Of(std::size_t file, std::size_t files) { return std::to_string(file) + "/" + std::to_string(files); }

void WriteLine(std::FILE* stream, std::string_view text) {
  // The "%.*s" form bounds the print by size because a string_view need not end in a null. The
  // flush right after lets a reader of a pipe see each line at once.
  std::fprintf(stream, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stream);
}

// Lets a series of reports through at most once per interval, and the last one of the series.
class Throttle {
 public:
  explicit Throttle(Clock::duration interval) : interval_(interval) {}
  bool Pass(bool last) {
    const auto now = Clock::now();
    // The first call always passes because passed_ is still false, and a last report always
    // passes. With a 1 s interval, calls at 0 s, 0.4 s and 1.1 s pass, drop and pass. A passing
    // last report also restarts the interval.
    if (!last && passed_ && now - lastPass_ < interval_) return false;
    passed_ = true;
    lastPass_ = now;
    return true;
  }

 private:
  Clock::duration interval_;
  bool passed_ = false;
  Clock::time_point lastPass_{};
};

class JsonOutput : public UpdateOutput {
 public:
  void Emit(const Event& event) override {
    std::lock_guard lock(lock_);
    // Progress goes out at most every 250 ms, while every other kind is written each time.
    if (event.kind == Event::Kind::kProgress && !progress_.Pass(event.last)) return;
    // Dumping with indent -1 keeps the object on one line. The replace handler puts U+FFFD in
    // place of invalid UTF-8 instead of throwing.
    WriteLine(stdout, event.fields.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
  void Bar(bool, std::optional<std::u16string_view>, int, int, bool, bool) override {}
  void Status(std::u16string_view, bool) override {}
  void Done() override { std::fflush(stdout); }

 private:
  std::mutex lock_;
  Throttle progress_{std::chrono::milliseconds(250)};
};

// Output to a file or a pipe: every line stays, so reports that supersede each other are thinned.
class PlainOutput : public UpdateOutput {
 public:
  void Emit(const Event& event) override {
    std::lock_guard lock(lock_);
    // Events whose line is empty, such as fileDone and result, exist only for JSON and print
    // nothing here.
    if (event.line.empty()) return;
    if (event.kind == Event::Kind::kProgress && !progress_.Pass(event.last)) return;
    WriteLine(event.kind == Event::Kind::kError ? stderr : stdout, event.line);
  }
  void Bar(bool total, std::optional<std::u16string_view> text, int current, int max, bool setBar,
           bool downloading) override {
    // Reports of one series (the patch information's download, the pack merge) every second at
    // most; those of the downloads are the progress events'.
    if (downloading || !text) return;
    std::lock_guard lock(lock_);
    // The total and file bars share this one throttle, so together they print at most once a
    // second.
    if (!bars_.Pass(false)) return;
    const std::string counts =
        setBar ? " [" + std::to_string(current) + "/" + std::to_string(max) + "]" : std::string();
    WriteLine(stdout, (total ? "total: " : "file: ") + Utf8(*text) + counts);
  }
  void Status(std::u16string_view text, bool transient) override {
    std::lock_guard lock(lock_);
    // An empty text never prints. A lasting status always prints, and a transient one prints at
    // most once a second.
    if (!text.empty() && (!transient || transient_.Pass(false))) WriteLine(stdout, Utf8(text));
  }
  void Done() override { std::fflush(stdout); }

 private:
  std::mutex lock_;
  Throttle progress_{std::chrono::seconds(1)};
  Throttle bars_{std::chrono::seconds(1)};
  Throttle transient_{std::chrono::seconds(1)};
};

// Two bars and a status line redrawn in place, at most ten times a second; other lines scroll
// above them.
class TerminalOutput : public UpdateOutput {
 public:
  void Emit(const Event& event) override {
    if (event.line.empty() || event.kind == Event::Kind::kProgress) return;  // the bars show it
    std::lock_guard lock(lock_);
    // The bars are wiped first so that the line takes their place. The forced redraw then puts
    // them back below it without waiting out the 100 ms.
    Clear();
    WriteLine(event.kind == Event::Kind::kError ? stderr : stdout, event.line);
    Redraw(true);
  }
  void Bar(bool total, std::optional<std::u16string_view> text, int current, int max, bool setBar,
           bool) override {
    std::lock_guard lock(lock_);
    Line& line = total ? total_ : file_;
    // A text of nullopt keeps the bar's old text, and the fraction changes only when setBar is
    // set. A max of 0 or less gives 0 instead of dividing: current 3 of max 4 gives 0.75.
    if (text) line.text = Utf8(*text);
    if (setBar) line.fraction = max > 0 ? static_cast<double>(current) / max : 0.0;
    Redraw(false);
  }
  void Status(std::u16string_view text, bool) override {
    std::lock_guard lock(lock_);
    // The status is replaced even by an empty text, which blanks the status line.
    status_ = Utf8(text);
    Redraw(false);
  }
  void Done() override {
    std::lock_guard lock(lock_);
    // A drawing leaves the cursor at the end of the status line. Without these newlines, later
    // shell output would land on the bars.
    if (drawn_) std::fputs("\n\n\n", stdout);
    drawn_ = false;
    std::fflush(stdout);
  }

 private:
  struct Line {
    std::string text;
    double fraction = 0;
  };

  static std::string Render(const Line& line) {
    constexpr int kWidth = 30;
    // Clamping to 0..1 keeps filled between 0 and kWidth, so neither std::string length can go
    // negative.
    const double fraction = line.fraction < 0 ? 0 : line.fraction > 1 ? 1 : line.fraction;
    // The bar cell count is truncated, not rounded: 0.75 of 30 cells gives 22 '#', 8 '.', and
    // "75%".
    const int filled = static_cast<int>(fraction * kWidth);
    return "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
           std::to_string(static_cast<int>(fraction * 100)) + "%  " + line.text;
  }
  // Moves back over the three lines of the last drawing and blanks them.
  void Clear() {
    // The escape sequences are carriage return, up two lines and erase to the end of the screen.
    // Because the status line has no newline, going up two from it lands on the file bar.
    if (drawn_) std::fputs("\r\x1b[2A\x1b[J", stdout);
    drawn_ = false;
  }
  void Redraw(bool force) {
    const auto now = Clock::now();
    // The first drawing always happens because drawn_ is false. A change arriving within 100 ms is
    // kept in file_, total_ and status_ and shows at the next drawing.
    if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    Clear();
    std::fprintf(stdout, "%s\n%s\n\x1b[2K%s", Render(file_).c_str(), Render(total_).c_str(), status_.c_str());
    std::fflush(stdout);
    drawn_ = true;
    lastDraw_ = now;
  }

  std::mutex lock_;
  bool drawn_ = false;
  Clock::time_point lastDraw_{};
  Line file_, total_;
  std::string status_;
};

}  // namespace

Event StageEvent(std::string_view text) { return Build("stage", {{"text", std::string(text)}}, std::string(text)); }

Event PlanEvent(std::size_t files, std::uint64_t bytes) {
  return Build("plan", {{"files", files}, {"bytes", bytes}},
              "downloading " + std::to_string(files) + " files, " + Mebibytes(bytes));
}

Event FileStartEvent(std::size_t file, std::size_t files, std::string_view name, std::uint64_t size) {
  return Build("fileStart", {{"file", file}, {"files", files}, {"name", std::string(name)}, {"size", size}},
              "fetching " + Of(file, files) + " " + std::string(name) + " (" + std::to_string(size) + " bytes)");
}

Event FileDoneEvent(std::size_t file, std::size_t files, std::string_view name, std::uint64_t size) {
  return Build("fileDone", {{"file", file}, {"files", files}, {"name", std::string(name)}, {"size", size}}, "");
}

Event ProgressEvent(const ProgressFigures& f) {
  Event event = Build("progress",
                     {{"file", f.file},
                      {"files", f.files},
                      {"fileBytes", f.fileBytes},
                      {"fileSize", f.fileSize},
                      {"bytes", f.bytes},
                      {"totalBytes", f.totalBytes},
                      {"bytesPerSecond", f.bytesPerSecond}},
                     "progress: file " + Of(f.file, f.files) + ", " + Mebibytes(f.bytes) + " of " +
                         Mebibytes(f.totalBytes) + ", " + std::to_string(f.bytesPerSecond / 1024) + " KiB/s",
                     Event::Kind::kProgress);
  // Copying last lets the throttles print the final report of a series whatever the time.
  event.last = f.last;
  return event;
}

Event FinishedEvent(std::string_view text) { return Build("finished", {{"text", std::string(text)}}, std::string(text)); }

Event ErrorEvent(std::string_view text) {
  // The kError kind sends the line to standard error in the plain and terminal forms, while JSON
  // writes it to standard output like any event.
  return Build("error", {{"text", std::string(text)}}, std::string(text), Event::Kind::kError);
}

Event ResultEvent(int exitCode, std::string_view result, std::string_view reason) {
  return Build("result", {{"exitCode", exitCode}, {"result", std::string(result)}, {"reason", std::string(reason)}}, "");
}

std::unique_ptr<UpdateOutput> UpdateOutput::Make(Form form) {
  switch (form) {
    case Form::kJson: return std::make_unique<JsonOutput>();
    case Form::kTerminal: return std::make_unique<TerminalOutput>();
    case Form::kPlain: break;
  }
  // kPlain, and any value no case matches, falls through to the plain output.
  return std::make_unique<PlainOutput>();
}

}  // namespace patchctl
