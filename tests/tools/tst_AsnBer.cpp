/*
 * Checks the BER encoder and decoder against byte strings written out in hex, in both directions
 * where a value has both. The decoder first puts out one line for each input byte, then one for
 * each element it recognises, and reports errors separately. Tests that pass a TListSink collect
 * all this locally; those that pass none build a TestEnv first, because the output then goes to
 * the global Alarms and Bugs lists. Malformed input is checked for the elements still listed as
 * well as for the exact error text.
 */
#include "core/U_Alarms.h"
#include "core/U_Guard.h"
#include "support/TestEnv.h"
#include "tools/U_AsnBer.h"

#include <QtTest>
#include <limits>

namespace {

// fromHex() skips characters that are not hex digits, so a typing slip in a literal shortens the
// bytes without any message.
QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// Keeps what the decoder puts out in the order it came, so a test can compare whole lists without
// the program's global objects.
class TListSink : public TAsnSink {
public:
    // The byte dump and the element lines share this list; Elements() separates them by the size
    // of the input.
    QStringList Lines;
    QStringList Errors; // "method: message"
    void Line(const QString& text) override { Lines << text; }
    // The method name is kept in front of the message, so the tests also pin which decoder method
    // reported the error.
    void Error(const char* method, const QString& message) override {
        Errors << QLatin1String(method) + QStringLiteral(": ") + message;
    }
    // The element lines: what follows the dump of size bytes.
    QStringList Elements(qsizetype size) const { return Lines.mid(size); }
};

// The Alarms panel's lines without their date-time prefix.
QStringList Texts(const QStringList& lines) {
    // Cuts at the first ": " only, so the later ones in "Sequence, number of bytes: 1, value: 37"
    // stay. The colons inside a time are not followed by a space and do not match.
    QStringList out;
    for (const QString& l : lines)
        out << l.mid(l.indexOf(QStringLiteral(": ")) + 2);
    return out;
}

// The request for sysUpTime with the community "public", byte for byte.
const char* const Request = "3025020100040670"
                            "75626c6963a118020101020100020100300d300b06072b060102010103"
                            "0500";

} // namespace

// Lets this vector type be a test data column. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace and before the first use.
Q_DECLARE_METATYPE(std::vector<uint32_t>)

class TestAsnBer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs the slots by name: integers_data() fills the table, then integers() runs once
    // for each row. A renamed test needs its _data slot renamed with it.
    void integers_data();
    void integers();
    void objects_data();
    void objects();
    void objectTexts_data();
    void objectTexts();
    void strings_data();
    void strings();
    void nullAndSequences();
    void request_data();
    void request();
    void badObjectTextIsReported();
    void requestListing();
    void agentResponse();
    void unknownTypeIsSteppedOver();
    void wellFormed_data();
    void wellFormed();
    void hostile_data();
    void hostile();
    void noReadPastTheView();
    void nestingThousandsDeep();
    void skip_data();
    void skip();
};

// The rows sit on both sides of each point where the shortest two's-complement form grows by a
// byte. 127 fits in 7f, but 128 needs 00 80, since 80 alone reads as -128; likewise -129 needs ff
// 7f, which is 65407 - 65536.
void TestAsnBer::integers_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("0") << qint64(0) << Hex("020100");
    QTest::newRow("1") << qint64(1) << Hex("020101");
    QTest::newRow("127") << qint64(127) << Hex("02017f");
    QTest::newRow("128") << qint64(128) << Hex("02020080");
    QTest::newRow("255") << qint64(255) << Hex("020200ff");
    QTest::newRow("256") << qint64(256) << Hex("02020100");
    QTest::newRow("32767") << qint64(32767) << Hex("02027fff");
    QTest::newRow("32768") << qint64(32768) << Hex("0203008000");
    QTest::newRow("-1") << qint64(-1) << Hex("0201ff");
    QTest::newRow("-128") << qint64(-128) << Hex("020180");
    QTest::newRow("-129") << qint64(-129) << Hex("0202ff7f");
    QTest::newRow("-32768") << qint64(-32768) << Hex("02028000");
    QTest::newRow("-32769") << qint64(-32769) << Hex("0203ff7fff");
    QTest::newRow("int32 max") << qint64(2147483647) << Hex("02047fffffff");
    QTest::newRow("int32 min") << qint64(-2147483647 - 1) << Hex("020480000000");
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max() << Hex("02087fffffffffffffff");
    QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << Hex("02088000000000000000");
}

