// One instance per data folder on Linux: the first launch holds an flock on `.instance.lock` and
// listens on `.instance.sock`; a later launch finds the lock held, sends its URLs over the socket
// and ends. With a session bus the first launch also owns the application's name there, and a later
// launch in the same session hands over through the bus.
#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "framework/fd.h"
#include "framework/gtk/gobject.h"
#include "framework/main_thread.h"
#include "framework/opened.h"
#include "framework/platform.h"
#include "framework/single_instance.h"

namespace halvi::framework {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gtk::GCharPtr;
using gtk::GErrorSlot;
using gtk::GObjectRef;
using gtk::GOwned;
using gtk::GVariantPtr;

namespace {

constexpr const char* kLockName = ".instance.lock";
constexpr const char* kSocketName = ".instance.sock";
constexpr const char* kAutomationFlag = "--automation";
constexpr auto kReachTimeout = 10s;
constexpr auto kRetryInterval = 50ms;
constexpr std::size_t kMessageLimit = 1 << 20;
constexpr const char* kAcknowledgement = "ok\n";

// ---------------------------------------------------------------------------------------------------
// Receiving, in the first instance (main thread only)

struct Receiver {
  HandoverReceiver receiver;
  std::vector<std::vector<std::string>> waiting;
};

Receiver& receiver_state() {
  static Receiver state;
  return state;
}

void deliver(std::vector<std::string> urls) {
  HALVI_ASSERT_MAIN_THREAD();
  Receiver& state = receiver_state();
  if (state.receiver)
    state.receiver(std::move(urls));
  else
    state.waiting.push_back(std::move(urls));
}

// A socket path longer than sun_path allows is reached through the folder's descriptor instead.
bool socket_address(const fs::path& folder, int folder_fd, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string path = (folder / kSocketName).native();
  if (path.size() >= sizeof address.sun_path) {
    path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + kSocketName;
    if (path.size() >= sizeof address.sun_path) return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

struct Connection {
  Fd fd;
  std::string buffer;
};

gboolean on_connection_readable(gint fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  char chunk[4096];
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count > 0) {
      connection->buffer.append(chunk, static_cast<std::size_t>(count));
      if (connection->buffer.size() > kMessageLimit) return G_SOURCE_REMOVE;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A whole line is a whole message; otherwise wait for more.
      if (connection->buffer.find('\n') == std::string::npos) return G_SOURCE_CONTINUE;
    }
    break;  // end of stream, an error, or a complete line
  }
  std::vector<std::string> urls;
  const std::string line = connection->buffer.substr(0, connection->buffer.find('\n'));
  if (parse_handover_message(line, urls)) {
    deliver(std::move(urls));
    [[maybe_unused]] const ssize_t written = ::send(fd, kAcknowledgement, std::strlen(kAcknowledgement), MSG_NOSIGNAL);
  }
  return G_SOURCE_REMOVE;
}

void free_connection(gpointer data) { delete static_cast<Connection*>(data); }

gboolean on_listener_readable(gint listen_fd, GIOCondition, gpointer) {
  for (;;) {
    Fd client(::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client) {
      if (errno == EINTR) continue;
      return G_SOURCE_CONTINUE;  // nothing more waiting (or a transient error)
    }
    // Only our own user's launches may hand us anything, whatever the folder's permissions say.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) continue;
    auto* connection = new Connection{std::move(client), {}};
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, connection->fd.get(),
                       static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_connection_readable, connection,
                       free_connection);
  }
}

// What the first instance holds for its life: the lock, the folder, the listening socket.
struct Claim {
  Fd lock;
  Fd folder;
  Fd listener;
};

Claim& held_claim() {
  static Claim claim;
  return claim;
}

bool start_listening(const fs::path& folder) {
  Claim& claim = held_claim();
  sockaddr_un address;
  if (!socket_address(folder, claim.folder.get(), address)) return false;
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener) return false;
  ::unlink(address.sun_path);  // a socket left by an instance that died; we hold the lock now
  const mode_t previous = ::umask(0077);
  const int bound = ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::umask(previous);
  if (bound != 0 || ::listen(listener.get(), 16) != 0) return false;
  // The main loop picks connections up once the application runs.
  g_unix_fd_add(listener.get(), G_IO_IN, on_listener_readable, nullptr);
  claim.listener = std::move(listener);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Handing over, in a later launch

enum class Delivery {
  unreachable,  // nothing was sent
  confirmed,
  unconfirmed,  // sent, and no answer in time: the instance may be busy and still take it
  dropped,      // sent, and the instance closed the connection without taking it: it is quitting
};

// Sends the message and waits for the first instance to confirm it. Once the message is written it
// is never sent again: a second copy would open everything twice.
Delivery send_over_socket(const fs::path& folder, int folder_fd, const std::string& message, std::string& error) {
  sockaddr_un address;
  if (!socket_address(folder, folder_fd, address)) {
    error = "the socket path is too long";
    return Delivery::unreachable;
  }
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket || ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = std::strerror(errno);
    return Delivery::unreachable;
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t count = ::send(socket.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      error = std::strerror(errno);
      return sent == 0 ? Delivery::unreachable : Delivery::unconfirmed;
    }
    sent += static_cast<std::size_t>(count);
  }
  ::shutdown(socket.get(), SHUT_WR);
  // The first instance may be busy starting; its answer only tells us the URLs arrived.
  timeval timeout{static_cast<time_t>(std::chrono::seconds(kReachTimeout).count()), 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char answer[8] = {};
  const ssize_t count = ::recv(socket.get(), answer, sizeof answer - 1, 0);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    error = "no confirmation in time";
    return Delivery::unconfirmed;
  }
  if (count <= 0 || std::string_view(answer) != kAcknowledgement) {
    error = count < 0 ? std::strerror(errno) : "the connection closed without a confirmation";
    return Delivery::dropped;
  }
  return Delivery::confirmed;
}

