// An application library for the program-level test of the native channel:
// it calls every native method, writes one line per answer to the file named
// by VREL_PROBE_OUT, and closes the window once every call is answered.
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "engine/method_channel.h"

#include <QFile>
#include <QQuickWindow>
#include <QTimer>

#include <map>
#include <memory>

using namespace vrel::engine;

namespace {

// Turns one answer into the text written after its label. For a list, each item becomes "seq:ms"
// when its "ms" holds an int32 and "seq:null" otherwise, so two answered echoes give "success list
// 1:ms 2:ms". A missing or non-integer "seq" prints as -1.
std::string describe(const MethodResponse &response)
{
    switch (response.kind) {
    case MethodResponse::Kind::NotImplemented:
        return "notImplemented";
    case MethodResponse::Kind::Error:
        return "error " + response.code + " " + response.message;
    case MethodResponse::Kind::Success:
        break;
    }
    const EncodableValue &v = response.value;
    if (const auto *text = v.get<std::string>())
        return "success text " + *text;
    if (const auto *number = v.get<int32_t>())
        return "success int " + std::to_string(*number);
    if (const auto *list = v.get<EncodableList>()) {
        std::string line = "success list";
        for (const EncodableValue &item : *list) {
            const EncodableValue *seq = item.find("seq");
            const EncodableValue *ms = item.find("ms");
            line += " " + std::to_string(seq != nullptr ? seq->integer().value_or(-1) : -1) + ":" +
                    (ms != nullptr && ms->is<int32_t>() ? "ms" : "null");
        }
        return line;
    }
    return "success other";
}

// Builds an argument map from string keys. Each entry is assigned through operator[], so a
// repeated key keeps its last value.
EncodableValue map(std::initializer_list<std::pair<const char *, EncodableValue>> entries)
{
    EncodableMap m;
    for (const auto &[key, value] : entries)
        m[EncodableValue(key)] = value;
    return m;
}

// Lives as long as the engine.
class Session : public QObject {
public:
    // Parented to the engine, so the engine owns and deletes it. The constructor sends every call
    // at once, and each reply callback records its answer under the call's label.
    Session(Engine *engine) : QObject(engine), _channel(engine->appMessenger(), "com.vrel/native_channel")
    {
        // Each entry pairs a unique label with a method name and its arguments. The labels keep
        // the three probeIcmp calls apart in the output. "probeIcmp:args" passes packetCount as
        // int64 where the other calls use int32.
        const std::pair<const char *, std::pair<const char *, EncodableValue>> calls[] = {
            {"getChannel", {"getChannel", {}}},
            {"GetChannel", {"GetChannel", {}}},
            {"getOemManufacturer", {"getOemManufacturer", {}}},
            {"getOemProductName", {"getOemProductName", {}}},
            {"getPowerSaveMode", {"getPowerSaveMode", {}}},
            {"probeIcmp:args",
             {"probeIcmp", map({{"nodeIp", "127.0.0.1"}, {"packetCount", int64_t(2)}, {"timeoutMs", int32_t(1000)}})}},
            {"probeIcmp:hostname",
             {"probeIcmp",
              map({{"nodeIp", "node.example"}, {"packetCount", int32_t(2)}, {"timeoutMs", int32_t(1000)}})}},
            {"probeIcmp:loopback",
             {"probeIcmp", map({{"nodeIp", "127.0.0.1"}, {"packetCount", int32_t(2)}, {"timeoutMs", int32_t(1000)}})}},
            {"probeNetworkPathIcmp",
             {"probeNetworkPathIcmp", map({{"requestId", "e2e"},
                                           {"baselineIp", "127.0.0.1"},
                                           {"packetCount", int32_t(10)},
                                           {"intervalMs", int32_t(300)},
                                           {"timeoutMs", int32_t(1500)},
                                           {"taskTimeoutMs", int32_t(10000)}})}},
        };
        // The number of calls decides when finish runs.
        _expected = std::size(calls);
        for (const auto &[name, call] : calls) {
            std::string label = name;
            _channel.invokeMethod(call.first, call.second, [this, label](const MethodResponse &response) {
                // Answers are keyed by label, so a second answer for the same label overwrites its
                // line and does not bring the count closer to _expected.
                _lines[label] = describe(response);
                if (_lines.size() == _expected)
                    finish();
            });
        }
    }

private:
    // Writes the lines sorted by label, since std::map iterates in key order, and then closes the
    // window.
    void finish()
    {
        QFile out(qEnvironmentVariable("VREL_PROBE_OUT"));
        if (out.open(QIODevice::WriteOnly)) {
            for (const auto &[label, line] : _lines)
                out.write(QByteArray::fromStdString(label + " " + line + "\n"));
        }
        // The close is queued with a zero timer. It therefore runs from the event loop after the
        // reply callback has returned, not inside it.
        if (QQuickWindow *window = static_cast<Engine *>(parent())->window())
            QTimer::singleShot(0, window, [window] { window->close(); });
    }

    MethodChannel _channel;
    size_t _expected = 0;
    // Maps each label to its described answer; its size counts the calls answered so far.
    std::map<std::string, std::string> _lines;
};

} // namespace

// Entry point the engine calls. The argument count and vector are ignored, and the Session is left
// to its QObject parent.
extern "C" Q_DECL_EXPORT void vrel_app_main(Engine *engine, int, const char *const *)
{
    new Session(engine);
}
