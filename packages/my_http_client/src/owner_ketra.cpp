/*
 * Defines OwnerKetra::showOnRelease, initially false.
 */
#include "my_http_client/owner_ketra.h"

bool OwnerKetra::showOnRelease = false;
