#pragma once

#include "platform/url.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace zarvel {

// The content view of every viewer window; files dropped on it are handed,
// as one list, to onDrop.
class DropView : public QWidget {
public:
    explicit DropView(QWidget* parent = nullptr);

    std::function<void(const std::vector<Url>&)> onDrop;
};

} // namespace zarvel
