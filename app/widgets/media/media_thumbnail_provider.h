#pragma once

// Thumbnails of picked media: 300×300 JPEG pictures that cover the square
// (the middle of the picture kept), never the full-size file. Pictures are
// read off the main thread at the reduced size; a video gives its first frame
// (through the video plug-in), or an error after 5 s.
//
// QML loads them as "image://mediathumb/<percent-encoded path>".

#include <QByteArray>
#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QString>
#include <QUrl>

#include <optional>

class MediaThumbnailProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char *kName = "mediathumb";
    static constexpr int kSide = 300;

    static QUrl urlFor(const QString &path);
    // The path back from the id the engine hands over (the address after the
    // provider's name, partly decoded already).
    static QString pathOf(const QString &id);

    // The picture file's thumbnail as JPEG bytes; nullopt when it cannot be read.
    static std::optional<QByteArray> pictureThumbnail(const QString &path);
    // Scales `image` to cover kSide×kSide and cuts the middle out.
    static QImage coverSquare(const QImage &image);

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};
