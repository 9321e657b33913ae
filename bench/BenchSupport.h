#pragma once
#include <QString>
#include <QStringList>
#include <vector>

// One line of the table: what was measured, the figures, and the ratio against the bare Qt path.
struct BenchRow {
    QString name;
    QString figures;
    double ratio = 0;   // the program's cost over the bare path's (for a rate: the rate's ratio)
    QString goal;
    bool met = false;
};

double Median(std::vector<double> values);
double Percentile(std::vector<double> values, double p);

// Resident memory of a process in kilobytes ("self" for this one).
qint64 ResidentKb(const QString& pid = QStringLiteral("self"));

// Cyrillic text for the log and the chat, the same for the program and the bare path.
QString SampleText(int i);

// A free loopback port for an in-process listener.
int FreePort();

std::vector<BenchRow> LogAppendRows();
std::vector<BenchRow> ChatFloodRows();
BenchRow MoveLatencyRow();
BenchRow StartupRow();
BenchRow MemoryRow(const QString& self);

// The memory row's two measurements run in processes of their own.
int MemoryChild(const QString& which);
