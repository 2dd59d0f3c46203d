#pragma once

// The rating prompts' dialog bodies.
//  - EvaluationController (DialogReportWidget): the connected minutes; three
//    moods of five reasons each. Choosing a mood (again or another) opens the
//    reasons and empties the chosen ones; a reason toggles in the chosen list
//    (appended when chosen). submit() sends emojiId = mood + 1, the chosen
//    reasons in their order and the text as typed; a success shows "提交成功，
//    感谢您的评价~" and closes with confirmButton for mood 2, cancelButton
//    for the others; a failure shows "提交失败，请检查网络后重试" and keeps
//    the dialog and every choice. The close button closes without a result.
//  - StorePraiseController (DialogStorePraiseWidget): the colour theme;
//    "给五星好评" closes with confirmButton, "下次再说" with cancelButton.
//  - ActivityDialogBodies: the bodies of FeatureDialog::evaluate and
//    FeatureDialog::storePraise.
// Main thread only.

#include "common/dialog/dialog_color_theme.h"
#include "common/dialog/overlay_body_controller.h"
#include "core/seams/dialog_bodies.h"

#include <QCoroTask>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

class EvaluationController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the rating dialog's launcher")
    Q_PROPERTY(int minutes READ minutes CONSTANT)
    Q_PROPERTY(int mood READ mood NOTIFY moodChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY moodChanged)
    // Moods: {"label", "icon" (the picture's address), "selected"}.
    Q_PROPERTY(QVariantList moods READ moods NOTIFY moodChanged)
    // The chosen mood's reasons: {"text", "selected"}.
    Q_PROPERTY(QVariantList reasons READ reasons NOTIFY chosenChanged)
    Q_PROPERTY(QStringList chosen READ chosen NOTIFY chosenChanged)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    static constexpr int kMoodCount = 3;

    explicit EvaluationController(int minutes, QObject *parent = nullptr);

    int minutes() const { return _minutes; }
    int mood() const { return _mood; }
    bool expanded() const { return _mood >= 0; }
    QVariantList moods() const;
    QVariantList reasons() const;
    QStringList chosen() const { return _chosen; }
    QString content() const { return _content; }
    void setContent(const QString &content);
    bool submitting() const { return _submitting; }

    static QString moodLabel(int mood);
    static QStringList moodReasons(int mood);

    Q_INVOKABLE void chooseMood(int mood);
    Q_INVOKABLE void toggleReason(const QString &reason);
    Q_INVOKABLE void tapSubmit();
    Q_INVOKABLE void tapClose();
    QCoro::Task<> submit();

signals:
    void moodChanged();
    void chosenChanged();
    void contentChanged();
    void submittingChanged();

private:
    void _setSubmitting(bool submitting);

    int _minutes;
    int _mood = -1;
    QStringList _chosen;
    QString _content;
    bool _submitting = false;
};

class StorePraiseController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the five-star prompt's launcher")
    Q_PROPERTY(DialogPalette palette READ palette CONSTANT)

public:
    explicit StorePraiseController(DialogColorTheme theme, QObject *parent = nullptr);

    DialogPalette palette() const { return DialogPalette::of(_theme); }

    Q_INVOKABLE void tapPraise();
    Q_INVOKABLE void tapLater();

private:
    DialogColorTheme _theme;
};

class ActivityDialogBodies final : public DialogBodies {
public:
    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override;
};
