#include "viewer/message_label.h"

#include <QFontMetrics>

#include <algorithm>

namespace zarvel {

namespace {

// Below this the text gets hard to read.
constexpr double kSmallestPointSize = 9;
// Space kept clear between the text and the window's edges, in points.
constexpr int kPadding = 4;

} // namespace

MessageLabel::MessageLabel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    // Sized by the content area, never by its text: the window's size is
    // the GIF's business.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumSize(0, 0);
}

void MessageLabel::setHint(const QString& text)
{
    if (!lead_.isEmpty())
        setFont(baseFont_);
    lead_.clear();
    name_.clear();
    setText(text);
}

void MessageLabel::setMessage(const QString& lead, const QString& name)
{
    // The font the label was given, before any fitting shrank it.
    if (lead_.isEmpty())
        baseFont_ = font();
    lead_ = lead;
    name_ = name;
    fit();
}

QSize MessageLabel::smallestArea() const
{
    if (lead_.isEmpty())
        return {};
    QFont small = baseFont_;
    small.setPointSizeF(kSmallestPointSize);
    const QFontMetrics metrics(small);
    // Room for the lead, and for at least the name's first letter and its
    // extension around the ellipsis.
    const int width = std::max(metrics.horizontalAdvance(lead_),
                               metrics.horizontalAdvance(QStringLiteral("W\u2026.gif")));
    return QSize(width + 2 * kPadding, 2 * metrics.lineSpacing() + 2 * kPadding);
}

void MessageLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (!lead_.isEmpty())
        fit();
}

void MessageLabel::fit()
{
    const int width = this->width() - 2 * kPadding;
    const int height = this->height() - 2 * kPadding;
    const QString whole = lead_ + QLatin1Char(' ') + name_;
    QFont font = baseFont_;
    for (double size = baseFont_.pointSizeF(); size >= kSmallestPointSize; size -= 1) {
        font.setPointSizeF(size);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(whole) <= width && metrics.height() <= height) {
            setFont(font);
            setText(whole);
            return;
        }
        const QString name = metrics.elidedText(name_, Qt::ElideMiddle, width);
        // Two lines, the name shortened by no more than its middle.
        if (metrics.horizontalAdvance(lead_) <= width && 2 * metrics.lineSpacing() <= height
            && (name == name_ || name.size() >= 6)) {
            setFont(font);
            setText(lead_ + QLatin1Char('\n') + name);
            return;
        }
    }
    // The smallest size: the window is kept at least smallestArea() large.
    font.setPointSizeF(kSmallestPointSize);
    setFont(font);
    setText(lead_ + QLatin1Char('\n') + QFontMetrics(font).elidedText(name_, Qt::ElideMiddle, std::max(width, 0)));
}

} // namespace zarvel
