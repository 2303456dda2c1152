// Message boxes with the system's Chinese button texts. Callable from any thread: from a worker
// the box runs on the UI thread and the call returns when the player has answered.
#pragma once

#include <string>
#include <string_view>

namespace uikit {

class Dialog;

enum class MessageBoxType { kOk, kOkCancel, kYesNo };  // MB_OK, MB_OKCANCEL, MB_YESNO

// kIdOk, kIdCancel, kIdYes or kIdNo. Closing the box answers kIdOk (OK only), kIdCancel (OK/Cancel)
// or kIdNo (Yes/No). `owner` may be null.
int ShowMessageBox(Dialog* owner, std::u16string_view text, std::u16string_view caption,
                   MessageBoxType type = MessageBoxType::kOk);

}  // namespace uikit
