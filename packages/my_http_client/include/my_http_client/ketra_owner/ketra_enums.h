#pragma once

// The request inspector's method filter and its languages, in their stored
// order (the settings store their positions).

#include <QString>

namespace ketra_owner {

// `none` means no filter.
enum class HttpMethod { get, post, put, patch, delete_, none };
enum class Language { english, urdu };

inline constexpr int kHttpMethodCount = 6;
inline constexpr int kLanguageCount = 2;

// "HttpMethod.get" ... "HttpMethod.none"; "Language.english", "Language.urdu".
QString httpMethodText(HttpMethod method);
QString languageText(Language language);
// The value's own name: "get" ... "none"; "english", "urdu".
QString httpMethodName(HttpMethod method);
QString languageName(Language language);

} // namespace ketra_owner
