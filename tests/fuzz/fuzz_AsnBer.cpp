// Drives the BER decoder over arbitrary bytes: the dump has one line per byte, every report
// comes from one of the decoder's operations, and nothing is read past the input (the sanitizer
// builds see that). Then the encoder against the decoder: an integer, an octet string and an
// object identifier built from the input read back as the values they were built from.
#include "core/U_Guard.h"
#include "tools/U_AsnBer.h"

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

class TCheckSink : public TAsnSink {
public:
    qsizetype DumpLeft = 0;
    qsizetype Index = 0;
    QStringList Elements;
    int Errors = 0;

    void Line(const QString& text) override {
        if (DumpLeft > 0) {
            --DumpLeft;
            ++Index;
            char prefix[24];
            const int n = std::snprintf(prefix, sizeof prefix, "%lld ", static_cast<long long>(Index));
            Check(QStringView(text).startsWith(QLatin1String(prefix, n)));
            return;
        }
        Elements << text;
    }
    void Error(const char* method, const QString& message) override {
        static const char* const known[] = {
            "AsnMessage",          "Skip",        "DecodeInteger", "DecodeString",      "AsnNull",
            "AsnObjectIdentifier", "AsnSequence", "AsnGetRequest", "AsnGetNextRequest", "AsnGetResponse"};
        bool found = false;
        for (const char* k : known)
            found = found || std::strcmp(k, method) == 0;
        Check(found && !message.isEmpty());
        ++Errors;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        // The dump is a plain loop over the bytes: a short prefix shows it whole.
        TCheckSink dump;
        const QByteArrayView prefix = input.first(qMin<qsizetype>(32, input.size()));
        dump.DumpLeft = prefix.size();
        TAsnBerDecode::Dump(prefix, dump);
        Check(dump.DumpLeft == 0 && dump.Elements.isEmpty());
        TCheckSink sink;
        TAsnBerDecode::Walk(input, sink);
        // Every step of the walk moves at least two bytes.
        Check(sink.Elements.size() <= input.size() / 2);
    }

    // Round trips through the encoder.
    int64_t value = 0;
    if (size) std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
    std::vector<uint32_t> arcs{uint32_t(size % 3), 0};
    arcs[1] = arcs[0] < 2 ? uint32_t(size % 40) : uint32_t(size * 977);
    for (size_t i = 0; i + 4 <= size && arcs.size() < 40; i += 4) {
        uint32_t a;
        std::memcpy(&a, data + i, 4);
        arcs.push_back(a);
    }
    const QByteArray text = input.first(qMin<qsizetype>(24, input.size())).toByteArray();
    const QByteArray encoded =
        TAsnBerCode::Element(0x30, TAsnBerCode::CodeInteger(value) + TAsnBerCode::AsnString(text) +
                                       TAsnBerCode::ObjectIdentifier(arcs));
    TCheckSink sink;
    sink.DumpLeft = encoded.size();
    TAsnBerDecode::AsnMessage(QByteArrayView(encoded), sink);
    Check(sink.Errors == 0 && sink.Elements.size() == 4);
    Check(sink.Elements[1].endsWith(QStringLiteral("value: ") + QString::number(value)));
    Check(sink.Elements[2] == QStringLiteral("String, number of bytes: ") + QString::number(text.size()) +
                                  QStringLiteral(", value: ") + QString::fromLatin1(text));
    QString object = QString::number(uint64_t(arcs[0]) * 40 + arcs[1]) + QLatin1Char(' ');
    for (size_t i = 2; i < arcs.size(); ++i)
        object += QString::number(arcs[i]) + QLatin1Char('.');
    Check(sink.Elements[3].endsWith(QStringLiteral("value: ") + object));
    return 0;
}
