#pragma once
// The Requirements window: what the program needs from the system and what this system offers,
// above all whether an ICMP socket can be opened, which the probes cannot do without. When
// neither kind opens it says exactly what the user can do about it. It lives from its menu
// command (or the ICMP engine's failed start) until it is closed.
#include "platform/P_IcmpSocket.h"

#include <QDialog>

class QGroupBox;
class QLabel;

class TFormRequirements : public QDialog {
    Q_OBJECT
public:
    explicit TFormRequirements(QWidget* owner = nullptr);
    ~TFormRequirements() override;

    // Creates the window when there is none (owned by owner), then fills and shows it.
    static TFormRequirements* Open(QWidget* owner);

    void FormShow();
    void FormClose();

    // What the window says about the ICMP socket of kind inUse (None: none opens). gid is the
    // user's group, range the current net.ipv4.ping_group_range ("low high"), program the
    // executable the capability is given to.
    static QString Advice(TIcmpSocket::TKind inUse, uint32_t gid, const QString& range, const QString& program);

    QGroupBox* GB_Requires = nullptr;
    QGroupBox* GB_Reports = nullptr;
    QGroupBox* GB_Advice = nullptr;
    QLabel* L_wVersion = nullptr;
    QLabel* L_szDescription = nullptr;
    QLabel* L_iMaxSockets = nullptr;
    QLabel* L_szSystemStatus = nullptr;
    QLabel* L_iMaxUdpDg = nullptr;
    QLabel* L_RawSocketsSupport = nullptr;
    QLabel* L_SocketReturnCode = nullptr;
    QLabel* L_DgramSocketsSupport = nullptr;
    QLabel* L_DgramSocketReturnCode = nullptr;
    QLabel* L_IcmpSocketInUse = nullptr;
    QLabel* L_LocalHostName = nullptr;
    QLabel* L_LocalIpAddress = nullptr;
    QLabel* L_Icmp6SocketInUse = nullptr;
    QLabel* L_Advice = nullptr;

private:
    void BuildLayout();
};

extern TFormRequirements* FormRequirements;
