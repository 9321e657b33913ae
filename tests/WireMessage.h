#pragma once
#include "core/CodePage.h"

#include <QByteArray>
#include <QStringView>

// A message as a raw peer puts it on the wire, then its terminator: exact bytes, or a text in
// the game's code page (u"..." literals).
inline QByteArray Wire(const QByteArray& bytes)
{
    return bytes + '\0';
}

inline QByteArray Wire(QStringView text)
{
    return codepage::Encode(text) + '\0';
}
