#pragma once
// The services editor: adds, renames, renumbers and deletes the TCP and UDP entries of the
// services catalogue, with their command templates and client programs. Every change acts on
// the live catalogue at once and marks the model changed. The Ping entry is not shown. There is
// at most one editor; it goes when it is closed.
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TServiceTcpUdp;
class TFormDefaultIntProperties;

class TFormServices : public QDialog {
    Q_OBJECT
public:
    explicit TFormServices(QWidget* owner = nullptr);
    ~TFormServices() override;

    // Creates the editor when there is none (owned by owner) and shows it; a change of the TCP
    // services reloads the default interface dialog handed here.
    static TFormServices* Open(QWidget* owner, TFormDefaultIntProperties* defaults);

    void FormShow();
    void PageControl1Change();
    void SelectItem(int index);
    void LB_ServicesClick();
    void B_NewClick();
    void B_DeleteClick();
    void E_ProtocolNameKeyUp();
    void E_ProtocolNumberKeyUp();
    void M_CommandListKeyUp();
    void B_BrowseClick();
    void E_ClientProgramNameChange();
    void ServicesHaveChanged();
    void FormClose();

    // The entry shown in the fields, or none.
    TServiceTcpUdp* Current() const { return FCurrent; }
    bool ShowsTcp() const { return FTcp; }

    QTabWidget* PageControl1 = nullptr;
    QWidget* TS_Tcp = nullptr;
    QWidget* TS_Udp = nullptr;
    // The controls that move to whichever page is visible.
    QWidget* P_Controls = nullptr;
    QListWidget* LB_Services = nullptr;
    QLineEdit* E_ProtocolName = nullptr;
    QLineEdit* E_ProtocolNumber = nullptr;
    QPushButton* B_New = nullptr;
    QPushButton* B_Delete = nullptr;
    QPlainTextEdit* M_CommandList = nullptr;
    QLineEdit* E_ClientProgramName = nullptr;
    QPushButton* B_Browse = nullptr;
    QLabel* L_Monitored = nullptr;
    QListWidget* LB_Monitored = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Reloads its services when the TCP catalogue changes (gone with its owner: nothing to reload).
    QPointer<TFormDefaultIntProperties> FDefaults;
    void BuildLayout();
    void SetFieldsEnabled(bool enabled);
    void RefreshLine();

    // Set while the editor fills its fields, so their change signals write nothing back.
    int FLoading = 0;
    bool FTcp = true;
    TServiceTcpUdp* FCurrent = nullptr;
    // The current entry's port when it was selected or its field was last left valid.
    int FPortBeforeTyping = 0;
};

extern TFormServices* FormServices;
