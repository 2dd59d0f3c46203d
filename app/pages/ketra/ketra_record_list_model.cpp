/*
 * Serves a vector of recorded exchanges to QML as a flat list. setRecords swaps the whole vector
 * inside a model reset, and rowCount and data read it by row. roleNames maps each role to the
 * property name a delegate reads. The method and status colours are worked out on each read, not
 * stored.
 */
#include "pages/ketra/ketra_record_list_model.h"

#include "network/ketra_owner/ketra_display.h"

void KetraRecordListModel::setRecords(std::vector<ketra_owner::ApiResponse> records)
{
    // The count is taken before the reset so countChanged fires only when the number of rows
    // differs; replacing 5 records with another 5 resets the view but leaves count silent.
    const int before = count();
    beginResetModel();
    _records = std::move(records);
    endResetModel();
    if (before != count())
        emit countChanged();
}

int KetraRecordListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so any valid parent gets zero rows.
    return parent.isValid() ? 0 : count();
}

QVariant KetraRecordListModel::data(const QModelIndex &index, int role) const
{
    // An index past the end gives an empty QVariant instead of reading outside the vector.
    if (!index.isValid() || index.row() >= count())
        return {};
    const ketra_owner::ApiResponse &record = _records[index.row()];
    switch (role) {
    case RequestTimeTextRole:
        return record.requestTimeText();
    case BaseUrlRole:
        return record.baseUrl;
    case PathRole:
        return record.path;
    case MethodRole:
        return record.method;
    case MethodColorRole:
        return ketra_owner::KetraDisplay::methodColor(record.method);
    case StatusCodeRole:
        // The code goes out as text, so 404 reads as "404".
        return QString::number(record.statusCode);
    case StatusColorRole:
        return statusColor(record.statusCode);
    case CheckedRole:
        return record.checked;
    default:
        return {};
    }
}

QHash<int, QByteArray> KetraRecordListModel::roleNames() const
{
    return {
        {RequestTimeTextRole, "requestTimeText"},
        {BaseUrlRole, "baseUrl"},
        {PathRole, "path"},
        {MethodRole, "method"},
        {MethodColorRole, "methodColor"},
        {StatusCodeRole, "statusCode"},
        {StatusColorRole, "statusColor"},
        {CheckedRole, "checked"},
    };
}

QColor KetraRecordListModel::statusColor(qint64 statusCode)
{
    // All three ranges include both ends, so 299 is still in the first one.
    if (statusCode >= 200 && statusCode <= 299)
        return QColor(0xFF4CAF50u);
    if (statusCode >= 400 && statusCode <= 499)
        return QColor(0xFFF44336u);
    if (statusCode >= 500 && statusCode <= 599)
        return QColor(0xFF9C27B0u);
    // A code in none of the ranges, such as 302 or 0, falls through to this colour.
    return QColor(0xFFFF9800u);
}

#include "moc_ketra_record_list_model.cpp"
