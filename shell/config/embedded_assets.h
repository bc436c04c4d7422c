// The built web UI, compiled into the executable by the generated table (scripts/embed-web.mjs).
#pragma once

#include "framework/app_context.h"

namespace halvi::config {

// Static data: the first call only builds a small descriptor, nothing is decompressed up front.
const framework::AssetSource& embedded_assets();

}  // namespace halvi::config
