#pragma once
#include <QByteArray>
#include <QString>

// Windows-1251, one byte per character, as both ends of a match speak it.
namespace codepage {

// Each character as its byte; one the code page cannot hold (a surrogate pair counts as one)
// becomes '?'.
QByteArray Encode(QStringView text);

// Each byte as its character; one the code page leaves undefined becomes U+FFFD.
QString Decode(QByteArrayView bytes);

}  // namespace codepage
