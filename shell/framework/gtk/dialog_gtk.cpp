/*
 * Shows confirmation, open and save dialogs without blocking the main thread and hands each
 * outcome to a callback. The opening function puts the callback on the heap, for the file choosers
 * together with the dialog's reference, and passes it to the "response" signal as user data. The
 * handler takes it back, reads the choice and answers; cancelling gives false, an empty list or
 * nullopt. blocking_pick_folder wraps this for other threads by queueing the dialog on the main
 * thread and waiting on a future.
 */
#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "framework/dialog.h"
#include "framework/gtk/gobject.h"
#include "framework/main_thread.h"

namespace halvi::framework {

namespace {

using PathsAnswer = std::function<void(std::vector<std::filesystem::path>)>;
using ConfirmAnswer = std::function<void(bool)>;

// The window the dialog belongs to: the active one, else any shown one, so it stays above the page
// that asked for it.
GtkWindow* dialog_parent() {
  const gtk::GListPtr windows(gtk_window_list_toplevels());
  // Stays null when no window is shown; the dialog then opens without a parent.
  GtkWindow* parent = nullptr;
  for (GList* item = windows.get(); item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    if (gtk_window_is_active(window)) {
      parent = window;
      break;
    }
    // Keeps the first shown window as a fallback while the search for an active one goes on.
    if (parent == nullptr) parent = window;
  }
  return parent;
}

// The native chooser goes through the desktop's file-chooser portal where one runs, else it is
// GTK's own dialog; either way it answers through "response".
struct Chooser {
  // GTK keeps no reference to a native chooser while it is shown, so this one must last until the
  // response.
  gtk::GObjectRef<GtkFileChooserNative> dialog;
  PathsAnswer answer;
};

// Runs for every outcome, cancelling included. Owning the Chooser here frees it and drops its
// dialog reference after the answer has returned.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Chooser> chooser(static_cast<Chooser*>(data));
  std::vector<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    const gtk::GObjectSListPtr files(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
    for (GSList* item = files.get(); item != nullptr; item = item->next) {
      gtk::GCharPtr path(g_file_get_path(G_FILE(item->data)));
      if (path) chosen.emplace_back(path.get());  // files without a local path cannot be opened by us
    }
  }
  chooser->answer(std::move(chosen));
}

// Differs from Chooser in its answer: one path or none, rather than a list.
struct SaveChooser {
  gtk::GObjectRef<GtkFileChooserNative> dialog;
  std::function<void(std::optional<std::filesystem::path>)> answer;
};

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<SaveChooser> chooser(static_cast<SaveChooser*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    gtk::GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    // A choice without a local path leaves this empty, so the caller sees the same as after a
    // cancel.
    if (path) chosen = std::filesystem::path(path.get());
  }
  chooser->answer(std::move(chosen));
}

void on_confirm_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ConfirmAnswer> answer(static_cast<ConfirmAnswer*>(data));
  // The dialog goes before the answer runs. Otherwise a callback that opens another dialog could
  // get this one from dialog_parent, as it may still be the active window.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*answer)(response == GTK_RESPONSE_OK);
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  // Any other kind, an empty one included, is shown as a question.
  return GTK_MESSAGE_QUESTION;
}

}  // namespace

void ask_confirm(const ConfirmRequest& request, std::function<void(bool)> answer) {
  HALVI_ASSERT_MAIN_THREAD();
  // The message is passed through "%s" so that a percent sign in it is shown as text, not read as
  // a format. No stock buttons are added, because the request brings its own labels.
  GtkWidget* dialog = gtk_message_dialog_new(
      dialog_parent(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(request.kind), GTK_BUTTONS_NONE, "%s", request.message.c_str());
  if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), request.cancel_label.c_str(), GTK_RESPONSE_CANCEL,
                         request.ok_label.c_str(), GTK_RESPONSE_OK, nullptr);
  // Enter confirms. Closing the window sends a response other than OK, so it counts as a refusal.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(on_confirm_response), new ConfirmAnswer(std::move(answer)));
  gtk_window_present(GTK_WINDOW(dialog));
}

void choose_paths(const OpenRequest& request, std::function<void(std::vector<std::filesystem::path>)> answer) {
  HALVI_ASSERT_MAIN_THREAD();
  auto chooser = std::make_unique<Chooser>();
  chooser->dialog.reset(gtk_file_chooser_native_new(
      request.title.c_str(), dialog_parent(),
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      request.directory ? "_Select" : "_Open", "_Cancel"));
  chooser->answer = std::move(answer);
  auto* files = GTK_FILE_CHOOSER(chooser->dialog.get());
  gtk_file_chooser_set_select_multiple(files, request.multiple);
  // New folders can be made only when a folder is being picked; opening files needs existing ones.
  gtk_file_chooser_set_create_folders(files, request.directory);
  const std::string start = request.start_folder ? request.start_folder->string() : std::string(g_get_home_dir());
  gtk_file_chooser_set_current_folder(files, start.c_str());
  for (const FileFilter& each : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // the chooser sinks and owns it
    gtk_file_filter_set_name(filter, each.name.c_str());
    // Extensions come without their dot: "png" becomes the pattern "*.png". A file matching any
    // one pattern passes the filter.
    for (const auto& extension : each.extensions) gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(files, filter);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser->dialog.get()), TRUE);
  // Fetched before release() below empties the unique_ptr; the show call still needs the dialog.
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser->dialog.get());
  // From here the Chooser belongs to on_chooser_response.
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), chooser.release());
  gtk_native_dialog_show(dialog);
}

void choose_save_path(const SaveRequest& request, std::function<void(std::optional<std::filesystem::path>)> answer) {
  HALVI_ASSERT_MAIN_THREAD();
  auto chooser = std::make_unique<SaveChooser>();
  chooser->dialog.reset(gtk_file_chooser_native_new(request.title.c_str(), dialog_parent(),
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
  chooser->answer = std::move(answer);
  auto* files = GTK_FILE_CHOOSER(chooser->dialog.get());
  // GTK asks before an existing file is chosen. The download code relies on this when it allows
  // overwriting, so turning it off would let downloads replace files unasked.
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  gtk_file_chooser_set_create_folders(files, TRUE);
  const std::string start = request.start_folder ? request.start_folder->string() : std::string(g_get_home_dir());
  gtk_file_chooser_set_current_folder(files, start.c_str());
  gtk_file_chooser_set_current_name(files, request.suggested_name.c_str());
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser->dialog.get());
  gtk_native_dialog_set_modal(dialog, TRUE);
  // Connected before the dialog is shown, with the SaveChooser now owned by the handler.
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), chooser.release());
  gtk_native_dialog_show(dialog);
}

std::optional<std::filesystem::path> blocking_pick_folder(const std::string& title) {
  if (on_main_thread()) return std::nullopt;  // waiting here would stop the loop the dialog needs
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto picked = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto answer = picked->get_future();
  run_on_main([title, picked] {
    OpenRequest request;
    request.title = title;
    request.directory = true;
    choose_paths(request, [picked](std::vector<std::filesystem::path> chosen) {
      // An empty list means cancelled. The value is set in either case, or the waiting thread
      // would never wake.
      picked->set_value(chosen.empty() ? std::nullopt : std::optional(chosen.front()));
    });
  });
  // Blocks the calling thread for as long as the dialog is open; there is no time limit.
  return answer.get();
}

}  // namespace halvi::framework
