// Drives the model file reader over arbitrary bytes: read, save what was read, close. Whatever
// the file holds, the reader ends, every connection it leaves has both ends, the model saves,
// and closing it leaves no object behind.
#include "../persistence/ModelEnv.h"

#include "core/U_Alarms.h"
#include "model/U_FormView.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"

#include <QApplication>
#include <cstdlib>

namespace {
ModelEnv* Env = nullptr;

void Check(bool ok) {
    if (!ok) std::abort();
}

int Objects() {
    return TNode::ClassVar().List.Count() + TNodeInt::ClassVar().List.Count() + TSegment::ClassVar().List.Count() +
           TSegmentInt::ClassVar().List.Count() + TConnection::ClassVar().List.Count() +
           TComments::ClassVar().List.Count() + TFormView::ClassVar().List.Count();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Left to the end of the process: the environment's widgets must not outlive it.
    new QApplication(*argc, *argv);
    Env = new ModelEnv();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = Env->Models() + QStringLiteral("fuzz.mdl");
    ModelEnv::Write(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    ModelFile->FileName = path;
    ModelFile->ReadFile();
    for (const TConnection* c : TConnection::ClassVar().List) Check(c->Interfaces.size() == 2);
    for (const TNodeInt* i : TNodeInt::ClassVar().List) Check(i->Connection && i->Item && i->Settings);
    Env->SaveAs(Env->Models() + QStringLiteral("fuzz-saved.mdl"));
    App->Model->Close();
    Check(Objects() == 0);
    // Without an event loop, controls released with deleteLater would pile up between inputs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

extern "C" void NyvoraFuzzTeardown() {
    delete Env;
    Env = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
