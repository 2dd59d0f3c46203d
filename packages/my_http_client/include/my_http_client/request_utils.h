#pragma once

#include "my_http_client/my_http_config.h"

#include <QString>

#include <optional>

// The media type of a content type; absent counts as JSON.
QString getContentType(std::optional<MYContentType> type);
