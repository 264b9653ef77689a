#pragma once
// A test environment with an empty model: the model container, the default interface with its
// factory settings, the model file, and the built-in services catalogue.
#include "core/U_App.h"
#include "model/U_Model.h"
#include "model/U_NodeInt.h"
#include "model/U_Services.h"
#include "persistence/U_ModelFile.h"
#include "support/TestEnv.h"

#include <QFile>
#include <memory>

// The environment's model file, which the test hands to what reads and writes models.
inline TModelFile* ModelFile = nullptr;

class ModelEnv {
public:
    ModelEnv() {
        Env = std::make_unique<TestEnv>();
        ClearTcpUdpServices();
        AddServices();
        AddUdpServices();
        App->Model = new TModel;
        App->DefaultInterface = new TDefaultNodeInt(true);
        ModelFile = new TModelFile;
    }
    ~ModelEnv() {
        App->Model->Close();
        delete ModelFile;
        ModelFile = nullptr;
        delete App->DefaultInterface;
        App->DefaultInterface = nullptr;
        delete App->Model;
        App->Model = nullptr;
        Env.reset();
    }
    QString Models() const { return Env->HomeDir() + QStringLiteral("Models/"); }
    // Copies a fixture (and its side files) from the test data into the Models folder.
    QString Fixture(const QString& name) const {
        const QDir data(QStringLiteral(NYVORA_TEST_DATA "/models"));
        const QString stem = name.left(name.lastIndexOf(QLatin1Char('.')));
        for (const QString& f : data.entryList({stem + QStringLiteral("*")}, QDir::Files))
            QFile::copy(data.filePath(f), Models() + f);
        return Models() + name;
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    }
    // Valid, then ReadFile, as File|Open does after closing the old model.
    bool Load(const QString& path) {
        App->Model->Close();
        ModelFile->FileName = path;
        if (!ModelFile->Valid(path)) return false;
        ModelFile->ReadFile();
        return true;
    }
    bool SaveAs(const QString& path) {
        ModelFile->FileName = path;
        ModelFile->TextFile.Assign(path);
        const int before = ModelFile->TextFile.Completed();
        ModelFile->Save();
        return ModelFile->TextFile.Completed() > before;
    }
    std::unique_ptr<TestEnv> Env;
};
