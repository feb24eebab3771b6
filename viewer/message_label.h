#pragma once

#include <QLabel>
#include <QString>

namespace zarvel {

// The label a viewer shows on its black content instead of a picture: the
// hint of an empty window, or the message that a file holds no picture. It
// fills the content area with its text centred. A message given by parts is
// fitted to the area whenever that changes: on one line at the label's own
// font where it fits, else the lead on a line of its own above the name,
// with the font shrunk as far as a size still easy to read and the name
// elided in the middle (its extension stays), so it is never cut off.
class MessageLabel : public QLabel {
public:
    explicit MessageLabel(QWidget* parent = nullptr);

    // Plain text at the label's own font, not refitted.
    void setHint(const QString& text);
    // `lead` then `name`, as "No picture in" and "cat.gif", refitted.
    void setMessage(const QString& lead, const QString& name);
    // The smallest area that shows the current message whole at the
    // smallest font; empty for a hint.
    QSize smallestArea() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QFont baseFont_;
    QString lead_;
    QString name_;
};

} // namespace zarvel
