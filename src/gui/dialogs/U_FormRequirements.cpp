/*
 * Shows one always-on-top dialog that reports what the system's sockets allow, which kind of ICMP
 * socket the monitor uses, and which commands to run when there is none. Open creates the dialog
 * or reuses the one held in the global FormRequirements, then FormShow reads the values again, so
 * a second Open also refreshes a visible window. The constructor has BuildLayout create the labels
 * that FormShow fills. Advice composes its text from its arguments alone, apart from the quoting
 * done by ShellWord. Closing the dialog clears the global and schedules deletion, so a pointer
 * returned by Open must not be kept.
 */
#include "gui/dialogs/U_FormRequirements.h"

#include "core/U_Guard.h"
#include "gui/common/U_Hint.h"
#include "monitor/U_Icmp.h"
#include "platform/P_Socket.h"
#include "platform/P_SysInfo.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QSysInfo>
#include <QVBoxLayout>
#include <algorithm>

// Null while no dialog is open. Open sets it, and both FormClose and the destructor clear it, each
// only if it still points to their own dialog.
TFormRequirements* FormRequirements = nullptr;

namespace {
const char* const ClassName = "TFormRequirements";

// The largest UDP payload an IPv4 datagram can carry.
const int MaxUdpDatagram = 65507;

// A path as a shell reads it back unchanged: quoted when it holds anything but plain characters.
QString ShellWord(const QString& text) {
    // The pattern needs at least one character, so an empty path fails it and comes back as a pair
    // of quotes, which a shell still counts as one word.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (plain.match(text).hasMatch()) return text;
    QString quoted = text;
    // A single-quoted shell string has no escape character, so each quote inside ends the string,
    // adds an escaped quote and starts a new string: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Opens and closes a test socket of the kind; 0 when it opened, else the socket error number.
int TryOpen(Sock::TKind kind) {
    const TSocket s = Sock::Open(kind);
    // The error number is read at once, before another socket call can replace it.
    if (s == INVALID_SOCKET) return Sock::LastError();
    Sock::Close(s);
    return 0;
}
} // namespace

TFormRequirements::TFormRequirements(QWidget* owner) : QDialog(owner) {
    Guard(ClassName, "FormCreate", [&] {
        setObjectName(QStringLiteral("FormRequirements"));
        setWindowTitle(QStringLiteral("Nyvora | Requirements"));
        setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        // However it is closed (close box, Escape), the window goes and the next command makes
        // a new one.
        connect(this, &QDialog::finished, this, [this] {
            // This clears the global immediately, while the deletion waits for the event loop. An
            // Open in between therefore makes a new dialog instead of reusing the one about to go.
            FormClose();
            // The dialog is still emitting its own signal here, so deleting it directly would
            // destroy an object in use.
            deleteLater();
        });
        BuildLayout();
        resize(std::max(minimumSizeHint().width(), 433), std::max(minimumSizeHint().height(), 378));
    });
}

TFormRequirements::~TFormRequirements() {
    // Covers a dialog deleted without being finished, for example together with its owner. The
    // comparison matters when deletion comes late: by then the global may already point to a newer
    // dialog.
    if (FormRequirements == this) FormRequirements = nullptr;
}

TFormRequirements* TFormRequirements::Open(QWidget* owner) {
    // The owner counts only when a dialog is made; an existing one keeps the owner it has.
    if (!FormRequirements) FormRequirements = new TFormRequirements(owner);
    FormRequirements->FormShow();
    return FormRequirements;
}

void TFormRequirements::BuildLayout() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    GB_Requires = Named(new QGroupBox(QStringLiteral("Nyvora requires :")), "GB_Requires");
    auto* rl = new QVBoxLayout(GB_Requires);
    rl->setSpacing(1);
    for (const char* line : {"Linux with IPv4 sockets.",
                             "An ICMP socket: a raw socket (root, or the capability cap_net_raw),",
                             "or the unprivileged ICMP datagram socket (net.ipv4.ping_group_range)."})
        rl->addWidget(new QLabel(QString::fromUtf8(line)));
    top->addWidget(GB_Requires);

