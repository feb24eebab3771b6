// What the picture tells the pointer and a screen reader: the file's name as
// a tooltip and accessible name, and whether it plays or where it is paused,
// through Qt's accessibility layer as an assistive technology reads it.
#include "tests/support/animation_fixtures.h"
#include "tests/support/event_loop.h"
#include "viewer/frame_view.h"
#include "viewer/gif_window.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace zarvel {
namespace {

using testing::runUntil;

struct Described {
    QString toolTip;
    QString name;
    QString description;
    friend bool operator==(const Described&, const Described&) = default;
};

void PrintTo(const Described& d, std::ostream* os)
{
    *os << "{" << d.toolTip.toStdString() << " | " << d.name.toStdString() << " | "
        << d.description.toStdString() << "}";
}

Described described(GifWindow& w)
{
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(&w.frameView());
    if (!picture)
        return {};
    return {w.frameView().toolTip(), picture->text(QAccessible::Name), picture->text(QAccessible::Description)};
}

TEST(PictureDescription, NamesTheFileAndTellsWhereAPausedGifStands)
{
    auto w = GifWindow::create();
    ASSERT_TRUE(w->load(Url(test::writeAnimation("horse in motion.gif", 4, 10))));
    ASSERT_TRUE(runUntil([&] { return w->frameCount() == 4 && w->frameCountFinal(); }));
    EXPECT_EQ(described(*w), (Described{"horse in motion.gif", "horse in motion.gif", "playing"}));

    w->togglePlay();
    const int64_t at = w->frameIndex();
    EXPECT_EQ(described(*w).description, QString("paused, frame %1 of 4").arg(at + 1));
    w->stepFrame(+1);
    EXPECT_EQ(described(*w).description, QString("paused, frame %1 of 4").arg((at + 1) % 4 + 1));
    w->togglePlay();
    EXPECT_EQ(described(*w).description, "playing");

    // Another file of the folder, or any other, is named in its turn.
    ASSERT_TRUE(w->load(Url(test::writeAnimation("cat.gif", 2, 10))));
    EXPECT_EQ(described(*w), (Described{"cat.gif", "cat.gif", "playing"}));
}

} // namespace
} // namespace zarvel
