#include "platform/system/collation.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace zarvel::platform {

void sortFileNames(std::vector<std::string>& names)
{
    QLocale locale;
    // The C locale has no collation of its own, and Qt then compares code
    // points, ignoring case and numeric options; take the root order instead.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);

    // One key per name, made once: comparing keys is far cheaper than
    // collating the two strings again at every comparison.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const std::string& name : names)
        keys.push_back(collator.sortKey(QString::fromUtf8(name.data(), qsizetype(name.size()))));

    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&keys](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });

    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (size_t i : order)
        sorted.push_back(std::move(names[i]));
    names = std::move(sorted);
}

} // namespace zarvel::platform
