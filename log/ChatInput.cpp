#include "log/ChatInput.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

ChatInput::ChatInput(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

QString ChatInput::Text() const
{
    return toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

int ChatInput::Room() const
{
    const QTextCursor c = textCursor();
    const int length = document()->characterCount() - 1;
    return kMaxLength - (length - (c.selectionEnd() - c.selectionStart()));
}

void ChatInput::keyPressEvent(QKeyEvent* event)
{
    const bool addsText = !event->text().isEmpty() && event->text().at(0).isPrint();
    const bool addsBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if ((addsText || addsBreak) && Room() <= 0 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ChatInput::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    QString text = source->text();
    const int room = qMax(0, Room());
    if (text.size() > room)
        text.truncate(room);
    if (!text.isEmpty())
        textCursor().insertText(text);
}

void ChatInput::inputMethodEvent(QInputMethodEvent* event)
{
    const int room = qMax(0, Room());
    if (event->commitString().size() > room) {
        QInputMethodEvent trimmed(event->preeditString(), event->attributes());
        trimmed.setCommitString(event->commitString().left(room), event->replacementStart(),
                                event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&trimmed);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}
