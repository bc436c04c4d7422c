// Checks an update archive against its minisign signature with the configured public key, so that
// nothing downloaded is installed unless its publisher signed it.
#pragma once

#include <string_view>

#include "services/result.h"

namespace halvi::services {

// `public_key` is the key file's text or the base64 of it, or just its key line; `signature` is the
// signature file's text or the base64 of it, as update manifests carry it. Both the Ed25519 signature
// of the data (prehashed with BLAKE2b-512 for "ED", over the bytes themselves for the legacy "Ed")
// and the signature over the trusted comment must hold, and the key ids must match.
Status verify_minisign(std::string_view data, std::string_view signature, std::string_view public_key);

}  // namespace halvi::services
