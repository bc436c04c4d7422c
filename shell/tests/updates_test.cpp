// The updater against the stand-in update server (tests/standins/update-server.mjs) over HTTPS on
// loopback, with an install layout in a temporary folder and keys made for each test.
#include "features/updates.h"

#include <archive.h>
#include <archive_entry.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "minisign_signer.h"
#include "updates/staged_rollout.h"

namespace halvi::features {
namespace {

namespace fs = std::filesystem;
using services::TestSigner;
using testing::TempDir;

// One member of a test archive. pack() looks at folder first, then at link, and treats the rest as
// regular files; mode is used for regular files alone.
struct Entry {
  std::string path;
  std::string content;  // a file's bytes
  std::string link;     // a link's target: the entry is a link
  mode_t mode = 0644;
  bool folder = false;
};

// A gzip-compressed tar archive of `entries`, as a release is packed.
std::string pack(const std::vector<Entry>& entries) {
  std::string bytes;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  archive_write_open(
      writer, &bytes, nullptr,
      [](archive*, void* out, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
        // The write callback has to report how many bytes it took; a smaller count would make
        // libarchive offer the remainder again.
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    if (item.folder) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else if (!item.link.empty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, item.link.c_str());
      archive_entry_set_perm(entry, 0777);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, item.mode);
      // A tar header carries the file's length ahead of its data, so the size is set before
      // archive_write_header.
      archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
    }
    archive_write_header(writer, entry);
    if (!item.content.empty()) archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the tar and the gzip trailer, so bytes is incomplete before this
  // point.
  archive_write_close(writer);
  archive_write_free(writer);
  return bytes;
}

// The tree of one version. Tests rely on the order: VERSION is at index 0 and the halvi executable
// at index 1. The node-server link climbs two folders from resources/sidecar and so ends at halvi
// inside the same version. resources/sidecar has no entry of its own, so unpacking must create it.
std::vector<Entry> release_files(const std::string& version) {
  return {{.path = "VERSION", .content = version + "\n"},
          {.path = "halvi", .content = "#!/bin/sh\necho " + version + "\n", .mode = 0755},
          {.path = "resources", .folder = true},
          {.path = "resources/frontend/index.html", .content = "<!doctype html>"},
          {.path = "resources/sidecar/node-server", .link = "../../halvi"}};
}

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stand-in as a child process serving `root`, stopped at the end of the test.
class UpdateServer {
 public:
  // Reads the child's first output line before returning: a JSON object with the port and the
  // certificate file, without which url() and ca_file() have nothing to give. A line that is not
  // JSON throws out of the constructor.
  explicit UpdateServer(const fs::path& root) : standin_("update-server.mjs", {"--root", root.string()}, SIGTERM) {
    const auto started = nlohmann::json::parse(standin_.first_line());
    port_ = started["port"].get<std::uint16_t>();
    ca_file_ = started["caFile"].get<std::string>();
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& ca_file() const { return ca_file_; }

 private:
  testing::Standin standin_;
  std::uint16_t port_ = 0;
  std::string ca_file_;
};

// What a test publishes besides the archive.
struct Release {
  std::string manifest_path = "/releases/latest.json";
  const TestSigner* signer = nullptr;  // the publisher's when unset
  std::string platform = "linux-x86_64";
  std::string extra_fields;           // more manifest fields, each after a comma
  std::optional<std::string> served;  // bytes served instead of the signed ones
  // Put in front of the archive's path in the manifest's URL; the file itself is still written to
  // the same place.
  std::string url_prefix;             // a stand-in behaviour for the archive's download
};

// An installed 1.0.0 in `<temp>/halvi/`, a stand-in serving `<temp>/site/`, and a publisher's key.
class UpdatesTest : public ::testing::Test {
 protected:
  // Declared first because prefix and site are built from it. Destruction runs in reverse, so the
  // server goes before the folder it serves.
  TempDir temp;
  fs::path prefix = temp / "halvi";
  fs::path site = temp / "site";
  TestSigner publisher;
  std::optional<UpdateServer> server;

  // Lays out 1.0.0 by hand rather than through the updater. Links are skipped, so this installed
  // version has no node-server.
  void SetUp() override {
    for (const auto& file : release_files("1.0.0")) {
      const auto path = prefix / "versions" / "1.0.0" / file.path;
      if (file.folder)
        fs::create_directories(path);
      else if (file.link.empty())
        write_file(path, file.content);
    }
    fs::permissions(prefix / "versions/1.0.0/halvi", fs::perms::owner_all);
    // The relative target is the text current() returns and the tests compare.
    fs::create_directory_symlink("versions/1.0.0", prefix / "current");
    fs::create_directories(site);
    server.emplace(site);
  }

