// What the launcher says while it checks, mends or installs the game from the content store of
// the patch server, and what it says at the end. Needs no window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/store_session.h"

namespace ui {

// Asked at start when the installed files are no longer as the last check left them.
inline constexpr char16_t kQuickCheckOffer[] =
    u"检测到部分游戏文件自上次检查后发生了变化，可能已经损坏。\n是否现在检查并修复游戏?";

// "1.5 MB", "12 KB": a size as the player reads it.
std::u16string SizeText(std::uint64_t bytes);

// The animated line while the task is in a stage.
std::u16string StoreStageText(engine::StoreTask task, engine::StoreStage stage);

// The file line while files are checked, the total line while pieces are fetched:
// "已检查 1.5 MB / 3.0 MB", "已下载 12 KB / 1.5 MB".
std::u16string StoreProgressLine(engine::StoreStage stage, std::uint64_t done, std::uint64_t total);

// Files (and data pack entries) that a repair found missing or damaged: what it mended.
std::size_t MendedFiles(const engine::StoreReport& report);

// The box at the end of a check and repair, or of an install.
std::u16string StoreEndMessage(engine::StoreTask task, engine::StoreResult result, const engine::StoreReport& report);

// The offer to install the game into the launcher's folder, naming the download.
std::u16string InstallOffer(std::uint64_t bytesToFetch);

}  // namespace ui
