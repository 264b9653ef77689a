#include "gui/views/U_PagePrint.h"

#include "core/U_Guard.h"
#include "model/U_FormView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

namespace {
QPrinter* ChosenPrinter = nullptr;

// The hourglass for the length of a print job, whatever way the job ends.
struct TBusyCursor {
    TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The paper of a view on the printer, with no margins of the printer's own: the page carries
// its margins, and the picture is placed from the paper's corner as on the screen.
void SetPaper(QPrinter* printer, const TFormView* view) {
    const TPaperRow& paper = PaperTable[std::clamp(view->PaperSize, 0, 4)];
    const QPageSize size(QSizeF(paper.WidthMm, paper.HeightMm), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyOrientationMatch);
    printer->setFullPage(true);
    printer->setPageLayout(QPageLayout(size, view->Orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait,
                                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

QString PrinterFailure(const QPrinter* printer) {
    if (!printer->outputFileName().isEmpty())
        return QStringLiteral("Cannot print to the file \"") + printer->outputFileName() + QStringLiteral("\"");
    if (printer->printerName().isEmpty()) return QStringLiteral("No printer is set up");
    return QStringLiteral("Printer \"") + printer->printerName() + QStringLiteral("\" is not valid");
}
} // namespace

namespace PagePrint {

QPrinter* CurrentPrinter() {
    if (!ChosenPrinter) ChosenPrinter = new QPrinter(QPrinter::HighResolution);
    return ChosenPrinter;
}

bool PrinterChosen() {
    const QPrinter* pr = CurrentPrinter();
    return !pr->printerName().isEmpty() || !pr->outputFileName().isEmpty();
}

void SetCurrentPrinter(QPrinter* printer) { ChosenPrinter = printer; }

bool PrintPage(TFormView* view, QPrinter* printer, QString* failure, const TMomentPaint* moment) {
    return PrintPages({view}, printer, failure, moment);
}

bool PrintPages(const std::vector<TFormView*>& views, QPrinter* printer, QString* failure, const TMomentPaint* moment) {
    bool result = false;
    QString reason;
    Guard("PagePrint", "PrintPages", [&] {
        QPrinter* pr = printer ? printer : CurrentPrinter();
        const TBusyCursor busy;
        const bool toFile = !pr->outputFileName().isEmpty();
        QPainter p;
        for (TFormView* v : views) {
            if (!TFormView::ClassVar().List.Contains(v)) continue;
            if (p.isActive()) {
                // The next page of the same document (a file): its paper may differ.
                SetPaper(pr, v);
                if (!pr->newPage()) reason = PrinterFailure(pr);
            } else {
                SetPaper(pr, v);
                if (!p.begin(pr)) reason = PrinterFailure(pr);
            }
            if (!reason.isEmpty()) break;
            const int sx = std::max(1, pr->logicalDpiX() / TFormView::PixelsPerInch());
            const int sy = std::max(1, pr->logicalDpiY() / TFormView::PixelsPerInch());
            v->SaveToCanvas(&p, sx, sy, moment);
            if (!toFile && !p.end()) {
                reason = PrinterFailure(pr);
                break;
            }
        }
        if (p.isActive() && !p.end() && reason.isEmpty()) reason = PrinterFailure(pr);
        // A job that failed to begin leaves the printer "active" for good, and an active printer
        // takes no new destination: the program's printer starts afresh with the same one.
        if (pr == ChosenPrinter && pr->printerState() != QPrinter::Idle) {
            auto* fresh = new QPrinter(QPrinter::HighResolution);
            if (!pr->printerName().isEmpty()) fresh->setPrinterName(pr->printerName());
            if (!pr->outputFileName().isEmpty()) fresh->setOutputFileName(pr->outputFileName());
            ChosenPrinter = fresh;
            delete pr;
        }
        result = reason.isEmpty();
    });
    if (failure) *failure = reason;
    return result;
}
} // namespace PagePrint
