#pragma once

// KetraRecordListModel: the rows of one tab of the request inspector's list
// screen, one recorded exchange each, in the order given. A row shows the
// status code on its status colour, the method on its colour, the path, the
// base URL ("N/A" when it is empty), the request-time text and the selection.
// Main thread only.

#include "my_http_client/ketra_owner/api_response.h"

#include <QAbstractListModel>
#include <QColor>
#include <QQmlEngine>

#include <vector>

class KetraRecordListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the inspector's list screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles {
        RequestTimeTextRole = Qt::UserRole + 1,
        BaseUrlRole,
        PathRole,
        MethodRole,
        MethodColorRole,
        StatusCodeRole,
        StatusColorRole,
        CheckedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setRecords(std::vector<ketra_owner::ApiResponse> records);
    const std::vector<ketra_owner::ApiResponse> &records() const { return _records; }
    int count() const { return static_cast<int>(_records.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // 200 to 299 green, 400 to 499 red, 500 to 599 purple, anything else
    // orange.
    static QColor statusColor(qint64 statusCode);

signals:
    void countChanged();

private:
    std::vector<ketra_owner::ApiResponse> _records;
};
