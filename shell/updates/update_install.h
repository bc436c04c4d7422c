// Installs a verified update archive as a new version folder of the install layout and switches
// `current` to it in one rename, for the next start. The running version's files are never touched.
#pragma once

#include <filesystem>
#include <string_view>

#include "framework/install_layout.h"
#include "services/result.h"

namespace halvi::services {

// Unpacks a tar archive (gzip, xz or zstd compressed, or plain) into `destination`, an empty folder.
// Refuses the whole archive at the first entry that is not a plain file, folder or link, whose path is
// absolute, holds "..", or passes through a link, or that is a link pointing out of the archive.
Status unpack_update_archive(std::string_view archive, const std::filesystem::path& destination);

// Unpacks `archive` beside the installed versions, checks that it holds `version` (its `VERSION`
// file) and the layout's executable, moves it to `versions/<version>` and points `current` at it.
// On any failure `current` and the installed versions are left as they were.
Status install_update_archive(const framework::InstallLayout& layout, std::string_view version,
                              std::string_view archive);

}  // namespace halvi::services
