#pragma once

// LineListModel: the lines the user may use, as the last line-list fetch of
// the boost gave them, for the screens (the home's cards and gates, the line
// picker) and the connect road alike. One row per line in the service's
// order; the first is the recommended ("best") one. Roles: lineId, name,
// region (the end region), regionImage, inLine, sortId (0 without one), best.
// Rows are found again by the line's id. Owned by the boost session. Main thread only.

#include "vpn/route_info.h"

#include <QAbstractListModel>
#include <QQmlEngine>

#include <optional>
#include <vector>

class LineListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The boost session's lines")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles {
        lineIdRole = Qt::UserRole + 1,
        nameRole,
        regionRole,
        regionImageRole,
        inLineRole,
        sortIdRole,
        bestRole,
    };
    Q_ENUM(Roles)

    explicit LineListModel(QObject *parent = nullptr);

    // Replaces every row.
    void setLines(std::vector<RouteInfo> lines);

    const std::vector<RouteInfo> &lines() const { return _lines; }
    int count() const { return static_cast<int>(_lines.size()); }
    bool isEmpty() const { return _lines.empty(); }
    // The line with this id; none when no row has it.
    std::optional<RouteInfo> lineById(qint64 id) const;
    // Whether any line is an in-line one.
    bool anyInLine() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    // After every replacement of the rows.
    void linesChanged();

private:
    std::vector<RouteInfo> _lines;
};
