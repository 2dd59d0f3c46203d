#pragma once

// The node of the boost's live connection, for the parts that measure it.
//  - LiveNode: the node address of the live connection record (the address
//    the node authentication answered); empty without a record. None: no
//    address is known.
//  - liveNodeRecord(): the node authentication's answer of the live
//    connection record (its id, address and port) and the local SOCKS5
//    inbound of the last connect; none without a record.

#include <QString>

#include <optional>

class LiveNode {
public:
    struct Record {
        // Empty when the answer named none.
        QString id;
        QString address;
        qint64 port = 0;
        // 0: none known.
        quint16 socksPort = 0;
    };

    virtual ~LiveNode() = default;
    virtual QString liveNodeAddress() const = 0;
    virtual std::optional<Record> liveNodeRecord() const = 0;
};
