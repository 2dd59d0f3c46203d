#pragma once

// Connects the service bootstrap, the user state store and usage event
// reporting to the start-up stages and to the service API client.

class BootstrapWiring {
public:
    // Fills the start-up hooks of these parts (restore of the queued events,
    // the user state store, the usage reporting start, the device information
    // preload and the flush), lets the API client report events, and gives
    // the device report maps the current user and proxy mode.
    static void install();
};