// ---------------------------------------------------------------------------------------------------
// The session bus

// The bus is used only where one is configured: GIO would otherwise try to start one for us.
bool session_bus_configured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return std::string_view(address) != "disabled:";
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ignored;
  return runtime != nullptr && *runtime != '\0' && fs::exists(fs::path(runtime) / "bus", ignored);
}

std::string bus_object_path(std::string_view identifier) {
  std::string path = "/";
  for (char c : identifier) path += (c == '.' || c == '-') ? '/' : c;
  return path + "/instance";
}

std::string bus_interface(std::string_view identifier) { return std::string(identifier) + ".Instance"; }

constexpr const char* kInterfaceXml =
    R"(<node><interface name="%s"><method name="Open"><arg type="as" name="urls" direction="in"/></method></interface></node>)";

void on_bus_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string_view(method) != "Open") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "no such method");
    return;
  }
  std::vector<std::string> urls;
  GVariantIter* list = nullptr;
  g_variant_get(parameters, "(as)", &list);
  const GOwned<GVariantIter, g_variant_iter_free> iter(list);
  const gchar* url = nullptr;
  while (g_variant_iter_next(iter.get(), "&s", &url)) urls.emplace_back(url);
  deliver(std::move(urls));
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

struct BusClaim {
  GObjectRef<GDBusConnection> connection;
  GOwned<GDBusNodeInfo, g_dbus_node_info_unref> node;
};

BusClaim& bus_claim() {
  static BusClaim claim;
  return claim;
}

enum class BusOutcome { unavailable, first, handed_over };

// Owns the application's name on the session bus, or hands the URLs to its owner.
BusOutcome claim_on_bus(std::string_view identifier, const std::vector<std::string>& urls) {
  if (!session_bus_configured() || !g_dbus_is_name(std::string(identifier).c_str())) return BusOutcome::unavailable;
  GErrorSlot error;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (connection == nullptr) return BusOutcome::unavailable;
  BusClaim& claim = bus_claim();
  claim.connection.reset(connection);
  const std::string name(identifier);
  const std::string path = bus_object_path(identifier);
  const std::string interface = bus_interface(identifier);

  // Exported before the name is taken, so a later launch never finds the name without the object.
  GCharPtr xml(g_strdup_printf(kInterfaceXml, interface.c_str()));
  claim.node.reset(g_dbus_node_info_new_for_xml(xml.get(), nullptr));
  static const GDBusInterfaceVTable vtable{on_bus_method, nullptr, nullptr, {}};
  const guint registration =
      claim.node == nullptr ? 0
                            : g_dbus_connection_register_object(connection, path.c_str(), claim.node->interfaces[0],
                                                                &vtable, nullptr, nullptr, nullptr);

  const GVariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
  if (!reply) return BusOutcome::unavailable;
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  if (answer == 1 /* primary owner */ || answer == 4 /* already owner */) return BusOutcome::first;

  if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& url : urls) g_variant_builder_add(&list, "s", url.c_str());
  const GVariantPtr done(g_dbus_connection_call_sync(connection, name.c_str(), path.c_str(), interface.c_str(), "Open",
                                                     g_variant_new("(as)", &list), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                     static_cast<int>(std::chrono::milliseconds(kReachTimeout).count()),
                                                     nullptr, error.out()));
  if (!done) return BusOutcome::unavailable;  // an owner that does not answer: fall back to the data folder
  return BusOutcome::handed_over;
}

