#pragma once

// Loads the video plug-in on first use (see video_backend.h). It is looked
// for beside the program, one folder above the library that holds this code.

#include "widgets/media/video_backend.h"

namespace VideoBackendLoader {
// The plug-in's backend; null (and logged once) when the plug-in is missing
// or is not one. Main thread only.
VideoBackend *backend();
// Whether the plug-in has been loaded in this process.
bool loaded();
} // namespace VideoBackendLoader
