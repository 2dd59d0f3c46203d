#pragma once

// HomeTabPages: the pages of the main tab shell's tabs: the home screen with
// the registry's HomeController in tab 0, the profile tab with the registry's
// ProfileController in tab 2; tab 1 shows the shell's empty page.

#include "core/seams/main_tabs.h"

class HomeTabPages final : public MainTabPages {
public:
    TabContent tabContent(int index) const override;
};
