#include "gui/tools/U_FormPortTester.h"

#include "tools/U_SocketErrorText.h"
#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "core/U_Guard.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Services.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
const QString ClassText = QStringLiteral("TFormPortTester");
const QString OpenCaption = QStringLiteral("&Open");
const QString CloseCaption = QStringLiteral("&Close");
} // namespace

// ---------------------------------------------------------------- testers

TPortTester::TPortTester(QLineEdit* address, QComboBox* services, QLineEdit* port, QComboBox* dataToSend,
                         QPlainTextEdit* results)
    : Buffer(BufferSize, '\0'), E_IpAddress(address), CB_Services(services), E_PortNumber(port),
      CB_DataToSend(dataToSend), M_Results(results) {}

TPortTester::~TPortTester() {
    Guard("TPortTester", "Destroy", [&] { CloseSocket(); });
}

void TPortTester::CloseSocket() {
    Sock::Close(Socket);
    Socket = INVALID_SOCKET;
}

void TPortTester::Info(const QString& text) {
    M_Results->appendPlainText(text);
}

void TPortTester::Open(Sock::TKind kind) {
    // An earlier connection or datagram socket is given up, not left open behind the new one.
    CloseSocket();
    // The socket's family is the address's: an IPv6 text gets an IPv6 socket. A text that is
    // no address stays the IPv4 "none" address, which the connect refuses.
    if (!Sock::ParseAddress(E_IpAddress->text(), Destination)) Destination = TInetAddr{INADDR_NONE_, 0};
    Socket = Sock::Open(kind, Destination.V6);
}

void TPortTester::ConnectTo() {
    Guard("TPortTester", "ConnectTo", [&] {
        DestinationText = E_IpAddress->text();
        bool ok = false;
        const int port = E_PortNumber->text().trimmed().toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'") + E_PortNumber->text() +
                                QStringLiteral("' is not a valid integer value"));
        DestinationPort = port;
        if (Socket == INVALID_SOCKET) {
            ReportBug("TPortTester", "ConnectTo", QStringLiteral("cannot create receiving socket"));
            return;
        }
        if (Sock::AsyncSelect(Socket, this, FD_ALL) != 0)
            ReportBug("TPortTester", "ConnectTo", QStringLiteral("cannot SyncSelect on CommSocket"));
        Destination.Port = uint16_t(DestinationPort);
        if (Sock::Connect(Socket, Destination) == 0) return;
        const int error = Sock::LastError();
        if (error == WSAEWOULDBLOCK) return; // the outcome arrives as FD_CONNECT
        // Refused at once (an address that cannot be reached from here): said as the late
        // failure of a connect would be.
        ReportBug("TPortTester", "ConnectTo", QStringLiteral("connect error :") + QString::number(error));
        const TSocket s = Socket;
        QMetaObject::invokeMethod(
            M_Results,
            [this, s, error] {
                if (Socket == s) SocketEvent(s, FD_CONNECT, error);
            },
            Qt::QueuedConnection);
    });
}

void TPortTester::Send(const QString& text) {
    Guard("TPortTester", "Send", [&] {
        const QByteArray bytes = text.toUtf8();
        const int n = Sock::Send(Socket, bytes.constData(), int(bytes.size()));
        if (n < 0)
            Info(QStringLiteral("Error in Send : ") + Sock::ErrorText(Sock::LastError()));
        else
            Info(QString::number(n) + QStringLiteral(" bytes sent"));
    });
}

void TPortTester::ShutdownSend() {
    Guard("TPortTester", "ShutdownSend", [&] { Sock::ShutdownSend(Socket); });
}

template <class T> void TPortTester::LoadEntries() {
    CB_Services->clear();
    FEntries.clear();
    for (TService* s : *ServicesList)
        if (auto* entry = dynamic_cast<T*>(s)) {
            FEntries.push_back(entry);
            CB_Services->addItem(entry->Name);
        }
    if (FEntries.empty()) return;
    CB_Services->setCurrentIndex(0);
    SelectService(FEntries.front());
}

TServiceTcpUdp* TPortTester::EntryAt(int index) const {
    if (index < 0 || size_t(index) >= FEntries.size()) return nullptr;
    // The services editor may have removed the entry since the list was filled.
    return ServicesList->Contains(FEntries[size_t(index)]) ? FEntries[size_t(index)] : nullptr;
}

void TPortTester::SelectService(TServiceTcpUdp* entry) {
    Guard("TPortTester", "SelectService", [&] {
        if (!entry) return;
        E_PortNumber->setText(QString::number(entry->Port));
        SetFieldColor(E_PortNumber, clWhite);
        CB_DataToSend->clear();
        CB_DataToSend->addItems(entry->Commands);
        CB_DataToSend->setEditText(entry->Commands.isEmpty() ? QString() : entry->Commands.first());
    });
}

