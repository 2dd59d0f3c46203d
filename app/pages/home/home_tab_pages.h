#pragma once

// HomeTabPages: the pages of the main tab shell's tabs: the home screen with
// the registry's HomeController in tab 0; the other tabs show the shell's
// empty page.

#include "core/seams/main_tabs.h"

class HomeTabPages final : public MainTabPages {
public:
    TabContent tabContent(int index) const override;
};
