#pragma once
#include <QPlainTextEdit>
#include <QTimer>
#include <QVector>

// txtLog: the whole log is this box's text, with "\r\n" line breaks, read-only for the user.
// An entry is appended in one step that neither reads nor rebuilds the text, and raises one
// Changed(); the box itself is brought up to date once per turn of the event loop, so that a
// burst of entries costs one layout instead of one per entry.
//
// The box's document is the log's only copy, and it gives back exactly what was appended:
// a "\r\n" is a line break; a lone "\r" or "\n" (a peer's) is shown as a line break too but
// marked as what it was, and so is any character the document would read back as another
// (a line or paragraph separator of the text's own); a no-break space stays one.
class LogBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogBox(QWidget* parent = nullptr);

    void Append(const QString& piece);
    void SetText(const QString& text);
    // The log's whole text, appended entries included.
    QString Text();
    // Shows what has been appended; runs by itself on the next turn of the event loop.
    void Flush();
    // Whether something appended is not shown yet.
    bool HasPending() const { return !pending_.isEmpty(); }

signals:
    void Changed();

protected:
    // Copying gives the text as it is, with this platform's line breaks for the log's "\r\n".
    QMimeData* createMimeDataFromSelection() const override;

private:
    // The log's text between two places of the document, its "\r\n" written as `lineBreak`.
    QString TextBetween(int from, int to, QStringView lineBreak) const;
    void AppendToPending(QStringView text);

    QString pending_;
    // Characters of pending_ that stand for another one: (place in pending_, the original).
    QVector<std::pair<qsizetype, QChar>> marked_;
    QTimer flushTimer_;
};
