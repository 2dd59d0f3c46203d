#pragma once

// An authority named by the setting "tls.extraCaFile" for the scope, as the
// demo service names its own: the embedded browser takes a certificate its
// engine refused only from such an authority, the one it finds as the
// extra authorities. The settings, the process's TLS trust and the extra
// authorities found before are put back at the end.

#include "support/scoped_service.h"
#include "support/test_settings.h"
#include "utils/app_settings.h"
#include "utils/tls_trust.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class ScopedExtraAuthority {
public:
    explicit ScopedExtraAuthority(const QSslCertificate &authority)
    {
        const QString pem = _folder.filePath(QStringLiteral("authority.pem"));
        const QString settings = _folder.filePath(QStringLiteral("settings.json"));
        EXPECT_TRUE(write(pem, authority.toPem()));
        EXPECT_TRUE(writeTestSettings(settings, {{"tls.extraCaFile", pem.toStdString()}}));
        EXPECT_TRUE(AppSettings::instance().load(settings));
        EXPECT_EQ(_extra->install(AppSettings::instance()), 1);
    }
    ~ScopedExtraAuthority()
    {
        AppSettings::instance().load(AppSettings::settingsFilePath());
        QSslConfiguration::setDefaultConfiguration(_trust);
    }
    ScopedExtraAuthority(const ScopedExtraAuthority &) = delete;
    ScopedExtraAuthority &operator=(const ScopedExtraAuthority &) = delete;

private:
    static bool write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }

    QTemporaryDir _folder;
    QSslConfiguration _trust = QSslConfiguration::defaultConfiguration();
    ScopedService<TlsTrust, ExtraAuthorities> _extra;
};
