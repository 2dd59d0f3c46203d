#pragma once

#include <QString>

#include <map>
#include <string>

// Built-in values that are settings: service origins, keys, public hosts. Each
// has a compiled default; a JSON object in the settings file overrides any of
// them by name ({"api.origin": "https://127.0.0.1:8443"}).
//
// The settings file is $VREL_SETTINGS_FILE when set, else settings.json in the
// per-user data folder; a missing file leaves the defaults.
class AppSettings {
public:
    static AppSettings &instance();
    static QString settingsFilePath();

    // Resets to the defaults, then applies the overrides of the file. Returns
    // false (defaults kept, reason logged) when the file exists but is unusable.
    bool load(const QString &path);

    QString text(const std::string &key) const;
    int integer(const std::string &key) const;
    bool contains(const std::string &key) const { return _values.count(key) != 0; }

private:
    AppSettings();

    std::map<std::string, QString> _values;
};
