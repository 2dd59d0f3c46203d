#pragma once

// UIAdapterInitWrapper: the start-up work tied to the first frames of the root
// view. After the first frame: UIAdapter::init() and the window resize to
// 374×811 (capped by the desktop window's own rules); after the next frame:
// InitUtils::startPostFirstFrameInitialization(). Runs once per process.

#include <functional>

class UIAdapterInitWrapper {
public:
    // Runs a callback after the next frame the window draws.
    using PostFrame = std::function<void(std::function<void()>)>;

    static void install(PostFrame postFrame);
};
