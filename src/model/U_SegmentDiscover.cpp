/*
 * Sweeps a segment's IPv4 range with echo requests, one address per timer tick. StartDiscover
 * checks the address and netmask, sets Next, Count and Range and starts the timer; each tick calls
 * SendIcmpRequest until the range is used up, which stops the sweep. Replies arrive in
 * ReceivedIcmpReply, which lists the address and asks for its name, and CallBack later adds the
 * name to that entry. Display events for progress and results go out only while the segment is the
 * selected one.
 */
#include "model/U_SegmentDiscover.h"

#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_Error.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "model/U_ModelEvents.h"
#include "model/U_NodeInt.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_Probes.h"
#include "platform/P_Socket.h"

#include <QTimer>

namespace {
// The 32-bit value of a dotted quad that ValidIp accepted, first byte highest.
uint32_t HostOrder(const QString& dotted) {
    uint32_t value = 0;
    for (const QString& part : dotted.split(QLatin1Char('.'))) value = (value << 8) | uint32_t(part.toInt());
    return value;
}

// The reverse of HostOrder: 0x0A000105 gives 10.0.1.5.
QString Dotted(uint32_t hostOrder) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(hostOrder >> 24)
        .arg((hostOrder >> 16) & 0xff)
        .arg((hostOrder >> 8) & 0xff)
        .arg(hostOrder & 0xff);
}

constexpr int StatusPanel = 3;
} // namespace

TRevCallBack TSegment::DnsCallBack() { return TRevCallBack::Of<TSegment, &TSegment::CallBack>(this); }

void TSegment::StartDiscover() {
    Guard("TSegment", "StartDiscover", [&] {
        // Tested before ValidIp, so that an IPv6 network gets an explanation instead of the
        // general address error.
        if (ValidIp6(NetworkAddress)) {
            // Even the smallest IPv6 subnet in use, a /64, holds far too many addresses to ping.
            MessageDlg(nullptr, MsgDlg::Information, QStringLiteral("Information"),
                       QStringLiteral("Discovery sweeps IPv4 segments only: ") + NetworkAddress +
                           QStringLiteral(" is an IPv6 network."),
                       MsgDlg::Ok, MsgDlg::Ok);
            return;
        }
        if (!ValidIp(NetworkAddress)) {
            Error->Show(4, NetworkAddress, QStringLiteral("Network Address"));
            return;
        }
        if (!ValidIp(Netmask)) {
            Error->Show(4, Netmask, QStringLiteral("Netmask"));
            return;
        }
        const uint32_t mask = HostOrder(Netmask);
        const uint32_t base = HostOrder(NetworkAddress) & mask;
        // The complement of the netmask as a signed number: a mask shorter than one bit is
        // negative, one shorter than 16 bits too large.
        const int32_t range = int32_t(~mask);
        if (range < 0 || range > 65535) {
            Error->Show(9, QString(), QString());
            return;
        }
        if (range >= 1024 &&
            MessageDlg(nullptr, MsgDlg::Warning, QStringLiteral("Warning"),
                       QStringLiteral("You start discovering a range of ") + QString::number(range) +
                           QStringLiteral(" nodes, do you want to continue ?"),
                       MsgDlg::Yes | MsgDlg::No, MsgDlg::Yes) != MsgDlg::Yes)
            return;
        Range = range;
        Next = base;
        // Starting at 1 leaves out the last address. With a Range of 255 the sweep sends 254
        // requests, base + 1 to base + 254; with a Range of 0 or 1 it sends none and the first
        // tick ends it.
        Count = 1;
        FSweepFailureSaid = false;
        if (!DiscoverTimer) {
            DiscoverTimer = new QTimer;
            DiscoverTimer->setInterval(100);
        }
        // The timer is kept from sweep to sweep, so it is connected once; a second connection
        // would send two requests per tick.
        if (!FDiscoverConnected) {
            QObject::connect(DiscoverTimer, &QTimer::timeout, DiscoverTimer, [this] { SendIcmpRequest(); });
            FDiscoverConnected = true;
        }
        DiscoverTimer->start();
        Q_EMIT ModelEvents()->DiscoverCaption(this, QStringLiteral("Stop"));
    });
}

