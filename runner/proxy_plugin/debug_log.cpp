#include "debug_log.h"

#include <QtGlobal>

#include <string>

namespace proxy_plugin {

void DebugLog(std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    qInfo("%s", std::string(text).c_str());
}

} // namespace proxy_plugin
