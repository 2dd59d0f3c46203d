#pragma once

// RefundApplyController ("/refundApply", "退款申请"): the refund form. The user
// chooses one recent paid order and a reason, describes the problem (at most
// 500 user-perceived characters), may attach up to five pictures or videos,
// confirms, and submits.
//
// Orders: a RefundEligibility argument gives them; without one they are
// fetched, and a request still under review opens its detail over the form.
//
// Evidence: each picked file (1 byte to 20 MiB, a picture or a video; the
// dialog offers exactly the accepted types) is uploaded at once, several at
// a time: a grant from the service, then the file to the grant's address,
// its progress on the tile. A failed file is retried by a tap (a new grant);
// removing a file stops its upload. Submitting needs every file uploaded.
// A tapped picture is shown full-screen.
//
// Submitting sends {orderId, reason (its label), desc (trimmed), confirmed:
// true, attachments: the files' upload tokens in tile order, only when there
// are files}. A refusal by the service is sent once more; a request whose
// outcome is unknown (the client's own failure: a time-out, no answer) is not,
// so that it is never made twice. Success replaces the form with the new
// request's detail; otherwise "提交失败，请稍后重试" and the form keeps
// everything.
//
// Main thread only; an answer that arrives after the screen has gone changes
// nothing.

#include "core/dependency_registry.h"
#include "models/refund_apply_model.h"
#include "pages/refund_apply/refund_evidence_model.h"
#include "service/refund_attachment_uploader.h"
#include "service/refund_request_service.h"
#include "widgets/media/media_files.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One state of the description's text box.
struct DescriptionEdit {
    QString text;
    int selectionBase = 0;
    int selectionExtent = 0;
    // An input method is still composing.
    bool composing = false;

    bool operator==(const DescriptionEdit &) const = default;
};

