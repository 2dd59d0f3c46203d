// Every test program of the library starts as the app does: the route table
// is on the process-wide navigator before the first test navigates (the
// entry point installs it). A test that needs a route of its own adds it
// over the table's, as before.

#include "app_routes.h"
#include "routes/navigator.h"

#include <gtest/gtest.h>

namespace {

class AppRoutesEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { AppRoutes::install(Navigator::instance()); }
};

// Registered before main(); gtest runs it (after the application object
// exists) when the tests start, and owns it.
[[maybe_unused]] ::testing::Environment *const kAppRoutes =
    ::testing::AddGlobalTestEnvironment(new AppRoutesEnvironment);

} // namespace