void TSegment::SendIcmpRequest() {
    Guard("TSegment", "SendIcmpRequest", [&] {
        // At 100 ms a tick, 254 addresses take about 25 seconds. The tick after the last request
        // finds Count equal to Range and stops the sweep.
        if (Count < Range) {
            ++Count;
            ++Next;
            const QString address = Dotted(Next);
            const int dataSize = App && App->DefaultInterface && App->DefaultInterface->Settings
                                     ? App->DefaultInterface->Settings->Ping.IcmpDataSize
                                     : 0;
            // The segment's position in the class list goes along as its number.
            if (ProbeEngine) ProbeEngine->SendEcho(address, DiscoveryIdentifier, dataSize, ClassVar().List.IndexOf(this));
            if (ClassVar().Selected == this)
                Q_EMIT ModelEvents()->StatusDisplay(QStringLiteral("Discovering ") + address + QStringLiteral(" at segment ") + Name(), StatusPanel);
        } else {
            StopDiscover();
        }
    });
}

void TSegment::StopDiscover() {
    Guard("TSegment", "StopDiscover", [&] {
        // The timer is only stopped, not deleted, so StartDiscover can use it again. Without a
        // running sweep this still resets the caption and clears the status text.
        if (DiscoverTimer) DiscoverTimer->stop();
        Q_EMIT ModelEvents()->DiscoverCaption(this, QStringLiteral("Discover"));
        Q_EMIT ModelEvents()->StatusDisplay(QString(), StatusPanel);
    });
}

bool TSegment::Discovering() const { return DiscoverTimer && DiscoverTimer->isActive(); }

void TSegment::ReceivedIcmpReply(const QString& address) {
    Guard("TSegment", "ReceivedIcmpReply", [&] {
        Discovered.append(address);
        // Taken right after the append, so it names the new entry: the third reply has index 2,
        // while the event below carries the count 3.
        const int index = int(Discovered.size()) - 1;
        if (ReverseLookup) ReverseLookup->GetHostName(index, address, DnsCallBack());
        if (ClassVar().Selected == this) Q_EMIT ModelEvents()->DiscoveredAppended(this, address, int(Discovered.size()));
    });
}

void TSegment::DiscoverFailed(const QString& address, int error) {
    Guard("TSegment", "DiscoverFailed", [&] {
        // The flag is set only when there is an Alarms panel to write to, and StartDiscover resets
        // it for the next sweep.
        if (FSweepFailureSaid || !Alarms) return;
        FSweepFailureSaid = true;
        Alarms->Info(QStringLiteral("Discovering at segment ") + Name() + QStringLiteral(": cannot send the echo request to ") +
                     address + QStringLiteral(": ") + Sock::ErrorText(error));
    });
}

void TSegment::CallBack(int index, const QString& name) {
    Guard("TSegment", "CallBack", [&] {
        // An index beyond the list would be a look-up that outlived a "Clear"; Stop prevents it.
        if (index < 0 || index >= Discovered.size()) return;
        Discovered[index] = Discovered[index] + QLatin1Char(' ') + name;
        if (ClassVar().Selected == this) Q_EMIT ModelEvents()->DiscoveredChanged(this, index, Discovered[index]);
    });
}

void TSegment::ClearDiscovered() {
    Guard("TSegment", "ClearDiscovered", [&] {
        // The look-ups stop before the list is emptied. Otherwise a late answer for index 0 could
        // be added to the first address found afterwards.
        if (ReverseLookup) ReverseLookup->Stop(DnsCallBack());
        Discovered.clear();
    });
}

void TSegment::StopLookUps() {
    Guard("TSegment", "Destroy", [&] {
        // Unlike ClearDiscovered this leaves the list alone; DoDestroy empties it later, after the
        // sweep has stopped.
        if (ReverseLookup) ReverseLookup->Stop(DnsCallBack());
    });
}
