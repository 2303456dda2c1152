/*
 * Embeds a WebKitGTK web view as a control whose outer and inner widget are the same, marked as
 * wanting keys so the dialog leaves Enter and Escape to the page. Three signal handlers, connected
 * with the HtmlView as data, report navigation back to it. Each requested navigation is offered to
 * OnBeforeNavigate, a failed load is replaced by the failure page, and a finished load reports its
 * address to OnNavigateComplete. Before the widget exists, Navigate does nothing and the queries
 * return empty or false.
 */
#include "uikit/html_view.h"

#include <webkit2/webkit2.h>

#include "platform/text.h"
#include "uikit/gtk/window_private.h"

namespace uikit {

struct HtmlViewEvents {
  static HtmlView* Of(gpointer data) { return static_cast<HtmlView*>(data); }

  static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer data) {
    // Response decisions, which concern whether a fetched resource is shown, are left to WebKit's
    // default.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A true result from OnBeforeNavigate cancels the navigation.
    if (uri && Of(data)->OnBeforeNavigate(platform::Utf8ToWide(uri))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // A link asking for a new window opens in this view instead.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && uri) {
      Of(data)->Navigate(platform::Utf8ToWide(uri));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  // A cancelled load (a newer navigation took its place) is no failure to show.
  static gboolean LoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    const std::u16string& page = Of(data)->failurePage_;
    // With no failure page, WebKit shows its own error page; the alternate HTML is shown under the
    // failed address, so that address stays the view's location.
    if (page.empty() || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    webkit_web_view_load_alternate_html(view, platform::WideToUtf8(page).c_str(), uri, nullptr);
    return TRUE;
  }

  static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const gchar* uri = webkit_web_view_get_uri(view);
    // A null address is reported as an empty string.
    Of(data)->OnNavigateComplete(platform::Utf8ToWide(uri ? uri : ""));
  }
};

bool HtmlView::CreateWindowFor(Dialog&) {
  GtkWidget* view = webkit_web_view_new();
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  // Software drawing: the same pictures on every machine, with or without a GPU.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(HtmlViewEvents::DecidePolicy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(HtmlViewEvents::LoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(HtmlViewEvents::LoadFailed), this);
  impl()->widget = impl()->inner = view;
  impl()->wantsKeys = true;
  return true;
}

void HtmlView::Navigate(const std::u16string& url) {
  if (impl()->inner) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(impl()->inner), platform::WideToUtf8(url).c_str());
}

std::u16string HtmlView::GetLocationUrl() const {
  if (!impl()->inner) return {};
  const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(impl()->inner));
  return platform::Utf8ToWide(uri ? uri : "");
}

bool HtmlView::IsLoading() const {
  return impl()->inner && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(impl()->inner));
}

}  // namespace uikit
