/*
 * Drives the inspector's list screen. init loads the stored records once into _records. Every
 * later change (filter, search, selection, deletion) edits that vector or the filter state and
 * then calls _rebuild, which refills the two tab models from successApis and failedApis and emits
 * recordsChanged. Search input is debounced through a single clock timer, which the destructor
 * cancels. Deletions run as detached coroutines that may wait on the one pending Completion
 * answered by answerConfirmation, and they check a QPointer after each suspension because the
 * controller may be gone by then.
 */
#include "pages/ketra/ketra_list_controller.h"

#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "network/ketra_owner/ketra_display.h"
#include "network/ketra_owner/localization.h"
#include "pages/ketra/ketra_details_controller.h"
#include "pages/ketra/ketra_screens_route.h"
#include "pages/ketra/ketra_settings_route.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QCoreApplication>
#include <QSet>

#include <exception>

using ketra_owner::ApiResponse;
using ketra_owner::HttpMethod;
using ketra_owner::Localization;
using ketra_owner::SharedPreferencesManager;

namespace {

const QString kListTag = QStringLiteral("[KetraPage] ");

// The label is captured by value, so the returned handler can outlive the caller's string.
std::function<void(std::exception_ptr)> logFailure(const QString &what)
{
    return [what](std::exception_ptr error) {
        Log::e(kListTag + what + QStringLiteral(": ") + vrel::async::describeError(error));
    };
}

} // namespace

KetraListController::Parts KetraListController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<SharedPreferencesManager>(), registry.find<Localization>()};
}

KetraListController::KetraListController(Parts parts, QObject *parent)
    : QObject(parent), _inspector(parts.inspector), _localization(parts.localization)
{
    // Read once at creation; later settings changes do not move the filter.
    _method = _settings().httpMethod;
    if (_localization) {
        // A settings read that finds stored settings switches the texts; the
        // counters and the stats follow the same settings.
        connect(_localization.data(), &Localization::changed, this, [this] {
            // recordsChanged makes the page read remaining and showStats again, and both of those
            // read the settings anew.
            emit textsChanged();
            emit recordsChanged();
        });
    }
    // init catches store errors itself; the handler only logs whatever else escapes the task.
    vrel::async::startDetached(init(), logFailure(QStringLiteral("records were not read")));
}

KetraListController::~KetraListController()
{
    // Stops a pending search callback, since that callback uses this object.
    vrel::async::cancelTimer(_searchTimer);
    if (_pendingConfirmation) {
        // The waiting deletion resumes after this object is gone, sees that
        // and stops.
        auto pending = std::move(_pendingConfirmation);
        // The lambda holds its own reference to the Completion, keeping it alive until the queued
        // call runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [pending] { pending->complete(false); }, Qt::QueuedConnection);
    }
}

ketra_owner::Settings KetraListController::_settings() const
{
    // Without storage, default settings decide the threshold, the confirmation dialog, the stats
    // and the starting method.
    return _inspector ? _inspector->settings() : ketra_owner::Settings::defaultObject();
}

QVariantMap KetraListController::texts() const
{
    return _localization ? _localization->strings() : Localization::table(ketra_owner::Language::english);
}

QString KetraListController::_text(const char *key) const
{
    // A key missing from the table yields an empty string.
    return texts().value(QString::fromLatin1(key)).toString();
}

bool KetraListController::rightToLeft() const
{
    return _localization && _localization->rightToLeft();
}

QCoro::Task<> KetraListController::init()
{
    // Without storage, _loaded stays false and no records are ever set.
    if (!_inspector)
        co_return;
    QPointer<KetraListController> self(this);
    std::vector<ApiResponse> records;
    bool read = true;
    try {
        records = co_await _inspector->getAllApiResponses();
    } catch (const std::exception &e) {
        Log::e(kListTag + QStringLiteral("records were not read: ") + vrel::async::describeError(e));
        // A failed read still marks the screen loaded, with _records left empty.
        read = false;
    }
    // If the controller was destroyed during the read, nothing of it is touched.
    if (!self)
        co_return;
    if (read)
        _records = std::move(records);
    _loaded = true;
    _rebuild();
}

int KetraListController::remaining() const
{
    // Counts every record, filters ignored; e.g. a threshold of 100 with 120 records gives -20.
    return static_cast<int>(_settings().apiThresholds - static_cast<qint64>(_records.size()));
}

