/*
 * Puts the native channel handler on the program side of an in-process messenger hub, with a
 * second channel pair for path-probe progress, and lets tests call it from the app side. call()
 * records every answer a call gets; callAndWait() also waits up to two seconds. What the workers
 * post stays in a PostBox until deliverPosted() hands it to the dispatch states, and events
 * interleaves progress calls and answers so tests can check their order.
 */
#pragma once

// The native channel's handler on the program side of an in-process
// messenger, called from the application side, with fake probe sources. The
// test plays the window: it delivers what the workers posted when it chooses.

#include "fake_probe_sources.h"

#include "engine/messenger_hub.h"
#include "engine/method_channel.h"
#include "native/native_channel_handler.h"
#include "support/async_support.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vrel::native::fakes {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

// The answers one call got, in arrival order.
struct CallRecord {
    std::vector<MethodResponse> answers;
    bool answered() const { return !answers.empty(); }
    const MethodResponse &answer() const { return answers.front(); }
};

class NativeChannelHarness {
public:
    // Defaults let every device method answer without setup: power save -1, empty BIOS values,
    // channel "2022".
    NativeChannelHarness()
    {
        device.powerSaveMode = [](std::function<void(int32_t)> done) { done(-1); };
        device.biosValue = [](const std::string &) { return std::string(); };
        device.versionChannel = [] { return std::optional<std::string>("2022"); };
        installHandler();
        // Logs each progress call's completedCount, or -1 when it is missing or not an integer,
        // and acknowledges it.
        progressApp.setMethodCallHandler(
            [this](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
                progressCalls.push_back(call);
                const EncodableValue *count = call.arguments.find("completedCount");
                events.push_back("progress " + std::to_string(count != nullptr ? count->integer().value_or(-1) : -1));
                result->success();
            });
    }

    // What is still pending is answered as the window would on closing.
    ~NativeChannelHarness()
    {
        pathProbes->Close();
        nodeProbes->Close();
    }

    // Reinstalls the handler after a change to the device source.
    void installHandler()
    {
        // The data holds the shared dispatch states, so reinstalling keeps probes already running.
        NativeChannelHandlerData data{nodeProbes, pathProbes, posts.poster(), device};
        program.setMethodCallHandler(
            [data](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
                HandleNativeChannelCall(data, call, std::move(result));
            });
    }

    std::shared_ptr<CallRecord> call(const std::string &method, const EncodableValue &arguments = {})
    {
        auto record = std::make_shared<CallRecord>();
        // Every answer is appended, so a test can check that a call was answered only once.
        EXPECT_TRUE(app.invokeMethod(method, arguments, [this, record](const MethodResponse &response) {
            record->answers.push_back(response);
            events.push_back("answer");
        }));
        settle();
        return record;
    }

    MethodResponse callAndWait(const std::string &method, const EncodableValue &arguments = {})
    {
        auto record = call(method, arguments);
        // qWaitFor keeps the Qt event loop running while waiting; on timeout a NO_ANSWER error is
        // returned in place of an answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return record->answered(); }, 2000)) << method;
        return record->answered() ? record->answer() : MethodResponse::error("NO_ANSWER");
    }

    // Delivers every message posted so far, as the window does on its thread.
    void deliverPosted()
    {
        // NodeProbeDone goes to the node state; any other message is taken as a path-probe event,
        // which may send progress through progressProgram.
        for (auto [message, id] : posts.take()) {
            if (message == ProbeMessage::NodeProbeDone)
                DeliverNodeProbeResult(*nodeProbes, id);
            else
                DeliverPathProbeEvent(*pathProbes, &progressProgram, id);
        }
        settle();
    }

    FakeProbeSources fakes;
    // Declared after fakes, which must be built first; both states draw on the same clock, routes,
    // echo source and job queue.
    std::shared_ptr<NodeProbeDispatchState> nodeProbes = std::make_shared<NodeProbeDispatchState>(fakes.sources());
    std::shared_ptr<NetworkPathDispatchState> pathProbes = std::make_shared<NetworkPathDispatchState>(fakes.sources());
    PostBox posts;
    DeviceInfoSource device;

    engine::MessengerHub hub;
    engine::MethodChannel program{hub.programSide(), "com.vrel/native_channel"};
    engine::MethodChannel app{hub.appSide(), "com.vrel/native_channel"};
    engine::MethodChannel progressProgram{hub.programSide(), "pellora_network_path_progress"};
    engine::MethodChannel progressApp{hub.appSide(), "pellora_network_path_progress"};
    std::vector<engine::MethodCall> progressCalls;
    std::vector<std::string> events; // "progress N" and "answer", in arrival order
};

inline EncodableMap pathArguments(const std::string &requestId = "diag-1")
{
    return EncodableMap{
        {EncodableValue("requestId"), EncodableValue(requestId)},
        {EncodableValue("baselineIp"), EncodableValue("192.0.2.1")},
        {EncodableValue("packetCount"), EncodableValue(int32_t(10))},
        {EncodableValue("intervalMs"), EncodableValue(int32_t(300))},
        {EncodableValue("timeoutMs"), EncodableValue(int32_t(1500))},
        {EncodableValue("taskTimeoutMs"), EncodableValue(int32_t(10000))},
    };
}

// The defaults pass probeIcmp's checks; tests derive bad cases with with and without.
inline EncodableMap nodeArguments(const std::string &nodeIp = "192.0.2.1", int32_t count = 3)
{
    return EncodableMap{
        {EncodableValue("nodeIp"), EncodableValue(nodeIp)},
        {EncodableValue("packetCount"), EncodableValue(count)},
        {EncodableValue("timeoutMs"), EncodableValue(int32_t(3000))},
    };
}

// Takes the map by value and returns the changed copy, leaving the caller's map untouched.
inline EncodableMap with(EncodableMap map, const std::string &key, EncodableValue value)
{
    map[EncodableValue(key)] = std::move(value);
    return map;
}

inline EncodableMap without(EncodableMap map, const std::string &key)
{
    map.erase(EncodableValue(key));
    return map;
}

} // namespace vrel::native::fakes
