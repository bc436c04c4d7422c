#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "framework/clipboard.h"
#include "framework/gtk/gobject.h"
#include "framework/main_thread.h"

namespace halvi::framework {
namespace {

using ImageAnswer = std::promise<std::optional<ClipboardImage>>;

// GTK converts whatever image type the owner offers into a pixbuf; the page gets it as PNG.
std::optional<ClipboardImage> png_of(GdkPixbuf* pixbuf) {
  if (pixbuf == nullptr) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  gtk::GErrorSlot error;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", error.out(), nullptr)) return std::nullopt;
  const gtk::GCharPtr owned(buffer);
  return ClipboardImage{"image/png", std::string(buffer, size)};
}

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  const std::unique_ptr<ImageAnswer> answer(static_cast<ImageAnswer*>(data));
  answer->set_value(png_of(pixbuf));
}

}  // namespace

std::optional<ClipboardImage> blocking_read_clipboard_image() {
  if (on_main_thread()) return std::nullopt;  // waiting here would stop the loop the request needs
  auto answer = std::make_unique<ImageAnswer>();
  auto image = answer->get_future();
  // The callback owns the promise from here on; GTK calls it once, with NULL when there is no image.
  run_on_main([pending = answer.release()] {
    gtk_clipboard_request_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_image, pending);
  });
  return image.get();
}

}  // namespace halvi::framework