// After an instance dropped the hand-over: the lock once it is free, or the launch fails.
template <typename TakeLock>
InstanceClaim wait_for_lock(TakeLock take_lock, const std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + kReachTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kRetryInterval);
    if (auto taken = take_lock()) return *taken;
  }
  return {InstanceRole::failed, "Failed to reach the running instance: " + error};
}

}  // namespace

std::vector<std::string> launch_urls(const std::vector<std::string>& arguments) {
  std::vector<std::string> urls;
  for (const auto& argument : arguments) {
    if (argument.empty() || names_another_host(argument)) continue;
    // Relative paths resolve against this launch's working folder, which the first instance lacks.
    GObjectRef<GFile> file(g_file_new_for_commandline_arg(argument.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    if (uri) urls.emplace_back(uri.get());
  }
  return urls;
}

void set_handover_receiver(HandoverReceiver receiver) {
  Receiver& state = receiver_state();
  state.receiver = std::move(receiver);
  if (!state.receiver) return;
  for (auto& urls : std::exchange(state.waiting, {})) state.receiver(std::move(urls));
}

InstanceClaim claim_single_instance(std::string_view identifier, const fs::path& data_folder) {
  std::vector<std::string> arguments = process_arguments();
  if (!arguments.empty()) arguments.erase(arguments.begin());
  std::erase(arguments, std::string(kAutomationFlag));
  const std::vector<std::string> urls = launch_urls(arguments);

  const BusOutcome bus = claim_on_bus(identifier, urls);
  if (bus == BusOutcome::handed_over) return {InstanceRole::handed_over, {}};

  std::error_code ignored;
  fs::create_directories(data_folder, ignored);
  Claim& claim = held_claim();
  claim.folder = Fd(::open(data_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  Fd lock(::open((data_folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!claim.folder || !lock) {
    std::fprintf(stderr, "Warning: cannot open the instance lock in %s: %s\n", data_folder.c_str(),
                 std::strerror(errno));
    return {InstanceRole::first, {}};
  }

  const auto take_lock = [&]() -> std::optional<InstanceClaim> {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      claim.lock = std::move(lock);
      if (!start_listening(data_folder)) {
        std::fprintf(stderr, "Warning: later launches cannot reach this instance: %s\n", std::strerror(errno));
      }
      return InstanceClaim{InstanceRole::first, {}};
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      std::fprintf(stderr, "Warning: cannot take the instance lock: %s\n", std::strerror(errno));
      return InstanceClaim{InstanceRole::first, {}};
    }
    return std::nullopt;
  };

  const auto deadline = std::chrono::steady_clock::now() + kReachTimeout;
  const std::string message = handover_message(urls);
  std::string error;
  for (;;) {
    if (auto taken = take_lock()) return *taken;
    // The first instance may hold the lock a moment before it listens.
    switch (send_over_socket(data_folder, claim.folder.get(), message, error)) {
      case Delivery::confirmed:
        return {InstanceRole::handed_over, {}};
      case Delivery::unconfirmed:
        std::fprintf(stderr, "Warning: the running instance did not confirm the hand-over: %s\n", error.c_str());
        return {InstanceRole::handed_over, {}};
      case Delivery::dropped:
        // An instance that is quitting lets go of the lock as it ends: this launch then runs the
        // application itself, with its files and links, rather than ending with nothing shown.
        return wait_for_lock(take_lock, error);
      case Delivery::unreachable:
        break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return {InstanceRole::failed, "Failed to reach the running instance: " + error};
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
}

}  // namespace halvi::framework
