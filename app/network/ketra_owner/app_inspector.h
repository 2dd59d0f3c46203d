#pragma once

// The two copies of the request inspector's storage in the client, both over
// the library's key-value store (SPUtils), and so over the same two keys:
//  - the application's, which its inspector screens and its clients'
//    recorder stage use; a settings read that finds stored settings switches
//    `texts` to their language;
//  - the in-house HTTP package's, which the recorder of every client of the
//    package stores into; it switches no texts.
// Each keeps its own current settings and its own switches. What either
// stores holds no secret in the clear: the body values the logs mask
// (tokens, salts, request codes, upload credentials) are masked in every
// record before it is stored.

#include "my_http_client/ketra_owner/owner_ketra.h"
#include "my_http_client/ketra_owner/shared_preferences_manager.h"

#include <memory>

namespace ketra_owner {

class Localization;

std::shared_ptr<SharedPreferencesManager> makeAppInspector(Localization *texts, OwnerKetra switches = {});
std::shared_ptr<SharedPreferencesManager> makePackageInspector(OwnerKetra switches = {});

} // namespace ketra_owner