  // running_version stays 1.0.0 whatever current points to, as in a process that has not restarted
  // since an install. The three-second limits bound how long an endpoint or download that sends
  // nothing holds up a test.
  services::UpdaterSettings settings(std::vector<std::string> endpoints = {}) const {
    if (endpoints.empty()) endpoints = {server->url("/releases/latest.json")};
    return {.endpoints = std::move(endpoints),
            .public_key = publisher.public_key_file(),
            .running_version = "1.0.0",
            .platform = "linux-x86_64",
            .layout = framework::InstallLayout{prefix, "halvi"},
            .ca_file = server->ca_file(),
            .manifest_time_limit = std::chrono::seconds(3),
            .download_stall_time = std::chrono::seconds(3)};
  }

  // Publishes `archive` as `version`, signed, its manifest naming this platform's download.
  void publish(const std::string& version, const std::string& archive, const Release& release = {}) {
    // The signature below covers archive, not served, so setting served publishes bytes that do
    // not match it.
    write_file(site / "files/halvi.tar.gz", release.served.value_or(archive));
    const auto signature =
        services::base64((release.signer ? *release.signer : publisher).signature_file(archive, true));
    // The leading slash is cut off because joining an absolute path to site would replace site:
    // "/releases/latest.json" becomes releases/latest.json under site.
    write_file(site / release.manifest_path.substr(1),
               R"({"version":")" + version + R"(","platforms":{")" + release.platform + R"(":{"url":")" +
                   server->url(release.url_prefix + "/files/halvi.tar.gz") + R"(","signature":")" + signature +
                   R"("}})" + release.extra_fields + "}");
  }

  std::string current() const { return fs::read_symlink(prefix / "current").string(); }
  // Sorted because directory iteration has no fixed order. Lists whatever stands in versions/, so
  // a leftover from an abandoned install would show up too.
  std::vector<std::string> versions() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(prefix / "versions")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Follows a release from its manifest to a switched current link. Nothing is replaced in place:
// 1.1.0 lands beside 1.0.0 and current is repointed, which is why the old executable can still be
// read afterwards.
TEST_F(UpdatesTest, ASignedNewerReleaseInstallsForTheNextStartAndSaysSo) {
  publish("1.1.0", pack(release_files("1.1.0")));
  std::ostringstream out, err;
  std::vector<std::string> ready;
  run_update_pass(settings(), temp / "data", out, err, [&](const std::string& v) { ready.push_back(v); });

  EXPECT_EQ(out.str(), "Update available: 1.0.0 -> 1.1.0\nUpdate installed — will apply on next restart\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(ready, std::vector<std::string>{"1.1.0"});
  EXPECT_EQ(current(), "versions/1.1.0");
  EXPECT_EQ(read_file(prefix / "current/halvi"), "#!/bin/sh\necho 1.1.0\n");
  EXPECT_EQ(fs::read_symlink(prefix / "current/resources/sidecar/node-server"), "../../halvi");
  EXPECT_EQ(read_file(prefix / "versions/1.0.0/halvi"), "#!/bin/sh\necho 1.0.0\n") << "the running version stays";
  EXPECT_FALSE(fs::exists(temp / "data" / ".client-id")) << "no gate, no client number";

  // A day later the same process finds the same release again and reports it ready again.
  std::ostringstream again_out, again_err;
  run_update_pass(settings(), temp / "data", again_out, again_err, [&](const std::string& v) { ready.push_back(v); });
  EXPECT_EQ(again_err.str(), "");
  EXPECT_EQ(ready, (std::vector<std::string>{"1.1.0", "1.1.0"}));
  EXPECT_EQ(current(), "versions/1.1.0");

  // Old versions go at a later start, but never the running one.
  remove_old_versions(framework::InstallLayout{prefix, "halvi"}, prefix / "versions/0.9.0/halvi");
  // The path passed as running lies under 0.9.0, which this test never installed, so 1.0.0 is
  // removed as old, while 1.1.0, which current points to, stays.
  EXPECT_EQ(versions(), (std::vector<std::string>{"1.1.0"}));
}

TEST_F(UpdatesTest, NothingNewerIsUpToDateAndTheCheckCommandSaysSo) {
  publish("1.0.0", pack(release_files("1.0.0")));
  std::ostringstream out, err;
  run_update_pass(settings(), temp / "data", out, err, nullptr);
  EXPECT_EQ(out.str(), "App is up to date\n");
  EXPECT_EQ(err.str(), "");

  const auto checked = check_for_update(settings());
  ASSERT_TRUE(checked.ok()) << checked.error();
  // The answer is an array of the running version, the offered version or null, and whether an
  // update is available.
  EXPECT_EQ(checked.value(), nlohmann::json::parse(R"(["1.0.0", null, false])"));
  const auto installed = install_update(settings());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "No update available");
  EXPECT_EQ(current(), "versions/1.0.0");
}

