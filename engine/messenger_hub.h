#pragma once

#include "binary_messenger.h"

#include <QObject>

#include <map>
#include <memory>

namespace vrel::engine {

// The two ends of the in-process messenger. Each end owns the handlers of its
// own side; what one end sends is delivered to the other end's handler on a later
// turn of the main thread's event loop, and the reply travels back the same way.
class MessengerHub : public QObject {
public:
    MessengerHub();
    ~MessengerHub() override;

    BinaryMessenger *programSide() const;
    BinaryMessenger *appSide() const;

private:
    class End;
    std::unique_ptr<End> _program;
    std::unique_ptr<End> _app;
};

} // namespace vrel::engine
