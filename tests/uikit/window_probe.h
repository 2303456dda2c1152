// What tests look at in the windows beyond what the program itself needs: the screen's pixels,
// a window's own drawing, and the message box on screen. The window system's side of each is in
// the folder named after it (gtk/ or win32/).
#pragma once

#include <string>

#include "uikit/bitmap.h"
#include "uikit/dialog.h"
#include "uikit/geometry.h"
#include "uikit/html_view.h"

namespace testsupport {

// Why the GUI tests cannot run here (there is no display); empty when they can.
std::string MissingDisplay();
// What the screen shows of `screenRect`, child windows and the HTML view included.
uikit::Bitmap CaptureScreen(const uikit::Rect& screenRect);
// The window's current pixels as it drew them (back buffer, without child windows); pending
// drawing runs first. UI thread.
uikit::Bitmap WindowPixels(const uikit::Dialog& dialog);

// The HTML view shows the pages it goes to: a web engine runs behind it. Where none does (Wine
// has none), it still goes where it is sent and hands "app:" addresses to the program.
bool HtmlViewShowsPages();
// The view hosts a web engine; without one it is an empty panel (UI thread).
bool HasWebEngine(const uikit::HtmlView& view);

// The window takes the keys typed now: it has the keyboard focus (UI thread).
bool TakesKeys(const uikit::Dialog& dialog);

// The innermost message box on screen now, if any (UI thread). A box runs its own loop, so
// code that answers it runs from a posted or timed hand-over.
bool IsMessageBoxOpen();
// Answers the innermost box as if its button `answer` (kIdOk, kIdNo ...) was pressed.
bool AnswerOpenMessageBox(int answer);
// The text of the innermost box; empty when there is none.
std::u16string OpenMessageBoxText();

}  // namespace testsupport
