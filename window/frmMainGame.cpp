// Games and moves, result check and scoring: the board is the captions of cmdC(1)..cmdC(9).
#include "window/Accessibility.h"
#include "window/Attention.h"
#include "window/frmMain.h"
#include "core/CellNames.h"
#include "core/BoardLines.h"
#include "core/MovePayload.h"
#include "core/Score.h"
#include "core/Protocol.h"

// Starts the next game and swaps the marks: PlaysX on entry describes the game before, and each
// call flips it. The handshake therefore sets it to the opposite of what is wanted: the host sets
// false, becomes X and moves first, while the guest sets true and becomes O.
void frmMain::NewGame()
{
    // Counts games begun, not finished: after two finished games it stands at 3, and EndMatch
    // takes any non-zero value as a match to report.
    ++GameCount;
    if (PlaysX) {
        PlaysX = false;
        MyMark = QStringLiteral("O");
        CanMove = false;
        lblType->setText(QStringLiteral("Ход противника..."));
    } else {
        lblType->setText(QStringLiteral("Ваш ход..."));
        PlaysX = true;
        MyMark = QStringLiteral("X");
        CanMove = true;
    }
    for (int n = 1; n <= 9; ++n)
        cmdC[n]->setText(QString());
}

void frmMain::cmdC_Click(int index)
{
    if (index < 1 || index > 9)
        return;
    if (!cmdC[index]->text().isEmpty())
        return;
    if (!CanMove)
        return;
    // Must come before CheckAll: when O ends the game with this click, NewGame makes this side X
    // and sets CanMove again, which a later clearing would undo.
    CanMove = false;
    cmdC[index]->setText(MyMark);
    SendData(protocol::Compose(protocol::kMove, QString::number(index)));
    lblType->setText(QStringLiteral("Ход противника."));
    CheckAll();
}

void frmMain::OpponentMove(const QString& payload)
{
    CanMove = true;
    const int n = CellFromPayload(payload);
    if (n)
        cmdC[n]->setText(PlaysX ? QStringLiteral("O") : QStringLiteral("X"));
    // A blind player learns of the move without searching the board: the cell and its mark,
    // then the turn line as the result check leaves it.
    const QString moved = n ? CellAccessibleName(n, cmdC[n]->text()) : QString();
    lblType->setText(QStringLiteral("Ваш ход..."));
    // A finished game wipes the captions and rewrites the turn line in here, so the moved text is
    // built before this call and lblType is read after it.
    CheckAll();
    attention_->Ask();
    announcer_->Announce(moved.isEmpty()
                             ? lblType->text()
                             : QStringLiteral("Ход противника: ") + moved + QStringLiteral(". ") + lblType->text());
}

void frmMain::CheckAll()
{
    BoardCaptions cells;
    for (int n = 1; n <= 9; ++n)
        cells[n] = cmdC[n]->text();
    switch (JudgeBoard(cells, MyMark)) {
    case BoardOutcome::LocalWins:
        Win(true);
        break;
    case BoardOutcome::OpponentWins:
        Win(false);
        break;
    case BoardOutcome::Draw:
        AddLog(QStringLiteral("Ничья..."));
        ++Draws;
        NewGame();
        break;
    case BoardOutcome::Open:
        break;
    }
}

void frmMain::Win(bool My)
{
    // The score has no variable of its own: the label's text is the count, raised in place and
    // read back by EndMatch.
    if (My) {
        lblC1->setText(RaiseScore(lblC1->text()));
        AddLog(QStringLiteral("Вы выйграли у ") + lblNick2->text() + QStringLiteral("..."));
    } else {
        AddLog(lblNick2->text() + QStringLiteral(" обыграл вас.."));
        lblC2->setText(RaiseScore(lblC2->text()));
    }
    NewGame();
}