// Encodes the value and decodes the expected bytes, so an error made the same way in both
// directions cannot hide. The byte count in the text covers the content only: 02020080 has 4
// bytes, less 2 for type and length, so 2.
void TestAsnBer::integers() {
    QFETCH(qint64, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(TAsnBerCode::CodeInteger(value).toHex(), bytes.toHex());
    // And back: the decoder reads the full two's-complement value.
    QCOMPARE(TAsnBerDecode::DecodeInteger(bytes),
             QStringLiteral("Integer, number of bytes: %1, value: %2").arg(bytes.size() - 2).arg(value));
}

// The first two arcs share one number, 40 * first + second, so 1.3 becomes 43 (2b). Every number
// is then written in groups of 7 bits, with the high bit set on all bytes but the last: 8072 = 63
// * 128 + 8 gives bf 08. The decoder shows the joined number as it is, without splitting it again.
void TestAsnBer::objects_data() {
    QTest::addColumn<std::vector<uint32_t>>("arcs");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("sysUpTime") << std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 1, 3} << Hex("06072b060102010103")
                               << "43 6.1.2.1.1.3.";
    // With no arcs after the first number the text ends in the space that follows it.
    QTest::newRow("0.0") << std::vector<uint32_t>{0, 0} << Hex("060100") << "0 ";
    QTest::newRow("arc 127") << std::vector<uint32_t>{1, 3, 127} << Hex("06022b7f") << "43 127.";
    QTest::newRow("arc 128") << std::vector<uint32_t>{1, 3, 128} << Hex("06032b8100") << "43 128.";
    QTest::newRow("arc 16383") << std::vector<uint32_t>{1, 3, 16383} << Hex("06032bff7f") << "43 16383.";
    QTest::newRow("arc 16384") << std::vector<uint32_t>{1, 3, 16384} << Hex("06042b818000") << "43 16384.";
    QTest::newRow("net-snmp enterprise") << std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 8072, 3}
                                         << Hex("06082b06010401bf0803") << "43 6.1.4.1.8072.3.";
    // The largest arc that fits 32 bits takes five bytes; the hostile rows hold one that goes
    // beyond.
    QTest::newRow("arc 2^32-1") << std::vector<uint32_t>{1, 3, 4294967295u} << Hex("06062b8fffffff7f")
                                << "43 4294967295.";
    // Under 2 the second arc may exceed 39, so the joined number itself can need two bytes: 2 * 40
    // + 999 = 1079 = 8 * 128 + 55, written 88 37.
    QTest::newRow("2.999.3") << std::vector<uint32_t>{2, 999, 3} << Hex("0603883703") << "1079 3.";
}

// Subtracting 2 for the header works because every object here has fewer than 128 content bytes
// and so a single length byte.
void TestAsnBer::objects() {
    QFETCH(std::vector<uint32_t>, arcs);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(TAsnBerCode::ObjectIdentifier(arcs).toHex(), bytes.toHex());
    QCOMPARE(TAsnBerDecode::AsnObjectIdentifier(bytes),
             QStringLiteral("ObjectIdentifier, number of bytes: %1, value: ").arg(bytes.size() - 2) + shown);
}

// In this text form each digit is an arc of its own after a fixed 2b, so "612113" stands for
// 1.3.6.1.2.1.1.3 and no arc above 9 can be written. An empty text leaves just the 2b.
void TestAsnBer::objectTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("sysUpTime") << "612113" << Hex("06072b060102010103");
    QTest::newRow("sysDescr") << "612111" << Hex("06072b060102010101");
    QTest::newRow("empty") << "" << Hex("06012b");
    QTest::newRow("zeros and nines") << "0990" << Hex("06052b00090900");
}

