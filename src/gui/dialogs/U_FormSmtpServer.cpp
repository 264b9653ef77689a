/*
 * Edits the mail settings of one SMTP server, whose address is fixed when the dialog is built. The
 * constructor fills the fields from the settings stored under that address, and nothing is written
 * until Ok. B_OkClick then checks the input, stores a newly typed password through MailSecrets and
 * only after that puts the settings and accepts. The password takes its own path: it is not part
 * of the settings record and is not loaded into the dialog.
 */
#include "gui/dialogs/U_FormSmtpServer.h"

#include "core/U_Guard.h"
#include "gui/common/U_Hint.h"
#include "monitor/U_SmtpServer.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const char* const ClassName = "TFormSmtpServer";

// Makes the letter after "&" in the label move the focus to the field. The CA row needs this in
// particular, since its field sits inside a layout and a form row gives no buddy to a layout.
QLabel* Buddy(const char* text, QWidget* field) {
    auto* l = new QLabel(QString::fromUtf8(text));
    l->setBuddy(field);
    return l;
}
} // namespace

// The address is trimmed once here, because FServer is the key for reading the settings, writing
// them and storing the password; all three have to use the same text.
TFormSmtpServer::TFormSmtpServer(const QString& serverAddress, QWidget* owner)
    : QDialog(owner), FServer(serverAddress.trimmed()) {
    Guard(ClassName, "FormCreate", [&] {
        setObjectName(QStringLiteral("FormSmtpServer"));
        setWindowTitle(QStringLiteral("Nyvora | SMTP Server ") + FServer);
        L_Server = Named(new QLabel(FServer), "L_Server");
        // Plain text keeps an address containing markup characters from being drawn as rich text.
        L_Server->setTextFormat(Qt::PlainText);
        E_Port = Named(new QLineEdit, "E_Port");
        // The validator limits typing but still lets unfinished input such as "0" stand, so
        // B_OkClick asks it again.
        E_Port->setValidator(new QIntValidator(1, 65535, E_Port));
        E_Port->setPlaceholderText(QStringLiteral("25"));
        SetHint(E_Port, QStringLiteral("TCP port of the SMTP server.\rEmpty is 25.|"));
        CB_StartTls = Named(new QComboBox, "CB_StartTls");
        // The order of the items is the numeric order of TStartTls: the index is cast to that type
        // on Ok and back when the dialog is filled.
        CB_StartTls->addItems({QStringLiteral("Off"), QStringLiteral("When offered"), QStringLiteral("Required")});
        SetHint(CB_StartTls, QStringLiteral("Encrypt the connection with STARTTLS.\r'Required' sends no mail to a "
                                            "server that cannot.|"));
        E_AuthUser = Named(new QLineEdit, "E_AuthUser");
        SetHint(E_AuthUser, QStringLiteral("User name of the login (AUTH PLAIN or LOGIN).\rEmpty: no login.\r"
                                           "A login needs STARTTLS.|"));
        E_Password = Named(new QLineEdit, "E_Password");
        E_Password->setEchoMode(QLineEdit::Password);
        E_Password->setPlaceholderText(QStringLiteral("unchanged"));
        SetHint(E_Password, QStringLiteral("Password of the login; empty keeps the stored one.\rKept in the "
                                           "Secret Service, or in a file only you can read.|"));
        E_CaFile = Named(new QLineEdit, "E_CaFile");
        E_CaFile->setPlaceholderText(QStringLiteral("the system's CA certificates"));
        SetHint(E_CaFile, QStringLiteral("File of CA certificates the server's certificate must come from.\r"
                                         "Empty: the system's.|"));
        B_BrowseCa = Named(new QPushButton(QStringLiteral("&Browse...")), "B_BrowseCa");
        E_TlsName = Named(new QLineEdit, "E_TlsName");
        E_TlsName->setPlaceholderText(FServer);
        SetHint(E_TlsName, QStringLiteral("Host name the server's certificate must carry.\rEmpty: its address.|"));
        L_Status = Named(new QLabel, "L_Status");
        // The status line also shows error text returned by the password store, which must appear
        // literally.
        L_Status->setTextFormat(Qt::PlainText);
        L_Status->setWordWrap(true);
        B_Ok = Named(new QPushButton(QStringLiteral("&Ok")), "B_Ok");
        B_Cancel = Named(new QPushButton(QStringLiteral("&Cancel")), "B_Cancel");
        B_Ok->setDefault(true);

        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("SMTP server :"), L_Server);
        form->addRow(Buddy("&Port :", E_Port), E_Port);
        form->addRow(Buddy("&STARTTLS :", CB_StartTls), CB_StartTls);
        form->addRow(Buddy("&User :", E_AuthUser), E_AuthUser);
        form->addRow(Buddy("Pass&word :", E_Password), E_Password);
        auto* ca = new QHBoxLayout;
        ca->addWidget(E_CaFile, 1);
        ca->addWidget(B_BrowseCa);
        form->addRow(Buddy("C&A file :", E_CaFile), ca);
        form->addRow(Buddy("Certificate &name :", E_TlsName), E_TlsName);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(B_Ok);
        buttons->addWidget(B_Cancel);
        auto* l = new QVBoxLayout(this);
        l->addLayout(form);
        l->addWidget(L_Status);
        l->addLayout(buttons);
        // The tab order is set after the layouts are in place, because setTabOrder needs both
        // widgets in the same window and the layouts are what give them their parent.
        setTabOrder(E_Port, CB_StartTls);
        setTabOrder(CB_StartTls, E_AuthUser);
        setTabOrder(E_AuthUser, E_Password);
        setTabOrder(E_Password, E_CaFile);
        setTabOrder(E_CaFile, B_BrowseCa);
        setTabOrder(B_BrowseCa, E_TlsName);
        setTabOrder(E_TlsName, B_Ok);
        setTabOrder(B_Ok, B_Cancel);

        const TSmtpServerSettings s = TSmtpServerSettings::Get(FServer);
        // Port 0 means that none was set; the field then stays empty and shows the placeholder 25.
        if (s.Port > 0) E_Port->setText(QString::number(s.Port));
        CB_StartTls->setCurrentIndex(int(s.StartTls));
        E_AuthUser->setText(s.AuthUser);
        E_CaFile->setText(s.CaFile);
        E_TlsName->setText(s.TlsName);
        E_Port->setFocus();

        connect(B_Ok, &QPushButton::clicked, this, [this] { B_OkClick(); });
        connect(B_Cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(B_BrowseCa, &QPushButton::clicked, this, &TFormSmtpServer::B_BrowseCaClick);
    });
}

