// Stand-ins for a window and the running application, so the framework's logic runs without a display.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/application.h"

namespace halvi::testing {

class FakeWindow final : public framework::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override { geometry_.visible = true; }
  void hide() override { geometry_.visible = false; }
  void focus() override {}
  bool is_visible() const override { return geometry_.visible; }
  void set_size(int width, int height) override {
    geometry_.width = width;
    geometry_.height = height;
  }
  void set_title(const std::string&) override {}
  framework::WindowGeometry geometry() const override { return geometry_; }
  void apply_geometry(const framework::WindowGeometry& geometry, unsigned flags) override {
    applied_flags = flags;
    geometry_ = geometry;
  }
  void emit(std::string_view event, const framework::Json& payload) override {
    events.emplace_back(std::string(event), payload);
  }
  void clear_browsing_data() override { ++cleared; }
  void reload() override { ++reloaded; }

  framework::WindowGeometry geometry_{10, 20, 800, 600};
  int cleared = 0;
  int reloaded = 0;
  unsigned applied_flags = 0;
  std::vector<std::pair<std::string, framework::Json>> events;

 private:
  std::string label_;
};

class FakeApp final : public framework::AppHandle {
 public:
  const framework::AppContext& context() const override { return context_; }
  framework::StateRegistry& state() override { return state_; }
  framework::Window* window(std::string_view label) override {
    for (auto* window : windows_) {
      if (window->label() == label) return window;
    }
    return nullptr;
  }
  std::vector<framework::Window*> windows() override { return windows_; }
  framework::Window* create_window(const framework::WindowConfig&) override { return nullptr; }
  void emit(std::string_view event, const framework::Json& payload) override {
    for (auto* window : windows_) window->emit(event, payload);
  }
  void request_exit(int code) override { exit_code = code; }
  void request_restart() override { restarted = true; }

  framework::AppContext context_;
  framework::StateRegistry state_;
  std::vector<framework::Window*> windows_;
  int exit_code = -1;
  bool restarted = false;
};

// The outcome a command call answered with, caught from its reply.
struct CapturedReply {
  std::shared_ptr<std::vector<framework::Outcome>> outcomes = std::make_shared<std::vector<framework::Outcome>>();
  framework::Reply reply() const {
    return framework::Reply([outcomes = outcomes](const framework::Outcome& outcome) { outcomes->push_back(outcome); });
  }
};

}  // namespace halvi::testing