// The environment comes first so that a complaint about the text has a Bugs list to land in; a
// valid text must leave that list empty.
void TestAsnBer::objectTexts() {
    TestEnv env;
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(TAsnBerCode::AsnObjectIdentifier(text).toHex(), bytes.toHex());
    QVERIFY(env.BugLines().isEmpty());
}

// Lengths up to 127 take one byte. Above that the first byte is 80 plus the number of length bytes
// that follow: 128 gives 81 80, 256 gives 82 01 00, and 70000 = 0x011170 gives 83 01 11 70.
void TestAsnBer::strings_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("empty") << QByteArray() << Hex("0400");
    QTest::newRow("public") << QByteArray("public") << Hex("0406");
    // The explicit size keeps the zero byte and what follows it; without it the array would end at
    // "a".
    QTest::newRow("zero bytes inside") << QByteArray("a\0b", 3) << Hex("0403");
    QTest::newRow("127 bytes") << QByteArray(127, 'x') << Hex("047f");
    QTest::newRow("128 bytes") << QByteArray(128, 'x') << Hex("048180");
    QTest::newRow("255 bytes") << QByteArray(255, 'x') << Hex("0481ff");
    QTest::newRow("256 bytes") << QByteArray(256, 'x') << Hex("04820100");
    QTest::newRow("70000 bytes") << QByteArray(70000, 'x') << Hex("0483011170");
}

// Header and content are compared apart, so a wrong length form is told from damaged text. AnsLen
// must return the size of the whole element: for 256 bytes of text that is 4 + 256 = 260.
void TestAsnBer::strings() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, header);
    const QByteArray got = TAsnBerCode::AsnString(text);
    QCOMPARE(got.left(header.size()).toHex(), header.toHex());
    QCOMPARE(got.mid(header.size()), text);
    QCOMPARE(TAsnBerCode::AnsLen(got), int(header.size() + text.size()));
}

// Builds up from the smallest element to the request, so the first failing line shows the layer at
// fault.
void TestAsnBer::nullAndSequences() {
    QCOMPARE(TAsnBerCode::AsnNull().toHex(), QByteArray("0500"));
    QCOMPARE(TAsnBerCode::Element(0x30, QByteArray()).toHex(), QByteArray("3000"));
    QCOMPARE(TAsnBerCode::Element(0x30, Hex("020101") + Hex("0500")).toHex(), QByteArray("3005020101"
                                                                                         "0500"));
    // Two sequences are wrapped around the object: the binding holds 9 bytes of object and 2 of
    // NULL, 11 (0b), and the list holds that binding with its header, 13 (0d).
    QCOMPARE(TAsnBerCode::AsnObjectList(QStringLiteral("612113")).toHex(),
             QByteArray("300d300b06072b060102010103"
                        "0500"));
    // The element starts with a1, the type the decoder lists as GetNextRequest. Its length 18 is
    // 24: three integers of 3 bytes each and the 15 bytes of the object list.
    QCOMPARE(TAsnBerCode::AsnGetRequest(QStringLiteral("612113")).toHex(),
             QByteArray("a118020101020100020100300d300b06072b060102010103"
                        "0500"));
    // A sequence longer than 127 bytes takes the long length form.
    const QByteArray inner = TAsnBerCode::AsnString(QByteArray(200, 'y'));
    // 200 bytes of text with the header 04 81 c8 make 203, which is cb, so both the sequence and
    // the string inside it need the long form.
    QCOMPARE(TAsnBerCode::Element(0x30, inner).left(5).toHex(), QByteArray("3081cb0481"));
}

