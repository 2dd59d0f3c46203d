/*
 * Flattens a JSON document into a list model whose rows form a collapsible tree. Each Row points
 * into _data and carries a depth, a key or list index, an open flag and a copied flag. Opening a
 * row inserts its direct children right after it; closing removes every following row deeper than
 * it. setJson rebuilds everything. copyValue puts a plain value on the clipboard and marks its row
 * as copied for kCopiedFor, using a timer keyed by the row's id. data derives every role from the
 * row and the static value helpers.
 */
#include "pages/ketra/json_tree_model.h"

#include "network/ketra_owner/ketra_display.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

const QColor kRed(0xFFF44336u);
const QColor kPurple(0xFF9C27B0u);
const QColor kBlue(0xFF2196F3u);
const QColor kGreen(0xFF4CAF50u);
const QColor kOrange(0xFFFF9800u);
const QColor kBlack(0xFF000000u);

QString kindName(JsonTreeModel::ValueKind kind)
{
    switch (kind) {
    case JsonTreeModel::ValueKind::plain:
        return QStringLiteral("plain");
    case JsonTreeModel::ValueKind::emptyList:
        return QStringLiteral("emptyList");
    case JsonTreeModel::ValueKind::list:
        return QStringLiteral("list");
    case JsonTreeModel::ValueKind::object:
        return QStringLiteral("object");
    }
    return QString();
}

} // namespace

JsonTreeModel::JsonTreeModel(QObject *parent) : QAbstractListModel(parent) {}

JsonTreeModel::~JsonTreeModel()
{
    // Pending copied-mark timers are cancelled so their callbacks do not run after the model is
    // gone.
    for (auto &[id, timer] : _copiedTimers) {
        if (timer)
            timer->cancel();
    }
}

void JsonTreeModel::setJson(Json data)
{
    beginResetModel();
    // The old timers refer to old rows' ids, so they are cancelled and dropped before the reset.
    for (auto &[id, timer] : _copiedTimers) {
        if (timer)
            timer->cancel();
    }
    _copiedTimers.clear();
    // Rows hold pointers into _data, so the rows must be rebuilt after the data is replaced; the
    // old pointers no longer apply.
    _data = std::move(data);
    // Only the root's children get rows, at depth 0; the root itself has none, and a plain root
    // gives an empty model.
    _rows = _childrenOf(_data, 0);
    endResetModel();
}

void JsonTreeModel::reset()
{
    // Re-applies the current data, which collapses every row and clears every copied mark.
    setJson(std::move(_data));
}

std::vector<JsonTreeModel::Row> JsonTreeModel::_childrenOf(const Json &value, int depth)
{
    std::vector<Row> out;
    if (value.is_array()) {
        int index = 0;
        for (const Json &item : value) {
            Row row;
            // Every expansion makes fresh ids, so a reopened child never matches an older timer's
            // id.
            row.id = _nextId++;
            row.depth = depth;
            // The row points into the JSON and stays valid only while _data is unchanged.
            row.value = &item;
            row.inList = true;
            row.index = index++;
            out.push_back(row);
        }
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            Row row;
            row.id = _nextId++;
            row.depth = depth;
            row.value = &it.value();
            row.key = QString::fromStdString(it.key());
            out.push_back(row);
        }
    }
    return out;
}