TEST_F(UpdatesTest, AFailingOrSilentPrimaryFallsBackToTheSecondary) {
  publish("1.2.0", pack(release_files("1.2.0")), {.manifest_path = "/secondary/latest.json"});
  // The one manifest on the site is the secondary's, so /missing/latest.json names no file; the
  // silent primary is given up after manifest_time_limit.
  for (const auto* primary : {"/down/releases/latest.json", "/silent/releases/latest.json", "/missing/latest.json"}) {
    const auto checked = check_for_update(settings({server->url(primary), server->url("/secondary/latest.json")}));
    ASSERT_TRUE(checked.ok()) << primary << ": " << checked.error();
    EXPECT_EQ(checked.value(), nlohmann::json::parse(R"(["1.0.0", "1.2.0", true])")) << primary;
  }
  const auto both_down = check_for_update(settings({server->url("/down/a.json"), server->url("/down/b.json")}));
  ASSERT_FALSE(both_down.ok());
  EXPECT_TRUE(both_down.error().starts_with("Failed to check for updates: ")) << both_down.error();
}

TEST_F(UpdatesTest, RefusedArchivesLeaveTheInstalledVersionAsItWas) {
  const TestSigner stranger;
  auto files = release_files("1.1.0");
  const auto good = pack(files);
  const auto with = [&](Entry extra) {
    auto changed = files;
    changed.push_back(std::move(extra));
    return pack(changed);
  };
  auto without_executable = files;
  without_executable.erase(without_executable.begin() + 1);
  // Each link's target, read as text from where it stands, stays inside; the kernel follows l2
  // first, and `resources` then reads three folders above the version's.
  fs::create_directories(temp / "outside");
  // Read as text, the resources link goes from a/b/c/l2 up three to a and then to a/outside. On
  // disk l2 is already the version folder, so three up from a folder in halvi/versions is the temp
  // folder, where outside exists.
  const auto chained = pack({files[0],
                             files[1],
                             {.path = "a/b/c", .folder = true},
                             {.path = "a/b/c/l2", .link = "../../.."},
                             {.path = "resources", .link = "a/b/c/l2/../../../outside"}});
  std::string tampered = good;
  // One flipped bit keeps the length the same, so a size comparison could not catch it.
  tampered[tampered.size() / 2] ^= 0x01;

  // Rows without a signer or served value carry a matching signature from the publisher, so the
  // refusals from the absolute path onwards come from the checks on the archive's content, not
  // from the signature. In the version row the manifest promises 1.1.0 while the archive's VERSION
  // says 1.3.0.
  const struct {
    const char* name;
    std::string archive;
    Release release;
    std::string error;  // a part of the refusal's text
  } cases[] = {
      {"changed after signing", good, {.served = tampered}, "signature"},
      {"signed by another key", good, {.signer = &stranger}, "signature"},
      {"cut short in transfer", good, {.url_prefix = "/truncated"}, "Failed to download"},
      {"for another platform", good, {.platform = "linux-riscv64"}, "no entry for platform linux-x86_64"},
      {"an absolute path", with({.path = "/tmp/halvi-update-escape", .content = "x"}), {}, "leaves the archive"},
      {"a path with ..", with({.path = "resources/../../escape", .content = "x"}), {}, "leaves the archive"},
      {"a link out", with({.path = "resources/home", .link = "../../../.."}), {}, "points out"},
      {"a chain of links out", chained, {}, "\"resources\" is refused: its link points out"},
      {"a file through a link",
       with({.path = "resources/sidecar/node-server/x", .content = "x"}),
       {},
       "through a link"},
      {"another version inside", pack(release_files("1.3.0")), {}, "holds version \"1.3.0\""},
      {"no executable", pack(without_executable), {}, "no executable"},
  };
  for (const auto& c : cases) {
    publish("1.1.0", c.archive, c.release);
    const auto installed = install_update(settings());
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.name << ": " << installed.error();
    EXPECT_EQ(current(), "versions/1.0.0") << c.name;
    // A partly unpacked version must not remain. An entry such as resources/../../escape, unpacked
    // in a folder under versions/, would also land in this list.
    EXPECT_EQ(versions(), std::vector<std::string>{"1.0.0"}) << c.name;
  }
  EXPECT_FALSE(fs::exists("/tmp/halvi-update-escape"));
  EXPECT_FALSE(fs::exists(temp / "escape"));
}