// The version column holds the number as sent, one less than the version in the row's name.
// Dropping the six letters of "public" takes the outer length from 25 (37) to 1f (31), which shows
// that the lengths are worked out and not fixed.
void TestAsnBer::request_data() {
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QByteArray>("community");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("version 1 public") << qint64(0) << QByteArray("public") << Hex(Request);
    QTest::newRow("version 2 public")
        << qint64(1) << QByteArray("public")
        << Hex("302502010104067075626c6963a118020101020100020100300d300b06072b0601020101"
               "030500");
    QTest::newRow("empty community") << qint64(0) << QByteArray()
                                     << Hex("301f0201000400a118020101020100020100300d300b06072b060102010103"
                                            "0500");
}

void TestAsnBer::request() {
    QFETCH(qint64, version);
    QFETCH(QByteArray, community);
    QFETCH(QByteArray, bytes);
    QCOMPARE(TAsnBerCode::AsnMessage(version, community, QStringLiteral("612113")).toHex(), bytes.toHex());
}

// A bad character is not thrown to the caller: the encoder returns an empty array and writes to
// the Bugs list, so the environment must exist before the first call.
void TestAsnBer::badObjectTextIsReported() {
    TestEnv env;
    // The result is wholly empty; the arcs 6 and 1 read before the bad character are not returned.
    QCOMPARE(TAsnBerCode::AsnObjectIdentifier(QStringLiteral("61x")), QByteArray());
    QCOMPARE(env.BugLines(),
             QStringList{TBugs::BugLine(QStringLiteral("TAsnBerCode"), QStringLiteral("AsnObjectIdentifier"),
                                        QStringLiteral("'x' is not a valid integer value"))});
    // The request goes out with an empty object element in its binding.
    QCOMPARE(TAsnBerCode::AsnObjectList(QStringLiteral("1.3")).toHex(), QByteArray("300430020500"));
}

// Decodes without a sink, so the listing has to arrive in the Alarms list, where each line carries
// a date-time prefix that Texts() removes before the comparison.
void TestAsnBer::requestListing() {
    TestEnv env;
    TAsnBerDecode::AsnMessage(Hex(Request));
    const QStringList lines = Texts(env.AlarmLines());
    // 39 dump lines, for 2 header bytes and 37 of content, and then 11 element lines.
    QCOMPARE(lines.size(), 39 + 11);
    // A dump line is the byte's position, counted from 1, and its value in decimal: the leading 30
    // is shown as 48.
    QCOMPARE(lines.first(), QStringLiteral("1 48"));
    QCOMPARE(lines.at(1), QStringLiteral("2 37"));
    QCOMPARE(lines.at(38), QStringLiteral("39 0"));
    // A sequence line gives its content length as the value, while a request or response line
    // gives it as the number of bytes and has the value 2 in all rows of these tests. Anyone who
    // changes either text must change both kinds of expectation.
    QCOMPARE(lines.mid(39), (QStringList{
                                "Sequence, number of bytes: 1, value: 37",
                                "Integer, number of bytes: 1, value: 0",
                                "String, number of bytes: 6, value: public",
                                "GetNextRequest, number of bytes: 24, value: 2",
                                "Integer, number of bytes: 1, value: 1",
                                "Integer, number of bytes: 1, value: 0",
                                "Integer, number of bytes: 1, value: 0",
                                "Sequence, number of bytes: 1, value: 13",
                                "Sequence, number of bytes: 1, value: 11",
                                "ObjectIdentifier, number of bytes: 7, value: 43 6.1.2.1.1.3.",
                                "Null",
                            }));
    QVERIFY(env.BugLines().isEmpty());
}

void TestAsnBer::agentResponse() {
    // What snmpd answered to a GetNextRequest for sysDescr.
    const QByteArray m = Hex("303802010004076e797674657374a22a020101020100020100301f301d06082b06010201010100"
                             "04114e79766f72612074657374206167656e74");
    // Taking the output in a local sink keeps this test free of the global lists.
    TListSink sink;
    TAsnBerDecode::AsnMessage(m, sink);
    QCOMPARE(sink.Elements(m.size()), (QStringList{
                                          "Sequence, number of bytes: 1, value: 56",
                                          "Integer, number of bytes: 1, value: 0",
                                          "String, number of bytes: 7, value: nyvtest",
                                          "GetResponse, number of bytes: 42, value: 2",
                                          "Integer, number of bytes: 1, value: 1",
                                          "Integer, number of bytes: 1, value: 0",
                                          "Integer, number of bytes: 1, value: 0",
                                          "Sequence, number of bytes: 1, value: 31",
                                          "Sequence, number of bytes: 1, value: 29",
                                          "ObjectIdentifier, number of bytes: 8, value: 43 6.1.2.1.1.1.0.",
                                          "String, number of bytes: 17, value: Nyvora test agent",
                                      }));
    QVERIFY(sink.Errors.isEmpty());
}