    GB_Reports = Named(new QGroupBox(QStringLiteral("Your system's sockets report :")), "GB_Reports");
    auto* g = new QGridLayout(GB_Reports);
    g->setVerticalSpacing(1);
    g->setColumnStretch(1, 1);
    int row = 0;
    // Adds one caption and value row and returns the value label. The row counter is captured by
    // reference and advances once the value is placed, so the order of the calls below is the
    // order on screen.
    const auto pair = [&](const char* caption, const char* name) {
        auto* value = Named(new QLabel, name);
        // Values come from the system, and plain text keeps any markup characters in them from
        // being rendered.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        g->addWidget(new QLabel(QString::fromUtf8(caption)), row, 0);
        g->addWidget(value, row++, 1);
        return value;
    };
    L_wVersion = pair("Version :", "L_wVersion");
    L_szDescription = pair("Description :", "L_szDescription");
    L_iMaxSockets = pair("MaxSockets :", "L_iMaxSockets");
    L_szSystemStatus = pair("SystemStatus :", "L_szSystemStatus");
    L_iMaxUdpDg = pair("MaxUdpDg :", "L_iMaxUdpDg");
    L_RawSocketsSupport = pair("Raw Sockets Support :", "L_RawSocketsSupport");
    L_SocketReturnCode = pair("Socket Return Code :", "L_SocketReturnCode");
    L_DgramSocketsSupport = pair("Datagram Sockets Support :", "L_DgramSocketsSupport");
    L_DgramSocketReturnCode = pair("Datagram Socket Return Code :", "L_DgramSocketReturnCode");
    L_IcmpSocketInUse = pair("ICMP Socket In Use :", "L_IcmpSocketInUse");
    L_Icmp6SocketInUse = pair("ICMPv6 Socket In Use :", "L_Icmp6SocketInUse");
    L_LocalHostName = pair("Local Host Name :", "L_LocalHostName");
    L_LocalIpAddress = pair("Local Ip Address :", "L_LocalIpAddress");
    top->addWidget(GB_Reports);

    GB_Advice = Named(new QGroupBox(QStringLiteral("ICMP socket :")), "GB_Advice");
    auto* al = new QVBoxLayout(GB_Advice);
    L_Advice = Named(new QLabel, "L_Advice");
    // The commands are meant to be copied.
    L_Advice->setTextFormat(Qt::PlainText);
    L_Advice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    al->addWidget(L_Advice);
    top->addWidget(GB_Advice, 1);
}

QString TFormRequirements::Advice(TIcmpSocket::TKind inUse, uint32_t gid, const QString& range, const QString& program) {
    const QString group = QString::number(gid);
    // An empty range leaves this remark out of both texts that use it.
    const QString now = range.isEmpty() ? QString() : QStringLiteral(" (now \"") + range + QStringLiteral("\")");
    if (inUse == TIcmpSocket::Raw) return QStringLiteral("Nyvora sends its echo requests through a raw ICMP socket.");
    if (inUse == TIcmpSocket::Datagram)
        return QStringLiteral("Nyvora sends its echo requests through the unprivileged ICMP datagram socket:\n"
                              "net.ipv4.ping_group_range") +
               now + QStringLiteral(" includes your group (id ") + group + QStringLiteral(").");
    // The new range takes in the user's group and keeps every group the present one allows.
    const QStringList bounds = range.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A missing bound reads as an empty string, whose conversion fails and leaves its flag false.
    bool lowOk = false, highOk = false;
    const qint64 low = bounds.value(0).toLongLong(&lowOk), high = bounds.value(1).toLongLong(&highOk);
    qint64 newLow = gid, newHigh = gid;
    // Only two numbers in ascending order are merged. With group 1000, "100 200" becomes "100
    // 1000", while "1 0", which allows no group, gives "1000 1000".
    if (bounds.size() == 2 && lowOk && highOk && low <= high) {
        newLow = std::min<qint64>(low, gid);
        newHigh = std::max<qint64>(high, gid);
    }
    const QString setting = QString::number(newLow) + QLatin1Char(' ') + QString::number(newHigh);
    return QStringLiteral("No ICMP socket can be opened, so monitoring is off. Do one of these, then start Nyvora "
                          "again:\n\n"
                          "Give the program the right to open raw ICMP sockets:\n"
                          "    sudo setcap cap_net_raw+ep ") +
           ShellWord(program) +
           QStringLiteral("\n\nor let your group (id ") + group + QStringLiteral(") open ICMP datagram sockets") + now +
           QStringLiteral(":\n    sudo sysctl -w net.ipv4.ping_group_range=\"") + setting +
           QStringLiteral("\"\nTo keep that setting after a restart, put the line\n"
                          "    net.ipv4.ping_group_range = ") +
           setting + QStringLiteral("\ninto a file in /etc/sysctl.d/.");
}

