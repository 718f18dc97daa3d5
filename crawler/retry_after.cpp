#include "retry_after.h"

#include <algorithm>
#include <cctype>

std::optional<int> retryAfterSeconds(const std::string& value, const QDateTime& now) {
    if (value.empty())
        return std::nullopt;
    if (std::all_of(value.begin(), value.end(),
                    [](unsigned char c) { return std::isdigit(c) != 0; })) {
        // Leading zeros say nothing ("0000003" is 3 s); digits beyond the cap's length need
        // not be read to know the answer.
        const std::size_t first = std::min(value.find_first_not_of('0'), value.size() - 1);
        const std::string digits = value.substr(first);
        if (digits.size() > 6)
            return retryAfterCapSeconds;
        return std::min(std::stoi(digits), retryAfterCapSeconds);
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
