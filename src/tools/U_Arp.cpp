/*
 * Copies Ethernet addresses from the kernel's ARP table to the node interfaces in two steps.
 * GetCache1 writes the listing to OutputFile and starts WaitTimer, whose timeout runs GetCache2.
 * That reads the file back, cuts it down to pairs in Lines, saves them to ResultFile and updates
 * the interfaces that differ. Both file names must be set before the first step.
 */
#include "tools/U_Arp.h"

#include "core/U_App.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_Model.h"
#include "model/U_NodeInt.h"
#include "platform/P_Arp.h"

#include <QFile>
#include <QTimer>

TArp::TArp(QObject* owner) : QObject(owner) {}

void TArp::GetCache1() {
    Guard("TArp", "GetCache1", [&] {
        // One pending read at a time: a second request restarts the wait.
        if (WaitTimer) {
            WaitTimer->start(WaitMs);
            return;
        }
        // The listing comes from the kernel's table, not from a shell command; a missing table
        // leaves the file missing and GetCache2 reports it, as a command that did not run would.
        QFile::remove(OutputFile);
        ArpSource::WriteListing(OutputFile);
        WaitTimer = new QTimer(this);
        WaitTimer->setSingleShot(true);
        connect(WaitTimer, &QTimer::timeout, this, &TArp::GetCache2);
        WaitTimer->start(WaitMs);
    });
}

// Takes the first two blank-separated fields of each line. Headings and incomplete entries drop
// out because those fields are not a valid IP and Ethernet address. The walk runs backwards and
// prepends, which keeps the listing order.
QStringList TArp::ParsePairs(const QStringList& listing) {
    QStringList pairs;
    for (qsizetype i = listing.size() - 1; i >= 0; --i) {
        QString line = listing[i];
        while (line.startsWith(QLatin1Char(' '))) line.remove(0, 1);
        const QString address = GetSubString(line, 1, QLatin1Char(' '));
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        QString rest = blank < 0 ? QString() : line.mid(blank + 1);
        while (rest.startsWith(QLatin1Char(' '))) rest.remove(0, 1);
        const QString ethernet = GetSubString(rest, 1, QLatin1Char(' '));
        if (ValidIp(address) && ValidEth(ethernet)) pairs.prepend(address + QLatin1Char('=') + ethernet);
    }
    return pairs;
}

QString TArp::Lookup(const QStringList& pairs, const QString& ip) {
    const QString key = ip + QLatin1Char('=');
    for (const QString& p : pairs)
        if (p.startsWith(key)) return p.mid(key.size());
    return QString();
}

void TArp::GetCache2() {
    Guard("TArp", "GetCache2", [&] {
        if (WaitTimer) {
            // This normally runs inside the timer's own timeout signal, so the timer may only be
            // deleted later. Clearing the pointer first lets GetCache1 start anew even if a file
            // error ends this call.
            WaitTimer->deleteLater();
            WaitTimer = nullptr;
        }
        QFile in(OutputFile);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
            Raise(QStringLiteral("Cannot open file \"") + OutputFile + QStringLiteral("\"."));
        Lines = QString::fromLatin1(in.readAll()).split(QLatin1Char('\n'));
        for (QString& l : Lines)
            if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        Lines = ParsePairs(Lines);
        QFile out(ResultFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) Raise(QStringLiteral("Cannot create file \"") + ResultFile + QStringLiteral("\"."));
        for (const QString& p : Lines) out.write(p.toLatin1() + "\r\n");
        out.close();
        for (TNodeInt* i : TNodeInt::ClassVar().List.Snapshot()) {
            const QString eth = Lookup(Lines, i->IpAddress);
            // An interface without an entry keeps the address it has, and an equal address does
            // not mark the model as changed.
            if (!eth.isEmpty() && eth != i->EthAddress) {
                i->EthAddress = eth;
                if (App->Model) App->Model->Changed = true;
            }
        }
    });
}
