#pragma once
// The Default Interface Properties dialog: the settings every node interface with "Use Default
// Properties" follows (alarm actions, mail, ping, the services to monitor, reports). Unlike the
// Properties window it works on a copy in its controls: nothing reaches the default interface
// until "&Ok", and "&Cancel" drops the edits.
#include "gui/dialogs/U_IntSettingsPages.h"

#include <QDialog>

class QPushButton;
class QTabWidget;
class TDefaultNodeInt;

class TFormDefaultIntProperties : public QDialog, public TIntSettingsPages {
    Q_OBJECT
public:
    explicit TFormDefaultIntProperties(QWidget* owner = nullptr);

    void ShowForm();
    void LoadServices();
    // The four checked fields; "&Ok" follows the result.
    bool ValidateAll();
    void SaveSettings(TDefaultNodeInt* d);
    void B_OKClick();
    void B_CancelClick();
    void B_SendTestMailClick();
    void E_RetriesKeyUp();
    void E_TimeoutKeyUp();
    void E_SmtpServerKeyUp();
    void E_IcmpDataSizeKeyUp();
    void LB_TcpServicesClick();
    void LB_IcmpServicesClick();
    void B_AddServiceClick();
    void B_RemoveServiceClick();
    void LB_TcpServicesDblClick();
    void LB_IcmpServicesDblClick();
    void LB_ActiveServicesDblClick();

    QTabWidget* PageControl1 = nullptr;
    QPushButton* B_OK = nullptr;
    QPushButton* B_Cancel = nullptr;

Q_SIGNALS:
    // "&Ok" stored another ping time-out: the turnaround graph draws its time-out line anew.
    void TimeoutChanged();

protected:
    // Escape is "&Cancel".
    void reject() override;

private:
    void BuildLayout();
    void AddEntry(QListWidget* list);
};
