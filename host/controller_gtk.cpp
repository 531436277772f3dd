// Compiled only when GTK 3 is found (ZALEFI_HAVE_GTK).
#include "host/controller_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "host/stop_signals.h"

namespace zalefi::host {
namespace {

constexpr int kWindowX = 180;
constexpr int kWindowY = 180;
constexpr int kWindowWidth = 480;
constexpr int kWindowHeight = 190;
// The X11 class of the window (WM_CLASS), so that other programs and window
// rules can find the controller by class as well as by title.
constexpr const char* kWindowClass = "ZalefiEngineControllerWin";

struct TControllerState {
  const std::function<void()>* open_browser = nullptr;
  const TStopSignalFd* stop = nullptr;
  GtkWidget* window = nullptr;
  guint stop_source = 0;
};

void OnOpenClicked(GtkButton*, gpointer data) {
  (*static_cast<TControllerState*>(data)->open_browser)();
}

void OnQuitClicked(GtkButton*, gpointer data) {
  gtk_widget_destroy(static_cast<TControllerState*>(data)->window);
}

void OnWindowDestroyed(GtkWidget*, gpointer data) {
  static_cast<TControllerState*>(data)->window = nullptr;
  gtk_main_quit();
}

gboolean OnStopSignal(gint, GIOCondition, gpointer data) {
  auto* state = static_cast<TControllerState*>(data);
  state->stop->Consume();
  state->stop_source = 0;
  if (state->window != nullptr) gtk_widget_destroy(state->window);
  return G_SOURCE_REMOVE;
}

GtkWidget* PlaceButton(GtkFixed* fixed, const char* text, int x, int y, int width, int height) {
  GtkWidget* button = gtk_button_new_with_label(text);
  gtk_widget_set_size_request(button, width, height);
  gtk_fixed_put(fixed, button, x, y);
  return button;
}

// A wrapping label reports the height it needs at its narrowest width, which
// would stretch the fixed layout; inside a viewport of fixed size it wraps at
// the viewport's 430 pixels instead.
GtkWidget* NewMessageArea(const std::string& message) {
  GtkWidget* label = gtk_label_new(message.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
  GtkWidget* area = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(area), GTK_POLICY_EXTERNAL,
                                 GTK_POLICY_EXTERNAL);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(area), GTK_SHADOW_NONE);
  gtk_widget_set_size_request(area, 430, 68);
  GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  gtk_container_add(GTK_CONTAINER(viewport), label);
  gtk_container_add(GTK_CONTAINER(area), viewport);
  return area;
}

void SetIcon(GtkWindow* window, const std::string& icon_path) {
  if (icon_path.empty()) return;
  GError* error = nullptr;
  if (!gtk_window_set_icon_from_file(window, icon_path.c_str(), &error)) g_clear_error(&error);
}

}  // namespace

bool RunGtkController(const std::string& window_title, const std::string& message,
                      const std::string& icon_path, const std::function<void()>& open_browser) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  TStopSignalFd stop;
  TControllerState state;
  state.open_browser = &open_browser;
  state.stop = &stop;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state.window = window;
  gtk_window_set_title(GTK_WINDOW(window), window_title.c_str());
  // Deprecated only because GTK prefers a per-program class; the controller
  // needs its own one, and it must be set before the window is realised.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(GTK_WINDOW(window), kWindowClass, kWindowClass);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), kWindowX, kWindowY);
  SetIcon(GTK_WINDOW(window), icon_path);

  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, kWindowWidth, kWindowHeight);
  gtk_container_add(GTK_CONTAINER(window), fixed);

  gtk_fixed_put(GTK_FIXED(fixed), NewMessageArea(message), 18, 16);

  GtkWidget* open_button =
      PlaceButton(GTK_FIXED(fixed), "Open Application Window", 18, 98, 210, 36);
  GtkWidget* quit_button = PlaceButton(GTK_FIXED(fixed), "Save & Quit", 244, 98, 200, 36);
  gtk_widget_set_can_default(open_button, TRUE);

  g_signal_connect(open_button, "clicked", G_CALLBACK(OnOpenClicked), &state);
  g_signal_connect(quit_button, "clicked", G_CALLBACK(OnQuitClicked), &state);
  g_signal_connect(window, "destroy", G_CALLBACK(OnWindowDestroyed), &state);
  if (stop.fd() >= 0) state.stop_source = g_unix_fd_add(stop.fd(), G_IO_IN, OnStopSignal, &state);

  gtk_widget_show_all(window);
  gtk_widget_grab_default(open_button);
  gtk_widget_grab_focus(open_button);
  gtk_main();

  if (state.stop_source != 0) g_source_remove(state.stop_source);
  return true;
}

}  // namespace zalefi::host
