#pragma once
// IPv6 address texts with what the address check says of each and the form the field check
// stores: the same rows serve the check itself and the fields that use it.
#include <QtTest>

inline void AddIp6TextRows() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");      // ValidIp6: the stored form
    QTest::addColumn<QString>("canonical"); // what the field check stores; "" when refused
    QTest::newRow("documentation") << "2001:db8::10" << true << "2001:db8::10";
    QTest::newRow("ula") << "fd00:211::2" << true << "fd00:211::2";
    QTest::newRow("loopback") << "::1" << true << "::1";
    QTest::newRow("upper case") << "2001:DB8::10" << false << "2001:db8::10";
    QTest::newRow("leading zeros") << "2001:0db8:0000:0000:0000:0000:0000:0010" << false << "2001:db8::10";
    QTest::newRow("one zero field kept") << "2001:db8:0:1:1:1:1:1" << true << "2001:db8:0:1:1:1:1:1";
    QTest::newRow("one zero field compressed") << "2001:db8::1:1:1:1:1" << false << "2001:db8:0:1:1:1:1:1";
    QTest::newRow("longest run compressed") << "2001:0:0:1:0:0:0:1" << false << "2001:0:0:1::1";
    QTest::newRow("ipv4-mapped") << "::ffff:10.0.0.1" << false << "";
    QTest::newRow("two compressions") << "2001::1::2" << false << "";
    QTest::newRow("group too long") << "2001:db8::12345" << false << "";
    QTest::newRow("zone") << "fe80::1%eth0" << false << "";
    QTest::newRow("bracketed") << "[2001:db8::1]" << false << "";
    QTest::newRow("placeholder") << "no ip address" << false << "";
    QTest::newRow("ipv4") << "10.0.0.1" << false << "10.0.0.1";
    QTest::newRow("empty") << "" << false << "";
}
