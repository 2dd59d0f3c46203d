#pragma once

// The hosts a setting's value names outside this machine: every URL's host,
// host name and IP literal (alone or with ":port") among its comma-separated
// parts, except loopback and documentation addresses, "localhost", this
// machine's own name and `.invalid` names. Parts that are no host (keys, numbers, texts) are skipped.

#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

inline QStringList outsideHosts(const QString &value)
{
    static const QRegularExpression hostName(QStringLiteral("^[a-z0-9-]+(\\.[a-z0-9-]+)*\\.[a-z]{2,}$"));
    const auto local = [](const QString &host) {
        const QHostAddress address(host);
        if (!address.isNull()) {
            return address.isLoopback() || address.isInSubnet(QHostAddress(QStringLiteral("192.0.2.0")), 24) ||
                   address.isInSubnet(QHostAddress(QStringLiteral("198.51.100.0")), 24) ||
                   address.isInSubnet(QHostAddress(QStringLiteral("203.0.113.0")), 24);
        }
        return host == QLatin1String("localhost") || host == QHostInfo::localHostName() ||
               host.endsWith(QLatin1String(".invalid"));
    };
    QStringList hosts;
    for (const QString &part : value.split(QLatin1Char(','))) {
        QString host = part.trimmed();
        if (host.contains(QLatin1String("://")))
            host = QUrl(host).host();
        else if (host.count(QLatin1Char(':')) == 1)
            host = host.section(QLatin1Char(':'), 0, 0);
        // A bare number ("443") would read as an IPv4 address in its short form.
        bool isNumber = false;
        host.toLongLong(&isNumber);
        const bool isHost = !isNumber && (!QHostAddress(host).isNull() || hostName.match(host).hasMatch());
        if (isHost && !local(host))
            hosts.append(host);
    }
    return hosts;
}
