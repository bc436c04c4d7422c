/*
 * Remembers window geometry between runs in a JSON file keyed by window label. The plugin loads
 * the file once, in initialise, and from then on works on the map in memory: window creation and
 * restore_state read it, and saving updates the entries of the existing windows before writing the
 * whole map back. initialise therefore has to run before the first window is created, or there is
 * nothing to restore.
 */
#include "framework/window_state.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "framework/text.h"

namespace halvi::framework {
namespace fs = std::filesystem;

namespace {

Json to_json(const WindowGeometry& g) {
  return Json{{"x", g.x},
              {"y", g.y},
              {"width", g.width},
              {"height", g.height},
              {"maximized", g.maximized},
              {"visible", g.visible},
              {"decorated", g.decorated},
              {"fullscreen", g.fullscreen}};
}

// Position and size must all be integers and the size positive, or the whole entry is dropped: a
// width of 0 or 800.5 loses it, while an x of -1920 is kept. The flags are optional and keep the
// struct's defaults when missing or not boolean.
std::optional<WindowGeometry> from_json(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  WindowGeometry g;
  const auto number = [&](const char* name, int& out) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer()) return false;
    out = it->get<int>();
    return true;
  };
  const auto flag = [&](const char* name, bool& out) {
    if (const auto it = j.find(name); it != j.end() && it->is_boolean()) out = it->get<bool>();
  };
  if (!number("x", g.x) || !number("y", g.y) || !number("width", g.width) || !number("height", g.height)) {
    return std::nullopt;
  }
  if (g.width <= 0 || g.height <= 0) return std::nullopt;
  flag("maximized", g.maximized);
  flag("visible", g.visible);
  flag("decorated", g.decorated);
  flag("fullscreen", g.fullscreen);
  return g;
}

}  // namespace

// A missing or malformed file gives an empty map, as parse returns a discarded value instead of
// throwing. One bad entry costs only that window its state.
WindowStates read_window_states(const fs::path& file) {
  WindowStates states;
  std::ifstream in(file, std::ios::binary);
  if (!in) return states;
  std::stringstream text;
  text << in.rdbuf();
  const Json document = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return states;
  for (const auto& [label, entry] : document.items()) {
    if (auto geometry = from_json(entry)) states.emplace(label, *geometry);
  }
  return states;
}

bool write_window_states(const fs::path& file, const WindowStates& states) {
  Json document = Json::object();
  for (const auto& [label, geometry] : states) {
    // dump() throws on invalid UTF-8, so a label that is not valid is left out and the other
    // windows are still saved.
    if (is_valid_utf8(label)) document[label] = to_json(geometry);
  }
  std::error_code error;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), error);
  fs::path temporary = file;
  // Appends to the whole name, so "a.json" becomes "a.json.tmp" in the same folder. Staying on one
  // file system lets the rename replace the old file in one step, and an interrupted write leaves
  // that file intact.
  temporary += ".tmp";
  {
    // The enclosing block closes the stream before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << document.dump(2) << '\n';
    if (!out.flush()) return false;
  }
  fs::rename(temporary, file, error);
  if (error) {
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

namespace {

class WindowStatePlugin final : public Plugin {
 public:
  WindowStatePlugin(fs::path folder, unsigned flags) : file_(std::move(folder) / kWindowStateFileName), flags_(flags) {}

  std::string name() const override { return "window-state"; }

  void initialise(AppHandle& app) override {
    // The pointer is kept for save, so the handle must outlive this plugin's last event or
    // command.
    app_ = &app;
    states_ = read_window_states(file_);
  }

  void window_created(Window& window) override { restore(window, flags_); }

  void window_event(Window&, const WindowEvent& event) override {
    // A close only hides the window in this program, so this is the moment its state is final.
    if (event.kind == WindowEventKind::close_requested) save();
  }

  void run_event(AppHandle&, const RunEvent& event) override {
    // Saving at both events does no harm: a window already gone by the second keeps the entry from
    // the first.
    if (event.kind == RunEventKind::exit_requested || event.kind == RunEventKind::exit) save();
  }

  bool command(Invoke& call) override {
    if (call.command == "filename") {
      call.reply.resolve(kWindowStateFileName);
    } else if (call.command == "save_window_state") {
      save();
      call.reply.resolve();
    } else if (call.command == "restore_state") {
      const auto label = call.args.value("label", std::string());
      Window* window = call.app.window(label);
      if (window == nullptr) {
        call.reply.reject("window \"" + label + "\" not found");
      } else {
        // Applies what the map holds from start-up or the last save; the file is not read again.
        restore(*window, flags_from(call.args));
        call.reply.resolve();
      }
    } else {
      return false;
    }
    return true;
  }

 private:
  // Bits outside kStateAll are masked off. A missing, negative or non-numeric value falls back to
  // the plugin's own flags, but 0 is accepted as given.
  unsigned flags_from(const Json& args) const {
    const auto it = args.find("flags");
    return it != args.end() && it->is_number_unsigned() ? (it->get<unsigned>() & kStateAll) : flags_;
  }

  // A window without a saved entry is left as it was created.
  void restore(Window& window, unsigned flags) {
    if (const auto it = states_.find(window.label()); it != states_.end()) window.apply_geometry(it->second, flags);
  }

  void save() {
    if (app_ == nullptr) return;
    // Overwrites entries by label and removes none, which keeps the states of windows that are not
    // open now.
    for (Window* window : app_->windows()) states_[window->label()] = window->geometry();
    write_window_states(file_, states_);
  }

  fs::path file_;
  unsigned flags_;
  AppHandle* app_ = nullptr;
  WindowStates states_;  // also the states of windows that do not exist in this run
};

}  // namespace

std::unique_ptr<Plugin> window_state_plugin(fs::path folder, unsigned flags) {
  return std::make_unique<WindowStatePlugin>(std::move(folder), flags);
}

}  // namespace halvi::framework