class RefundApplyController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the refund form's route")
    // {orderId, skuShowName, amount, payTime, chosen} per order.
    Q_PROPERTY(QVariantList orders READ orderList NOTIFY ordersChanged)
    Q_PROPERTY(bool hasOrders READ hasOrders NOTIFY ordersChanged)
    Q_PROPERTY(bool orderChosen READ orderChosen NOTIFY ordersChanged)
    Q_PROPERTY(QString orderText READ orderText NOTIFY ordersChanged)
    Q_PROPERTY(bool orderPopupOpen READ orderPopupOpen WRITE setOrderPopupOpen NOTIFY orderPopupOpenChanged)
    Q_PROPERTY(bool reasonChosen READ reasonChosen NOTIFY reasonChanged)
    Q_PROPERTY(QString reasonText READ reasonText NOTIFY reasonChanged)
    Q_PROPERTY(QString reasonTip READ reasonTip NOTIFY reasonChanged)
    Q_PROPERTY(QString description READ description NOTIFY descriptionChanged)
    Q_PROPERTY(int descriptionLength READ descriptionLength NOTIFY descriptionChanged)
    Q_PROPERTY(bool confirmed READ confirmed NOTIFY confirmedChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    // The files in tile order, with their uploads' progress and state.
    Q_PROPERTY(RefundEvidenceModel *evidence READ evidenceModel CONSTANT)
    Q_PROPERTY(int evidenceCount READ evidenceCount NOTIFY evidenceChanged)
    Q_PROPERTY(QString evidenceTitle READ evidenceTitle NOTIFY evidenceChanged)

public:
    static constexpr int kMaxDescription = 500;
    static constexpr int kMaxEvidence = 5;
    static constexpr qint64 kMaxEvidenceBytes = 20 * 1024 * 1024;
    static constexpr int kCreateAttempts = 2;

    using Picker = std::function<QCoro::Task<std::optional<QList<PickedFile>>>(QStringList extensions, int maxCount)>;
    using ReasonSheet = std::function<QCoro::Task<std::optional<QVariant>>(QVariant current)>;
    using Viewer = std::function<QCoro::Task<>(QString path, bool isImage)>;

    struct Parts {
        // The refund API; none: every request fails as unavailable.
        std::optional<RefundRequestService> refunds;
        RefundAttachmentUploader uploader;
        // The file dialog (the desktop's by default).
        Picker picker;
        // The reason sheet (the dialog catalogue's by default).
        ReasonSheet reasonSheet;
        // The full-screen viewer of a local picture or video (the feedback
        // form's by default).
        Viewer viewer;

        // The route's: the refund API of the registry's membership services.
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    RefundApplyController(Parts parts, QVariant arguments, QObject *parent = nullptr);
    ~RefundApplyController() override;

    void onInit() override;
    void onClose() override;

    // The extensions the file dialog offers, in its order; the form then
    // refuses those that are neither a picture nor a video it takes.
    static QStringList evidenceExtensions();
    static bool isAcceptedEvidence(const QString &name, qint64 size);
    // The tip under the reason selector.
    static QString reasonTip(RefundApplyReason reason);
    // The description's input rule: line breaks as LF, no blank lines at the
    // start, no line breaks at the end; the selection kept where it was.
    // Untouched while an input method composes.
    static DescriptionEdit formatEditUpdate(const DescriptionEdit &oldValue, const DescriptionEdit &newValue);
    // The description with every CR LF and lone CR as LF.
    static QString normalized(const QString &text);

    const QList<RefundApplyOrder> &orders() const { return _orders; }
    QVariantList orderList() const;
    bool hasOrders() const { return !_orders.isEmpty(); }
    bool orderChosen() const { return _order.has_value(); }
    QString orderText() const;
    bool orderPopupOpen() const { return _orderPopupOpen; }
    void setOrderPopupOpen(bool open);
    bool reasonChosen() const { return _reason.has_value(); }
    std::optional<RefundApplyReason> reason() const { return _reason; }
    QString reasonText() const;
    QString reasonTip() const;
    QString description() const { return _description; }
    int descriptionLength() const { return _descriptionLength; }
    bool confirmed() const { return _confirmed; }
    bool submitting() const { return _submitting; }
    bool canSubmit() const;
    const std::vector<std::shared_ptr<RefundEvidenceFile>> &evidence() const { return _evidence->files(); }
    RefundEvidenceModel *evidenceModel() const { return _evidence; }
    int evidenceCount() const { return _evidence->size(); }
    QString evidenceTitle() const;
    // The application's body as it would be sent now.
    nlohmann::ordered_json applicationBody() const;

    Q_INVOKABLE void selectOrder(int index);
    void selectReason(RefundApplyReason reason);
    // The reason selector: the sheet, then its choice (a dismissed sheet
    // keeps the previous one).
    Q_INVOKABLE void chooseReason();
    QCoro::Task<> showReasonSheet();
    // The text box's edit: the input rule and the length limit applied; the
    // text and the caret to show.
    Q_INVOKABLE QVariantMap editDescription(const QString &text, int cursor, bool composing);
    Q_INVOKABLE void toggleConfirmation();
    Q_INVOKABLE void submit();
    QCoro::Task<> submitApplication();
    Q_INVOKABLE void pickFiles();
    QCoro::Task<> pickEvidenceFiles();
    Q_INVOKABLE void retryEvidenceFile(int index);
    Q_INVOKABLE void removeEvidenceFile(int index);
    // A tap on a picture's thumbnail: the picture full-screen. A video's
    // thumbnail plays the video itself.
    Q_INVOKABLE void previewEvidence(int index);
    QCoro::Task<> loadOrders();

signals:
    void ordersChanged();
    void orderPopupOpenChanged();
    void reasonChanged();
    void descriptionChanged();
    void confirmedChanged();
    void submittingChanged();
    void canSubmitChanged();
    // A file was added or removed, or its upload ended (not its progress).
    void evidenceChanged();

private:
    void _startUpload(const std::shared_ptr<RefundEvidenceFile> &file);
    QCoro::Task<> _upload(std::shared_ptr<RefundEvidenceFile> file, int attempt);
    bool _isCurrent(const std::shared_ptr<RefundEvidenceFile> &file, int attempt) const;
    void _setSubmitting(bool submitting);
    void _announceSubmit();

    Parts _parts;
    QVariant _arguments;
    bool _closed = false;
    QList<RefundApplyOrder> _orders;
    std::optional<RefundApplyOrder> _order;
    std::optional<RefundApplyReason> _reason;
    QString _description;
    int _descriptionLength = 0;
    bool _confirmed = false;
    bool _submitting = false;
    bool _orderPopupOpen = false;
    bool _lastCanSubmit = false;
    RefundEvidenceModel *_evidence;
};