int KetraListController::selectAllState() const
{
    const auto selected =
        std::count_if(_records.begin(), _records.end(), [](const ApiResponse &r) { return r.checked; });
    // With no records at all, 0 equals the size 0, so the state is Checked.
    if (selected == static_cast<std::ptrdiff_t>(_records.size()))
        return Qt::Checked;
    return selected > 0 ? Qt::PartiallyChecked : Qt::Unchecked;
}

bool KetraListController::anySelected() const
{
    return std::any_of(_records.begin(), _records.end(), [](const ApiResponse &r) { return r.checked; });
}

QVariantList KetraListController::methodEntries() const
{
    QVariantList out;
    for (HttpMethod method : ketra_owner::kMethodMenu) {
        // HttpMethod::none shows the localized "all" text; the colour is looked up by the shown
        // name.
        const QString name = method == HttpMethod::none ? _text("all") : ketra_owner::httpMethodName(method).toUpper();
        out.append(QVariantMap{{QStringLiteral("name"), name},
                               {QStringLiteral("method"), static_cast<int>(method)},
                               {QStringLiteral("color"), ketra_owner::KetraDisplay::methodColor(name)}});
    }
    return out;
}

bool KetraListController::isSuccess(const ApiResponse &record)
{
    // Inclusive range; every other code, -1 included, lands in the failed tab.
    return record.statusCode >= 200 && record.statusCode <= 299;
}

bool KetraListController::passesFilters(const ApiResponse &record, HttpMethod method, const QString &search)
{
    if (method != HttpMethod::none && record.method.toLower() != ketra_owner::httpMethodName(method))
        return false;
    if (search.isEmpty())
        return true;
    const QString needle = search.toLower();
    // The status code matches as digits, e.g. the search "40" matches 400, 404 and 140; the
    // request-time text is not lowered.
    return record.baseUrl.toLower().contains(needle) || QString::number(record.statusCode).contains(needle) ||
           record.path.toLower().contains(needle) || record.requestTimeText().contains(needle);
}

std::vector<ApiResponse> KetraListController::successApis(bool filterApply) const
{
    std::vector<ApiResponse> out;
    for (const ApiResponse &record : _records) {
        // With filterApply false the method and search are skipped, as the counters require.
        if (isSuccess(record) && (!filterApply || passesFilters(record, _method, _searchText)))
            out.push_back(record);
    }
    return out;
}

std::vector<ApiResponse> KetraListController::failedApis(bool filterApply) const
{
    std::vector<ApiResponse> out;
    for (const ApiResponse &record : _records) {
        if (!isSuccess(record) && (!filterApply || passesFilters(record, _method, _searchText)))
            out.push_back(record);
    }
    return out;
}

void KetraListController::_rebuild()
{
    // Both models are refilled from scratch on every change, from the filtered lists.
    _successModel.setRecords(successApis());
    _failedModel.setRecords(failedApis());
    emit recordsChanged();
}

void KetraListController::setMethod(int method)
{
    // Values outside the enum's range are ignored and leave the filter unchanged.
    if (method < 0 || method >= ketra_owner::kHttpMethodCount)
        return;
    _method = static_cast<HttpMethod>(method);
    emit filtersChanged();
    _rebuild();
}

void KetraListController::setSearchFieldText(const QString &text)
{
    if (text != _searchFieldText) {
        _searchFieldText = text;
        emit searchFieldTextChanged();
    }
    // The timer restarts on every call, even when the text did not change.
    vrel::async::cancelTimer(_searchTimer);
    // Each call replaces the timer, so only the last change inside 500 ms reaches the search; e.g.
    // typing "a" then "ab" 200 ms apart applies only "ab", 500 ms after the second key.
    _searchTimer = vrel::async::Clock::instance().schedule(
        kSearchDelay,
        [this] {
            // The handle is dropped first, so a later cancel finds nothing left to stop.
            _searchTimer.reset();
            _searchText = _searchFieldText;
            emit filtersChanged();
            _rebuild();
        },
        this);
}

void KetraListController::toggleSearchShown()
{
    // Only the field's visibility changes; the search in force stays.
    _searchShown = !_searchShown;
    emit searchShownChanged();
}

void KetraListController::selectAnApi(const QString &requestTimeText)
{
    for (ApiResponse &record : _records) {
        // Every record with this request-time text flips, not only the tapped one; copyWith
        // returns a copy with the new checked value.
        if (record.requestTimeText() == requestTimeText)
            record = record.copyWith(!record.checked);
    }
    _rebuild();
}

