#include "log/LogBox.h"

#include <QTextBlock>
#include <QTextCursor>

namespace {

// A "\r\n" pair is one break, and so is a lone "\r" or "\n". One appended piece (an entry) is
// one paragraph of the document: its first break starts the paragraph and the rest are line
// breaks inside it. The box shows both alike, but a paragraph costs the document far more
// than a line, and a chat entry has three lines.
void AppendToDocument(QString& out, QStringView text)
{
    bool first = true;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        out += text.sliced(from, i - from);
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        out += first ? QChar(u'\n') : QChar(QChar::LineSeparator);
        first = false;
        from = i + 1;
    }
    out += text.sliced(from);
}

}  // namespace

LogBox::LogBox(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    connect(&flushTimer_, &QTimer::timeout, this, &LogBox::Flush);
}

void LogBox::Append(const QString& piece)
{
    AppendToDocument(pending_, piece);
    if (!flushTimer_.isActive())
        flushTimer_.start();
    emit Changed();
}

void LogBox::SetText(const QString& text)
{
    pending_.clear();
    flushTimer_.stop();
    QString document;
    AppendToDocument(document, text);
    setPlainText(document);
    emit Changed();
}

void LogBox::Flush()
{
    flushTimer_.stop();
    if (pending_.isEmpty())
        return;
    // A caret at the end moves on with the text inserted there, so the end stays in view.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(pending_);
    pending_ = QString();
    ensureCursorVisible();
}

QString LogBox::Text()
{
    Flush();
    // Paragraphs and the line breaks inside them both come out as "\n".
    return toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}
