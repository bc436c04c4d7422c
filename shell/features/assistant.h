// The local AI assistant's native side: whether the language model has been downloaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace halvi::features {

// A complete model is well over a gigabyte; anything up to this size is a cut-off or placeholder file.
inline constexpr std::uint64_t kDownloadedModelMinimum = 1'000'000'000;

struct LlmModelStatus {
  bool downloaded = false;
  std::string path;
  std::uint64_t size_bytes = 0;
};

// The model file in `models` of the data folder; a missing or unreadable file has size 0.
LlmModelStatus llm_model_status(const std::filesystem::path& data_dir);

nlohmann::json to_json(const LlmModelStatus& status);

}  // namespace halvi::features
