// Message boxes with the system's Chinese button texts. Callable from any thread: from a worker
// the box runs on the UI thread and the call returns when the player has answered.
#pragma once

#include <string_view>

namespace uikit {

class Dialog;

enum class MessageBoxType { kOk, kOkCancel, kYesNo };  // MB_OK, MB_OKCANCEL, MB_YESNO

// IDOK, IDCANCEL, IDYES or IDNO. Closing the box answers IDOK (OK only), IDCANCEL (OK/Cancel)
// or IDNO (Yes/No). `owner` may be null.
int MessageBox(Dialog* owner, std::u16string_view text, std::u16string_view caption,
               MessageBoxType type = MessageBoxType::kOk);

// The innermost box on screen now, if any: answers it as if its button `answer` was pressed.
// A box runs its own loop, so code that answers it runs from a posted or timed hand-over.
bool IsMessageBoxOpen();
bool AnswerOpenMessageBox(int answer);

}  // namespace uikit
