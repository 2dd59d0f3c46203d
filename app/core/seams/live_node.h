#pragma once

// The node of the boost's live connection, for the parts that measure it.
//  - LiveNode: the node address of the live connection record (the address
//    the node authentication answered); empty without a record. None: no
//    address is known.

#include <QString>

class LiveNode {
public:
    virtual ~LiveNode() = default;
    virtual QString liveNodeAddress() const = 0;
};