void KetraListController::selectDeselectAll(bool value)
{
    for (ApiResponse &record : _records)
        record = record.copyWith(value);
    _rebuild();
}

void KetraListController::tapSelectAll()
{
    // A partial or full selection clears everything; only an empty selection selects all.
    selectDeselectAll(selectAllState() == Qt::Unchecked);
}

void KetraListController::deleteAnApi(const QString &requestTimeText)
{
    vrel::async::startDetached(deleteOne(requestTimeText), logFailure(QStringLiteral("the record was not deleted")));
}

void KetraListController::deleteAllSelected()
{
    vrel::async::startDetached(deleteSelection(), logFailure(QStringLiteral("the records were not deleted")));
}

QCoro::Task<bool> KetraListController::_confirm(QString title, QString message)
{
    // A newer request answers the earlier waiting one with no, so at most one confirmation is
    // pending.
    if (_pendingConfirmation)
        _pendingConfirmation->complete(false);
    auto pending = vrel::async::Completion<bool>::create();
    _pendingConfirmation = pending;
    emit confirmationRequested(title, message);
    // Resumes when answerConfirmation, a newer confirmation request or the destructor completes
    // the Completion.
    const bool yes = co_await pending->wait();
    co_return yes;
}

void KetraListController::answerConfirmation(bool yes)
{
    // Moving the Completion out means a repeated answer, or an answer with nothing pending, does
    // nothing.
    if (auto pending = std::move(_pendingConfirmation))
        pending->complete(yes);
}

QCoro::Task<> KetraListController::deleteOne(QString requestTimeText)
{
    QPointer<KetraListController> self(this);
    // When the settings turn the dialog off, the deletion goes ahead without asking.
    if (_settings().showDeleteConfirmDialog) {
        const bool yes = co_await _confirm(_text("singleDeletionTitle"), _text("singleDeletionMessage"));
        if (!self || !yes)
            co_return;
    }
    // Without storage nothing is deleted, even after a yes.
    if (!_inspector)
        co_return;
    try {
        co_await _inspector->deleteAnApi(requestTimeText);
    } catch (const std::exception &e) {
        Log::e(kListTag + QStringLiteral("the record was not deleted: ") + vrel::async::describeError(e));
        co_return;
    }
    if (!self)
        co_return;
    // Runs only after the store succeeded, and removes every local record with this text.
    _removeRecords({requestTimeText});
}

QCoro::Task<> KetraListController::deleteSelection()
{
    QPointer<KetraListController> self(this);
    if (_settings().showDeleteConfirmDialog) {
        const bool yes = co_await _confirm(_text("multipleDeletionTitle"), _text("multipleDeletionMessage"));
        if (!self || !yes)
            co_return;
    }
    if (!_inspector)
        co_return;
    // Every selected record, also those the filters hide.
    QStringList selected;
    // Each request-time text is listed once even when several records share it.
    for (const ApiResponse &record : _records) {
        if (record.checked && !selected.contains(record.requestTimeText()))
            selected.append(record.requestTimeText());
    }
    try {
        co_await _inspector->deleteSelected(selected);
    } catch (const std::exception &e) {
        Log::e(kListTag + QStringLiteral("the records were not deleted: ") + vrel::async::describeError(e));
        co_return;
    }
    if (!self)
        co_return;
    _removeRecords(selected);
}

void KetraListController::_removeRecords(const QStringList &requestTimeTexts)
{
    // A set makes each lookup cheap; every record whose text is in it is erased before the models
    // are refilled.
    const QSet<QString> gone(requestTimeTexts.begin(), requestTimeTexts.end());
    std::erase_if(_records, [&](const ApiResponse &record) { return gone.contains(record.requestTimeText()); });
    _rebuild();
}

void KetraListController::openDetails(KetraRecordListModel *tab, int row)
{
    // Only the controller's own two models are accepted, since the pointer arrives from the page.
    if (tab != &_successModel && tab != &_failedModel)
        return;
    if (row < 0 || row >= tab->count())
        return;
    // The route argument carries the record itself, which the detail controller reads back as an
    // ApiResponse.
    jump2Page(RouteNames::apiDetails, QVariant::fromValue(tab->records()[static_cast<size_t>(row)]));
}

void KetraListController::openSettings()
{
    jump2Page(RouteNames::ketraSettings);
}

void KetraListController::back()
{
    navBack();
}

#include "moc_ketra_list_controller.cpp"
