/*
 * Linux side of device information: firmware names come from the DMI files, the battery-saver
 * state from the power profile daemon over the system D-Bus, and the build channel from the
 * VREL_BUILD_CHANNEL macro fixed at compile time. A firmware text is cut at its first NUL and
 * trimmed of blanks. It is dropped when it is not UTF-8 or is a maker's placeholder. The power
 * read is asynchronous: done runs from the Qt event loop once the reply or its timeout arrives, or
 * at once when the bus is not connected.
 */
#include "platform/linux/device_info_linux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <fstream>
#include <iterator>

#ifndef VREL_BUILD_CHANNEL
#error "VREL_BUILD_CHANNEL must name the build channel"
#endif

namespace vrel::platform {

namespace {

// At most this many bytes are read; a longer text is cut here, and a UTF-8 sequence split by the
// cut makes isUtf8 reject the whole text.
constexpr std::streamsize kMaxBiosText = 4096;
// Under the client's own limit for this answer.
constexpr int kPowerProfileTimeoutMs = 400;

// Checks only that each lead byte announces 0 to 3 continuation bytes and that each of those has
// the form 10xxxxxx.
bool isUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t extra;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xe0) == 0xc0)
            extra = 1;
        else if ((c & 0xf0) == 0xe0)
            extra = 2;
        else if ((c & 0xf8) == 0xf0)
            extra = 3;
        else
            return false;
        // A sequence cut short fails here: a lead byte 0xe2 with only two bytes left gives size -
        // i = 2, not more than extra = 2.
        if (text.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// An empty or all-blank text becomes "".
std::string trimmed(std::string text)
{
    const char *blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Texts that board makers leave in the firmware in place of a name.
bool isPlaceholder(std::string_view text)
{
    static constexpr std::string_view kPlaceholders[] = {
        "to be filled by o.e.m.",
        "system manufacturer",
        "system product name",
        "default string",
        "not applicable",
        "not specified",
        "none",
        "o.e.m.",
        "oem",
    };
    // Lowercases ASCII letters only, so "Default String" matches its entry while other bytes
    // compare unchanged.
    std::string lower(text);
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view placeholder : kPlaceholders) {
        if (lower == placeholder)
            return true;
    }
    return false;
}

} // namespace

std::string ReadBiosValueFrom(const std::string &dmiDir, const std::string &valueName)
{
    // Any other value name reads no file and gives "".
    const char *file = valueName == "SystemManufacturer"  ? "sys_vendor"
                       : valueName == "SystemProductName" ? "product_name"
                                                          : nullptr;
    if (file == nullptr)
        return {};
    std::ifstream in(dmiDir + "/" + file, std::ios::binary);
    if (!in)
        return {};
    std::string text(kMaxBiosText, '\0');
    in.read(text.data(), kMaxBiosText);
    // Only bad() is an error: asking for kMaxBiosText bytes from a shorter file always hits end of
    // file, which is expected.
    if (in.bad())
        return {};
    // gcount is the number of bytes the read actually delivered.
    text.resize(size_t(in.gcount()));
    if (size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    text = trimmed(std::move(text));
    return isUtf8(text) && !isPlaceholder(text) ? text : std::string();
}

std::string ReadBiosValue(const std::string &valueName)
{
    return ReadBiosValueFrom("/sys/class/dmi/id", valueName);
}

// An empty profile gives -1, "power-saver" gives 1, and any other name, such as "balanced", gives
// 0.
int32_t PowerSaveModeFromProfile(std::string_view profile)
{
    if (profile.empty())
        return -1;
    return profile == "power-saver" ? 1 : 0;
}

// The desktop's power profile daemon holds the active profile; without the
// system bus or the daemon the state is unreadable.
void ReadPowerSaveMode(std::function<void(int32_t)> done)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        done(-1);
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("net.hadess.PowerProfiles") << QStringLiteral("ActiveProfile");
    // The watcher lives on the heap and is freed by deleteLater in its own finished handler. A
    // call that runs past the timeout comes back as an error reply, which gives -1.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, kPowerProfileTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         // A value that is not a string turns into an empty QString, which
                         // PowerSaveModeFromProfile maps to -1.
                         QDBusPendingReply<QDBusVariant> reply = *finished;
                         if (reply.isError()) {
                             done(-1);
                             return;
                         }
                         done(PowerSaveModeFromProfile(reply.value().variant().toString().toStdString()));
                     });
}

std::optional<std::string> ReadVersionChannel()
{
    // The #error above makes the macro required; a value that is not all digits still yields
    // nullopt here.
    return ChannelFromText(VREL_BUILD_CHANNEL);
}

} // namespace vrel::platform