void TFormSmtpServer::B_BrowseCaClick() {
    Guard(ClassName, "B_BrowseCaClick", [&] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("CA certificates"), E_CaFile->text(),
                                                          QStringLiteral("Certificates (*.pem *.crt);;All files (*)"));
        // A cancelled file dialog returns an empty name, and the path already entered is kept.
        if (!file.isEmpty()) E_CaFile->setText(file);
    });
}

// Returns true only when the settings were put and the dialog accepted. After bad input or a
// failed password store it returns false, with the reason in L_Status and the dialog still open.
bool TFormSmtpServer::B_OkClick() {
    bool done = false;
    Guard(ClassName, "B_OkClick", [&] {
        const QString port = E_Port->text().trimmed();
        int pos = 0;
        // validate takes its text by non-const reference and may alter it, so it gets a copy.
        QString p = port;
        if (!port.isEmpty() && E_Port->validator()->validate(p, pos) != QValidator::Acceptable) {
            L_Status->setText(QStringLiteral("The port is a number from 1 to 65535."));
            E_Port->setFocus();
            return;
        }
        const QString user = E_AuthUser->text().trimmed();
        if (user.contains(QLatin1Char(' ')) || user.contains(QLatin1Char('\t'))) {
            L_Status->setText(QStringLiteral("The user name holds no blanks."));
            E_AuthUser->setFocus();
            return;
        }
        TSmtpServerSettings s;
        // An empty field converts to 0, which the constructor shows as an empty field again next
        // time.
        s.Port = port.toInt();
        s.StartTls = TSmtpServerSettings::TStartTls(CB_StartTls->currentIndex());
        s.AuthUser = user;
        s.CaFile = E_CaFile->text().trimmed();
        s.TlsName = E_TlsName->text().trimmed();
        // Unlike the other fields it is not trimmed, since blanks can be part of a password.
        const QString password = E_Password->text();
        // An empty password leaves the stored one alone. Without a user name there is no login to
        // store it for, so a typed password is passed over.
        if (!password.isEmpty() && !user.isEmpty()) {
            // The Secret Service answers asynchronously; the dialog waits for it, shown and usable.
            bool answered = false, stored = false;
            QString where, error;
            QEventLoop loop;
            // The nested loop runs other events, and one of them may destroy the dialog. This
            // pointer turns null in that case.
            QPointer<TFormSmtpServer> self(this);
            MailSecrets::StorePassword(FServer, user, password, &loop,
                                       [&](bool ok, const QString& w, const QString& e) {
                                           // The callback writes to locals of this call, which
                                           // stay alive because the function does not go on before
                                           // the answer has come.
                                           answered = true;
                                           stored = ok;
                                           where = w;
                                           error = e;
                                           loop.quit();
                                       });
            // The answer may arrive before StorePassword returns. quit() has no effect on a loop
            // not yet started, so exec() would then wait for an answer that had already come.
            if (!answered) loop.exec();
            // Nothing after this point may touch a member once the dialog is gone; done is a local
            // and still false.
            if (!self) return;
            if (!stored) {
                L_Status->setText(QStringLiteral("The password could not be stored in ") + where +
                                  QStringLiteral(": ") + error);
                // Leaves before Put, so the new settings are not saved with a login whose password
                // is missing.
                return;
            }
            // Once stored, the password does not stay in the field, and a further Ok would not
            // store it again.
            E_Password->clear();
        }
        TSmtpServerSettings::Put(FServer, s);
        done = true;
        accept();
    });
    return done;
}
