// vrel_geo_dat <folder>: writes the client's built-in rule databases
// (geoip.dat, geosite.dat) and their list geo_config.json into <folder>.

#include "geo_dat.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>

namespace {

// The version of the built-in files: any list the service names is newer.
constexpr int kBuiltInVersion = 1;

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any earlier file whole. A short write also counts as a failure, and the error is printed
// with the file's name.
bool write(const QDir &folder, const QString &name, const QByteArray &bytes)
{
    QSaveFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "vrel_geo_dat: %s: %s\n", qPrintable(file.fileName()), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

// One entry of the list: the file's type, the built-in version, the MD5 in hex of exactly the
// bytes written, and an empty download address.
nlohmann::ordered_json record(const char *type, const QByteArray &bytes)
{
    return {{"type", type},
            {"version", kBuiltInVersion},
            {"fileMd5", QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString()},
            {"fileUrl", ""}};
}

} // namespace

int main(int argc, char **argv)
{
    // Usage errors exit with 2; failure to create or write exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: vrel_geo_dat <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "vrel_geo_dat: cannot create %s\n", argv[1]);
        return 1;
    }
    try {
        // Both encodings finish before any file is touched, so an invalid built-in entry throws
        // without writing anything.
        const QByteArray geoIp = QByteArray::fromStdString(geo_dat::encodeGeoIpList(geo_dat::builtInGeoIp()));
        const QByteArray geoSite = QByteArray::fromStdString(geo_dat::encodeGeoSiteList(geo_dat::builtInGeoSite()));
        const nlohmann::ordered_json list = {record("GEOIP", geoIp), record("GEOSITE", geoSite)};
        // The chain stops at the first failed write. Files after it are not written, and files
        // already written stay in place.
        const bool written = write(folder, QStringLiteral("geoip.dat"), geoIp) &&
                             write(folder, QStringLiteral("geosite.dat"), geoSite) &&
                             write(folder, QStringLiteral("geo_config.json"), QByteArray::fromStdString(list.dump(2)));
        return written ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vrel_geo_dat: %s\n", e.what());
        return 1;
    }
}
