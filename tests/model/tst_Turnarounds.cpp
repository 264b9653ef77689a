// A monitored service's turnaround history: every column reads back what was written (first
// and last columns, timeouts, unsent probes, values of one, two and four bytes), cells come in
// chunks as higher columns are written, and any sequence of writes, length changes and shifts
// reads the same as the plain array of 32-bit values the history stands for.
#include "model/U_Turnarounds.h"

#include <QRandomGenerator>
#include <QTest>

#include <climits>
#include <vector>

namespace {
// The plain array: what every reader of the history has always seen.
struct TArray {
    std::vector<int32_t> Cells;
    int At(int column) const { return column >= 0 && size_t(column) < Cells.size() ? Cells[size_t(column)] : 0; }
    void Set(int column, int value) {
        if (column >= 0 && size_t(column) < Cells.size()) Cells[size_t(column)] = std::max(value, -1);
    }
    void ShiftLeft(int shift, int last) {
        for (int i = 0; i <= last && i + shift < int(Cells.size()); ++i) Cells[size_t(i)] = Cells[size_t(i + shift)];
    }
};

// The first column where the two differ, or -1; the columns just past the length count too.
int FirstDifference(const TTurnarounds& t, const TArray& a) {
    if (t.size() != a.Cells.size()) return -2;
    for (int c = -1; c <= int(a.Cells.size()) + 1; ++c)
        if (t.At(c) != a.At(c) || (c >= 0 && t[size_t(c)] != a.At(c))) return c;
    return -1;
}
} // namespace

class tst_Turnarounds : public QObject {
    Q_OBJECT
private slots:
    void values_data();
    void values();
    void sameAsArray_data();
    void sameAsArray();
    void copies();
};

void tst_Turnarounds::values_data() {
    // writes: column, value pairs on a history of 1441 columns; reads: column, expected pairs.
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<QList<int>>("reads");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("cellBytes");
    QTest::newRow("nothing written") << QList<int>{} << QList<int>{0, 0, 1440, 0} << 0 << 1;
    QTest::newRow("first column") << QList<int>{0, 17} << QList<int>{0, 17, 1, 0, 63, 0, 64, 0} << 64 << 1;
    QTest::newRow("last column") << QList<int>{1440, 30} << QList<int>{1440, 30, 1439, 0, 0, 0, 1441, 0} << 1441 << 1;
    QTest::newRow("outside the length") << QList<int>{1441, 5, -1, 5, INT_MIN, 5} << QList<int>{1440, 0, 1441, 0, -1, 0}
                                        << 0 << 1;
    QTest::newRow("timeouts") << QList<int>{3, -1, 4, -7, 5, INT_MIN} << QList<int>{3, -1, 4, -1, 5, -1, 6, 0} << 64 << 1;
    QTest::newRow("sent after an answer") << QList<int>{5, 40, 5, 0} << QList<int>{5, 0, 4, 0} << 64 << 1;
    QTest::newRow("unsent past the cells costs nothing") << QList<int>{100, 0, 1440, 0} << QList<int>{100, 0} << 0 << 1;
    QTest::newRow("one byte's largest") << QList<int>{1, -1, 2, 254, 3, 10} << QList<int>{1, -1, 2, 254, 3, 10} << 64 << 1;
    QTest::newRow("two bytes") << QList<int>{1, -1, 2, 254, 3, 255, 4, 65534}
                               << QList<int>{1, -1, 2, 254, 3, 255, 4, 65534, 5, 0} << 64 << 2;
    QTest::newRow("beyond two bytes") << QList<int>{1, -1, 2, 40010, 3, 65535, 4, 70000, 700, 12, 1440, INT_MAX}
                                      << QList<int>{1, -1, 2, 40010, 3, 65535, 4, 70000, 5, 0, 700, 12, 1440, INT_MAX}
                                      << 1441 << 4;
    QTest::newRow("widened keeps the earlier cells") << QList<int>{0, 9, 63, -1, 64, 200, 100, 300, 101, 99999}
                                                     << QList<int>{0, 9, 63, -1, 64, 200, 100, 300, 101, 99999, 127, 0}
                                                     << 128 << 4;
    QTest::newRow("chunk boundaries") << QList<int>{63, 11, 64, 12, 127, 13, 128, 14}
                                      << QList<int>{62, 0, 63, 11, 64, 12, 127, 13, 128, 14, 129, 0} << 192 << 1;
    QTest::newRow("a high column first") << QList<int>{1000, 8, 2, 7} << QList<int>{1000, 8, 2, 7, 999, 0, 1023, 0}
                                         << 1024 << 1;
}

