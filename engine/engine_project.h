#pragma once

#include <QString>

#include <string>
#include <vector>

namespace vrel::engine {

// Where the engine finds what it runs: the folder (usually "data" beside the
// executable) with the asset bundle, the engine's data file and the application
// library, plus the arguments handed to the library's entry point.
class EngineProject {
public:
    explicit EngineProject(const QString &folder);

    const QString &folder() const { return _folder; }
    QString assetFolder() const;
    QString icuDataPath() const;
    QString applicationLibraryPath() const;

    const std::vector<std::string> &entrypointArguments() const { return _arguments; }
    void setEntrypointArguments(std::vector<std::string> arguments) { _arguments = std::move(arguments); }

private:
    QString _folder;
    std::vector<std::string> _arguments;
};

} // namespace vrel::engine
