#include "uikit/ui_thread.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "uikit/gtk/surface_private.h"

namespace uikit {
namespace {

std::atomic<bool> g_initialized{false};
std::thread::id g_uiThread;

gboolean RunPosted(gpointer data) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  (*work)();
  return G_SOURCE_REMOVE;
}

}  // namespace

bool Initialize() {
  if (g_initialized) return true;
  EnsureFontSetup();
  EnsureSkinBundle();
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // The skin is dark; the stock message boxes and scroll bars follow it.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  g_uiThread = std::this_thread::get_id();
  g_initialized = true;
  return true;
}

bool IsInitialized() { return g_initialized; }
bool IsUiThread() { return g_initialized && std::this_thread::get_id() == g_uiThread; }

void PostToUi(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, RunPosted, new std::function<void()>(std::move(work)), nullptr);
}

void PostToUiAfter(int delayMs, std::function<void()> work) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, std::max(0, delayMs), RunPosted, new std::function<void()>(std::move(work)),
                     nullptr);
}

void PumpPending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A short wake-up keeps the deadline honest while no event arrives; at the lowest priority,
  // so it never keeps drawing from running.
  guint tick = g_timeout_add_full(G_PRIORITY_LOW, 10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr,
                                  nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

}  // namespace uikit
