// The program's own resources (the skin's bitmaps) and the fonts the windows ask for.
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "uikit/win32/surface_private.h"

namespace uikit {
namespace {

int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool IsInstalled(const std::u16string& face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  face.copy(reinterpret_cast<char16_t*>(wanted.lfFaceName), LF_FACESIZE - 1);
  bool found = false;
  HDC screen = ::CreateCompatibleDC(nullptr);
  ::EnumFontFamiliesExW(screen, &wanted, NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
  ::DeleteDC(screen);
  return found;
}

bool IsSong(const std::u16string& face) { return face == u"宋体" || face == u"SimSun"; }

// The windows name the system's Song face ("宋体", SimSun). A system without it (Wine, or a
// Windows without the Chinese fonts) gets an installed CJK face instead of boxes.
std::u16string InstalledFace(const std::u16string& face) {
  if (!IsSong(face)) return face;
  static const std::u16string song = [] {
    for (const char16_t* candidate : {u"SimSun", u"宋体", u"Noto Sans CJK SC", u"Noto Serif CJK SC",
                                      u"WenQuanYi Zen Hei", u"Microsoft YaHei"})
      if (IsInstalled(candidate)) return std::u16string(candidate);
    return std::u16string(u"SimSun");
  }();
  return song;
}

int AverageCharWidth(const LOGFONTW& description) {
  HFONT font = ::CreateFontIndirectW(&description);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  ::DeleteObject(font);
  return metrics.tmAveCharWidth;
}

// A width asked of the Song face is half the width of a Chinese character, as that face's
// average character is. A stand-in face averages otherwise: its natural average is scaled by
// what the width asks of the Song face, so the characters come out as wide as the Song face's.
int CharWidthFor(const Font& font, const LOGFONTW& natural, bool standIn) {
  if (font.Width() <= 0 || font.Height() <= 0) return 0;
  if (!standIn) return font.Width();
  const int average = AverageCharWidth(natural);
  const int halfCell = (font.Height() + 1) / 2;
  return average > 0 ? (average * font.Width() + halfCell / 2) / halfCell : font.Width();
}

HFONT MakeFont(const Font& font) {
  LOGFONTW f{};
  f.lfWeight = font.Weight();
  f.lfCharSet = DEFAULT_CHARSET;
  f.lfOutPrecision = OUT_DEFAULT_PRECIS;
  f.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  f.lfQuality = DEFAULT_QUALITY;
  const std::u16string face = InstalledFace(font.Face());
  face.copy(reinterpret_cast<char16_t*>(f.lfFaceName), LF_FACESIZE - 1);
  // The windows give the Song face's cell height, which is its character height; a stand-in
  // with a taller line is asked for that character height instead (a negative height).
  const bool standIn = IsSong(font.Face()) && !IsSong(face);
  f.lfHeight = standIn ? -font.Height() : font.Height();
  f.lfWidth = CharWidthFor(font, f, standIn);
  return ::CreateFontIndirectW(&f);
}

}  // namespace

HFONT FontHandle(const Font& font) {
  static std::mutex lock;
  static std::map<std::tuple<std::u16string, int, int, int>, HFONT> fonts;
  std::lock_guard hold(lock);
  HFONT& handle = fonts[{font.Face(), font.Height(), font.Width(), font.Weight()}];
  if (!handle) handle = MakeFont(font);
  return handle;
}

HINSTANCE ProgramModule() { return ::GetModuleHandleW(nullptr); }

}  // namespace uikit
