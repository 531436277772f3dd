// The web-view host library (libzalefi_webview.so), loaded by the program at
// run time: shows the front end in a native WebKitGTK window and returns when
// the user closes it.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "host/stop_signals.h"

namespace {

constexpr std::int32_t kShownAndClosed = 1;
constexpr std::int32_t kNotShown = 0;

struct TWebViewState {
  const zalefi::host::TStopSignalFd* stop = nullptr;
  GtkWidget* window = nullptr;
  guint stop_source = 0;
};

void OnWindowDestroyed(GtkWidget*, gpointer data) {
  static_cast<TWebViewState*>(data)->window = nullptr;
  gtk_main_quit();
}

// SIGINT or SIGTERM closes the window like its close button, so the program
// still shuts its server and database down in order.
gboolean OnStopSignal(gint, GIOCondition, gpointer data) {
  auto* state = static_cast<TWebViewState*>(data);
  state->stop->Consume();
  state->stop_source = 0;
  if (state->window != nullptr) gtk_widget_destroy(state->window);
  return G_SOURCE_REMOVE;
}

// Cookies, local storage and caches stay in the application folder instead of
// the user's home folder, apart from the folder of the database and stores.
WebKitWebContext* NewWebContext(const std::string& app_folder) {
  if (app_folder.empty()) return webkit_web_context_new();
  const std::string data = app_folder + "webview/data";
  const std::string cache = app_folder + "webview/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t zalefi_run_webview2(
    const char* title, const char* address, std::int32_t width, std::int32_t height,
    const char* app_folder, const char* icon_path) {
  if (title == nullptr || address == nullptr || app_folder == nullptr || icon_path == nullptr) {
    return kNotShown;
  }
  if (!gtk_init_check(nullptr, nullptr)) return kNotShown;

  zalefi::host::TStopSignalFd stop;
  TWebViewState state;
  state.stop = &stop;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state.window = window;
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width > 0 ? width : 1380,
                              height > 0 ? height : 860);
  if (*icon_path != '\0') {
    GError* error = nullptr;
    if (!gtk_window_set_icon_from_file(GTK_WINDOW(window), icon_path, &error)) {
      g_clear_error(&error);
    }
  }

  WebKitWebContext* context = NewWebContext(app_folder);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_object_unref(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);

  g_signal_connect(window, "destroy", G_CALLBACK(OnWindowDestroyed), &state);
  if (stop.fd() >= 0) state.stop_source = g_unix_fd_add(stop.fd(), G_IO_IN, OnStopSignal, &state);

  gtk_widget_show_all(window);
  gtk_main();

  if (state.stop_source != 0) g_source_remove(state.stop_source);
  return kShownAndClosed;
}
