#pragma once

// Lets services without any page header (the API client's device-limit path,
// the bootstrap's logout notice) open the standard awaited dialog: installs the
// dialog hook of the service API on top of CommonDialog.
class ServiceDialogWiring {
public:
    static void install();
};
