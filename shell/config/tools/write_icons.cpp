// Writes the application icon in the hicolor theme's sizes, scaled from the same image the windows
// show, so the desktop entry and the windows never disagree:
//   write_icons <folder>   ->   <folder>/hicolor/<N>x<N>/apps/<application id>.png
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/identity.h"
#include "config/window_icon.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const auto rgba = halvi::config::default_window_icon_rgba();
  const int size = halvi::config::kWindowIconSize;
  GdkPixbuf* full =
      gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr);
  for (int edge : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const fs::path folder =
        fs::path(argv[1]) / "hicolor" / (std::to_string(edge) + "x" + std::to_string(edge)) / "apps";
    fs::create_directories(folder);
    const fs::path file = folder / (std::string(halvi::config::kIdentifier) + ".png");
    // Written beside the icon and renamed over it, so a desktop reading the icon meanwhile never
    // gets half a file.
    const fs::path written = folder / ("." + file.filename().string() + ".new");
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, edge, edge, GDK_INTERP_HYPER);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(scaled, written.c_str(), "png", &error, nullptr);
    g_object_unref(scaled);
    std::error_code renamed;
    if (saved) fs::rename(written, file, renamed);
    if (!saved || renamed) {
      std::fprintf(stderr, "Failed to write %s: %s\n", file.c_str(),
                   saved ? renamed.message().c_str() : error->message);
      if (error != nullptr) g_error_free(error);
      g_object_unref(full);
      return 1;
    }
  }
  g_object_unref(full);
  return 0;
}