int JsonTreeModel::_rowOf(quint64 id) const
{
    // A linear search; -1 means the row is not shown.
    for (size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void JsonTreeModel::toggle(int row)
{
    // Out-of-range rows, plain values and empty arrays cannot toggle.
    if (row < 0 || row >= static_cast<int>(_rows.size()) || !canShowButton(*_rows[row].value))
        return;
    Row &at = _rows[row];
    if (at.open) {
        // The subtree ends at the first row no deeper than this one. For example, if row 2 has
        // depth 0, rows 3 and 4 have depth 1, row 5 has depth 2 and row 6 has depth 0, rows 3 to 5
        // are removed.
        int end = row + 1;
        while (end < static_cast<int>(_rows.size()) && _rows[end].depth > at.depth)
            ++end;
        if (end > row + 1) {
            beginRemoveRows({}, row + 1, end - 1);
            for (int i = row + 1; i < end; ++i) {
                // Timers of removed rows are cancelled and erased, so none is left pending for a
                // row that is gone.
                if (auto timer = _copiedTimers.find(_rows[i].id); timer != _copiedTimers.end()) {
                    vrel::async::cancelTimer(timer->second);
                    _copiedTimers.erase(timer);
                }
            }
            _rows.erase(_rows.begin() + row + 1, _rows.begin() + end);
            endRemoveRows();
        }
        _rows[row].open = false;
    } else {
        // Only direct children are inserted, all closed; deeper levels appear only when their own
        // row is toggled.
        std::vector<Row> children = _childrenOf(*at.value, at.depth + 1);
        at.open = true;
        if (!children.empty()) {
            beginInsertRows({}, row + 1, row + static_cast<int>(children.size()));
            _rows.insert(_rows.begin() + row + 1, children.begin(), children.end());
            endInsertRows();
        }
    }
    // The row's own open flag and markers changed, so its roles are refreshed even when no rows
    // moved.
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void JsonTreeModel::copyValue(int row)
{
    if (row < 0 || row >= static_cast<int>(_rows.size()) || !isPlain(*_rows[row].value))
        return;
    Row &at = _rows[row];
    const QString text = plainText(*at.value);
    // Only an empty string gives empty text; it is not copied or marked.
    if (text.isEmpty())
        return;
    at.copied = true;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {CopiedRole});
    QGuiApplication::clipboard()->setText(text);

    const quint64 id = at.id;
    // A repeat copy on the same row cancels the earlier timer, so the mark lasts kCopiedFor from
    // the latest copy.
    std::shared_ptr<vrel::async::TimerHandle> &timer = _copiedTimers[id];
    vrel::async::cancelTimer(timer);
    timer = vrel::async::Clock::instance().schedule(
        kCopiedFor,
        [this, id] {
            // The callback looks the row up by id, because insertions and removals may have moved
            // or removed it since the copy.
            _copiedTimers.erase(id);
            const int shown = _rowOf(id);
            if (shown < 0)
                return;
            _rows[shown].copied = false;
            const QModelIndex cleared = index(shown);
            emit dataChanged(cleared, cleared, {CopiedRole});
        },
        this);
}

int JsonTreeModel::rowCount(const QModelIndex &parent) const
{
    // The model is a flat list, so only the invalid root parent has rows.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant JsonTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(_rows.size()))
        return {};
    const Row &row = _rows[index.row()];
    const Json &value = *row.value;
    const bool nested = !isPlain(value);
    const bool openable = canShowButton(value);
    switch (role) {
    case DepthRole:
        return row.depth;
    case LabelRole:
        return rowLabel(row);
    case LabelIsButtonRole:
        return nested && openable;
    case OpenMarkerRole:
        return nested && row.open;
    case ClosedMarkerRole:
        // List items show the closed marker whenever they are not open, plain ones included; keyed
        // entries show it only for closed nested values.
        return row.inList ? !row.open : nested && !row.open;
    case PlainSpacerRole:
        return !row.inList && !nested;
    case GapRole:
        // List items get a gap of 3, keyed entries a gap of 4.
        return row.inList ? 3 : 4;
    case ValueKindRole:
        return kindName(valueKind(value));
    case ValueTextRole:
        return valueText(value);
    case ValueColorRole:
        return valueColor(value);
    case ValueBoldRole:
        return valueKind(value) == ValueKind::object;
    case OpenableRole:
        return openable;
    case OpenRole:
        return row.open;
    case PreviewRole:
        // A preview is offered only for plain values whose text KetraDisplay takes as an image
        // URL.
        return !nested && ketra_owner::KetraDisplay::isImageUrl(plainText(value));
    case CopyTextRole:
        return plainText(value);
    case CanCopyRole:
        return !nested && !plainText(value).isEmpty();
    case CopiedRole:
        return row.copied;
    default:
        return {};
    }
}

QHash<int, QByteArray> JsonTreeModel::roleNames() const
{
    return {
        {DepthRole, "depth"},
        {LabelRole, "label"},
        {LabelIsButtonRole, "labelIsButton"},
        {OpenMarkerRole, "openMarker"},
        {ClosedMarkerRole, "closedMarker"},
        {PlainSpacerRole, "plainSpacer"},
        {GapRole, "gap"},
        {ValueKindRole, "valueKind"},
        {ValueTextRole, "valueText"},
        {ValueColorRole, "valueColor"},
        {ValueBoldRole, "valueBold"},
        {OpenableRole, "openable"},
        {OpenRole, "open"},
        {PreviewRole, "preview"},
        {CopyTextRole, "copyText"},
        {CanCopyRole, "canCopy"},
        {CopiedRole, "copied"},
    };
}

bool JsonTreeModel::isPlain(const Json &value)
{
    return value.is_null() || value.is_number() || value.is_string() || value.is_boolean();
}

bool JsonTreeModel::canShowButton(const Json &value)
{
    if (isPlain(value))
        return false;
    // An empty array has no button, but an empty object still does.
    if (value.is_array())
        return !value.empty();
    return true;
}

JsonTreeModel::ValueKind JsonTreeModel::valueKind(const Json &value)
{
    if (isPlain(value))
        return ValueKind::plain;
    if (value.is_array())
        return value.empty() ? ValueKind::emptyList : ValueKind::list;
    return ValueKind::object;
}

QString JsonTreeModel::valueText(const Json &value)
{
    switch (valueKind(value)) {
    case ValueKind::emptyList:
        return QStringLiteral("Empty List");
    case ValueKind::list:
        // For example, an array of 3 items reads "List[3]".
        return QStringLiteral("List[%1]").arg(value.size());
    case ValueKind::object:
        return QStringLiteral("Object");
    case ValueKind::plain:
        break;
    }
    // null reads "N/A" here, while its copy text is "null".
    if (value.is_null())
        return QStringLiteral("N/A");
    // Strings are shown in quotes; the copy text has no quotes.
    if (value.is_string())
        return QLatin1Char('"') + plainText(value) + QLatin1Char('"');
    return plainText(value);
}

QColor JsonTreeModel::valueColor(const Json &value)
{
    switch (valueKind(value)) {
    case ValueKind::emptyList:
    case ValueKind::list:
        return kRed;
    case ValueKind::object:
        return kBlack;
    case ValueKind::plain:
        break;
    }
    if (value.is_null())
        return kRed;
    if (value.is_boolean())
        return value.get<bool>() ? kGreen : kRed;
    if (value.is_string())
        return kBlue;
    if (value.is_number_float())
        return kOrange;
    return kPurple;
}

QString JsonTreeModel::plainText(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("null");
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Unsigned values are checked before signed integers, so they are printed through quint64
    // rather than qint64.
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_float()) {
        // The JSON writer gives the shortest text that reads back the same,
        // with ".0" on whole numbers (exponent notation for very large or
        // small ones).
        return QString::fromStdString(value.dump());
    }
    // Arrays and objects reach this line and give empty text, which keeps CanCopy false for them.
    return QString();
}

QString JsonTreeModel::rowLabel(const Row &row)
{
    // List items read like "[0]:". A keyed openable value shows its bare key as a button; every
    // other keyed value, an empty array included, gets a colon.
    if (row.inList)
        return QStringLiteral("[%1]:").arg(row.index);
    const Json &value = *row.value;
    if (!isPlain(value) && canShowButton(value))
        return row.key;
    return row.key + QLatin1Char(':');
}

#include "moc_json_tree_model.cpp"
