// The skin bundle compiled into the program and the font names the windows ask for.
#include <fontconfig/fontconfig.h>

#include <mutex>

#include "uikit/gtk/surface_private.h"

extern "C" void autopatch_skin_register_resource(void);

namespace uikit {
namespace {

// The windows name the system's Song face; here it is the installed CJK face, with the same
// face for the Latin letters so mixed captions keep one look.
constexpr char kFontAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>宋体</family>
    <prefer><family>Noto Sans CJK SC</family><family>Noto Serif CJK SC</family><family>WenQuanYi Zen Hei</family></prefer>
  </alias>
  <alias binding="same">
    <family>SimSun</family>
    <prefer><family>Noto Sans CJK SC</family><family>Noto Serif CJK SC</family></prefer>
  </alias>
</fontconfig>
)";

}  // namespace

void EnsureFontSetup() {
  static std::once_flag once;
  std::call_once(once, [] {
    FcInit();
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(kFontAliases), FcTrue);
  });
}

void EnsureSkinBundle() {
  static std::once_flag once;
  std::call_once(once, [] { autopatch_skin_register_resource(); });
}

}  // namespace uikit

#if defined(__SANITIZE_ADDRESS__)
// The toolkit libraries are built without frame pointers; the slow unwinder sees through them,
// so a leak is told apart by who asked for the memory, not only by g_malloc.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

// Leak checking in sanitizer builds: the font, text and toolkit libraries keep process-wide
// caches that they never free; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libEGL\n"
         "leak:libGLX\n"
         "leak:libepoxy\n";
}
#endif
