#pragma once

// The new-version dialog (DialogUpdateWidget) behind CommonDialog's update
// launcher.
//  - UpdateDialogController: "发现新版本", "V" and the version, "更新内容：" and
//    the release notes (empty when absent). The optional form has "关闭"
//    (closes with DialogDismissArea.cancelButton) beside "立即更新"; any other
//    form only "立即更新" and no way to close. "立即更新" opens targetUrl, or
//    the fallback download address of the settings when it is absent or
//    empty ("下载链接为空" when that is empty too), in the system browser; the
//    dialog stays open. Only an http or https address reaches the browser
//    (through the given ClickTargets as a system-browser target): for a
//    targetUrl of any other kind the fallback page opens instead with the
//    toast "下载链接无效，已为您打开官网下载页", or, without a usable fallback,
//    only the toast "下载链接无效，请前往官网下载".
//  - UpdateDialogBodies: the DialogBodies of FeatureDialog::update.
// Main thread only.

#include "common/dialog/overlay_body_controller.h"
#include "core/dependency_registry.h"
#include "core/seams/dialog_bodies.h"
#include "features_shared/update/new_version_model.h"

#include <QQmlEngine>
#include <QString>

#include <optional>

class ClickTargets;

class UpdateDialogController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the update launcher")
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString notes READ notes CONSTANT)
    Q_PROPERTY(bool closable READ closable CONSTANT)

public:
    // `targets` open the download address; none: nothing opens.
    explicit UpdateDialogController(NewVersionModel model, Lookup<ClickTargets> targets = {},
                                    QObject *parent = nullptr);

    const NewVersionModel &model() const { return _model; }
    QString versionText() const;
    QString notes() const { return _model.targetDesc.value_or(QString()); }
    // Only the optional update can be closed.
    bool closable() const { return _model.isOptional(); }

    // The address "立即更新" opens: targetUrl, else `fallback`; none when both
    // are empty.
    static std::optional<QString> downloadAddress(const NewVersionModel &model, const QString &fallback);
    // An http or https address with a host.
    static bool isBrowserAddress(const QString &address);

    Q_INVOKABLE void tapUpdate();
    Q_INVOKABLE void tapClose();

private:
    NewVersionModel _model;
    Lookup<ClickTargets> _targets;
};

class UpdateDialogBodies final : public DialogBodies {
public:
    struct Parts {
        // What opens the download address, asked at each "立即更新": the
        // composition root registers the click targets after the dialog
        // bodies.
        Lookup<ClickTargets> targets;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit UpdateDialogBodies(Parts parts);

    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override;

private:
    Parts _parts;
};
