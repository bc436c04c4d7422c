/*
 * Judges by file size alone whether the model is there, and renders the answer as JSON.
 */
#include "features/assistant.h"

#include <system_error>

#include "services/child_servers.h"
#include "services/path_text.h"

namespace halvi::features {
namespace fs = std::filesystem;

LlmModelStatus llm_model_status(const fs::path& data_dir) {
  LlmModelStatus status;
  const fs::path model = services::model_file_path(data_dir);
  status.path = services::path_text(model);
  // With an error code these calls report a missing folder or denied access instead of throwing.
  std::error_code error;
  if (fs::exists(model, error)) {
    const auto size = fs::file_size(model, error);
    // On failure file_size returns the largest possible value, which would count as downloaded.
    status.size_bytes = error ? 0 : size;
  }
  status.downloaded = status.size_bytes > kDownloadedModelMinimum;
  return status;
}

nlohmann::json to_json(const LlmModelStatus& status) {
  // The record's field order is also the keys' alphabetical order, which nlohmann::json keeps.
  return {{"downloaded", status.downloaded}, {"path", status.path}, {"size_bytes", status.size_bytes}};
}

}  // namespace halvi::features
