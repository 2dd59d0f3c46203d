#pragma once

// The HTTP statuses after which a client asks the service domains for a
// diagnosis (and perhaps a switch): 0 (no status from the far end), 403, 404,
// 451, 502, 503 and 504 suggest that the origin is blocked or unreachable.
// Shared by the API clients and the usage-event upload.

#include <QtGlobal>

bool isSwitchableStatus(qint64 status);
