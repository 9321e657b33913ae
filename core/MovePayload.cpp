#include "core/MovePayload.h"

#include <QByteArray>
#include <QString>
#include <cmath>

double ReadLeadingNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'))
        ++i;
    QByteArray number;
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        number.append(char(text[i++].unicode()));
    bool digits = false;
    bool point = false;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            number.append(char(c));
            digits = true;
        } else if (c == u'.' && !point) {
            number.append('.');
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0.0;
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0.0;
}

int CellFromPayload(QStringView payload)
{
    // rint rounds to nearest with ties to even under the default rounding mode.
    const double rounded = std::rint(ReadLeadingNumber(payload));
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        return 0;
    const int cell = int(rounded);
    return (cell >= 1 && cell <= 9) ? cell : 0;
}

int CellFromPayload(QByteArrayView payload)
{
    if (payload.size() == 1 && payload[0] >= '1' && payload[0] <= '9')
        return payload[0] - '0';
    // Only ASCII can be part of a number, so any byte of the code page reads as its Latin-1 self.
    return CellFromPayload(QString::fromLatin1(payload));
}
