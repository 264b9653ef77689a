#include "history/U_Moment.h"

#include "core/U_GenProc.h"
#include "history/U_LogFile.h"
#include "history/U_LogIndex.h"
#include "history/U_LogModel.h"
#include "model/U_Balloon.h"
#include "model/U_FormView.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_ServiceToMonitor.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

TMoment MomentAt(const TLogIndex* index, TDateTime at) {
    TMoment m;
    m.At = at;
    const auto& services = TServiceToMonitor::ClassVar().List;
    std::vector<QByteArray> keys;
    std::vector<const TServiceToMonitor*> order;
    keys.reserve(size_t(services.Count()));
    for (const TServiceToMonitor* s : services) {
        keys.push_back(LogIndexKey(LogServiceOf(s)));
        order.push_back(s);
    }
    const std::vector<int> statuses = index ? index->StatusesAt(keys, at) : std::vector<int>(keys.size(), UNKNOWN);
    for (size_t i = 0; i < order.size(); ++i) {
        m.Services.insert(order[i], statuses[i]);
        TDateTime since;
        if (statuses[i] != UNKNOWN && index->StatusSinceAt(keys[i], at, since)) m.Since.insert(order[i], since);
    }
    for (const TNodeInt* i : TNodeInt::ClassVar().List) {
        int st = UNKNOWN;
        for (const TServiceToMonitor* s : i->ServicesToMonitor) st = std::min(st, m.ServiceStatus(s));
        m.Interfaces.insert(i, st);
    }
    for (const TNode* n : TNode::ClassVar().List) {
        int st = UNKNOWN;
        for (const TRootInt* ri : n->Interfaces)
            if (auto* ni = dynamic_cast<const TNodeInt*>(ri)) st = std::min(st, m.InterfaceStatus(ni));
        m.Nodes.insert(n, st);
    }
    m.Model = UNKNOWN;
    for (const TFormView* v : TFormView::ClassVar().List) {
        int st = UNKNOWN;
        for (const TNode* n : v->Nodes) st = std::min(st, m.NodeStatus(n));
        m.Views.insert(v, st);
        m.Model = std::min(m.Model, st);
    }
    return m;
}

TMomentPaint MomentPaintOf(const TMoment& moment) {
    TMomentPaint p;
    for (auto it = moment.Nodes.constBegin(); it != moment.Nodes.constEnd(); ++it)
        if (it.key()->Balloon) p.Colours.insert(it.key()->Balloon, StatusColor(it.value()));
    for (auto it = moment.Interfaces.constBegin(); it != moment.Interfaces.constEnd(); ++it)
        if (it.key()->Balloon) p.Colours.insert(it.key()->Balloon, StatusColor(it.value()));
    p.Mark = MomentMarkText(moment.At);
    p.Hint = MomentHintText();
    return p;
}

QString MomentMarkText(TDateTime at) { return QStringLiteral("as of ") + DateTimeToStr(at); }

QString MomentHintText() {
    return QStringLiteral("Statuses from the log; objects drawn or deleted since are shown as they are now.");
}

bool ParseMomentParameter(const QString& text, TDateTime& at) {
    QString t = text;
    t.replace(QStringLiteral("%3A"), QStringLiteral(":"), Qt::CaseInsensitive);
    for (const char* format : {"yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
        if (dt.isValid()) {
            at = ToDateTime(dt);
            return true;
        }
    }
    return false;
}

QString MomentParameter(TDateTime at) { return ToWallClock(at).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

void InstallLogIndex(QObject* owner) {
    if (LogIndex) return;
    LogIndex = new TLogIndex(owner);
    const auto follow = [] {
        if (LogIndex && LogFile && LogIndex->FileName() != LogFile->FileName) LogIndex->Start(LogFile->FileName);
    };
    follow();
    // The model names its log when it is read; the index follows the name.
    auto* timer = new QTimer(LogIndex);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, LogIndex, follow);
    timer->start();
}
