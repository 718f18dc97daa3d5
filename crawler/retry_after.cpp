#include "retry_after.h"

#include <algorithm>
#include <cctype>

std::optional<int> retryAfterSeconds(const std::string& value, const QDateTime& now) {
    if (value.empty())
        return std::nullopt;
    if (std::all_of(value.begin(), value.end(),
                    [](unsigned char c) { return std::isdigit(c) != 0; })) {
        // Digits beyond the cap's length need not be read to know the answer.
        if (value.size() > 6)
            return retryAfterCapSeconds;
        return std::min(std::stoi(value), retryAfterCapSeconds);
    }
    // "Wed, 21 Oct 2015 07:28:00 GMT" (and the older forms RFC 2822 parsing accepts).
    // Qt reads the zone only as an offset; an HTTP date always says GMT.
    QString text = QString::fromStdString(value).trimmed();
    if (text.endsWith(QLatin1String(" GMT")))
        text = text.chopped(4) + QLatin1String(" +0000");
    const QDateTime when = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    const qint64 seconds = now.secsTo(when);
    return static_cast<int>(std::clamp<qint64>(seconds, 0, retryAfterCapSeconds));
}
