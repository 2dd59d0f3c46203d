#pragma once

// KetraDetailsController ("/ApiDetailsPage"): one recorded exchange in three
// tabs. The route's argument is the record (an ApiResponse in the QVariant);
// without one the screen shows an empty record.
//  - Overview: 14 rows with fixed English labels (overviewRows()); the status
//    code with its reason phrase, or the word null for a code without one, in
//    its status colour; "N/A" for a missing content type and for a time limit
//    of 0, else the limit and " ms".
//  - Request and response: the record's request data and body as a tree
//    (JsonTreeModel) or as JSON text indented by five blanks (a text body is
//    one quoted JSON string, a missing one null). Each tab keeps its mode
//    while the screen is open; both start as trees. A tree shown anew (its tab
//    entered again, or back from text) starts closed.
//  - The bar's copy puts the record's text form on the clipboard; share hands
//    the same text to the ShareService (the clipboard when none is
//    registered).
// Changes nothing in the store. Lives as long as its route. Main thread only.

#include "core/dependency_registry.h"
#include "my_http_client/ketra_owner/api_response.h"
#include "pages/ketra/json_tree_model.h"

#include <QColor>
#include <QCoroTask>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

Q_DECLARE_METATYPE(ketra_owner::ApiResponse)

class ShareService;

namespace ketra_owner {
class Localization;
} // namespace ketra_owner

class KetraDetailsController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the inspector details route")
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY textsChanged)
    Q_PROPERTY(QColor primaryColor READ primaryColor CONSTANT)
    // {label, value, color}; color is "#AARRGGBB", or empty where the value
    // shows in the default colour.
    Q_PROPERTY(QVariantList overviewRows READ overviewRowsVariant CONSTANT)
    Q_PROPERTY(JsonTreeModel *requestTree READ requestTree CONSTANT)
    Q_PROPERTY(JsonTreeModel *responseTree READ responseTree CONSTANT)
    Q_PROPERTY(QString requestJsonText READ requestJsonText CONSTANT)
    Q_PROPERTY(QString responseJsonText READ responseJsonText CONSTANT)
    Q_PROPERTY(bool requestAsText READ requestAsText NOTIFY modesChanged)
    Q_PROPERTY(bool responseAsText READ responseAsText NOTIFY modesChanged)

public:
    static constexpr QRgb kPrimaryColor = 0xFF01569A;

    struct OverviewRow {
        QString label;
        QString value;
        QColor color;
    };

    // The inspector's texts (missing: the built-in ones) and the share sheet
    // (none: the record goes to the clipboard).
    struct Parts {
        ketra_owner::Localization *localization = nullptr;
        ShareService *share = nullptr;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    KetraDetailsController(Parts parts, const QVariant &arguments, QObject *parent = nullptr);

    const ketra_owner::ApiResponse &record() const { return _record; }

    QVariantMap texts() const;
    bool rightToLeft() const;
    QColor primaryColor() const { return QColor(kPrimaryColor); }
    QVariantList overviewRowsVariant() const;
    JsonTreeModel *requestTree() { return &_requestTree; }
    JsonTreeModel *responseTree() { return &_responseTree; }
    QString requestJsonText() const { return _record.prettyJsonRequest(); }
    QString responseJsonText() const { return _record.prettyJson(); }
    bool requestAsText() const { return _requestAsText; }
    bool responseAsText() const { return _responseAsText; }

    static std::vector<OverviewRow> overviewRows(const ketra_owner::ApiResponse &record);
    // "-1 (null)", "200 (OK)".
    static QString statusText(qint64 statusCode);
    // "N/A" for 0, else "15000 ms".
    static QString timeoutText(qint64 milliseconds);

    // The tabs' mode switches: tree to text, text to tree.
    Q_INVOKABLE void shuffleRequestPreviewType();
    Q_INVOKABLE void shuffleResponsePreviewType();
    // The page shows tab `index` (0 overview, 1 request, 2 response); its tree
    // is shown anew.
    Q_INVOKABLE void showTab(int index);
    // A shown value, or a tab's JSON text, onto the clipboard.
    Q_INVOKABLE void copyText(const QString &text);
    Q_INVOKABLE void copyRecord();
    Q_INVOKABLE void shareRecord();
    Q_INVOKABLE void back();

    QCoro::Task<> share();

signals:
    void textsChanged();
    void modesChanged();

private:
    ketra_owner::ApiResponse _record;
    QPointer<ketra_owner::Localization> _localization;
    ShareService *_share = nullptr;
    JsonTreeModel _requestTree;
    JsonTreeModel _responseTree;
    bool _requestAsText = false;
    bool _responseAsText = false;
};
