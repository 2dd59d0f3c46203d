/*
 * Exposes a vector of RouteInfo lines to views as a flat list model. setLines replaces the whole
 * vector with a model reset, and data maps each role to a field, giving an empty string, 0 or an
 * invalid variant when a field is absent. Row 0 is flagged as best.
 */
#include "vpn/line_list_model.h"

#include <algorithm>

LineListModel::LineListModel(QObject *parent) : QAbstractListModel(parent) {}

void LineListModel::setLines(std::vector<RouteInfo> lines)
{
    const int before = count();
    beginResetModel();
    _lines = std::move(lines);
    endResetModel();
    // countChanged fires only when the size differs; linesChanged fires on every call.
    if (count() != before)
        emit countChanged();
    emit linesChanged();
}

std::optional<RouteInfo> LineListModel::lineById(qint64 id) const
{
    // A linear scan that returns the first match when ids repeat.
    for (const RouteInfo &line : _lines) {
        if (line.id == id)
            return line;
    }
    return std::nullopt;
}

bool LineListModel::anyInLine() const
{
    return std::any_of(_lines.begin(), _lines.end(), [](const RouteInfo &line) { return line.isInLine(); });
}

int LineListModel::rowCount(const QModelIndex &parent) const
{
    // In a flat list, a valid parent index has no child rows.
    return parent.isValid() ? 0 : count();
}

QVariant LineListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const RouteInfo &line = _lines[std::size_t(index.row())];
    // An empty optional becomes an invalid QVariant, so an absent id reads as no value rather than
    // 0.
    auto orNull = [](const auto &value) { return value ? QVariant(*value) : QVariant(); };
    switch (role) {
    case lineIdRole:
        return orNull(line.id);
    case Qt::DisplayRole:
    case nameRole:
        return line.name.value_or(QString());
    case regionRole:
        return line.vpnRegionEnd.value_or(QString());
    case regionImageRole:
        return line.vpnRegionEndImg.value_or(QString());
    case inLineRole:
        return line.isInLine();
    case sortIdRole:
        return line.sortId.value_or(0);
    case bestRole:
        // best depends only on position: the first row in whatever order setLines was given.
        return index.row() == 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> LineListModel::roleNames() const
{
    return {{lineIdRole, "lineId"}, {nameRole, "name"},     {regionRole, "region"}, {regionImageRole, "regionImage"},
            {inLineRole, "inLine"}, {sortIdRole, "sortId"}, {bestRole, "best"}};
}

#include "moc_line_list_model.cpp"
