#pragma once
// The interface settings pages that the Properties window and the Default Interface Properties
// dialog share: "Alarms", "Mail", "Ping", "Services" and "Reports", each one group box on a tab
// of its own, with their controls, hints and layout, the loading of the fields from a settings
// record and the filling of the two catalogue lists. The two windows differ in a few control
// names, captions and hints, which TIntSettingsTexts carries; what the edits do stays with each
// window (one writes at once, the other on "&Ok").
#include <QString>
#include <QStringList>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TSettings;

struct TIntSettingsTexts {
    const char* PingCaption;   // the ping tab's caption
    const char* GroupCaption;  // the title of every group box
    const char* AlarmsHint;
    const char* MailHint;
    const char* PingHint;
    const char* ServicesHint;
    const char* ReportsHint;   // nullptr: the group has no hint
    // Object names of the four alarm check boxes and of the test mail button, with its caption.
    const char* BeepSpeakerName;
    const char* RestoreWindowName;
    const char* SendMailName;
    const char* AlarmsName;
    const char* TestMailName;
    const char* TestMailCaption;
};

class TIntSettingsPages {
public:
    // Appends the five tabs to tabs.
    void BuildSettingsPages(QTabWidget* tabs, const TIntSettingsTexts& texts);
    // Mail, alarm, ping and report fields from s; the checked fields turn white.
    void LoadSettingsFields(const TSettings& s);
    // LB_TcpServices and LB_IcmpServices: the catalogue's TCP and ICMP entries in catalogue
    // order, each shown by its description and holding its entry.
    void LoadCatalogue();
    // The lines of M_ToAddresses that are not blank after trimming, each as typed.
    QStringList Recipients() const;

    QWidget* TS_Alarms = nullptr;
    QWidget* TS_Mail = nullptr;
    QWidget* TS_Ping = nullptr;
    QWidget* TS_Services = nullptr;
    QWidget* TS_Reports = nullptr;
    // "Alarms".
    QGroupBox* GB_Alarms = nullptr;
    QLineEdit* E_Retries = nullptr;
    QLineEdit* E_Timeout = nullptr;
    QCheckBox* CB_BeepSpeaker = nullptr;
    QCheckBox* CB_RestoreWindow = nullptr;
    QCheckBox* CB_SendMail = nullptr;
    QCheckBox* CB_Alarms = nullptr;
    // "Mail".
    QGroupBox* GB_Mail = nullptr;
    QLineEdit* E_SmtpServer = nullptr;
    // Opens the settings of the server named in E_SmtpServer (port, STARTTLS, login).
    QPushButton* B_SmtpServer = nullptr;
    QPlainTextEdit* M_ToAddresses = nullptr;
    QLineEdit* E_FromAddress = nullptr;
    QLineEdit* E_SmtpClient = nullptr;
    QPlainTextEdit* M_Message = nullptr;
    QPushButton* B_SendTestMail = nullptr;
    // "Ping".
    QGroupBox* GB_Ping = nullptr;
    QLineEdit* E_IcmpDataSize = nullptr;
    // "Services".
    QGroupBox* GB_Services = nullptr;
    QListWidget* LB_IcmpServices = nullptr;
    QListWidget* LB_TcpServices = nullptr;
    QPushButton* B_AddService = nullptr;
    QPushButton* B_RemoveService = nullptr;
    QListWidget* LB_ActiveServices = nullptr;
    // "Reports".
    QGroupBox* GB_Report = nullptr;
    QCheckBox* CB_IncludeInReport = nullptr;
};

// List items that carry an object (catalogue entry or monitored service) beside their text.
QListWidgetItem* ObjectItem(const QString& text, void* object);
void* ItemObject(const QListWidgetItem* item);
// The lines of a memo; an empty memo gives no lines.
QStringList MemoLines(const QPlainTextEdit* memo);
void SetMemoLines(QPlainTextEdit* memo, const QStringList& lines);
