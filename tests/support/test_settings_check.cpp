// Every test program checks that its entry gave it the test settings
// (support/test_entry.h): a program whose main() did not would run its tests
// on the compiled defaults, which name real public services and hosts. The
// check is linked into every program, whichever main() it has, and is named
// for its program: TestSettings.WrittenByTheEntryOf_<program>.

#include "support/outside_hosts.h"
#include "support/test_settings.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <string>

namespace {

class EntryWroteTheTestSettings : public ::testing::Test {
public:
    void TestBody() override
    {
        const QString path = testSettingsFilePath();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly))
            << "no settings file where the library reads one: " << path.toStdString();
        const nlohmann::ordered_json read = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        ASSERT_TRUE(read.is_object()) << path.toStdString();
        const nlohmann::ordered_json expected = testSettings();
        for (const auto &[key, value] : expected.items()) {
            ASSERT_TRUE(read.contains(key)) << key << " is not in " << path.toStdString();
            const nlohmann::ordered_json &written = read.at(key);
            const QString text =
                QString::fromStdString(written.is_string() ? written.get<std::string>() : written.dump());
            EXPECT_TRUE(outsideHosts(text).isEmpty()) << key << ": " << text.toStdString();
        }
    }
};

[[maybe_unused]] const bool registered = [] {
    const std::string name = std::string("WrittenByTheEntryOf_") + program_invocation_short_name;
    ::testing::RegisterTest("TestSettings", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test * { return new EntryWroteTheTestSettings; });
    return true;
}();

} // namespace
