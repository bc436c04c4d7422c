// The file-system plugin: pages write and remove temporary files (copies of dropped files) and
// nothing else. Every path passes the granted scope first and is then reached only through the
// folder descriptor the scope opened; files are created exclusively, owner only, because the shared
// temporary folder is writable by every user.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/desktop.h"
#include "framework/fd.h"
#include "framework/fs_scope.h"
#include "framework/plugins.h"
#include "framework/resources.h"
#include "framework/text.h"
#include "framework/worker_pool.h"

namespace halvi::framework {
namespace fs = std::filesystem;

namespace {

bool has_dot_parts(const fs::path& path) {
  for (const auto& part : path) {
    if (part == "." || part == "..") return true;
  }
  return false;
}

bool is_below(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return p != path.end();
}

std::string system_error() { return std::strerror(errno); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// A new file in the admitted folder, never through a link.
std::variant<Fd, std::string> create_exclusively(const FsTarget& target, bool append_only) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | (append_only ? O_APPEND : 0);
  Fd file(::openat(target.folder.get(), target.name.c_str(), flags, 0600));
  if (!file) return system_error();
  return file;
}

// The folder `relative` names below `root`, opened one part at a time: a part that is a link, or
// not a folder, ends the walk, so nothing outside the root is ever reached.
Fd open_beneath(const fs::path& root, const fs::path& relative) {
  Fd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  for (const auto& part : relative) {
    if (!folder) break;
    folder = Fd(::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return folder;
}

class OpenFile final : public Resource {
 public:
  explicit OpenFile(Fd fd) : fd_(std::move(fd)) {}
  bool write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    return write_all(fd_.get(), bytes);
  }

 private:
  std::mutex mutex_;
  Fd fd_;
};

std::optional<std::string> text_arg(const Json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string bad_arg(const char* name, const std::string& command, const char* expected) {
  return "invalid args `" + std::string(name) + "` for command `" + command + "`: expected " + expected;
}

class FsPlugin final : public Plugin {
 public:
  explicit FsPlugin(fs::path temp) : temp_(std::move(temp)) {}
  std::string name() const override { return "fs"; }

  void initialise(AppHandle& app) override { scope_ = std::make_shared<FsScope>(app.context().grants.fs_scope, temp_); }

  bool command(Invoke& call) override {
    const std::string& command = call.command;
    if (command != "write_file" && command != "open" && command != "write" && command != "remove" && command != "mkdir")
      return false;
    if (!scope_) scope_ = std::make_shared<FsScope>(std::vector<std::string>{}, temp_);
    // File work blocks; it runs on a worker and answers from there.
    WorkerPool::shared().post(
        [scope = scope_, command, args = call.args, reply = call.reply] { reply.send(run(*scope, command, args)); });
    return true;
  }

 private:
  static Outcome run(const FsScope& scope, const std::string& command, const Json& args) {
    if (command == "write") return write_to_open_file(args);
    const auto path_text = text_arg(args, "path");
    if (!path_text) return Outcome::failure(bad_arg("path", command, "a path"));
    auto admitted = scope.admit(*path_text);
    if (auto* refusal = std::get_if<std::string>(&admitted)) return Outcome::failure(*refusal);
    const FsTarget& target = std::get<FsTarget>(admitted);
    if (command == "remove") return remove(target);
    if (command == "mkdir") return make_folder(target);
    if (command == "open") return open(target, args);
    return write_file(target, args);
  }

  static std::optional<std::string> data_arg(const Json& args) {
    const auto text = text_arg(args, "data");
    return text ? decode_base64(*text) : std::nullopt;
  }

  static Outcome write_file(const FsTarget& target, const Json& args) {
    const auto data = data_arg(args);
    if (!data) return Outcome::failure(bad_arg("data", "write_file", "Base64 text"));
    auto created = create_exclusively(target, false);
    if (auto* error = std::get_if<std::string>(&created)) return failed("write", target, *error);
    if (!write_all(std::get<Fd>(created).get(), *data)) {
      const std::string error = system_error();
      ::unlinkat(target.folder.get(), target.name.c_str(), 0);  // no half-written copy stays behind
      return failed("write", target, error);
    }
    return Outcome::success();
  }

  // Only writing is granted, so a file is opened to be written, and always as a new file.
  static Outcome open(const FsTarget& target, const Json& args) {
    const Json options = args.value("options", Json::object());
    const bool append = options.is_object() && options.value("append", false);
    const bool write = options.is_object() && (options.value("write", false) || append);
    if (!write || (options.is_object() && options.value("read", false))) {
      return Outcome::failure("only writing is granted: open the file with `write` or `append`");
    }
    auto created = create_exclusively(target, append);
    if (auto* error = std::get_if<std::string>(&created)) return failed("open", target, *error);
    const auto id = ResourceTable::shared().add(std::make_shared<OpenFile>(std::move(std::get<Fd>(created))));
    return Outcome::success(id);
  }

  static Outcome write_to_open_file(const Json& args) {
    const auto rid = args.find("rid");
    if (rid == args.end() || !rid->is_number_unsigned())
      return Outcome::failure(bad_arg("rid", "write", "a resource id"));
    auto file = ResourceTable::shared().get<OpenFile>(rid->get<std::uint32_t>());
    if (!file) return Outcome::failure("no open file with resource id " + std::to_string(rid->get<std::uint32_t>()));
    const auto data = data_arg(args);
    if (!data) return Outcome::failure(bad_arg("data", "write", "Base64 text"));
    if (!file->write(*data)) return Outcome::failure("failed to write: " + system_error());
    return Outcome::success(data->size());
  }

  // A private folder for the page's copies: new, owner only.
  static Outcome make_folder(const FsTarget& target) {
    if (::mkdirat(target.folder.get(), target.name.c_str(), 0700) != 0)
      return failed("create folder", target, system_error());
    return Outcome::success();
  }

  // A file, a link (never its target) or an empty folder: unlinkat never follows the name.
  static Outcome remove(const FsTarget& target) {
    int done = ::unlinkat(target.folder.get(), target.name.c_str(), 0);
    if (done != 0 && errno == EISDIR) done = ::unlinkat(target.folder.get(), target.name.c_str(), AT_REMOVEDIR);
    if (done != 0) return failed("remove", target, system_error());
    return Outcome::success();
  }

  static Outcome failed(const char* verb, const FsTarget& target, const std::string& error) {
    return Outcome::failure("failed to " + std::string(verb) + " \"" + target.path.string() + "\": " + error);
  }

  fs::path temp_;
  std::shared_ptr<FsScope> scope_;
};

}  // namespace

FsScope::FsScope(const std::vector<std::string>& patterns, const fs::path& temp) {
  std::error_code ec;
  root_ = fs::canonical(temp, ec);
  if (ec) root_ = temp.lexically_normal();
  for (const auto& pattern : patterns) {
    if (pattern == "$TEMP") exact_ = true;
    if (pattern == "$TEMP/**") below_ = true;
  }
}

std::variant<FsTarget, std::string> FsScope::admit(std::string_view text) const {
  const std::string refused = "path not allowed by the file-system scope: " + std::string(text);
  if (!is_valid_utf8(text) || text.find('\0') != std::string_view::npos) return refused;
  const fs::path given(text);
  if (!given.is_absolute() || has_dot_parts(given)) return refused;
  const fs::path normal = given.lexically_normal();
  fs::path name = normal.filename();
  fs::path folder = normal.parent_path();
  if (name.empty()) {  // "folder/" names the folder
    name = folder.filename();
    folder = folder.parent_path();
  }
  if (name.empty()) return refused;
  std::error_code ec;
  const fs::path resolved_folder = fs::canonical(folder, ec);
  if (ec) return refused;
  const fs::path resolved = resolved_folder / name;

  // The check above read the folder by name; from here on only descriptors are followed.
  FsTarget target{Fd(), name.string(), resolved};
  if (exact_ && resolved == root_) {
    target.folder = Fd(::open(root_.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  } else if (below_ && is_below(resolved, root_)) {
    target.folder = open_beneath(root_, resolved_folder.lexically_relative(root_));
  } else {
    return refused;
  }
  if (!target.folder) return refused;
  return target;
}

std::unique_ptr<Plugin> fs_plugin(fs::path temp) { return std::make_unique<FsPlugin>(std::move(temp)); }

}  // namespace halvi::framework
