#include "window/LogBox.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// The character format property that holds what a marked character stands for.
constexpr int kOriginal = QTextFormat::UserProperty + 1;

// Characters the document would not give back as themselves: it turns them into paragraphs,
// frames or line breaks of its own.
bool NeedsMark(QChar c)
{
    switch (c.unicode()) {
    case u'\r':
    case u'\n':
    case QChar::LineSeparator:
    case QChar::ParagraphSeparator:
    case 0xFDD0:  // the document's frame markers
    case 0xFDD1:
        return true;
    default:
        return false;
    }
}

#ifdef Q_OS_WIN
constexpr QStringView kPlatformBreak = u"\r\n";
#else
constexpr QStringView kPlatformBreak = u"\n";
#endif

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

// One appended piece (an entry) is one paragraph of the document: its first "\r\n" starts the
// paragraph and the others are line breaks inside it. The box shows both alike, but a
// paragraph costs the document far more than a line, and a chat entry has three lines.
void LogBox::AppendToPending(QStringView text)
{
    bool first = true;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!NeedsMark(c))
            continue;
        pending_ += text.sliced(from, i - from);
        from = i + 1;
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
            ++from;
            pending_ += first ? QChar(u'\n') : QChar(QChar::LineSeparator);
            first = false;
            continue;
        }
        // Shown as a line break (or, for a frame marker, as a replacement character).
        const bool breaks = c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        marked_.append({pending_.size(), c});
        pending_ += breaks ? QChar(QChar::LineSeparator) : QChar(QChar::ReplacementCharacter);
    }
    pending_ += text.sliced(from);
}

void LogBox::Append(const QString& piece)
{
    AppendToPending(piece);
    if (!flushTimer_.isActive())
        flushTimer_.start();
    emit Changed();
}

void LogBox::SetText(const QString& text)
{
    pending_.clear();
    marked_.clear();
    flushTimer_.stop();
    setPlainText(QString());
    AppendToPending(text);
    Flush();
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
    // Plain text gets a plain format explicitly: text inserted after a marked character would
    // take over its format otherwise.
    const QTextCharFormat plain;
    if (marked_.isEmpty()) {
        end.insertText(pending_, plain);
    } else {
        qsizetype from = 0;
        for (const auto& [at, original] : std::as_const(marked_)) {
            if (at > from)
                end.insertText(pending_.mid(from, at - from), plain);
            QTextCharFormat mark;
            mark.setProperty(kOriginal, QString(original));
            end.insertText(pending_.mid(at, 1), mark);
            from = at + 1;
        }
        if (from < pending_.size())
            end.insertText(pending_.mid(from), plain);
        marked_.clear();
    }
    pending_ = QString();
    ensureCursorVisible();
}

QString LogBox::TextBetween(int from, int to, QStringView lineBreak) const
{
    QString out;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        if (block.position() - 1 >= from)
            out += lineBreak;  // the paragraph break before this block
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int start = qMax(from, f.position());
            const int end = qMin(to, f.position() + f.length());
            if (start >= end)
                continue;
            const QString text = f.text().mid(start - f.position(), end - start);
            const QVariant original = f.charFormat().property(kOriginal);
            if (original.isValid()) {
                out += original.toString().repeated(text.size());
                continue;
            }
            for (QChar c : text) {
                if (c == QChar::LineSeparator)
                    out += lineBreak;
                else
                    out += c;
            }
        }
    }
    return out;
}

QString LogBox::Text()
{
    Flush();
    return TextBetween(0, document()->characterCount() - 1, u"\r\n");
}

QMimeData* LogBox::createMimeDataFromSelection() const
{
    const QTextCursor c = textCursor();
    auto* data = new QMimeData;
    data->setText(TextBetween(c.selectionStart(), c.selectionEnd(), kPlatformBreak));
    return data;
}
