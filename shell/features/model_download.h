// The native download of the local language model into `models` of the data folder: resumes from the
// `.part` file, reports progress, and runs one transfer at a time for the whole process.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "services/result.h"

namespace halvi::features {

inline constexpr std::string_view kModelRemotePath = "/ggml-org/SmolLM3-3B-GGUF/resolve/main/SmolLM3-Q4_K_M.gguf";
inline constexpr std::string_view kDownloadProgressEvent = "llm-download-progress";

struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  std::uint32_t percent = 0;
  std::string status;  // "downloading", or "complete" in the final event
};

// The event payload, its keys in the order the page reads them: downloaded, total, percent, status.
nlohmann::ordered_json to_json(const DownloadProgress& progress);

struct ModelSource {
  std::string url;
  std::string sha256;  // lowercase hex; empty when the build names no checksum
  // A transfer slower than 1 KB/s for this long has stalled and ends with an error.
  std::chrono::seconds stall_time{30};
};

// The build's model download host, or a loopback origin from HALVI_MODEL_DOWNLOAD_HOST (tests and
// local mirrors; any other value is ignored, so the environment cannot send the download elsewhere).
ModelSource build_model_source();

using ProgressSink = std::function<void(const DownloadProgress&)>;

// Answers the model file's path once it is complete. A call made while another runs waits for that
// one and shares its result; only the first caller's sink receives the events.
services::Result<std::string> download_llm_model(const std::filesystem::path& data_dir, const ModelSource& source,
                                                 const ProgressSink& progress);

}  // namespace halvi::features
