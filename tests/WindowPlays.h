#pragma once
#include "TestSupport.h"
#include "tests/MoveChoices.h"

#include <QElapsedTimer>
#include <functional>
#include <random>

// The window plays its side by the chooser at `level` until `done` holds; false when it does not
// within `withinMs`.
inline bool WindowPlays(frmMain* w, BotLevel level, std::mt19937& random, const std::function<bool()>& done,
                        int withinMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > withinMs)
            return false;
        if (w->CanMove)
            w->cmdC_Click(ChooseMove(level, ReadBoard(w), w->MyMark, random));
        else
            QTest::qWait(1);
    }
    return true;
}
