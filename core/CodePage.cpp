#include "core/CodePage.h"

#include <QStringDecoder>
#include <array>

namespace codepage {
namespace {

// Both directions as tables, made once from Qt's own decoder, so that converting a long
// stream costs one look-up a character and the replacement for what the code page lacks is ours.
struct Tables {
    std::array<char16_t, 256> toUnicode{};
    std::array<unsigned char, 65536> fromUnicode{};  // 0: not in the code page (NUL aside)

    Tables()
    {
        for (int b = 0; b < 128; ++b) {
            toUnicode[b] = char16_t(b);
            fromUnicode[b] = static_cast<unsigned char>(b);
        }
        // A Qt that cannot convert Windows-1251 still passes ASCII.
        QStringDecoder decoder("windows-1251");
        const bool available = decoder.isValid();
        for (int b = 128; b < 256; ++b) {
            toUnicode[b] = 0xFFFD;
            if (!available)
                continue;
            const char byte = char(b);
            const QString ch = decoder.decode(QByteArrayView(&byte, 1));
            decoder.resetState();
            if (ch.size() == 1 && ch[0] != QChar(0xFFFD)) {
                toUnicode[b] = ch[0].unicode();
                fromUnicode[ch[0].unicode()] = static_cast<unsigned char>(b);
            }
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

}  // namespace

QByteArray Encode(QStringView text)
{
    const Tables& t = tables();
    QByteArray out(text.size(), Qt::Uninitialized);
    qsizetype o = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;  // one character outside the code page
        const unsigned char b = t.fromUnicode[c];
        out[o++] = (b != 0 || c == 0) ? char(b) : '?';
    }
    out.truncate(o);
    return out;
}

QString Decode(QByteArrayView bytes)
{
    const Tables& t = tables();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = QChar(t.toUnicode[static_cast<unsigned char>(bytes[i])]);
    return out;
}

}  // namespace codepage