// The decoder must pass over the content of a type it does not know, not only its header.
// Otherwise the three bytes inside the element with type 43 would be listed as an integer of value
// 5.
void TestAsnBer::unknownTypeIsSteppedOver() {
    TestEnv env;
    // sysUpTime.0 = TimeTicks 0x02 0x01 0x05 (bytes that would read as an integer), then an integer.
    const QByteArray m = Hex("300d06032b06014303020105020107");
    // The last integer, value 7, proves that reading goes on at the right byte after the skipped
    // element.
    TAsnBerDecode::AsnMessage(m);
    QCOMPARE(Texts(env.AlarmLines()).mid(m.size()),
             (QStringList{
                 "Sequence, number of bytes: 1, value: 13",
                 "ObjectIdentifier, number of bytes: 3, value: 43 6.1.",
                 "Integer, number of bytes: 1, value: 7",
             }));
    // Two reports come for one unknown element, the first from AsnMessage and the second from
    // Skip, which names the type in decimal: 43 is 67.
    QCOMPARE(env.BugLines(), (QStringList{TBugs::BugLine("TAsnBerDecode", "AsnMessage", "Invalid type"),
                                          TBugs::BugLine("TAsnBerDecode", "Skip", "Invalid Type 67")}));
}

// Inputs that must be listed without any error, including a few that end in a way one might expect
// to be refused.
void TestAsnBer::wellFormed_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("elements");
    QTest::newRow("empty") << QByteArray() << QStringList();
    // A single byte has no length byte and makes no element; it appears in the dump alone and is
    // no error.
    QTest::newRow("one byte") << Hex("30") << QStringList();
    // The same holds after a complete element: the NULL is listed and the leftover byte is passed
    // over silently.
    QTest::newRow("trailing single byte") << Hex("050002") << QStringList{"Null"};
    QTest::newRow("two top-level elements")
        << Hex("020105"
               "0403616263")
        << QStringList{"Integer, number of bytes: 1, value: 5", "String, number of bytes: 3, value: abc"};
    QTest::newRow("negative integer")
        << Hex("0202ff7f") << QStringList{"Integer, number of bytes: 2, value: -129"};
    QTest::newRow("GetRequest") << Hex("a003020101")
                                << QStringList{"GetRequest, number of bytes: 3, value: 2",
                                               "Integer, number of bytes: 1, value: 1"};
    // A length of zero must not end the listing; the integer after the sequence has to be found.
    QTest::newRow("empty sequence then integer")
        << Hex("3000020109")
        << QStringList{"Sequence, number of bytes: 1, value: 0", "Integer, number of bytes: 1, value: 9"};
    QTest::newRow("long form string")
        << Hex("048103414243") << QStringList{"String, number of bytes: 3, value: ABC"};
}

// The total line count is checked as well as the elements: "050002" must give 3 dump lines and 1
// element line, 4 in all.
void TestAsnBer::wellFormed() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, elements);
    TListSink sink;
    TAsnBerDecode::AsnMessage(bytes, sink);
    QCOMPARE(sink.Lines.size(), bytes.size() + elements.size());
    QCOMPARE(sink.Elements(bytes.size()), elements);
    QCOMPARE(sink.Errors, QStringList());
}