void TPortTester::SocketEvent(TSocket socket, int event, int error) {
    if (socket != Socket) return;
    Receive(event, error);
}

void TPortTester::Receive(int event, int error) {
    Guard("TPortTester", "Receive", [&] {
        if (error > 10000) {
            if (const QString text = SocketErrorText(ClassText, event); !text.isEmpty()) Info(text);
            return;
        }
        switch (event) {
        case FD_READ: {
            const int n = Sock::Recv(Socket, Buffer.data(), BufferLength);
            if (n < 0) {
                Info(ClassText + QStringLiteral("Error in Read "));
                break;
            }
            // The last two bytes are the line end.
            Info(QStringLiteral("received data : ") + QString::fromUtf8(Buffer.constData(), qMax(0, n - 2)));
            break;
        }
        case FD_WRITE:
            Info(QStringLiteral("Ready to send data"));
            break;
        case FD_ACCEPT:
            Info(QStringLiteral("Connection requested, ignored"));
            break;
        case FD_CONNECT:
            Info(QStringLiteral("Got Connection on server port ") + QString::number(DestinationPort));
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

void TPortTesterTcp::ConnectTo() {
    Guard("TPortTesterTcp", "ConnectTo", [&] {
        Open(Sock::Tcp);
        TPortTester::ConnectTo();
    });
}

void TPortTesterTcp::LoadServices() {
    Guard("TPortTesterTcp", "LoadServices", [&] { LoadEntries<TServiceTcp>(); });
}

void TPortTesterUdp::ConnectTo() {
    Guard("TPortTesterUdp", "ConnectTo", [&] {
        Open(Sock::Udp);
        TPortTester::ConnectTo();
    });
}

void TPortTesterUdp::Send(const QString& text) {
    Guard("TPortTesterUdp", "Send", [&] {
        ConnectTo();
        TPortTester::Send(text);
    });
}

void TPortTesterUdp::LoadServices() {
    Guard("TPortTesterUdp", "LoadServices", [&] { LoadEntries<TServiceUdp>(); });
}

// ---------------------------------------------------------------- window

TFormPortTester::TFormPortTester(QWidget* owner) : QWidget(owner, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FormPortTester"));
    setWindowTitle(QStringLiteral("Nyvora | Port Tester"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);
    TS_Tcp = BuildPage(QStringLiteral("Tcp"), E_IpAddressTcp, CB_ServicesTcp, E_PortNumberTcp, B_Connect,
                       CB_DataToSendTcp, B_SendTcp, M_ResultsTcp, "Tcp");
    TS_Udp = BuildPage(QStringLiteral("Udp"), E_IpAddressUdp, CB_ServicesUdp, E_PortNumberUdp, B_ConnectUdp,
                       CB_DataToSendUdp, B_SendUdp, M_ResultsUdp, "Udp");
    B_Connect->setObjectName(QStringLiteral("B_Connect"));
    B_ConnectUdp->setEnabled(false);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TFormPortTester::PageControl1Change);
    connect(B_Connect, &QPushButton::clicked, this, &TFormPortTester::B_ConnectClick);
    connect(B_ConnectUdp, &QPushButton::clicked, this, &TFormPortTester::B_ConnectClick);
    // A dialog-bordered window: fixed size.
    resize(480, 380);
    setFixedSize(size());
}

TFormPortTester::~TFormPortTester() {
    Guard("TFormPortTester", "FormClose", [&] {
        Current = nullptr;
        TesterTcp.reset();
        TesterUdp.reset();
    });
}

QWidget* TFormPortTester::BuildPage(const QString& title, QLineEdit*& address, QComboBox*& services,
                                    QLineEdit*& port, QPushButton*& open, QComboBox*& data,
                                    QPushButton*& send, QPlainTextEdit*& results, const char* suffix) {
    const auto name = [suffix](const char* base) -> QString { return QLatin1String(base) + QLatin1String(suffix); };
    auto* page = new QWidget(PageControl1);
    page->setObjectName(QStringLiteral("TS_") + QLatin1String(suffix));
    auto* grid = new QGridLayout(page);
    address = new QLineEdit(page);
    address->setObjectName(name("E_IpAddress"));
    services = new QComboBox(page);
    services->setObjectName(name("CB_Services"));
    port = new QLineEdit(page);
    port->setObjectName(name("E_PortNumber"));
    port->setMaximumWidth(70);
    open = new QPushButton(OpenCaption, page);
    open->setObjectName(name("B_Connect"));
    data = new QComboBox(page);
    data->setObjectName(name("CB_DataToSend"));
    data->setEditable(true);
    data->setInsertPolicy(QComboBox::NoInsert);
    send = new QPushButton(QStringLiteral("&Send"), page);
    send->setObjectName(name("B_Send"));
    results = new QPlainTextEdit(page);
    results->setObjectName(name("M_Results"));
    results->setReadOnly(true);
    grid->addWidget(new QLabel(QStringLiteral("Ip Address :"), page), 0, 0);
    grid->addWidget(address, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Service :"), page), 0, 2);
    grid->addWidget(services, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Port :"), page), 1, 0);
    grid->addWidget(port, 1, 1, Qt::AlignLeft);
    grid->addWidget(open, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Data :"), page), 2, 0);
    grid->addWidget(data, 2, 1, 1, 2);
    grid->addWidget(send, 2, 3);
    grid->addWidget(results, 3, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    PageControl1->addTab(page, title);

    QLineEdit* portField = port;
    QLineEdit* addressField = address;
    connect(port, &QLineEdit::textEdited, this, [this, portField] { E_PortNumberKeyUp(portField); });
    connect(address, &QLineEdit::textEdited, this, [this, addressField] { E_IpAddressKeyUp(addressField); });
    connect(send, &QPushButton::clicked, this, &TFormPortTester::B_SendClick);
    // Enter in the data field sends the line (and goes no further: the combo would pass it on).
    data->lineEdit()->installEventFilter(this);
    const bool tcp = QLatin1String(suffix) == QLatin1String("Tcp");
    connect(services, &QComboBox::activated, this, [this, tcp] {
        CB_ServicesTcpChange(tcp ? static_cast<TPortTester*>(TesterTcp.get()) : TesterUdp.get());
    });
    return page;
}

bool TFormPortTester::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == CB_DataToSendTcp->lineEdit() || watched == CB_DataToSendUdp->lineEdit())) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            B_SendClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormPortTester::Init() {
    Guard("TFormPortTester", "Init", [&] {
        TesterTcp = std::make_unique<TPortTesterTcp>(E_IpAddressTcp, CB_ServicesTcp, E_PortNumberTcp,
                                                     CB_DataToSendTcp, M_ResultsTcp);
        TesterUdp = std::make_unique<TPortTesterUdp>(E_IpAddressUdp, CB_ServicesUdp, E_PortNumberUdp,
                                                     CB_DataToSendUdp, M_ResultsUdp);
        TesterTcp->LoadServices();
        TesterUdp->LoadServices();
        Current = TesterTcp.get();
    });
}

void TFormPortTester::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TFormPortTester::FormShow() {
    Guard("TFormPortTester", "FormShow", [&] {
        if (TNode* node = TNode::GetSelected(); node && !node->Interfaces.empty())
            if (auto* first = dynamic_cast<TNodeInt*>(node->Interfaces.front())) {
                E_IpAddressTcp->setText(first->IpAddress);
                E_IpAddressUdp->setText(first->IpAddress);
            }
        PageControl1->setCurrentWidget(TS_Tcp);
        Current = TesterTcp.get();
    });
}

void TFormPortTester::PageControl1Change() {
    Guard("TFormPortTester", "PageControl1Change", [&] {
        Current = PageControl1->currentWidget() == TS_Udp ? static_cast<TPortTester*>(TesterUdp.get())
                                                          : TesterTcp.get();
    });
}

void TFormPortTester::B_ConnectClick() {
    Guard("TFormPortTester", "B_ConnectClick", [&] {
        if (!Current) return;
        auto* button = Current == TesterUdp.get() ? B_ConnectUdp : B_Connect;
        if (button->text() == OpenCaption) {
            Current->ConnectTo();
            button->setText(CloseCaption);
        } else {
            Current->ShutdownSend();
            button->setText(OpenCaption);
        }
    });
}

void TFormPortTester::B_SendClick() {
    Guard("TFormPortTester", "B_SendClick", [&] {
        if (!Current) return;
        Current->Send(Current->CB_DataToSend->currentText() + QStringLiteral("\r\n"));
    });
}

void TFormPortTester::CB_ServicesTcpChange(TPortTester* tester) {
    Guard("TFormPortTester", "CB_ServicesTcpChange", [&] {
        if (tester) tester->SelectService(tester->EntryAt(tester->CB_Services->currentIndex()));
    });
}

void TFormPortTester::E_PortNumberKeyUp(QLineEdit* field) {
    Guard("TFormPortTester", "E_PortNumberKeyUp", [&] {
        int value = 0;
        ValidateFieldInt(field, 1, MaxPort, value);
    });
}

void TFormPortTester::E_IpAddressKeyUp(QLineEdit* field) {
    Guard("TFormPortTester", "E_IpAddressKeyUp", [&] {
        QString address;
        ValidateFieldHostIp(field, address);
    });
}
