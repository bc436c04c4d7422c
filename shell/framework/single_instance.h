// One instance per user: a later launch hands its files and links to the first and ends before it
// does anything else. Over D-Bus where a session bus exists; in every case also through a lock and a
// Unix socket in the data folder, which is what two instances must never share.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halvi::framework {

enum class InstanceRole {
  first,        // this process runs the application and keeps the claim until it ends
  handed_over,  // the running instance has this launch's files and links; end now
  failed,       // the running instance could not be reached; end now with the error
};

struct InstanceClaim {
  InstanceRole role = InstanceRole::first;
  std::string error;
};

// Called first thing at start, before any other work. The process's arguments (without the
// automation flag) are its files and links: paths relative to the working folder or URLs.
InstanceClaim claim_single_instance(std::string_view identifier, const std::filesystem::path& data_folder);

// Where later launches' hand-overs go once the application runs, on the main thread: the URLs they
// were launched with (files as file: URLs), empty for a plain launch. Hand-overs that arrive earlier
// wait for the receiver. For the backend.
using HandoverReceiver = std::function<void(std::vector<std::string> urls)>;
void set_handover_receiver(HandoverReceiver receiver);

// The launch arguments as URLs, in order: URLs stay as they are, paths become absolute file: URLs.
std::vector<std::string> launch_urls(const std::vector<std::string>& arguments);

// The line a later launch sends over the socket, and its reading (false for anything else).
std::string handover_message(const std::vector<std::string>& urls);
bool parse_handover_message(std::string_view text, std::vector<std::string>& urls);

}  // namespace halvi::framework