// Two kinds of fault are told apart. A length that cannot be used ends the listing, since the
// start of the next element is then unknown; content that is wrong inside a usable length costs
// only that element, and reading goes on behind it. Positions in the messages count from 1, and
// "bytes left" is counted after the header: 04104142 claims 16 and has 2.
void TestAsnBer::hostile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("elements");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("string past the end")
        << Hex("04104142") << QStringList()
        << QStringList{"AsnMessage: a length of 16 runs past the end (2 bytes left) (element at byte 1)"};
    // A datagram cut short: the complete elements inside the cut ones are listed, then the
    // outermost cut element's error, once.
    QTest::newRow("sequence past the end")
        << Hex("3005020101") << QStringList{"Sequence, number of bytes: 1, value: 5", "Integer, number of bytes: 1, value: 1"}
        << QStringList{"AsnMessage: a length of 5 runs past the end (3 bytes left) (element at byte 1)"};
    // Five lengths run past the end here, from the outer 346 down to the string's 300, of which 10
    // bytes are present. Only the outermost is reported, and the string is not listed because its
    // text is incomplete.
    QTest::newRow("response cut in its value")
        << Hex("3082015a02010004067075626c6963a282014b0201010201000201003082013e3082013a06082b060102010101000482012c"
               "41414141414141414141")
        << QStringList{"Sequence, number of bytes: 1, value: 346", "Integer, number of bytes: 1, value: 0",
                       "String, number of bytes: 6, value: public", "GetResponse, number of bytes: 331, value: 2",
                       "Integer, number of bytes: 1, value: 1", "Integer, number of bytes: 1, value: 0",
                       "Integer, number of bytes: 1, value: 0", "Sequence, number of bytes: 1, value: 318",
                       "Sequence, number of bytes: 1, value: 314",
                       "ObjectIdentifier, number of bytes: 8, value: 43 6.1.2.1.1.1.0."}
        << QStringList{"AsnMessage: a length of 346 runs past the end (56 bytes left) (element at byte 1)"};
    // The six bytes present are exactly two whole integers, so nothing but the sequence's own
    // length tells that something is missing.
    QTest::newRow("cut at an element's end")
        << Hex("3010020101020102")
        << QStringList{"Sequence, number of bytes: 1, value: 16", "Integer, number of bytes: 1, value: 1",
                       "Integer, number of bytes: 1, value: 2"}
        << QStringList{"AsnMessage: a length of 16 runs past the end (6 bytes left) (element at byte 1)"};
    // The string's length field is cut too: 84 announces four bytes and one is there. The outer
    // sequence's error still stands alone.
    QTest::newRow("cut length bytes inside a cut sequence")
        << Hex("3010020101048401")
        << QStringList{"Sequence, number of bytes: 1, value: 16", "Integer, number of bytes: 1, value: 1"}
        << QStringList{"AsnMessage: a length of 16 runs past the end (6 bytes left) (element at byte 1)"};
    // The limit is the enclosing sequence, not the message: the string needs 5 bytes and its
    // sequence has 1 left, although more bytes follow. The integer behind the sequence is not
    // listed.
    QTest::newRow("element past its sequence")
        << Hex("3003040541424302010102") << QStringList{"Sequence, number of bytes: 1, value: 3"}
        << QStringList{"AsnMessage: a length of 5 runs past the end (1 bytes left) (element at byte 3)"};
    // 85 announces five length bytes, which is refused by the count alone, whatever value they
    // hold.
    QTest::newRow("length of 5 bytes")
        << Hex("04850100000000") << QStringList()
        << QStringList{"AsnMessage: a length of 5 bytes does not fit an integer (element at byte 1)"};
    QTest::newRow("length of 127 bytes")
        << Hex("30ff0102") << QStringList()
        << QStringList{"AsnMessage: a length of 127 bytes does not fit an integer (element at byte 1)"};
    // Four length bytes are an allowed count, so here it is the value that must be refused; taken
    // as a signed 32-bit number it would be negative.
    QTest::newRow("length beyond 2^31")
        << Hex("0484ffffffff41") << QStringList()
        << QStringList{"AsnMessage: a length of 4294967295 does not fit an integer (element at byte 1)"};
    QTest::newRow("length bytes cut off")
        << Hex("020101"
               "0484ff")
        << QStringList{"Integer, number of bytes: 1, value: 1"}
        << QStringList{"AsnMessage: the length bytes run past the end (element at byte 4)"};
    QTest::newRow("indefinite length") << Hex("30800201010000") << QStringList()
                                       << QStringList{"AsnMessage: an indefinite length (element at byte 1)"};
    QTest::newRow("zero-length integer")
        << Hex("0200020107") << QStringList{"Integer, number of bytes: 1, value: 7"}
        << QStringList{"DecodeInteger: an integer without content bytes (element at byte 1)"};
    QTest::newRow("integer of 9 bytes")
        << Hex("0209010203040506070809") << QStringList()
        << QStringList{"DecodeInteger: an integer of 9 bytes does not fit 64 bits (element at byte 1)"};
    QTest::newRow("zero-length object")
        << Hex("06000500") << QStringList{"Null"}
        << QStringList{"AsnObjectIdentifier: an object identifier without content bytes (element at byte 1)"};
    // The high bit of 86 promises another byte, but the object's content ends there.
    QTest::newRow("object cut inside an arc")
        << Hex("06022b86") << QStringList()
        << QStringList{
               "AsnObjectIdentifier: the object identifier ends inside a sub-identifier (element at byte 1)"};
    // The leading 90 carries 16, and five more groups of 7 bits follow it, so the arc is 16 * 2^35
    // = 2^39. The NULL afterwards must still be found.
    QTest::newRow("arc beyond 32 bits")
        << Hex("06072b9080808080000500") << QStringList{"Null"}
        << QStringList{"AsnObjectIdentifier: a sub-identifier larger than 32 bits (element at byte 1)"};
    QTest::newRow("NULL with content")
        << Hex("0502ffff020103") << QStringList{"Integer, number of bytes: 1, value: 3"}
        << QStringList{"AsnNull: a NULL with 2 content bytes (element at byte 1)"};
    QTest::newRow("empty GetResponse")
        << Hex("a200020104") << QStringList{"Integer, number of bytes: 1, value: 4"}
        << QStringList{"AsnGetResponse: GetResponse without content bytes (element at byte 1)"};
    // The length is checked before the type, so this gives the length error and no complaint about
    // an unknown type.
    QTest::newRow("unknown type past the end")
        << Hex("4305010203") << QStringList()
        << QStringList{"AsnMessage: a length of 5 runs past the end (3 bytes left) (element at byte 1)"};
}

