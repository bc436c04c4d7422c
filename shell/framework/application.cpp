/*
 * Keeps command replies to one answer each, and gathers plugins and handlers into an application.
 * AppBuilder::create must run on the thread that is to be the main thread, because it marks its
 * caller as such. Parts are added next, and build then checks the context and moves everything
 * gathered into the platform's application, which uses the builder up.
 */
#include "framework/application.h"

#include <atomic>
#include <mutex>

#include "framework/backend.h"
#include "framework/bridge.h"
#include "framework/main_thread.h"
#include "framework/text.h"

namespace halvi::framework {

struct Reply::Channel {
  Sink sink;
  std::atomic<bool> answered{false};

  // Runs when the last Reply copy goes; the exchange makes it silent if an answer was already
  // given.
  ~Channel() {
    if (!answered.exchange(true) && sink) sink(Outcome::failure("the command ended without a reply"));
  }
};

Reply::Reply(Sink sink) : channel_(std::make_shared<Channel>()) { channel_->sink = std::move(sink); }

void Reply::send(const Outcome& outcome) const {
  // exchange sets the flag and returns the old value in one step, so of two threads answering at
  // once just one sees false and goes on. The flag is set before the sink runs, so answered() can
  // be true while delivery is still under way.
  if (channel_->answered.exchange(true)) return;
  if (channel_->sink) channel_->sink(outcome);
}

bool Reply::answered() const { return channel_->answered.load(); }

std::string AppHandle::page_origins() const { return framework::page_origins(context().asset_scheme, ""); }

AppBuilder AppBuilder::create() {
  mark_main_thread();
  AppBuilder builder;
  builder.definition_.invoke_key = random_token(32);
  return builder;
}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  definition_.plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  definition_.window_event_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_menu_event(MenuEventHandler handler) {
  definition_.menu_event_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  definition_.command_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHandler handler) {
  definition_.setup = std::move(handler);
  return *this;
}

std::variant<std::unique_ptr<App>, std::string> AppBuilder::build(AppContext context) && {
  if (context.assets == nullptr) return std::string("the application context has no embedded files");
  if (context.asset_scheme.empty()) return std::string("the application context names no asset scheme");
  for (std::size_t i = 0; i < context.windows.size(); ++i) {
    // Comparing with earlier entries alone covers each pair once: three windows take three
    // comparisons. Windows are found by label, so a duplicate would be ambiguous.
    for (std::size_t j = 0; j < i; ++j) {
      if (context.windows[i].label == context.windows[j].label) {
        return "two windows are labelled \"" + context.windows[i].label + "\"";
      }
    }
  }
  return build_platform_app(std::move(definition_), std::move(context));
}

}  // namespace halvi::framework
