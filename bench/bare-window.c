/* The baseline of bench/app-startup.mjs: a bare WebKitGTK window that loads a one-line page and
 * prints, as milliseconds since the epoch, the moment the page has painted (two animation frames
 * after it loaded, as the application's own mark). It then idles until it is stopped. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>

static const char *PAGE =
    "<!doctype html><title>bare</title><p>bare window</p><script>"
    "requestAnimationFrame(() => requestAnimationFrame(() =>"
    " window.webkit.messageHandlers.painted.postMessage(performance.timeOrigin + performance.now())));"
    "</script>";

static void on_painted(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer data) {
  (void)manager;
  (void)data;
  JSCValue *value = webkit_javascript_result_get_js_value(result);
  printf("painted %.1f\n", jsc_value_to_double(value));
  fflush(stdout);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager *manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-received::painted", G_CALLBACK(on_painted), NULL);
  webkit_user_content_manager_register_script_message_handler(manager, "painted");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "http://127.0.0.1/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
