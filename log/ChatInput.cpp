#include "log/ChatInput.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace {

bool IsBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

}  // namespace

ChatInput::ChatInput(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

QString ChatInput::Text() const
{
    return toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

qsizetype ChatInput::SentLength(QStringView text)
{
    qsizetype n = text.size();
    for (QChar c : text)
        n += IsBreak(c) ? 1 : 0;
    return n;
}

QString ChatInput::Fitting(QString text, qsizetype room)
{
    // The box makes a paragraph of each break, so "\r\n" is one break and so is a lone "\r".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        used += IsBreak(text[i]) ? 2 : 1;
        if (used > room)
            return text.left(i);
    }
    return text;
}

qsizetype ChatInput::Room() const
{
    return kMaxLength - (SentLength(toPlainText()) - SentLength(textCursor().selectedText()));
}

void ChatInput::keyPressEvent(QKeyEvent* event)
{
    const bool addsBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool addsText = !event->text().isEmpty() && event->text().at(0).isPrint();
    // Whatever the modifiers: a letter with Alt or Ctrl that is no access key is still typed.
    const qsizetype needed = addsBreak ? 2 : (addsText ? SentLength(event->text()) : 0);
    if (needed > 0 && Room() < needed) {
        event->accept();
        return;
    }
    // Qt takes more keys as text than a printable first character says (a tab, a format
    // character, a private-use one): what a key adds past the limit is taken back whole.
    const QString before = toPlainText();
    const QTextCursor cursor = textCursor();
    const int anchor = cursor.anchor(), position = cursor.position();
    if (addsBreak && (event->modifiers() & Qt::ControlModifier)) {
        // A Ctrl+Enter that did not send reaches the box as a line break, as Enter does; Qt's
        // own box would drop it.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ControlModifier, event->text(),
                        event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
    } else {
        QPlainTextEdit::keyPressEvent(event);
    }
    if (SentLength(toPlainText()) > kMaxLength) {
        setPlainText(before);
        QTextCursor restored(document());
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(restored);
    }
}

void ChatInput::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    const QString text = Fitting(source->text(), qMax<qsizetype>(0, Room()));
    if (!text.isEmpty())
        textCursor().insertText(text);
}

void ChatInput::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = Fitting(event->commitString(), qMax<qsizetype>(0, Room()));
    if (commit.size() < event->commitString().size()) {
        QInputMethodEvent trimmed(event->preeditString(), event->attributes());
        trimmed.setCommitString(commit, event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&trimmed);
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}
