/*
 * Covers how window geometry is kept between runs, first as a file on its own and then through the
 * plugin. Reading tolerates bad input: a missing or damaged file gives no states, and a bad entry
 * is dropped by itself. In the plugin, a saved state is applied when a window is created and the
 * file is rewritten on the exit event.
 */
#include "framework/window_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fixtures.h"
#include "framework_fakes.h"

namespace halvi::framework {
namespace {

TEST(WindowStateFile, RoundTripsAndSurvivesDamage) {
  testing::TempDir folder;
  // The nested folder does not exist yet, so the write has to create it.
  const auto file = folder.path() / "nested" / kWindowStateFileName;
  const WindowStates states{{"main", {-40, 25, 1500, 950, true, false, false, true}},
                            {"quick-capture", {300, 200, 640, 180, false, false, true, false}}};
  ASSERT_TRUE(write_window_states(file, states));
  EXPECT_EQ(read_window_states(file), states);

  EXPECT_TRUE(read_window_states(folder.path() / "missing.json").empty());
  // The last two are valid JSON: one entry lacks most of its fields, the other has zero width, and
  // each is dropped.
  for (const char* damaged :
       {"", "{", "[1,2]", R"({"main": {"x": 1}})", R"({"main": {"x":0,"y":0,"width":0,"height":5}})"}) {
    std::ofstream(file) << damaged;
    EXPECT_TRUE(read_window_states(file).empty()) << damaged;
  }
  // main is dropped without taking quick-capture along, whose flags may be absent.
  std::ofstream(file) << R"({"main": "bad", "quick-capture": {"x":1,"y":2,"width":3,"height":4}})";
  const auto partly = read_window_states(file);
  EXPECT_EQ(partly.count("main"), 0u);
  EXPECT_EQ(partly.at("quick-capture").width, 3);
}

TEST(WindowStatePlugin, RestoresOnCreationAndSavesAtExitKeepingAbsentWindows) {
  testing::TempDir folder;
  const auto file = folder.path() / kWindowStateFileName;
  const WindowGeometry saved_main{100, 50, 1200, 800, false, false, true, true};
  const WindowGeometry saved_capture{5, 6, 640, 200, false, false, false, false};
  ASSERT_TRUE(write_window_states(file, {{"main", saved_main}, {"quick-capture", saved_capture}}));

  testing::FakeApp app;
  testing::FakeWindow main("main");
  // quick-capture is saved but not among the app's windows, so at exit its entry must come from
  // what was stored earlier.
  app.windows_ = {&main};
  auto plugin = window_state_plugin(folder.path());
  EXPECT_EQ(plugin->name(), "window-state");
  plugin->initialise(app);
  plugin->window_created(main);
  EXPECT_EQ(main.geometry(), saved_main);
  EXPECT_EQ(main.applied_flags, kStateAll);

  main.geometry_ = {7, 8, 1440, 900, true, false, true, true};
  plugin->run_event(app, RunEvent{RunEventKind::exit});
  const auto written = read_window_states(file);
  EXPECT_EQ(written.at("main"), main.geometry_);
  EXPECT_EQ(written.at("quick-capture"), saved_capture);  // not open in this run, still remembered
}

}  // namespace
}  // namespace halvi::framework
