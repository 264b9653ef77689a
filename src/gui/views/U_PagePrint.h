#pragma once
// Printing the networks' pages: the program's printer (the one chosen with "P&rint Setup...")
// and the print jobs, each page drawn by its view (TFormView::SaveToCanvas) at the printer's
// resolution.
#include <QString>
#include <vector>

class QPrinter;
class TFormView;
struct TMomentPaint;

namespace PagePrint {
// The printer chosen with "P&rint Setup..." (the system's default until then).
QPrinter* CurrentPrinter();
// True when printing has a destination: a print queue (chosen or the system's default) or a file.
bool PrinterChosen();
void SetCurrentPrinter(QPrinter* printer);
// Prints the view's page on printer (the current printer without one); true when the job was
// completed. The cursor comes back whatever way the job ends.
bool PrintPage(TFormView* view, QPrinter* printer = nullptr, QString* failure = nullptr,
               const TMomentPaint* moment = nullptr);
// Prints views, one page each. To a print queue each network is a job of its own; to a file
// they are the pages of one document, since each job would replace the file of the one
// before. Stops at the first failure of the printer or the file, whose reason (for the user,
// it is no fault of the program) goes into failure. With a moment the pages show it.
bool PrintPages(const std::vector<TFormView*>& views, QPrinter* printer = nullptr, QString* failure = nullptr,
                const TMomentPaint* moment = nullptr);
} // namespace PagePrint
