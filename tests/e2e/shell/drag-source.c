// A small window that offers one file for dragging, as a file manager offers it: a text/uri-list
// of its file: URI. Usage: drag-source <path> <x> <y>; prints "ready" once shown.
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static gchar *file_uri;

static void give_uri(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data, guint info, guint time,
                     gpointer user_data) {
  (void)widget, (void)context, (void)info, (void)time, (void)user_data;
  gchar *uris[] = {file_uri, NULL};
  gtk_selection_data_set_uris(data, uris);
}

static gboolean announce(gpointer user_data) {
  (void)user_data;
  printf("ready\n");
  fflush(stdout);
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  if (argc != 4) {
    fprintf(stderr, "usage: drag-source <path> <x> <y>\n");
    return 2;
  }
  file_uri = g_filename_to_uri(argv[1], NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("file"));
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(give_uri), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  g_idle_add(announce, NULL);
  gtk_main();
  return 0;
}
