#include "log/LogBox.h"

#include <QTextBlock>
#include <QTextCursor>

namespace {

// The document keeps paragraphs; a "\r\n" pair is one break, and so is a lone "\r" or "\n".
QString ToDocument(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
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
    pending_ += piece;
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
    end.insertText(ToDocument(pending_));
    pending_ = QString();
    emit Changed();
}

QString LogBox::Text()
{
    Flush();
    return toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}
