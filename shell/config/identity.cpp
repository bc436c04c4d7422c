/*
 * Defines the version text; the include gives the const external linkage.
 */
#include "config/identity.h"

namespace halvi::config {

const std::string_view kVersion = "0.5.40";

}  // namespace halvi::config
