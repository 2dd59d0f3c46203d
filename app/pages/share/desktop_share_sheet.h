#pragma once

// The desktop's share sheet for the share sheet's "更多": a small dialog that
// offers "在浏览器中打开" (only for an http or https link) and "通过邮件发送"
// (a mailto: address with the text as its body), and carries out the chosen
// one through the system (UrlOpener; QDesktopServices without one).
//  - DesktopShareSheet::share answers true when a target was carried out and
//    false when the dialog was closed without one; it throws
//    std::runtime_error when the system could not open the target.
//  - ShareMoreController: the dialog's body; it closes with the chosen
//    target's name ("browser", "mail").
// Main thread only.

#include "common/dialog/overlay_body_controller.h"
#include "core/dependency_registry.h"

#include <QCoroTask>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <optional>

class UrlOpener;

class DesktopShareSheet {
public:
    DesktopShareSheet() = delete;

    enum class Target { browser, mail };

    struct Parts {
        // Hands an address to the system, asked at each share: the system's
        // handler has no owner in the library and may come later. None:
        // QDesktopServices does.
        Lookup<UrlOpener> opener;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    static QCoro::Task<bool> share(QString text, Parts parts);

    // The address a target opens for `text`: the link itself for the browser
    // (none unless it is http or https), "mailto:?body=<text>" for mail.
    static std::optional<QUrl> targetAddress(Target target, const QString &text);
    // Hands `target`'s address for `text` to the system; throws
    // std::runtime_error when there is none or the system did not take it.
    static void carryOut(Target target, const QString &text, Parts parts);
};

class ShareMoreController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the desktop share sheet")
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(bool canOpenInBrowser READ canOpenInBrowser CONSTANT)

public:
    explicit ShareMoreController(QString text, QObject *parent = nullptr);

    QString text() const { return _text; }
    bool canOpenInBrowser() const;

    Q_INVOKABLE void tapBrowser();
    Q_INVOKABLE void tapMail();
    Q_INVOKABLE void tapClose();

private:
    QString _text;
};
