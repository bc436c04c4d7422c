#include "framework/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "fixtures.h"
#include "framework/opened.h"

namespace halvi::framework {
namespace {

namespace fs = std::filesystem;

// What a later launch sends is what the running instance turns back into paths and links.
TEST(Handover, LaunchArgumentsReachTheRunningInstanceAsTheyWereMeant) {
  testing::TempDir folder;
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  const std::vector<std::string> urls =
      launch_urls({"Papers and notes/Résumé – été.pdf", "/abs/with%percent.txt", "halvi://auth/callback?code=x&state=y",
                   "file://fileserver/share/c.pdf"});
  fs::current_path(previous);

  std::vector<std::string> received;
  ASSERT_TRUE(parse_handover_message(handover_message(urls), received));
  EXPECT_EQ(received, urls);
  const OpenedItems split = sort_opened(received);
  EXPECT_EQ(split.files, (std::vector<std::string>{(folder.path() / "Papers and notes/Résumé – été.pdf").string(),
                                                   "/abs/with%percent.txt"}));
  EXPECT_EQ(split.links, std::vector<std::string>{"halvi://auth/callback?code=x&state=y"});

  std::vector<std::string> untouched{"kept"};
  for (const char* text : {"", "not json", "[]", R"({"urls":"a"})", R"({"urls":["a",1]})"}) {
    EXPECT_FALSE(parse_handover_message(text, untouched)) << text;
  }
  EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
}

// Files come from GIO's own file objects; a file: URL of another machine is never a local path.
TEST(OpenedItems, LocalFilesBecomePathsAndOtherSchemesStayLinks) {
  struct Case {
    const char* url;
    const char* file;  // nullptr: not a local file
    bool link;
  };
  const Case cases[] = {
      {"file:///home/ana/Papers%20and%20notes/R%C3%A9sum%C3%A9%20%E2%80%93%20%C3%A9t%C3%A9.pdf",
       "/home/ana/Papers and notes/Résumé – été.pdf", false},
      {"file://localhost/tmp/a.pdf", "/tmp/a.pdf", false},
      {"FILE://LocalHost/tmp/b.pdf", "/tmp/b.pdf", false},
      {"file:///tmp/%FF.bin", "/tmp/\xEF\xBF\xBD.bin", false},  // not UTF-8: replaced
      {"file://fileserver/share/c.pdf", nullptr, false},        // another machine: dropped
      {"file:///tmp/nul%00byte", nullptr, false},               // no path holds a NUL
      {"halvi://auth/callback?code=x&state=y", nullptr, true},
      {"https://example.com/a?b=c", nullptr, true},
      {"not a url", nullptr, false},
  };
  for (const auto& c : cases) {
    const OpenedItems split = sort_opened({c.url});
    if (c.file) {
      EXPECT_EQ(split.files, std::vector<std::string>{c.file}) << c.url;
    } else {
      EXPECT_TRUE(split.files.empty()) << c.url;
    }
    EXPECT_EQ(split.links, c.link ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
  }
}

// A running instance in a child process, holding the data folder's lock and socket as the
// application does. It takes one hand-over, confirms it or not, and ends, letting go of the lock
// as a quitting instance does.
pid_t start_running_instance(const fs::path& folder, bool confirms) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return started ? pid : -1;
  }
  const int lock = ::open((folder / ".instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (folder / ".instance.sock").c_str(), sizeof address.sun_path - 1);
  ::unlink(address.sun_path);  // the last one's
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0 || listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0) {
    ::_exit(1);
  }
  if (::write(ready[1], "r", 1) != 1) ::_exit(1);
  const int client = ::accept(listener, nullptr, nullptr);
  char message[4096];
  while (::read(client, message, sizeof message) > 0) {
  }
  if (confirms && ::send(client, "ok\n", 3, MSG_NOSIGNAL) != 3) ::_exit(1);
  ::_exit(0);
}

// A launch that reaches a running instance hands over to it, unless that instance drops the
// hand-over as it quits: the launch then runs the application itself once the lock is free,
// instead of ending with no window.
TEST(SingleInstance, HandsOverToARunningInstanceAndRunsItselfWhenThatOneIsQuitting) {
  testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  testing::TempDir folder;
  for (const bool confirms : {true, false}) {
    const pid_t running = start_running_instance(folder.path(), confirms);
    ASSERT_GT(running, 0);
    const InstanceClaim claim = claim_single_instance("app.halvi.test", folder.path());
    EXPECT_EQ(claim.role, confirms ? InstanceRole::handed_over : InstanceRole::first) << claim.error;
    int status = 0;
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

}  // namespace
}  // namespace halvi::framework
