/*
 * Mirrors one category of the MessageState items as list rows, holding the store's item handles in
 * store order. _sync runs on construction, on every itemsChanged of the store and after a category
 * switch. It compares the rows with the store by item key and applies removals, moves and inserts
 * with the model's begin/end signals, so a bound view keeps its scroll position instead of being
 * reset.
 */
#include "pages/message/message_list_model.h"

#include <algorithm>

MessageListModel::MessageListModel(MessageState *state, MessageCategory category, QObject *parent)
    : QAbstractListModel(parent), _state(state), _category(category)
{
    // A null store gets no connection, and _sync then leaves the rows empty.
    if (state != nullptr)
        connect(state, &MessageState::itemsChanged, this, &MessageListModel::_sync);
    _sync();
}

void MessageListModel::setCategory(MessageCategory category)
{
    if (category == _category)
        return;
    _category = category;
    // A category switch resets the model to no rows, then _sync inserts the new category's rows.
    // countChanged is emitted again afterwards because _sync sees a count of 0 before and would
    // stay silent if the new category is also empty.
    beginResetModel();
    _rows.clear();
    endResetModel();
    _sync();
    emit countChanged();
}

MessageState::Item MessageListModel::itemAt(int row) const
{
    // Any row out of range, including the -1 that rowOf returns for an unknown key, gives a null
    // item.
    if (row < 0 || row >= count())
        return nullptr;
    return _rows[static_cast<std::size_t>(row)];
}

int MessageListModel::rowOf(const QString &key) const
{
    const auto found =
        std::find_if(_rows.begin(), _rows.end(), [&key](const MessageState::Item &item) { return item->key() == key; });
    return found == _rows.end() ? -1 : static_cast<int>(found - _rows.begin());
}

MessageState::Item MessageListModel::itemOf(const QString &key) const
{
    return itemAt(rowOf(key));
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    // The item is fetched before the validity check; an invalid index has row -1, which itemAt
    // already maps to null.
    const MessageState::Item item = itemAt(index.row());
    if (!index.isValid() || !item)
        return {};
    switch (role) {
    case KeyRole:
        return item->key();
    case CategoryNameRole:
        return item->categoryName;
    case TimeRole:
        return item->time();
    case TitleRole:
        return item->title;
    case ContentRole:
        return item->content;
    case IsReadRole:
        return item->isRead;
    case IsLastRole:
        // True only for the final row; with 3 rows only row 2 reports true.
        return index.row() == count() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {{KeyRole, "key"},      {CategoryNameRole, "categoryName"}, {TimeRole, "time"},
            {TitleRole, "title"},  {ContentRole, "content"},           {IsReadRole, "isRead"},
            {IsLastRole, "isLast"}};
}

void MessageListModel::_sync()
{
    // The target rows: the store's items of this category, in store order.
    std::vector<MessageState::Item> wanted;
    if (_state) {
        for (const MessageState::Item &item : _state->items()) {
            if (item->category == _category)
                wanted.push_back(item);
        }
    }
    const int before = count();
    // Rows whose message left the store go first.
    for (int row = count() - 1; row >= 0; --row) {
        const QString key = _rows[static_cast<std::size_t>(row)]->key();
        const bool kept = std::any_of(wanted.begin(), wanted.end(),
                                      [&key](const MessageState::Item &item) { return item->key() == key; });
        if (!kept) {
            beginRemoveRows({}, row, row);
            _rows.erase(_rows.begin() + row);
            endRemoveRows();
        }
    }
    // Then each wanted message is put at its place: kept, moved up or added.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const int at = static_cast<int>(i);
        const QString key = wanted[i]->key();
        // Same key in the same place: only the handle is replaced with the store's current one,
        // with no row signal.
        if (i < _rows.size() && _rows[i]->key() == key) {
            _rows[i] = wanted[i];
            continue;
        }
        // By now rows 0..i-1 already match, so a key found is at or below i. Example: rows [A,B,C]
        // and wanted [C,A,B]; at i=0, C is found at 2 and moved to 0.
        const int from = rowOf(key);
        if (from > at) {
            beginMoveRows({}, from, from, {}, at);
            MessageState::Item moved = _rows[static_cast<std::size_t>(from)];
            _rows.erase(_rows.begin() + from);
            _rows.insert(_rows.begin() + at, std::move(moved));
            endMoveRows();
            _rows[i] = wanted[i];
        } else {
            beginInsertRows({}, at, at);
            _rows.insert(_rows.begin() + at, wanted[i]);
            endInsertRows();
        }
    }
    // Rows left past the wanted count are trimmed in one removal.
    if (count() > static_cast<int>(wanted.size())) {
        beginRemoveRows({}, static_cast<int>(wanted.size()), count() - 1);
        _rows.resize(wanted.size());
        endRemoveRows();
    }
    // Read flags change in place; the last row's divider may move.
    if (!_rows.empty())
        emit dataChanged(index(0), index(count() - 1), {IsReadRole, IsLastRole});
    // countChanged is emitted only when the number of rows differs from before the sync.
    if (count() != before)
        emit countChanged();
}

#include "moc_message_list_model.cpp"
