#include "window/DialTarget.h"

DialTarget ReadDialTarget(const QString& typed)
{
    const qsizetype at = typed.lastIndexOf(u'@');
    if (at < 0)
        return {DialTarget::Kind::Direct, typed, QString()};
    // Blanks around either part come with a copy from a chat or a mail; neither a host name
    // nor a code holds one.
    const QString code = typed.left(at).trimmed();
    const QString host = typed.mid(at + 1).trimmed();
    if (code.isEmpty())
        return {DialTarget::Kind::Wait, host, QString()};
    return {DialTarget::Kind::Meet, host, code};
}
