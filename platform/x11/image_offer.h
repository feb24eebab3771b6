#pragma once

#include <QImage>
#include <QMimeData>
#include <QSet>
#include <QString>

#include <limits>
#include <map>
#include <memory>

namespace zarvel::platform {

// An image offered to other applications, on the clipboard or in a drag, in
// every format the toolkit can write (image/png, image/bmp, image/jpeg, ...),
// as a plain QMimeData image offers it. Encoding a large frame takes the best
// part of a second, so none of it happens on the main thread: PNG, which
// nearly every client asks for, is encoded on a background queue as soon as
// the offer is made, every other format on the same queue when it is first
// asked for. The main thread only hands over bytes that are ready; the
// selection hold keeps a client's request back until they are.
class ImageOffer : public QMimeData {
    Q_OBJECT
public:
    // The image offered at `size`: scaled to it, in the background, where it
    // differs.
    ImageOffer(QImage image, QSize size);
    ~ImageOffer() override;

    // The MIME types whose bytes this offer encodes.
    static const QStringList& encodedTypes();

    // True when the bytes of `mimeType` can be handed over at once; otherwise
    // starts encoding them, if that has not started, and encoded() follows.
    bool prepare(const QString& mimeType);

    // Bytes of a type past `most` are not handed over (see fits()).
    void setMostBytes(qsizetype most) { mostBytes_ = most; }
    // Whether the bytes of `mimeType` are ready, within the most bytes, and
    // not empty (the writer failed: the toolkit would try again itself, on
    // the main thread).
    bool fits(const QString& mimeType) const;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

signals:
    void encoded(const QString& mimeType);

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    // The type whose bytes serve `mimeType`: the toolkit's own image type is
    // served as PNG.
    static QString encodingFor(const QString& mimeType);
    void store(const QString& encoding, QByteArray bytes);

    QImage image_;
    QSize size_;
    std::map<QString, QByteArray> bytes_;
    QSet<QString> started_;
    qsizetype mostBytes_ = std::numeric_limits<qsizetype>::max();
    // Background results find the offer through this, on the main thread,
    // only while it lives.
    std::shared_ptr<ImageOffer*> self_;
};

// The bytes of `image`, scaled to `size` where it differs, in the format of
// `mimeType`, as the toolkit's image writer makes them; empty when it cannot
// write that type.
QByteArray encodeImage(const QImage& image, QSize size, const QString& mimeType);

} // namespace zarvel::platform
