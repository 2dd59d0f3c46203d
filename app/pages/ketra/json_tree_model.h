#pragma once

// JsonTreeModel: decoded JSON shown as an expandable tree, one row per map
// entry or list item of every level that is open. A map or a list at the top
// shows its entries; anything else at the top (null, a text, a number) shows
// nothing. Nested maps and lists start closed; opening one builds the rows of
// its next level only, and closing it drops every row beneath, so opening it
// again shows its contents closed again. An empty list cannot be opened; an
// empty map can (it shows nothing beneath).
//
// Plain values show their text in the colour of their kind: null "N/A" red,
// an integer purple, a text in double quotes blue, true green and false red,
// a fractional number in its shortest form with a point (2.0) orange. The
// integer 2 and the number 2.0 stay apart. copyValue puts a plain value's
// text form on the clipboard (a text without quotes, null as "null") and
// marks the row copied for 2 s on the vrel::async clock.
//
// Reads nothing but the value it is given. Main thread only.

#include "vrel_async/clock.h"

#include <QAbstractListModel>
#include <QColor>
#include <QQmlEngine>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <unordered_map>
#include <vector>

class JsonTreeModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the inspector's detail screen")

public:
    using Json = nlohmann::ordered_json;

    // How a row's value shows.
    enum class ValueKind { plain, emptyList, list, object };

    enum Roles {
        DepthRole = Qt::UserRole + 1,
        // "key", "key:" or "[i]:".
        LabelRole,
        // The label is a button that opens and closes the row.
        LabelIsButtonRole,
        OpenMarkerRole,
        ClosedMarkerRole,
        // The 24 wide space before a plain map entry's key.
        PlainSpacerRole,
        // The gap between label and value: 4 in a map, 3 in a list.
        GapRole,
        // "plain", "emptyList", "list", "object".
        ValueKindRole,
        ValueTextRole,
        ValueColorRole,
        ValueBoldRole,
        OpenableRole,
        OpenRole,
        // The plain value is the address of a picture.
        PreviewRole,
        // The plain value's text form; empty for nested values.
        CopyTextRole,
        // The copy control shows (a plain value with a non-empty text form).
        CanCopyRole,
        CopiedRole,
    };

    // One shown row.
    struct Row {
        quint64 id = 0;
        int depth = 0;
        const Json *value = nullptr;
        bool inList = false;
        int index = 0;
        QString key;
        bool open = false;
        bool copied = false;
    };

    static constexpr std::chrono::milliseconds kCopiedFor{2000};

    explicit JsonTreeModel(QObject *parent = nullptr);
    ~JsonTreeModel() override;

    // Shows `data` anew, every level closed.
    void setJson(Json data);
    const Json &json() const { return _data; }
    // Shows the same data anew, every level closed.
    Q_INVOKABLE void reset();

    // Opens or closes the row; a row that cannot be opened stays as it is.
    Q_INVOKABLE void toggle(int row);
    // Puts the row's plain text form on the clipboard and marks it copied.
    Q_INVOKABLE void copyValue(int row);

    const std::vector<Row> &rows() const { return _rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static bool isPlain(const Json &value);
    // Whether the row's value can be opened: never a plain value or an empty
    // list; any other list, and any map (also an empty one).
    static bool canShowButton(const Json &value);
    static ValueKind valueKind(const Json &value);
    // The shown text: "N/A", 42, "text" (quoted), true, 2.0, "Empty List",
    // "List[3]", "Object".
    static QString valueText(const Json &value);
    static QColor valueColor(const Json &value);
    // The copied text: a text without quotes, null as "null", numbers and
    // booleans as shown; empty for nested values.
    static QString plainText(const Json &value);
    static QString rowLabel(const Row &row);

private:
    std::vector<Row> _childrenOf(const Json &value, int depth);
    int _rowOf(quint64 id) const;

    Json _data;
    std::vector<Row> _rows;
    quint64 _nextId = 1;
    std::unordered_map<quint64, std::shared_ptr<vrel::async::TimerHandle>> _copiedTimers;
};
