// The C entry points of the proxy core library. Every argument and every answer
// is base64 text; an answer decodes to {"success", "error", "msg", "data"}.
// Answers live in a per-thread buffer until that thread's next call; callers
// copy them at once. No exception leaves an entry point: whatever is thrown
// inside is answered as a failure.
#include "access_log_backup.h"
#include "base64.h"
#include "core_supervisor.h"

#include <nlohmann/json.hpp>

#include <exception>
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

// Runs one entry point's work and answers its result; an exception thrown on
// the way is answered as a failure with its text. Should even that answer
// fail (no memory left), a fixed one goes out.
template<typename Work>
char *Guarded(Work work) noexcept
{
    try {
        try {
            return Answer(work());
        } catch (const std::exception &e) {
            return Answer(CoreResult::failed(std::string("core library error: ") + e.what()));
        } catch (...) {
            return Answer(CoreResult::failed("core library error"));
        }
    } catch (...) {
        // {"success":false,"error":"core library error","msg":"","data":""}
        static char fixed[] = "eyJzdWNjZXNzIjpmYWxzZSwiZXJyb3IiOiJjb3JlIGxpYnJhcnkgZXJyb3IiLCJtc2ciOiIiLCJk"
                              "YXRhIjoiIn0=";
        return fixed;
    }
}

CoreResult RunFromJSON(const char *base64Request)
{
    std::string request;
    if (!DecodeArgument(base64Request, request))
        return CoreResult::failed("request is not base64");
    nlohmann::json doc = nlohmann::json::parse(request, nullptr, false);
    if (!doc.is_object())
        return CoreResult::failed("request is not a JSON object");
    auto datDir = doc.find("datDir");
    auto config = doc.find("configJSON");
    if (datDir == doc.end() || !datDir->is_string() || config == doc.end() || !config->is_string())
        return CoreResult::failed("request needs the texts datDir and configJSON");
    return xray_core::CoreSupervisor::instance().run(datDir->get<std::string>(), config->get<std::string>());
}

// The backup operations take a base64 path.
template<typename Operation>
CoreResult OnPath(const char *base64Path, Operation operation)
{
    std::string path;
    if (!DecodeArgument(base64Path, path))
        return CoreResult::failed("path is not base64");
    return operation(path);
}

} // namespace

XRAY_EXPORT char *CGoRunXrayFromJSON(const char *base64Request)
{
    return Guarded([base64Request] { return RunFromJSON(base64Request); });
}

XRAY_EXPORT char *CGoStopXray()
{
    return Guarded([] { return xray_core::CoreSupervisor::instance().stop(); });
}

XRAY_EXPORT char *CGoXrayVersion()
{
    return Guarded([] { return xray_core::CoreSupervisor::instance().version(); });
}

XRAY_EXPORT char *CGoMergeNewLogToBackupWithPath(const char *base64Path)
{
    return Guarded([base64Path] { return OnPath(base64Path, xray_core::MergeNewLogToBackup); });
}

XRAY_EXPORT char *CGoClearBackupLogWithPath(const char *base64Path)
{
    return Guarded([base64Path] { return OnPath(base64Path, xray_core::ClearBackupLog); });
}
