#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "framework/dialog.h"
#include "framework/gtk/gobject.h"
#include "framework/main_thread.h"

namespace halvi::framework {

namespace {

using PickedFolder = std::optional<std::filesystem::path>;
using FolderAnswer = std::shared_ptr<std::promise<PickedFolder>>;

// The window the dialog belongs to: the active one, else any shown one, so it stays above the page
// that asked for it.
GtkWindow* dialog_parent() {
  const gtk::GListPtr windows(gtk_window_list_toplevels());
  GtkWindow* parent = nullptr;
  for (GList* item = windows.get(); item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    if (gtk_window_is_active(window)) {
      parent = window;
      break;
    }
    if (parent == nullptr) parent = window;
  }
  return parent;
}

void on_folder_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FolderAnswer> answer(static_cast<FolderAnswer*>(data));
  PickedFolder picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    gtk::GCharPtr filename(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (filename) picked = std::filesystem::path(filename.get());
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*answer)->set_value(std::move(picked));
}

void show_folder_dialog(const std::string& title, FolderAnswer answer) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), dialog_parent(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Closing the dialog by its frame or Escape answers GTK_RESPONSE_DELETE_EVENT: a cancel.
  g_signal_connect(dialog, "response", G_CALLBACK(on_folder_response), new FolderAnswer(std::move(answer)));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

std::optional<std::filesystem::path> blocking_pick_folder(const std::string& title) {
  if (on_main_thread()) return std::nullopt;  // waiting here would stop the loop the dialog needs
  auto answer = std::make_shared<std::promise<PickedFolder>>();
  std::future<PickedFolder> picked = answer->get_future();
  run_on_main([title, answer] { show_folder_dialog(title, answer); });
  return picked.get();
}

}  // namespace halvi::framework
