#pragma once

// Small display rules the request inspector's screens share: the reason
// phrase of an HTTP status, the colour a method is shown in, the order of the method menus, and whether a
// text holds the address of a picture.

#include "my_http_client/ketra_owner/ketra_enums.h"

#include <QColor>
#include <QString>

#include <map>
#include <optional>

namespace ketra_owner {

// The method menus' order: no filter first.
inline constexpr HttpMethod kMethodMenu[] = {HttpMethod::none, HttpMethod::get,   HttpMethod::post,
                                             HttpMethod::put,  HttpMethod::patch, HttpMethod::delete_};

class KetraDisplay {
public:
    // The 41 codes with a reason phrase.
    static const std::map<int, QString> &statusCodes();
    // None for a code without one.
    static std::optional<QString> statusPhrase(int code);

    // By the first word the lower-cased method contains: get, put, post,
    // patch, delete; anything else orange accent.
    static QColor methodColor(const QString &method);

    // True when the text contains an http(s) address of a .jpg, .gif or .png
    // picture (case-sensitive; letters, digits, "_", blanks, "/", "|", "." and
    // "-" between the scheme and the extension).
    static bool isImageUrl(const QString &text);
};

} // namespace ketra_owner
