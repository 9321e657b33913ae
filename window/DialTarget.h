#pragma once
#include <QString>

// What the text of «IP:» names. A host name never holds '@', so the text tells three cases
// apart: a peer's name or address, dialled as it is; "@server", a public host to wait at for a
// friend; "CODE@server", the one who waits at that public host with that code.
struct DialTarget {
    enum class Kind { Direct, Wait, Meet };
    Kind kind = Kind::Direct;
    QString host;  // what is dialled: the text itself, or the public host after the '@'
    QString code;  // Meet: the code as typed, blanks around it aside
};

DialTarget ReadDialTarget(const QString& typed);
