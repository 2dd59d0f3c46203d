#pragma once

// FeedbackController ("/helpAndFeedback"): the feedback form. The user
// describes a problem (at most 200 characters as the user sees them; the
// counter and the five-character rule count UTF-16 units, so an emoji counts
// two there), may attach up to five pictures or videos and may leave a
// contact (at most 11 characters).
//
// A pick replaces the attachments (more than five picked: the picker's toast,
// nothing changes). Submitting needs a description of at least 5 units
// ("请输入超过5个字"); under the loading layer the attachments are uploaded one
// after another (each bounded by the upload's own time limits), a failed one
// reported as feedback_fail and left out; then the feedback goes to
// /s/v1/feedback {content, concat when a contact is given, files when any
// upload succeeded}. Success: "已提交，感谢您的反馈" and the page closes 2 s
// later. A refusal: feedback_fail and the answer's message as a toast; the
// form keeps everything. An unexpected error: "操作失败，请重试".
//
// Leaving with a description asks first ("意见反馈未提交，现在离开将不做保存"),
// unless it was submitted.
//
// Made by its route from its Parts: the file dialog the attachments are picked
// with (none: nothing is picked) and the service API they and the feedback go
// through (none: a submit fails as an unexpected error).
// Main thread only; an answer that arrives after the page has gone changes
// nothing.

#include "core/dependency_registry.h"
#include "widgets/chrome/async_action.h"
#include "widgets/media/media_files.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <memory>

class FileDialogBackend;
class HttpUtils;

namespace vrel::async {
class TimerHandle;
}

class FeedbackController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the feedback route")
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QString contact READ contact WRITE setContact NOTIFY contactChanged)
    Q_PROPERTY(int contentLength READ contentLength NOTIFY contentChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY contentChanged)
    // The attachments as PickedFile values, in the picker's order.
    Q_PROPERTY(QVariantList pickedFiles READ pickedFileList NOTIFY pickedFilesChanged)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY pickedFilesChanged)
    Q_PROPERTY(bool canAddFile READ canAddFile NOTIFY pickedFilesChanged)
    Q_PROPERTY(AsyncAction *backGuard READ backGuard CONSTANT)

public:
    static constexpr int kMaxContent = 200;
    static constexpr int kMinContent = 5;
    static constexpr int kMaxContact = 11;
    static constexpr int kMaxFiles = 5;
    static constexpr std::chrono::milliseconds kCloseDelay{2000};

    // The picker's filter, which is also what the form accepts.
    static QStringList fileTypes();

    struct Parts {
        FileDialogBackend *files = nullptr;
        HttpUtils *api = nullptr;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit FeedbackController(Parts parts, QObject *parent = nullptr);
    ~FeedbackController() override;

    void onInit() override;
    void onClose() override;

    QString content() const { return _content; }
    void setContent(const QString &text);
    QString contact() const { return _contact; }
    void setContact(const QString &text);
    int contentLength() const { return static_cast<int>(_content.size()); }
    bool canSubmit() const { return contentLength() >= 1; }
    const QList<PickedFile> &pickedFiles() const { return _files; }
    QVariantList pickedFileList() const;
    int fileCount() const { return static_cast<int>(_files.size()); }
    bool canAddFile() const { return _files.size() < kMaxFiles; }
    AsyncAction *backGuard() const { return _backGuard; }
    bool submitting() const { return _submitting; }

    // The add tile.
    Q_INVOKABLE void pickFiles();
    // A tile's delete badge.
    Q_INVOKABLE void removeFile(int index);
    // The submit button (does nothing while the description is empty).
    Q_INVOKABLE void submit();

    QCoro::Task<> handlePicker();
    QCoro::Task<> submitClick();
    // Whether leaving may go ahead (asks when there is a description).
    QCoro::Task<bool> mayLeave();

signals:
    void contentChanged();
    void contactChanged();
    void pickedFilesChanged();

private:
    QCoro::Task<> _send();
    void _closeLater();

    Parts _parts;
    QString _content;
    QString _contact;
    QList<PickedFile> _files;
    AsyncAction *_backGuard = nullptr;
    bool _submitting = false;
    bool _submitted = false;
    bool _closed = false;
    std::shared_ptr<vrel::async::TimerHandle> _closeTimer;
};
