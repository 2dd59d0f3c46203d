#pragma once

// KetraListController ("/KetraPage"): the request inspector's list screen.
// It loads the stored records once (newest first) and shows them in two tabs:
// success (status 200 to 299) and failed (everything else, -1 included).
//
// The tabs apply the method filter (none: every method; else the record's
// method in lower case must equal the filter's name) and the search text (in
// lower case, found in the base URL in lower case, the status code, the path
// in lower case or the request-time text). The counters and the select-all
// box ignore both: they count every record. Remaining is the threshold of the
// current settings minus the number of records, negative once the threshold
// was lowered below it.
//
// The search field keeps the text the user typed; the search takes it 500 ms
// after the last change (a timer on the vrel::async clock), so a change of the
// screen inside that window never resets what was typed. Hiding the field
// keeps the search in force.
//
// Selection is the records' `checked` flag (copies by copyWith, never
// stored); records with equal request-time texts are selected and deleted
// together. Deleting one record or the selection (every selected record,
// also those the filters hide) asks first when the current settings say so
// (confirmationRequested, answered by answerConfirmation; anything but yes
// changes nothing), then deletes in the store and, once that succeeded,
// removes exactly the request-time texts it deleted. A failed store read
// leaves the screen empty; a failed delete keeps the records.
//
// The method filter starts as the current settings' method; changes made here
// are not stored. Texts, direction and settings are read again whenever the
// screen changes. Lives as long as its route. Main thread only.

#include "core/dependency_registry.h"
#include "my_http_client/ketra_owner/api_response.h"
#include "my_http_client/ketra_owner/ketra_enums.h"
#include "my_http_client/ketra_owner/settings.h"
#include "pages/ketra/ketra_record_list_model.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <vector>

namespace ketra_owner {
class Localization;
class SharedPreferencesManager;
} // namespace ketra_owner

class KetraListController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the inspector list route")
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY textsChanged)
    Q_PROPERTY(QColor primaryColor READ primaryColor CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY recordsChanged)
    Q_PROPERTY(KetraRecordListModel *successRecords READ successRecords CONSTANT)
    Q_PROPERTY(KetraRecordListModel *failedRecords READ failedRecords CONSTANT)
    Q_PROPERTY(int successCount READ successCount NOTIFY recordsChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY recordsChanged)
    Q_PROPERTY(int remaining READ remaining NOTIFY recordsChanged)
    Q_PROPERTY(bool showStats READ showStats NOTIFY recordsChanged)
    // Qt::CheckState: unchecked (none selected), partially, checked (all).
    Q_PROPERTY(int selectAllState READ selectAllState NOTIFY recordsChanged)
    Q_PROPERTY(bool anySelected READ anySelected NOTIFY recordsChanged)
    Q_PROPERTY(int selectedMethod READ selectedMethod NOTIFY filtersChanged)
    // The method menu's entries in menu order: {name, method, color}.
    Q_PROPERTY(QVariantList methodEntries READ methodEntries NOTIFY textsChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY filtersChanged)
    Q_PROPERTY(QString searchFieldText READ searchFieldText NOTIFY searchFieldTextChanged)
    Q_PROPERTY(bool searchShown READ searchShown NOTIFY searchShownChanged)

public:
    static constexpr QRgb kPrimaryColor = 0xFF01569A;
    static constexpr std::chrono::milliseconds kSearchDelay{500};

    // The inspector's storage and texts (either may be missing: the screen
    // then shows nothing recorded and the built-in texts).
    struct Parts {
        ketra_owner::SharedPreferencesManager *inspector = nullptr;
        ketra_owner::Localization *localization = nullptr;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit KetraListController(Parts parts, QObject *parent = nullptr);
    ~KetraListController() override;

    QVariantMap texts() const;
    bool rightToLeft() const;
    QColor primaryColor() const { return QColor(kPrimaryColor); }
    bool loaded() const { return _loaded; }
    KetraRecordListModel *successRecords() { return &_successModel; }
    KetraRecordListModel *failedRecords() { return &_failedModel; }
    int successCount() const { return static_cast<int>(successApis(false).size()); }
    int failedCount() const { return static_cast<int>(failedApis(false).size()); }
    int remaining() const;
    bool showStats() const { return _settings().showRequestsStats; }
    int selectAllState() const;
    bool anySelected() const;
    int selectedMethod() const { return static_cast<int>(_method); }
    QVariantList methodEntries() const;
    QString searchText() const { return _searchText; }
    QString searchFieldText() const { return _searchFieldText; }
    bool searchShown() const { return _searchShown; }

    const std::vector<ketra_owner::ApiResponse> &records() const { return _records; }
    // The success and failed records, with or without the method filter and
    // the search.
    std::vector<ketra_owner::ApiResponse> successApis(bool filterApply = true) const;
    std::vector<ketra_owner::ApiResponse> failedApis(bool filterApply = true) const;

    static bool isSuccess(const ketra_owner::ApiResponse &record);
    static bool passesFilters(const ketra_owner::ApiResponse &record, ketra_owner::HttpMethod method,
                              const QString &search);

    Q_INVOKABLE void setMethod(int method);
    // The field's text; the search follows 500 ms after the last change.
    Q_INVOKABLE void setSearchFieldText(const QString &text);
    Q_INVOKABLE void toggleSearchShown();
    Q_INVOKABLE void selectAnApi(const QString &requestTimeText);
    Q_INVOKABLE void selectDeselectAll(bool value);
    // The select-all box: selects every record when none is selected, else
    // clears every selection.
    Q_INVOKABLE void tapSelectAll();
    Q_INVOKABLE void deleteAnApi(const QString &requestTimeText);
    Q_INVOKABLE void deleteAllSelected();
    // The answer to the last confirmationRequested.
    Q_INVOKABLE void answerConfirmation(bool yes);
    // Opens the detail of the record in `row` of `tab` (one of the two tabs'
    // models): the very record tapped, also when others share its request
    // time; nothing for a row that is no longer there.
    Q_INVOKABLE void openDetails(KetraRecordListModel *tab, int row);
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void back();

    // Awaitable forms of the two deletions (the invokables start these).
    QCoro::Task<> deleteOne(QString requestTimeText);
    QCoro::Task<> deleteSelection();
    // Loads the records from the store (once, at creation).
    QCoro::Task<> init();

signals:
    void textsChanged();
    void recordsChanged();
    void filtersChanged();
    void searchFieldTextChanged();
    void searchShownChanged();
    // Ask the user; the page answers with answerConfirmation.
    void confirmationRequested(const QString &title, const QString &message);

private:
    ketra_owner::Settings _settings() const;
    QString _text(const char *key) const;
    QCoro::Task<bool> _confirm(QString title, QString message);
    void _removeRecords(const QStringList &requestTimeTexts);
    void _rebuild();

    ketra_owner::SharedPreferencesManager *_inspector = nullptr;
    QPointer<ketra_owner::Localization> _localization;
    std::vector<ketra_owner::ApiResponse> _records;
    bool _loaded = false;
    ketra_owner::HttpMethod _method = ketra_owner::HttpMethod::none;
    QString _searchText;
    QString _searchFieldText;
    bool _searchShown = false;
    std::shared_ptr<vrel::async::TimerHandle> _searchTimer;
    std::shared_ptr<vrel::async::Completion<bool>> _pendingConfirmation;
    KetraRecordListModel _successModel;
    KetraRecordListModel _failedModel;
};
