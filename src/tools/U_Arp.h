#pragma once
// Fills in the Ethernet addresses of node interfaces from the host's ARP cache: the cache is
// listed to a file, read back after a wait, reduced to address pairs, saved, and applied.
#include <QObject>
#include <QStringList>

class QTimer;

class TArp : public QObject {
    Q_OBJECT
public:
    explicit TArp(QObject* owner = nullptr);

    QStringList Lines;
    QString OutputFile;      // the listing ("arp.txt" in the program's folder)
    QString ResultFile;      // the pairs ("arpOut.txt" in the program's folder)
    QTimer* WaitTimer = nullptr;
    int WaitMs = 15000;

    void GetCache1();
    void GetCache2();
    // The address pairs "IP=Ethernet" of a listing, in listing order.
    static QStringList ParsePairs(const QStringList& listing);
    // The Ethernet address listed for ip in pairs, "" when none.
    static QString Lookup(const QStringList& pairs, const QString& ip);
};
