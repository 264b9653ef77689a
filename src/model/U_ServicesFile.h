#pragma once
// The services file "Services" in the Models folder: the TCP entries of the catalogue and their
// command templates, read once at start-up in place of the built-in TCP entries.
#include "core/U_File.h"

class TServicesFile : public TFile {
public:
    TServicesFile();
    // Reads the file FileName: [Properties] (ignored), [TcpServices] (name, port pairs, each a
    // new TCP entry at the end of the catalogue), [ServiceCommandList] (name, template pairs,
    // appended to every TCP entry of that name).
    void ReadF();
    void ReadFile() override { ReadF(); }
};

// The services file's place: the folder Models under the home folder, whether or not that
// folder exists.
QString ServicesFileName();

// The catalogue's start-up step: with a services file, its TCP entries replace the built-in
// ones; the built-in UDP entries follow in every case.
void ServicesListInit();
