#pragma once

// MessageListModel: the messages of one category of the store, in store
// order, as rows for the message center's list. Rows follow the store by item
// key: a page appended adds rows, a delete removes its row, a change of the
// read flags updates the rows in place, so the list keeps its position and
// a row is found by key after any answer. Main thread only.

#include "features_shared/message/message_state.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the message center")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        CategoryNameRole,
        TimeRole,
        TitleRole,
        ContentRole,
        IsReadRole,
        IsLastRole,
    };

    // Follows `state` (none: always empty).
    explicit MessageListModel(MessageState *state, MessageCategory category, QObject *parent = nullptr);

    MessageCategory category() const { return _category; }
    // Shows another category of the store.
    void setCategory(MessageCategory category);

    int count() const { return static_cast<int>(_rows.size()); }
    MessageState::Item itemAt(int row) const;
    // The row of the message with this key, or -1.
    Q_INVOKABLE int rowOf(const QString &key) const;
    MessageState::Item itemOf(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    // Brings the rows in line with the store.
    void _sync();

    QPointer<MessageState> _state;
    MessageCategory _category;
    std::vector<MessageState::Item> _rows;
};
