// The in-place pointer list against std::vector: the same steps give the same contents across the
// move from the places kept inside to the heap and back (clear), and copies are independent.
#include "model/U_SmallList.h"

#include <QtTest>

class tst_SmallList : public QObject {
    Q_OBJECT
private slots:
    void sameAsVector_data();
    void sameAsVector();
};

void tst_SmallList::sameAsVector_data() {
    // Steps: "+n" appends the n-th pointer, "-i" erases at index i, "xn" erases every n-th pointer,
    // "p" drops the last, "c" clears.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("inside") << QStringList{"+1", "+2"};
    QTest::newRow("onto the heap") << QStringList{"+1", "+2", "+3", "+4", "+5"};
    QTest::newRow("erase first on the heap") << QStringList{"+1", "+2", "+3", "-0", "+4", "-2"};
    QTest::newRow("erase last inside") << QStringList{"+1", "+2", "-1", "+3"};
    QTest::newRow("erase by value, twice in") << QStringList{"+1", "+2", "+1", "+3", "x1", "+1"};
    QTest::newRow("clear back to inside") << QStringList{"+1", "+2", "+3", "c", "+4", "+5", "+6", "+7"};
    QTest::newRow("pop") << QStringList{"+1", "+2", "+3", "p", "p", "+4"};
}

void tst_SmallList::sameAsVector() {
    QFETCH(QStringList, steps);
    int values[10] = {};
    TSmallList<int*, 2> list;
    std::vector<int*> expected;
    for (const QString& step : steps) {
        const int n = step.mid(1).toInt();
        switch (step.at(0).toLatin1()) {
        case '+':
            list.push_back(&values[n]);
            expected.push_back(&values[n]);
            break;
        case '-':
            list.erase(list.begin() + n);
            expected.erase(expected.begin() + n);
            break;
        case 'x':
            QCOMPARE(erase(list, &values[n]), std::erase(expected, &values[n]));
            break;
        case 'p':
            list.pop_back();
            expected.pop_back();
            break;
        case 'c':
            list.clear();
            expected.clear();
            break;
        }
        QCOMPARE(std::vector<int*>(list), expected);
        QCOMPARE(list.size(), expected.size());
        QCOMPARE(list.empty(), expected.empty());
        if (!expected.empty()) {
            QCOMPARE(list.front(), expected.front());
            QCOMPARE(list.back(), expected.back());
        }
    }
    const TSmallList<int*, 2> copy = list;
    list.push_back(&values[9]);
    list[0] = &values[8];
    QCOMPARE(std::vector<int*>(copy), expected);
    TSmallList<int*, 2> assigned;
    assigned.push_back(&values[7]);
    assigned = copy;
    QCOMPARE(std::vector<int*>(assigned), expected);
}

QTEST_GUILESS_MAIN(tst_SmallList)
#include "tst_SmallList.moc"
