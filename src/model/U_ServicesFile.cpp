/*
 * Loads TCP services and their command templates from a text file into the catalogue.
 * ServicesListInit drives it at start-up: it clears the old entries, lets ReadF add the new ones,
 * and then adds the UDP entries.
 */
#include "model/U_ServicesFile.h"

#include "core/U_App.h"
#include "core/U_Guard.h"
#include "model/U_Root.h"
#include "model/U_Services.h"

TServicesFile::TServicesFile() {
    Guard("TServicesFile", "Create", [&] {
        // Listed in the order in which ReadF goes through the sections.
        SectionHeaders = {QStringLiteral("[Properties]"), QStringLiteral("[TcpServices]"),
                          QStringLiteral("[ServiceCommandList]")};
        FileName = ServicesFileName();
    });
}

void TServicesFile::ReadF() {
    Guard("TServicesFile", "ReadF", [&] {
        OpenForReading(FileName);
        QString field;
        ReadSectionHeader();
        while (!EndOfSection()) read_text(field);

        ReadSectionHeader();
        GuardAs("TServicesFile", "ReadF", QStringLiteral("read portnumbers"), [&] {
            while (!EndOfSection()) {
                QString name;
                read_text(name);
                // A port that is not a number is reported by read_int and taken as 0; the
                // field itself then stays ahead and is read as the next name.
                const int port = read_int();
                AddService(TServiceClass::Tcp, name, QStringList(), QString(), port);
            }
        });

        ReadSectionHeader();
        GuardAs("TServicesFile", "ReadF", QStringLiteral("read service commands"), [&] {
            while (!EndOfSection()) {
                QString name, command;
                read_text(name);
                read_text(command);
                // Works only after the port section has created the entries. A command whose name
                // matches no TCP entry is dropped.
                for (TService* s : *ServicesList)
                    if (auto* tcp = dynamic_cast<TServiceTcp*>(s); tcp && tcp->Name == name) tcp->Commands << command;
            }
        });
        TextFile.Abort();
    });
    TextFile.Abort();
}

// App must exist, and HomeDir must end in a separator, because the parts are simply joined.
QString ServicesFileName() { return App->HomeDir + QStringLiteral("Models/Services"); }

void ServicesListInit() {
    Guard("TServicesList", "Init", [&] {
        TServicesFile file;
        if (file.Exists(file.FileName)) {
            ClearTcpUdpServices();
            file.ReadF();
        }
        // Comes last because ClearTcpUdpServices removes UDP entries as well.
        AddUdpServices();
    });
}