void TFormRequirements::FormShow() {
    Guard(ClassName, "FormShow", [&] {
        // Changing the flags of a shown window would hide it: only a window without them gets them.
        if (!(windowFlags() & Qt::WindowStaysOnTopHint)) setWindowFlag(Qt::WindowStaysOnTopHint, true);
        L_wVersion->setText(QSysInfo::kernelVersion());
        L_szDescription->setText(QSysInfo::prettyProductName());
        // On Linux each socket takes a file descriptor, so the limit on open files also bounds the
        // sockets.
        L_iMaxSockets->setText(QString::number(SysInfo::MaxOpenFiles()));
        L_szSystemStatus->setText(QStringLiteral("Running"));
        L_iMaxUdpDg->setText(QString::number(MaxUdpDatagram));
        // A socket that does not open is not an error here: it is what the window shows.
        const int raw = TryOpen(Sock::RawIcmp);
        // TryOpen returns an error number, so nonzero means the socket did not open.
        L_RawSocketsSupport->setText(raw ? QStringLiteral("No") : QStringLiteral("Yes"));
        L_SocketReturnCode->setText(raw ? Sock::ErrorText(raw) : QStringLiteral("Ok"));
        const int dgram = TryOpen(Sock::DgramIcmp);
        L_DgramSocketsSupport->setText(dgram ? QStringLiteral("No") : QStringLiteral("Yes"));
        L_DgramSocketReturnCode->setText(dgram ? Sock::ErrorText(dgram) : QStringLiteral("Ok"));
        // The kind the engine opened; before it started, the kind it would open.
        TIcmpSocket::TKind kind = FormIcmp ? FormIcmp->Kind() : TIcmpSocket::None;
        if (kind == TIcmpSocket::None) kind = TIcmpSocket::Available();
        L_IcmpSocketInUse->setText(TIcmpSocket::KindName(kind));
        // IPv6 addresses are probed through the same kind of socket of the IPv6 family, when
        // that opens.
        bool ip6 = FormIcmp && FormIcmp->Kind() != TIcmpSocket::None ? FormIcmp->Ip6() : false;
        // With a working engine its own answer stands. Otherwise a test socket is opened and
        // closed again, and when no IPv4 kind is available none is tried and the row reports none.
        if (!FormIcmp || FormIcmp->Kind() == TIcmpSocket::None) {
            const TSocket s6 = kind == TIcmpSocket::None ? INVALID_SOCKET
                               : Sock::Open(kind == TIcmpSocket::Raw ? Sock::RawIcmp : Sock::DgramIcmp, true);
            ip6 = s6 != INVALID_SOCKET;
            Sock::Close(s6);
        }
        L_Icmp6SocketInUse->setText(TIcmpSocket::KindName6(ip6 ? kind : TIcmpSocket::None));
        L_LocalIpAddress->setText(TFormIcmp::LocalIpAddress());
        L_LocalHostName->setText(TFormIcmp::LocalHostName());
        L_Advice->setText(Advice(kind, SysInfo::GroupId(), SysInfo::PingGroupRange(),
                                 QCoreApplication::applicationFilePath()));
        show();
        raise();
        // The window grows with what it has to say, the advice above all (measured once the
        // shown window has its fonts).
        layout()->activate();
        // Including the present size means a refresh never shrinks the window: one widened to 700
        // stays at 700 when the text needs 520.
        resize(std::max({width(), sizeHint().width(), 433}), std::max({height(), sizeHint().height(), 378}));
    });
}

void TFormRequirements::FormClose() {
    Guard(ClassName, "FormClose", [&] {
        if (FormRequirements == this) FormRequirements = nullptr;
    });
}
