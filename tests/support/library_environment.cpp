// One LibraryServices for the whole run of a test program: made after the
// application object, ended before it goes.

#include "support/library_services.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class LibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { _services = std::make_unique<LibraryServices>(); }
    void TearDown() override { _services.reset(); }

private:
    std::unique_ptr<LibraryServices> _services;
};

[[maybe_unused]] const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

} // namespace