// Both lists are compared whole, so an extra element or a second error fails the row just as a
// missing one does.
void TestAsnBer::hostile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, elements);
    QFETCH(QStringList, errors);
    TListSink sink;
    TAsnBerDecode::AsnMessage(bytes, sink);
    QCOMPARE(sink.Elements(bytes.size()), elements);
    QCOMPARE(sink.Errors, errors);
}

void TestAsnBer::noReadPastTheView() {
    // The bytes after the view would complete the string; the decoder must not see them.
    const QByteArray buffer = Hex("0405414243444546");
    TListSink sink;
    // The view stops after 04 05 41 42, while the buffer behind it holds more than the 5 bytes the
    // string claims.
    TAsnBerDecode::AsnMessage(QByteArrayView(buffer).first(4), sink);
    QCOMPARE(sink.Lines, (QStringList{"1 4", "2 5", "3 65", "4 66"}));
    QCOMPARE(sink.Errors,
             QStringList{"AsnMessage: a length of 5 runs past the end (2 bytes left) (element at byte 1)"});
    // Called directly, the single decoders throw EError; AsnMessage reports the same kind of fault
    // to its sink instead and returns.
    QVERIFY_THROWS_EXCEPTION(EError, TAsnBerDecode::DecodeString(QByteArrayView(buffer).first(4)));
    // One byte is a type without a length, so this call fails on the header already.
    QVERIFY_THROWS_EXCEPTION(EError, TAsnBerDecode::DecodeInteger(QByteArrayView(buffer).first(1)));
}

