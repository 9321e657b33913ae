#pragma once
#include <QString>

// A notification of the desktop's notification service («Вихтоль» and `body`), sent without
// waiting; nothing where the session has no bus or no such service. The body is plain text
// that the caller has escaped, since notification servers read markup in it.
void NotifyDesktop(const QString& body);
