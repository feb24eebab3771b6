#pragma once

#include <QImage>
#include <QMimeData>
#include <QByteArray>
#include <QSet>
#include <QString>

#include <limits>
#include <map>
#include <memory>

namespace zarvel::platform {

// An image offered to other applications, on the clipboard or in a drag, in
// every format the toolkit can write (image/png, image/bmp, image/xpm, ...),
// as a plain QMimeData image offers it. Encoding a large frame takes the best
// part of a second, so none of it happens on the main thread: PNG, which
// nearly every client asks for, is encoded on a background queue as soon as
// the offer is made, every other format on the same queue when it is first
// asked for, under whichever of its names (image/xpm, image/x-xpixmap). The
// main thread only hands over bytes that are ready; the selection hold keeps
// a client's request back until they are. Encodings of an offer that is gone
// before they start (a copy replaced by the next) are dropped.
class ImageOffer : public QMimeData {
    Q_OBJECT
public:
    // The image offered at `size`: scaled to it, in the background, where it
    // differs. A null image is one still to come (see setImage): nothing is
    // ready until it has come.
    ImageOffer(QImage image, QSize size);
    ~ImageOffer() override;

    // Every name a client may ask for this offer's bytes by: the toolkit's
    // own image type, the names its clipboard and drags list beside it
    // ("image/" and a writer format in lower case), and the writer's MIME
    // types.
    static const QStringList& servedTypes();

    // True when the bytes of `mimeType` can be handed over at once; otherwise
    // starts encoding them, if that has not started, and encoded() follows.
    bool prepare(const QString& mimeType);

    // The image of an offer made without one: what was asked for meanwhile
    // is encoded now. A null image means none will come: nothing is handed
    // over.
    void setImage(QImage image);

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
    // The writer format whose bytes serve `mimeType` ("png" for the
    // toolkit's own image type), or empty for a type not served.
    static QByteArray encodingFor(const QString& mimeType);
    void store(const QByteArray& encoding, QByteArray bytes);
    void startEncoding(const QByteArray& encoding);

    QImage image_;
    bool imageToCome_ = false;
    QSize size_;
    std::map<QByteArray, QByteArray> bytes_;
    QSet<QByteArray> started_;
    qsizetype mostBytes_ = std::numeric_limits<qsizetype>::max();
    // Background results find the offer through this, on the main thread,
    // only while it lives.
    std::shared_ptr<ImageOffer*> self_;
};

// The bytes of `image`, scaled to `size` where it differs, in the writer
// format `format` ("png", "xpm"), as the toolkit's image writer makes them;
// empty when it cannot write it.
QByteArray encodeImage(const QImage& image, QSize size, const QByteArray& format);

} // namespace zarvel::platform
