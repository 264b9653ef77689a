/*
 * Turns a message number and up to two texts into the wording a user sees, stores caption, group
 * title and text in the object's fields, and then emits Shown so that a listener can read them.
 * The wording lookup is static and changes nothing, while Show is the step that fills the fields.
 * When no interface is registered, the message also goes to standard error.
 */
#include "core/U_Error.h"
#include "platform/P_Journal.h"

#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_Guard.h"

#include <cstdio>

TError* Error = nullptr;

// The two texts change roles with the number: for 4, data is the rejected value and subject its
// kind; for 6, subject is the file's name and data its type, which is how TFile::Valid passes
// them.
QString TError::MessageText(int number, const QString& data, const QString& subject) {
    const QString appName = App ? App->AppName : QStringLiteral("Nyvora");
    switch (number) {
    case 1: return QStringLiteral("Timeout value should be less then Interval value.");
    case 2: return QStringLiteral("LogFile ") + data + QStringLiteral(" cannot be created, ") + QStringLiteral("probably the path does not exist.");
    case 3: return QStringLiteral("The data in the logfile is not consistent. All inconsistent entries will be considered as Unknown.");
    case 4: return data + QStringLiteral(" is a invalid ") + subject + QStringLiteral("\r\n") + QStringLiteral("It should look like xxx.xxx.xxx.xxx");
    case 5: return QStringLiteral("Duplicate Ip Address.");
    case 6: return subject + QStringLiteral(" is not a proper ") + appName + QStringLiteral(" ") + data + QStringLiteral(" file or is corrupt.");
    case 7: return QStringLiteral("Start Date should be less or equal then End Date.");
    case 8: return data + QStringLiteral(" file not available.");
    case 9: return QStringLiteral("You try to discover nearly all nodes on the Internet, please choose another netmask");
    case 10: return QStringLiteral("Directory ") + data + QStringLiteral(" does not exist.");
    case 101: return QStringLiteral("Templates directory ") + data + QStringLiteral("does not exist.") + QStringLiteral(" All Node Icons have been set to default");
    case 102: return QStringLiteral("Cannot use port number ") + data + QStringLiteral(" as the HTTP service port. ") + QStringLiteral("Port is probably in use by another application.") + QStringLiteral(" You may change the port number in Options | Model Properties | Http.");
    case 103: return QStringLiteral("Templates directory ") + data + QStringLiteral("is empty.") + QStringLiteral(" All Node Icons have been set to default");
    default: return QString();
    }
}

void TError::Show(int number, const QString& data, const QString& subject) {
    Guard("TError", "Show", [&] {
        Caption = (App ? App->AppName : QStringLiteral("Nyvora")) + QStringLiteral(" Error Message");
        const QString text = MessageText(number, data, subject);
        if (!text.isEmpty()) Text = text;
        GroupTitle = QStringLiteral("Error Message ") + QString::number(number);
        // Some wordings hold a CR LF for the window; here it becomes a blank, so each message
        // takes one line of the stream.
        if (NoInteraction())
            std::fprintf(stderr, "%sError Message %d: %s\n", Journal::Prefix(stderr, Journal::Err), number,
                         QString(Text).replace(QLatin1String("\r\n"), QLatin1String(" ")).toLocal8Bit().constData());
        // Comes last because a directly connected listener reads the fields during this call.
        Q_EMIT Shown();
    });
}
