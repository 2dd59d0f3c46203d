/*
 * Backs the detail screen of one recorded exchange. The constructor takes the record from the
 * route argument and feeds its request data and body into two JsonTreeModels. The overview rows,
 * the JSON texts and the copy and share actions all read that same stored record. The tab and mode
 * switches only flip two flags and reset the matching tree, so a tree that is shown anew starts
 * closed. Sharing runs as a detached coroutine, and its failure is only logged.
 */
#include "pages/ketra/ketra_details_controller.h"

#include "common/share/share_service.h"
#include "my_http_client/ketra_owner/ketra_enums.h"
#include "network/ketra_owner/ketra_display.h"
#include "network/ketra_owner/localization.h"
#include "pages/ketra/ketra_record_list_model.h"
#include "routes/navigator.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QClipboard>
#include <QGuiApplication>

using ketra_owner::ApiResponse;
using ketra_owner::KetraDisplay;
using ketra_owner::Localization;

namespace {

const QString kDetailsTag = QStringLiteral("[ApiDetailsPage] ");

} // namespace

KetraDetailsController::Parts KetraDetailsController::Parts::fromRegistry(DependencyRegistry &registry)
{
    // Both services are looked up once; every later use of either checks for null before calling
    // it.
    return Parts{registry.find<Localization>(), registry.find<ShareService>()};
}

KetraDetailsController::KetraDetailsController(Parts parts, const QVariant &arguments, QObject *parent)
    : QObject(parent), _localization(parts.localization), _share(parts.share)
{
    // Without an ApiResponse in the argument, _record stays default-constructed, so the trees,
    // texts and rows all show an empty record.
    if (arguments.canConvert<ApiResponse>())
        _record = arguments.value<ApiResponse>();
    _requestTree.setJson(_record.request);
    _responseTree.setJson(_record.body);
    // The same signal also refreshes rightToLeft, which is declared with textsChanged as its
    // notifier.
    if (_localization)
        connect(_localization.data(), &Localization::changed, this, &KetraDetailsController::textsChanged);
}

QVariantMap KetraDetailsController::texts() const
{
    // Falls back to the English table when no Localization was registered or the QPointer has been
    // cleared because that object was destroyed.
    return _localization ? _localization->strings() : Localization::table(ketra_owner::Language::english);
}

bool KetraDetailsController::rightToLeft() const
{
    return _localization && _localization->rightToLeft();
}

QString KetraDetailsController::statusText(qint64 statusCode)
{
    // Only codes inside the int range are looked up; a larger qint64 would be cut by the cast, so
    // it gets no phrase, e.g. 5000000000 gives "5000000000 (null)".
    const std::optional<QString> phrase = statusCode >= INT_MIN && statusCode <= INT_MAX
                                              ? KetraDisplay::statusPhrase(static_cast<int>(statusCode))
                                              : std::nullopt;
    return QString::number(statusCode) + QStringLiteral(" (") + phrase.value_or(QStringLiteral("null")) +
           QLatin1Char(')');
}

QString KetraDetailsController::timeoutText(qint64 milliseconds)
{
    // Only exactly zero reads as N/A; any other value, negative ones included, prints as is, e.g.
    // -1 gives "-1 ms".
    return milliseconds == 0 ? QStringLiteral("N/A") : QString::number(milliseconds) + QStringLiteral(" ms");
}

std::vector<KetraDetailsController::OverviewRow> KetraDetailsController::overviewRows(const ApiResponse &record)
{
    // Only Method and Status Code carry a colour; the empty braces leave the QColor invalid, which
    // overviewRowsVariant turns into an empty string.
    return {
        {QStringLiteral("Base URL"), record.baseUrl, {}},
        {QStringLiteral("Path"), record.path, {}},
        {QStringLiteral("Method"), record.method, KetraDisplay::methodColor(record.method)},
        {QStringLiteral("Status Code"), statusText(record.statusCode),
         KetraRecordListModel::statusColor(record.statusCode)},
        {QStringLiteral("Request Time"), ketra_owner::KetraTime::toRequestTimeText(record.requestTime), {}},
        {QStringLiteral("Response Time"), ketra_owner::KetraTime::toRequestTimeText(record.responseTime), {}},
        {QStringLiteral("Headers"), record.headers, {}},
        {QStringLiteral("Query Parameters"), record.queryParameters, {}},
        {QStringLiteral("Content Type"), record.contentType.value_or(QStringLiteral("N/A")), {}},
        {QStringLiteral("Response Type"), record.responseType, {}},
        {QStringLiteral("Client Library"), record.clientLibrary, {}},
        {QStringLiteral("Connection Timeout"), timeoutText(record.connectionTimeout), {}},
        {QStringLiteral("Receive Timeout"), timeoutText(record.receiveTimeout), {}},
        {QStringLiteral("Send Timeout"), timeoutText(record.sendTimeout), {}},
    };
}

QVariantList KetraDetailsController::overviewRowsVariant() const
{
    QVariantList out;
    for (const OverviewRow &row : overviewRows(_record)) {
        out.append(
            QVariantMap{{QStringLiteral("label"), row.label},
                        {QStringLiteral("value"), row.value},
                        {QStringLiteral("color"), row.color.isValid() ? row.color.name(QColor::HexArgb) : QString()}});
    }
    return out;
}

void KetraDetailsController::shuffleRequestPreviewType()
{
    _requestAsText = !_requestAsText;
    // The tree is reset only when switching back from text, so it reappears fully closed;
    // switching to text leaves the tree as it was.
    if (!_requestAsText)
        _requestTree.reset();
    emit modesChanged();
}

void KetraDetailsController::shuffleResponsePreviewType()
{
    _responseAsText = !_responseAsText;
    if (!_responseAsText)
        _responseTree.reset();
    emit modesChanged();
}

void KetraDetailsController::showTab(int index)
{
    // Index 0 (overview) and any other index change nothing.
    if (index == 1)
        _requestTree.reset();
    else if (index == 2)
        _responseTree.reset();
}

void KetraDetailsController::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void KetraDetailsController::copyRecord()
{
    QGuiApplication::clipboard()->setText(_record.toString());
}

void KetraDetailsController::shareRecord()
{
    // Runs detached; a failure is only written to the log, with no retry and no notice on screen.
    vrel::async::startDetached(share(), [](std::exception_ptr error) {
        Log::e(kDetailsTag + QStringLiteral("the record was not shared: ") + vrel::async::describeError(error));
    });
}

QCoro::Task<> KetraDetailsController::share()
{
    // The text and the service pointer are both taken before the only suspension point.
    const QString text = _record.toString();
    ShareService *service = _share;
    // With no ShareService registered, the record's text goes to the clipboard and the task ends
    // at once.
    if (!service) {
        QGuiApplication::clipboard()->setText(text);
        co_return;
    }
    co_await service->shareText(text, QStringLiteral("Ketra"));
}

void KetraDetailsController::back()
{
    navBack();
}

#include "moc_ketra_details_controller.cpp"
