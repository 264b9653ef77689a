#include "gui/tools/U_FormSnmpMan.h"

#include "tools/U_SocketErrorText.h"
#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "core/U_Guard.h"
#include "gui/common/U_Hint.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "tools/U_AsnBer.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString ClassText = QStringLiteral("TFormSnmpMan");
} // namespace

QString TFormSnmpMan::WindowHint() {
    return QStringLiteral(
        "The purpose of this window is to test the response\rof a node at a specified service and to "
        "watch the respons.|");
}

TFormSnmpMan::TFormSnmpMan(QWidget* owner) : QWidget(owner, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FormSnmpMan"));
    setWindowTitle(QStringLiteral("Nyvora | Snmp Manager"));
    setAttribute(Qt::WA_DeleteOnClose);
    SetHint(this, WindowHint());
    auto* layout = new QVBoxLayout(this);

    GB_ConnectTo = Named(new QGroupBox(QStringLiteral("Connect To :"), this), "GB_ConnectTo");
    auto* grid = new QGridLayout(GB_ConnectTo);
    L_IpAddress = Named(new QLabel(QStringLiteral("Ip Address : "), GB_ConnectTo), "L_IpAddress");
    E_IpAddress = Named(new QLineEdit(GB_ConnectTo), "E_IpAddress");
    SetHint(E_IpAddress, QStringLiteral("Ip Address of the node to be tested.|"));
    Label1 = Named(new QLabel(QStringLiteral("Snmp version :"), GB_ConnectTo), "Label1");
    E_SnmpVersion = Named(new QLineEdit(QStringLiteral("1"), GB_ConnectTo), "E_SnmpVersion");
    Label2 = Named(new QLabel(QStringLiteral("Community string :"), GB_ConnectTo), "Label2");
    E_CommunityString = Named(new QLineEdit(QStringLiteral("public"), GB_ConnectTo), "E_CommunityString");
    Label3 = Named(new QLabel(QStringLiteral("Object Identifier"), GB_ConnectTo), "Label3");
    E_ObjectIdentifier = Named(new QLineEdit(QStringLiteral("612113"), GB_ConnectTo), "E_ObjectIdentifier");
    Label4 = Named(new QLabel(QStringLiteral("612113"), GB_ConnectTo), "Label4");
    B_Send = Named(new QPushButton(QStringLiteral("&Send"), GB_ConnectTo), "B_Send");
    SetHint(
        B_Send,
        QStringLiteral("Use this button to send data to the selected host.\rYou have to open a connection to "
                       "that host first.|"));
    grid->addWidget(L_IpAddress, 0, 0);
    grid->addWidget(E_IpAddress, 0, 1);
    grid->addWidget(B_Send, 0, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(E_SnmpVersion, 1, 1);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(E_CommunityString, 2, 1);
    grid->addWidget(Label3, 3, 0);
    grid->addWidget(E_ObjectIdentifier, 3, 1);
    grid->addWidget(Label4, 3, 2);
    layout->addWidget(GB_ConnectTo);

    GB_Results = Named(new QGroupBox(QStringLiteral("Results :"), this), "GB_Results");
    auto* results = new QVBoxLayout(GB_Results);
    M_Results = Named(new QPlainTextEdit(GB_Results), "M_Results");
    M_Results->setReadOnly(true);
    M_Results->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetHint(M_Results, QStringLiteral("This panel shows the responses of the selected \rremote host.|"));
    results->addWidget(M_Results);
    layout->addWidget(GB_Results, 1);

    connect(E_IpAddress, &QLineEdit::textEdited, this, &TFormSnmpMan::E_IpAddressKeyUp);
    connect(B_Send, &QPushButton::clicked, this, &TFormSnmpMan::B_SendClick);
    resize(420, 360);
    setFixedSize(size());
    FormCreate();
}

TFormSnmpMan::~TFormSnmpMan() {
    Guard("TFormSnmpMan", "FormDestroy", [&] { CloseSocket(); });
}

void TFormSnmpMan::FormCreate() {
    Guard("TFormSnmpMan", "FormCreate", [&] { Buffer = QByteArray(BufferSize, '\0'); });
}

void TFormSnmpMan::CloseSocket() {
    Sock::Close(Socket);
    Socket = INVALID_SOCKET;
}

void TFormSnmpMan::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TFormSnmpMan::FormShow() {
    Guard("TFormSnmpMan", "FormShow", [&] {
        if (TNode* node = TNode::GetSelected(); node && !node->Interfaces.empty())
            if (auto* first = dynamic_cast<TNodeInt*>(node->Interfaces.front()))
                E_IpAddress->setText(first->IpAddress);
        TargetAddressText = E_IpAddress->text();
        ConnectTo();
    });
}

void TFormSnmpMan::ConnectTo() {
    Guard("TFormSnmpMan", "ConnectTo", [&] {
        CloseSocket(); // a second showing aims a new socket, the old one is given up
        Socket = Sock::Open(Sock::Udp);
        if (Socket == INVALID_SOCKET) {
            ReportBug("TFormSnmpMan", "ConnectTo", QStringLiteral("cannot create receiving socket"));
            return;
        }
        if (Sock::AsyncSelect(Socket, this, FD_ALL) != 0)
            ReportBug("TFormSnmpMan", "ConnectTo", QStringLiteral("cannot SyncSelect on CommSocket"));
        Target.Address = Sock::InetAddr(TargetAddressText);
        Target.Port = uint16_t(TargetPort);
        if (Sock::Connect(Socket, Target) != 0)
            ReportBug("TFormSnmpMan", "ConnectTo",
                      QStringLiteral("connect error: ") + QString::number(Sock::LastError()));
    });
}

void TFormSnmpMan::E_IpAddressKeyUp() {
    Guard("TFormSnmpMan", "E_IpAddressKeyUp", [&] {
        QString address;
        ValidateFieldIp(E_IpAddress, address);
    });
}

void TFormSnmpMan::B_SendClick() {
    Guard("TFormSnmpMan", "B_SendClick", [&] {
        bool ok = false;
        const int version = E_SnmpVersion->text().toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'") + E_SnmpVersion->text() +
                                QStringLiteral("' is not a valid integer value"));
        const QByteArray message = TAsnBerCode::AsnMessage(
            int64_t(version) - 1, E_CommunityString->text().toUtf8(), E_ObjectIdentifier->text());
        TAsnBerDecode::AsnMessage(message);
        Send(message);
    });
}

