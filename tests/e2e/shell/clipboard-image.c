/* Holds a picture on the desktop's clipboard as image data, as an image viewer's Copy leaves it (no
 * file, no text). Usage: clipboard-image <png path>; prints "ready" once it owns the clipboard and
 * serves it until ended. */
#include <gtk/gtk.h>
#include <stdio.h>

int main(int argc, char **argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  if (argc != 2) {
    fprintf(stderr, "usage: clipboard-image <png path>\n");
    return 2;
  }
  GError *error = NULL;
  GdkPixbuf *picture = gdk_pixbuf_new_from_file(argv[1], &error);
  if (picture == NULL) {
    fprintf(stderr, "clipboard-image: %s\n", error->message);
    return 1;
  }
  GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_image(clipboard, picture);
  g_object_unref(picture);
  if (!gtk_clipboard_wait_is_image_available(clipboard)) {
    fprintf(stderr, "clipboard-image: the clipboard did not take the picture\n");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  gtk_main();
  return 0;
}
