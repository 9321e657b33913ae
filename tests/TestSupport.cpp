#include "TestSupport.h"
#include "window/SettingsStore.h"
#include "tests/BoardPicture.h"

#include <QFile>

void ClearSettings()
{
    QFile::remove(SettingsStore().FilePath());
}

BoardCaptions ReadBoard(frmMain* w)
{
    BoardCaptions cells;
    for (int n = 1; n <= 9; ++n)
        cells[n] = w->cmdC[n]->text();
    return cells;
}

QString BoardPicture(frmMain* w)
{
    QString picture;
    for (int n = 1; n <= 9; ++n)
        picture += w->cmdC[n]->text().isEmpty() ? QStringLiteral(".") : w->cmdC[n]->text();
    return picture;
}

void LayBoard(frmMain* w, const char* picture)
{
    const BoardCaptions cells = Board(picture);
    for (int n = 1; n <= 9; ++n)
        w->cmdC[n]->setText(cells[n]);
}