TEST_F(UpdatesTest, TheRolloutGateAdmitsOnlyBucketsBelowThePercentage) {
  struct Case {
    const char* client_id;
    const char* rollout;
    bool admitted;
  };
  // The number is taken modulo 100 and must lie below the percentage: 1234 gives 34, refused at 34
  // and admitted at 35. The values 100, "5" and 5.5 are no gate at all, so bucket 10 passes where
  // a reading of 5 would refuse it.
  const Case cases[] = {
      {" 1234 \n", "34", false}, {"1234", "35", true}, {"49", "50", true},    {"50", "50", false},
      {"99", "0", false},        {"99", "100", true},  {"10", "\"5\"", true}, {"10", "5.5", true},
  };
  for (const auto& c : cases) {
    // Publishes the running version itself, so an admitted client ends at "up to date" without
    // installing. A refused one still sees the rollout message, which shows that the gate comes
    // before the version comparison is reported.
    publish("1.0.0", pack(release_files("1.0.0")), {.extra_fields = std::string(R"(,"rollout":)") + c.rollout});
    write_file(temp / "data" / ".client-id", c.client_id);
    std::ostringstream out, err;
    run_update_pass(settings(), temp / "data", out, err, nullptr);
    const auto bucket = std::to_string(services::parse_client_id(c.client_id).value() % 100);
    EXPECT_EQ(out.str(), c.admitted ? "App is up to date\n"
                                    : "Staged rollout: client bucket " + bucket + " not in " + c.rollout +
                                          "% rollout, skipping update\n")
        << c.client_id << " at " << c.rollout;
    EXPECT_EQ(read_file(temp / "data" / ".client-id"), c.client_id) << "the client number is kept";
  }
}

TEST_F(UpdatesTest, AManualInstallWaitsForTheRunningInstall) {
  publish("1.1.0", pack(release_files("1.1.0")));
  auto& lock = services::UpdateInstallLock::process();
  std::optional<services::Result<std::string>> manual;
  {
    auto held = lock.acquire();  // a background pass in the middle of its install
    // The loop that follows waits until this thread is counted as waiting on the lock; checking
    // earlier could pass simply because the thread had not begun.
    std::thread install([&] { manual = install_update(settings()); });
    while (lock.waiting() == 0) std::this_thread::yield();
    // Reading manual here does not race: the other thread cannot assign it before the lock is
    // released. EXPECT rather than ASSERT, because returning with the thread still joinable would
    // end the process.
    EXPECT_FALSE(manual.has_value());
    EXPECT_EQ(current(), "versions/1.0.0");
    // Must come before join(), which would otherwise wait for ever on a thread that waits for this
    // lock.
    held.unlock();
    install.join();
  }
  ASSERT_TRUE(manual.has_value() && manual->ok()) << (manual ? manual->error() : "no answer");
  EXPECT_EQ(manual->value(), "1.1.0");
  EXPECT_EQ(current(), "versions/1.1.0");
}

TEST(Updates, WithoutEndpointsOrKeyTheUpdaterIsOffAndSaysWhy) {
  // No endpoints: the check is what fails, with or without a key, so both commands say so as a check.
  const std::string unchecked = "Failed to check for updates: Updates are off: this build names no update endpoints";
  for (const std::string key : {"key", ""}) {
    const services::UpdaterSettings settings{.public_key = key, .running_version = "1.0.0"};
    const auto checked = check_for_update(settings);
    ASSERT_FALSE(checked.ok()) << key;
    EXPECT_EQ(checked.error(), unchecked) << key;
    const auto installed = install_update(settings);
    ASSERT_FALSE(installed.ok()) << key;
    EXPECT_EQ(installed.error(), unchecked) << key;
  }
  // Endpoints without a key: no updater is made, and its own text comes back unchanged.
  const auto no_key = install_update({.endpoints = {"https://127.0.0.1:1/latest.json"}, .running_version = "1.0.0"});
  ASSERT_FALSE(no_key.ok());
  EXPECT_EQ(no_key.error(), "Updates are off: this build names no update public key");
  // The missing key is the error even with no running version set, and the text carries no "Failed
  // to check for updates" prefix.
  EXPECT_EQ(check_for_update({.endpoints = {"https://127.0.0.1:1/latest.json"}}).error(), no_key.error());
}

}  // namespace
}  // namespace halvi::features
