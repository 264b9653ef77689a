// The request parser of the web status service meets arbitrary bytes: whatever it returns must
// come from within the bytes it was given, and a page built from it must stay well formed.
#include "web/U_HttpRequest.h"
#include "web/U_WebConfig.h"
#include "web/U_WebPages.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The service reads at most 1,000 bytes and drops the last two.
    const size_t n = size > 1000 ? 1000 : size;
    const QByteArray request(reinterpret_cast<const char*>(data), qsizetype(n >= 2 ? n - 2 : 0));
    const THttpRequest r = ParseHttpRequest(request);
    if (r.Path.size() > request.size() && r.Path != QLatin1String("HomePictMode0.html")) std::abort();
    if (r.Error.isEmpty() != (r.Index >= 0)) std::abort();
    if (!r.Page.isEmpty() && !r.Path.startsWith(r.Page)) std::abort();
    if (!r.Mode.isEmpty() && r.Mode != QLatin1String("PictMode") && r.Mode != QLatin1String("TextMode")) std::abort();
    for (QChar c : PanelSafe(r.Path))
        if (c.unicode() < 0x20) std::abort();

    // Whatever the path held, an escaped name carries no markup into the page.
    TWebPageData d;
    d.Page = QStringLiteral("WindowLeft");
    d.Mode = r.Mode;
    d.Networks.resize(1);
    d.Networks[0].Caption = r.Path;
    const QString page = WebPages::CreatePage(d);
    const QString escaped = WebPages::HtmlEscape(r.Path);
    if (escaped.contains(QLatin1Char('<')) || escaped.contains(QLatin1Char('"'))) std::abort();
    if (!page.contains(escaped)) std::abort();

    // A login read from the header lines holds no more than the bytes could decode to, and a
    // name without the colon that separates it from the password.
    if (const auto login = BasicLogin(request)) {
        if (login->Name.contains(':')) std::abort();
        if ((login->Name.size() + login->Password.size() + 1) * 4 > (request.size() + 3) * 3) std::abort();
    }
    return 0;
}
