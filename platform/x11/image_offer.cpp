/*
 * Turns one image into encoded bytes that clients request by name, with the slow work off the main
 * thread. prepare() maps a name to a writer format and queues its encoding; the result is posted
 * back to the main thread, where store() keeps it and emits encoded(). fits() and retrieveData()
 * then read what was kept. An offer made without an image only notes requests until setImage()
 * settles them. started_ and bytes_ have no lock, so these calls belong on the main thread.
 */
#include "platform/x11/image_offer.h"

#include "platform/system/main_queue.h"
#include "platform/system/serial_queue.h"

#include <QBuffer>
#include <QImageWriter>

namespace zarvel::platform {

namespace {

const QString kToolkitImageType = QStringLiteral("application/x-qt-image");
const QByteArray kPng = QByteArrayLiteral("png");

// One queue for all offers: encodings run one at a time, beside the decoding.
SerialQueue& encodeQueue()
{
    static SerialQueue queue("zarvel.encode");
    return queue;
}

// Every served name with the writer format behind it.
const std::map<QString, QByteArray>& encodings()
{
    static const std::map<QString, QByteArray> all = [] {
        std::map<QString, QByteArray> names{{kToolkitImageType, kPng}};
        for (const QByteArray& format : QImageWriter::supportedImageFormats())
            names.emplace(QStringLiteral("image/") + QString::fromLatin1(format.toLower()), format.toLower());
        // emplace() leaves a name that is already there alone, so this pass only adds names the
        // formats did not yield, such as image/x-xpixmap beside image/xpm.
        for (const QByteArray& type : QImageWriter::supportedMimeTypes()) {
            const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(type);
            if (!formats.isEmpty())
                names.emplace(QString::fromLatin1(type), formats.first().toLower());
        }
        return names;
    }();
    return all;
}

} // namespace

QByteArray encodeImage(const QImage& image, QSize size, const QByteArray& format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // scaled() stretches to exactly `size`, ignoring the aspect ratio. A null image stays null,
    // save() then fails, and the result is empty.
    const QImage sized = image.size() == size ? image : image.scaled(size);
    if (!sized.save(&buffer, format.constData()))
        return {};
    return bytes;
}

ImageOffer::ImageOffer(QImage image, QSize size)
    : image_(std::move(image)), imageToCome_(image_.isNull()), size_(size),
      self_(std::make_shared<ImageOffer*>(this))
{
    // Without an image this only enters "png" in started_, for setImage() to encode.
    prepare(kToolkitImageType);
}

void ImageOffer::setImage(QImage image)
{
    if (!imageToCome_)
        return;
    // Cleared before the loop: a prepare() called from an encoded() handler must see the final
    // state. Such a call can also insert into started_, hence the loop over a copy.
    imageToCome_ = false;
    image_ = std::move(image);
    // Storing tells the selection hold, which may ask for more meanwhile.
    const QSet<QByteArray> asked = started_;
    for (const QByteArray& encoding : asked) {
        if (image_.isNull())
            store(encoding, {});
        else
            startEncoding(encoding);
    }
}

ImageOffer::~ImageOffer() = default;

const QStringList& ImageOffer::servedTypes()
{
    static const QStringList types = [] {
        QStringList all;
        for (const auto& [name, format] : encodings())
            all.append(name);
        return all;
    }();
    return types;
}

QByteArray ImageOffer::encodingFor(const QString& mimeType)
{
    const auto found = encodings().find(mimeType);
    return found == encodings().end() ? QByteArray() : found->second;
}

bool ImageOffer::prepare(const QString& mimeType)
{
    const QByteArray encoding = encodingFor(mimeType);
    // True means there is nothing to wait for, not that there are bytes: an unserved type and a
    // failed encoding end here too. fits() tells them apart.
    if (encoding.isEmpty() || bytes_.contains(encoding))
        return true;
    if (started_.contains(encoding))
        return false;
    // Entered before the image is checked, since setImage() finds the waiting requests in this
    // set.
    started_.insert(encoding);
    if (imageToCome_)
        return false;   // encoded once the image has come
    if (image_.isNull()) {
        bytes_[encoding] = {};   // none came: nothing to hand over
        return true;
    }
    startEncoding(encoding);
    return false;
}

void ImageOffer::startEncoding(const QByteArray& encoding)
{
    encodeQueue().async([image = image_, size = size_, encoding, self = std::weak_ptr<ImageOffer*>(self_)] {
        // A copy replaced before its turn came needs none of its bytes.
        if (self.expired())
            return;
        QByteArray bytes = encodeImage(image, size, encoding);
        // The pointer is locked only here, on the main thread: the lock keeps the shared pointer
        // alive, not the offer itself.
        postToMain([self, encoding, bytes = std::move(bytes)]() mutable {
            if (const auto offer = self.lock())
                (*offer)->store(encoding, std::move(bytes));
        });
    });
}

bool ImageOffer::fits(const QString& mimeType) const
{
    const auto ready = bytes_.find(encodingFor(mimeType));
    return ready != bytes_.end() && !ready->second.isEmpty() && ready->second.size() <= mostBytes_;
}

void ImageOffer::store(const QByteArray& encoding, QByteArray bytes)
{
    // Kept before the signals, so a handler calling fits() already finds the bytes. One result may
    // answer several names: "png" is announced for application/x-qt-image and image/png.
    bytes_[encoding] = std::move(bytes);
    for (const auto& [name, format] : encodings())
        if (format == encoding)
            emit encoded(name);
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
    // A request for a QImage, as from QMimeData::imageData(), gets the pixels without any
    // encoding; other requests under this name get PNG bytes.
    if (mimeType == kToolkitImageType && type.id() == QMetaType::QImage)
        return image_.size() == size_ ? image_ : image_.scaled(size_);
    const QByteArray encoding = encodingFor(mimeType);
    if (encoding.isEmpty())
        return {};
    auto ready = bytes_.find(encoding);
    if (ready == bytes_.end()) {
        // Only where no selection hold runs (another platform): encoded
        // here and now, as the toolkit would.
        auto* self = const_cast<ImageOffer*>(this);
        // If the image is still to come, the bytes made here are empty; this entry makes
        // setImage() encode the format again and replace them.
        self->started_.insert(encoding);
        ready = self->bytes_.emplace(encoding, encodeImage(image_, size_, encoding)).first;
    }
    return ready->second;
}

} // namespace zarvel::platform