// Guards against recursion as deep as the input asks for: the decoder must stop at its own limit
// and report it, not run out of stack.
void TestAsnBer::nestingThousandsDeep() {
    // 10,000 sequences inside each other around a NULL, every length exact.
    QByteArray m = Hex("0500");
    // Works from the inside outwards, because each header needs the finished size of what it
    // encloses.
    for (int i = 0; i < 10000; ++i) {
        QByteArray header(1, '\x30');
        const qsizetype n = m.size();
        if (n < 0x80)
            header.append(char(n));
        else if (n < 0x100)
            header.append('\x81').append(char(n));
        else if (n < 0x10000)
            header.append('\x82').append(char(n >> 8)).append(char(n & 0xFF));
        else
            header.append('\x83').append(char(n >> 16)).append(char((n >> 8) & 0xFF)).append(char(n & 0xFF));
        m = header + m;
    }
    // Checks the builder itself: 2 bytes of NULL, 63 headers of 2 bytes, 43 of 3 and 9,894 of 4
    // make 39,833.
    QCOMPARE(m.size(), qsizetype(39833));
    TListSink sink;
    TAsnBerDecode::AsnMessage(m, sink);
    const QStringList elements = sink.Elements(m.size());
    // The sequence that goes beyond the limit is still listed, hence the extra one; what it
    // contains is not.
    QCOMPARE(elements.size(), TAsnBerDecode::MaxDepth + 1);
    QCOMPARE(elements.first(),
             QStringLiteral("Sequence, number of bytes: 1, value: ") + QStringLiteral("39829"));
    // The outer headers have 4 bytes each, so the 33rd sequence starts at byte 32 * 4 + 1 = 129.
    QCOMPARE(sink.Errors, QStringList{"AsnMessage: elements nested deeper than 32 (element at byte 129)"});
}

// Skip tells how far to move on after the header. For plain values that is the content length; for
// sequences, requests and responses it is 0, because their content is read next as elements of its
// own.
void TestAsnBer::skip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("skip");
    QTest::addColumn<bool>("reported");
    QTest::newRow("integer") << Hex("020201ff") << 2 << false;
    QTest::newRow("string") << Hex("0403616263") << 3 << false;
    QTest::newRow("object") << Hex("06022b06") << 2 << false;
    QTest::newRow("null") << Hex("0500") << 0 << false;
    QTest::newRow("sequence") << Hex("3003020101") << 0 << false;
    QTest::newRow("GetRequest") << Hex("a003020101") << 0 << false;
    QTest::newRow("GetNextRequest") << Hex("a103020101") << 0 << false;
    QTest::newRow("GetResponse") << Hex("a203020101") << 0 << false;
    // The length 82 is 130, though just two bytes follow: Skip returns what the header says and
    // does not compare it with the data present.
    QTest::newRow("long form string") << Hex("0481820000") << 130 << false;
    // An unknown type still yields its content length, so the caller can move past it, and is
    // reported as well.
    QTest::newRow("TimeTicks") << Hex("43020102") << 2 << true;
    QTest::newRow("Counter") << Hex("410105") << 1 << true;
}

// The environment is made for every row, so the Bugs list starts without reports and a line from
// one row cannot satisfy the next.
void TestAsnBer::skip() {
    TestEnv env;
    QFETCH(QByteArray, bytes);
    QFETCH(int, skip);
    QFETCH(bool, reported);
    QCOMPARE(TAsnBerDecode::Skip(bytes), qsizetype(skip));
    if (reported)
        QCOMPARE(env.BugLines(), QStringList{TBugs::BugLine("TAsnBerDecode", "Skip",
                                                            QStringLiteral("Invalid Type ") +
                                                                QString::number(uint8_t(bytes[0])))});
    else
        QVERIFY(env.BugLines().isEmpty());
}

// Makes the application object that TestEnv's widgets need before any test runs. The moc output is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestAsnBer)
#include "tst_AsnBer.moc"
