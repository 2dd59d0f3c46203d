// The C entry points of the proxy core library. Every argument and every answer
// is base64 text; an answer decodes to {"success", "error", "msg", "data"}.
// Answers live in a per-thread buffer until that thread's next call; callers
// copy them at once.
#include "access_log_backup.h"
#include "base64.h"
#include "core_supervisor.h"

#include <nlohmann/json.hpp>

#include <string>

#define XRAY_EXPORT extern "C" __attribute__((visibility("default")))

using xray_core::CoreResult;

namespace {

char *Answer(const CoreResult &result)
{
    thread_local std::string buffer;
    nlohmann::ordered_json answer;
    answer["success"] = result.success;
    answer["error"] = result.error;
    answer["msg"] = result.msg;
    answer["data"] = result.data;
    buffer = xray_core::Base64Encode(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return buffer.data();
}

bool DecodeArgument(const char *base64, std::string &text)
{
    return base64 != nullptr && xray_core::Base64Decode(base64, text);
}

} // namespace

XRAY_EXPORT char *CGoRunXrayFromJSON(const char *base64Request)
{
    std::string request;
    if (!DecodeArgument(base64Request, request))
        return Answer(CoreResult::failed("request is not base64"));
    nlohmann::json doc = nlohmann::json::parse(request, nullptr, false);
    if (!doc.is_object())
        return Answer(CoreResult::failed("request is not a JSON object"));
    auto datDir = doc.find("datDir");
    auto config = doc.find("configJSON");
    if (datDir == doc.end() || !datDir->is_string() || config == doc.end() || !config->is_string())
        return Answer(CoreResult::failed("request needs the texts datDir and configJSON"));
    return Answer(xray_core::CoreSupervisor::instance().run(datDir->get<std::string>(), config->get<std::string>()));
}

XRAY_EXPORT char *CGoStopXray()
{
    return Answer(xray_core::CoreSupervisor::instance().stop());
}

XRAY_EXPORT char *CGoXrayVersion()
{
    return Answer(xray_core::CoreSupervisor::instance().version());
}

XRAY_EXPORT char *CGoMergeNewLogToBackupWithPath(const char *base64Path)
{
    std::string path;
    if (!DecodeArgument(base64Path, path))
        return Answer(CoreResult::failed("path is not base64"));
    return Answer(xray_core::MergeNewLogToBackup(path));
}

XRAY_EXPORT char *CGoClearBackupLogWithPath(const char *base64Path)
{
    std::string path;
    if (!DecodeArgument(base64Path, path))
        return Answer(CoreResult::failed("path is not base64"));
    return Answer(xray_core::ClearBackupLog(path));
}