void TFormSnmpMan::Send(const QByteArray& message) {
    Guard("TFormSnmpMan", "Send", [&] {
        const int n = Sock::Send(Socket, message.constData(), int(message.size()));
        if (n < 0)
            Info(QStringLiteral("Error in Send : ") + Sock::ErrorText(Sock::LastError()));
        else
            Info(QString::number(n) + QStringLiteral(" bytes sent"));
    });
}

void TFormSnmpMan::Info(const QString& text) {
    M_Results->appendPlainText(text);
}

void TFormSnmpMan::SocketEvent(TSocket socket, int event, int error) {
    if (socket != Socket) return;
    Receive(event, error);
}

void TFormSnmpMan::Receive(int event, int error) {
    Guard("TFormSnmpMan", "Receive", [&] {
        if (error > 10000) {
            if (const QString text = SocketErrorText(ClassText, event); !text.isEmpty()) Info(text);
            return;
        }
        switch (event) {
        case FD_READ: {
            const int n = Sock::Recv(Socket, Buffer.data(), BufferSize);
            if (n < 0) {
                Info(ClassText + QStringLiteral("Error in Read "));
                break;
            }
            ReceivedCount = n;
            ReceivedMessage = QByteArray(Buffer.constData(), n);
            TAsnBerDecode::AsnMessage(ReceivedMessage);
            break;
        }
        case FD_WRITE:
            Info(QStringLiteral("Ready to send data"));
            break;
        case FD_ACCEPT:
            Info(QStringLiteral("Connection requested, ignored"));
            break;
        case FD_CONNECT:
            Info(QStringLiteral("Got Connection on server port ") + QString::number(Socket));
            break;
        case FD_CLOSE:
            Info(QStringLiteral("Connection closed"));
            CloseSocket();
            break;
        default:
            break;
        }
    });
}
