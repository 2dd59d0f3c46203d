/*
 * Keeps the evidence files as shared pointers in tile order and shows them to QML as list rows.
 * Rows are inserted or removed only through append and take, while refresh signals a change to
 * just the progress and upload state of the row holding a given file. Files are found by pointer
 * identity, so a file already taken from the list is ignored by refresh and reported absent by
 * contains.
 */
#include "pages/refund_apply/refund_evidence_model.h"

#include "widgets/media/desktop_file_picker.h"

#include <algorithm>

// Any state other than uploaded or failed falls through to "uploading", including a value outside
// the enum, since the switch has no default.
QString RefundEvidenceModel::stateName(RefundEvidenceState state)
{
    switch (state) {
    case RefundEvidenceState::uploaded:
        return QStringLiteral("uploaded");
    case RefundEvidenceState::failed:
        return QStringLiteral("failed");
    case RefundEvidenceState::uploading:
        break;
    }
    return QStringLiteral("uploading");
}

int RefundEvidenceModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows, so any valid parent yields zero.
    return parent.isValid() ? 0 : size();
}

QVariant RefundEvidenceModel::data(const QModelIndex &index, int role) const
{
    // An index past the end, such as row 5 with four files, gives an empty value instead of
    // reading outside the vector.
    if (!index.isValid() || index.row() >= size())
        return {};
    const RefundEvidenceFile &file = *_files[std::size_t(index.row())];
    switch (role) {
    case NameRole:
        return file.file.name;
    case PathRole:
        return file.file.path;
    case IsImageRole:
        // Worked out from the file name on every read rather than stored on the file.
        return DesktopFilePicker::isImageFile(file.file.name);
    case ProgressRole:
        return file.progress;
    case UploadStateRole:
        return stateName(file.state);
    default:
        return {};
    }
}

QHash<int, QByteArray> RefundEvidenceModel::roleNames() const
{
    return {{NameRole, "name"},
            {PathRole, "path"},
            {IsImageRole, "isImage"},
            {ProgressRole, "progress"},
            {UploadStateRole, "uploadState"}};
}

bool RefundEvidenceModel::contains(const std::shared_ptr<RefundEvidenceFile> &file) const
{
    return std::find(_files.begin(), _files.end(), file) != _files.end();
}

void RefundEvidenceModel::append(std::shared_ptr<RefundEvidenceFile> file)
{
    beginInsertRows({}, size(), size());
    _files.push_back(std::move(file));
    endInsertRows();
}

std::shared_ptr<RefundEvidenceFile> RefundEvidenceModel::take(int index)
{
    if (index < 0 || index >= size())
        return nullptr;
    beginRemoveRows({}, index, index);
    // The pointer is copied before erase, so the caller still gets the removed file even if the
    // row held its last reference.
    std::shared_ptr<RefundEvidenceFile> file = _files[std::size_t(index)];
    _files.erase(_files.begin() + index);
    endRemoveRows();
    return file;
}

void RefundEvidenceModel::refresh(const std::shared_ptr<RefundEvidenceFile> &file)
{
    const auto at = std::find(_files.begin(), _files.end(), file);
    if (at == _files.end())
        return;
    const QModelIndex row = index(int(at - _files.begin()));
    // Only these two roles are named, so views do not re-read name, path or isImage while an
    // upload reports progress.
    emit dataChanged(row, row, {ProgressRole, UploadStateRole});
}

#include "moc_refund_evidence_model.cpp"
