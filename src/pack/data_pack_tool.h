// DataPackTool rewrites the game's data pack (Datas.sai and Datas.sac). Update mode merges every
// file below a source directory into an existing pack; build mode makes a new pack from a
// directory. The new pack is written as Tmp.sai/Tmp.sac and put in place only when complete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pack/pack_index.h"
#include "platform/files.h"

namespace pack {

// Progress and error reports of a run. Texts are zero-terminated strings in the ANSI code page;
// ok is 1 for progress and 0 for an error report.
class IArcCallback {
 public:
  virtual ~IArcCallback() = default;
  virtual void OnStatus(const char* text, int ok) = 0;
  // count: the number of entries to process (0 with an error report)
  virtual void OnBegin(const char* text, int ok, int count) = 0;
  virtual void OnFile(const char* text) = 0;
  // bytes just copied for the file named by the last OnFile
  virtual void OnProgress(std::uint32_t bytes) = 0;
  virtual void OnEnd(const char* text, int ok) = 0;
};

inline constexpr std::uint32_t kPackModeBuild = 0;
inline constexpr std::uint32_t kPackModeUpdate = 2;

inline constexpr const char* kPackIndexName = "Datas.sai";
inline constexpr const char* kPackContentName = "Datas.sac";
inline constexpr const char* kTempIndexName = "Tmp.sai";
inline constexpr const char* kTempContentName = "Tmp.sac";

// Points between the steps that put a finished pack in place; a test stops the process there.
enum class ReplaceStep {
  TemporariesWritten,  // Tmp.sac and Tmp.sai complete and flushed, nothing renamed yet
  ContentReplaced,     // Tmp.sac has become Datas.sac; Tmp.sai waits
  IndexReplaced,       // Tmp.sai has become Datas.sai
};
using ReplaceStepHook = std::function<void(ReplaceStep)>;

// Finishes a replacement that an earlier run left half done (the new content in place, its
// index still under the temporary name). True when nothing is pending afterwards.
bool FinishPendingReplacement(const platform::Path& packDirectory);

class DataPackTool {
 public:
  DataPackTool() = default;

  void SetMode(std::uint32_t mode) { mode_ = mode; }
  void SetListener(IArcCallback* listener) { listener_ = listener; }
  // Directories as text, UTF-8 on this platform; "\" and "/" both separate components. The
  // directories and the pack files in them are found without regard to case, as on Windows;
  // reports name a source file by the source directory as given and the file's pack name.
  void SetSourceDirectory(std::string_view directory) { sourceText_ = directory; }
  void SetPackDirectory(std::string_view directory) { packText_ = directory; }

  // Runs the chosen mode; any other mode does nothing. Synchronous, reports to the listener.
  void Run();
  std::uint32_t GetResult() const { return result_; }
  IArcCallback* GetListener() const { return listener_; }

  // The index of the last run, as written.
  const PackIndex& index() const { return index_; }
  // Test seam: called between the replacement steps.
  void SetReplaceStepHook(ReplaceStepHook hook) { replaceHook_ = std::move(hook); }

 private:
  void UpdatePack();
  void BuildPack();

  std::string sourceText_;
  std::string packText_;
  std::uint32_t mode_ = kPackModeBuild;
  std::uint32_t result_ = 0;
  IArcCallback* listener_ = nullptr;
  PackIndex index_;
  ReplaceStepHook replaceHook_;
};

// A file found below a source directory: its pack name and its path relative to the directory.
struct ListedFile {
  std::string name;            // upper-cased ANSI name with "\" separators
  platform::Path relative;     // as on disk
};

// Every file below root whose name (and whose directories' names) do not begin with '.'. Each
// directory's entries are taken in byte order of their names; a subdirectory's files appear where
// the subdirectory was met. A name met twice (names that differ only in case) is listed once, the
// later files of that name going to `alsoMet` when given; a directory reached again below itself
// (a link back up the tree) is not entered.
std::vector<ListedFile> ListFilesRecursive(const platform::Path& root, std::vector<ListedFile>* alsoMet = nullptr);

}  // namespace pack
