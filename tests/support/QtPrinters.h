#pragma once

#include <ostream>

#include <QByteArray>
#include <QString>

// Readable GoogleTest messages for Qt strings (found by argument-dependent lookup).
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QByteArray &bytes, std::ostream *os) { *os << '"' << bytes.toStdString() << '"'; }
