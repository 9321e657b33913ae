#include "core/CellNames.h"

QString CellPlace(int cell)
{
    static const char16_t* const kPlaces[] = {u"",
                                              u"верхняя левая",
                                              u"верхняя средняя",
                                              u"верхняя правая",
                                              u"средняя левая",
                                              u"центральная",
                                              u"средняя правая",
                                              u"нижняя левая",
                                              u"нижняя средняя",
                                              u"нижняя правая"};
    return cell >= 1 && cell <= 9 ? QString::fromUtf16(kPlaces[cell]) : QString();
}

QString MarkInWords(const QString& caption)
{
    if (caption == u"X")
        return QStringLiteral("крестик");
    if (caption == u"O")
        return QStringLiteral("нолик");
    return caption.isEmpty() ? QStringLiteral("пусто") : caption;
}

QString CellAccessibleName(int cell, const QString& caption)
{
    return QStringLiteral("Клетка %1, %2: %3").arg(cell).arg(CellPlace(cell), MarkInWords(caption));
}

int CellAfterStep(int cell, int rowStep, int columnStep)
{
    const int row = (cell - 1) / 3 + rowStep;
    const int column = (cell - 1) % 3 + columnStep;
    if (row < 0 || row > 2 || column < 0 || column > 2)
        return cell;
    return row * 3 + column + 1;
}
