#pragma once

// MessageDetailController ("/messageDetail"): one message in full, the
// route's argument (a MessageState::Item; anything else shows an empty page).
// A plain message shows its title, time and text. A feedback reply loads the
// feedback it answers (MessageService::feedbackInfo) and shows it with the
// service's reply and the way to customer service; while none is shown, a
// retry line says why ("反馈信息暂不可用" when the message names no feedback,
// the service's message or "反馈信息加载失败" otherwise). An answer is dropped
// when the page has closed meanwhile (nothing changes) or the account
// changed (the retry line shows). Main thread only.

#include "core/dependency_registry.h"
#include "features_shared/message/message_service.h"
#include "features_shared/message/message_state.h"
#include "widgets/chrome/loading_state.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>

#include <optional>

class SupportPages;

class MessageDetailController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the message detail's route")
    Q_PROPERTY(bool hasItem READ hasItem CONSTANT)
    Q_PROPERTY(bool isFeedback READ isFeedback CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString time READ time CONSTANT)
    Q_PROPERTY(QString content READ content CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY feedbackChanged)
    // The LoadingState of the loading view.
    Q_PROPERTY(int loadingState READ loadingState NOTIFY feedbackChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY feedbackChanged)
    Q_PROPERTY(bool hasFeedback READ hasFeedback NOTIFY feedbackChanged)
    // The retry line shown while no feedback is.
    Q_PROPERTY(QString retryText READ retryText NOTIFY feedbackChanged)
    Q_PROPERTY(QString feedbackContent READ feedbackContent NOTIFY feedbackChanged)
    Q_PROPERTY(QString feedbackTime READ feedbackTime NOTIFY feedbackChanged)
    Q_PROPERTY(bool hasReply READ hasReply NOTIFY feedbackChanged)
    Q_PROPERTY(QString reply READ reply NOTIFY feedbackChanged)
    // "" when the reply has no time.
    Q_PROPERTY(QString replyTime READ replyTime NOTIFY feedbackChanged)

public:
    // The customer service's way in (missing: the confirmed dialog is logged).
    struct Parts {
        SupportPages *support = nullptr;
        // The message store whose account a feedback answer must still be
        // for, asked at each use.
        Lookup<MessageState> messages;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit MessageDetailController(Parts parts, QVariant arguments = {}, QObject *parent = nullptr);

    void onInit() override;
    void onClose() override;

    const MessageState::Item &item() const { return _item; }
    bool hasItem() const { return _item != nullptr; }
    bool isFeedback() const { return _item && _item->isFeedback(); }
    QString title() const { return _item ? _item->title : QString(); }
    QString time() const { return _item ? _item->time() : QString(); }
    QString content() const { return _item ? _item->content : QString(); }
    bool loading() const { return _loading; }
    int loadingState() const { return _loading ? LoadingState::loading : LoadingState::none; }
    QString errorText() const { return _errorText; }
    const std::optional<FeedbackDetail> &feedback() const { return _feedback; }
    bool hasFeedback() const { return _feedback.has_value(); }
    QString retryText() const;
    QString feedbackContent() const { return _feedback ? _feedback->content : QString(); }
    QString feedbackTime() const { return _feedback ? _feedback->formattedCreateTime() : QString(); }
    bool hasReply() const { return _feedback && _feedback->hasReply(); }
    QString reply() const { return _feedback ? _feedback->reply : QString(); }
    QString replyTime() const;

    // A tap on the retry line.
    Q_INVOKABLE void retry();
    // A tap on "联系在线客服".
    Q_INVOKABLE void tapContactSupport();

    QCoro::Task<> loadFeedback();
    QCoro::Task<> contactSupport();

signals:
    void feedbackChanged();

private:
    void _run(QCoro::Task<> task, const QString &what);

    Parts _parts;
    MessageService _messageService;
    MessageState::Item _item;
    std::optional<FeedbackDetail> _feedback;
    bool _loading = false;
    QString _errorText;
    bool _closed = false;
};
