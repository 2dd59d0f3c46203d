#pragma once

// The library's route table. Each screen adds its route here (name, page,
// binding, page properties, transition) when the screen is built.

class Navigator;

class AppRoutes {
public:
    static void install(Navigator &navigator);
};
