#pragma once

#include <vector>

#include <QByteArrayView>

namespace tesmar {

// The lines of a text (a /proc file, a status file), each without its '\n'. A last line without a
// '\n' counts; a final '\n' starts no further line. The views point into `text`.
inline std::vector<QByteArrayView> textLines(QByteArrayView text)
{
    std::vector<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        lines.push_back(text.sliced(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace tesmar
