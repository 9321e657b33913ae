#pragma once
#include <QPlainTextEdit>
#include <QTimer>

// txtLog: the whole log is this box's text, with "\r\n" line breaks, read-only for the user.
// An entry is appended in one step that neither reads nor rebuilds the text, and raises one
// Changed(); the box itself is brought up to date once per turn of the event loop, so that a
// burst of entries costs one layout instead of one per entry.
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

private:
    QString pending_;
    QTimer flushTimer_;
};
