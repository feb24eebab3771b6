// What a drop hands on: every URL on the drag, in order, as one list.
#include "viewer/drop_view.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace zarvel {
namespace {

// Feeds QMimeData straight to a DropView and checks what its onDrop callback receives, with no
// window or real drag involved. The table runs one drop per row and covers the order, unusual URLs
// and refusal; the second test drops a file with no callback set.
TEST(DropView, HandsEveryUrlOnInOneCallInTheDragsOrder)
{
    struct Case {
        const char* what;
        QByteArray uriList;
        bool accepted;
        std::vector<std::vector<std::string>> calls;
    };
    const Case cases[] = {
        {"three files", "file:///t/b.gif\r\nfile:///t/a.gif\r\nfile:///t/c.gif\r\n", true,
         {{"/t/b.gif", "/t/a.gif", "/t/c.gif"}}},
        {"a folder and a text file are not refused here", "file:///t/dir\r\nfile:///t/notes.txt\r\n",
         true, {{"/t/dir", "/t/notes.txt"}}},
        {"a web address arrives as no location", "https://example.org/cat.gif\r\n", true, {{""}}},
        {"a file on another machine arrives as no location", "file://otherhost.invalid/t/a.gif\r\n", true,
         {{""}}},
        {"a name that is not UTF-8 keeps its bytes", "file:///t/caf%E9.gif\r\n", true,
         {{"/t/caf\xe9.gif"}}},
        {"no URL at all is refused", "", false, {}},
    };
    for (const Case& c : cases) {
        DropView view;
        std::vector<std::vector<std::string>> calls;
        // Each call adds one list, so the number of lists is the number of calls: the web address
        // row expects one call carrying one empty path, the refused row no call.
        view.onDrop = [&calls](const std::vector<Url>& urls) {
            std::vector<std::string> paths;
            for (const Url& url : urls)
                paths.push_back(url.path());
            calls.push_back(paths);
        };
        QMimeData data;
        // An empty uriList stands for a drag with only plain text, which offers no URL.
        if (!c.uriList.isEmpty())
            data.setData(QStringLiteral("text/uri-list"), c.uriList);
        else
            data.setText(QStringLiteral("just text"));
        EXPECT_EQ(view.performDragOperation(data), c.accepted) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
    }
}

TEST(DropView, ADropWithoutACallbackIsStillAccepted)
{
    DropView view;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/t/a.gif"))});
    // onDrop was left unset, so acceptance must come from the data alone.
    EXPECT_TRUE(view.performDragOperation(data));
}

} // namespace
} // namespace zarvel
