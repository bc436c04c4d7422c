// Hide Others and Show All for the windows of other applications. Linux has no hidden applications;
// on X11 the nearest is to iconify their windows through the window manager and map them again.
#pragma once

#include <gtk/gtk.h>

#include <vector>

namespace halvi::framework::gtk {

// Iconifies every shown window of another application (docks and the desktop stay), and answers the
// windows it iconified. Nothing happens outside X11.
std::vector<unsigned long> iconify_other_applications(GtkApplication* application);

// Maps again those of the given windows that are still iconified.
void restore_other_applications(const std::vector<unsigned long>& windows);

}  // namespace halvi::framework::gtk
