/*
 * Carries out the replacement the header describes. replaceNow does all the file work on the
 * calling thread and returns a failure text or none; replace runs it on a QtConcurrent worker and,
 * once back from the await, throws GeoFileError with that text. The temporary folder is made
 * inside the target's own folder so that the final rename does not cross file systems.
 */
#include "vpn/geo_file_store.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QString> writePending(const QString &path, const QByteArray &bytes)
{
    // NewOnly refuses to open a file that already exists.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("Geo 临时文件无法创建: ") + file.errorString();
    if (file.write(bytes) != bytes.size() || !file.flush())
        return QStringLiteral("Geo 临时文件写入失败: ") + file.errorString();
    // fsync puts the bytes on disk before rename can make them the target.
    if (::fsync(file.handle()) != 0)
        return QStringLiteral("Geo 临时文件写入失败: ") + systemError(errno);
    return std::nullopt;
}

// Lower-case hexadecimal, the same form normalizedMd5 gives the expected value; none when the file
// cannot be read.
std::optional<QByteArray> md5Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result().toHex();
}

} // namespace

bool GeoFileStore::isMd5Text(const QString &normalized)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(normalized).hasMatch();
}

std::optional<QString> GeoFileStore::replaceNow(const QString &target, const QByteArray &bytes,
                                                const std::optional<QString> &expectedMd5)
{
    if (bytes.isEmpty())
        return kEmpty;
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Geo 目录无法创建: ") + folder;
    // Removed with its content when it goes out of scope, whatever happened.
    QTemporaryDir temp(QDir(folder).filePath(QLatin1String(kTempFolderPrefix) + QStringLiteral("XXXXXX")));
    if (!temp.isValid())
        return QStringLiteral("Geo 临时目录无法创建: ") + temp.errorString();
    const QString pending = temp.filePath(QLatin1String(kPendingFile));
    if (auto failure = writePending(pending, bytes))
        return failure;
    if (QFileInfo(pending).size() != bytes.size())
        return kLengthMismatch;
    const QString md5 = normalizedMd5(expectedMd5.value_or(QString()));
    if (!md5.isEmpty()) {
        // A non-empty text that is not an MD5, such as "abc", fails instead of skipping the check.
        if (!isMd5Text(md5))
            return kMd5Mismatch;
        const std::optional<QByteArray> actual = md5Of(pending);
        if (!actual || QString::fromLatin1(*actual) != md5)
            return kMd5Mismatch;
    }
    // rename() puts the new file in place in one step, over an existing one.
    if (::rename(QFile::encodeName(pending).constData(), QFile::encodeName(target).constData()) != 0)
        return QStringLiteral("Geo 文件替换失败: ") + systemError(errno);
    return std::nullopt;
}

QCoro::Task<> GeoFileStore::replace(QString target, QByteArray bytes, std::optional<QString> expectedMd5)
{
    QFuture<std::optional<QString>> job =
        QtConcurrent::run([target = std::move(target), bytes = std::move(bytes), expectedMd5 = std::move(expectedMd5)] {
            return replaceNow(target, bytes, expectedMd5);
        });
    const std::optional<QString> failure = co_await job;
    if (failure)
        throw GeoFileError(*failure);
}
