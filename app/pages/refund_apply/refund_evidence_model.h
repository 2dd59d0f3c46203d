#pragma once

// RefundEvidenceModel: the refund form's evidence tiles, one row a picked
// file in tile order. A file's progress or state changes its own row only,
// so that the tiles stay where they are (and keep their thumbnails, video
// players and taps) while uploads run; rows come and go only when files are
// added or removed.

#include "vrel_async/cancel_token.h"
#include "widgets/media/media_files.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

enum class RefundEvidenceState { uploading, uploaded, failed };

// One picked file of the evidence.
struct RefundEvidenceFile {
    PickedFile file;
    int progress = 0;
    RefundEvidenceState state = RefundEvidenceState::uploading;
    std::optional<QString> uploadToken;
    // The running upload's; cancelled when the file is removed.
    vrel::async::CancelToken cancel;
    int attempt = 0;
};

class RefundEvidenceModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The refund form's evidence")

public:
    // path, name, isImage; progress (0 to 100) and uploadState ("uploading",
    // "uploaded", "failed") while the file is on the form.
    enum Roles { NameRole = Qt::UserRole + 1, PathRole, IsImageRole, ProgressRole, UploadStateRole };

    using QAbstractListModel::QAbstractListModel;

    static QString stateName(RefundEvidenceState state);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<std::shared_ptr<RefundEvidenceFile>> &files() const { return _files; }
    int size() const { return int(_files.size()); }
    bool contains(const std::shared_ptr<RefundEvidenceFile> &file) const;

    void append(std::shared_ptr<RefundEvidenceFile> file);
    // The removed file, or none for an index out of range.
    std::shared_ptr<RefundEvidenceFile> take(int index);
    // The file's progress or state changed: its row tells its tile.
    void refresh(const std::shared_ptr<RefundEvidenceFile> &file);

private:
    std::vector<std::shared_ptr<RefundEvidenceFile>> _files;
};
