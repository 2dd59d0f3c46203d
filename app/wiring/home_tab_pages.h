#pragma once

// HomeTabPages: the pages of the main tab shell's tabs: the home screen with
// the registry's HomeController in tab 0, the membership store with the
// registry's MembershipController in tab 1, the profile tab with the
// registry's ProfileController in tab 2.

#include "core/seams/main_tabs.h"

class HomeTabPages final : public MainTabPages {
public:
    TabContent tabContent(int index) const override;
};
