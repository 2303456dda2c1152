// The UI thread: start-up of the window system and the hand-over of work from other threads.
// Windows are touched on the UI thread only; a worker hands its work over with PostToUi
// (returns at once) or RunOnUi (returns when the work has run). Never make the UI thread wait
// for a worker that may itself be waiting in RunOnUi.
#pragma once

#include <functional>

namespace uikit {

// Opens the display and makes the calling thread the UI thread. False without a display.
bool Initialize();
bool IsInitialized();
bool IsUiThread();

// Runs `work` on the UI thread later, in order of posting, from any thread.
void PostToUi(std::function<void()> work);
// Runs `work` on the UI thread after `delayMs`, from any thread.
void PostToUiAfter(int delayMs, std::function<void()> work);
// Runs `work` on the UI thread and waits for it; on the UI thread it runs at once.
void RunOnUi(const std::function<void()>& work);

// Runs `work` on a thread of its own and returns when it has finished; called on the UI
// thread, the windows keep answering meanwhile (mind that their handlers may run again).
void RunAside(const std::function<void()>& work);

// Handles pending window-system events without waiting (UI thread).
void PumpPending();
// Handles events until `done` is true or `timeoutMs` has passed; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

}  // namespace uikit
