#include "platform/x11/image_offer.h"

#include "platform/system/main_queue.h"
#include "platform/system/serial_queue.h"

#include <QBuffer>
#include <QImageWriter>

namespace zarvel::platform {

namespace {

const QString kToolkitImageType = QStringLiteral("application/x-qt-image");
const QString kPng = QStringLiteral("image/png");

// One queue for all offers: encodings run one at a time, beside the decoding.
SerialQueue& encodeQueue()
{
    static SerialQueue queue("zarvel.encode");
    return queue;
}

} // namespace

QByteArray encodeImage(const QImage& image, QSize size, const QString& mimeType)
{
    // The writer's own name for the type where it has one; otherwise the name
    // the toolkit's clipboard would use (the subtype in capitals).
    const QList<QByteArray> names = QImageWriter::imageFormatsForMimeType(mimeType.toLatin1());
    const QByteArray format =
        names.isEmpty() ? mimeType.mid(mimeType.indexOf(u'/') + 1).toLatin1().toUpper() : names.first();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QImage sized = image.size() == size ? image : image.scaled(size);
    if (!sized.save(&buffer, format.constData()))
        return {};
    return bytes;
}

ImageOffer::ImageOffer(QImage image, QSize size)
    : image_(std::move(image)), size_(size), self_(std::make_shared<ImageOffer*>(this))
{
    prepare(kPng);
}

ImageOffer::~ImageOffer() = default;

const QStringList& ImageOffer::encodedTypes()
{
    static const QStringList types = [] {
        QStringList all{kToolkitImageType};
        for (const QByteArray& type : QImageWriter::supportedMimeTypes())
            all.append(QString::fromLatin1(type));
        return all;
    }();
    return types;
}

QString ImageOffer::encodingFor(const QString& mimeType)
{
    return mimeType == kToolkitImageType ? kPng : mimeType;
}

bool ImageOffer::prepare(const QString& mimeType)
{
    const QString encoding = encodingFor(mimeType);
    if (bytes_.contains(encoding))
        return true;
    if (started_.contains(encoding))
        return false;
    started_.insert(encoding);
    encodeQueue().async([image = image_, size = size_, encoding, self = std::weak_ptr<ImageOffer*>(self_)] {
        QByteArray bytes = encodeImage(image, size, encoding);
        postToMain([self, encoding, bytes = std::move(bytes)]() mutable {
            if (const auto offer = self.lock())
                (*offer)->store(encoding, std::move(bytes));
        });
    });
    return false;
}

bool ImageOffer::fits(const QString& mimeType) const
{
    const auto ready = bytes_.find(encodingFor(mimeType));
    return ready != bytes_.end() && !ready->second.isEmpty() && ready->second.size() <= mostBytes_;
}

void ImageOffer::store(const QString& encoding, QByteArray bytes)
{
    bytes_[encoding] = std::move(bytes);
    emit encoded(encoding);
    if (encoding == kPng)
        emit encoded(kToolkitImageType);
}

QStringList ImageOffer::formats() const
{
    // The toolkit's clipboard and drag list every writable image type beside it.
    return {kToolkitImageType};
}

bool ImageOffer::hasFormat(const QString& mimeType) const
{
    return mimeType == kToolkitImageType;
}

QVariant ImageOffer::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == kToolkitImageType && type.id() == QMetaType::QImage)
        return image_.size() == size_ ? image_ : image_.scaled(size_);
    if (!encodedTypes().contains(mimeType))
        return {};
    const QString encoding = encodingFor(mimeType);
    auto ready = bytes_.find(encoding);
    if (ready == bytes_.end()) {
        // Only where no selection hold runs (another platform, or while the
        // application quits): encoded here and now, as the toolkit would.
        auto* self = const_cast<ImageOffer*>(this);
        self->started_.insert(encoding);
        ready = self->bytes_.emplace(encoding, encodeImage(image_, size_, encoding)).first;
    }
    return ready->second;
}

} // namespace zarvel::platform
