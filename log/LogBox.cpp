#include "log/LogBox.h"

#include <QTextBlock>
#include <QTextCursor>

namespace {

// A "\r\n" pair is one break, and so is a lone "\r" or "\n". One appended piece (an entry) is
// one paragraph of the document: its first break starts the paragraph and the rest are line
// breaks inside it. The box shows both alike, but a paragraph costs the document far more
// than a line, and a chat entry has three lines.
QString ToDocument(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool first = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            out += c;
            continue;
        }
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        out += first ? QChar(u'\n') : QChar(QChar::LineSeparator);
        first = false;
    }
    return out;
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
    pending_ += ToDocument(piece);
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void LogBox::SetText(const QString& text)
{
    pending_.clear();
    flushTimer_.stop();
    setPlainText(ToDocument(text));
    emit Changed();
}

void LogBox::Flush()
{
    flushTimer_.stop();
    if (pending_.isEmpty())
        return;
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(pending_);
    pending_ = QString();
    emit Changed();
}

QString LogBox::Text()
{
    Flush();
    // Paragraphs and the line breaks inside them both come out as "\n".
    return toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}
