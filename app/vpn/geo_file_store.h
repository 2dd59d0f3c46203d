#pragma once

// GeoFileStore: writes a file of the geo rule folder so that a reader sees the
// old file or the complete new one, never a part.
//
// replace(target, bytes, expectedMd5):
//  1. empty bytes fail with "Geo 文件内容为空";
//  2. the target's folder is created with its parents, then a temporary
//     folder ".geo-write-<random>" inside it; the bytes go to its file
//     `pending`, flushed to disk;
//  3. a `pending` whose length is not the byte count fails with
//     "Geo 临时文件长度不一致";
//  4. the expected MD5, trimmed and in lower case, when not empty, must be
//     32 hexadecimal digits and equal the MD5 of `pending` as read back;
//     otherwise "Geo 文件 MD5 校验失败". None or an empty text: no check;
//  5. one rename() puts `pending` over the target;
//  6. the temporary folder is removed, also after a failure.
// Any failure leaves the target as it was. The file work runs on a worker
// thread; the task completes on the caller's thread.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

class GeoFileError : public std::runtime_error {
public:
    explicit GeoFileError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

class GeoFileStore {
public:
    static constexpr const char *kTempFolderPrefix = ".geo-write-";
    static constexpr const char *kPendingFile = "pending";

    static inline const QString kEmpty = QStringLiteral("Geo 文件内容为空");
    static inline const QString kLengthMismatch = QStringLiteral("Geo 临时文件长度不一致");
    static inline const QString kMd5Mismatch = QStringLiteral("Geo 文件 MD5 校验失败");

    // Throws GeoFileError.
    static QCoro::Task<> replace(QString target, QByteArray bytes, std::optional<QString> expectedMd5 = std::nullopt);

    // The same on the calling thread; the failure's text, or none.
    static std::optional<QString> replaceNow(const QString &target, const QByteArray &bytes,
                                             const std::optional<QString> &expectedMd5);

    // The expected MD5 as the check reads it: trimmed, in lower case.
    static QString normalizedMd5(const QString &expectedMd5) { return expectedMd5.trimmed().toLower(); }
    static bool isMd5Text(const QString &normalized);
};
