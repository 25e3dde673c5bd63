// Protocol numbers: the number a connection record carries in its Protocol byte and under which each
// protocol's unit registers its messagerie class (net/core/registry.h). Numbers 0..47; those without a name
// here (0, 4, 19 to 22, 27, 30, 32 and 44 upwards) stand for no protocol.
#pragma once

#include <cstdint>

constexpr int kProtocolCount = 48;

constexpr uint8_t kProtocolNone = 0;
constexpr uint8_t kProtocolTelnet = 1;
constexpr uint8_t kProtocolDorix = 2;
constexpr uint8_t kProtocolZop = 3;
constexpr uint8_t kProtocolScriptDriver = 5;
constexpr uint8_t kProtocolVisual = 6;
constexpr uint8_t kProtocolTerminal = 7;
constexpr uint8_t kProtocolHttp = 8;
constexpr uint8_t kProtocolSmtp = 9;
constexpr uint8_t kProtocolFtp = 10;
constexpr uint8_t kProtocolFtpData = 11;
constexpr uint8_t kProtocolDns = 12;
constexpr uint8_t kProtocolCnxToCnx = 13;
constexpr uint8_t kProtocolTusca = 14;
constexpr uint8_t kProtocolModbusMaster = 15;
constexpr uint8_t kProtocolModbusSlave = 16;
constexpr uint8_t kProtocolModbusTcpMaster = 17;
constexpr uint8_t kProtocolModbusTcpSlave = 18;
constexpr uint8_t kProtocolEspa = 23;
constexpr uint8_t kProtocolTextPrinter = 24;
constexpr uint8_t kProtocolTap = 25;
constexpr uint8_t kProtocolEmiUcp = 26;
constexpr uint8_t kProtocolHttpCustomer = 28;
constexpr uint8_t kProtocolDorixPlus = 29;
constexpr uint8_t kProtocolMBus = 31;
constexpr uint8_t kProtocolTeleInfoClient = 33;
constexpr uint8_t kProtocolEuridis = 34;
constexpr uint8_t kProtocolSnmp = 35;
constexpr uint8_t kProtocolEnOcean = 36;
constexpr uint8_t kProtocolZgpIp = 37;
constexpr uint8_t kProtocolModbusMasterMeditel = 38;
constexpr uint8_t kProtocolPmePmi = 39;
constexpr uint8_t kProtocolSia = 40;
constexpr uint8_t kProtocolIec104 = 41;
constexpr uint8_t kProtocolModbusMasterDeDietrich = 42;
constexpr uint8_t kProtocolIec102 = 43;