void tst_Turnarounds::values() {
    QFETCH(QList<int>, writes);
    QFETCH(QList<int>, reads);
    QFETCH(int, stored);
    QFETCH(int, cellBytes);
    TTurnarounds t;
    QVERIFY(t.empty());
    QCOMPARE(t.At(0), 0);
    t.Assign(1441);
    QCOMPARE(t.size(), size_t(1441));
    QVERIFY(!t.empty());
    for (qsizetype i = 0; i + 1 < writes.size(); i += 2) t.Set(writes[i], writes[i + 1]);
    for (qsizetype i = 0; i + 1 < reads.size(); i += 2) {
        QCOMPARE(t.At(reads[i]), reads[i + 1]);
        if (reads[i] >= 0) QCOMPARE(t[size_t(reads[i])], reads[i + 1]);
    }
    QCOMPARE(t.StoredColumns(), stored);
    QCOMPARE(t.CellBytes(), cellBytes);
    QCOMPARE(t.size(), size_t(1441));
}

void tst_Turnarounds::sameAsArray_data() {
    // Random operations on both; largest: the largest turnaround written (a share of the
    // writes are timeouts and unsent probes); length: the first length.
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("largest");
    QTest::addColumn<int>("length");
    QTest::newRow("one byte") << 1u << 254 << 1441;
    QTest::newRow("two bytes") << 2u << 3000 << 1441;
    QTest::newRow("four bytes") << 3u << 2000000 << 1441;
    QTest::newRow("short history") << 4u << 70000 << 61;
    QTest::newRow("long history") << 5u << 500 << 2881;
}

void tst_Turnarounds::sameAsArray() {
    QFETCH(quint32, seed);
    QFETCH(int, largest);
    QFETCH(int, length);
    QRandomGenerator random(seed);
    TTurnarounds t;
    TArray a;
    t.Assign(length);
    a.Cells.assign(size_t(length), 0);
    int column = 0; // a session's column: mostly rising, now and then shifted back
    for (int step = 0; step < 20000; ++step) {
        const int kind = random.bounded(1000);
        QString what;
        if (kind < 3) {
            // A model changes the column count: shorter or longer.
            const int n = 1 + random.bounded(3 * length);
            t.Resize(n);
            a.Cells.resize(size_t(n), 0);
            what = QStringLiteral("resize %1").arg(n);
        } else if (kind < 10) {
            const int shift = 1 + random.bounded(120), last = random.bounded(int(a.Cells.size()) + 10) - 5;
            t.ShiftLeft(shift, last);
            a.ShiftLeft(shift, last);
            column = std::max(0, column - shift);
            what = QStringLiteral("shift %1 up to %2").arg(shift).arg(last);
        } else {
            // The current column mostly; sometimes any column, in range or not.
            if (kind < 900) column += random.bounded(2);
            const int c = kind < 980 ? column : random.bounded(int(a.Cells.size()) + 20) - 10;
            const int r = random.bounded(10);
            const int v = r == 0 ? -1 : r == 1 ? 0 : r == 2 ? -1 - random.bounded(1000) : 1 + random.bounded(largest);
            t.Set(c, v);
            a.Set(c, v);
            what = QStringLiteral("column %1 := %2").arg(c).arg(v);
        }
        const int d = FirstDifference(t, a);
        if (d != -1)
            QFAIL(qPrintable(QStringLiteral("step %1 (%2): column %3 reads %4, the array %5; length %6, the array's %7")
                                 .arg(step).arg(what).arg(d).arg(t.At(d)).arg(a.At(d)).arg(t.size()).arg(a.Cells.size())));
        QVERIFY(t.StoredColumns() <= int(t.size()));
    }
    // The cells are as narrow as the largest value held needs.
    int widest = 1;
    for (int32_t v : a.Cells) widest = std::max(widest, v > 65534 ? 4 : v > 254 ? 2 : 1);
    QVERIFY(t.CellBytes() >= widest);
    QVERIFY(largest > 65534 || t.CellBytes() <= (largest > 254 ? 2 : 1));
}

void tst_Turnarounds::copies() {
    TTurnarounds t;
    t.Assign(1441);
    t.Set(0, 12);
    t.Set(70, -1);
    t.Set(1440, 80000);
    TTurnarounds copy(t);
    t.Set(0, 13);
    QCOMPARE(copy.At(0), 12);
    QCOMPARE(copy.At(70), -1);
    QCOMPARE(copy.At(1440), 80000);
    QCOMPARE(copy.size(), size_t(1441));
    TTurnarounds moved(std::move(copy));
    QCOMPARE(moved.At(1440), 80000);
    QVERIFY(copy.empty());
    QCOMPARE(copy.At(1440), 0);
    moved = t;
    QCOMPARE(moved.At(0), 13);
    t.Assign(61);
    QCOMPARE(t.At(0), 0);
    QCOMPARE(t.StoredColumns(), 0);
    QCOMPARE(moved.At(0), 13);
}

QTEST_APPLESS_MAIN(tst_Turnarounds)
#include "tst_Turnarounds.moc"
