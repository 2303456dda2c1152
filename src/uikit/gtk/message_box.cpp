/*
 * Shows a modal message box on the UI thread and reports which button ended it. ShowMessageBox
 * converts the UTF-16 text to UTF-8 and passes the work to RunOnUi, so a calling worker blocks
 * until the answer exists. ShowOnUiThread builds the box, centres it over a mapped owner, and
 * records it in g_openBox while gtk_dialog_run spins its nested loop. OpenMessageBox reads that
 * record.
 */
#include "uikit/message_box.h"

#include <utility>
#include <gtk/gtk.h>

#include <string>

#include "platform/text.h"
#include "uikit/dialog.h"
#include "uikit/geometry.h"
#include "uikit/ui_thread.h"
#include "uikit/gtk/window_private.h"

namespace uikit {
namespace {

// The box now inside gtk_dialog_run, or null. It is saved and restored around each run, so when a
// box opened from inside another closes, the outer one is current again.
GtkWidget* g_openBox = nullptr;

// The box's own size decides where its corner goes: placed by the toolkit before it knows its
// size, a wide box ends up off its owner's edge.
void CentreOn(GtkWidget* box, GtkWidget* owner) {
  GtkRequisition size{};
  // Widgets not yet shown add nothing to the size request, so the content is shown before the box
  // is measured.
  gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(box)));
  gtk_widget_get_preferred_size(box, nullptr, &size);
  int x = 0, y = 0, width = 0, height = 0;
  // The owner's screen origin plus half the leftover space gives the corner. For example, an owner
  // at (100,50) sized 800×600 and a box of 300×150 put the box at (100+250, 50+225) = (350,275).
  gdk_window_get_origin(gtk_widget_get_window(owner), &x, &y);
  gtk_window_get_size(GTK_WINDOW(owner), &width, &height);
  // The toolkit's own placement is switched off so that it does not override the explicit move
  // below.
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_NONE);
  gtk_window_move(GTK_WINDOW(box), x + (width - size.width) / 2, y + (height - size.height) / 2);
}

int ShowOnUiThread(Dialog* owner, const std::string& text, const std::string& caption, MessageBoxType type) {
  // A Dialog whose window is not created yet is handled like no owner; CenterPolicy then places
  // the box alone.
  GtkWindow* parent = owner && owner->impl()->window ? GTK_WINDOW(owner->impl()->window) : nullptr;
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(box), CenterPolicy(parent ? GTK_WIDGET(parent) : nullptr));
  // This is the answer when the box ends without a button. It is the negative choice of each type:
  // OK for OK only, Cancel, or No.
  int closed = kIdOk;
  switch (type) {
    case MessageBoxType::kOk:
      gtk_dialog_add_button(GTK_DIALOG(box), "确定", kIdOk);
      break;
    case MessageBoxType::kOkCancel:
      gtk_dialog_add_button(GTK_DIALOG(box), "确定", kIdOk);
      gtk_dialog_add_button(GTK_DIALOG(box), "取消", kIdCancel);
      closed = kIdCancel;
      break;
    case MessageBoxType::kYesNo:
      gtk_dialog_add_button(GTK_DIALOG(box), "是", kIdYes);
      gtk_dialog_add_button(GTK_DIALOG(box), "否", kIdNo);
      closed = kIdNo;
      break;
  }
  // Enter chooses the affirmative button: Yes for Yes/No, otherwise OK.
  gtk_dialog_set_default_response(GTK_DIALOG(box), type == MessageBoxType::kYesNo ? kIdYes : kIdOk);
  // Only a mapped owner has a screen origin to centre on; otherwise the CenterPolicy placement
  // stays.
  if (parent && gtk_widget_get_mapped(GTK_WIDGET(parent))) CentreOn(box, GTK_WIDGET(parent));
  GtkWidget* outer = std::exchange(g_openBox, box);
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  g_openBox = outer;
  gtk_widget_destroy(box);
  // A positive response is one of the button ids added above. Closing the window yields a negative
  // GTK response, which becomes `closed`.
  return response > 0 ? response : closed;
}

}  // namespace

int ShowMessageBox(Dialog* owner, std::u16string_view text, std::u16string_view caption, MessageBoxType type) {
  // Both strings are converted on the calling thread before the hand-over.
  const std::string utf8Text = platform::WideToUtf8(text), utf8Caption = platform::WideToUtf8(caption);
  int answer = kIdCancel;
  // RunOnUi waits until the work has run, so the locals captured by reference outlive the lambda.
  RunOnUi([&] { answer = ShowOnUiThread(owner, utf8Text, utf8Caption, type); });
  return answer;
}

GtkWidget* OpenMessageBox() { return g_openBox; }

}  // namespace uikit
