#include "window/ChatInput.h"

#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>

namespace {

bool IsBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

}  // namespace

ChatInput::ChatInput(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        changedAt_ = position;
        added_ = added;
    });
    connect(document(), &QTextDocument::contentsChanged, this, &ChatInput::KeepWithinLimit);
}

QString ChatInput::Text() const
{
    // The document's own characters: its plain-text view would turn a no-break space into a
    // blank. Enter ends a paragraph and Shift+Enter a line; either is sent as CR LF.
    QString text = document()->toRawText();
    for (QChar separator : {QChar(QChar::ParagraphSeparator), QChar(QChar::LineSeparator)})
        text.replace(separator, QStringLiteral("\r\n"));
    return text;
}

qsizetype ChatInput::SentLength(QStringView text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;  // one character, one byte
        n += IsBreak(text[i]) ? 2 : 1;
    }
    return n;
}

qsizetype ChatInput::Room() const
{
    return kMaxLength - (SentLength(document()->toRawText()) - SentLength(textCursor().selectedText()));
}

void ChatInput::KeepWithinLimit()
{
    if (cutting_ || added_ <= 0)
        return;
    const QString raw = document()->toRawText();
    qsizetype excess = SentLength(raw) - kMaxLength;
    if (excess <= 0)
        return;
    // The text before this change fitted, so taking back the end of what it added suffices.
    const int start = changedAt_;
    const int end = int(qMin<qsizetype>(changedAt_ + added_, raw.size()));
    int keep = end;
    while (keep > start && excess > 0) {
        --keep;
        if (raw[keep].isLowSurrogate() && keep > start && raw[keep - 1].isHighSurrogate())
            --keep;  // never half a character
        excess -= IsBreak(raw[keep]) ? 2 : 1;
    }
    cutting_ = true;
    QTextCursor cut(document());
    cut.joinPreviousEditBlock();  // one undo step with the change it trims
    cut.setPosition(keep);
    cut.setPosition(end, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.endEditBlock();
    cutting_ = false;
}

void ChatInput::keyPressEvent(QKeyEvent* event)
{
    const bool addsBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool addsText = !event->text().isEmpty() && event->text().at(0).isPrint();
    // Whatever the modifiers: a letter with Alt or Ctrl that is no access key is still typed.
    // Refused here when it plainly cannot fit; whatever else a key adds past the limit (Qt takes
    // a tab or a format character as text too) is cut after it.
    const qsizetype needed = addsBreak ? 2 : (addsText ? SentLength(event->text()) : 0);
    if (needed > 0 && Room() < needed) {
        event->accept();
        return;
    }
    if (addsBreak && (event->modifiers() & Qt::ControlModifier)) {
        // A Ctrl+Enter that did not send reaches the box as a line break, as Enter does; Qt's
        // own box would drop it.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ControlModifier, event->text(),
                        event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
