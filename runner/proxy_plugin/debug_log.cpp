/*
 * Sends plugin log text to Qt's info output, dropping one trailing newline, and turns the
 * exception being handled into text for logging.
 */
#include "debug_log.h"

#include <QtGlobal>

#include <exception>
#include <string>

namespace proxy_plugin {

void DebugLog(std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    qInfo("%s", std::string(text).c_str());
}

std::string CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace proxy_plugin
