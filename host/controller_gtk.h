// The controller window on GTK 3: the engine's address, a button that opens
// the front end in the browser again and one that saves and quits.
#pragma once

#include <functional>
#include <string>

namespace zalefi::host {

// Shows the window and returns when it has been closed, by its button, its
// title bar, SIGINT or SIGTERM. False, at once, when GTK cannot open a window
// here (no display, or a build without GTK).
bool RunGtkController(const std::string& window_title, const std::string& message,
                      const std::string& icon_path, const std::function<void()>& open_browser);

}  // namespace zalefi::host
